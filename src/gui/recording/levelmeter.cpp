/*
 * Converts a peak to decibels, then to a number of lit segments, and paints them as a row. setPeak
 * asks for a repaint only when that number changes.
 */
#include "gui/recording/levelmeter.h"

#include "core/recording/audiolevel.h"

#include <QPainter>

#include <cmath>

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("levelMeter"));
    setAccessibleName(QStringLiteral("입력 음량"));
    setToolTip(QStringLiteral("마이크 입력 음량"));
    // Qt skips erasing the background, so paintEvent must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelMeter::setPeak(int peak)
{
    // From a floor of -60 dB, a level of -30 gives ceil(30 / 60 * 20) = 10 segments. Zero has no
    // logarithm and is handled apart.
    const double db = audiolevel::decibels(peak);
    // A segment lights once the level reaches its left edge.
    const int lit = peak <= 0
        ? 0
        : qBound(0, int(std::ceil((db - audiolevel::MinDecibels) / -audiolevel::MinDecibels * Segments)), Segments);
    m_peak = peak;
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(150, 150, 150));
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    // Blue as the clock's digits, then amber from -12 dBFS and red from -3.
    const QRectF inner = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double step = inner.width() / Segments;
    for (int i = 0; i < Segments; ++i) {
        // A segment's right edge fixes its colour, whatever the level: i = 14 ends at -15 dB and
        // is blue, 16 at -9 amber, 19 at 0 red.
        const double topDb = audiolevel::MinDecibels * (1.0 - double(i + 1) / Segments);
        QColor color(228, 228, 232);
        if (i < m_lit)
            color = topDb > -3.0 ? QColor(220, 30, 30) : topDb > -12.0 ? QColor(240, 160, 20) : QColor(0, 0, 255);
        p.fillRect(QRectF(inner.left() + i * step, inner.top(), step - 1.0, inner.height()), color);
    }
}
