#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class DeploymentSettings;

// The main program's version check at start-up and its hand-off to the
// updater. It gathers the marker and port from deployment() and hands them to
// the protocol library; it shows nothing (what the person is told comes back
// as a result), and the updater is started through the Shell port.
// Threads: the exchange with the service (askService) runs on any one thread
// and touches nothing shared, so that the start-up can run it beside the
// building of the windows; what its answer means (takeAnswer) is taken on the
// user-interface thread.
namespace versioncheck {

// The program's folder and file names on the service, and the updater's
// start parameter (program name and folder name, each followed by "|").
inline QString programName()
{
    return QStringLiteral("merrowindstu");
}
inline QString handOffParameter()
{
    return QStringLiteral("merrowindstu|merrowindstu|");
}

// Resolves the first line of installFolder/update_domain (else of the
// package's /etc/merrowindstu/update_domain) to its first IPv4 address, as
// dotted text.
bool GetServerIP(const QString& installFolder, QString* address);

// Asks the service for the version of folder/file and compares it with the
// first 10 bytes of the local version file. 3: a different
// version was announced and written to the version file; 0: the same; 1: no
// connection came about or the reply was not seen whole; 2: the socket
// library could not be started (the caller says "error unit2 130"; it goes
// on as after 1). When the version file
// cannot be written, 3 comes once for that version in this chain of starts
// (the program, the updater it starts, the program that one starts), then 0.
constexpr int kNoSocketLibrary = 2;
int ClientSocket(const QString& kind, const QString& address, const QString& folder, const QString& file, int port,
                 const QString& versionFilePath);

// What the service said at start.
struct ServiceAnswer {
    QString address;                   // empty: no service resolved, nothing asked
    bool socketLibrary = true;         // false: the socket library could not be started
    std::optional<QByteArray> version; // the announced version, read whole
};

// Removes what a killed updater left in installFolder (when none runs), then
// GetServerIP, then asks for the version of "merrowindstu"/"merrowindstu" with
// the settings' marker and port.
ServiceAnswer askService(const QString& installFolder, const DeploymentSettings& settings);

// What the answer means, as ClientSocket compares and records it against
// installFolder/merrowindstu.ver. NewVersion: the updater should take over;
// NoSocketLibrary: the start goes on to the login after the person has been
// told "error unit2 130". The resolved address goes to the login context.
enum class Announcement { None, NewVersion, NoSocketLibrary };
Announcement takeAnswer(const QString& installFolder, const ServiceAnswer& answer);

// Both in one, with the deployment's settings.
Announcement updateAnnounced(const QString& installFolder);

// Starts installFolder/update (with the platform's suffix) with the single
// parameter "merrowindstu|merrowindstu|"; false when it could not be started.
bool startUpdater(const QString& installFolder);

} // namespace versioncheck
