#include "gui/homework/recordingdeletiondialog.h"

#include "core/db/database.h"
#include "core/db/valuehelpers.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "gui/homework/homeworklistpage.h"
#include "gui/widgets/stringgrid.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

const char* const kSlotColumns[3] = {" m_item1='',m_item1_time='',", " m_item12='',m_item12_time='',",
                                     " m_item13='',m_item13_time='',"};

// A stored name that would lead the delete out of the recordings folder is
// no recording file name.
bool plainFileName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String("..")
        && name != QLatin1String(".");
}

} // namespace

RecordingDeletionDialog::RecordingDeletionDialog(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Form6"));
    setGeometry(478, 287, 503, 246);

    deletionBox = new QGroupBox(QStringLiteral(" 녹음파일 삭제 "), this);
    deletionBox->setObjectName(QStringLiteral("GroupBox1"));
    deletionBox->setGeometry(8, 8, 487, 230);

    instructions = new QLabel(QStringLiteral("삭제할 녹음파일을 아래에서 체크한다음에 삭제버튼을 클릭해주세요"),
                              deletionBox);
    instructions->setObjectName(QStringLiteral("Label1"));
    instructions->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    instructions->setGeometry(16, 28, 460, 18);

    QCheckBox** boxes[3] = {&deleteCheck1, &deleteCheck2, &deleteCheck3};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QCheckBox(QStringLiteral("녹음 %1 삭제").arg(i + 1), deletionBox);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        box->setGeometry(40, 62 + i * 30, 200, 22);
        *boxes[i] = box;
    }

    deleteButton = new QPushButton(QStringLiteral("삭제"), deletionBox);
    deleteButton->setObjectName(QStringLiteral("DaSearch"));
    deleteButton->setAccessibleName(QStringLiteral("삭제"));
    deleteButton->setGeometry(140, 164, 96, 32);
    connect(deleteButton, &QPushButton::clicked, this, &RecordingDeletionDialog::deleteCheckedRecordings);

    cancelButton = new QPushButton(QStringLiteral("취소"), deletionBox);
    cancelButton->setObjectName(QStringLiteral("JvTransparentButton1"));
    cancelButton->setAccessibleName(QStringLiteral("취소"));
    cancelButton->setGeometry(252, 164, 96, 32);
    connect(cancelButton, &QPushButton::clicked, this, &RecordingDeletionDialog::cancel);

    recordKeyLabel = new QLabel(deletionBox);
    recordKeyLabel->setObjectName(QStringLiteral("Label2"));
    recordKeyLabel->setAccessibleName(QStringLiteral("기록 번호"));
    QFont small = recordKeyLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    recordKeyLabel->setFont(small);
    recordKeyLabel->setGeometry(400, 206, 80, 14);
    recordKeyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void RecordingDeletionDialog::openForRow(HomeworkListPage& list, int row)
{
    m_list = &list;
    for (QCheckBox* box : {deleteCheck1, deleteCheck2, deleteCheck3})
        box->setChecked(false);
    const int columns[3] = {HomeworkListPage::Recording1, HomeworkListPage::Recording2, HomeworkListPage::Recording3};
    for (int i = 0; i < 3; ++i)
        m_files[i] = list.grid->cell(columns[i], row);
    show();
    raise();
    activateWindow();
}

std::array<bool, 3> RecordingDeletionDialog::slotsToDelete() const
{
    const QCheckBox* boxes[3] = {deleteCheck1, deleteCheck2, deleteCheck3};
    std::array<bool, 3> chosen{};
    for (int i = 0; i < 3; ++i)
        chosen[i] = boxes[i]->isChecked() && !m_files[i].isEmpty();
    return chosen;
}

QString RecordingDeletionDialog::deleteStatement(const std::array<bool, 3>& chosen, const QString& key)
{
    QString s = QStringLiteral("update app_list set ");
    for (int i = 0; i < 3; ++i)
        if (chosen[i])
            s += QLatin1String(kSlotColumns[i]);
    return s + QStringLiteral(" m_modify_date=now() where m_no='") + addslash(key) + QStringLiteral("'");
}

void RecordingDeletionDialog::deleteCheckedRecordings()
{
    if (!deleteCheck1->isChecked() && !deleteCheck2->isChecked() && !deleteCheck3->isChecked()) {
        dialogs().error(QStringLiteral("삭제할 녹음파일을 선택해주세요."));
        return;
    }
    if (!m_list)
        return;
    // A running transfer owns the FTP client.
    if (m_list->transfer().inProgress.load()) {
        dialogs().notice(QStringLiteral("업/다운로드 중에는 사용할수 없습니다."));
        return;
    }
    const std::array<bool, 3> chosen = slotsToDelete();
    Database& db = m_list->db();
    MainFtpSession& ftp = m_list->ftp();
    try {
        {
            DbStatement change(db, db.query, deleteStatement(chosen, recordKeyLabel->text()));
            change.execute();
        }

        ftp.connectWithRetries();
        const QString folder = loginContext().remoteRoot + QStringLiteral("/appstu/");
        for (int i = 0; i < 3; ++i) {
            if (chosen[i] && plainFileName(m_files[i]))
                ftp.client.deleteFile(folder + m_files[i]);
        }
        ftp.disconnectFromServer();

        m_list->showFirstPage();
        dialogs().okBox(QStringLiteral("삭제 되었습니다."));
        hide();
    } catch (const DbError&) {
        // The database's messages have told the student; the dialog stays open.
    } catch (const FtpError&) {
        // The record is already changed; the remaining files stay, silently.
        // The connection is not left open for the next transfer to trip on.
        ftp.disconnectFromServer();
    }
}

void RecordingDeletionDialog::cancel()
{
    close();
}
