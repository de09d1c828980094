#pragma once

// A MariaDB server of one test's own, in a temporary folder, for server
// settings that would disturb the academy's shared server while other tests
// use it: global modes changed between two connections, init_connect, a
// character set that ignores the client's choice.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct st_mysql;

class PrivateMariaDb {
public:
    // Starts mariadbd with the academy's settings (server character set
    // euckr) followed by serverOptions, which may override them, on a free
    // port of 127.0.0.1. Creates the client account (select, insert, update)
    // and the database name() with the academy schema, in euckr. A launcher,
    // when given, is the command that mariadbd runs under (nsenter into a
    // test host's network namespace, say); root still reaches it over its
    // socket.
    explicit PrivateMariaDb(const QStringList& serverOptions = {}, const QStringList& launcher = {});
    ~PrivateMariaDb();
    PrivateMariaDb(const PrivateMariaDb&) = delete;
    PrivateMariaDb& operator=(const PrivateMariaDb&) = delete;

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    quint16 port() const { return m_port; }
    QString name() const { return QStringLiteral("academy_t"); }
    QString clientUser() const { return QStringLiteral("academy"); }
    QString clientPassword() const { return m_clientPassword; }

    // Ends the server at once (SIGKILL): no shutdown, no flush beyond what
    // each commit wrote.
    bool kill();
    // Starts a killed server again on the same port and data, as a server
    // that crashed and is brought back; root is connected again. False
    // (error() says why) when it does not come back.
    bool startAgain();

    // As root over the socket, on a utf8mb4 connection in database name():
    // one or more statements separated by ";", false on the first error; the
    // rows of the first result, NULL as a null QString.
    bool exec(const QByteArray& sqlUtf8);
    QList<QStringList> rows(const QByteArray& sqlUtf8);

private:
    // Starts mariadbd on a new free port, or on port() again (restart).
    bool start(bool samePort);
    bool run(const QByteArray& sql, QList<QStringList>* out);

    QTemporaryDir m_dir{QStringLiteral("/tmp/mwdb-XXXXXX")};
    QStringList m_serverOptions;
    QStringList m_launcher;
    QProcess m_server;
    st_mysql* m_root = nullptr;
    quint16 m_port = 0;
    QString m_clientPassword;
    QString m_error;
    bool m_valid = false;
};
