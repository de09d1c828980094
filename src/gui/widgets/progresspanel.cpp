#include "gui/widgets/progresspanel.h"

#include "core/transfer/transferqueue.h"

#include "core/ports.h"
#include "gui/widgets/readout.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>

#include <cmath>

void ProgressFigures::begin(const QDateTime& now, qint64 startBytes)
{
    startTime = now;
    lastTime = startTime;
    lastAmount = startBytes / 1024;
    speed = 0;
}

std::optional<ProgressFigures::Shown> ProgressFigures::step(const QDateTime& now, qint64 bytesSoFar,
                                                            const QString& sizeKb)
{
    // Whole seconds only: the display changes at most about once a second.
    const qint64 elapsed = lastTime.msecsTo(now) / 1000;
    if (elapsed < 1)
        return std::nullopt;
    const qint64 amount = bytesSoFar / 1024;
    speed = int((double(amount - lastAmount) / double(elapsed) + speed) * 0.5);
    Shown shown{speed, std::nullopt, std::nullopt};
    // A size of 0 (a file under 1 KB) or one that is no number leaves the
    // percentage where it was and gives no time to go.
    bool ok = false;
    const double size = sizeKb.trimmed().toDouble(&ok);
    if (ok && size > 0) {
        percentage = int(double(amount) * 100.0 / size);
        shown.percent = percentage;
        if (speed > 0)
            shown.remaining = qint64(std::ceil(qMax(0.0, size - double(amount)) / speed));
    }
    lastTime = now;
    lastAmount = amount;
    return shown;
}

QString ProgressFigures::speedText(int speed)
{
    return QString::number(speed, 'f', 2) + QStringLiteral(" KB/s");
}

QString ProgressFigures::remainingText(qint64 seconds)
{
    return QStringLiteral("남은 시간 %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

ProgressPanel::ProgressPanel(Style style, QWidget* parent) : QFrame(parent), m_style(style)
{
    setObjectName(QStringLiteral("ProgressPanel"));
    setAccessibleName(QStringLiteral("전송 상태"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(377, 89);

    auto label = [this](const char* name, const QString& text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->move(x, y);
        return l;
    };
    Label35 = label("Label35", QStringLiteral("파일이름 :"), 16, 8);
    Label35->adjustSize();
    ProgressFileName = label("ProgressFileName", QString(), 80, 8);
    ProgressFileName->resize(281, 12);
    readout::label(ProgressFileName, QStringLiteral("파일이름"));
    Label36 = label("Label36", QStringLiteral("전송속도 :"), 16, 24);
    Label36->adjustSize();
    ProgressLabel = label("ProgressLabel", QString(), 80, 24);
    ProgressLabel->resize(82, 12);
    readout::label(ProgressLabel, QStringLiteral("전송속도"));
    remainingLabel = label("RemainingLabel", QString(), 176, 24);
    remainingLabel->resize(185, 12);
    readout::label(remainingLabel, QStringLiteral("남은 시간"));
    for (QLabel* l : {Label35, ProgressFileName, Label36, ProgressLabel, remainingLabel}) {
        QFont f = l->font();
        f.setPixelSize(11);
        l->setFont(f);
        // A line of the font's full height (12 pixels cut off what lies below
        // the baseline: the underscore of "a_b.zip"); the rows stay 16 apart.
        l->resize(l->width(), qMax(l->height(), QFontMetrics(f).height()));
    }

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setAccessibleName(QStringLiteral("전송률"));
    ProgressBar->setGeometry(8, 48, 361, 33);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(100);
    ProgressBar->setTextVisible(true);
    ProgressBar->setAlignment(Qt::AlignCenter);
}

void ProgressPanel::showEvent(QShowEvent* event)
{
    // The bar's look is a style sheet, put on when the panel is first shown:
    // the panels are hidden at start, and a style sheet costs the start its
    // parsing and style even there.
    if (!m_barStyled) {
        m_barStyled = true;
        ProgressBar->setStyleSheet(
            QStringLiteral("QProgressBar { background: white; border: 1px solid #8aa4c8; color: #12305a; }"
                           "QProgressBar::chunk { margin: 1px; width: 8px;"
                           " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #bcd6f5, stop:1 #2e6fba); }"));
    }
    QFrame::showEvent(event);
}

void ProgressPanel::attach(const TransferQueue& queue)
{
    m_queue = &queue;
    connect(&queue, &QObject::destroyed, this, [this] { m_queue = nullptr; });
    connect(&queue, &TransferQueue::transferBegan, this, &ProgressPanel::IdFTP1WorkBegin);
    connect(&queue, &TransferQueue::transferred, this, &ProgressPanel::IdFTP1Work);
    connect(&queue, &TransferQueue::transferEnded, this, &ProgressPanel::IdFTP1WorkEnd);
}

bool ProgressPanel::active() const
{
    return m_queue && m_queue->isBusy() && m_queue->current();
}

void ProgressPanel::IdFTP1WorkBegin(qint64, qint64 startBytes)
{
    if (!active())
        return;
    m_figures.begin(appClock().now(), startBytes);
    ProgressFileName->setText(m_queue->current()->displayName);
    remainingLabel->clear();
    show();
    if (parentWidget())
        raise();
    // Nothing has moved yet: no speed, and the bar at the start (the message
    // box's at its first tenth, as it always showed), never the last
    // transfer's figures.
    ProgressLabel->clear();
    ProgressBar->setValue(m_style == Style::MessageBox ? 10 : 0);
}

void ProgressPanel::IdFTP1Work(qint64 bytesSoFar)
{
    if (!active())
        return;
    const auto shown = m_figures.step(appClock().now(), bytesSoFar, m_queue->current()->sizeKb);
    if (!shown)
        return;
    ProgressLabel->setText(ProgressFigures::speedText(shown->speed));
    remainingLabel->setText(shown->remaining ? ProgressFigures::remainingText(*shown->remaining) : QString());
    if (shown->percent)
        ProgressBar->setValue(qMin(*shown->percent, 100));
    if (m_style == Style::MainWindow) {
        ProgressBar->repaint();
        repaint();
    } else {
        update();
    }
}

void ProgressPanel::IdFTP1WorkEnd()
{
    if (m_style == Style::MessageBox || active())
        hide();
}
