#pragma once

#include "core/ftp/ftpclient.h"

#include <QObject>

struct ServerProfile;

// A plain disconnect, when connected: QUIT, then the connection is closed;
// never fails. The message box ends its queues this way.
void disconnectPlainly(FtpClient& client);
// Aborts a running transfer (ABOR) first, then disconnects as above; never
// fails. The main window's disconnect (FtpDisconnect).
void disconnectQuietly(FtpClient& client);

// The main window's FTP client and its connect rules.
// Threads: constructed and configured (applyDefaultAccount, applyProfile) on
// the user-interface thread while no one uses the client; probeAtLogin,
// disconnectFromServer and the deletion's connectWithRetries run on the
// core's thread (core/usecases), connectWithRetries and connectOnce on the
// worker of a job (the connect rule); the client belongs to whichever of them
// runs, one after the other (see ftpclient.h). connectGaveUp() is always
// emitted on the user-interface thread; the thread that gave up waits until
// its slots have returned (the person has dismissed the message), unless the
// program is ending.
class MainFtpSession : public QObject {
    Q_OBJECT
public:
    explicit MainFtpSession(QObject* parent = nullptr);

    FtpClient client; // IdFTP1

    // Host and account of the deployment's default FTP account (until a login
    // sets the server profile's).
    void applyDefaultAccount();
    // Host, port and account of a server profile (a login's choice of branch).
    void applyProfile(const ServerProfile& profile);

    // Up to five attempts two seconds apart; after the fifth, connectGaveUp()
    // (on the UI thread, the caller waiting for it). An unreachable server
    // raises FtpError out of here at once; so does one that cannot be
    // secured as the settings demand, after connectRefusedInsecure().
    bool connectWithRetries(); // FtpConnect
    bool connectOnce();        // FtpRealConnect
    // Aborts and disconnects when connected; never fails.
    void disconnectFromServer(); // FtpDisconnect
    // The login probe: may switch client to active mode; "FTP SUC" or
    // "FTP FAIL", for the login diagnostic text.
    QString probeAtLogin(); // IniFtp

signals:
    // The connect rule gave up after five attempts: the save picture is
    // enabled again, and the person is told (the window connects both).
    void connectGaveUp();
    // The connect was refused for want of TLS (FtpError::isInsecure()):
    // emitted like connectGaveUp, host the server's.
    void connectRefusedInsecure(const QString& host);
};

// The message box's FTP client and its connect rule (always the default account).
// Threads: connectOrRenew runs on the message box's job worker (its connect
// rule) or on the core's thread (the size check after an upload); the client
// belongs to whichever runs, one after the other. It shows nothing.
class MessageFtp : public QObject {
    Q_OBJECT
public:
    explicit MessageFtp(QObject* parent = nullptr);
    FtpClient client; // IdFTP1
    // One attempt plus one reconnection after a second; an error leaves here.
    // A server not secured as the settings demand is tried once, and
    // connectRefusedInsecure() names it before the error leaves.
    void connectOrRenew(); // FtpConnect2

signals:
    // As MainFtpSession's, emitted on the user-interface thread while the
    // worker waits.
    void connectRefusedInsecure(const QString& host);
};
