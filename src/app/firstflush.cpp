#include "app/firstflush.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

// Sees the events of the whole program until its widget has been flushed.
// An expose of the widget's window or an update request of the widget is
// delivered from here, in full (with every other filter and the receiver's
// own handling), so that its end is known: Qt paints the widget and flushes
// the window's backing store within that one delivery.
class FirstFlush : public QObject {
public:
    FirstFlush(QWidget* widget, std::function<void()> what) : m_widget(widget), m_what(std::move(what)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_widget) {
            finish();
            return false;
        }
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint && watched == m_widget) {
            m_painted = true;
            return false;
        }
        const bool ours = (type == QEvent::Expose && watched == m_widget->windowHandle())
            || (type == QEvent::UpdateRequest && (watched == m_widget || watched == m_widget->windowHandle()));
        if (!ours || m_delivering)
            return false;
        m_delivering = true;
        QCoreApplication::sendEvent(watched, event);
        m_delivering = false;
        if (m_painted) {
            const auto what = std::move(m_what);
            finish();
            what();
        }
        return true;
    }

private:
    void finish()
    {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_widget;
    std::function<void()> m_what;
    bool m_painted = false;
    bool m_delivering = false;
};

} // namespace

void afterFirstFlush(QWidget* widget, std::function<void()> what)
{
    qApp->installEventFilter(new FirstFlush(widget, std::move(what)));
}
