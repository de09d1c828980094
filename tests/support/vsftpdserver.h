#pragma once

// Debian's vsftpd, started for one test with a configuration of its own:
// 127.0.0.1 at a free port, a throw-away local user (made with useradd, a
// fresh random password, removed again when the server goes), and TLS as
// asked: a certificate and key of tools/academy/tls/certs.sh, the TLS
// session of the control connection required on every data connection
// (vsftpd's require_ssl_reuse), and with `required` no login and no data
// connection in plain. Needs root (vsftpd, useradd); usable() says why not.

#include "portprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class VsftpdServer {
public:
    struct Tls {
        QString certificate; // PEM of the server's certificate; empty: no TLS
        QString key;
        bool required = false; // force_local_logins_ssl and force_local_data_ssl
    };

    VsftpdServer() = default;
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;
    ~VsftpdServer()
    {
        stop();
        if (!m_user.isEmpty())
            QProcess::execute(QStringLiteral("userdel"), {m_user});
    }

    // Empty when this machine can run the server; else why not.
    static QString unusable()
    {
        if (::geteuid() != 0)
            return QStringLiteral("vsftpd and a local user need root");
        if (!QFile::exists(program()))
            return QStringLiteral("vsftpd is not installed (tools/setup.sh installs it)");
        return QString();
    }

    // Starts it (the user is made at the first start); false with error().
    bool start(const Tls& tls)
    {
        stop();
        if (!makeUser())
            return false;
        for (int attempt = 0; attempt < 5; ++attempt) {
            quint16 port = 0;
            {
                QTcpServer probe; // a free port, given back just before vsftpd takes it
                if (!probe.listen(QHostAddress::LocalHost, 0))
                    return failed(QStringLiteral("no free port"));
                port = probe.serverPort();
            }
            writeConfig(port, tls);
            m_process.setProcessChannelMode(QProcess::ForwardedChannels);
            m_process.start(program(), {m_dir.filePath(QStringLiteral("vsftpd.conf"))});
            if (!m_process.waitForStarted(10000))
                return failed(m_process.errorString());
            const QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                if (socket.waitForConnected(200)) {
                    m_port = port;
                    return true;
                }
                QTest::qWait(50);
            }
            stop(); // the port was taken meanwhile: another one
        }
        return failed(QStringLiteral("vsftpd did not start"));
    }

    void stop() { endProcess(m_process); }

    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString error() const { return m_error; }
    // A file of the user's home, where the user's uploads land.
    QString path(const QString& relative) const { return QDir(home()).filePath(relative); }

private:
    static QString program() { return QStringLiteral("/usr/sbin/vsftpd"); }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }

    bool failed(const QString& why)
    {
        m_error = why;
        return false;
    }

    bool makeUser()
    {
        if (!m_user.isEmpty())
            return true;
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary folder"));
        // The user's home lies below the folder: others must pass through it.
        QFile::setPermissions(m_dir.path(),
                              QFile::permissions(m_dir.path()) | QFile::ExeOther | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::ReadGroup);
        QDir().mkpath(home());
        QDir().mkpath(m_dir.filePath(QStringLiteral("empty")));
        const QString user =
            QStringLiteral("mwtls%1x%2").arg(::getpid()).arg(QRandomGenerator::global()->bounded(1000));
        if (QProcess::execute(QStringLiteral("useradd"),
                              {QStringLiteral("-M"), QStringLiteral("-d"), home(), QStringLiteral("-s"),
                               QStringLiteral("/bin/bash"), user})
            != 0)
            return failed(QStringLiteral("useradd %1 failed").arg(user));
        m_user = user;
        m_password = QStringLiteral("Pw-%1-%2")
                         .arg(QRandomGenerator::global()->generate64(), 0, 36)
                         .arg(QRandomGenerator::global()->generate64(), 0, 36);
        QProcess chpasswd;
        chpasswd.start(QStringLiteral("chpasswd"));
        chpasswd.write(QStringLiteral("%1:%2\n").arg(m_user, m_password).toUtf8());
        chpasswd.closeWriteChannel();
        if (!chpasswd.waitForFinished(10000) || chpasswd.exitCode() != 0)
            return failed(QStringLiteral("chpasswd failed"));
        if (QProcess::execute(QStringLiteral("chown"), {m_user + QLatin1Char(':'), home()}) != 0)
            return failed(QStringLiteral("chown of the home failed"));
        return true;
    }

    void writeConfig(quint16 port, const Tls& tls)
    {
        QFile file(m_dir.filePath(QStringLiteral("vsftpd.conf")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QString text = QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                                      "background=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                                      "local_umask=022\npasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
                                      "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nsecure_chroot_dir=%2\n"
                                      "pam_service_name=vsftpd\nxferlog_enable=NO\nuserlist_enable=NO\n"
                                      "tcp_wrappers=NO\n")
                           .arg(port)
                           .arg(m_dir.filePath(QStringLiteral("empty")));
        if (!tls.certificate.isEmpty()) {
            const QString force = tls.required ? QStringLiteral("YES") : QStringLiteral("NO");
            text += QStringLiteral("ssl_enable=YES\nrsa_cert_file=%1\nrsa_private_key_file=%2\n"
                                   "require_ssl_reuse=YES\nssl_ciphers=HIGH\nallow_anon_ssl=NO\n"
                                   "force_local_logins_ssl=%3\nforce_local_data_ssl=%3\n")
                        .arg(tls.certificate, tls.key, force);
        }
        file.write(text.toUtf8());
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_user;
    QString m_password;
    QString m_error;
    quint16 m_port = 0;
};
