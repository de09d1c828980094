#include "app/mainwindow.h"

#include "app/coremessages.h"

#include "core/db/database.h"
#include "gui/homework/homeworklistpage.h"
#include "gui/homework/homeworksave.h"
#include "gui/login/logininit.h"
#include "gui/recording/recordingpage.h"
#include "gui/login/loginwindow.h"
#include "gui/materials/materialspage.h"
#include "gui/messages/messageboxwindow.h"
#include "core/deploymentsettings.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/platform/platform.h"
#include "core/ports.h"
#include "gui/widgets/mainpage.h"
#include "gui/widgets/picturebutton.h"
#include "core/transfer/mainfollowups.h"
#include "core/transfer/mainftpsession.h"
#include "gui/widgets/progresspanel.h"
#include "core/transfer/transferqueue.h"
#include "core/update/versioncheck.h"
#include "gui/webviewer/webviewerwindow.h"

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
const QStringList kPage1Names = {"AppButton1", "AppButton2", "AppButton3", "AppButton4", "Image2", "Image20", "Label3", "Label1"};
const QStringList kPage2Names = {"Image6", "Image7", "Image8", "Image9", "Image14", "Image21", "Label4", "Label5"};
const QStringList kPage3Names = {"Image10", "Image11", "Image12", "Image13", "Image15", "Image22", "Label6", "Label7"};

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_db(std::make_unique<Database>()),
      m_ftp(std::make_unique<MainFtpSession>())
{
    m_transfer = std::make_unique<TransferQueue>(m_ftp->IdFTP1, [this] { m_ftp->FtpConnect(); });

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("숙제프로그램1.0"));
    setFixedSize(1026, 770);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    JvPageList1 = new QStackedWidget(this);
    JvPageList1->setObjectName(QStringLiteral("JvPageList1"));
    JvPageList1->setGeometry(rect());
    JvStandardPage1 = new MainPage(QStringLiteral("JvStandardPage1"), QStringLiteral("녹음하기"), QColor(46, 111, 186), JvPageList1);
    JvStandardPage2 = new MainPage(QStringLiteral("JvStandardPage2"), QStringLiteral("숙제목록"), QColor(38, 140, 110), JvPageList1);
    JvStandardPage3 = new MainPage(QStringLiteral("JvStandardPage3"), QStringLiteral("학습자료"), QColor(150, 90, 160), JvPageList1);
    JvPageList1->addWidget(JvStandardPage1);
    JvPageList1->addWidget(JvStandardPage2);
    JvPageList1->addWidget(JvStandardPage3);
    JvPageList1->setCurrentIndex(0);

    buildTitleBar(JvStandardPage1, kPage1Names);
    buildTitleBar(JvStandardPage2, kPage2Names);
    buildTitleBar(JvStandardPage3, kPage3Names);
    Label3 = JvStandardPage1->findChild<QLabel*>("Label3");
    Label1 = JvStandardPage1->findChild<QLabel*>("Label1");
    Label4 = JvStandardPage2->findChild<QLabel*>("Label4");
    Label5 = JvStandardPage2->findChild<QLabel*>("Label5");
    Label6 = JvStandardPage3->findChild<QLabel*>("Label6");
    Label7 = JvStandardPage3->findChild<QLabel*>("Label7");

    homeworkList = new HomeworkList(JvPageList1, JvStandardPage2, *m_db, *m_ftp, *m_transfer, this);
    homeworkList->viewer = [this] { return Form4; };
    homeworkList->deletionDialog = [this] { return Form6; };

    recordingPage = new RecordingPage(JvStandardPage1, *m_db, *m_transfer, this);
    homeworkSave = new HomeworkSave(JvStandardPage1, *recordingPage, *m_db, *m_transfer, this);
    connect(homeworkSave, &HomeworkSave::recordPageRequested, this, &MainWindow::AppButton1Click);
    // A connect rule that gave up ends the save under way: it may be pressed again.
    connect(m_db.get(), &Database::gaveUp, homeworkSave, [this] { homeworkSave->Image3->setEnabled(true); });
    connect(m_ftp.get(), &MainFtpSession::connectGaveUp, homeworkSave, [this] { homeworkSave->Image3->setEnabled(true); });
    // Then the person is told.
    coremessages::speakFor(*m_db);
    coremessages::speakFor(*m_ftp);

    materialsPage = new MaterialsPage(JvStandardPage3, *m_db, *m_transfer);

    Image19 = new PictureButton(QStringLiteral("Image19"), QStringLiteral("학습 기록 보이기"), QString(), JvStandardPage1,
                                QColor(240, 150, 40));
    Image19->setGeometry(72, 688, 9, 33);
    connect(Image19, &PictureButton::clicked, this, &MainWindow::Image19Click);

    Image17 = new QLabel(JvStandardPage1);
    Image17->setObjectName(QStringLiteral("Image17"));
    Image17->setAccessibleName(QStringLiteral("레벨"));
    Image17->move(904, 96);

    // On the window itself, above the pages; shown only while a queue moves a file.
    ProgressPanel = new ::ProgressPanel(::ProgressPanel::Style::MainWindow, this);
    ProgressPanel->move(292, 271);
    ProgressPanel->hide();
    ProgressPanel->raise();
    ProgressPanel->attach(m_ftp->IdFTP1, *m_transfer);
    connect(m_transfer.get(), &TransferQueue::jobEnded, this, &MainWindow::OnTerminate);
}

MainWindow::~MainWindow()
{
    // The recorder goes first, while the window is still whole: the audio
    // backend handles pending events while its input closes, and those must
    // not reach widgets that are half destroyed.
    delete recordingPage;
    recordingPage = nullptr;
}

void MainWindow::buildTitleBar(MainPage* page, const QStringList& names)
{
    struct Picture {
        const char* accessible;
        const char* caption;
        int x, y, w, h;
        void (MainWindow::*handler)();
    };
    static const Picture pictures[] = {
        {"녹음하기", "녹음하기", 416, 56, 137, 33, &MainWindow::AppButton1Click},
        {"숙제목록", "숙제목록", 568, 56, 137, 33, &MainWindow::AppButton2Click},
        {"메시지함", "메시지함", 712, 56, 137, 33, &MainWindow::AppButton3Click},
        {"학습자료", "학습자료", 848, 56, 137, 33, &MainWindow::AppButton4Click},
        {"닫기", "X", 512, 0, 65, 25, &MainWindow::Image2Click},
        {"최소화", "_", 448, 0, 65, 25, &MainWindow::Image20Click},
    };
    for (int i = 0; i < 6; ++i) {
        const Picture& p = pictures[i];
        auto* b = new PictureButton(names.at(i), QString::fromUtf8(p.accessible), QString::fromUtf8(p.caption), page,
                                    i < 4 ? QColor(24, 72, 140) : QColor(90, 90, 110));
        b->setGeometry(p.x, p.y, p.w, p.h);
        connect(b, &PictureButton::clicked, this, p.handler);
    }
    auto* date = new QLabel(page);
    date->setObjectName(names.at(6));
    date->setAccessibleName(QStringLiteral("오늘 날짜"));
    date->setGeometry(712, 27, 180, 16);
    auto* name = new QLabel(page);
    name->setObjectName(names.at(7));
    name->setAccessibleName(QStringLiteral("학생 이름"));
    name->setGeometry(904, 27, 110, 16);
    for (QLabel* l : {date, name})
        l->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void MainWindow::requestQuit()
{
    m_quitRequested = true;
    // Takes effect when the start-up handler has returned to the event loop.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainWindow::FormShow()
{
    const QString path = QCoreApplication::applicationFilePath();
    loginContext().exeName = QFileInfo(path).fileName();
    KillHandle();
    ProgramUpdate();
    ProgramInit();
    if (ProgressPanel)
        ProgressPanel->hide();
    if (Form5)
        Form5->setTabSize(1, 1);
}

void MainWindow::KillHandle()
{
    const QString own = loginContext().exeName;
    // Copies of this program settle it among themselves through a claim of
    // the user (on Windows, of the session): of two copies that start at the
    // same moment exactly one holds it, and another user's copy never counts.
    // Other programs of the user whose names contain ours are found in the
    // user's process list, as before.
    m_instanceClaim.reset();  // a claim of an earlier call is no other copy
    m_instanceClaim = std::make_unique<platform::InstanceClaim>(own);
    const auto claim = m_instanceClaim->state();
    const bool claimed = claim != platform::InstanceClaim::State::Unavailable;
    // With a claim, the copies under our own name, this one too, are counted
    // by it; without one, the process list counts them all.
    int count = claimed ? 1 : 0;
    if (claim == platform::InstanceClaim::State::HeldByAnother)
        ++count;
    if (const auto executables = platform::userExecutables()) {
        for (const QString& exe : *executables) {
            const QString name = QFileInfo(exe).fileName();
            if (name.contains(own) && !(claimed && name == own))
                ++count;
        }
    }
    if (count >= 2) {
        dialogs().error(QStringLiteral("중복접속은 허용되지 않습니다."));
        m_db->SQLConnection1.close();
        requestQuit();
    }
}

bool MainWindow::ProgramUpdate()
{
    loginContext().installFolder = platform::installFolder();
    setDeployment(DeploymentSettings::load(loginContext().installFolder));
    loginContext().webBaseUrl = deployment().defaultWebBaseUrl;
    m_ftp->applyDefaultAccount();
    const versioncheck::Announcement announced = versioncheck::updateAnnounced(loginContext().installFolder);
    if (announced == versioncheck::Announcement::NoSocketLibrary)
        coremessages::noSocketLibrary();
    if (announced != versioncheck::Announcement::NewVersion)
        return false;
    // An updater that does not start must not end the program's start with
    // nothing on screen (at every start, where the version cannot be recorded).
    if (!versioncheck::startUpdater(loginContext().installFolder))
        return false;
    m_db->SQLConnection1.close();
    requestQuit();
    return true;
}

void MainWindow::ProgramInit()
{
    setEnabled(false);
    const QString folder = loginContext().installFolder;
    if (const auto saved = installfiles::readCredentials(folder)) {
        Form2->EditId->setText(saved->id);
        Form2->EditPw->setText(saved->password);
        Form2->CheckBox1->setChecked(true);
    }
    const int index = installfiles::readLastAcademy(folder);
    Form2->fillAcademies(deployment().branches);
    // 7, -1 or a text that is no number select no item.
    Form2->AcademyCombo->setCurrentIndex(index >= 0 && index < Form2->AcademyCombo->count() ? index : -1);
}

void MainWindow::AppButton1Click()
{
    JvPageList1->setCurrentIndex(0);
    if (!recordingPage->isRecording())
        RecordList();
}

void MainWindow::AppButton2Click()
{
    JvPageList1->setCurrentIndex(1);
    homeworkList->pages.currentPage = 1;
    homeworkList->AppView(loginContext().memberKey, 1);
}

void MainWindow::AppButton3Click()
{
    if (!Form5)
        return;
    Form5->openReceivedList();
    Form5->show();
    Form5->raise();
    Form5->activateWindow();
}

void MainWindow::AppButton4Click()
{
    JvPageList1->setCurrentIndex(2);
    materialsPage->openAtFirstPage();
}

void MainWindow::Image2Click()
{
    m_db->SQLConnection1.close();
    // A running job's worker holds the client; it lets go when it ends, and
    // the window waits for it.
    if (!m_transfer->isRunning())
        m_ftp->FtpDisconnect();
    close();
}

void MainWindow::Image20Click()
{
    showMinimized();
}

void MainWindow::Image19Click()
{
    // Its own shown/hidden state, whatever the window's.
    homeworkSave->JvPanel1->setVisible(homeworkSave->JvPanel1->isHidden());
}

void MainWindow::RecordList()
{
    recordingPage->RecordList();
}

void MainWindow::AppAddData()
{
    homeworkSave->AppAddData();
}

void MainWindow::AppEditData(const QString& key, const QString& item1, const QString& item12, const QString& item13)
{
    homeworkSave->AppEditData(key, item1, item12, item13);
}

void MainWindow::AppAddDataRec()
{
    homeworkSave->AppAddDataRec();
}

void MainWindow::AppEditDataRec(const QString& key, const QString& item1, const QString& item12, const QString& item13)
{
    homeworkSave->AppEditDataRec(key, item1, item12, item13);
}

void MainWindow::LoginInit()
{
    LoginInitTargets targets;
    targets.AppItem21 = homeworkSave->AppItem21;
    targets.AppItem22 = homeworkSave->AppItem22;
    targets.AppItem23 = homeworkSave->AppItem23;
    targets.AppItem3 = homeworkSave->AppItem3;
    targets.AppItem4 = homeworkSave->AppItem4;
    targets.ProgressPanel = ProgressPanel;
    if (Form2)
        targets.versionText = Form2->Label1->text();
    // Needs no browser yet: the viewer starts its engine at the first real page.
    targets.blankViewer = [this] {
        if (Form4)
            Form4->Navigate(QStringLiteral("About:blank"));
    };
    targets.hideMessageTabs = [this] {
        if (Form5)
            Form5->setTabSize(1, 1);
    };
    targets.recordList = [this] { RecordList(); };
    ::LoginInit(*m_db, targets);
}

LoginTargets MainWindow::loginTargets()
{
    LoginTargets t;
    t.db = m_db.get();
    t.ftp = m_ftp.get();
    t.mainWindow = this;
    t.nameLabels = {Label1, Label5, Label7};
    t.dateLabels = {Label3, Label4, Label6};
    t.levelPicture = Image17;
    t.loginInit = [this] { LoginInit(); };
    return t;
}

void MainWindow::OnTerminate()
{
    MainFollowUps followUps;
    followUps.enableSaveButton = [this] { homeworkSave->Image3->setEnabled(true); };
    // The uploaded recording is on the server: today's record is written, a new
    // one when the day had none (field 5 empty), else into the record read at saving.
    followUps.recordUpload = [this](const TransferJob& done) {
        if (done.recordKey.isEmpty())
            AppAddData();
        else
            AppEditData(done.recordKey, done.slot1, done.slot2, done.slot3);
    };
    followUps.recordUnsavedUpload = [this](const TransferJob& done) {
        if (done.recordKey.isEmpty())
            AppAddDataRec();
        else
            AppEditDataRec(done.recordKey, done.slot1, done.slot2, done.slot3);
    };
    coremessages::speakFor(followUps);
    mainJobEnded(*m_transfer, *m_ftp, followUps);
}
