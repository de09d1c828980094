#pragma once

#include "core/recording/recorder.h"
#include "core/transfer/transferjob.h"

#include <QElapsedTimer>
#include <QLCDNumber>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class AudioPlayback;
class CoreThread;
class LevelMeter;
struct DayRecord;
class TransferQueue;
class PictureButton;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QTreeWidget;
class QWidget;

// The recording clock (VpClock1): a digital hh:mm:ss display in timer mode.
// Activating it puts it at 00:00:00 and then advances it every 500 ms by the
// time elapsed since the activation; deactivating it stops it with the
// recording's length left on display, where the length check reads it.
class RecordingClock : public QLCDNumber {
    Q_OBJECT
public:
    explicit RecordingClock(QWidget* parent);

    void setActive(bool active);
    bool isActive() const { return m_active; }

    // The time on display, "hh:mm:ss". Hours go past 23 instead of wrapping,
    // so a very long recording still counts its minutes right.
    QString timeText() const { return m_text; }

    // Milliseconds of a monotonic clock; a steady timer unless replaced
    // (tests drive the clock with their own).
    void setElapsedSource(std::function<qint64()> source);

private:
    void refresh();

    QTimer m_tick;
    QElapsedTimer m_steady;
    std::function<qint64()> m_source;
    qint64 m_base = 0;
    QString m_text;
    bool m_active = false;
};

// Page 1's recorder: the record and stop pictures, the recording clock with
// the input's level beside it, the minutes counter with its length check
// after a stop, the volume mixer, listening to the current recording, and
// the panel that offers the recordings of the last days that were never
// saved. Its controls are children of the page it is given; the save button
// and the study figures next to them belong to the homework subsystem, which
// reads the state kept here (recording or not, length check pending, current
// recording, minutes counter, unsaved-recording selection).
class RecordingPage : public QObject {
    Q_OBJECT
public:
    RecordingPage(QWidget* page, CoreThread& core, TransferQueue& transfer, QObject* parent = nullptr);
    ~RecordingPage() override;

    // The designer's names are the controls' object names.
    PictureButton* recordButton = nullptr;    // JvImage1
    PictureButton* stopButton = nullptr;      // JvImage2
    QGroupBox* clockBox = nullptr;            // GroupBox1
    RecordingClock* recordingClock = nullptr; // VpClock1
    QLabel* minutesLabel = nullptr;           // Label2, the minutes counter
    PictureButton* volumeButton = nullptr;    // Image16, opens the volume mixer
    QWidget* unsavedPanel = nullptr;          // Panel1, recordings not yet saved
    QPlainTextEdit* unsavedNote = nullptr;    // Memo1
    QTreeWidget* unsavedList = nullptr;       // ListView1
    QToolButton* uploadButton = nullptr;      // SpeedButton1, "올리기"
    LevelMeter* levelMeter = nullptr;         // the input's level while recording
    QToolButton* listenButton = nullptr;      // "들어보기", plays the current recording

    Recorder recorder;                  // StockAudioRecorder1
    QTimer* lengthCheckTimer = nullptr; // Timer1, the length check after a stop

    void startRecording();        // JvImage1Click
    void stopRecording();         // JvImage2Click
    void checkRecordingLength();  // Timer1Timer
    void openVolumeMixer();       // Image16Click
    void listUnsavedRecordings(); // RecordList
    // The panel of unsaved recordings (below), hidden, built at the first
    // listing or here: it is not on screen at start.
    void ensureUnsavedPanel();
    void uploadSelectedRecording(); // SpeedButton1Click
    void playSelectedRecording();   // ListView1DblClick

    // Plays the current recording, or stops it when it is playing.
    void listenToRecording();
    void stopListening();
    bool isListening() const;
    // Whether the current recording can be listened to now: a recording is
    // there, nothing is being recorded and no transfer runs.
    bool canListen() const;
    // Enables the listening button as canListen() says, and stops a playback
    // that may no longer go on. Called whenever one of them changes: a
    // transfer's flag (busyChanged), a recording started, stopped or stored.
    void updateListenButton();

    // The peak of a recording of the folder (0 to audiolevel::FullScale, -1
    // when it cannot be read): measured while it was recorded when it is
    // this run's last recording, else read from its file.
    int recordingPeak(const QString& fileName) const;
    // True unless the recording stayed below the silence level and the
    // student, asked, chose not to go on.
    bool soundConfirmed(const QString& fileName);
    static QString silenceQuestion();

    bool isRecording() const { return recorder.isRecording(); }
    bool lengthCheckPending() const { return lengthCheckTimer->isActive(); }
    QString minutesCounter() const;
    void setMinutesCounter(const QString& minutes);
    // Ticks of the length check since the last stop.
    int tickCount() const { return m_ticks; }

    // File name (without folder) of the last recording started here; emptied
    // once it is stored.
    QString currentRecording;
    // The recording chosen in the unsaved list for upload: its file name and
    // its minutes (digits only); emptied once it is stored.
    QString selectionFileName;
    QString selectionMinutes;

    static QString recordingPath(const QString& fileName);
    // The upload of a recording of the recording folder to the server's
    // appstu folder, with the day's record that the upload is written into.
    static TransferJob recordingUpload(JobKind kind, const QString& fileName, const DayRecord& record);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRecorder(QWidget* page);
    void buildUnsavedPanel(QWidget* page);
    void fitUnsavedNote();
    void listeningEnded(const QString& message);
    void showStopped();
    void recorderEnded(const QString& message);

    CoreThread& m_core;
    TransferQueue& m_transfer;
    QWidget* m_page = nullptr;
    std::unique_ptr<AudioPlayback> m_playback;
    QObject* m_listViewport = nullptr; // compared only, never used
    int m_ticks = 0;
    bool m_repaired = false;
};
