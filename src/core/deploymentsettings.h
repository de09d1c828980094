#pragma once

#include <QString>
#include <QStringList>

// The deployment's settings, kept in the install folder's deployment.ini
// (else in the machine's: the package's /etc/merrowindstu/deployment.ini,
// %ProgramData%\merrowindstu\deployment.ini on Windows).
// Every key and its default is named once, in deploymentsettings.cpp; the
// README lists them. Secrets read from here are never logged or shown.
// Whether a connection to a server is encrypted (TLS). Off: plain, as the
// academy's servers speak by default. On: encrypted when the server offers
// it, plain otherwise. Required: encrypted or not at all; a server that does
// not offer it (or a man in the middle that strips the offer) is refused
// before any password is sent. An unknown word in the settings is taken as
// Required, so that a typing error never turns encryption off.
enum class TlsMode { Off, On, Required };

struct TlsSettings {
    TlsMode mode = TlsMode::Off;
    // A PEM file of the certificate authorities to trust; empty: the
    // system's store.
    QString caFile;
};

struct ServerProfile {
    QString dbHost;
    int dbPort = 3306;
    QString dbUser;
    QString dbPassword;
    QString dbName;
    TlsSettings dbTls;
    QString ftpHost;
    int ftpPort = 21;
    QString ftpUser;
    QString ftpPassword;
    TlsSettings ftpTls;
    QString remoteRootPrefix; // followed by the branch index
    QString webBaseUrl;       // ends in "/"
};

struct FtpAccount {
    QString host;
    int port = 21;
    QString user;
    QString password;
    TlsSettings tls;
};

class DeploymentSettings {
public:
    static QString fileName() { return QStringLiteral("deployment.ini"); }
    // The file naming the update service's host (its first line).
    static QString updateDomainFileName() { return QStringLiteral("update_domain"); }

    // Where a settings file of the install folder (deployment.ini,
    // update_domain) is read from: the install folder's own when it is
    // there, else the machine's one (platform::systemSettingsFolder(): the
    // package's /etc/merrowindstu/, %ProgramData%\merrowindstu\ on Windows)
    // when that is there, else the install folder's (which is then missing).
    static QString settingsFilePath(const QString& installFolder, const QString& name);

    // Reads installFolder/deployment.ini, else the machine's one; missing
    // keys keep their defaults.
    static DeploymentSettings load(const QString& installFolder);

    ServerProfile profileA;
    ServerProfile profileB;
    FtpAccount defaultFtp;
    QString defaultWebBaseUrl;
    QStringList branches; // five display names, in their order
    int updatePort = 6000;
    QString requestMarker;
    QString updatePublicKey; // hex text of the 32-byte Ed25519 key, empty when none
    QString volumeProgram;

    // Branch index 1 uses profile A, 2 to 5 profile B.
    const ServerProfile& profileForBranch(int index) const { return index == 1 ? profileA : profileB; }
    bool loaded = false; // the file was there
    // The settings files (deployment.ini, update_domain) that are there but
    // cannot be read, by their full path: a student outside the group the
    // file is given to, say. The program names each at the start.
    QStringList unreadableFiles;
};

// The settings of this run, loaded once from the install folder at start-up.
const DeploymentSettings& deployment();
void setDeployment(const DeploymentSettings& settings);
