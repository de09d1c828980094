#include "gui/login/loginwindow.h"

#include "core/db/database.h"
#include "core/db/valuehelpers.h"
#include "core/deploymentsettings.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "gui/widgets/picturebutton.h"
#include "core/transfer/mainftpsession.h"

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

    AcademyCombo = new QComboBox(this);
    AcademyCombo->setObjectName(QStringLiteral("AcademyCombo"));
    AcademyCombo->setAccessibleName(QStringLiteral("학원명"));
    AcademyCombo->setEditable(false);
    AcademyCombo->setGeometry(144, 130, 145, 22);

    EditId = new QLineEdit(this);
    EditId->setObjectName(QStringLiteral("EditId"));
    EditId->setAccessibleName(QStringLiteral("아이디"));
    EditId->setGeometry(144, 160, 145, 21);

    EditPw = new QLineEdit(this);
    EditPw->setObjectName(QStringLiteral("EditPw"));
    EditPw->setAccessibleName(QStringLiteral("비밀번호"));
    EditPw->setEchoMode(QLineEdit::Password);
    // "*" for every character, whatever the style's own mask.
    EditPw->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    EditPw->setGeometry(144, 184, 145, 21);

    CheckBox1 = new QCheckBox(QStringLiteral("아이디/비밀번호 저장"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setAccessibleName(QStringLiteral("아이디/비밀번호 저장"));
    CheckBox1->setGeometry(304, 136, 170, 17);

    Image2 = new PictureButton(QStringLiteral("Image2"), QStringLiteral("로그인"), QStringLiteral("로그인"), this);
    Image2->setGeometry(344, 160, 57, 49);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAccessibleName(QStringLiteral("닫기"));
    SpeedButton1->setText(QStringLiteral("X"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(456, 74, 20, 20);

    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setAccessibleName(QStringLiteral("업데이트 안내"));
    SpeedButton2->setText(QStringLiteral("업데이트 안내"));
    SpeedButton2->setAutoRaise(true);
    SpeedButton2->setGeometry(296, 80, 145, 30);

    Label1 = new QLabel(QStringLiteral("Update 16-10-051"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(104, 208);
    Label1->adjustSize();

    connect(Image2, &PictureButton::clicked, this, &LoginWindow::Image2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &LoginWindow::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &LoginWindow::SpeedButton2Click);
    EditPw->installEventFilter(this);
}

void LoginWindow::setTargets(const LoginTargets& targets)
{
    m_targets = targets;
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditPw && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return EditPwKeyPress(QChar(13));
    }
    return QWidget::eventFilter(watched, event);
}

bool LoginWindow::EditPwKeyPress(QChar key)
{
    if (key != QChar(13))
        return false;
    if (!EditId->text().isEmpty() || !EditPw->text().isEmpty())
        Image2Click();
    return true;
}

void LoginWindow::SpeedButton1Click()
{
    if (m_targets.mainWindow)
        m_targets.mainWindow->close();
}

void LoginWindow::SpeedButton2Click()
{
    // The profile's web server may have been chosen by a login attempt; the
    // notes live on the deployment's main one.
    shell().openAddress(deployment().defaultWebBaseUrl + QStringLiteral("updatetext2.html"));
}

void LoginWindow::applyServerProfile(Database* db, MainFtpSession* ftp, int index)
{
    const ServerProfile& profile = deployment().profileForBranch(index);
    if (db) {
        DbConnection& c = db->SQLConnection1;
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

void LoginWindow::Image2Click()
{
    if (EditId->text().isEmpty()) {
        dialogs().notice(QStringLiteral("아이디를  입력하세요"));
        return;
    }
    if (EditPw->text().isEmpty()) {
        dialogs().notice(QStringLiteral("비밀번호를 입력하세요"));
        return;
    }
    const int index = AcademyCombo->currentIndex();
    if (index <= 0) {
        dialogs().notice(QStringLiteral("학원명을 선택 하세요"));
        return;
    }

    applyServerProfile(m_targets.db, m_targets.ftp, index);

    if (!Login(EditId->text(), EditPw->text())) {
        // The main window stays disabled; this window stays for another try.
        show();
        return;
    }

    const QString folder = loginContext().installFolder;
    // A file that cannot be written is skipped; an unticked box leaves an
    // earlier saved-credentials file in place.
    if (CheckBox1->isChecked())
        installfiles::writeCredentials(folder, EditId->text(), EditPw->text());
    installfiles::writeLastAcademy(folder, loginContext().academyCode);

    if (m_targets.mainWindow) {
        m_targets.mainWindow->setEnabled(true);
        m_targets.mainWindow->setFixedSize(1024, 769);
    }
    if (m_targets.ftp)
        m_targets.ftp->IniFtp();
    if (m_targets.loginInit)
        m_targets.loginInit();
    if (m_targets.mainWindow) {
        m_targets.mainWindow->setFocus();
        m_targets.mainWindow->raise();
        m_targets.mainWindow->activateWindow();
    }
    hide();
}

bool LoginWindow::Login(const QString& id, const QString& password)
{
    if (!m_targets.db)
        return false;
    Database& db = *m_targets.db;
    try {
        const QString escapedId = addslash(id);
        const QString escapedPw = addslash(password);
        loginContext().academyCode = AcademyCombo->currentData().toString();
        // Left by an exception, the scope keeps the statement (see DbStatement).
        DbStatement lookup(db, db.sql,
                           QStringLiteral("select a.*,b.m_img from members a,config_stu_level b where "
                                          "a.m_stu_level=b.m_no and a.m_academy='")
                               + loginContext().academyCode + QStringLiteral("' and m_id='") + escapedId
                               + QStringLiteral("'and m_pw='") + escapedPw + QStringLiteral("' and m_stu_type=1"));
        SqlQuery& sql = lookup.select();
        if (sql.eof()) {
            lookup.release();
            dialogs().notice(QStringLiteral("아이디 또는 비밀번호 오류입니다."));
            return false;
        }
        if (sql.field(QStringLiteral("m_ftp")) == QLatin1String("0") && m_targets.ftp)
            m_targets.ftp->IdFTP1.setPassive(false);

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
    AcademyCombo->clear();
    AcademyCombo->addItem(QStringLiteral("학원명 선택"), QStringLiteral("0"));
    for (int i = 0; i < 5; ++i)
        AcademyCombo->addItem(branches.value(i), QString::number(i + 1));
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
