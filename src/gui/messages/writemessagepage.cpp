/*
 * Builds the form for writing a message and sends what it holds. sendMessage checks title and
 * text, then either stores the message at once or queues the upload of its attachment. After an
 * upload, storing is taken up again through storeUploadedMessage, called from outside. Both ways
 * meet in storeMessage, which builds the record from the widgets and reports through
 * messageStored. Between upload and storing the text lives only in the widgets.
 */
#include "gui/messages/writemessagepage.h"

#include "core/db/valuehelpers.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/messages.h"
#include "gui/widgets/busystate.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/textcheck.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const char* const kNotStored = "쪽지가 등록되지 않았습니다.잠시후에 다시 시도해주세요.";

} // namespace

WriteMessagePage::WriteMessagePage(CoreThread& core, TransferQueue& transfer, QWidget* parent)
    : QWidget(parent), m_core(core), m_transfer(transfer)
{
    setObjectName(QStringLiteral("TabSheet3"));
    box = new QGroupBox(QStringLiteral(" 쪽지보내기 "), this);
    box->setObjectName(QStringLiteral("GroupBox3"));
    box->setGeometry(6, 4, 596, 522);

    // Each label becomes a child of box, so box must exist before the first call. The y given is
    // that of the field beside it.
    auto label = [this](const char* name, const char* text, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), box);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(10, y, 76, 24);
        return l;
    };
    recipientLabel = label("JvLabel11", "   받는이", 28);
    recipientChoice = new QComboBox(box);
    recipientChoice->setObjectName(QStringLiteral("MessReid"));
    recipientChoice->setAccessibleName(QStringLiteral("받는이"));
    recipientChoice->setGeometry(90, 28, 200, 24);
    recipientLabel->setBuddy(recipientChoice);

    titleLabel = label("JvLabel1", "   제목", 64);
    titleEdit = new QLineEdit(box);
    titleEdit->setObjectName(QStringLiteral("MessTitle"));
    titleEdit->setAccessibleName(QStringLiteral("제목"));
    titleEdit->setGeometry(90, 64, 490, 24);
    titleLabel->setBuddy(titleEdit);

    textLabel = label("JvLabel2", "   내용", 100);
    textEdit = new QPlainTextEdit(box);
    textEdit->setObjectName(QStringLiteral("MessText"));
    textEdit->setAccessibleName(QStringLiteral("내용"));
    textEdit->setGeometry(90, 100, 490, 300);

    attachmentLabel = label("JvLabel3", "   파일", 412);
    attachmentPath = new QLineEdit(box);
    attachmentPath->setObjectName(QStringLiteral("DaFile1"));
    attachmentPath->setAccessibleName(QStringLiteral("첨부파일"));
    // The user cannot type here; a path comes in through chooseAttachment.
    attachmentPath->setReadOnly(true);
    attachmentPath->setGeometry(90, 412, 396, 24);
    attachmentLabel->setBuddy(attachmentPath);
    chooseFileButton = new QPushButton(QStringLiteral("파일찾기"), box);
    chooseFileButton->setObjectName(QStringLiteral("DaSearch1"));
    chooseFileButton->setAccessibleName(QStringLiteral("파일찾기"));
    chooseFileButton->setGeometry(492, 410, 88, 28);
    connect(chooseFileButton, &QPushButton::clicked, this, &WriteMessagePage::chooseAttachment);

    sendButton = new PictureButton(QStringLiteral("MessSend"), QStringLiteral("보내기"), QStringLiteral("보내기"), box);
    sendButton->setGeometry(248, 456, 100, 36);
    connect(sendButton, &PictureButton::clicked, this, &WriteMessagePage::sendMessage);
}

void WriteMessagePage::refreshRecipients()
{
    const QString academy = loginContext().academyCode;
    // The callback holds a copy of busy, so the busy state does not end when this method returns.
    auto busy = BusyState::of(recipientChoice);
    m_core.run(
        this, [academy](Database& db) { return usecases::coachesOf(db, academy); },
        [this, busy](const std::optional<QList<Database::Choice>>& coaches) {
            // Item data is the coach's m_no. When the coaches cannot be read the
            // list stays as it was.
            if (coaches) {
                // Cleared only once the new coaches are there, so a failed read does not empty the
                // list.
                recipientChoice->clear();
                for (const Database::Choice& coach : *coaches)
                    recipientChoice->addItem(coach.text, coach.key);
            }
            // A combo box selects its first item when filled from empty, so the choice is taken
            // back here. This runs after a failed read too and drops the earlier choice.
            recipientChoice->setCurrentIndex(-1);
            emit recipientsRefreshed();
        });
}

void WriteMessagePage::chooseAttachment()
{
    const QString path = dialogs().chooseFile(QStringLiteral("첨부할 파일을 선택해주세요."));
    // An empty path leaves the attachment chosen before in place.
    if (!path.isEmpty())
        attachmentPath->setText(path);
}

bool WriteMessagePage::hasAttachment() const
{
    // Only the length counts, not whether the file exists: "a.b" with 3 characters is no
    // attachment, "C:/a" with 4 is one.
    return attachmentPath->text().size() >= 4;
}

void WriteMessagePage::storeMessage(const QStringList& attachment, bool afterUpload)
{
    const LoginContext& login = loginContext();
    usecases::MessageRecord m;
    m.academyCode = login.academyCode;
    m.memberKey = login.memberKey;
    if (recipientChoice->currentIndex() >= 0)
        m.recipientKey = recipientChoice->currentData().toString();
    m.title = titleEdit->text();
    m.text = textEdit->toPlainText();
    // The order is fixed: stored name, original name, size in KB. An empty list leaves the three
    // fields of the record as they were constructed.
    if (attachment.size() == 3) {
        m.storedName = attachment.at(0);
        m.fileName = attachment.at(1);
        m.sizeKb = attachment.at(2);
    }
    auto busy = BusyState::of(sendButton);
    // The record is captured by value, so typing on while the core stores it does not change what
    // is stored.
    m_core.run(
        this, [m](Database& db) { return usecases::storeMessage(db, m); },
        [this, busy, afterUpload](bool stored) {
            // A failure is reported on both ways; a success after an upload shows no notice here
            // and is told only by the signal.
            if (!stored)
                dialogs().error(QString::fromUtf8(kNotStored));
            else if (!afterUpload)
                dialogs().notice(QStringLiteral("등록되었습니다."));
            emit messageStored(stored, afterUpload);
        });
}

void WriteMessagePage::sendMessage()
{
    if (!TextCheck(titleEdit, QStringLiteral("제목을 입력하세요")))
        return;
    // Trimming serves this check alone: a text of blanks is refused, but storeMessage keeps the
    // text with its outer spaces.
    if (textEdit->toPlainText().trimmed().isEmpty()) {
        dialogs().notice(QStringLiteral("내용을 입력하세요"));
        return;
    }
    if (hasAttachment()) {
        // Nothing is stored yet at this point; the record follows when the upload has ended.
        uploadAttachment(attachmentPath->text());
        return;
    }
    storeMessage({}, false);
}

void WriteMessagePage::uploadAttachment(const QString& localPath)
{
    // One transfer at a time: the running one keeps the job table.
    if (m_transfer.isBusy()) {
        dialogs().notice(
            QStringLiteral("파일 전송 중에는 첨부파일이 있는 쪽지를 보낼수 없습니다.전송이 끝난후에 다시 보내주세요."));
        // The refused message stays in the fields, so it can be sent again later.
        return;
    }
    const QFileInfo local(localPath);
    TransferJob upload;
    upload.kind = JobKind::MessUp;
    upload.localPath = localPath;
    // For academy "A1" the file name is "A1_", fourteen digits of date and time, "_" and what
    // RandFileName returns. storeUploadedMessage later cuts this name from the path.
    upload.remotePath = loginContext().remoteRoot + QStringLiteral("/mess/") + loginContext().academyCode
        + QLatin1Char('_') + appClock().now().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('_')
        + RandFileName(local.fileName());
    // Whole KB, rounded down: 1023 bytes give "0", 2048 give "2". A missing file also gives "0".
    upload.sizeKb = QString::number(local.exists() ? local.size() / 1024 : 0);
    upload.displayName = localPath;
    m_transfer.start({upload});
}

void WriteMessagePage::storeUploadedMessage(const TransferJob& upload)
{
    // Recipient, title, text and the attachment field are read now, when
    // the upload has ended, not when the send was clicked.
    QStringList attachment;
    // The field decides whether there is an attachment, but its names and size come from the
    // finished job, so a file chosen during the upload does not lend its name to the one sent. The
    // stored name is all that follows the last slash; without a slash lastIndexOf gives -1 and
    // mid(0) takes the whole path.
    if (hasAttachment())
        attachment = {upload.remotePath.mid(upload.remotePath.lastIndexOf(QLatin1Char('/')) + 1),
                      QFileInfo(upload.localPath).fileName(), upload.sizeKb};
    storeMessage(attachment, true);
}
