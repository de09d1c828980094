#include "updater/updaterwindow.h"

#include "core/faillog.h"
#include "core/update/starthandshake.h"
#include "core/update/updatelock.h"
#include "core/update/updateprotocol.h"

#include "core/deploymentsettings.h"
#include "core/installfiles.h"
#include "core/platform/platform.h"
#include "core/ports.h"
#include "core/timedelay.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace updater {

namespace {

QPixmap downloadPicture()
{
    QPixmap pixmap(65, 57);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 90, 160), 2));
    p.setBrush(QColor(220, 232, 248));
    p.drawRoundedRect(QRectF(4, 6, 57, 38), 5, 5);
    p.drawLine(QPointF(24, 52), QPointF(41, 52));
    p.drawLine(QPointF(32.5, 44), QPointF(32.5, 52));
    QPainterPath arrow;
    arrow.moveTo(28, 12);
    arrow.lineTo(37, 12);
    arrow.lineTo(37, 24);
    arrow.lineTo(44, 24);
    arrow.lineTo(32.5, 37);
    arrow.lineTo(21, 24);
    arrow.lineTo(28, 24);
    arrow.closeSubpath();
    p.setBrush(QColor(40, 90, 160));
    p.setPen(Qt::NoPen);
    p.drawPath(arrow);
    return pixmap;
}

// A name from the command line becomes part of a path: only a plain file name will do.
bool plainName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

QString UpdaterWindow::noKeyText()
{
    return QStringLiteral("업데이트 서명 키가 설정되어 있지 않아 새 프로그램을 설치하지 않았습니다. "
                          "기존 프로그램을 실행합니다.");
}

QString UpdaterWindow::badSignatureText()
{
    return QStringLiteral("내려받은 프로그램의 서명이 올바르지 않아 설치하지 않았습니다. "
                          "기존 프로그램을 실행합니다.");
}

QString UpdaterWindow::replaceFailedText()
{
    return QStringLiteral("새 프로그램을 설치하지 못했습니다. 기존 프로그램을 실행합니다.");
}

QString UpdaterWindow::selfTestFailedText()
{
    return QStringLiteral("내려받은 프로그램이 이 컴퓨터에서 실행되지 않아 설치하지 않았습니다. "
                          "기존 프로그램을 실행합니다.");
}

QString UpdaterWindow::olderText()
{
    return QStringLiteral("내려받은 프로그램이 설치된 프로그램보다 이전 버전이어서 설치하지 않았습니다. "
                          "기존 프로그램을 실행합니다.");
}

QString UpdaterWindow::restoredText()
{
    return QStringLiteral("새 프로그램을 시작하지 못해 기존 프로그램으로 되돌렸습니다. "
                          "기존 프로그램을 실행합니다.");
}

QString UpdaterWindow::programRunsText()
{
    return QStringLiteral("실행 중인 프로그램이 종료되기를 기다립니다.");
}

QString UpdaterWindow::otherUpdaterText()
{
    return QStringLiteral("다른 업데이트가 진행 중입니다. 끝나기를 기다립니다.");
}

UpdaterWindow::UpdaterWindow(const QStringList& arguments, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("업데이트"));
    // Its failures go to the failure log under the updater's own name.
    faillog::setProgram(QStringLiteral("update"));
    faillog::setAction(QStringLiteral("update"));
    setFixedSize(361, 252);
    QFont gulim(QStringLiteral("Gulim"));
    gulim.setPixelSize(12);
    setFont(gulim);

    auto place = [this](QWidget* w, const char* name, int x, int y) {
        w->setObjectName(QLatin1String(name));
        w->move(x, y);
        return w;
    };
    m_picture = new QLabel(this);
    place(m_picture, "Image1", 16, 16)->resize(65, 57);
    m_picture->setAttribute(Qt::WA_TranslucentBackground);
    m_picture->setPixmap(downloadPicture());

    m_waitLabel = new QLabel(QStringLiteral("잠시 기다려 주시기 바랍니다."), this);
    place(m_waitLabel, "Label1", 112, 24)->adjustSize();
    m_checkingLabel = new QLabel(QStringLiteral("프로그램 설정을 검사하는 중입니다."), this);
    place(m_checkingLabel, "Label2", 96, 48)->adjustSize();
    m_autoUpdateLabel = new QLabel(QStringLiteral("업데이트가  필요하면 자동적으로 업데이트 합니다."), this);
    place(m_autoUpdateLabel, "Label3", 40, 88)->adjustSize();

    m_log = new QPlainTextEdit(this);
    place(m_log, "Memo1", 16, 112)->resize(329, 57);
    m_log->setReadOnly(true);
    m_log->setAccessibleName(QStringLiteral("진행 기록"));

    m_gauge = new QProgressBar(this);
    place(m_gauge, "CGauge1", 16, 176)->resize(329, 25);
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(true);
    m_gauge->setAccessibleName(QStringLiteral("진행률"));

    m_connectButton = new QPushButton(QStringLiteral("접속"), this);
    place(m_connectButton, "Button1", 88, 208)->resize(73, 25);
    m_connectButton->setAccessibleName(QStringLiteral("접속"));
    m_cancelButton = new QPushButton(QStringLiteral("취소"), this);
    place(m_cancelButton, "Button2", 208, 208)->resize(75, 25);
    m_cancelButton->setAccessibleName(QStringLiteral("취소"));

    connect(m_connectButton, &QPushButton::clicked, this, &UpdaterWindow::startUpdate);
    connect(m_cancelButton, &QPushButton::clicked, this, &UpdaterWindow::cancel);

    readArguments(arguments);
}

UpdaterWindow::~UpdaterWindow()
{
    if (m_worker) {
        m_cancelled = true;
        m_worker->cancel();
        // The worker may be waiting for this thread to show a message.
        while (!m_worker->wait(20))
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (m_worker->state().ready)
            QFile::remove(m_tempPath);
        delete m_worker;
    }
}

void UpdaterWindow::readArguments(const QStringList& arguments)
{
    const QString parameter = arguments.value(0);
    if (parameter.size() < 5)
        return;
    const QStringList fields = parameter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const QString program = fields.value(0);
    const QString folder = fields.value(1);
    if (!plainName(program) || !plainName(folder))
        return;
    m_programName = program;
    m_folderName = folder;
}

void UpdaterWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // One second after the window appears the update starts by itself; the
    // student can still cancel meanwhile.
    QTimer::singleShot(timeDelaySecondMs(), this, [this] {
        if (!m_cancelled && m_connectButton->isEnabled())
            m_connectButton->click();
    });
}

void UpdaterWindow::closeEvent(QCloseEvent* event)
{
    // While the new program starts, the updater stays to put the previous
    // one back if need be.
    if (m_start) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    emit closed();
}

QString UpdaterWindow::installFolder() const
{
    return QDir(platform::programsFolder()).filePath(m_folderName);
}

QString UpdaterWindow::executablePath() const
{
    return QDir(installFolder()).filePath(m_programName + platform::executableSuffix());
}

QString UpdaterWindow::previousPath() const
{
    return updatelock::previousPath(installFolder(), m_programName);
}

void UpdaterWindow::startProgramAndClose()
{
    // The folder is free before the program starts: a program that finds an
    // updater at work leaves to it.
    m_start.reset();
    m_lock.reset();
    shell().openProgram(executablePath(), {});
    close();
}

void UpdaterWindow::startUpdate()
{
    if (locateService() != QLatin1String("0"))
        return;
    m_log->appendPlainText(QStringLiteral("프로그램을 업데이트 합니다."));
    startDownload(m_programName);
}

void UpdaterWindow::cancel()
{
    // A running download is abandoned; nothing is installed or started.
    m_cancelled = true;
    if (m_worker)
        m_worker->cancel();
    close();
}

QString UpdaterWindow::locateService()
{
    m_connectButton->setEnabled(false);
    const QString folder = installFolder();
    if (!QFile::exists(DeploymentSettings::settingsFilePath(folder, DeploymentSettings::updateDomainFileName())))
        return QStringLiteral("1");
    platform::SocketLibrary sockets;
    if (!sockets.started())
        return QString();
    switch (updateprotocol::resolveService(folder, &m_address)) {
    case updateprotocol::Resolve::Ok:
        return QStringLiteral("0");
    case updateprotocol::Resolve::NoFile:
        return QStringLiteral("1");
    case updateprotocol::Resolve::NotResolved:
        break;
    }
    return QString();
}

void UpdaterWindow::startDownload(const QString& programName)
{
    const QString folder = installFolder();
    // One updater at a time per install folder (a double click, a second
    // hand-off): the one that holds the lock downloads, installs and starts the
    // program; another one waits for its end. The lock is stale only when its
    // holder no longer runs, however long a download takes.
    updatelock::Outcome outcome = updatelock::Outcome::Unwritable;
    m_lock = updatelock::acquire(folder, &outcome);
    if (!m_lock) {
        if (outcome == updatelock::Outcome::HeldByOther) {
            waitForOtherUpdater(programName);
            return;
        }
        // The install folder takes no file: nothing can be installed.
        dialogs().error(DownloadWorker::writeErrorText());
        startProgramAndClose();
        return;
    }
    // What a killed run left (its download, the previous program's copy) goes
    // before this run needs the room.
    updatelock::removeLeftovers(folder, programName);
    // Each run has a file of its own.
    m_tempPath = updatelock::newTemporaryPath(folder, programName);
    const DeploymentSettings settings = DeploymentSettings::load(folder);
    m_publicKey = updatesignature::parsePublicKey(settings.updatePublicKey).value_or(QByteArray());

    DownloadJob job;
    job.address = m_address;
    // A port beyond 16 bits must not wrap round to some other local service.
    job.port = settings.updatePort > 0 && settings.updatePort <= 65535 ? quint16(settings.updatePort) : 0;
    job.marker = settings.requestMarker.toLatin1();
    job.folder = m_folderName.toLatin1();
    job.fileName = (programName + QStringLiteral(".exe")).toLatin1();
    job.tempPath = m_tempPath;
    job.publicKey = m_publicKey;
    job.selfTestProgram = programName;
    job.installedPath = executablePath();

    m_worker = new DownloadWorker(job);
    connect(m_worker, &DownloadWorker::gaugeMaximum, this, [this](int kb) {
        m_gauge->setRange(0, qMax(1, kb));
        m_gauge->setValue(0);
    });
    connect(m_worker, &DownloadWorker::gaugePosition, this,
            [this](int kb) { m_gauge->setValue(qMin(kb, m_gauge->maximum())); });
    connect(
        m_worker, &DownloadWorker::message, this,
        [this](const QString& text) {
            if (!m_cancelled)
                dialogs().error(text);
        },
        Qt::BlockingQueuedConnection);
    connect(m_worker, &QThread::finished, this, &UpdaterWindow::downloadEnded);
    m_worker->start();
}

void UpdaterWindow::waitForOtherUpdater(const QString& programName)
{
    const bool updater = updatelock::updaterRuns(installFolder());
    if (updater)
        m_log->appendPlainText(otherUpdaterText());
    auto* timer = new QTimer(this);
    timer->start(250);
    connect(timer, &QTimer::timeout, this, [this, timer, updater, programName] {
        if (m_cancelled) {
            timer->deleteLater();
            return;
        }
        if (updatelock::updaterRuns(installFolder()))
            return;
        timer->deleteLater();
        if (updater)
            close(); // it has started the program, or said why not
        else
            startDownload(programName);
    });
}

bool UpdaterWindow::programRuns() const
{
    // The claim that every copy of the program holds while it runs.
    const platform::InstanceClaim probe(m_programName + platform::executableSuffix());
    return probe.state() == platform::InstanceClaim::State::HeldByAnother;
}

void UpdaterWindow::install()
{
    // A copy that the student started before this updater held the folder
    // runs on: the new program would find it and leave. It goes in once that
    // copy has ended.
    if (programRuns()) {
        m_log->appendPlainText(programRunsText());
        auto* timer = new QTimer(this);
        timer->start(250);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            if (m_cancelled) {
                timer->deleteLater();
                QFile::remove(m_tempPath);
                return;
            }
            if (programRuns())
                return;
            timer->deleteLater();
            install();
        });
        return;
    }
    const QString executable = executablePath();
    const QString previous = previousPath();
    const QString folder = installFolder();
    // The previous program stays beside the new one until the new one has
    // started; without that copy the new one does not go in.
    const bool hadPrevious = QFileInfo::exists(executable);
    if (hadPrevious && !installfiles::copyWhole(executable, previous)) {
        QFile::remove(previous);
        QFile::remove(m_tempPath);
        dialogs().error(replaceFailedText());
        startProgramAndClose();
        return;
    }
    // One step: the old program stays in place until the new one takes its name.
    QString why;
    if (!platform::replaceFile(m_tempPath, executable, &why)) {
        faillog::record(QString(), QStringLiteral("replace: ") + why);
        QFile::remove(m_tempPath);
        QFile::remove(previous);
        dialogs().error(replaceFailedText());
        startProgramAndClose();
        return;
    }
    platform::syncFolder(folder);
    // The new program counts as started only once it says that its login
    // window is on screen; until then the previous one stays beside it.
    m_cancelButton->setEnabled(false);
    m_start = std::make_unique<starthandshake::Watch>(starthandshake::newBasePath(folder));
    m_start->offer();
    const bool opened = shell().openProgram(executable, {});
    m_start->withdraw();
    if (!opened) {
        restorePrevious(hadPrevious);
        return;
    }
    auto* timer = new QTimer(this);
    timer->start(100);
    connect(timer, &QTimer::timeout, this, [this, timer, hadPrevious] {
        const starthandshake::Watch::State state = m_start->poll();
        if (state == starthandshake::Watch::State::Waiting)
            return;
        timer->deleteLater();
        if (state == starthandshake::Watch::State::Shown) {
            QFile::remove(previousPath());
            m_start.reset();
            m_lock.reset();
            close();
            return;
        }
        // Ended or crashed before its window, or silent past the limit.
        m_start->endProgram();
        restorePrevious(hadPrevious);
    });
}

void UpdaterWindow::restorePrevious(bool hadPrevious)
{
    // The new program does not start here after all: the previous one goes back.
    m_start.reset();
    if (hadPrevious && platform::replaceFile(previousPath(), executablePath()))
        platform::syncFolder(installFolder());
    dialogs().error(restoredText());
    startProgramAndClose();
}

void UpdaterWindow::downloadEnded()
{
    if (!m_worker)
        return;
    const DownloadState state = m_worker->state();
    m_worker->deleteLater();
    m_worker = nullptr;
    if (m_cancelled) {
        if (state.ready)
            QFile::remove(m_tempPath);
        return;
    }

    if (m_programName.size() <= 3) {
        if (state.ready)
            QFile::remove(m_tempPath);
        return;
    }
    // The worker has removed every file that is not ready to install.
    if (state.completed && !state.reported) {
        if (m_publicKey.isEmpty()) {
            dialogs().error(noKeyText());
        } else if (state.signature != updatesignature::Check::Valid) {
            dialogs().error(badSignatureText());
        } else if (!state.selfTest.passed) {
            faillog::record(QString(), QStringLiteral("self-test: ") + state.selfTest.failure);
            dialogs().error(selfTestFailedText());
        } else if (state.versionMismatch) {
            // Signed for another version than the program's own.
            dialogs().error(badSignatureText());
        } else if (state.older) {
            dialogs().error(olderText());
        } else if (state.ready) {
            TimeDelay(1);
            m_log->appendPlainText(QDir::toNativeSeparators(m_tempPath));
            install();
            return;
        }
    }
    startProgramAndClose();
}

} // namespace updater
