#pragma once

#include <QString>
#include <QStringList>

// A recording whose program or machine died before the stop keeps the sizes
// of its last refresh (or none at all), so players stop early or refuse it
// and the unsaved list misjudges it. These functions give such files the
// sizes that their length says, counting whole frames only.

enum class WaveRepairResult {
    Intact,    // the sizes agree with the file; left alone
    Repaired,  // sizes rewritten (and a trailing partial frame cut off)
    NotWave,   // not a PCM WAVE file laid out as the recorder writes it; left alone
    Failed,    // could not be read or written
};

WaveRepairResult repairWaveFile(const QString &path);

// Repairs every *.wav file of folder (regular files only, links are not
// followed) and returns the names (without folder) of those it repaired.
QStringList repairRecordings(const QString &folder);
