#pragma once

#include "core/recording/wavewriter.h"

#include <QAudioFormat>

// The recordings' audio as the audio devices take it: the WAVE writer's rate
// and channels, 16-bit samples. Recording and listening both use it.
inline QAudioFormat recordingFormat()
{
    QAudioFormat format;
    format.setSampleRate(int(WaveWriter::SampleRate));
    format.setChannelCount(WaveWriter::Channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}
