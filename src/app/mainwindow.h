#pragma once

#include <QWidget>

#include <memory>

class QStackedWidget;
class QLabel;
class MainPage;
class PictureButton;
class Database;
class MainFtpSession;
class TransferQueue;
class LoginWindow;
class WebViewerWindow;
class MessageBoxWindow;
class RecordingDeletionDialog;
class HomeworkList;
class RecordingPage;
class HomeworkSave;
class MaterialsPage;
class ProgressPanel;
struct LoginTargets;
namespace platform { class InstanceClaim; }

// The main window: borderless, three pages (recording, homework list,
// materials) in JvPageList1, the same title-bar pictures on every page. It
// owns the database, the FTP client and the job table that the pages use.
// Each page's own controls and operations live in that page's subsystem; this
// class composes them and routes the navigation between them.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence, run once when the window is first shown.
    void FormShow();
    void KillHandle();
    bool ProgramUpdate();
    void ProgramInit();

    // Navigation handlers.
    void AppButton1Click();
    void AppButton2Click();
    void AppButton3Click();
    void AppButton4Click();
    void Image2Click();
    void Image20Click();
    void Image19Click();

    // The other windows, created after this one (see main.cpp).
    LoginWindow* Form2 = nullptr;
    WebViewerWindow* Form4 = nullptr;
    MessageBoxWindow* Form5 = nullptr;
    RecordingDeletionDialog* Form6 = nullptr;

    // The homework list page (on JvStandardPage2).
    HomeworkList* homeworkList = nullptr;

    // The recorder with the unsaved-recordings list, and the save button with
    // the study figures (both on JvStandardPage1).
    RecordingPage* recordingPage = nullptr;
    HomeworkSave* homeworkSave = nullptr;

    // The study materials page (on JvStandardPage3).
    MaterialsPage* materialsPage = nullptr;

    // The list of recordings not yet saved (page 1).
    void RecordList();
    // The homework record after a confirmed upload: of the current recording
    // ("dataup") or of one chosen in the unsaved list ("recdataup").
    void AppAddData();
    void AppEditData(const QString& key, const QString& item1, const QString& item12, const QString& item13);
    void AppAddDataRec();
    void AppEditDataRec(const QString& key, const QString& item1, const QString& item12, const QString& item13);
    // What the main window loads after a successful login.
    void LoginInit();
    // What the login window reaches of this window (see main.cpp).
    LoginTargets loginTargets();

    // Completion handler of the main window's transfer jobs: the queue step,
    // and after the last job the follow-up of its kind.
    void OnTerminate();

    Database& db() { return *m_db; }
    MainFtpSession& ftp() { return *m_ftp; }
    TransferQueue& transfer() { return *m_transfer; }

    QStackedWidget* JvPageList1 = nullptr;
    MainPage* JvStandardPage1 = nullptr;
    MainPage* JvStandardPage2 = nullptr;
    MainPage* JvStandardPage3 = nullptr;
    // Per page: date and student-name labels (set at login).
    QLabel* Label3 = nullptr; QLabel* Label4 = nullptr; QLabel* Label6 = nullptr;
    QLabel* Label1 = nullptr; QLabel* Label5 = nullptr; QLabel* Label7 = nullptr;
    PictureButton* Image19 = nullptr;  // shows or hides the study-figure panel
    QLabel* Image17 = nullptr;         // the student's level picture
    ::ProgressPanel* ProgressPanel = nullptr;  // the transfer progress panel

    // Quit requested during start-up; takes effect when FormShow returns.
    bool quitRequested() const { return m_quitRequested; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildTitleBar(MainPage* page, const QStringList& names);
    void requestQuit();

    std::unique_ptr<Database> m_db;
    std::unique_ptr<MainFtpSession> m_ftp;
    std::unique_ptr<TransferQueue> m_transfer;
    // This copy's claim of the single-instance rule, held for the whole run.
    std::unique_ptr<platform::InstanceClaim> m_instanceClaim;
    bool m_shown = false;
    bool m_quitRequested = false;
};
