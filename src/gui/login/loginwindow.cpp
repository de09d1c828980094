#include "gui/login/loginwindow.h"

#include "core/db/database.h"
#include "core/db/statements.h"
#include "core/deploymentsettings.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "core/transfer/mainftpsession.h"
#include "gui/widgets/picturebutton.h"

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

#include <stdexcept>

namespace {

// A step of the lookup that cannot go on (a level that is no number, a level
// picture that cannot be loaded); ends the lookup like a database error.
class LoginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The level picture's name comes from the database: it may name a file of
// the install folder, never a path elsewhere.
bool isPlainFileName(const QString& name)
{
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QChar(0))
            return false;
    }
    return true;
}

} // namespace

LoginWindow::LoginWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("로그인"));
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
    m_targets = targets;
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == passwordEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return passwordKeyPressed(QChar(13));
    }
    return QWidget::eventFilter(watched, event);
}

bool LoginWindow::passwordKeyPressed(QChar key)
{
    if (key != QChar(13))
        return false;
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

void LoginWindow::applyServerProfile(Database* db, MainFtpSession* ftp, int index)
{
    const ServerProfile& profile = deployment().profileForBranch(index);
    if (db) {
        DbConnection& c = db->connection;
        // An earlier attempt that failed inside the lookup may have left its
        // connection open; it belongs to that attempt's server, not this one's.
        c.close();
        c.hostName = profile.dbHost;
        c.port = profile.dbPort;
        c.userName = profile.dbUser;
        c.password = profile.dbPassword;
        c.database = profile.dbName;
    }
    // The message box's client keeps the default account.
    if (ftp)
        ftp->applyProfile(profile);
    loginContext().remoteRoot = profile.remoteRootPrefix + QString::number(index);
    loginContext().webBaseUrl = profile.webBaseUrl;
}

void LoginWindow::login()
{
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

    applyServerProfile(m_targets.db, m_targets.ftp, index);

    if (!lookUpStudent(idEdit->text(), passwordEdit->text())) {
        // The main window stays disabled; this window stays for another try.
        show();
        return;
    }

    const QString folder = loginContext().installFolder;
    // A file that cannot be written is skipped; an unticked box leaves an
    // earlier saved-credentials file in place.
    if (rememberCheck->isChecked())
        installfiles::writeCredentials(folder, idEdit->text(), passwordEdit->text());
    installfiles::writeLastAcademy(folder, loginContext().academyCode);

    if (m_targets.mainWindow) {
        m_targets.mainWindow->setEnabled(true);
        m_targets.mainWindow->setFixedSize(1024, 769);
    }
    if (m_targets.ftp)
        m_targets.ftp->probeAtLogin();
    if (m_targets.initAfterLogin)
        m_targets.initAfterLogin();
    if (m_targets.mainWindow) {
        m_targets.mainWindow->setFocus();
        m_targets.mainWindow->raise();
        m_targets.mainWindow->activateWindow();
    }
    hide();
}

bool LoginWindow::lookUpStudent(const QString& id, const QString& password)
{
    if (!m_targets.db)
        return false;
    Database& db = *m_targets.db;
    try {
        loginContext().academyCode = academyCombo->currentData().toString();
        // Left by an exception, the scope keeps the statement (see DbStatement).
        DbStatement lookup(db, db.query, statements::studentLookup(loginContext().academyCode, id, password));
        SqlQuery& sql = lookup.select();
        if (sql.eof()) {
            lookup.release();
            dialogs().notice(QStringLiteral("아이디 또는 비밀번호 오류입니다."));
            return false;
        }
        if (sql.field(QStringLiteral("m_ftp")) == QLatin1String("0") && m_targets.ftp)
            m_targets.ftp->client.setPassive(false);

        bool isNumber = false;
        const int level = sql.field(QStringLiteral("m_stu_level")).toInt(&isNumber);
        if (!isNumber)
            throw LoginError("level is no number");
        loginContext().studentLevel = QString::number(level);

        loginContext().studentName = sql.field(QStringLiteral("m_name"));
        for (QLabel* label : m_targets.nameLabels)
            label->setText(loginContext().studentName);
        const QString today = appClock().today().toString(QStringLiteral("yyyy-MM-dd"));
        for (QLabel* label : m_targets.dateLabels)
            label->setText(today);

        loginContext().memberKey = sql.field(QStringLiteral("m_no"));

        const QString picture = QStringLiteral("level_") + sql.field(QStringLiteral("m_img")) + QStringLiteral(".bmp");
        if (!isPlainFileName(picture))
            throw LoginError("level picture name is a path");
        QPixmap pixmap;
        if (!pixmap.load(installfiles::filePath(loginContext().installFolder, picture)))
            throw LoginError("level picture cannot be loaded");
        if (m_targets.levelPicture) {
            m_targets.levelPicture->setPixmap(pixmap);
            m_targets.levelPicture->adjustSize();
        }

        lookup.release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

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
