#pragma once

#include <QString>
#include <QWidget>

#include <array>

class HomeworkList;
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
    // record key into Label2.
    void AppEdit(HomeworkList& list, int row);
    void DaSearchClick();
    void JvTransparentButton1Click();

    // The stored file name of slot 1..3 (the check box's hint, not shown);
    // empty when the slot holds no recording.
    QString slotFile(int slot) const { return m_files.at(slot - 1); }

    // The update for the ticked slots with a file name, for record key.
    static QString deleteStatement(const std::array<bool, 3>& chosen, const QString& key);

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QPushButton* DaSearch = nullptr;
    QPushButton* JvTransparentButton1 = nullptr;
    QLabel* Label2 = nullptr;

private:
    // The slots that are ticked and hold a file name.
    std::array<bool, 3> slotsToDelete() const;

    std::array<QString, 3> m_files;
    HomeworkList* m_list = nullptr;
};
