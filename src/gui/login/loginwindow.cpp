#include "gui/login/loginwindow.h"

#include "core/deploymentsettings.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "core/transfer/mainftpsession.h"
#include "core/usecases/corethread.h"
#include "core/usecases/login.h"
#include "gui/widgets/busystate.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/readout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

LoginWindow::LoginWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("로그인"));
    // The painted heading; the fields' painted captions are the fields' names.
    setAccessibleDescription(QStringLiteral("숙제프로그램"));
    setFixedSize(505, 278);

    academyCombo = new QComboBox(this);
    academyCombo->setObjectName(QStringLiteral("AcademyCombo"));
    academyCombo->setAccessibleName(QStringLiteral("학원명"));
    academyCombo->setEditable(false);
    academyCombo->setGeometry(144, 130, 145, 22);

    idEdit = new QLineEdit(this);
    idEdit->setObjectName(QStringLiteral("EditId"));
    idEdit->setAccessibleName(QStringLiteral("아이디"));
    idEdit->setGeometry(144, 160, 145, 21);

    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("EditPw"));
    passwordEdit->setAccessibleName(QStringLiteral("비밀번호"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    // "*" for every character, whatever the style's own mask.
    passwordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    passwordEdit->setGeometry(144, 184, 145, 21);

    rememberCheck = new QCheckBox(QStringLiteral("아이디/비밀번호 저장"), this);
    rememberCheck->setObjectName(QStringLiteral("CheckBox1"));
    rememberCheck->setAccessibleName(QStringLiteral("아이디/비밀번호 저장"));
    rememberCheck->setGeometry(304, 136, 170, 17);

    loginButton = new PictureButton(QStringLiteral("Image2"), QStringLiteral("로그인"), QStringLiteral("로그인"), this);
    loginButton->setGeometry(344, 160, 57, 49);

    closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("SpeedButton1"));
    closeButton->setAccessibleName(QStringLiteral("닫기"));
    closeButton->setText(QStringLiteral("X"));
    closeButton->setAutoRaise(true);
    closeButton->setGeometry(456, 74, 20, 20);

    updateNotesButton = new QToolButton(this);
    updateNotesButton->setObjectName(QStringLiteral("SpeedButton2"));
    updateNotesButton->setAccessibleName(QStringLiteral("업데이트 안내"));
    updateNotesButton->setText(QStringLiteral("업데이트 안내"));
    updateNotesButton->setAutoRaise(true);
    updateNotesButton->setGeometry(296, 80, 145, 30);

    versionLabel = new QLabel(QStringLiteral("Update 16-10-051"), this);
    versionLabel->setObjectName(QStringLiteral("Label1"));
    versionLabel->move(104, 208);
    versionLabel->adjustSize();

    connect(loginButton, &PictureButton::clicked, this, &LoginWindow::login);
    connect(closeButton, &QToolButton::clicked, this, &LoginWindow::closeProgram);
    connect(updateNotesButton, &QToolButton::clicked, this, &LoginWindow::openUpdateNotes);
    passwordEdit->installEventFilter(this);
}

void LoginWindow::setTargets(const LoginTargets& targets)
{
    // The struct is copied, but the windows, labels and clients it points to are not owned here
    // and must outlive this window.
    m_targets = targets;
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == passwordEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter are separate keys in Qt; both are passed on as character
        // 13, the only one passwordKeyPressed() reacts to.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return passwordKeyPressed(QChar(13));
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true when the key is used up, which keeps it from the line edit.
bool LoginWindow::passwordKeyPressed(QChar key)
{
    if (key != QChar(13))
        return false;
    // With both fields empty Enter does nothing. With just one filled, login() runs and its notice
    // names the missing entry.
    if (!idEdit->text().isEmpty() || !passwordEdit->text().isEmpty())
        login();
    return true;
}

void LoginWindow::closeProgram()
{
    if (m_targets.mainWindow)
        m_targets.mainWindow->close();
}

void LoginWindow::openUpdateNotes()
{
    // The profile's web server may have been chosen by a login attempt; the
    // notes live on the deployment's main one.
    shell().openAddress(deployment().defaultWebBaseUrl + QStringLiteral("updatetext2.html"));
}

void LoginWindow::applyServerProfile(CoreThread* core, MainFtpSession* ftp, int index)
{
    const ServerProfile& profile = deployment().profileForBranch(index);
    // An earlier attempt that failed inside the lookup may have left its
    // connection open; it belongs to that attempt's server, not this one's
    // (the core closes it as it takes the new server).
    if (core)
        core->setDatabaseServer(
            {profile.dbHost, profile.dbPort, profile.dbUser, profile.dbPassword, profile.dbName, profile.dbTls});
    // The message box's client keeps the default account.
    if (ftp)
        ftp->applyProfile(profile);
    loginContext().remoteRoot = profile.remoteRootPrefix + QString::number(index);
    loginContext().webBaseUrl = profile.webBaseUrl;
}

void LoginWindow::login()
{
    // A login under way (its button disabled) is not started again by Enter.
    if (!loginButton->isEnabled())
        return;
    if (idEdit->text().isEmpty()) {
        dialogs().notice(QStringLiteral("아이디를  입력하세요"));
        return;
    }
    if (passwordEdit->text().isEmpty()) {
        dialogs().notice(QStringLiteral("비밀번호를 입력하세요"));
        return;
    }
    const int index = academyCombo->currentIndex();
    if (index <= 0) {
        dialogs().notice(QStringLiteral("학원명을 선택 하세요"));
        return;
    }
    if (!m_targets.core)
        return;

    applyServerProfile(m_targets.core, m_targets.ftp, index);
    loginContext().academyCode = academyCombo->currentData().toString();

    const QString academy = loginContext().academyCode;
    const QString id = idEdit->text();
    const QString password = passwordEdit->text();
    auto busy = BusyState::of(loginButton);
    m_targets.core->run(
        this, [academy, id, password](Database& db) { return usecases::lookUpStudent(db, academy, id, password); },
        [this, busy, id, password](const usecases::StudentLookup& lookup) {
            if (!studentFound(lookup)) {
                // The main window stays disabled; this window stays for another try.
                show();
                emit loginEnded(false);
                return;
            }
            const QString folder = loginContext().installFolder;
            // A file that cannot be written is skipped; an unticked box leaves an
            // earlier saved-credentials file in place.
            if (rememberCheck->isChecked())
                installfiles::writeCredentials(folder, id, password);
            installfiles::writeLastAcademy(folder, loginContext().academyCode);
            if (m_targets.mainWindow) {
                m_targets.mainWindow->setEnabled(true);
                m_targets.mainWindow->setFixedSize(1024, 769);
            }
            // The FTP probe and today's figures, then the main window is the student's.
            const LoginContext& c = loginContext();
            const QString today = appClock().today().toString(QStringLiteral("yyyy-MM-dd"));
            MainFtpSession* ftp = m_targets.ftp;
            m_targets.core->run(
                this,
                [ftp, academy = c.academyCode, member = c.memberKey, today](Database& db) {
                    return usecases::afterLogin(db, ftp, academy, member, today);
                },
                [this, busy](const usecases::AfterLogin& found) {
                    if (m_targets.initAfterLogin)
                        m_targets.initAfterLogin(found);
                    if (m_targets.mainWindow) {
                        m_targets.mainWindow->setFocus();
                        m_targets.mainWindow->raise();
                        m_targets.mainWindow->activateWindow();
                    }
                    hide();
                    emit loginEnded(true);
                });
        });
}

bool LoginWindow::studentFound(const usecases::StudentLookup& lookup)
{
    using Result = usecases::StudentLookup::Result;
    if (lookup.result == Result::NotFound) {
        dialogs().notice(QStringLiteral("아이디 또는 비밀번호 오류입니다."));
        return false;
    }
    if (lookup.result != Result::Found)
        return false;
    const usecases::Student& s = lookup.student;
    if (s.activeFtp && m_targets.ftp)
        m_targets.ftp->client.setPassive(false);
    loginContext().studentLevel = s.level;
    loginContext().studentName = s.name;
    for (QLabel* label : m_targets.nameLabels)
        label->setText(s.name);
    const QString today = appClock().today().toString(QStringLiteral("yyyy-MM-dd"));
    for (QLabel* label : m_targets.dateLabels)
        label->setText(today);
    loginContext().memberKey = s.memberKey;
    QPixmap pixmap;
    if (!pixmap.load(installfiles::filePath(loginContext().installFolder, s.levelPicture)))
        return false;
    if (m_targets.levelPicture) {
        m_targets.levelPicture->setPixmap(pixmap);
        m_targets.levelPicture->adjustSize();
        readout::setText(m_targets.levelPicture, s.level);
    }
    return true;
}

// Always adds five branches after the prompt, so that each row number equals the number stored as
// its data: row 3 holds "3". A shorter list leaves blank names, since value() returns an empty
// string past the end, and names beyond the fifth are ignored.
void LoginWindow::fillAcademies(const QStringList& branches)
{
    academyCombo->clear();
    academyCombo->addItem(QStringLiteral("학원명 선택"), QStringLiteral("0"));
    for (int i = 0; i < 5; ++i)
        academyCombo->addItem(branches.value(i), QString::number(i + 1));
}

void LoginWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(46, 111, 186));
    g.setColorAt(1, QColor(214, 229, 248));
    p.fillRect(rect(), g);
    p.setPen(QColor(30, 70, 130));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    QFont f = font();
    f.setPixelSize(24);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(24, 20, 300, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("숙제프로그램"));
    f.setPixelSize(12);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(20, 40, 80));
    p.drawText(QRect(60, 130, 80, 22), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("학원명 "));
    p.drawText(QRect(60, 160, 80, 21), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("아이디 "));
    p.drawText(QRect(60, 184, 80, 21), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("비밀번호 "));
}
