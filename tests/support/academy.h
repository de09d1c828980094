#pragma once

// Access to the local academy that tools/test.sh starts (tools/academy) for
// the tests: its environment, databases of a test's own, and install
// folders that point at its servers.

#include "core/deploymentsettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct st_mysql;

// The value of one of the academy's environment names (ACADEMY_DB_PORT, ...).
// Empty, with a warning that says how to get it, when the name is not set:
// a test checks for empty and fails with QFAIL (or QSKIP) itself.
QString academyEnv(const char* name);

// The encryption of the academy's database as tools/academy/db/start.sh set
// it up (ACADEMY_TLS): ACADEMY_DB_TLS and ACADEMY_DB_TLS_CA; Off when unset.
TlsSettings academyDbTls();

// A fresh database on the academy's MariaDB, named t_<pid>_<random>_<counter>, with
// the academy schema loaded and granted to the client account
// (ACADEMY_DB_USER, rows only: select, insert, update). Dropped again by the
// destructor. exec() and rows() run as root on a connection whose character
// set is utf8mb4, so tests seed and inspect Korean text as UTF-8; the server
// converts it to and from the tables' euckr.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // False when the server could not be reached or the schema not loaded;
    // error() tells why.
    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    QString error() const { return m_error; }

    // Runs one or more statements (separated by ";"); false on the first
    // error, which is also printed as a warning.
    bool exec(const QByteArray& sqlUtf8);
    // The rows of the first result of the statement, every column as text;
    // a NULL column gives a null QString (isNull()), an empty value an empty
    // one. Empty on error (printed as a warning).
    QList<QStringList> rows(const QByteArray& sqlUtf8);

private:
    bool run(const QByteArray& sql, QList<QStringList>* out);

    st_mysql* m_conn = nullptr;
    QString m_name;
    QString m_error;
    bool m_valid = false;
};

// Writes xdgDataHome/merrowindstu the way tools/academy/start.sh writes the
// academy's own install folder: deployment.ini (owner-only) with both server
// profiles on the academy's database server, profile A on database dbNameA
// and profile B on dbNameB, the academy's FTP accounts, web and update
// settings and the branch names; update_domain; the level pictures copied
// from the academy's install folder. Returns the install folder, or empty
// (with a warning) when something is missing.
QString writeInstallFolder(const QString& xdgDataHome, const QString& dbNameA, const QString& dbNameB);
