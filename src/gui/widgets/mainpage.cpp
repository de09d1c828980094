/*
 * Paints a tinted title band, 100 pixels high, above a body that fades to white, and turns mouse
 * drags into window moves: a press stores the grab offset that each move subtracts, until a
 * release.
 */
#include "gui/widgets/mainpage.h"

#include "gui/widgets/readout.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

MainPage::MainPage(const QString& objectName, const QString& title, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_title(title), m_tint(tint)
{
    setObjectName(objectName);
    setAutoFillBackground(false);
    // Both lines of the title band are painted: the page's title is its name.
    readout::painted(this, QStringLiteral("숙제프로그램"), m_title);
}

void MainPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Title band with the program's name, then a soft body.
    QLinearGradient band(0, 0, 0, 100);
    band.setColorAt(0, m_tint.darker(120));
    band.setColorAt(1, m_tint);
    p.fillRect(QRect(0, 0, width(), 100), band);
    QLinearGradient body(0, 100, 0, height());
    body.setColorAt(0, m_tint.lighter(185));
    body.setColorAt(1, Qt::white);
    p.fillRect(QRect(0, 100, width(), height() - 100), body);
    p.setPen(Qt::white);
    QFont f = font();
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(24, 20, 380, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("숙제프로그램"));
    // The painter holds its own copy of the font, so the new size takes effect only through
    // another setFont.
    f.setPixelSize(16);
    p.setFont(f);
    p.drawText(QRect(24, 58, 380, 30), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

void MainPage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Grabbing at (500, 300) with the frame at (400, 250) stores (100, 50); a cursor at (520,
        // 310) then puts the window at (420, 260).
        m_grab = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
}

void MainPage::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - m_grab);
}

void MainPage::mouseReleaseEvent(QMouseEvent*)
{
    // Releasing any button ends the drag, even with the left one still held.
    m_dragging = false;
}
