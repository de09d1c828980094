/*
 * Takes the student's recording from the save button to the stored day's record. save() checks
 * that the recording is ready, has the core read the day's record and starts the upload; once the
 * upload's queue is through, recordFor supplies the values to write and uploadEnded reports the
 * outcome. The last two also serve RecDataUp, the upload of a recording picked from the unsaved
 * ones. The recording's name and minutes stay in RecordingPage all that time and are cleared only
 * after a stored record, so a failed try can be repeated.
 */
#include "gui/homework/homeworksave.h"

#include "core/db/dayrecord.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "core/transfer/completion.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/homework.h"
#include "gui/recording/recordingpage.h"
#include "gui/widgets/busystate.h"
#include "gui/widgets/picturebutton.h"

#include <QFrame>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

QString today()
{
    return appClock().today().toString(QStringLiteral("yyyy-MM-dd"));
}

QFrame* whitePanel(const QString& name, QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::Box);
    // A child widget does not paint its own background by default; without this the white set
    // below would not show.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    return panel;
}

} // namespace

HomeworkSave::HomeworkSave(QWidget* page, RecordingPage& recording, CoreThread& core, TransferQueue& transfer,
                           QObject* parent)
    : QObject(parent), m_recording(recording), m_core(core), m_transfer(transfer)
{
    buildControls(page);
}

void HomeworkSave::buildControls(QWidget* page)
{
    saveButton = new PictureButton(QStringLiteral("Image3"), QStringLiteral("저장"), QStringLiteral("저장"), page,
                                   QColor(30, 140, 80));
    saveButton->setGeometry(440, 656, 169, 57);
    connect(saveButton, &PictureButton::clicked, this, &HomeworkSave::save);

    figuresPanel = whitePanel(QStringLiteral("JvPanel1"), page);
    figuresPanel->setGeometry(84, 656, 344, 65);
    figuresPanel->hide();
    const QString captions[3] = {QStringLiteral("말하기1(회)"), QStringLiteral("말하기2(회)"),
                                 QStringLiteral("말하기3(회)")};
    // Pointers to the three members, so that the loop creates each field and stores it in its
    // place.
    QLineEdit** fields[3] = {&speakingCount1, &speakingCount2, &speakingCount3};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(captions[i], figuresPanel);
        // Steps of 112 put the labels at 8, 120 and 232; the last one ends at 336, inside the
        // panel's width of 344.
        label->setGeometry(8 + i * 112, 8, 104, 18);
        auto* edit = new QLineEdit(figuresPanel);
        edit->setObjectName(QStringLiteral("AppItem2%1").arg(i + 1));
        edit->setAccessibleName(captions[i]);
        // Limits typing to whole numbers up to 99999. The field can still be left empty, and
        // figures() then passes on an empty text.
        edit->setValidator(new QIntValidator(0, 99999, edit));
        edit->setAlignment(Qt::AlignRight);
        edit->setGeometry(8 + i * 112, 30, 96, 24);
        label->setBuddy(edit);
        *fields[i] = edit;
    }

    // Carried from today's record to the next save; the student never sees them.
    vocabularyCount = new QLineEdit(page);
    vocabularyCount->setObjectName(QStringLiteral("AppItem3"));
    vocabularyCount->hide();
    listeningMinutes = new QLineEdit(page);
    listeningMinutes->setObjectName(QStringLiteral("AppItem4"));
    listeningMinutes->hide();

    storedNotice = whitePanel(QStringLiteral("Panel2"), page);
    storedNotice->setGeometry(360, 384, 233, 121);
    storedNotice->hide();
    storedNoticeText = new QLabel(QStringLiteral("등록및 수정되었습니다."), storedNotice);
    storedNoticeText->setObjectName(QStringLiteral("Label9"));
    storedNoticeText->setAlignment(Qt::AlignCenter);
    storedNoticeText->setGeometry(8, 24, 217, 40);
    closeNoticeButton = new QToolButton(storedNotice);
    closeNoticeButton->setObjectName(QStringLiteral("SpeedButton2"));
    closeNoticeButton->setText(QStringLiteral("닫기"));
    closeNoticeButton->setAccessibleName(QStringLiteral("닫기"));
    closeNoticeButton->setGeometry(84, 84, 65, 22);
    // The notice is hidden, not destroyed, because stored() shows the same panel after every later
    // save.
    connect(closeNoticeButton, &QToolButton::clicked, storedNotice, &QWidget::hide);
}

QString HomeworkSave::notStoredMessage()
{
    return QStringLiteral("숙제 기록이 저장되지 않았습니다. 다시 저장버튼을 클릭해주세요.");
}

int HomeworkSave::speakingTotal() const
{
    return figures().speakingTotal();
}

DayFigures HomeworkSave::figures() const
{
    // Filled by position: the three speaking counts, then vocabulary, then listening minutes.
    return {speakingCount1->text(), speakingCount2->text(), speakingCount3->text(), vocabularyCount->text(),
            listeningMinutes->text()};
}

void HomeworkSave::save()
{
    // The checks run from here in order and the first that fails speaks alone; the sound question
    // comes last so that the student is not asked about a recording that could not go up anyway.
    if (m_transfer.isBusy()) {
        dialogs().notice(QStringLiteral("업/다운로드 중에는 사용할수 없습니다."));
        return;
    }
    if (m_recording.isRecording()) {
        dialogs().error(QStringLiteral("먼저 녹음중지 버튼을 눌러주세요."));
        return;
    }
    if (m_recording.lengthCheckPending()) {
        dialogs().error(QStringLiteral("2초후  저장버튼을 다시 눌러주세요."));
        return;
    }
    if (m_recording.currentRecording.isEmpty()) {
        dialogs().error(QStringLiteral("먼저 녹음을 신청해주세요"));
        return;
    }
    // "0" is also what uploadEnded resets the counter to, so it means that no length has been
    // counted for this recording yet.
    if (m_recording.minutesCounter() == QLatin1String("0")) {
        dialogs().error(QStringLiteral("2초후 저장버튼을 다시 눌러주세요."));
        return;
    }
    // Last: a recording with almost no sound in it goes up only when the
    // student says so.
    if (!m_recording.soundConfirmed(m_recording.currentRecording))
        return;

    // Fixed at the click: the core's thread gets copies, and the upload takes this name even if
    // the page's current recording changes while the record is read.
    const QString day = today();
    const QString member = loginContext().memberKey;
    const QString recording = m_recording.currentRecording;
    auto busy = BusyState::of(saveButton);
    m_core.run(
        this, [day, member](Database& db) { return usecases::readDayRecordFor(db, day, member); },
        [this, busy, recording](const std::optional<DayRecord>& record) {
            // The upload job is built from the record, so without one nothing is sent. Returning
            // here lets busy go without keepDisabled(), and the save button becomes usable again.
            if (!record) {
                dialogs().error(QStringLiteral("2초후 저장버튼을 다시 눌러주세요."));
                return;
            }
            // Another transfer may have begun while the record was read.
            if (m_transfer.isBusy()) {
                dialogs().notice(QStringLiteral("업/다운로드 중에는 사용할수 없습니다."));
                return;
            }
            // A queue of one job, so mainJobEnded finds no next job and goes straight to the
            // follow-up.
            m_transfer.start({RecordingPage::recordingUpload(JobKind::DataUp, recording, *record)});
            // Usable again when the upload's follow-up is over.
            busy->keepDisabled();
            m_recording.updateListenButton();
        });
}

DayRecordWrite HomeworkSave::recordFor(const TransferJob& upload) const
{
    // The two kinds keep name and minutes in different fields of the recording page; taking the
    // wrong pair would write another recording's name into the record.
    const bool unsaved = upload.kind == JobKind::RecDataUp;
    DayRecordWrite write;
    write.fileName = unsaved ? m_recording.selectionFileName : m_recording.currentRecording;
    write.minutes = unsaved ? m_recording.selectionMinutes : m_recording.minutesCounter();
    write.academyCode = loginContext().academyCode;
    write.memberKey = loginContext().memberKey;
    write.day = today();
    // Read when the upload has ended, not at the click, so counts typed in the meantime are
    // included. The record's key and slots are left out here, as mainJobEnded sets them from the
    // job.
    write.figures = figures();
    return write;
}

void HomeworkSave::uploadEnded(const TransferJob& upload, const usecases::RecordingStored& outcome)
{
    const bool unsaved = upload.kind == JobKind::RecDataUp;
    // The counterpart of keepDisabled() in save(). It comes before the outcome is looked at, so
    // the button also returns after a failure; an unsaved recording's upload did not disable it.
    if (!unsaved)
        saveButton->setEnabled(true);
    // Arrival is judged first, since the state of the record says nothing useful about a missing
    // file. Both failures keep the name and the minutes.
    if (!outcome.arrived) {
        dialogs().error(QString::fromUtf8(completiontext::uploadFailed));
    } else if (!outcome.stored) {
        dialogs().error(notStoredMessage());
    } else if (unsaved) {
        // Before the clearing: stored() takes the name by reference, and an empty one would make
        // it skip the refresh of the unsaved list.
        stored(m_recording.selectionFileName);
        m_recording.selectionFileName.clear();
        m_recording.selectionMinutes.clear();
        // Sent after the clearing, so whoever answers it finds no selection left.
        emit recordPageRequested();
    } else {
        stored(m_recording.currentRecording);
        // With the name gone, another click on save stops at the request to record first and
        // cannot send the same file twice.
        m_recording.currentRecording.clear();
        m_recording.setMinutesCounter(QStringLiteral("0"));
    }
    // Reached after success and failure alike, once the fields have their final values.
    m_recording.updateListenButton();
}

// The list is refreshed only when its panel exists, a name was given and no recording runs; the
// notice appears in any case.
void HomeworkSave::stored(const QString& fileName)
{
    // The unsaved-recordings list offers no recording that has gone up
    // (while a recording runs it waits, as it always does).
    if (!fileName.isEmpty() && m_recording.unsavedPanel && !m_recording.isRecording())
        m_recording.listUnsavedRecordings();
    storedNotice->show();
    // Puts the notice above the page's other controls, which could otherwise cover it.
    storedNotice->raise();
}
