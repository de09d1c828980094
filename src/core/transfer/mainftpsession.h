#pragma once

#include "core/ftp/ftpclient.h"

#include <QObject>

#include <atomic>

struct ServerProfile;

// Aborts a running transfer and disconnects, when connected; never fails.
void disconnectQuietly(FtpClient& client);

// The main window's FTP client IdFTP1 and its connect rules.
class MainFtpSession : public QObject {
    Q_OBJECT
public:
    explicit MainFtpSession(QObject* parent = nullptr);

    FtpClient IdFTP1;

    // Host and account of the deployment's default FTP account (until a login
    // sets the server profile's).
    void applyDefaultAccount();
    // Host, port and account of a server profile (a login's choice of branch).
    void applyProfile(const ServerProfile& profile);

    // Up to five attempts two seconds apart; after the fifth, connectGaveUp()
    // and the FTP error box (carried out on the UI thread, the caller waiting).
    // An unreachable server raises FtpError out of here at once.
    bool FtpConnect();
    bool FtpRealConnect();
    // Aborts and disconnects when connected; never fails.
    void FtpDisconnect();
    // The login probe: may switch IdFTP1 to active mode; appends "FTP SUC" or
    // "FTP FAIL" to the login diagnostic text.
    void IniFtp();

signals:
    // The connect rule gave up: the save picture is enabled again.
    void connectGaveUp();

private:
    std::atomic<bool> m_quitting{false}; // the event loop has ended
};

// The message box's FTP client and its connect rule (always the default account).
class MessageFtp : public QObject {
    Q_OBJECT
public:
    explicit MessageFtp(QObject* parent = nullptr);
    FtpClient IdFTP1;
    // One attempt plus one reconnection after a second; an error leaves here.
    void FtpConnect2();
};
