#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class CoreThread;
struct DayFigures;
struct DayRecordWrite;
struct TransferJob;
namespace usecases {
struct RecordingStored;
}
class TransferQueue;
class RecordingPage;
class PictureButton;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

// The save button of the recording page and what the student sees of the
// day's homework record. The save has the core look up today's record and
// then queues the upload ("dataup"); once the upload's worker has ended, the
// main window's follow-up has the core check the file on the server and
// write the record (recordFor gives its values, from the fields as they are
// then), and uploadEnded shows the outcome (also for a recording uploaded
// from the unsaved list, "recdataup").
class HomeworkSave : public QObject {
    Q_OBJECT
public:
    HomeworkSave(QWidget* page, RecordingPage& recording, CoreThread& core, TransferQueue& transfer,
                 QObject* parent = nullptr);

    // The designer's names are the controls' object names.
    PictureButton* saveButton = nullptr;      // Image3
    QFrame* figuresPanel = nullptr;           // JvPanel1, the study figures, hidden at start
    QLineEdit* speakingCount1 = nullptr;      // AppItem21, the three speaking counts
    QLineEdit* speakingCount2 = nullptr;      // AppItem22
    QLineEdit* speakingCount3 = nullptr;      // AppItem23
    QLineEdit* vocabularyCount = nullptr;     // AppItem3, never shown; carried from today's record
    QLineEdit* listeningMinutes = nullptr;    // AppItem4, likewise
    QFrame* storedNotice = nullptr;           // Panel2, the "등록및 수정되었습니다." notice
    QLabel* storedNoticeText = nullptr;       // Label9
    QToolButton* closeNoticeButton = nullptr; // SpeedButton2

    void save(); // Image3Click
    // The record an uploaded recording is written into (AppAddData,
    // AppEditData; AppAddDataRec, AppEditDataRec for the unsaved list): the
    // recording and its minutes, the student, today and the study figures as
    // the fields hold them now. The follow-up adds the record key and slots.
    DayRecordWrite recordFor(const TransferJob& upload) const;
    // The follow-up of an upload is over: the save button usable again (for
    // "dataup"), and the student told. Only a stored record lets go of the
    // recording (the core has removed its file); otherwise everything stays
    // for the next save.
    void uploadEnded(const TransferJob& upload, const usecases::RecordingStored& outcome);

    // The shown error when the record could not be written.
    static QString notStoredMessage();

    // The sum of the three speaking counts; a blank or non-numeric field
    // counts as 0.
    int speakingTotal() const;

signals:
    // An older recording was stored: the recording page is to be shown again
    // (and, when idle, its list rebuilt), as its navigation picture does.
    void recordPageRequested();

private:
    void buildControls(QWidget* page);
    // The study figures as the fields hold them.
    DayFigures figures() const;
    void stored(const QString& fileName);

    RecordingPage& m_recording;
    CoreThread& m_core;
    TransferQueue& m_transfer;
};
