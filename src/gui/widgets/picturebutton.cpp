/*
 * Paints a clickable button from a caption and a face colour, and sends mouse, keyboard and
 * accessibility presses through click(), the one place that emits clicked(). The setters store the
 * new value and request a repaint; paintEvent works out colours, corner radius and font size
 * afresh from the current state and size. The caption also feeds the accessible description, so
 * both change together.
 */
#include "gui/widgets/picturebutton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// What a screen reader or a test driving the windows from outside sees of
// the picture: a button, whose press action clicks it as a person would.
class PictureButtonAccessible : public QAccessibleWidget {
public:
    explicit PictureButtonAccessible(PictureButton* button) : QAccessibleWidget(button, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<PictureButton*>(widget())->click();
    }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object)
{
    if (className == QLatin1String("PictureButton") && object && object->isWidgetType())
        return new PictureButtonAccessible(static_cast<PictureButton*>(object));
    return nullptr;
}

} // namespace

PictureButton::PictureButton(const QString& objectName, const QString& accessibleName, const QString& caption,
                             QWidget* parent, const QColor& face)
    : QWidget(parent), m_caption(caption), m_face(face)
{
    // The static's initialiser runs once, so the first button registers the factory and later ones
    // do not add it again.
    static const bool accessibleInstalled = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(accessibleInstalled);
    setObjectName(objectName);
    setAccessibleName(accessibleName);
    // Needs the accessible name set above, since the caption is compared with it.
    describeCaption();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setCaption(const QString& caption)
{
    m_caption = caption;
    describeCaption();
    update();
}

void PictureButton::describeCaption()
{
    // The painted caption, where it says more than the role ("● 녹음" of
    // "녹음 시작"); none where it says the same.
    setAccessibleDescription(m_caption == accessibleName() ? QString() : m_caption);
}

void PictureButton::setFace(const QColor& face)
{
    m_face = face;
    update();
}

void PictureButton::click()
{
    // Direct and accessibility calls can reach a disabled button, although Qt withholds mouse and
    // key events from it.
    if (isEnabled())
        emit clicked();
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = isEnabled() ? m_face : QColor(170, 170, 170);
    // The half-pixel inset puts the one-pixel outline on pixel centres, sharp and inside the
    // widget.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = qMin(r.width(), r.height()) / 5.0;
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, face.lighter(135));
    g.setColorAt(1, face.darker(110));
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, g);
    p.setPen(face.darker(140));
    p.drawPath(path);
    if (!m_caption.isEmpty()) {
        p.setPen(Qt::white);
        QFont f = font();
        f.setBold(true);
        // Limited by height and by caption length: four characters on 100 x 40 give min(39 * 0.42,
        // 99 / 3.6), so 16 pixels.
        f.setPixelSize(qBound(9, int(qMin(r.height() * 0.42, r.width() / qMax(1.0, m_caption.size() * 0.9))), 22));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, m_caption);
    }
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the button cancels the press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

void PictureButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        click();
    else
        QWidget::keyPressEvent(event);
}
