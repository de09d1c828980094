#include "gui/homework/recordingdeletiondialog.h"

#include "core/logincontext.h"
#include "core/ports.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/homework.h"
#include "gui/widgets/busystate.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

RecordingDeletionDialog::RecordingDeletionDialog(CoreThread& core, MainFtpSession& ftp, TransferQueue& transfer,
                                                 QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_core(core), m_ftp(ftp), m_transfer(transfer)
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

void RecordingDeletionDialog::openFor(const std::array<QString, 3>& files, const QString& recordKey)
{
    for (QCheckBox* box : {deleteCheck1, deleteCheck2, deleteCheck3})
        box->setChecked(false);
    m_files = files;
    recordKeyLabel->setText(recordKey);
    show();
    raise();
    activateWindow();
}

// A tick on an empty slot does not count. With boxes 1 and 2 ticked and a file only in slot 1, the
// result is true, false, false.
std::array<bool, 3> RecordingDeletionDialog::slotsToDelete() const
{
    const QCheckBox* boxes[3] = {deleteCheck1, deleteCheck2, deleteCheck3};
    std::array<bool, 3> chosen{};
    for (int i = 0; i < 3; ++i)
        chosen[i] = boxes[i]->isChecked() && !m_files[i].isEmpty();
    return chosen;
}

void RecordingDeletionDialog::deleteCheckedRecordings()
{
    if (!deleteCheck1->isChecked() && !deleteCheck2->isChecked() && !deleteCheck3->isChecked()) {
        dialogs().error(QStringLiteral("삭제할 녹음파일을 선택해주세요."));
        return;
    }
    // A running transfer owns the FTP client.
    if (m_transfer.isBusy()) {
        dialogs().notice(QStringLiteral("업/다운로드 중에는 사용할수 없습니다."));
        return;
    }
    const std::array<bool, 3> chosen = slotsToDelete();
    const std::array<QString, 3> files = m_files;
    const QString key = recordKeyLabel->text();
    const QString remoteRoot = loginContext().remoteRoot;
    MainFtpSession& ftp = m_ftp;
    // The client is the deletion's until it is done: no transfer starts meanwhile.
    m_transfer.holdBusy();
    auto busy = BusyState::of({deleteButton, cancelButton});
    m_core.run(
        this,
        [&ftp, key, chosen, files, remoteRoot](Database& db) {
            return usecases::deleteRecordings(db, ftp, key, chosen, files, remoteRoot);
        },
        [this, busy](const usecases::RecordingsDeleted& outcome) {
            m_transfer.endQueue();
            using Result = usecases::RecordingsDeleted::Result;
            switch (outcome.result) {
            case Result::RecordNotChanged:
                // The database's messages have told the student; the dialog stays open.
                return;
            case Result::FilesNotDeleted:
                // The record no longer names them: the list shows it so, and the
                // student is told that the server still holds files.
                emit recordingsDeleted();
                dialogs().error(QStringLiteral("녹음파일을 서버에서 삭제하지 못했습니다.잠시후에 다시 시도해주세요."));
                return;
            case Result::Deleted:
                emit recordingsDeleted();
                dialogs().okBox(QStringLiteral("삭제 되었습니다."));
                hide();
                return;
            }
        });
}

void RecordingDeletionDialog::cancel()
{
    // Changes nothing in the row or on the server; ticks left behind are cleared by the next
    // openForRow().
    close();
}
