// The simulated student of bench/academy_load, twice at once, against a
// database and an FTP server of this test's own: each logs in, records,
// saves (upload, size check, the day's record) and reads his lists, and the
// recording is on the server byte for byte with its record.

#include "academy.h"
#include "ftptestserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Runs two student processes at the same time on one shared configuration file and judges them
// afterwards by what they left: exit codes, log files, files on the FTP server and rows in
// app_list. The table rows and the remote folder have to exist before the processes start, and
// both processes must have ended before a log is read. The number given to a process as its second
// argument ties everything together, since it is also the member's number, the log folder's number
// and the prefix of the recording's name.
class TestAcademyLoad : public QObject {
    Q_OBJECT
private slots:
    void twoStudentsSaveAndRead();
};

void TestAcademyLoad::twoStudentsSaveAndRead()
{
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    // Members 1 and 2 are the numbers passed to the processes below, and academy '2' is the one
    // named by academy=2 in the configuration.
    QVERIFY(db.exec("INSERT INTO config_stu_level (m_no, m_img) VALUES (1, '1');"
                    "INSERT INTO members (m_no, m_academy, m_id, m_pw, m_stu_type, m_stu_level, m_name) VALUES"
                    " (1, '2', 'stu00001', 'pw00001', 1, 1, 'one'), (2, '2', 'stu00002', 'pw00002', 1, 1, 'two');"
                    "INSERT INTO coach (m_no, m_academy, m_type, m_name) VALUES (1, '2', 5, 'coach');"
                    "INSERT INTO da_list (m_academy, m_level, m_title) VALUES ('2', '1', 'words');"
                    "INSERT INTO mess_list (m_academy, m_seid, m_reid, m_type1, m_title, m_date)"
                    " VALUES ('2', 1, 1, 1, 'hello', NOW())"));
    FtpTestServer ftp;
    QVERIFY2(ftp.start(), qPrintable(ftp.error()));
    QVERIFY(QDir().mkpath(ftp.path(QStringLiteral("public_html/academy_2/appstu"))));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // One reading of the clock for both processes: it is their third argument, and end_at lies
    // 60000 ms after it.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString config = dir.filePath(QStringLiteral("point.conf"));
    {
        // The block ends the file's life, which flushes and closes it before a process opens it.
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // min_s and max_s are equal so that the recording's length is fixed and its size can be
        // checked exactly further down.
        const QStringList lines{
            QStringLiteral("db_host=127.0.0.1"),
            QStringLiteral("db_port=") + academyEnv("ACADEMY_DB_PORT"),
            QStringLiteral("db_user=") + academyEnv("ACADEMY_DB_USER"),
            QStringLiteral("db_password=") + academyEnv("ACADEMY_DB_PASSWORD"),
            QStringLiteral("db_name=") + db.name(),
            QStringLiteral("db_tls=") + qEnvironmentVariable("ACADEMY_DB_TLS"),
            QStringLiteral("db_tls_ca=") + academyDbTls().caFile,
            QStringLiteral("ftp_host=127.0.0.1"),
            QStringLiteral("ftp_port=%1").arg(ftp.port()),
            QStringLiteral("ftp_user=") + QLatin1String(FtpTestServer::User),
            QStringLiteral("ftp_password=") + QLatin1String(FtpTestServer::Password),
            QStringLiteral("academy=2"),
            QStringLiteral("remote_root=/public_html/academy_2"),
            QStringLiteral("folders=") + dir.filePath(QStringLiteral("students")),
            QStringLiteral("seed=1"),
            QStringLiteral("end_at=%1").arg(now + 60000),
            QStringLiteral("think_ms=0"),
            QStringLiteral("compression=1000"),
            QStringLiteral("recordings=1"),
            QStringLiteral("min_s=30"),
            QStringLiteral("max_s=30"),
        };
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    const QString program = qEnvironmentVariable("MW_BINARY_DIR")
        + QStringLiteral("/bench/academy_load/academy_student");
    // Declared after the database and the FTP server, so destroyed before them: a process still
    // running when a check fails is killed while both still exist.
    std::unique_ptr<QProcess> students[2];
    for (int i = 0; i < 2; ++i) {
        students[i] = std::make_unique<QProcess>();
        students[i]->setProcessChannelMode(QProcess::ForwardedChannels);
        students[i]->start(program, {config, QString::number(i + 1), QString::number(now)});
    }
    // Both are already running here, so waiting for one after the other does not put them in
    // sequence; each wait has its own 20 seconds.
    for (auto& student : students) {
        QVERIFY2(student->waitForFinished(20000), qPrintable(program));
        QCOMPARE(student->exitCode(), 0);
    }

    for (int i = 1; i <= 2; ++i) {
        // The number is padded to five digits: 1 gives students/s00001/log.
        QFile log(dir.filePath(QStringLiteral("students/s%1/log").arg(i, 5, 10, QLatin1Char('0'))));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QStringList outcomes;
        QString name, sha;
        qint64 size = -1;
        // The piece after the last newline is empty and matches neither kind of line; value()
        // yields an empty string for a field that is not there.
        for (const QByteArray& raw : log.readAll().split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split(QLatin1Char('\t'));
            if (f.value(0) == QLatin1String("op"))
                outcomes << f.value(1) + QLatin1Char(' ') + f.value(4);
            else if (f.value(0) == QLatin1String("rec")) {
                name = f.value(1);
                size = f.value(2).toLongLong();
                sha = f.value(3);
            }
        }
        // The whole list is compared, so a missing, repeated, failed or reordered step fails here.
        QCOMPARE(outcomes,
                 QStringList({QStringLiteral("login ok"), QStringLiteral("save ok"), QStringLiteral("homework_list ok"),
                              QStringLiteral("materials ok"), QStringLiteral("messages ok")}));
        QVERIFY(name.startsWith(QString::number(i) + QLatin1Char('_')));
        // 30 is the fixed length from the configuration: 44 + 1323000 = 1323044 bytes.
        QCOMPARE(size, qint64(44 + 30 * 44100));

        QFile uploaded(ftp.path(QStringLiteral("public_html/academy_2/appstu/") + name));
        QVERIFY(uploaded.open(QIODevice::ReadOnly));
        // toHex() writes lower-case digits, and the comparison with the log's digest is
        // case-sensitive.
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(uploaded.readAll(), QCryptographicHash::Sha256).toHex()),
                 sha);
        // After a successful save the local copy must be gone from the student's folder.
        QVERIFY(!QFile::exists(
            dir.filePath(QStringLiteral("students/s%1/drelfile/").arg(i, 5, 10, QLatin1Char('0')) + name)));
        const QList<QStringList> rows = db.rows(QStringLiteral("select m_item1, m_item1_time from app_list where "
                                                               "m_members=%1 and m_appdate=curdate()")
                                                    .arg(i)
                                                    .toUtf8());
        // Exactly one row for today: a second one for the same member would fail as well.
        QCOMPARE(rows, QList<QStringList>({{name, QStringLiteral("1")}}));
    }
}

QTEST_GUILESS_MAIN(TestAcademyLoad)
#include "tst_academyload.moc"
