/*
 * Builds the fixed-size login window and paints its background, title and field captions. The
 * constructor places the child widgets at absolute positions, while paintEvent draws the captions
 * as plain text beside them, so moving a field means moving its caption rectangle too. The academy
 * list starts empty and is loaded through fillAcademies. No signals are connected here; the
 * widgets are public members for other code to use.
 */
#include "tform2.h"

#include "shell/base/widgets/picturebutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("로그인"));
    setFixedSize(505, 278);

    // Each widget gets this window as its parent, so Qt deletes it together with the window and no
    // destructor is needed.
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
    // No layout manages the label, so it must be sized to its text here or the text could be cut
    // off.
    Label1->adjustSize();
}

void TForm2::fillAcademies(const QStringList& branches)
{
    // Clearing first lets a second call replace the list instead of appending to it.
    AcademyCombo->clear();
    AcademyCombo->addItem(QStringLiteral("학원명 선택"), QStringLiteral("0"));
    // value(i) gives an empty string past the end of the list, so three names still make five
    // items, the last two blank with codes "4" and "5"; a sixth name is ignored. With the
    // placeholder at index 0, index and code stay equal.
    for (int i = 0; i < 5; ++i)
        AcademyCombo->addItem(branches.value(i), QString::number(i + 1));
}

void TForm2::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(46, 111, 186));
    g.setColorAt(1, QColor(214, 229, 248));
    p.fillRect(rect(), g);
    p.setPen(QColor(30, 70, 130));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so 505 x 278
    // is reduced to 504 x 277 to keep the right and bottom edges visible.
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
    // Each caption shares the top and height of its field (130, 160, 184) and ends at x = 140,
    // just left of the fields at 144.
    p.drawText(QRect(60, 130, 80, 22), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("학원명 "));
    p.drawText(QRect(60, 160, 80, 21), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("아이디 "));
    p.drawText(QRect(60, 184, 80, 21), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("비밀번호 "));
}
