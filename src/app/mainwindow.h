#pragma once

#include <QWidget>

#include <memory>

class QStackedWidget;
class QLabel;
class MainPage;
class PictureButton;
class CoreThread;
class MainFtpSession;
class TransferQueue;
class LoginWindow;
class WebViewerWindow;
class MessageBoxWindow;
class RecordingDeletionDialog;
class HomeworkListPage;
class RecordingPage;
class HomeworkSave;
class MaterialsPage;
class ProgressPanel;
class StartupChecks;
struct LoginTargets;
namespace platform {
class InstanceClaim;
}
namespace usecases {
struct AfterLogin;
}

// The main window: borderless, three pages (recording, homework list,
// materials) in a page list, the same title-bar pictures on every page. It
// owns the core's thread (whose database the pages' use cases use), the FTP
// client and the job table that the pages use.
// Each page's own controls and operations live in that page's subsystem; this
// class composes them and routes the navigation between them.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // When the first page's own controls (recorder, save button, study
    // figures, progress panel, navigation pictures) are built: with the window,
    // or when it is first shown (the program's start shows the login window
    // first and the main window right after).
    enum class FirstPage { Now, AtFirstShow };
    explicit MainWindow(QWidget* parent = nullptr, FirstPage firstPage = FirstPage::Now);
    ~MainWindow() override;

    // The start-up's questions, begun by the program before this window was
    // built (with the service asked); without them the start-up asks its own.
    void useStartupChecks(std::unique_ptr<StartupChecks> checks);
    // The start-up sequence, run once: when the window is first shown, unless
    // the program ran it before.
    void startUp(); // FormShow
    // A second copy of the program tells so and quits.
    void quitIfAlreadyRunning(); // KillHandle
    // What a copy started while an updater works in the install folder says.
    static QString updateRunningText();
    // Reads the deployment settings and hands over to the updater when a new
    // version is announced; true when the updater took over and the program quits.
    bool checkForUpdate(); // ProgramUpdate
    // The main window waits, disabled, while the login window shows the saved
    // id and password and the academies.
    void prepareLogin(); // ProgramInit

    // The title-bar pictures of every page.
    void showRecordingPage(); // AppButton1Click
    void showHomeworkList();  // AppButton2Click
    void openMessageBox();    // AppButton3Click
    void showMaterials();     // AppButton4Click
    void closeProgram();      // Image2Click
    void minimize();          // Image20Click
    // Shows or hides the study-figure panel of the recording page.
    void toggleStudyFigures(); // Image19Click

    // The login window, created after this one (see main.cpp).
    LoginWindow* loginWindow = nullptr; // Form2

    // The windows and pages that are not on screen at start are built when
    // first shown or needed, and then kept for the whole run; what the start
    // does to them happens as they are built.
    WebViewerWindow* webViewer();              // Form4
    MessageBoxWindow* messageBox();            // Form5
    RecordingDeletionDialog* deletionDialog(); // Form6
    // The homework list page (on the homework list sheet).
    HomeworkListPage* homeworkList();
    // The study materials page (on the materials sheet).
    MaterialsPage* materialsPage();
    // Puts in a viewer or a message box of the caller's own instead of this
    // window's (nullptr: this window's own again).
    void useWebViewer(WebViewerWindow* viewer);
    void useMessageBox(MessageBoxWindow* box);

    // The recorder with the unsaved-recordings list, and the save button with
    // the study figures (both on the recording sheet).
    RecordingPage* recordingPage = nullptr;
    HomeworkSave* homeworkSave = nullptr;

    // The list of recordings not yet saved (page 1).
    void listUnsavedRecordings(); // RecordList
    // What the main window loads after a successful login, with what the
    // core found then.
    void initAfterLogin(const usecases::AfterLogin& found); // LoginInit
    // What the login window reaches of this window (see main.cpp).
    LoginTargets loginTargets();

    // Completion handler of the main window's transfer jobs: the queue step,
    // and after the last job the follow-up of its kind; after an upload the
    // homework record of the current recording ("dataup") or of one chosen in
    // the unsaved list ("recdataup").
    void jobEnded(); // OnTerminate

    CoreThread& core() { return *m_core; }
    MainFtpSession& ftp() { return *m_ftp; }
    TransferQueue& transfer() { return *m_transfer; }

    // The designer's names are the controls' object names.
    QStackedWidget* pageList = nullptr;    // JvPageList1
    MainPage* recordingSheet = nullptr;    // JvStandardPage1
    MainPage* homeworkListSheet = nullptr; // JvStandardPage2
    MainPage* materialsSheet = nullptr;    // JvStandardPage3
    // Per page: today's date and the student's name (set at login).
    QLabel* recordingDateLabel = nullptr;        // Label3
    QLabel* homeworkListDateLabel = nullptr;     // Label4
    QLabel* materialsDateLabel = nullptr;        // Label6
    QLabel* recordingNameLabel = nullptr;        // Label1
    QLabel* homeworkListNameLabel = nullptr;     // Label5
    QLabel* materialsNameLabel = nullptr;        // Label7
    PictureButton* studyFiguresToggle = nullptr; // Image19
    QLabel* levelPicture = nullptr;              // Image17: the student's level picture
    // The transfer progress panel.
    ::ProgressPanel* progressPanel = nullptr; // ProgressPanel

    // Quit requested during start-up; takes effect when startUp returns.
    bool quitRequested() const { return m_quitRequested; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The title bar of a page: its navigation pictures (built when the page
    // is first shown), and its date and student's name.
    void buildNavigation(int pageIndex);
    void buildFirstPage();
    void buildDateAndName(MainPage* page, const QStringList& names);
    void requestQuit();
    // The viewer or message box when one exists, without building it.
    WebViewerWindow* builtWebViewer() const;
    MessageBoxWindow* builtMessageBox() const;

    std::unique_ptr<CoreThread> m_core;
    std::unique_ptr<MainFtpSession> m_ftp;
    std::unique_ptr<TransferQueue> m_transfer;
    // This copy's claim of the single-instance rule, held for the whole run.
    std::unique_ptr<platform::InstanceClaim> m_instanceClaim;
    std::unique_ptr<StartupChecks> m_startupChecks;
    // Built on first use (above); a window put in by useWebViewer or
    // useMessageBox takes the place of the own one.
    std::unique_ptr<WebViewerWindow> m_ownWebViewer;
    std::unique_ptr<MessageBoxWindow> m_ownMessageBox;
    std::unique_ptr<RecordingDeletionDialog> m_deletionDialog;
    WebViewerWindow* m_webViewerIn = nullptr;
    MessageBoxWindow* m_messageBoxIn = nullptr;
    HomeworkListPage* m_homeworkList = nullptr;
    MaterialsPage* m_materialsPage = nullptr;
    bool m_navigationBuilt[3] = {false, false, false};
    bool m_startedUp = false;
    bool m_quitRequested = false;
};
