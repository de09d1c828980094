#include "app/mainwindow.h"

#include "app/coremessages.h"
#include "app/startupchecks.h"

#include "core/deploymentsettings.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/platform/platform.h"
#include "core/ports.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/update/starthandshake.h"
#include "core/update/updatelock.h"
#include "core/update/versioncheck.h"
#include "core/usecases/corethread.h"
#include "core/usecases/mainfollowups.h"
#include "gui/homework/homeworklistpage.h"
#include "gui/homework/homeworksave.h"
#include "gui/homework/recordingdeletiondialog.h"
#include "gui/login/logininit.h"
#include "gui/login/loginwindow.h"
#include "gui/materials/materialspage.h"
#include "gui/messages/messageboxwindow.h"
#include "gui/recording/recordingpage.h"
#include "gui/webviewer/webviewerwindow.h"
#include "gui/widgets/mainpage.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/progresspanel.h"
#include "gui/widgets/readout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QStackedWidget>

namespace {

// The title-bar pictures of a page, in the order of the navigation table:
// recording page, homework list, message box, materials, close, minimize,
// then the date and the student-name labels.
const QStringList kPage1Names = {"AppButton1", "AppButton2", "AppButton3", "AppButton4",
                                 "Image2",     "Image20",    "Label3",     "Label1"};
const QStringList kPage2Names = {"Image6", "Image7", "Image8", "Image9", "Image14", "Image21", "Label4", "Label5"};
const QStringList kPage3Names = {"Image10", "Image11", "Image12", "Image13", "Image15", "Image22", "Label6", "Label7"};

// A page built on a sheet that has been on screen already: its controls
// appear as they would have had they been there when the sheet was first
// shown (those the page hid stay hidden).
void showBuiltControls(QWidget* sheet, const QList<QWidget*>& before)
{
    if (!sheet->testAttribute(Qt::WA_WState_Created))
        return;
    for (QWidget* w : sheet->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!before.contains(w) && !w->isWindow() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
}

// Another window of the program: closing the main window ends the program
// also while this one is on screen.
template <typename Window>
Window* secondaryWindow(std::unique_ptr<Window>& window)
{
    window->setAttribute(Qt::WA_QuitOnClose, false);
    return window.get();
}

} // namespace

MainWindow::MainWindow(QWidget* parent, FirstPage firstPage)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_core(std::make_unique<CoreThread>()),
      m_ftp(std::make_unique<MainFtpSession>())
{
    m_transfer = std::make_unique<TransferQueue>(m_ftp->client, [this] { m_ftp->connectWithRetries(); });

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("숙제프로그램1.0"));
    setFixedSize(1026, 770);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    pageList = new QStackedWidget(this);
    pageList->setObjectName(QStringLiteral("JvPageList1"));
    pageList->setGeometry(rect());
    recordingSheet = new MainPage(QStringLiteral("JvStandardPage1"), QStringLiteral("녹음하기"), QColor(46, 111, 186),
                                  pageList);
    homeworkListSheet = new MainPage(QStringLiteral("JvStandardPage2"), QStringLiteral("숙제목록"),
                                     QColor(38, 140, 110), pageList);
    materialsSheet = new MainPage(QStringLiteral("JvStandardPage3"), QStringLiteral("학습자료"), QColor(150, 90, 160),
                                  pageList);
    pageList->addWidget(recordingSheet);
    pageList->addWidget(homeworkListSheet);
    pageList->addWidget(materialsSheet);
    pageList->setCurrentIndex(0);

    // The date and name of every page now (the login fills them in); the
    // navigation pictures of each page when the page is first shown.
    buildDateAndName(recordingSheet, kPage1Names);
    buildDateAndName(homeworkListSheet, kPage2Names);
    buildDateAndName(materialsSheet, kPage3Names);
    connect(pageList, &QStackedWidget::currentChanged, this, &MainWindow::buildNavigation);
    recordingDateLabel = recordingSheet->findChild<QLabel*>("Label3");
    recordingNameLabel = recordingSheet->findChild<QLabel*>("Label1");
    homeworkListDateLabel = homeworkListSheet->findChild<QLabel*>("Label4");
    homeworkListNameLabel = homeworkListSheet->findChild<QLabel*>("Label5");
    materialsDateLabel = materialsSheet->findChild<QLabel*>("Label6");
    materialsNameLabel = materialsSheet->findChild<QLabel*>("Label7");

    levelPicture = new QLabel(recordingSheet);
    levelPicture->setObjectName(QStringLiteral("Image17"));
    // A picture: named by the level it stands for once the login has put it in.
    readout::painted(levelPicture, QStringLiteral("레벨"), QString());
    levelPicture->move(904, 96);

    if (firstPage == FirstPage::Now)
        buildFirstPage();
}

void MainWindow::buildFirstPage()
{
    const auto before = recordingSheet->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    buildNavigation(0);
    recordingPage = new RecordingPage(recordingSheet, *m_core, *m_transfer, this);
    homeworkSave = new HomeworkSave(recordingSheet, *recordingPage, *m_core, *m_transfer, this);
    connect(homeworkSave, &HomeworkSave::recordPageRequested, this, &MainWindow::showRecordingPage);
    // A connect rule that gave up ends the save under way: it may be pressed again.
    connect(m_core.get(), &CoreThread::gaveUp, homeworkSave, [this] { homeworkSave->saveButton->setEnabled(true); });
    connect(m_ftp.get(), &MainFtpSession::connectGaveUp, homeworkSave,
            [this] { homeworkSave->saveButton->setEnabled(true); });
    // Then the person is told.
    coremessages::speakFor(*m_core);
    coremessages::speakFor(*m_ftp);

    studyFiguresToggle = new PictureButton(QStringLiteral("Image19"), QStringLiteral("학습 기록 보이기"), QString(),
                                           recordingSheet, QColor(240, 150, 40));
    studyFiguresToggle->setGeometry(72, 688, 9, 33);
    connect(studyFiguresToggle, &PictureButton::clicked, this, &MainWindow::toggleStudyFigures);
    levelPicture->raise();
    showBuiltControls(recordingSheet, before);

    // On the window itself, above the pages; shown only while a queue moves a file.
    progressPanel = new ::ProgressPanel(::ProgressPanel::Style::MainWindow, this);
    progressPanel->move(292, 271);
    progressPanel->hide();
    progressPanel->raise();
    progressPanel->attach(*m_transfer);
    connect(m_transfer.get(), &TransferQueue::jobEnded, this, &MainWindow::jobEnded);
}

MainWindow::~MainWindow()
{
    // The recorder goes first, while the window is still whole: the audio
    // backend handles pending events while its input closes, and those must
    // not reach widgets that are half destroyed.
    delete recordingPage;
    recordingPage = nullptr;
    // The core's thread ends first: a use case under way may be using this
    // window's client and queue or the message box's; what is still queued
    // for it is dropped.
    m_core.reset();
    // The other windows work on this one's client.
    m_deletionDialog.reset();
    m_ownMessageBox.reset();
    m_ownWebViewer.reset();
}

HomeworkListPage* MainWindow::homeworkList()
{
    if (!m_homeworkList) {
        const auto before = homeworkListSheet->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        m_homeworkList = new HomeworkListPage(pageList, homeworkListSheet, *m_core, this);
        m_homeworkList->viewer = [this] { return webViewer(); };
        // A date cell opens the deletion dialog for its day; a deletion shows
        // list page 1 again.
        connect(
            m_homeworkList, &HomeworkListPage::deletionRequested, this,
            [this](const std::array<QString, 3>& files, const QString& key) { deletionDialog()->openFor(files, key); });
        showBuiltControls(homeworkListSheet, before);
    }
    return m_homeworkList;
}

MaterialsPage* MainWindow::materialsPage()
{
    if (!m_materialsPage) {
        const auto before = materialsSheet->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        m_materialsPage = new MaterialsPage(materialsSheet, *m_core, *m_transfer);
        showBuiltControls(materialsSheet, before);
    }
    return m_materialsPage;
}

WebViewerWindow* MainWindow::builtWebViewer() const
{
    return m_webViewerIn ? m_webViewerIn : m_ownWebViewer.get();
}

MessageBoxWindow* MainWindow::builtMessageBox() const
{
    return m_messageBoxIn ? m_messageBoxIn : m_ownMessageBox.get();
}

WebViewerWindow* MainWindow::webViewer()
{
    if (WebViewerWindow* viewer = builtWebViewer())
        return viewer;
    // A new viewer shows the blank page, as the login leaves it.
    m_ownWebViewer = std::make_unique<WebViewerWindow>();
    return secondaryWindow(m_ownWebViewer);
}

MessageBoxWindow* MainWindow::messageBox()
{
    if (MessageBoxWindow* box = builtMessageBox())
        return box;
    m_ownMessageBox = std::make_unique<MessageBoxWindow>(*m_core);
    coremessages::speakFor(m_ownMessageBox->ftp());
    // Its page control's tabs are never seen: the window switches its pages
    // with its own buttons.
    m_ownMessageBox->setTabSize(1, 1);
    return secondaryWindow(m_ownMessageBox);
}

RecordingDeletionDialog* MainWindow::deletionDialog()
{
    if (m_deletionDialog)
        return m_deletionDialog.get();
    m_deletionDialog = std::make_unique<RecordingDeletionDialog>(*m_core, *m_ftp, *m_transfer);
    connect(m_deletionDialog.get(), &RecordingDeletionDialog::recordingsDeleted, this,
            [this] { homeworkList()->showFirstPage(); });
    return secondaryWindow(m_deletionDialog);
}

void MainWindow::useWebViewer(WebViewerWindow* viewer)
{
    m_webViewerIn = viewer;
}

void MainWindow::useMessageBox(MessageBoxWindow* box)
{
    m_messageBoxIn = box;
    if (box)
        coremessages::speakFor(box->ftp());
}

void MainWindow::buildNavigation(int pageIndex)
{
    MainPage* const sheets[] = {recordingSheet, homeworkListSheet, materialsSheet};
    const QStringList* const names[] = {&kPage1Names, &kPage2Names, &kPage3Names};
    if (pageIndex < 0 || pageIndex > 2 || m_navigationBuilt[pageIndex])
        return;
    m_navigationBuilt[pageIndex] = true;
    MainPage* page = sheets[pageIndex];
    struct Picture {
        const char* accessible;
        const char* caption;
        int x, y, w, h;
        void (MainWindow::*handler)();
    };
    static const Picture pictures[] = {
        {"녹음하기", "녹음하기", 416, 56, 137, 33, &MainWindow::showRecordingPage},
        {"숙제목록", "숙제목록", 568, 56, 137, 33, &MainWindow::showHomeworkList},
        {"메시지함", "메시지함", 712, 56, 137, 33, &MainWindow::openMessageBox},
        {"학습자료", "학습자료", 848, 56, 137, 33, &MainWindow::showMaterials},
        {"닫기", "X", 512, 0, 65, 25, &MainWindow::closeProgram},
        {"최소화", "_", 448, 0, 65, 25, &MainWindow::minimize},
    };
    const auto before = page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < 6; ++i) {
        const Picture& p = pictures[i];
        auto* b = new PictureButton(names[pageIndex]->at(i), QString::fromUtf8(p.accessible),
                                    QString::fromUtf8(p.caption), page,
                                    i < 4 ? QColor(24, 72, 140) : QColor(90, 90, 110));
        b->setGeometry(p.x, p.y, p.w, p.h);
        connect(b, &PictureButton::clicked, this, p.handler);
    }
    showBuiltControls(page, before);
}

void MainWindow::buildDateAndName(MainPage* page, const QStringList& names)
{
    auto* date = new QLabel(page);
    date->setObjectName(names.at(6));
    readout::label(date, QStringLiteral("오늘 날짜"));
    date->setGeometry(712, 27, 180, 16);
    auto* name = new QLabel(page);
    name->setObjectName(names.at(7));
    readout::label(name, QStringLiteral("학생 이름"));
    name->setGeometry(904, 27, 110, 16);
    // White and bold, through the palette and the font: a style sheet would
    // bring the style-sheet machinery into the start for two labels a page.
    for (QLabel* l : {date, name}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    if (!recordingPage)
        buildFirstPage();
    QWidget::showEvent(event);
    if (!m_startedUp)
        startUp();
}

void MainWindow::requestQuit()
{
    m_quitRequested = true;
    // Takes effect when the start-up handler has returned to the event loop.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainWindow::startUp()
{
    m_startedUp = true;
    const QString path = QCoreApplication::applicationFilePath();
    loginContext().exeName = QFileInfo(path).fileName();
    quitIfAlreadyRunning();
    checkForUpdate();
    prepareLogin();
    if (progressPanel)
        progressPanel->hide();
    if (MessageBoxWindow* box = builtMessageBox())
        box->setTabSize(1, 1);
}

void MainWindow::useStartupChecks(std::unique_ptr<StartupChecks> checks)
{
    m_startupChecks = std::move(checks);
}

QString MainWindow::updateRunningText()
{
    return QStringLiteral("프로그램을 업데이트하는 중입니다. 업데이트가 끝나면 프로그램이 자동으로 시작됩니다.");
}

void MainWindow::quitIfAlreadyRunning()
{
    if (!m_startupChecks || m_startupChecks->copiesTaken()) {
        m_instanceClaim.reset(); // a claim of an earlier call is no other copy
        m_startupChecks = std::make_unique<StartupChecks>();
        m_startupChecks->begin(loginContext().exeName, false);
    }
    const int count = m_startupChecks->copies();
    m_instanceClaim = m_startupChecks->takeClaim();
    // An updater at work in the install folder starts the program itself
    // when it is done (the new one, or the previous one with the reason): a
    // copy started meanwhile leaves to it, unless it is that start.
    if (!starthandshake::startedByUpdater() && updatelock::updaterRuns(platform::installFolder())) {
        m_instanceClaim.reset(); // the updater waits for no copy that only says so
        dialogs().error(updateRunningText());
        requestQuit();
        return;
    }
    if (count >= 2) {
        dialogs().error(QStringLiteral("중복접속은 허용되지 않습니다."));
        requestQuit();
    }
}

bool MainWindow::checkForUpdate()
{
    loginContext().installFolder = platform::installFolder();
    // Asked beside the building of the windows when this was the only copy
    // (with the settings read there); otherwise now.
    std::optional<StartupChecks::Asked> asked;
    if (m_startupChecks)
        asked = m_startupChecks->serviceAnswer();
    m_startupChecks.reset();
    setDeployment(asked ? asked->settings : DeploymentSettings::load(loginContext().installFolder));
    // Else the login would offer five empty branches and say nothing.
    for (const QString& path : deployment().unreadableFiles)
        coremessages::unreadableSettings(path);
    loginContext().webBaseUrl = deployment().defaultWebBaseUrl;
    m_ftp->applyDefaultAccount();
    const versioncheck::ServiceAnswer answer = asked
        ? asked->answer
        : versioncheck::askService(loginContext().installFolder, deployment());
    const versioncheck::Announcement announced = versioncheck::takeAnswer(loginContext().installFolder, answer);
    if (announced == versioncheck::Announcement::NoSocketLibrary)
        coremessages::noSocketLibrary();
    if (announced != versioncheck::Announcement::NewVersion)
        return false;
    // An updater that does not start must not end the program's start with
    // nothing on screen (at every start, where the version cannot be recorded).
    if (!versioncheck::startUpdater(loginContext().installFolder))
        return false;
    requestQuit();
    return true;
}

void MainWindow::prepareLogin()
{
    setEnabled(false);
    const QString folder = loginContext().installFolder;
    if (const auto saved = installfiles::readCredentials(folder)) {
        loginWindow->idEdit->setText(saved->id);
        loginWindow->passwordEdit->setText(saved->password);
        loginWindow->rememberCheck->setChecked(true);
    }
    const int index = installfiles::readLastAcademy(folder);
    loginWindow->fillAcademies(deployment().branches);
    // 7, -1 or a text that is no number select no item.
    loginWindow->academyCombo->setCurrentIndex(index >= 0 && index < loginWindow->academyCombo->count() ? index : -1);
}

void MainWindow::showRecordingPage()
{
    pageList->setCurrentIndex(0);
    if (!recordingPage->isRecording())
        listUnsavedRecordings();
}

void MainWindow::showHomeworkList()
{
    pageList->setCurrentIndex(1);
    homeworkList()->pages.currentPage = 1;
    homeworkList()->listPage(loginContext().memberKey, 1);
}

void MainWindow::openMessageBox()
{
    MessageBoxWindow* box = messageBox();
    box->openReceivedList();
    box->show();
    box->raise();
    box->activateWindow();
}

void MainWindow::showMaterials()
{
    pageList->setCurrentIndex(2);
    materialsPage()->openAtFirstPage();
}

void MainWindow::closeProgram()
{
    // The database connection is dropped whenever the core is idle, and the
    // core's thread ends with the window. A running job's worker holds the
    // client; it lets go when it ends, and the window waits for it. Otherwise
    // the client says goodbye from the core's thread, so a silent server
    // holds no window.
    if (!m_transfer->isRunning()) {
        MainFtpSession* ftp = m_ftp.get();
        m_core->run(
            this,
            [ftp](Database&) {
                ftp->disconnectFromServer();
                return true;
            },
            [](bool) {});
    }
    close();
}

void MainWindow::minimize()
{
    showMinimized();
}

void MainWindow::toggleStudyFigures()
{
    // Its own shown/hidden state, whatever the window's.
    homeworkSave->figuresPanel->setVisible(homeworkSave->figuresPanel->isHidden());
}

void MainWindow::listUnsavedRecordings()
{
    recordingPage->listUnsavedRecordings();
}

void MainWindow::initAfterLogin(const usecases::AfterLogin& found)
{
    LoginInitTargets targets;
    targets.speakingCount1 = homeworkSave->speakingCount1;
    targets.speakingCount2 = homeworkSave->speakingCount2;
    targets.speakingCount3 = homeworkSave->speakingCount3;
    targets.vocabularyCount = homeworkSave->vocabularyCount;
    targets.listeningMinutes = homeworkSave->listeningMinutes;
    targets.progressPanel = progressPanel;
    if (loginWindow)
        targets.versionText = loginWindow->versionLabel->text();
    // Needs no browser yet: the viewer starts its engine at the first real page.
    // A viewer or message box not built yet will be built so.
    targets.blankViewer = [this] {
        if (WebViewerWindow* viewer = builtWebViewer())
            viewer->navigate(QStringLiteral("About:blank"));
    };
    targets.hideMessageTabs = [this] {
        if (MessageBoxWindow* box = builtMessageBox())
            box->setTabSize(1, 1);
    };
    targets.listUnsavedRecordings = [this] { listUnsavedRecordings(); };
    ::initAfterLogin(found, targets);
}

LoginTargets MainWindow::loginTargets()
{
    LoginTargets t;
    t.core = m_core.get();
    t.ftp = m_ftp.get();
    t.mainWindow = this;
    t.nameLabels = {recordingNameLabel, homeworkListNameLabel, materialsNameLabel};
    t.dateLabels = {recordingDateLabel, homeworkListDateLabel, materialsDateLabel};
    t.levelPicture = levelPicture;
    t.initAfterLogin = [this](const usecases::AfterLogin& found) { initAfterLogin(found); };
    return t;
}

void MainWindow::jobEnded()
{
    MainFollowUps followUps;
    followUps.recordFor = [this](const TransferJob& upload) { return homeworkSave->recordFor(upload); };
    followUps.uploadEnded = [this](const TransferJob& upload, const usecases::RecordingStored& outcome) {
        homeworkSave->uploadEnded(upload, outcome);
    };
    coremessages::speakFor(followUps);
    mainJobEnded(*m_transfer, *m_ftp, *m_core, this, followUps);
}
