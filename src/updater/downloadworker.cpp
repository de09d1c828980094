#include "updater/downloadworker.h"

#include "core/update/updateprotocol.h"

#include "core/platform/platform.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace updater {

namespace {

const QString kNetworkError = QStringLiteral(
    "고객님의 네트워크 환경 에러입니다.프로그램을 종료한후 다시 실행하시기 바랍니다. ");
const QString kRefused = QStringLiteral("네크워크 에러 unit2-229");
const QString kNoFile = QStringLiteral("해당 파일이 존재하지 않습니다.");
const QString kSizeError = QStringLiteral("파일 용량 에러입니다.");

// The gauge is redrawn at most this often; its last position is always sent.
constexpr qint64 kGaugeIntervalMs = 50;
constexpr qint64 kReadBackChunk = 1 << 16;

} // namespace

QString DownloadWorker::writeErrorText()
{
    return QStringLiteral("파일 쓰기 오류입니다. ");
}

QString DownloadWorker::diskErrorText()
{
    return QStringLiteral("고객님의 하드 공간이 부족하거나 디스크 에러입니다.");
}

DownloadWorker::DownloadWorker(const DownloadJob& job, QObject* parent) : QThread(parent), m_job(job) {}

void DownloadWorker::report(const QString& text)
{
    m_state.reported = true;
    emit message(text);
}

void DownloadWorker::download()
{
    using namespace updateprotocol;

    QElapsedTimer sinceStart;
    sinceStart.start();
    platform::SocketLibrary sockets;
    Connection connection(&m_cancel);
    if (!sockets.started() || !connection.open(m_job.address, m_job.port)) {
        if (!m_cancel)
            report(kNetworkError);
        return;
    }

    // A new file of our own: another updater's file is never emptied or reused.
    // Nobody else may open it for writing, whatever the umask: a handle opened
    // by another user before the check could change the bytes after it.
    QFile temp(m_job.tempPath);
    if (!temp.open(QIODevice::ReadWrite | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        connection.close();
        report(writeErrorText());
        return;
    }
    // Whatever does not end ready to install leaves nothing behind on a disk
    // that may be full.
    struct RemoveUnlessReady {
        QFile& file;
        const bool& ready;
        ~RemoveUnlessReady()
        {
            if (!ready)
                file.remove();
        }
    } removeUnlessReady{temp, m_state.ready};

    auto closeAll = [&] {
        temp.close();
        connection.close();
    };
    auto fail = [&](const QString& text) {
        closeAll();
        if (!m_cancel)
            report(text);
    };

    m_state.announced = 0;
    m_state.received = 0;

    QByteArray reply;
    if (connection.send(downloadGreeting(m_job.marker)))
        reply = connection.receiveReply(kGreetingReplyMax);
    if (!greetingAccepted(reply))
        return fail(kRefused);

    reply.clear();
    if (connection.send(fileRequest(m_job.folder, m_job.fileName, 0)))
        reply = connection.receiveReply(kSizeReplyMax);
    qint64 size = 0;
    switch (parseSizeReply(reply, &size)) {
    case SizeReply::NoFile:
        return fail(kNoFile);
    case SizeReply::NotNumber:
        closeAll();
        return;
    case SizeReply::Size:
        break;
    }
    if (size < 0 || size >= kSizeLimit)
        return fail(kSizeError);
    m_state.announced = size;
    // Bounds that no announcement stretches: the cap from the start, and the pace.
    const QDeadlineTimer deadline(downloadLimitMs(kDownloadCapMs) - sinceStart.elapsed());
    Pace pace;
    pace.windowMs = downloadLimitMs(kPaceWindowMs);
    pace.minBytes = kPaceMinBytes;
    pace.total = size;

    connection.send(sendRequest());
    const int gaugeMax = int(size / 1024);
    emit gaugeMaximum(gaugeMax);

    bool writeFailed = false;
    QElapsedTimer sinceGauge;
    sinceGauge.start();
    int shownKb = 0;
    const auto end = connection.receiveBody(
        [&](const char* data, qint64 n) {
            m_state.received += n;
            if (temp.write(data, n) != n) {
                writeFailed = true;
                return false;
            }
            const int kb = int(m_state.received / 1024);
            if (kb != shownKb && sinceGauge.elapsed() >= kGaugeIntervalMs) {
                shownKb = kb;
                sinceGauge.restart();
                emit gaugePosition(kb);
            }
            // More than announced can never complete; stop before it fills the disk.
            return m_state.received <= m_state.announced;
        },
        deadline, pace);

    if (!temp.flush())
        writeFailed = true;
    emit gaugePosition(gaugeMax);
    connection.close();

    if (writeFailed) {
        temp.close();
        if (!m_cancel)
            report(diskErrorText());
        return;
    }
    m_state.completed = (end == Connection::BodyEnd::Closed || end == Connection::BodyEnd::Stopped)
        && m_state.received == m_state.announced;
    if (!m_state.completed || m_job.publicKey.isEmpty() || m_cancel) {
        temp.close();
        return;
    }
    prepare(temp);
}

void DownloadWorker::prepare(QFile& temp)
{
    // The check reads back, through the handle that wrote them, the bytes on
    // disk: those and no others are what gets installed.
    updatesignature::StreamVerifier verifier;
    QByteArray chunk(int(kReadBackChunk), '\0');
    bool readFailed = !temp.seek(0);
    while (!readFailed && !m_cancel) {
        const qint64 n = temp.read(chunk.data(), kReadBackChunk);
        if (n < 0)
            readFailed = true;
        if (n <= 0)
            break;
        verifier.feed(chunk.constData(), n);
    }
    if (readFailed || m_cancel) {
        temp.close();
        if (readFailed && !m_cancel)
            report(diskErrorText());
        return;
    }
    m_state.signature = verifier.finish(m_job.publicKey);
    m_state.payloadSize = verifier.payloadSize();
    m_state.signedVersion = verifier.version();
    if (m_state.signature != updatesignature::Check::Valid) {
        temp.close();
        return;
    }

    // The trailer is not part of the program. Cut, made executable and put on
    // the disk through the same handle, so that a power cut after the rename
    // into place leaves the whole program.
    const bool prepared = temp.resize(m_state.payloadSize)
        && temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                               | QFileDevice::ExeOther)
        && platform::syncFile(temp);
    // A program still open for writing cannot be started.
    temp.close();
    if (!prepared) {
        report(diskErrorText());
        return;
    }

    if (!m_job.selfTestProgram.isEmpty()) {
        // Tests shorten the self-test's limit with the download's.
        const int limitMs = int(updateprotocol::downloadLimitMs(selftest::kTimeoutMs));
        m_state.selfTest = selftest::run(m_job.tempPath, m_job.selfTestProgram, limitMs, &m_cancel);
        if (!m_state.selfTest.passed || m_cancel)
            return;
        // The signature covers the version the program was built with, and
        // the program must say the same of itself.
        if (m_state.selfTest.version.toLatin1() != m_state.signedVersion) {
            m_state.versionMismatch = true;
            return;
        }
        // An older release served as new never goes over a newer program;
        // a publisher rolls back by building the older code as a newer version.
        if (!m_job.installedPath.isEmpty() && QFileInfo::exists(m_job.installedPath)) {
            const selftest::Result installed = selftest::run(m_job.installedPath, m_job.selfTestProgram, limitMs,
                                                             &m_cancel);
            if (m_cancel)
                return;
            const QByteArray version = installed.version.toLatin1();
            if (installed.passed && updatesignature::validVersion(version)
                && updatesignature::compareVersions(m_state.signedVersion, version) < 0) {
                m_state.older = true;
                m_state.installedVersion = version;
                return;
            }
        }
    }
    m_state.ready = true;
}

} // namespace updater
