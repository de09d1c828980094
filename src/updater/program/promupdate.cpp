/*
 * Fetches one file over the update protocol on a worker thread, writes it to a temporary path and,
 * when a key is given, checks its signature. The steps follow a fixed order: connect, greet, ask
 * for the file, read its size, ask for the body. A refused connection, greeting or size ends the
 * run early, and no message is emitted once the download is cancelled. Progress leaves through
 * signals, while the outcome gathers in m_state for the owner to read after the thread has ended.
 */
#include "promupdate.h"

#include "updater/protocol/socketlayer.h"
#include "updater/protocol/updateprotocol.h"

#include <QElapsedTimer>
#include <QFile>

namespace updater {

namespace {

const QString kNetworkError = QStringLiteral(
    "고객님의 네트워크 환경 에러입니다.프로그램을 종료한후 다시 실행하시기 바랍니다. ");
const QString kWriteError = QStringLiteral("파일 쓰기 오류입니다. ");
const QString kRefused = QStringLiteral("네크워크 에러 unit2-229");
const QString kNoFile = QStringLiteral("해당 파일이 존재하지 않습니다.");
const QString kSizeError = QStringLiteral("파일 용량 에러입니다.");
const QString kDiskError = QStringLiteral("고객님의 하드 공간이 부족하거나 디스크 에러입니다.");

// The gauge is redrawn at most this often; its last position is always sent.
constexpr qint64 kGaugeIntervalMs = 50;

} // namespace

PromUpdate::PromUpdate(const DownloadJob& job, QObject* parent) : QThread(parent), m_job(job) {}

void PromUpdate::Execute()
{
    using namespace updateprotocol;

    updateprotocol::SocketLayer sockets;
    // The connection watches the same flag that cancel() sets from another thread, so a wait on
    // the network can end early.
    Connection connection(&m_cancel);
    if (!sockets.started() || !connection.open(m_job.address, m_job.port)) {
        if (!m_cancel)
            emit message(kNetworkError);
        return;
    }

    QFile temp(m_job.tempPath);
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        connection.close();
        emit message(kWriteError);
        return;
    }
    auto closeAll = [&] {
        temp.close();
        connection.close();
    };
    auto fail = [&](const QString& text) {
        closeAll();
        if (!m_cancel)
            emit message(text);
    };

    m_state.announced = 0;
    m_state.received = 0;

    QByteArray reply;
    if (connection.send(downloadGreeting(m_job.marker)))
        reply = connection.receiveReply(kGreetingReplyMax);
    if (!greetingAccepted(reply))
        return fail(kRefused);

    // Emptied so that a failed send cannot leave the greeting's answer to be parsed as a size.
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

    connection.send(sendRequest());
    // The gauge counts whole kilobytes, which keeps it within an int: the largest accepted size,
    // 4999999999 bytes, gives 4882812.
    const int gaugeMax = int(size / 1024);
    emit gaugeMaximum(gaugeMax);

    bool writeFailed = false;
    QElapsedTimer sinceGauge;
    sinceGauge.start();
    int shownKb = 0;
    const auto end = connection.receiveBody([&](const char* data, qint64 n) {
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
    });

    // QFile buffers what it is given, so a full disk may show only here, after each write has
    // reported success.
    if (!temp.flush())
        writeFailed = true;
    temp.close();
    emit gaugePosition(gaugeMax);
    connection.close();

    if (writeFailed) {
        if (!m_cancel)
            emit message(kDiskError);
        return;
    }
    // Only an exact match counts: with 2048 bytes announced, 2047 or 2049 leave completed false,
    // and the signature is not checked.
    m_state.completed = end != Connection::BodyEnd::Cancelled && m_state.received == m_state.announced;
    // The check reads back what is on disk, which is what would be installed.
    if (m_state.completed && !m_job.publicKey.isEmpty() && !m_cancel)
        m_state.signature = updatesignature::verifyFile(m_job.tempPath, m_job.publicKey, &m_state.payloadSize);
}

} // namespace updater
