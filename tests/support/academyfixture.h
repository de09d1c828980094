#pragma once

// What a test of the core needs to stand where a logged-in student stands:
// deployment settings that point at the local academy's servers (and a test
// database), a database connection pointed at a branch's server, the login
// context filled, and a private home for the files. No widget: the login
// window's own step is in gui/mainfixture.h.

#include "academy.h"
#include "core/db/database.h"
#include "core/deploymentsettings.h"
#include "core/logincontext.h"
#include "core/usecases/corethread.h"

#include <QDir>
#include <QTemporaryDir>

namespace academyfixture {

inline QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// Deployment settings for the local academy: both profiles on its MariaDB
// (databases dbNameA / dbNameB) and its FTP server, the default FTP account,
// the web server, five branch names. Installed as this run's settings.
inline DeploymentSettings academyDeployment(const QString& dbNameA, const QString& dbNameB)
{
    DeploymentSettings d;
    auto profile = [](const QString& dbName, const char* ftpUser, const char* ftpPassword, const char* prefix) {
        ServerProfile p;
        p.dbHost = env("ACADEMY_DB_HOST");
        p.dbPort = env("ACADEMY_DB_PORT").toInt();
        p.dbUser = env("ACADEMY_DB_USER");
        p.dbPassword = env("ACADEMY_DB_PASSWORD");
        p.dbName = dbName;
        p.dbTls = academyDbTls();
        p.ftpHost = QStringLiteral("127.0.0.1");
        p.ftpPort = env("ACADEMY_FTP_PORT").toInt();
        p.ftpUser = env(ftpUser);
        p.ftpPassword = env(ftpPassword);
        p.remoteRootPrefix = QString::fromLatin1(prefix);
        p.webBaseUrl = env("ACADEMY_WEB_URL");
        return p;
    };
    d.profileA = profile(dbNameA, "ACADEMY_FTP_USER_A", "ACADEMY_FTP_PASSWORD_A", "/www/academy_");
    d.profileB = profile(dbNameB, "ACADEMY_FTP_USER_B", "ACADEMY_FTP_PASSWORD_B", "/public_html/academy_");
    d.defaultFtp.host = QStringLiteral("127.0.0.1");
    d.defaultFtp.port = env("ACADEMY_FTP_PORT").toInt();
    d.defaultFtp.user = env("ACADEMY_FTP_DEFAULT_USER");
    d.defaultFtp.password = env("ACADEMY_FTP_DEFAULT_PASSWORD");
    d.defaultWebBaseUrl = env("ACADEMY_WEB_URL");
    d.branches = QStringList{QStringLiteral("강남점"), QStringLiteral("분당점"), QStringLiteral("일산점"),
                             QStringLiteral("목동점"), QStringLiteral("대치점")};
    d.updatePort = env("ACADEMY_UPDATE_PORT").toInt();
    d.requestMarker = env("ACADEMY_UPDATE_MARKER");
    d.updatePublicKey = env("ACADEMY_UPDATE_PUBLIC_KEY");
    d.volumeProgram = QStringLiteral("pavucontrol");
    d.loaded = true;
    setDeployment(d);
    return d;
}

// Points a database of the test's own (used on the test's thread) at the
// profile of a branch, with the academy code the login takes from it, for
// tests of the core without the login window.
inline void pointDatabaseAt(Database& db, int branch)
{
    const ServerProfile& p = deployment().profileForBranch(branch);
    db.connection.close();
    db.connection.setServer({p.dbHost, p.dbPort, p.dbUser, p.dbPassword, p.dbName, p.dbTls});
    loginContext().academyCode = QString::number(branch);
}

// The same for the core's database (the use cases' own thread).
inline void pointCoreAt(CoreThread& core, int branch)
{
    const ServerProfile& p = deployment().profileForBranch(branch);
    core.setDatabaseServer({p.dbHost, p.dbPort, p.dbUser, p.dbPassword, p.dbName, p.dbTls});
    loginContext().academyCode = QString::number(branch);
}

// The student of this run.
inline void setStudent(const QString& memberKey, const QString& level = QStringLiteral("3"),
                       const QString& name = QStringLiteral("김학생"))
{
    loginContext().memberKey = memberKey;
    loginContext().studentLevel = level;
    loginContext().studentName = name;
}

// A private home: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME in a temporary
// folder for the life of the object, so the install folder, the recording
// folder and the user key are the test's own.
class TestHome {
public:
    TestHome()
        : m_oldHome(qgetenv("HOME")), m_oldData(qgetenv("XDG_DATA_HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toLocal8Bit());
        // The install folder's parent on Windows, where XDG_DATA_HOME is not read.
        qputenv("MW_PROGRAMS_DIR", (m_dir.path() + "/data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toLocal8Bit());
        QDir().mkpath(m_dir.path() + "/data/merrowindstu");
        resetLoginContext();
        loginContext().installFolder = installFolder();
    }
    ~TestHome()
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_DATA_HOME", m_oldData);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        qunsetenv("MW_PROGRAMS_DIR");
        resetLoginContext();
    }
    QString path() const { return m_dir.path(); }
    QString installFolder() const { return m_dir.path() + "/data/merrowindstu"; }
    QString recordingFolder() const { return m_dir.path() + "/drelfile"; }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldConfig;
};

} // namespace academyfixture
