#pragma once

// Small helpers of the transfer tests: files with awkward bytes, remote
// folders in an FTP test server's root.

#include "ftptestserver.h"
#include "testdata.h"

#include "core/ftp/ftpclient.h"
#include "core/transfer/transferjob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace transferfixture {

using testdata::sampleBytes;

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A port on 127.0.0.1 where nothing listens.
inline quint16 deadPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Points a client at a test server with its account.
inline void useServer(FtpClient& client, quint16 port, const QString& password = FtpTestServer::Password)
{
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(port);
    client.setUser(FtpTestServer::User);
    client.setPassword(password);
}

// How many recorded command lines start with verb (e.g. "USER", "RETR").
inline int countCommands(const QStringList& recorded, const QString& verb)
{
    int n = 0;
    for (const QString& line : recorded)
        if (line.section(QLatin1Char(' '), 0, 0).compare(verb, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

// A job from the cells of its row in the job table (kind, local path,
// remote path, size in KB, display name, record key, three slots); nullopt
// for a kind text that names no kind.
inline std::optional<TransferJob> jobFromRow(const QStringList& row)
{
    const std::optional<JobKind> kind = jobkind::fromText(row.value(0));
    if (!kind)
        return std::nullopt;
    TransferJob job;
    job.kind = *kind;
    job.localPath = row.value(1);
    job.remotePath = row.value(2);
    job.sizeKb = row.value(3);
    job.displayName = row.value(4);
    job.recordKey = row.value(5);
    job.slot1 = row.value(6);
    job.slot2 = row.value(7);
    job.slot3 = row.value(8);
    return job;
}

} // namespace transferfixture
