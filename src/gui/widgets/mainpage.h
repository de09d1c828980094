#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

// A full-size page with its own painted background. Pressing the mouse on the
// background and moving it drags the (borderless) window it belongs to.
class MainPage : public QWidget {
    Q_OBJECT
public:
    MainPage(const QString& objectName, const QString& title, const QColor& tint, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_title;
    QColor m_tint;
    bool m_dragging = false;
    QPoint m_grab;
};
