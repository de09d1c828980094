#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// This process's own streams on the PulseAudio server of the environment
// (PULSE_SERVER): the indexes of its recording streams ("source-outputs") or
// of its playback streams ("sink-inputs").
inline QStringList ownStreams(const QString& kind)
{
    QProcess list;
    list.start(QStringLiteral("pactl"), {QStringLiteral("list"), kind});
    if (!list.waitForFinished(10000) || list.exitCode() != 0)
        return {};
    const QString heading = kind == QLatin1String("sink-inputs") ? QStringLiteral("Sink Input #")
                                                                 : QStringLiteral("Source Output #");
    const QRegularExpression owner(
        QStringLiteral("application\\.process\\.id = \"%1\"").arg(QCoreApplication::applicationPid()));
    QStringList own;
    const QStringList blocks = QString::fromLocal8Bit(list.readAllStandardOutput()).split(heading);
    for (const QString& block : blocks) {
        if (block.contains(owner))
            own << block.section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    return own;
}

// Mutes (or unmutes) this process's recording streams, so that what they
// record from then on is silence while tests beside this one keep their
// sine. True when a stream of this process was found and changed.
inline bool muteOwnRecording(bool mute)
{
    const QStringList streams = ownStreams(QStringLiteral("source-outputs"));
    for (const QString& index : streams) {
        if (QProcess::execute(
                QStringLiteral("pactl"),
                {QStringLiteral("set-source-output-mute"), index, mute ? QStringLiteral("1") : QStringLiteral("0")})
            != 0)
            return false;
    }
    return !streams.isEmpty();
}
