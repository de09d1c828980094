#pragma once

#include <QDateTime>
#include <QFrame>

#include <optional>

class QLabel;
class QProgressBar;
class TransferQueue;

// The figures behind the progress panel of one window: when the transfer
// began, when the display was last updated and how much had moved then, and
// the smoothed speed and percentage last shown. Figures start afresh with
// every transfer.
class ProgressFigures {
public:
    struct Shown {
        int speed;                  // KB/s, smoothed
        std::optional<int> percent; // none when the job's size is 0 or no number
        // Seconds still to go at that speed, rounded up; none when the size is
        // not known or the speed is 0.
        std::optional<qint64> remaining;
    };

    // startBytes: what the file already had (a resumed download), which the
    // totals count but the speed does not.
    void begin(const QDateTime& now, qint64 startBytes = 0);
    // The running total of a transfer: what to show, or nothing while less
    // than a whole second has passed since the last update.
    std::optional<Shown> step(const QDateTime& now, qint64 bytesSoFar, const QString& sizeKb);

    static QString speedText(int speed);          // "50.00 KB/s"
    static QString remainingText(qint64 seconds); // "남은 시간 0:32"

    QDateTime startTime;
    QDateTime lastTime;
    qint64 lastAmount = 0; // KB
    int speed = 0;         // KB/s
    int percentage = 0;
};

// The transfer progress panel of a window (ProgressPanel): name of the
// running job, speed with the time still to go beside it, and a percentage
// bar. It is fed by the window's FTP client through queued connections, so
// its controls change on the user-interface thread only, and it acts only
// while the window's transfer-in-progress flag is 1 (the login probe's
// listing leaves it alone).
class ProgressPanel : public QFrame {
    Q_OBJECT
public:
    // The two windows' panels differ a little: the message box starts the bar
    // at 10 and always hides the panel at the end of a transfer.
    enum class Style { MainWindow, MessageBox };

    explicit ProgressPanel(Style style, QWidget* parent = nullptr);

    // Binds the panel to a window's client and queue (its flag and current job).
    void attach(const TransferQueue& queue);

    // The progress handlers. The work mode and the expected amount are not used.
    void IdFTP1WorkBegin(qint64 expected, qint64 startBytes = 0);
    void IdFTP1Work(qint64 bytesSoFar);
    void IdFTP1WorkEnd();

    QLabel* Label35 = nullptr;
    QLabel* ProgressFileName = nullptr;
    QLabel* Label36 = nullptr;
    QLabel* ProgressLabel = nullptr;
    QLabel* remainingLabel = nullptr; // empty until the speed is known
    QProgressBar* ProgressBar = nullptr;

    const ProgressFigures& figures() const { return m_figures; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool active() const;

    Style m_style;
    bool m_barStyled = false;
    const TransferQueue* m_queue = nullptr;
    ProgressFigures m_figures;
};
