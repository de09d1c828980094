#pragma once

#include <QWidget>

// The input's level while recording: a row of segments from -60 dBFS on the
// left to 0 dBFS on the right, lit up to the peak of the last tenth of a
// second. Empty (at rest) when nothing is being recorded.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int Segments = 20;

    explicit LevelMeter(QWidget* parent);

    // A peak of 0 to audiolevel::FullScale; 0 puts the meter at rest.
    void setPeak(int peak);
    int peak() const { return m_peak; }
    // How many segments the peak lights.
    int litSegments() const { return m_lit; }

    QSize sizeHint() const override { return {161, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_peak = 0;
    int m_lit = 0;
};
