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
    useDefaultAccount(client);
}

void MainFtpSession::applyProfile(const ServerProfile& profile)
{
    client.setHost(profile.ftpHost);
    client.setPort(quint16(profile.ftpPort));
    client.setUser(profile.ftpUser);
    client.setPassword(profile.ftpPassword);
}

bool MainFtpSession::connectOnce()
{
    try {
        if (!client.isConnected())
            client.connectToServer();
        if (!client.currentDirectory().isEmpty())
            return true;
    } catch (const FtpError&) {
    }
    // A dropped control connection is renewed here; an error of this second
    // connect (server unreachable, or the connection still open) leaves at once.
    client.connectToServer();
    return false;
}

bool MainFtpSession::connectWithRetries()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (connectOnce())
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

void MainFtpSession::disconnectFromServer()
{
    disconnectQuietly(client);
}

void MainFtpSession::probeAtLogin()
{
    try {
        client.connectToServer();
        client.noop();
        client.list();
        loginContext().loginDiag += QStringLiteral("FTP SUC");
        disconnectFromServer();
    } catch (const FtpError&) {
        client.setPassive(false);
        disconnectFromServer();
        loginContext().loginDiag += QStringLiteral("FTP FAIL");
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
    } catch (const FtpError&) {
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
