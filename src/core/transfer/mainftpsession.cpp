#include "core/transfer/mainftpsession.h"

#include "core/deploymentsettings.h"
#include "core/logincontext.h"
#include "core/timedelay.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace {

void useDefaultAccount(FtpClient& client)
{
    const FtpAccount& account = deployment().defaultFtp;
    client.setHost(account.host);
    client.setPort(quint16(account.port));
    client.setUser(account.user);
    client.setPassword(account.password);
}

// Runs f on the user-interface thread; from a worker, waits until it is done
// (a message box there is dismissed before the worker goes on). Once the
// program has left its event loop nobody would carry it out, and the window
// that is being destroyed waits for this worker: then the worker goes on.
template <typename F>
void onUiThread(QObject* context, const std::atomic<bool>& quitting, F f)
{
    if (QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        context,
        [f, done] {
            f();
            done->release();
        },
        Qt::QueuedConnection);
    while (!done->tryAcquire(1, 100)) {
        if (quitting)
            return;
    }
}

} // namespace

MainFtpSession::MainFtpSession(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_quitting = true; });
}

void MainFtpSession::applyDefaultAccount()
{
    useDefaultAccount(IdFTP1);
}

void MainFtpSession::applyProfile(const ServerProfile& profile)
{
    IdFTP1.setHost(profile.ftpHost);
    IdFTP1.setPort(quint16(profile.ftpPort));
    IdFTP1.setUser(profile.ftpUser);
    IdFTP1.setPassword(profile.ftpPassword);
}

bool MainFtpSession::FtpRealConnect()
{
    try {
        if (!IdFTP1.isConnected())
            IdFTP1.connectToServer();
        if (!IdFTP1.currentDirectory().isEmpty())
            return true;
    } catch (const FtpError&) {
    }
    // A dropped control connection is renewed here; an error of this second
    // connect (server unreachable, or the connection still open) leaves at once.
    IdFTP1.connectToServer();
    return false;
}

bool MainFtpSession::FtpConnect()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (FtpRealConnect())
            return true;
        RetryDelay(2);
    }
    // The slots show a message box: the worker waits until it is dismissed.
    onUiThread(this, m_quitting, [this] { emit connectGaveUp(); });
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

void MainFtpSession::FtpDisconnect()
{
    disconnectQuietly(IdFTP1);
}

void MainFtpSession::IniFtp()
{
    try {
        IdFTP1.connectToServer();
        IdFTP1.noop();
        IdFTP1.list();
        loginContext().loginDiag += QStringLiteral("FTP SUC");
        FtpDisconnect();
    } catch (const FtpError&) {
        IdFTP1.setPassive(false);
        FtpDisconnect();
        loginContext().loginDiag += QStringLiteral("FTP FAIL");
    }
}

MessageFtp::MessageFtp(QObject* parent) : QObject(parent) {}

void MessageFtp::FtpConnect2()
{
    try {
        if (!IdFTP1.isConnected()) {
            // The message box always uses the default account, whatever profile the login chose.
            useDefaultAccount(IdFTP1);
            IdFTP1.connectToServer();
        }
        IdFTP1.currentDirectory();
    } catch (const FtpError&) {
        try {
            IdFTP1.quit();
        } catch (const FtpError&) {
        }
        IdFTP1.close();
        TimeDelay(1);
        useDefaultAccount(IdFTP1);
        IdFTP1.connectToServer();
    }
}
