#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Database;
struct DayFigures;
class TransferQueue;
class RecordingPage;
class PictureButton;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

// The save button of the recording page and the writing of the day's
// homework record. The save itself only looks up today's record and queues
// the upload ("dataup"); once the file is confirmed on the server, the main
// window's completion step calls addRecord or updateRecord (or their
// ForUnsaved twins for a recording uploaded from the unsaved list), which
// insert or update the row of app_list and only then let go of the local file.
class HomeworkSave : public QObject {
    Q_OBJECT
public:
    HomeworkSave(QWidget* page, RecordingPage& recording, Database& db, TransferQueue& transfer,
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
    // The record of the current recording after its upload: a new one for
    // today, or the update of the record read at saving.
    void addRecord(); // AppAddData
    void updateRecord(const QString& key, const QString& item1, const QString& item12,
                      const QString& item13); // AppEditData
    // The same for a recording uploaded from the unsaved list.
    void addRecordForUnsaved(); // AppAddDataRec
    void updateRecordForUnsaved(const QString& key, const QString& item1, const QString& item12,
                                const QString& item13); // AppEditDataRec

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
    // Inserts (key empty) or updates the record for fileName/minutes; true
    // when the server took the statement.
    bool writeRecord(const QString& key, const QString& item1, const QString& item12, const QString& fileName,
                     const QString& minutes);
    // The study figures as the fields hold them.
    DayFigures figures() const;
    void stored(const QString& fileName);
    // Writes the record; on failure says so and keeps everything for the next save.
    bool storeRecord(const QString& key, const QString& item1, const QString& item12, const QString& fileName,
                     const QString& minutes);

    RecordingPage& m_recording;
    Database& m_db;
    TransferQueue& m_transfer;
};
