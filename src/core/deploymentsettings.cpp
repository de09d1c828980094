/*
 * Reads the deployment's INI file into a DeploymentSettings and keeps the one copy that the
 * program works with. load() finds the file, notes which settings files cannot be read, then fills
 * the server profiles, the default FTP account and the update values group by group.
 * setDeployment() stores the result, and deployment() returns defaults until that has happened.
 */
#include "core/deploymentsettings.h"

#include "core/faillog.h"
#include "core/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// "<prefix>tls" (off, on, required) and "<prefix>tls_ca" of the current
// group.
TlsSettings readTls(QSettings& s, const QString& prefix)
{
    TlsSettings tls;
    // A missing key counts as "off", but a key that is there with no value gives an empty word and
    // so ends as Required. Case and outer blanks do not matter.
    const QString word = s.value(prefix + "tls", "off").toString().trimmed().toLower();
    if (word == QLatin1String("off"))
        tls.mode = TlsMode::Off;
    else if (word == QLatin1String("on"))
        tls.mode = TlsMode::On;
    else
        tls.mode = TlsMode::Required;
    tls.caFile = s.value(prefix + "tls_ca").toString();
    return tls;
}

ServerProfile readProfile(QSettings& s, const QString& group, const QString& defaultPrefix)
{
    ServerProfile p;
    s.beginGroup(group);
    p.dbHost = s.value("db_host").toString();
    p.dbPort = s.value("db_port", 3306).toInt();
    p.dbUser = s.value("db_user").toString();
    p.dbPassword = s.value("db_password").toString();
    // Registered as soon as it is read, so that failures logged from here on have the password cut
    // out.
    faillog::addSecret(p.dbPassword);
    p.dbName = s.value("db_name").toString();
    p.dbTls = readTls(s, "db_");
    p.ftpHost = s.value("ftp_host").toString();
    p.ftpPort = s.value("ftp_port", 21).toInt();
    p.ftpUser = s.value("ftp_user").toString();
    p.ftpPassword = s.value("ftp_password").toString();
    faillog::addSecret(p.ftpPassword);
    p.ftpTls = readTls(s, "ftp_");
    // The default stands in for a missing key only; a key left empty gives an empty prefix.
    p.remoteRootPrefix = s.value("remote_root_prefix", defaultPrefix).toString();
    p.webBaseUrl = s.value("web_base_url").toString();
    s.endGroup();
    return p;
}

DeploymentSettings& current()
{
    static DeploymentSettings settings;
    return settings;
}

// There but not to be read: no permission, a folder in its place, ...
bool unreadable(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    // Opening the file tests what the system really allows; the file closes again when it goes out
    // of scope.
    return QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly);
}

} // namespace

QString DeploymentSettings::settingsFilePath(const QString& installFolder, const QString& name)
{
    const QString own = QDir(installFolder).filePath(name);
    const QString system = platform::systemSettingsFolder();
    // An empty system folder means there is no machine-wide place; going on would look for
    // "/deployment.ini" at the root.
    if (QFileInfo::exists(own) || system.isEmpty())
        return own;
    const QString fallback = system + QLatin1Char('/') + name;
    return QFileInfo::exists(fallback) ? fallback : own;
}

DeploymentSettings DeploymentSettings::load(const QString& installFolder)
{
    DeploymentSettings d;
    const QString path = settingsFilePath(installFolder, fileName());
    d.loaded = QFileInfo::exists(path);
    // Each file is looked up by itself, so one may come from the install folder and the other from
    // the machine's.
    for (const QString& file : {path, settingsFilePath(installFolder, updateDomainFileName())}) {
        if (unreadable(file))
            d.unreadableFiles << QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    }
    QSettings s(path, QSettings::IniFormat);

    d.profileA = readProfile(s, "profileA", "/www/academy_");
    d.profileB = readProfile(s, "profileB", "/public_html/academy_");

    s.beginGroup("default_ftp");
    d.defaultFtp.host = s.value("host").toString();
    d.defaultFtp.port = s.value("port", 21).toInt();
    d.defaultFtp.user = s.value("user").toString();
    d.defaultFtp.password = s.value("password").toString();
    faillog::addSecret(d.defaultFtp.password);
    d.defaultFtp.tls = readTls(s, QString());
    s.endGroup();

    d.defaultWebBaseUrl = s.value("web/default_base_url").toString();

    // A missing name is added as an empty string, so the list has five entries and branch1 stays
    // at index 0.
    for (int i = 1; i <= 5; ++i)
        d.branches << s.value(QStringLiteral("branches/branch%1").arg(i)).toString();

    s.beginGroup("update");
    d.updatePort = s.value("port", 6000).toInt();
    d.requestMarker = s.value("request_marker").toString();
    d.updatePublicKey = s.value("public_key").toString();
    s.endGroup();

    d.volumeProgram = s.value("programs/volume", platform::defaultVolumeProgram()).toString();
    return d;
}

const DeploymentSettings& deployment()
{
    return current();
}

void setDeployment(const DeploymentSettings& settings)
{
    // Assigns into the same object, so references got from deployment() stay valid and show the
    // new values. No lock guards this.
    current() = settings;
}
