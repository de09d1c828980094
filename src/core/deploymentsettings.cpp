/*
 * Reads the deployment's INI file into a DeploymentSettings and keeps one shared copy for the
 * program. load only returns what it read; the copy that deployment() hands out changes when
 * setDeployment is called. That call therefore has to come before the first use of the settings,
 * or readers get the defaults of the class.
 */
#include "core/deploymentsettings.h"

#include "core/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

ServerProfile readProfile(QSettings& s, const QString& group, const QString& defaultPrefix)
{
    ServerProfile p;
    s.beginGroup(group);
    p.dbHost = s.value("db_host").toString();
    // The default covers a missing key only; a value that is not a number turns into port 0.
    p.dbPort = s.value("db_port", 3306).toInt();
    p.dbUser = s.value("db_user").toString();
    p.dbPassword = s.value("db_password").toString();
    p.dbName = s.value("db_name").toString();
    p.ftpHost = s.value("ftp_host").toString();
    p.ftpPort = s.value("ftp_port", 21).toInt();
    p.ftpUser = s.value("ftp_user").toString();
    p.ftpPassword = s.value("ftp_password").toString();
    p.remoteRootPrefix = s.value("remote_root_prefix", defaultPrefix).toString();
    p.webBaseUrl = s.value("web_base_url").toString();
    // Closes the group again, as the next beginGroup would otherwise nest inside this one.
    s.endGroup();
    return p;
}

DeploymentSettings& current()
{
    // Built on first use and kept until the program ends, so references from deployment() stay
    // valid and show later changes.
    static DeploymentSettings settings;
    return settings;
}

// The installed package's file, read when the install folder has none. A
// test of the package points MW_SYSCONF_DIR at the /etc of a scratch root.
QString systemSettingsPath()
{
#ifdef Q_OS_WIN
    return QString();
#else
    const QString folder = qEnvironmentVariable("MW_SYSCONF_DIR", QStringLiteral("/etc"));
    return folder + QStringLiteral("/merrowindstu/") + DeploymentSettings::fileName();
#endif
}

} // namespace

DeploymentSettings DeploymentSettings::load(const QString& installFolder)
{
    DeploymentSettings d;
    QString path = QDir(installFolder).filePath(fileName());
    const QString system = systemSettingsPath();
    if (!QFileInfo::exists(path) && !system.isEmpty() && QFileInfo::exists(system))
        path = system;
    // When neither file exists, path still names the one in the install folder: loaded is false,
    // and the reads below yield their defaults.
    d.loaded = QFileInfo::exists(path);
    QSettings s(path, QSettings::IniFormat);

    d.profileA = readProfile(s, "profileA", "/www/academy_");
    d.profileB = readProfile(s, "profileB", "/public_html/academy_");

    s.beginGroup("default_ftp");
    d.defaultFtp.host = s.value("host").toString();
    d.defaultFtp.port = s.value("port", 21).toInt();
    d.defaultFtp.user = s.value("user").toString();
    d.defaultFtp.password = s.value("password").toString();
    s.endGroup();

    d.defaultWebBaseUrl = s.value("web/default_base_url").toString();

    // A missing name is added as empty text, so the list has five entries and branch i stands at
    // position i - 1.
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
    current() = settings;
}
