#pragma once

#include <QString>
#include <QWidget>

#include <array>

class HomeworkListPage;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The recording deletion dialog: one check box per recording slot of a day's
// homework record. Deleting empties the ticked slots of the record, deletes
// their files on the FTP server and shows list page 1 again. Created hidden
// at start and kept for the whole run; closing only hides it.
class RecordingDeletionDialog : public QWidget {
    Q_OBJECT
public:
    explicit RecordingDeletionDialog(QWidget* parent = nullptr);

    // Prepares the dialog for a row of the list's grid (ticks cleared, the
    // row's file names taken) and shows it. The list then puts the row's
    // record key into recordKeyLabel.
    void openForRow(HomeworkListPage& list, int row); // AppEdit
    void deleteCheckedRecordings();                   // DaSearchClick
    void cancel();                                    // JvTransparentButton1Click

    // The stored file name of slot 1..3 (the check box's hint, not shown);
    // empty when the slot holds no recording.
    QString slotFile(int slot) const { return m_files.at(slot - 1); }

    // The update for the ticked slots with a file name, for record key.
    static QString deleteStatement(const std::array<bool, 3>& chosen, const QString& key);

    // The designer's names are the controls' object names.
    QGroupBox* deletionBox = nullptr;    // GroupBox1
    QLabel* instructions = nullptr;      // Label1
    QCheckBox* deleteCheck1 = nullptr;   // CheckBox1
    QCheckBox* deleteCheck2 = nullptr;   // CheckBox2
    QCheckBox* deleteCheck3 = nullptr;   // CheckBox3
    QPushButton* deleteButton = nullptr; // DaSearch
    QPushButton* cancelButton = nullptr; // JvTransparentButton1
    QLabel* recordKeyLabel = nullptr;    // Label2

private:
    // The slots that are ticked and hold a file name.
    std::array<bool, 3> slotsToDelete() const;

    std::array<QString, 3> m_files;
    HomeworkListPage* m_list = nullptr;
};
