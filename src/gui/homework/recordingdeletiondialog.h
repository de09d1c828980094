#pragma once

#include <QString>
#include <QWidget>

#include <array>

class CoreThread;
class MainFtpSession;
class TransferQueue;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The recording deletion dialog: one check box per recording slot of a day's
// homework record. Deleting has the core empty the ticked slots of the
// record and delete their files on the FTP server (the main window's
// client); then recordingsDeleted() has the list show page 1 again. Built
// when first needed and kept for the whole run; closing only hides it.
class RecordingDeletionDialog : public QWidget {
    Q_OBJECT
public:
    // The core, the main window's FTP session and its job table (whose
    // running transfer holds the client).
    RecordingDeletionDialog(CoreThread& core, MainFtpSession& ftp, TransferQueue& transfer, QWidget* parent = nullptr);

    // Prepares the dialog for a day (ticks cleared, the day's three stored
    // recording names and its record key taken) and shows it.
    void openFor(const std::array<QString, 3>& files, const QString& recordKey); // AppEdit
    void deleteCheckedRecordings();                                              // DaSearchClick
    void cancel();                                                               // JvTransparentButton1Click

    // The stored file name of slot 1..3 (the check box's hint, not shown);
    // empty when the slot holds no recording.
    QString slotFile(int slot) const { return m_files.at(slot - 1); }

    // The designer's names are the controls' object names.
    QGroupBox* deletionBox = nullptr;    // GroupBox1
    QLabel* instructions = nullptr;      // Label1
    QCheckBox* deleteCheck1 = nullptr;   // CheckBox1
    QCheckBox* deleteCheck2 = nullptr;   // CheckBox2
    QCheckBox* deleteCheck3 = nullptr;   // CheckBox3
    QPushButton* deleteButton = nullptr; // DaSearch
    QPushButton* cancelButton = nullptr; // JvTransparentButton1
    QLabel* recordKeyLabel = nullptr;    // Label2

signals:
    // The record was changed (and the files deleted, or the student told
    // that they were not): the list is to show what is there now.
    void recordingsDeleted();

private:
    // The slots that are ticked and hold a file name.
    std::array<bool, 3> slotsToDelete() const;

    CoreThread& m_core;
    MainFtpSession& m_ftp;
    TransferQueue& m_transfer;
    std::array<QString, 3> m_files;
};
