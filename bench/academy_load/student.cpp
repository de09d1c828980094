// One student of an academy's evening, without windows: the program's own
// core doing what the windows do, with its use cases (core/usecases: the
// login's lookup, the day's record before a save and the record after the
// upload, the list pages), the same FTP sessions, the same job rules and the
// same retry rules. The student has his own database on his own thread, as
// the program's core thread has.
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
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/homework.h"
#include "core/usecases/lists.h"
#include "core/usecases/login.h"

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

        // db_tls: off (or none), on, required, as in deployment.ini; db_tls_ca its CA file.
        TlsSettings tls;
        const QString tlsMode = value("db_tls");
        tls.mode = tlsMode == QLatin1String("required") ? TlsMode::Required
            : tlsMode == QLatin1String("on")            ? TlsMode::On
                                                        : TlsMode::Off;
        tls.caFile = value("db_tls_ca");
        m_db.connection.setServer({value("db_host"), value("db_port").toInt(), value("db_user"), value("db_password"),
                                   value("db_name"), tls});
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
        void failed(const QString& detail = QString())
        {
            end(s.m_dbGaveUp ? QStringLiteral("db_gave_up") : QStringLiteral("statement_failed"),
                detail.isEmpty() ? s.m_db.lastError() : detail);
        }
    };

    bool login()
    {
        Step step(*this, QStringLiteral("login"));
        const usecases::StudentLookup lookup = usecases::lookUpStudent(m_db, m_academy, m_id, m_password);
        switch (lookup.result) {
        case usecases::StudentLookup::Result::NotFound:
            step.end(QStringLiteral("no_login"), QStringLiteral("no such student"));
            return false;
        case usecases::StudentLookup::Result::Failed:
            step.failed(QStringLiteral("student lookup failed"));
            return false;
        case usecases::StudentLookup::Result::Found:
            break;
        }
        if (lookup.student.activeFtp)
            m_ftp.client.setPassive(false);
        m_level = lookup.student.level;
        m_memberKey = lookup.student.memberKey;
        // The FTP probe (a failed one switches the client to active mode),
        // then today's figures.
        const usecases::AfterLogin after = usecases::afterLogin(m_db, &m_ftp, m_academy, m_memberKey, today());
        if (!after.figuresRead) {
            // The login stays successful, as in the program.
            step.failed(QStringLiteral("day figures not read"));
            return true;
        }
        if (after.recordFound)
            m_figures = {after.speaking1, after.speaking2, after.speaking3, after.vocabulary, after.listeningMinutes};
        if (after.ftpProbe != QLatin1String("FTP SUC"))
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
    // window's follow-up with its size check and the record.
    bool save(const QString& name)
    {
        Step step(*this, QStringLiteral("save"));
        const QString local = m_folder + QStringLiteral("/drelfile/") + name;
        const std::optional<DayRecord> record = usecases::readDayRecordFor(m_db, today(), m_memberKey);
        if (!record) {
            step.failed(QStringLiteral("day record not read"));
            return false;
        }
        const TransferJob job = TransferJob::recordingUpload(JobKind::DataUp, local, m_remoteRoot, *record);

        QEventLoop loop;
        QObject::connect(&m_queue, &TransferQueue::jobEnded, &loop, &QEventLoop::quit);
        m_queue.start({job});
        loop.exec();

        // The queue holds this one job; its follow-up, as the core runs it.
        const QString uploadError = m_queue.jobError(0);
        DayRecordWrite write;
        write.key = job.recordKey;
        write.item1 = job.slot1;
        write.item12 = job.slot2;
        write.item13 = job.slot3;
        write.fileName = name;
        write.minutes = m_minutes;
        write.academyCode = m_academy;
        write.memberKey = m_memberKey;
        write.day = today();
        write.figures = m_figures;
        const usecases::RecordingStored outcome = usecases::storeUploadedRecording(
            m_db, m_ftp, job, m_queue.currentJobSucceeded(), write);
        m_queue.endQueue();

        if (outcome.stored) {
            line({QStringLiteral("saved"), name});
            step.end(QStringLiteral("ok"));
            return true;
        }
        if (outcome.arrived) {
            step.end(m_dbGaveUp ? QStringLiteral("db_gave_up") : QStringLiteral("statement_failed"),
                     QStringLiteral("record not stored: ") + m_db.lastError());
        } else if (m_ftpGaveUp) {
            step.end(QStringLiteral("ftp_gave_up"), uploadError);
        } else if (isTimeLimit(uploadError)) {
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
        const usecases::ListPage page = usecases::readHomeworkPage(
            m_db, m_memberKey, 1, kPageRows,
            {QStringLiteral("m_item1"), QStringLiteral("m_item12"), QStringLiteral("m_item13"),
             QStringLiteral("m_name"), QStringLiteral("m_no")});
        if (!page.complete) {
            step.failed();
            return;
        }
        bool seen = justSaved.isEmpty();
        for (const QStringList& row : page.rows)
            for (int slot = 0; slot < 3; ++slot)
                seen = seen || row.at(slot) == justSaved;
        step.end(seen ? QStringLiteral("ok") : QStringLiteral("stale_read"), seen ? QString() : justSaved);
    }

    void materials()
    {
        Step step(*this, QStringLiteral("materials"));
        const usecases::ListPage page = usecases::readMaterialsPage(
            m_db, m_academy, m_level, QString(), 1, kPageRows,
            {QStringLiteral("m_title"), QStringLiteral("m_file1name"), QStringLiteral("m_file1"),
             QStringLiteral("m_size1"), QStringLiteral("m_no")});
        if (page.complete)
            step.end(QStringLiteral("ok"));
        else
            step.failed();
    }

    // The message box: both lists, page 1, on the message box's own holder.
    void messages()
    {
        Step step(*this, QStringLiteral("messages"));
        const QStringList columns{QStringLiteral("cname"),  QStringLiteral("mname"), QStringLiteral("m_title"),
                                  QStringLiteral("m_date"), QStringLiteral("m_no"),  QStringLiteral("m_text")};
        for (const bool received : {true, false}) {
            const usecases::ListPage page = received
                ? usecases::readReceivedMessages(m_db, m_memberKey, m_academy, 1, kPageRows, columns)
                : usecases::readSentMessages(m_db, m_memberKey, m_academy, 1, kPageRows, columns);
            if (!page.complete) {
                step.failed();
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
