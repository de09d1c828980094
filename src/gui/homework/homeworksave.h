#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Database;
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
// window's completion step calls AppAddData or AppEditData (or their Rec
// twins for a recording uploaded from the unsaved list), which insert or
// update the row of app_list and only then let go of the local file.
class HomeworkSave : public QObject {
    Q_OBJECT
public:
    HomeworkSave(QWidget* page, RecordingPage& recording, Database& db, TransferQueue& transfer,
                 QObject* parent = nullptr);

    PictureButton* Image3 = nullptr;  // save
    QFrame* JvPanel1 = nullptr;       // study figures, hidden at start
    QLineEdit* AppItem21 = nullptr;   // the three speaking counts
    QLineEdit* AppItem22 = nullptr;
    QLineEdit* AppItem23 = nullptr;
    QLineEdit* AppItem3 = nullptr;    // never shown; carried from today's record
    QLineEdit* AppItem4 = nullptr;
    QFrame* Panel2 = nullptr;         // "등록및 수정되었습니다." notice
    QLabel* Label9 = nullptr;
    QToolButton* SpeedButton2 = nullptr;

    void Image3Click();
    void AppAddData();
    void AppEditData(const QString& key, const QString& item1, const QString& item12, const QString& item13);
    void AppAddDataRec();
    void AppEditDataRec(const QString& key, const QString& item1, const QString& item12, const QString& item13);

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
    void appendFigures(QStringList& columns, QStringList& values) const;
    void stored(const QString& fileName);
    // Writes the record; on failure says so and keeps everything for the next save.
    bool storeRecord(const QString& key, const QString& item1, const QString& item12, const QString& fileName,
                     const QString& minutes);

    RecordingPage& m_recording;
    Database& m_db;
    TransferQueue& m_transfer;
};
