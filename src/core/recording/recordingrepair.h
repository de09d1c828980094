#pragma once

#include <QString>
#include <QStringList>

// A recording whose program or machine died before the stop keeps the sizes
// of its last refresh (or none at all), so players stop early or refuse it
// and the unsaved list misjudges it. These functions give such files the
// sizes that their length says; nothing else of the file changes.
//
// Only the recorder's own files are touched: a recording's name
// (recordinglist.h), the recorder's header byte for byte apart from the two
// sizes, sizes in a state the recorder can leave behind, and behind them
// only what the recorder can have written since its last refresh: whole
// frames, no more than WaveWriter::RefreshBytes, not a tag. Anything else in
// the folder (another program's WAVE file, a recording edited and saved by
// a sound editor, a tag of any kind put behind the audio, even by a few
// bytes) stays byte for byte.

enum class WaveRepairResult {
    Intact,       // a recording whose sizes agree with its length; left alone
    Repaired,     // sizes rewritten
    NotRecording, // not a file the recorder wrote; left alone
    Failed,       // could not be read or written
};

WaveRepairResult repairWaveFile(const QString& path);

// Repairs every *.wav file of folder (regular files only, links are not
// followed) and returns the names (without folder) of those it repaired.
QStringList repairRecordings(const QString& folder);
