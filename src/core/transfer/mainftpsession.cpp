#include "core/transfer/mainftpsession.h"

#include "core/deploymentsettings.h"
#include "core/faillog.h"
#include "core/logincontext.h"
#include "core/timedelay.h"
#include "core/uithread.h"

namespace {

void useDefaultAccount(FtpClient& client)
{
    const FtpAccount& account = deployment().defaultFtp;
    client.setHost(account.host);
    client.setPort(quint16(account.port));
    client.setUser(account.user);
    client.setPassword(account.password);
    client.setTls(account.tls);
}

} // namespace

MainFtpSession::MainFtpSession(QObject* parent) : QObject(parent) {}

void MainFtpSession::applyDefaultAccount()
{
    useDefaultAccount(client);
}

void MainFtpSession::applyProfile(const ServerProfile& profile)
{
    client.setHost(profile.ftpHost);
    client.setPort(quint16(profile.ftpPort));
    client.setUser(profile.ftpUser);
    client.setPassword(profile.ftpPassword);
    client.setTls(profile.ftpTls);
}

bool MainFtpSession::connectOnce()
{
    try {
        if (!client.isConnected())
            client.connectToServer();
        if (!client.currentDirectory().isEmpty())
            return true;
    } catch (const FtpError& e) {
        faillog::record(QString(), QStringLiteral("FTP connect: ") + e.text(), faillog::Source::Ftp);
        if (e.isInsecure())
            throw; // a second attempt would meet the same server
    }
    // A dropped control connection is renewed here; an error of this second
    // connect (server unreachable, or the connection still open) leaves at once.
    client.connectToServer();
    return false;
}

bool MainFtpSession::connectWithRetries()
{
    try {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (connectOnce())
                return true;
            RetryDelay(2);
        }
    } catch (const FtpError& e) {
        // Not secured as the settings demand: no retry, and the person is
        // told which server (the reason is in the failure log).
        if (e.isInsecure()) {
            const QString host = client.host();
            uithread::runAndWait(this, [this, host] { emit connectRefusedInsecure(host); });
        }
        throw;
    }
    // The slots show a message box: the worker waits until it is dismissed.
    uithread::runAndWait(this, [this] { emit connectGaveUp(); });
    return false;
}

void disconnectPlainly(FtpClient& client)
{
    if (!client.isConnected())
        return;
    try {
        client.quit();
    } catch (const FtpError&) {
    }
    client.close();
}

void disconnectQuietly(FtpClient& client)
{
    if (!client.isConnected())
        return;
    try {
        client.abort();
    } catch (const FtpError&) {
    }
    disconnectPlainly(client);
}

void MainFtpSession::disconnectFromServer()
{
    disconnectQuietly(client);
}

QString MainFtpSession::probeAtLogin()
{
    try {
        client.connectToServer();
        client.noop();
        client.list();
        disconnectFromServer();
        return QStringLiteral("FTP SUC");
    } catch (const FtpError&) {
        client.setPassive(false);
        disconnectFromServer();
        return QStringLiteral("FTP FAIL");
    }
}

MessageFtp::MessageFtp(QObject* parent) : QObject(parent) {}

void MessageFtp::connectOrRenew()
{
    try {
        if (!client.isConnected()) {
            // The message box always uses the default account, whatever profile the login chose.
            useDefaultAccount(client);
            client.connectToServer();
        }
        client.currentDirectory();
    } catch (const FtpError& e) {
        faillog::record(QStringLiteral("message"), QStringLiteral("FTP connect: ") + e.text(), faillog::Source::Ftp);
        if (e.isInsecure()) {
            // A second attempt would meet the same server.
            const QString host = client.host();
            uithread::runAndWait(this, [this, host] { emit connectRefusedInsecure(host); });
            throw;
        }
        try {
            client.quit();
        } catch (const FtpError&) {
        }
        client.close();
        TimeDelay(1);
        useDefaultAccount(client);
        client.connectToServer();
    }
}
