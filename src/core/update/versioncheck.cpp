#include "core/update/versioncheck.h"

#include "core/update/updatelock.h"
#include "core/update/updateprotocol.h"

#include "core/deploymentsettings.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/platform/platform.h"
#include "core/ports.h"
#include "core/uithread.h"

#include <QDir>
#include <QFile>

namespace versioncheck {

namespace {

// The version file's first 10 bytes; a missing file reads as the empty
// text. Whole, not up to a line break: the file holds what the service
// announced, and an announced text with a line break inside must compare
// equal at the next start, or every start would hand over again.
QByteArray readLocalVersion(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(updateprotocol::kVersionReplyMax);
}

// The version a hand-off of this chain of starts could not record. The
// variable lives in the environment, which the updater inherits from the
// program and hands on to the program it starts: so it needs no disk (the
// failing part), it ends with the chain, and a later start by the student
// tries once more.
constexpr char kHandedOffVariable[] = "MW_UPDATE_UNRECORDED";

bool handedOffUnrecorded(const QByteArray& announced)
{
    return qEnvironmentVariableIsSet(kHandedOffVariable) && qgetenv(kHandedOffVariable) == announced.toHex();
}

} // namespace

bool GetServerIP(const QString& installFolder, QString* address)
{
    platform::SocketLibrary sockets;
    if (!sockets.started())
        return false;
    return updateprotocol::resolveService(installFolder, address) == updateprotocol::Resolve::Ok;
}

namespace {

// 3: a new version, recorded (or noted as unrecorded); 0: the same; 1: no whole reply.
int recordAnnounced(const std::optional<QByteArray>& announced, const QString& versionFilePath)
{
    if (!announced)
        return 1;
    if (*announced == readLocalVersion(versionFilePath))
        return 0;
    // An install folder that cannot be written (read-only, a full disk) keeps
    // the old version file; the updater then fails there as well and starts
    // this program again, which would hand over again without end. One
    // hand-off per announced version and chain of starts, then the login.
    if (handedOffUnrecorded(*announced))
        return 0;
    // Recorded means that the next start reads it back as announced (a file
    // this user cannot read, kept so by the rewrite, is not recorded).
    if (!installfiles::writeWhole(versionFilePath, *announced) || readLocalVersion(versionFilePath) != *announced)
        qputenv(kHandedOffVariable, announced->toHex());
    return 3;
}

std::optional<QByteArray> askVersion(const QString& kind, const QString& address, const QString& folder,
                                     const QString& file, int port, const QByteArray& marker)
{
    if (marker.isEmpty() || port <= 0 || port > 65535)
        return std::nullopt;
    return updateprotocol::queryVersion(address, quint16(port), marker, kind.toLatin1(), folder.toLatin1(),
                                        file.toLatin1());
}

QString versionFileOf(const QString& installFolder)
{
    return QDir(installFolder).filePath(programName() + QStringLiteral(".ver"));
}

} // namespace

int ClientSocket(const QString& kind, const QString& address, const QString& folder, const QString& file, int port,
                 const QString& versionFilePath)
{
    platform::SocketLibrary sockets;
    if (!sockets.started())
        return kNoSocketLibrary;
    return recordAnnounced(askVersion(kind, address, folder, file, port, deployment().requestMarker.toLatin1()),
                           versionFilePath);
}

ServiceAnswer askService(const QString& installFolder, const DeploymentSettings& settings)
{
    ServiceAnswer answer;
    // What a killed updater left in the folder goes at the next start.
    updatelock::tidyWhenIdle(installFolder, programName());
    QString address;
    if (!GetServerIP(installFolder, &address))
        return answer;
    answer.address = address;
    platform::SocketLibrary sockets;
    if (!sockets.started()) {
        answer.socketLibrary = false;
        return answer;
    }
    answer.version = askVersion(QStringLiteral("program"), address, programName(), programName(), settings.updatePort,
                                settings.requestMarker.toLatin1());
    return answer;
}

Announcement takeAnswer(const QString& installFolder, const ServiceAnswer& answer)
{
    MW_ASSERT_UI_THREAD();
    if (answer.address.isEmpty())
        return Announcement::None;
    loginContext().updateAddress = answer.address;
    if (!answer.socketLibrary)
        return Announcement::NoSocketLibrary;
    return recordAnnounced(answer.version, versionFileOf(installFolder)) == 3 ? Announcement::NewVersion
                                                                              : Announcement::None;
}

Announcement updateAnnounced(const QString& installFolder)
{
    return takeAnswer(installFolder, askService(installFolder, deployment()));
}

bool startUpdater(const QString& installFolder)
{
    const QString updater = QDir(installFolder).filePath(QStringLiteral("update") + platform::executableSuffix());
    return shell().openProgram(updater, {handOffParameter()});
}

} // namespace versioncheck
