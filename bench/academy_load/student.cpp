// One student of an academy's evening, without windows: the program's own
// core doing what the windows do, with the same statements, the same FTP
// sessions, the same job rules and the same retry rules.
//
//   academy_student CONFIG_FILE INDEX START_AT_MS
//
// CONFIG_FILE holds name=value lines (the servers, the account, the pace of
// the evening; see run.sh). INDEX picks the student (login "stu" + five
// digits, his own recording folder under folders/) and his seed. The student
// waits until START_AT_MS (epoch milliseconds), logs in and then, as often as
// "recordings" says and while "end_at" (epoch milliseconds) has not passed:
// records, saves, reads the homework list, the materials and both message
// lists, each step after a think time drawn from an exponential distribution
// ("think_ms" its mean, seeded by "seed" and INDEX). A recording of 30 to 120
// seconds is generated, not captured, and "recorded" for its length divided
// by "compression". A save that does not end well is tried once more after a
// think time, as a student would click the save picture again.
//
// Every step is written to folders/sNNNNN/log as it begins and ends, in tab-
// separated lines (so that a student stopped at the time limit still tells
// what it was doing):
//   begin OP T0
//   op    OP T0 MS OUTCOME DETAIL
//   rec   FILE BYTES SHA256 PATH      a recording was made
//   saved FILE                        its record was stored
//   end
// OUTCOME is ok, db_gave_up or ftp_gave_up (the retry rule gave up and
// showed its message), not_arrived (the upload was refused or is not on the
// server whole), time_limit (an FTP time limit was reached), statement_failed
// (a statement failed with the connection there), stale_read (the homework
// list did not show the recording just saved) or no_login.

#include "core/db/database.h"
#include "core/db/dayrecord.h"
#include "core/db/statements.h"
#include "core/deploymentsettings.h"
#include "core/ftp/ftpclient.h"
#include "core/ports.h"
#include "core/recording/wavewriter.h"
#include "core/transfer/mainfollowups.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr int kPageRows = 20;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QHash<QString, QString> readConfig(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && !line.startsWith(QLatin1Char('#')))
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

bool isTimeLimit(const QString& error)
{
    return error.contains(QLatin1String(" within ")) || error.contains(QLatin1String(" moved for "))
        || error.contains(QLatin1String("took no command"));
}

class Student {
public:
    Student(const QHash<QString, QString>& config, int index) : m_config(config), m_index(index)
    {
        m_id = QStringLiteral("stu%1").arg(index, 5, 10, QLatin1Char('0'));
        m_password = QStringLiteral("pw%1").arg(index, 5, 10, QLatin1Char('0'));
        m_folder = value("folders") + QStringLiteral("/s%1").arg(index, 5, 10, QLatin1Char('0'));
        QDir().mkpath(m_folder + QStringLiteral("/drelfile"));
        m_log.setFileName(m_folder + QStringLiteral("/log"));
        m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        m_random.seed(value("seed").toULongLong() * 1000003ull + quint64(index));
        m_academy = value("academy");
        m_remoteRoot = value("remote_root");
        m_compression = std::max(1.0, value("compression").toDouble());
        m_thinkMs = value("think_ms").toDouble();
        m_endAt = value("end_at").toLongLong();

        DbConnection& c = m_db.connection;
        c.hostName = value("db_host");
        c.port = value("db_port").toInt();
        c.userName = value("db_user");
        c.password = value("db_password");
        c.database = value("db_name");
        ServerProfile profile;
        profile.ftpHost = value("ftp_host");
        profile.ftpPort = value("ftp_port").toInt();
        profile.ftpUser = value("ftp_user");
        profile.ftpPassword = value("ftp_password");
        m_ftp.applyProfile(profile);

        // The messages the person would see, counted where they are shown.
        QObject::connect(&m_db, &Database::gaveUp, [this] { m_dbGaveUp = true; });
        QObject::connect(&m_ftp, &MainFtpSession::connectGaveUp, [this] { m_ftpGaveUp = true; });
    }

    void run(qint64 startAt)
    {
        waitUntil(startAt);
        if (!login()) {
            line({QStringLiteral("end")});
            return;
        }
        const int recordings = value("recordings").toInt();
        for (int k = 0; k < recordings && nowMs() < m_endAt; ++k) {
            think();
            const QString name = record();
            if (name.isEmpty())
                break;
            bool saved = false;
            for (int attempt = 0; attempt < 2 && !saved && nowMs() < m_endAt; ++attempt) {
                think();
                saved = save(name);
            }
            if (nowMs() >= m_endAt)
                break;
            think();
            homeworkList(saved ? name : QString());
            think();
            materials();
            think();
            messages();
        }
        m_ftp.disconnectFromServer();
        line({QStringLiteral("end")});
    }

private:
    QString value(const char* name) const { return m_config.value(QLatin1String(name)); }

    void line(const QStringList& fields) { m_log.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8()); }

    void waitUntil(qint64 at)
    {
        const qint64 ms = at - nowMs();
        if (ms > 0)
            QThread::msleep(ulong(ms));
    }

    void think()
    {
        if (m_thinkMs <= 0)
            return;
        std::exponential_distribution<double> draw(1.0 / m_thinkMs);
        const qint64 ms = qint64(draw(m_random));
        QThread::msleep(ulong(std::min<qint64>(ms, std::max<qint64>(0, m_endAt - nowMs()))));
    }

    // One step: its begin line, then its end line with the outcome.
    struct Step {
        Student& s;
        QString op;
        qint64 t0;
        Step(Student& student, const QString& name) : s(student), op(name), t0(nowMs())
        {
            s.m_dbGaveUp = false;
            s.m_ftpGaveUp = false;
            s.line({QStringLiteral("begin"), op, QString::number(t0)});
        }
        void end(const QString& outcome, const QString& detail = QString())
        {
            QString d = detail.left(120);
            d.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            s.line({QStringLiteral("op"), op, QString::number(t0), QString::number(nowMs() - t0), outcome, d});
        }
        // A statement that failed: the retry rule's message when it gave up.
        void failed(const DbError& e)
        {
            end(s.m_dbGaveUp ? QStringLiteral("db_gave_up") : QStringLiteral("statement_failed"),
                QString::fromUtf8(e.what()));
        }
    };

    bool login()
    {
        Step step(*this, QStringLiteral("login"));
        try {
            DbStatement lookup(m_db, m_db.query, statements::studentLookup(m_academy, m_id, m_password));
            SqlQuery& sql = lookup.select();
            if (sql.eof()) {
                lookup.release();
                step.end(QStringLiteral("no_login"), QStringLiteral("no such student"));
                return false;
            }
            if (sql.field(QStringLiteral("m_ftp")) == QLatin1String("0"))
                m_ftp.client.setPassive(false);
            m_level = sql.field(QStringLiteral("m_stu_level"));
            m_memberKey = sql.field(QStringLiteral("m_no"));
            lookup.release();
        } catch (const DbError& e) {
            step.failed(e);
            return false;
        }
        // The FTP probe; a failed one switches the client to active mode.
        const bool wasPassive = m_ftp.client.isPassive();
        m_ftp.probeAtLogin();
        const bool probeFailed = wasPassive && !m_ftp.client.isPassive();
        try {
            DbStatement lookup(m_db, m_db.lookupQuery, statements::dayFigures(m_academy, m_memberKey, today()));
            SqlQuery& sql2 = lookup.select();
            if (!sql2.eof()) {
                m_figures = {sql2.field(QStringLiteral("m_item21")), sql2.field(QStringLiteral("m_item22")),
                             sql2.field(QStringLiteral("m_item23")), sql2.field(QStringLiteral("m_item3")),
                             sql2.field(QStringLiteral("m_item4"))};
            }
            lookup.release();
        } catch (const DbError& e) {
            // The login stays successful, as in the program.
            step.failed(e);
            return true;
        }
        if (probeFailed)
            step.end(QStringLiteral("not_arrived"), QStringLiteral("FTP probe failed; active mode from now on"));
        else
            step.end(QStringLiteral("ok"));
        return true;
    }

    QString today() const { return appClock().today().toString(QStringLiteral("yyyy-MM-dd")); }

    // A recording of 30 to 120 seconds in the recorder's format: a tone with
    // a little noise, so that no two files are alike.
    QString record()
    {
        std::uniform_int_distribution<int> length(value("min_s").toInt(), value("max_s").toInt());
        const int seconds = length(m_random);
        const QString name = m_memberKey + QLatin1Char('_')
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".wav");
        const QString path = m_folder + QStringLiteral("/drelfile/") + name;
        const qint64 t0 = nowMs();
        WaveWriter writer;
        if (!writer.open(path)) {
            line({QStringLiteral("op"), QStringLiteral("record"), QString::number(t0), QStringLiteral("0"),
                  QStringLiteral("local_failed"), writer.errorString()});
            return QString();
        }
        std::uniform_int_distribution<int> noise(-400, 400);
        const double step = 2.0 * M_PI * (220.0 + double(m_index % 200)) / WaveWriter::SampleRate;
        QByteArray second(int(WaveWriter::ByteRate), Qt::Uninitialized);
        qint64 frame = 0;
        for (int s = 0; s < seconds; ++s) {
            auto* samples = reinterpret_cast<qint16*>(second.data());
            for (quint32 f = 0; f < WaveWriter::SampleRate; ++f, ++frame) {
                const qint16 v = qint16(6000.0 * std::sin(step * double(frame)) + noise(m_random));
                samples[2 * f] = v;
                samples[2 * f + 1] = v;
            }
            writer.write(second);
        }
        writer.close();
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        line({QStringLiteral("rec"), name, QString::number(QFileInfo(path).size()),
              QString::fromLatin1(hash.result().toHex()), path});
        // The recording clock runs for the length of the recording; then the
        // length check sets the minutes.
        waitUntil(t0 + qint64(seconds * 1000.0 / m_compression));
        m_minutes = QString::number(seconds / 60 + 1);
        return name;
    }

    // The save picture: today's record, the upload, and after it the main
    // window's completion step with its size check and the record.
    bool save(const QString& name)
    {
        Step step(*this, QStringLiteral("save"));
        const QString local = m_folder + QStringLiteral("/drelfile/") + name;
        DayRecord record;
        try {
            record = readDayRecord(m_db, today(), m_memberKey);
        } catch (const DbError& e) {
            step.failed(e);
            return false;
        }
        const TransferJob job = TransferJob::recordingUpload(JobKind::DataUp, local, m_remoteRoot, record);

        QEventLoop loop;
        QObject::connect(&m_queue, &TransferQueue::jobEnded, &loop, &QEventLoop::quit);
        m_queue.start({job});
        loop.exec();

        bool stored = false;
        bool recordFailed = false;
        bool notArrived = false;
        MainFollowUps followUps;
        followUps.recordUpload = [&](const TransferJob& done) {
            const DayRecordWrite write{done.recordKey, done.slot1,  done.slot2, name,     m_minutes,
                                       m_academy,      m_memberKey, today(),    m_figures};
            if (writeRow(m_db, dayRecordChange(write))) {
                QFile::remove(local);
                stored = true;
            } else {
                recordFailed = true;
            }
        };
        followUps.uploadFailed = [&] { notArrived = true; };
        const QString uploadError = m_queue.jobError(0);
        mainJobEnded(m_queue, m_ftp, followUps);

        if (stored) {
            line({QStringLiteral("saved"), name});
            step.end(QStringLiteral("ok"));
            return true;
        }
        if (recordFailed) {
            step.end(m_dbGaveUp ? QStringLiteral("db_gave_up") : QStringLiteral("statement_failed"),
                     QStringLiteral("record not stored: ") + m_db.lastError());
        } else if (m_ftpGaveUp) {
            step.end(QStringLiteral("ftp_gave_up"), uploadError);
        } else if (notArrived && isTimeLimit(uploadError)) {
            step.end(QStringLiteral("time_limit"), uploadError);
        } else {
            step.end(QStringLiteral("not_arrived"),
                     uploadError.isEmpty() ? QStringLiteral("size differs or not asked") : uploadError);
        }
        return false;
    }

    void homeworkList(const QString& justSaved)
    {
        Step step(*this, QStringLiteral("homework_list"));
        try {
            DbStatement lookup(m_db, m_db.query, statements::homeworkPage(m_memberKey, 1, kPageRows));
            bool seen = justSaved.isEmpty();
            for (SqlQuery& sql = lookup.select(); !sql.eof(); sql.next()) {
                for (const char* slot : {"m_item1", "m_item12", "m_item13"})
                    seen = seen || sql.field(QLatin1String(slot)) == justSaved;
                sql.field(QStringLiteral("m_name"));
                sql.field(QStringLiteral("m_no"));
            }
            lookup.release();
            step.end(seen ? QStringLiteral("ok") : QStringLiteral("stale_read"), seen ? QString() : justSaved);
        } catch (const DbError& e) {
            step.failed(e);
        }
    }

    void materials()
    {
        Step step(*this, QStringLiteral("materials"));
        try {
            DbStatement lookup(m_db, m_db.query, statements::materialsPage(m_academy, m_level, QString(), 1, kPageRows));
            for (SqlQuery& sql = lookup.select(); !sql.eof(); sql.next()) {
                for (const char* column : {"m_title", "m_file1name", "m_file1", "m_size1", "m_no"})
                    sql.field(QLatin1String(column));
            }
            lookup.release();
            step.end(QStringLiteral("ok"));
        } catch (const DbError& e) {
            step.failed(e);
        }
    }

    // The message box: both lists, page 1, on the message box's own holder.
    void messages()
    {
        Step step(*this, QStringLiteral("messages"));
        const QString lists[] = {statements::receivedMessagesPage(m_memberKey, m_academy, 1, kPageRows),
                                 statements::sentMessagesPage(m_memberKey, m_academy, 1, kPageRows)};
        for (const QString& statement : lists) {
            try {
                DbStatement listing(m_db, m_messageSql, statement);
                for (SqlQuery& rows = listing.select(); !rows.eof(); rows.next()) {
                    for (const char* column : {"cname", "mname", "m_title", "m_date", "m_no", "m_text"})
                        rows.field(QLatin1String(column));
                }
            } catch (const DbError& e) {
                step.failed(e);
                return;
            }
        }
        step.end(QStringLiteral("ok"));
    }

    const QHash<QString, QString>& m_config;
    int m_index;
    QString m_id;
    QString m_password;
    QString m_folder;
    QString m_academy;
    QString m_remoteRoot;
    QString m_level;
    QString m_memberKey;
    QString m_minutes;
    DayFigures m_figures;
    double m_compression = 1;
    double m_thinkMs = 0;
    qint64 m_endAt = 0;
    bool m_dbGaveUp = false;
    bool m_ftpGaveUp = false;
    QFile m_log;
    std::mt19937_64 m_random;

    Database m_db;
    SqlQuery m_messageSql{m_db.connection};
    MainFtpSession m_ftp;
    TransferQueue m_queue{m_ftp.client, [this] { m_ftp.connectWithRetries(); }};
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: academy_student CONFIG_FILE INDEX START_AT_MS\n");
        return 2;
    }
    const QHash<QString, QString> config = readConfig(QString::fromLocal8Bit(argv[1]));
    if (config.isEmpty()) {
        std::fprintf(stderr, "academy_student: cannot read %s\n", argv[1]);
        return 2;
    }
    Student student(config, QString::fromLatin1(argv[2]).toInt());
    student.run(QString::fromLatin1(argv[3]).toLongLong());
    return 0;
}
