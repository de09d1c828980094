#pragma once

#include <QString>
#include <QStringList>

// A recording whose program or machine died before the stop keeps the sizes
// of its last refresh (or none at all), so players stop early or refuse it
// and the unsaved list misjudges it. These functions give such files the
// sizes that their length says, counting whole frames only.
//
// Only the recorder's own files are touched: a recording's name
// (recordinglist.h), the recorder's header byte for byte apart from the two
// sizes, and sizes in a state the recorder can leave behind. Anything else
// in the folder (another program's WAVE file, a recording edited and saved
// by a sound editor, a tag put behind the audio) stays byte for byte.

enum class WaveRepairResult {
    Intact,       // a recording whose sizes agree with its length; left alone
    Repaired,     // sizes rewritten (and a trailing partial frame cut off)
    NotRecording, // not a file the recorder wrote; left alone
    Failed,       // could not be read or written
};

WaveRepairResult repairWaveFile(const QString& path);

// Repairs every *.wav file of folder (regular files only, links are not
// followed) and returns the names (without folder) of those it repaired.
QStringList repairRecordings(const QString& folder);
