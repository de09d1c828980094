#include "gui/recording/recordingpage.h"

#include "core/recording/audiolevel.h"
#include "core/recording/audioplayback.h"
#include "core/recording/recordinglist.h"
#include "core/recording/recordingrepair.h"

#include "core/db/dayrecord.h"
#include "core/db/valuehelpers.h"
#include "core/deploymentsettings.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/homework.h"
#include "gui/recording/levelmeter.h"
#include "gui/widgets/busystate.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/readout.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

// ---------------------------------------------------------------------------
// Recording clock

RecordingClock::RecordingClock(QWidget* parent) : QLCDNumber(8, parent)
{
    setObjectName(QStringLiteral("VpClock1"));
    setSegmentStyle(QLCDNumber::Flat);
    setFrameShape(QFrame::NoFrame);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(pal);

    m_steady.start();
    m_source = [this] { return m_steady.elapsed(); };
    m_tick.setInterval(500);
    connect(&m_tick, &QTimer::timeout, this, &RecordingClock::refresh);

    m_text = QStringLiteral("00:00:00");
    display(m_text);
    // The digits are painted: the time on display is the clock's name.
    readout::painted(this, QStringLiteral("녹음시간"), m_text);
}

void RecordingClock::setElapsedSource(std::function<qint64()> source)
{
    m_source = std::move(source);
}

void RecordingClock::setActive(bool active)
{
    if (active) {
        m_base = m_source();
        m_active = true;
        m_text = QStringLiteral("00:00:00");
        display(m_text);
        readout::setText(this, m_text);
        m_tick.start();
    } else if (m_active) {
        // The last reading is taken at the stop itself, not up to half a
        // second earlier, so the length check sees the whole recording.
        refresh();
        m_tick.stop();
        m_active = false;
    }
}

void RecordingClock::refresh()
{
    const qint64 seconds = qMax<qint64>(0, m_source() - m_base) / 1000;
    m_text = QStringLiteral("%1:%2:%3")
                 .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                 .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    display(m_text);
    readout::setText(this, m_text);
}

// ---------------------------------------------------------------------------
// Recording page

namespace {

// The listen button's caption, at rest and while the recording plays.
const QString kListenCaption = QStringLiteral("▶ 들어보기");
const QString kListeningCaption = QStringLiteral("■ 들어보기");

const QStringList kMemoLines = {
    QStringLiteral("최근 5일안에 저장되지 않은 녹음"),
    QStringLiteral("파일입니다."),
    QString(),
    QStringLiteral("해당 녹음파일을 업로드할경우 "),
    QStringLiteral("녹음파일을 선택한 다음올리기 "),
    QStringLiteral("버튼을 클릭하면 업로드하실수 "),
    QStringLiteral("있습니다."),
    QString(),
    QStringLiteral("해당 녹음일을 더블클릭하면 녹음"),
    QStringLiteral("파일을 재생할수 있습니다."),
};

QTreeWidgetItem* firstSelected(QTreeWidget* list)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->isSelected())
            return list->topLevelItem(i);
    }
    return nullptr;
}

} // namespace

RecordingPage::RecordingPage(QWidget* page, CoreThread& core, TransferQueue& transfer, QObject* parent)
    : QObject(parent), m_core(core), m_transfer(transfer), m_page(page)
{
    buildRecorder(page);
    // Leaving the page (another page shown, the window closed) ends the
    // listening; a minimised window goes on playing.
    m_page->installEventFilter(this);
    // A transfer may neither start nor end while a recording plays.
    connect(&m_transfer, &TransferQueue::busyChanged, this, &RecordingPage::updateListenButton);
    updateListenButton();
}

RecordingPage::~RecordingPage() = default;

void RecordingPage::buildRecorder(QWidget* page)
{
    recordButton = new PictureButton(QStringLiteral("JvImage1"), QStringLiteral("녹음 시작"), QStringLiteral("● 녹음"),
                                     page, QColor(200, 40, 50));
    recordButton->setGeometry(624, 280, 152, 233);
    stopButton = new PictureButton(QStringLiteral("JvImage2"), QStringLiteral("녹음 중지"), QStringLiteral("■ 중지"),
                                   page, QColor(60, 60, 70));
    stopButton->setGeometry(624, 280, 152, 233);
    stopButton->hide();
    connect(recordButton, &PictureButton::clicked, this, &RecordingPage::startRecording);
    connect(stopButton, &PictureButton::clicked, this, &RecordingPage::stopRecording);

    clockBox = new QGroupBox(QStringLiteral(" 녹음시간 "), page);
    clockBox->setObjectName(QStringLiteral("GroupBox1"));
    clockBox->setGeometry(624, 520, 161, 57);
    recordingClock = new RecordingClock(clockBox);
    recordingClock->setGeometry(17, 19, 136, 30);

    // Under the clock, as wide as its frame; the listening button below it,
    // in the free space above the save button.
    levelMeter = new LevelMeter(page);
    levelMeter->setGeometry(624, 581, 161, 12);
    connect(&recorder, &Recorder::levelMeasured, levelMeter, &LevelMeter::setPeak);

    listenButton = new QToolButton(page);
    listenButton->setObjectName(QStringLiteral("listenButton"));
    // The sign drawn as text, like the record button's: a style icon would
    // be read through the image plug-ins at start.
    listenButton->setText(kListenCaption);
    listenButton->setAccessibleName(QStringLiteral("들어보기"));
    listenButton->setToolTip(QStringLiteral("녹음한 내용을 들어봅니다. 다시 누르면 멈춥니다."));
    listenButton->setCheckable(true);
    listenButton->setGeometry(624, 600, 161, 26);
    connect(listenButton, &QToolButton::clicked, this, &RecordingPage::listenToRecording);

    minutesLabel = new QLabel(QStringLiteral("0"), page);
    minutesLabel->setObjectName(QStringLiteral("Label2"));
    readout::label(minutesLabel, QStringLiteral("녹음 분"));
    minutesLabel->setGeometry(848, 240, 60, 24);
    QFont minutesFont = minutesLabel->font();
    minutesFont.setPixelSize(18);
    minutesFont.setBold(true);
    minutesLabel->setFont(minutesFont);

    volumeButton = new PictureButton(QStringLiteral("Image16"), QStringLiteral("볼륨 조절"),
                                     QStringLiteral("볼륨 조절"), page, QColor(70, 130, 180));
    volumeButton->setGeometry(408, 272, 209, 305);
    connect(volumeButton, &PictureButton::clicked, this, &RecordingPage::openVolumeMixer);

    // One second after a stop, then once a second until the file is there.
    lengthCheckTimer = new QTimer(this);
    lengthCheckTimer->setObjectName(QStringLiteral("Timer1"));
    lengthCheckTimer->setInterval(1000);
    lengthCheckTimer->setTimerType(Qt::PreciseTimer);
    connect(lengthCheckTimer, &QTimer::timeout, this, &RecordingPage::checkRecordingLength);

    connect(&recorder, &Recorder::stoppedBySizeLimit, this, &RecordingPage::recorderEnded);
    connect(&recorder, &Recorder::failed, this, &RecordingPage::recorderEnded);
}

void RecordingPage::ensureUnsavedPanel()
{
    if (!unsavedPanel)
        buildUnsavedPanel(m_page);
}

void RecordingPage::buildUnsavedPanel(QWidget* page)
{
    auto* panel = new QFrame(page);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Box);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    panel->setGeometry(792, 280, 217, 273);
    panel->hide();
    unsavedPanel = panel;

    unsavedNote = new QPlainTextEdit(panel);
    unsavedNote->setObjectName(QStringLiteral("Memo1"));
    unsavedNote->setGeometry(8, 8, 185, 137);
    unsavedNote->setFrameShape(QFrame::NoFrame);
    unsavedNote->setReadOnly(true);
    unsavedNote->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont memoFont;
    memoFont.setFamilies({QStringLiteral("Gulim"), QStringLiteral("NanumGothic")});
    memoFont.setPixelSize(12);
    unsavedNote->setFont(memoFont);
    QPalette memoPal = unsavedNote->palette();
    memoPal.setColor(QPalette::Text, Qt::red);
    memoPal.setColor(QPalette::Base, Qt::white);
    unsavedNote->setPalette(memoPal);
    unsavedNote->setPlainText(kMemoLines.join(QLatin1Char('\n')));
    fitUnsavedNote();

    unsavedList = new QTreeWidget(panel);
    unsavedList->setObjectName(QStringLiteral("ListView1"));
    unsavedList->setAccessibleName(QStringLiteral("저장되지 않은 녹음"));
    unsavedList->setGeometry(8, 152, 201, 70);
    unsavedList->setColumnCount(3);
    unsavedList->setHeaderLabels({QStringLiteral("녹음일"), QStringLiteral("녹음시간"), QStringLiteral("파일명")});
    unsavedList->setRootIsDecorated(false);
    unsavedList->setItemsExpandable(false);
    unsavedList->setSelectionMode(QAbstractItemView::SingleSelection);
    unsavedList->setSelectionBehavior(QAbstractItemView::SelectRows);
    unsavedList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = unsavedList->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);
    header->resizeSection(0, 100);
    header->resizeSection(1, 80);
    header->resizeSection(2, 0);
    m_listViewport = unsavedList->viewport();
    m_listViewport->installEventFilter(this);

    uploadButton = new QToolButton(panel);
    uploadButton->setObjectName(QStringLiteral("SpeedButton1"));
    uploadButton->setText(QStringLiteral("올리기"));
    uploadButton->setAccessibleName(QStringLiteral("올리기"));
    uploadButton->setGeometry(88, 240, 65, 22);
    connect(uploadButton, &QToolButton::clicked, this, &RecordingPage::uploadSelectedRecording);
}

void RecordingPage::fitUnsavedNote()
{
    // The ten lines in the memo's place, each on a line of its own and none
    // beyond its bottom: the designer's 12-pixel Gulim where it fits, else
    // the same face a pixel smaller (another face, wider or taller, stands in
    // where Gulim is missing). A line that still does not fit is cut short;
    // the whole note is always in the tooltip.
    unsavedNote->setLineWrapMode(QPlainTextEdit::NoWrap);
    unsavedNote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    unsavedNote->document()->setDocumentMargin(2);
    unsavedNote->setToolTip(kMemoLines.join(QLatin1Char('\n')));
    const QMargins frame = unsavedNote->contentsMargins();
    const int margin = 2 * int(unsavedNote->document()->documentMargin());
    const int width = unsavedNote->width() - frame.left() - frame.right() - margin - unsavedNote->cursorWidth();
    const int height = unsavedNote->height() - frame.top() - frame.bottom() - margin;
    QFont font = unsavedNote->font();
    for (int px = 12; px >= 9; --px) {
        font.setPixelSize(px);
        const QFontMetrics fm(font);
        int widest = 0;
        for (const QString& line : kMemoLines)
            widest = qMax(widest, fm.horizontalAdvance(line));
        if (px == 9 || (widest <= width && fm.lineSpacing() * int(kMemoLines.size()) <= height))
            break;
    }
    unsavedNote->setFont(font);
    const QFontMetrics fm(font);
    QStringList shown;
    for (const QString& line : kMemoLines)
        shown << (fm.horizontalAdvance(line) <= width ? line : fm.elidedText(line, Qt::ElideRight, width));
    unsavedNote->setPlainText(shown.join(QLatin1Char('\n')));
}

bool RecordingPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page) {
        if (event->type() == QEvent::Show) {
            updateListenButton();
        } else if (event->type() == QEvent::Hide && !event->spontaneous()) {
            stopListening();
        }
        return QObject::eventFilter(watched, event);
    }
    // A double click anywhere in the list plays the selected row, as the
    // list's own double-click event does.
    if (watched == m_listViewport && event->type() == QEvent::MouseButtonDblClick)
        playSelectedRecording();
    return QObject::eventFilter(watched, event);
}

TransferJob RecordingPage::recordingUpload(JobKind kind, const QString& fileName, const DayRecord& record)
{
    return TransferJob::recordingUpload(kind, recordingPath(fileName), loginContext().remoteRoot, record);
}

QString RecordingPage::recordingPath(const QString& fileName)
{
    return loginContext().recordingFolder + QLatin1Char('/') + fileName;
}

QString RecordingPage::minutesCounter() const
{
    return minutesLabel->text();
}

void RecordingPage::setMinutesCounter(const QString& minutes)
{
    minutesLabel->setText(minutes);
}

void RecordingPage::startRecording()
{
    if (m_transfer.isBusy()) {
        dialogs().error(QStringLiteral("현재 업로드 중일때는 녹음이 되지 않습니다."));
        return;
    }
    const QString name = recordingFileName(loginContext().memberKey, appClock().now());
    const QString folder = loginContext().recordingFolder;
    if (!QFileInfo::exists(folder))
        QDir().mkdir(folder);
    // What was being listened to ends as the new recording begins.
    stopListening();
    if (!recorder.start(recordingPath(name))) {
        dialogs().error(recorder.errorString());
        updateListenButton();
        return;
    }
    currentRecording = name;
    recordButton->hide();
    stopButton->show();
    recordingClock->setActive(true);
    updateListenButton();
}

void RecordingPage::stopRecording()
{
    recorder.stop();
    showStopped();
}

void RecordingPage::showStopped()
{
    stopButton->hide();
    recordButton->show();
    recordingClock->setActive(false);
    levelMeter->setPeak(0);
    m_ticks = 0;
    lengthCheckTimer->start();
    updateListenButton();
}

void RecordingPage::recorderEnded(const QString& message)
{
    // The recorder stopped on its own (size limit, device or disk failure);
    // what it wrote is complete, so the page goes on as after a stop.
    showStopped();
    dialogs().error(message);
}

void RecordingPage::checkRecordingLength()
{
    if (m_ticks > 5) {
        lengthCheckTimer->stop();
        dialogs().error(QStringLiteral("녹음이 정상적으로 되지 않았습니다.프로그램을 종료한후 다시 실행시켜 보세요"));
    }
    const QFileInfo file(recordingPath(currentRecording));
    if (!currentRecording.isEmpty() && file.isFile() && file.size() > 100) {
        const QStringList parts = recordingClock->timeText().split(QLatin1Char(':'));
        const int minutes = parts.value(0).toInt() * 60 + parts.value(1).toInt() + 1;
        setMinutesCounter(QString::number(minutes));
        lengthCheckTimer->stop();
    }
    ++m_ticks;
}

void RecordingPage::openVolumeMixer()
{
    const QString program = deployment().volumeProgram;
    if (!program.isEmpty())
        shell().openProgram(program, {});
}

void RecordingPage::listUnsavedRecordings()
{
    const QString folder = loginContext().recordingFolder;
    // Recordings cut short by a crash get their sizes back before they are
    // listed. This waits for the first listing (after login) rather than
    // running at construction: by then a second copy of the program has
    // ended, so it never rewrites a file that another copy is recording.
    if (!m_repaired && !isRecording()) {
        repairRecordings(folder);
        m_repaired = true;
    }
    ensureUnsavedPanel();
    unsavedList->clear();
    const QList<RecordListRow> rows = scanRecordList(folder, appClock().now());
    for (const RecordListRow& row : rows) {
        auto* item = new QTreeWidgetItem(unsavedList, QStringList{row.caption, row.minutes, row.fileName});
        // A column too narrow for its text shows it cut short; the whole of it
        // is in the tooltip.
        for (int column = 0; column < 2; ++column)
            item->setToolTip(column, item->text(column));
    }
    unsavedPanel->setVisible(!rows.isEmpty());
}

void RecordingPage::uploadSelectedRecording()
{
    if (m_transfer.isBusy()) {
        dialogs().notice(QStringLiteral("업/다운로드 중에는 사용할수 없습니다."));
        return;
    }
    QTreeWidgetItem* item = firstSelected(unsavedList);
    if (!item) {
        dialogs().notice(QStringLiteral("업로드할 파일을 선택해주세요"));
        return;
    }
    if (!soundConfirmed(item->text(2)))
        return;
    const QString day = item->text(0);
    const QString fileName = item->text(2);
    const QString minutes = GetNum(item->text(1));
    const QString member = loginContext().memberKey;
    auto busy = BusyState::of(uploadButton);
    m_core.run(
        this, [day, member](Database& db) { return usecases::readDayRecordFor(db, day, member); },
        [this, busy, fileName, minutes](const std::optional<DayRecord>& record) {
            // The database's messages have said what went wrong; nothing is queued.
            if (!record)
                return;
            // Another transfer may have begun while the record was read.
            if (m_transfer.isBusy()) {
                dialogs().notice(QStringLiteral("업/다운로드 중에는 사용할수 없습니다."));
                return;
            }
            selectionFileName = fileName;
            selectionMinutes = minutes;
            m_transfer.start({recordingUpload(JobKind::RecDataUp, selectionFileName, *record)});
            updateListenButton();
        });
}

void RecordingPage::playSelectedRecording()
{
    QTreeWidgetItem* item = firstSelected(unsavedList);
    if (!item)
        return;
    shell().openDocument(recordingPath(item->text(2)));
}

// ---------------------------------------------------------------------------
// Listening to the current recording

bool RecordingPage::isListening() const
{
    return m_playback && m_playback->isPlaying();
}

bool RecordingPage::canListen() const
{
    return !isRecording() && !m_transfer.isBusy() && !currentRecording.isEmpty()
        && QFileInfo(recordingPath(currentRecording)).isFile();
}

void RecordingPage::updateListenButton()
{
    const bool can = canListen();
    if (!can && isListening())
        stopListening();
    listenButton->setEnabled(can);
}

void RecordingPage::listenToRecording()
{
    if (isListening()) {
        stopListening();
        return;
    }
    if (!canListen()) {
        updateListenButton();
        return;
    }
    QString error;
    if (!m_playback) {
        m_playback = AudioPlayback::create(error);
        if (m_playback)
            m_playback->onEnded = [this](const QString& message) { listeningEnded(message); };
    }
    if (!m_playback || !m_playback->play(recordingPath(currentRecording), error)) {
        listenButton->setChecked(false);
        dialogs().error(error);
        return;
    }
    listenButton->setChecked(true);
    listenButton->setText(kListeningCaption);
}

void RecordingPage::stopListening()
{
    if (!isListening() && !listenButton->isChecked())
        return;
    if (m_playback)
        m_playback->stop();
    listeningEnded(QString());
}

void RecordingPage::listeningEnded(const QString& message)
{
    listenButton->setChecked(false);
    listenButton->setText(kListenCaption);
    if (!message.isEmpty())
        dialogs().error(message);
}

// ---------------------------------------------------------------------------
// The silence check before an upload

QString RecordingPage::silenceQuestion()
{
    return QStringLiteral("녹음된 소리가 거의 없습니다. 마이크를 확인해주세요. 그래도 저장할까요?");
}

int RecordingPage::recordingPeak(const QString& fileName) const
{
    const QString path = recordingPath(fileName);
    if (!recorder.isRecording() && !recorder.filePath().isEmpty() && recorder.filePath() == path)
        return recorder.recordingPeak();
    // Read no further than the first sound: only a silent file is read whole.
    return audiolevel::filePeak(path, audiolevel::SilentBelow);
}

bool RecordingPage::soundConfirmed(const QString& fileName)
{
    if (!audiolevel::isSilent(recordingPeak(fileName)))
        return true;
    return dialogs().question(silenceQuestion());
}
