#pragma once

#include <QList>
#include <QWidget>

#include <functional>

namespace usecases {
struct AfterLogin;
struct StudentLookup;
} // namespace usecases

class CoreThread;
class MainFtpSession;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class PictureButton;
class QToolButton;

// What the login reaches of the main window, handed in by the application
// (this window knows nothing of the main window's class).
struct LoginTargets {
    CoreThread* core = nullptr;     // the core's database takes the branch's profile
    MainFtpSession* ftp = nullptr;  // its client client likewise
    QWidget* mainWindow = nullptr;  // enabled and resized after a login; closed by the close button
    QList<QLabel*> nameLabels;      // Label1, Label5, Label7: the student's name
    QList<QLabel*> dateLabels;      // Label3, Label4, Label6: today's date
    QLabel* levelPicture = nullptr; // Image17
    // The main window's initialisation for the student (LoginInit), with what
    // the core found after the login (the FTP probe, today's figures).
    std::function<void(const usecases::AfterLogin& found)> initAfterLogin;
};

// The login window: borderless, always on top, on screen from the start.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget* parent = nullptr);

    void setTargets(const LoginTargets& targets);
    const LoginTargets& targets() const { return m_targets; }

    // The login button: checks the fields, applies the chosen branch's server
    // profile and has the core look the student up; then (studentFound)
    // remembers the choices and opens the main window for use. On failure
    // this window stays for another try. While the core works the button is
    // disabled; loginEnded() follows either way.
    void login(); // Image2Click
    // The lookup's answer (Login): a found student fills the login context,
    // the name and date labels and the level picture; false, with the
    // message for a wrong id or password, when there is none.
    bool studentFound(const usecases::StudentLookup& lookup);
    // Enter in the password field logs in when either field holds text;
    // true when the key was taken.
    bool passwordKeyPressed(QChar key); // EditPwKeyPress
    // Closes the main window, which ends the program.
    void closeProgram(); // SpeedButton1Click
    // Opens the update notes (always on the deployment's default web server).
    void openUpdateNotes(); // SpeedButton2Click

    // The designer's names are the controls' object names.
    QComboBox* academyCombo = nullptr;        // AcademyCombo
    QLineEdit* idEdit = nullptr;              // EditId
    QLineEdit* passwordEdit = nullptr;        // EditPw
    QCheckBox* rememberCheck = nullptr;       // CheckBox1
    PictureButton* loginButton = nullptr;     // Image2
    QToolButton* closeButton = nullptr;       // SpeedButton1
    QToolButton* updateNotesButton = nullptr; // SpeedButton2
    QLabel* versionLabel = nullptr;           // Label1

    // Fills the academy list: the placeholder and the five branches, each item
    // carrying its academy code (its index as decimal text).
    void fillAcademies(const QStringList& branches);

    // The login's server-profile step for branch `index` (1 to 5): the
    // connection and the main window's FTP client take the profile's servers
    // (either may be null), the login context its remote root and web server.
    // The tests' fixture takes this same step.
    static void applyServerProfile(CoreThread* core, MainFtpSession* ftp, int index);

signals:
    // A login attempt has ended (found or not), its steps done.
    void loginEnded(bool loggedIn);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LoginTargets m_targets;
};
