// The message box: the received and sent lists, reading and deleting,
// attachment downloads, and sending messages with and without attachment.

#include "academy.h"
#include "fakes.h"
#include "ftptestserver.h"
#include "mainfixture.h"
#include "testdata.h"

#include "app/coremessages.h"
#include "app/mainwindow.h"
#include "core/logincontext.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/login.h"
#include "gui/messages/messageboxwindow.h"
#include "gui/messages/receivedmessagespage.h"
#include "gui/messages/sentmessagespage.h"
#include "gui/messages/writemessagepage.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/progresspanel.h"
#include "gui/widgets/stringgrid.h"
#include "gui/widgets/textcheck.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using testdata::sqlQuoted;

// The commands the server received after the last one that starts with verb
// (a transfer), that one included.
QStringList commandsFromLast(const QStringList& recorded, const QString& verb)
{
    // The scan runs backwards so that the last transfer wins: from "STOR a", "QUIT", "STOR b",
    // "QUIT" the verb "STOR " yields "STOR b", "QUIT". The index is signed, so an empty list
    // starts at -1 and the loop is skipped.
    for (qsizetype i = recorded.size() - 1; i >= 0; --i)
        if (recorded.at(i).startsWith(verb))
            return recorded.mid(i);
    // No such command gives an empty list; the callers check for that before they call last(),
    // which needs at least one element.
    return {};
}

QByteArray randomBytes(int size)
{
    // The seed is drawn anew on each call, so a test has to keep the returned array and compare
    // the transferred file with that copy.
    return testdata::sampleBytes(size, QRandomGenerator::global()->generate());
}

// A message as the coaches' side or a student's client stores it.
struct Message {
    // The defaults describe a message of academy 1 that is visible and was never opened. For
    // example {2, 1, 1, 0, "..."} is from sender key 2 to recipient key 1 with m_type1 = 1 and
    // m_type4 = 0. The attachment fields are not parameters; a test sets them afterwards or leaves
    // them null.
    Message(int seid, QVariant reid, int type1, int type4, QString title, QString text = QStringLiteral("본문"),
            int view = 1, QString academy = QStringLiteral("1"), QString modifyDate = QString())
        : seid(seid), reid(std::move(reid)), type1(type1), type4(type4), title(std::move(title)), text(std::move(text)),
          view(view), academy(std::move(academy)), modifyDate(std::move(modifyDate))
    {
    }
    // A key alone does not say who sent the message: with type4 = 1 it is a member's number, with
    // type4 = 0 a coach's.
    int seid;
    QVariant reid; // null: no recipient
    // Tells whose key reid is: 1 for a member, 0 for a coach.
    int type1;
    // Tells whose key seid is, in the same way as type1 does for reid.
    int type4;
    QString title;
    QString text;
    // 0 hides the message from the recipient's list; the sender's list shows it all the same.
    int view;
    QString academy;
    QString modifyDate; // empty: NULL
    // The name of the file in the server's mess folder. Left null, it is stored as NULL, and so
    // are the two fields below.
    QString file1;
    // The name the sender's file had, which the download takes its local name from; it may hold
    // backslashes.
    QString file1name;
    // The size in kB, kept as text.
    QString size1;
};

} // namespace

// One database, one FTP server and one pair of windows serve all the tests; only the messages, the
// student, the dialogs' records and the write page are set back between them. A test that changes
// anything else, such as the deployment settings or the queue's busy state, has to undo it itself,
// or the tests after it run under the wrong conditions.
class TstMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void receivedListNamesSenderByType4();
    void sentListNamesRecipientByType1();
    void receivedDate_data();
    void receivedDate();
    void openingMarksReadOnce();
    void openingSentMessageChangesNothing();
    void listingOpensNothing();
    void deleteHidesExactlyCheckedRows();
    void deleteWithoutCheckOrWithNo();
    void clicksToggleCheckMarks();
    void escapeClosesMessageView_data();
    void escapeClosesMessageView();
    void pagingBound();
    void recipientsAreTheAcademysCoaches();
    void sendWithoutAttachment();
    void sendChecks_data();
    void sendChecks();
    void textCheck();
    void quotesAndBackslashesStoredAsTyped();
    void failedInsertIsReported();
    void attachmentStoredOnlyAfterUpload();
    void failedUploadStoresNothingAndKeepsPage();
    void serverWithoutRequiredTlsIsNamed();
    void uploadThatEndedWellIsStoredAfterDrop();
    void brokenUploadStoresNothing_data();
    void brokenUploadStoresNothing();
    void cutDownloadIsNamedAndKept();
    void sendDuringTransfer();
    void attachmentDownload();
    void hostileAttachmentNameRefused();
    void mainWindowOpensReceivedList();
    void tabsShrunkAfterLogin();
    void designerNamesStay_data();
    void designerNamesStay();
    void demoListsAreLegible();

private:
    // Returns the new row's m_no, or 0 if the insert failed.
    int addMessage(const Message& m);
    // The cells of one column from top to bottom, without the header and without blank rows.
    QStringList column(StringGrid* grid, int column) const;
    QList<QStringList> sentRows();
    void resetWritePage();
    // The core has run every use case started so far, and their outcomes are shown.
    bool coreIdle();
    // Likewise, and the message box's transfers with their follow-ups are over.
    bool settled();

    std::unique_ptr<TestDatabase> m_db;
    // Runs for the whole test program. Tests that need a server with a fault start one of their
    // own and point the deployment's port at it for a while.
    FtpTestServer m_ftp;
    std::unique_ptr<mainfixture::TestHome> m_home;
    // Records the messages the program shows and hands out the answers a test has queued for
    // folder, file and confirm questions.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<MainWindow> m_form1;
    // Works on the core that m_form1 owns, so waiting for m_form1's core also covers what the
    // message box has started.
    std::unique_ptr<MessageBoxWindow> m_form;
};

// Runs once before the first test. If a check fails here, Qt Test runs none of the test functions
// but still calls cleanupTestCase, which therefore has to cope with pointers that were never
// filled.
void TstMessages::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));
    // The uploads go to this folder and the downloads come from it;
    // failedUploadStoresNothingAndKeepsPage moves it away to make an upload fail.
    QVERIFY(QDir().mkpath(m_ftp.path("www/academy_1/mess")));

    m_home = std::make_unique<mainfixture::TestHome>();
    // Both names are the same test database, so rows of academies 1 and 2 lie side by side and
    // only their m_academy column tells them apart.
    DeploymentSettings d = mainfixture::academyDeployment(m_db->name(), m_db->name());
    // The message box always works with the default account: the profiles'
    // account would be refused.
    for (ServerProfile* p : {&d.profileA, &d.profileB}) {
        p->ftpHost = QStringLiteral("127.0.0.1");
        p->ftpPort = m_ftp.port();
        p->ftpUser = QStringLiteral("nobody");
        p->ftpPassword = QStringLiteral("wrong");
    }
    // Only the default account gets the login that the test server accepts, so a transfer that
    // goes through proves which account was used.
    d.defaultFtp.host = QStringLiteral("127.0.0.1");
    d.defaultFtp.port = m_ftp.port();
    d.defaultFtp.user = QString::fromLatin1(FtpTestServer::User);
    d.defaultFtp.password = QString::fromLatin1(FtpTestServer::Password);
    // The settings are in force before the windows and their core are created below.
    setDeployment(d);

    // Member 2 and coach 2 share a number on purpose of the name tests: a list that looks up the
    // wrong table shows the other name. Coach 3 has another m_type and coach 4 another academy,
    // and neither may turn up among the recipients.
    QVERIFY(m_db->exec("insert into members (m_no,m_academy,m_id,m_name,m_stu_level) values "
                       "(1,'1','kim','김학생',3),(2,'1','lee','이친구',3),(3,'2','park','박타지',3);"
                       "insert into coach (m_no,m_academy,m_type,m_name) values "
                       "(1,'1',5,'박코치'),(2,'1',7,'최코치'),(3,'1',1,'정직원'),(4,'2',9,'타지점')"));

    m_dialogs = std::make_unique<FakeDialogs>();
    m_form1 = std::make_unique<MainWindow>();
    mainfixture::applyProfile(m_form1->core(), &m_form1->ftp(), 1);
    m_form = std::make_unique<MessageBoxWindow>(m_form1->core());
    // The main window gets a plain pointer; m_form keeps the ownership, and the pointer has to be
    // taken back before m_form is released.
    m_form1->useMessageBox(m_form.get());
}

// Runs before each test function and before each row of a data-driven one, so rows do not see each
// other's messages.
void TstMessages::init()
{
    // Tests take the keys of their messages from addMessage and do not count on the numbering
    // starting again at 1 after this.
    QVERIFY(m_db->exec("delete from mess_list"));
    // Brings back student 1 after a test that went on as somebody else, as
    // deleteHidesExactlyCheckedRows does.
    mainfixture::setStudent(QStringLiteral("1"));
    m_dialogs->clear();
    m_dialogs->folderAnswers.clear();
    m_dialogs->fileAnswers.clear();
    m_dialogs->confirmAnswers.clear();
    resetWritePage();
    // Work left over from the previous test has to end here, or its outcome would show up in the
    // next one's dialogs and lists.
    QVERIFY(settled());
}

bool TstMessages::coreIdle()
{
    // The wait keeps the event loop running, so outcomes on their way to the windows are delivered
    // meanwhile. If the core is idle at once it returns without waiting, hence the action under
    // test has to be started first. After 30 seconds it gives up with false.
    return QTest::qWaitFor([this] { return !m_form1->core().isBusy(); }, 30000);
}

bool TstMessages::settled()
{
    // Both conditions must hold at the same moment: once an upload ends, the core still has to
    // insert the message and list the sent page, and while the upload runs the core alone may look
    // idle.
    return QTest::qWaitFor([this] { return !m_form->transfer().isBusy() && !m_form1->core().isBusy(); }, 30000);
}

// Releases things in the reverse order of their creation: the windows before the dialogs they use,
// and the database last.
void TstMessages::cleanupTestCase()
{
    // The message box works on the main window's core: it goes first.
    if (m_form1)
        m_form1->useMessageBox(nullptr);
    // Resetting an empty pointer does nothing, so these lines also work after initTestCase stopped
    // halfway.
    m_form.reset();
    m_form1.reset();
    m_dialogs.reset();
    m_home.reset();
    m_db.reset();
}

// The page keeps its contents after sending and when it is opened again, so without this a test
// would send the title, text or attachment of the one before.
void TstMessages::resetWritePage()
{
    m_form->writePage->titleEdit->clear();
    m_form->writePage->textEdit->clear();
    m_form->writePage->attachmentPath->clear();
    // This removes the recipients themselves, not just the selection; a test that needs one calls
    // openWritePage first, which reads them again.
    m_form->writePage->recipientChoice->clear();
}

// Writes the row directly with SQL, past the program's own sending, so that a test can also store
// what the write page would not, such as a coach's message or a hidden one.
int TstMessages::addMessage(const Message& m)
{
    // A null string becomes NULL while an empty but non-null one becomes '', so a test can tell a
    // missing attachment from an empty name.
    auto nullable = [](const QString& v) { return v.isNull() ? QByteArray("NULL") : sqlQuoted(v); };
    // m_date is the same for all these messages, so the newest-first order that the tests expect
    // cannot come from the date; it follows the order of insertion.
    const QByteArray sql = "insert into mess_list (m_academy,m_seid,m_reid,m_type1,m_type2,m_type3,m_type4,m_title,"
                           "m_text,m_view,m_date,m_modify_date,m_file1,m_file1name,m_size1) values ("
        + sqlQuoted(m.academy) + ',' + QByteArray::number(m.seid) + ','
        + (m.reid.isNull() ? QByteArray("NULL") : QByteArray::number(m.reid.toInt())) + ','
        + QByteArray::number(m.type1) + ",0,0," + QByteArray::number(m.type4) + ',' + sqlQuoted(m.title) + ','
        + sqlQuoted(m.text) + ',' + QByteArray::number(m.view) + ",'2024-03-01 09:00:00',"
        + (m.modifyDate.isEmpty() ? QByteArray("NULL") : sqlQuoted(m.modifyDate)) + ',' + nullable(m.file1) + ','
        + nullable(m.file1name) + ',' + nullable(m.size1) + ')';
    // The caller sees a failed insert only as key 0; tests that ignore the key notice it by the
    // missing row.
    if (!m_db->exec(sql))
        return 0;
    // Numbers only grow, so the highest one is the row just inserted, as long as no message is
    // being sent at the same time.
    return m_db->rows("select max(m_no) from mess_list").value(0).value(0).toInt();
}

QStringList TstMessages::column(StringGrid* grid, int c) const
{
    QStringList out;
    // Row 0 holds the headings, so the messages start at row 1.
    for (int row = 1; row < grid->gridRowCount(); ++row)
        if (!grid->cell(MessageListPage::Key, row).isEmpty())
            out << grid->cell(c, row);
    return out;
}

// The tests pick fields by position: 0 academy, 1 to 4 the types, 5 sender, 6 recipient, 7 title,
// 8 text, 9 name on the server, 10 original name, 11 size, 12 whether a date is set. A column
// added in the middle shifts those indexes. The date is reduced to yes or no because its value
// depends on the moment of sending.
QList<QStringList> TstMessages::sentRows()
{
    return m_db->rows("select m_academy,m_type1,m_type2,m_type3,m_type4,m_seid,m_reid,m_title,m_text,m_file1,"
                      "m_file1name,m_size1,m_date is not null from mess_list order by m_no");
}

// Six messages are stored and two may be listed; each of the other four misses exactly one
// condition.
void TstMessages::receivedListNamesSenderByType4()
{
    addMessage({2, 1, 1, 0, "코치가"});
    addMessage({2, 1, 1, 1, "친구가"});
    // Left out one by one: this message is hidden, the next is for recipient 2, the third belongs
    // to academy 2, and the fourth has m_type1 = 0, so its recipient 1 is a coach and not the
    // student.
    addMessage({2, 1, 1, 0, "지운것", "x", 0});
    addMessage({1, 2, 1, 1, "남의것"});
    addMessage({2, 1, 1, 0, "다른지점", "x", 1, "2"});
    addMessage({2, 1, 0, 1, "코치에게"});
    // The spy has to exist before the list is opened, or the signal could be missed.
    QSignalSpy listed(m_form->receivedPage, &MessageListPage::pageListed);
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    // Opening the list reads it once, not once for the page change and again for the request.
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().first().toBool(), true);
    QCOMPARE(m_form->pages->currentWidget(), m_form->receivedPage);
    // The message stored last comes first.
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Title), (QStringList{"친구가", "코치가"}));
    // The same sender key names a member or a coach, as m_type4 says.
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Party), (QStringList{"이친구", "최코치"}));
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Check), (QStringList{"0", "0"}));
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::SentDate).first(),
             QStringLiteral("2024-03-01 09:00:00"));
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Text).first(), QStringLiteral("본문"));
    // The heading cells are read directly, since column() leaves row 0 out.
    QCOMPARE(m_form->receivedPage->grid->cell(MessageListPage::Check, 0), QStringLiteral("선택"));
    QCOMPARE(m_form->receivedPage->grid->cell(MessageListPage::Party, 0), QStringLiteral("보낸이"));
}

// The counterpart for the sent list: here m_type1 decides between the member table and the coach
// table, and m_view plays no part.
void TstMessages::sentListNamesRecipientByType1()
{
    addMessage({1, 2, 0, 1, "코치에게"});
    addMessage({1, 2, 1, 1, "친구에게"});
    // Hidden by its recipient, yet it has to stay in the sender's list.
    addMessage({1, 1, 0, 1, "지워진것", "x", 0});
    // Without a recipient the message is still listed, with an empty name; a lookup that drops
    // rows without a match would lose it.
    addMessage({1, QVariant(), 0, 1, "받는이없음"});
    // The sender key is 1 too, but m_type4 = 0 makes it coach 1 and not student 1, so the message
    // must not be listed.
    addMessage({1, 2, 1, 0, "코치가보낸것"});
    m_form->openSentList();
    QVERIFY(coreIdle());
    QCOMPARE(m_form->pages->currentWidget(), m_form->sentPage);
    QCOMPARE(column(m_form->sentPage->grid, MessageListPage::Title),
             (QStringList{"받는이없음", "지워진것", "친구에게", "코치에게"}));
    QCOMPARE(column(m_form->sentPage->grid, MessageListPage::Party), (QStringList{"", "박코치", "이친구", "최코치"}));
    QCOMPARE(m_form->sentPage->grid->cell(MessageListPage::Party, 0), QStringLiteral("받는이"));
}

// A stored date is shown only if it lies after 2000-02-23 18:32:55; an empty value, the zero date
// and anything up to that second show as an empty cell.
void TstMessages::receivedDate_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("never opened") << ""
                                  << "";
    QTest::newRow("zero date") << "0000-00-00 00:00:00"
                               << "";
    QTest::newRow("before the reference") << "1999-12-31 23:59:59"
                                          << "";
    // The limit itself still counts as not opened: 18:32:55 gives an empty text, and 18:32:56 is
    // the first second that is shown.
    QTest::newRow("the reference itself") << "2000-02-23 18:32:55"
                                          << "";
    QTest::newRow("a second after") << "2000-02-23 18:32:56"
                                    << "2000-02-23 18:32:56";
    QTest::newRow("opened") << "2016-10-05 14:03:07"
                            << "2016-10-05 14:03:07";
}

void TstMessages::receivedDate()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    // The conversion is called on the class, so these rows need neither a listing nor a stored
    // message.
    QCOMPARE(MessageListPage::receivedDate(stored), shown);
}

// Opening a message stamps its read date in the grid and in the database, but only while it has
// none; a later opening must leave the first date alone.
void TstMessages::openingMarksReadOnce()
{
    // Stored first, so it is shown in row 2, below the message that has already been read in row
    // 1.
    const int fresh = addMessage({2, 1, 1, 0, "처음", "새 쪽지의 내용\n둘째 줄"});
    const int opened = addMessage({2, 1, 1, 0, "읽은것", "x", 1, "1", "2015-03-04 05:06:07"});
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::ReadDate), (QStringList{"2015-03-04 05:06:07", ""}));

    // Selecting a title cell is what opens a message; the wait afterwards gives the core time to
    // store the date.
    m_form->receivedPage->grid->selectCell(MessageListPage::Title, 2);
    QVERIFY(coreIdle());
    QCOMPARE(m_form->receivedPage->messageView->toPlainText(), QStringLiteral("새 쪽지의 내용\n둘째 줄"));
    QVERIFY(!m_form->receivedPage->viewBox->isHidden());
    // The cell changes without a new listing, as the list has not been opened again.
    QVERIFY(!m_form->receivedPage->grid->cell(MessageListPage::ReadDate, 2).isEmpty());
    const QString key = QString::number(fresh);
    QVERIFY(!m_db->rows("select m_modify_date from mess_list where m_no=" + key.toLatin1()).value(0).value(0).isNull());

    // Opened again: the database is not touched a second time.
    QVERIFY(m_db->exec("update mess_list set m_modify_date='2001-01-01 00:00:00' where m_no=" + key.toLatin1()));
    // The stored date was just replaced by one from 2001. A second write would put a current date
    // over it, so finding 2001 further down proves that nothing was written.
    m_form->receivedPage->grid->selectCell(MessageListPage::Title, 2);
    QVERIFY(coreIdle());
    // This message came with a date from 2015, which must survive its opening in the same way.
    m_form->receivedPage->grid->selectCell(MessageListPage::Title, 1);
    QVERIFY(coreIdle());
    // The first row by m_no is the message that was stored first, the one stamped with 2001.
    QCOMPARE(m_db->rows("select m_modify_date from mess_list order by m_no").value(0).value(0),
             QStringLiteral("2001-01-01 00:00:00"));
    QCOMPARE(
        m_db->rows("select m_modify_date from mess_list where m_no=" + QByteArray::number(opened)).value(0).value(0),
        QStringLiteral("2015-03-04 05:06:07"));
    // The box follows the last message opened, here the one in row 1.
    QCOMPARE(m_form->receivedPage->messageView->toPlainText(), QStringLiteral("x"));

    m_form->receivedPage->closeMessage();
    QVERIFY(m_form->receivedPage->viewBox->isHidden());
}

// Reading one's own sent message must not mark it as read, because that date tells when the
// recipient opened it.
void TstMessages::openingSentMessageChangesNothing()
{
    addMessage({1, 2, 0, 1, "보낸것", "보낸 내용"});
    m_form->openSentList();
    QVERIFY(coreIdle());
    m_form->sentPage->grid->selectCell(MessageListPage::Title, 1);
    // Checked without a wait: the text is in the view as soon as selectCell returns.
    QCOMPARE(m_form->sentPage->messageView->toPlainText(), QStringLiteral("보낸 내용"));
    QVERIFY(!m_form->sentPage->viewBox->isHidden());
    QVERIFY(m_db->rows("select m_modify_date from mess_list").value(0).value(0).isNull());
    m_form->sentPage->closeMessage();
    QVERIFY(m_form->sentPage->viewBox->isHidden());
}

// Filling the grid again can move the current cell, and such a move must not count as the student
// selecting a message: it would open it, stamp it as read or set its mark.
void TstMessages::listingOpensNothing()
{
    const int older = addMessage({2, 1, 1, 0, "먼저"});
    const int newer = addMessage({2, 1, 1, 0, "나중"});
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    // Leaves the current cell in row 2, a row that the next listing no longer has.
    m_form->receivedPage->grid->selectCell(MessageListPage::Title, 2);
    QVERIFY(coreIdle());
    m_form->receivedPage->closeMessage();
    // The next listing has fewer rows than the selected cell's row.
    QVERIFY(m_db->exec("update mess_list set m_view=0 where m_no=" + QByteArray::number(older)));
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Title), QStringList{"나중"});
    // The view stays closed and the remaining message stays unread, both in the grid and in the
    // database below.
    QVERIFY(m_form->receivedPage->viewBox->isHidden());
    QCOMPARE(m_form->receivedPage->grid->cell(MessageListPage::ReadDate, 1), QString());
    QVERIFY(m_db->rows("select m_modify_date from mess_list where m_no=" + QByteArray::number(newer))
                .value(0)
                .value(0)
                .isNull());
    // The check column is filled in as unmarked, whatever cell was current before.
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Check), QStringList{"0"});
}

// Deleting only sets m_view to 0 for the marked rows; the rows stay in the table for the sender's
// list.
void TstMessages::deleteHidesExactlyCheckedRows()
{
    const int a = addMessage({2, 1, 1, 1, "하나"});
    const int b = addMessage({2, 1, 1, 1, "둘"});
    const int c = addMessage({2, 1, 1, 1, "셋"});
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Title), (QStringList{"셋", "둘", "하나"}));
    StringGrid* grid = m_form->receivedPage->grid;
    // Each selection of a check cell flips its mark: after rows 1, 2 and 3 and then 2 again the
    // marks read 1, 0, 1. Row 1 is the newest message c and row 3 the oldest, a.
    grid->selectCell(MessageListPage::Check, 1);
    grid->selectCell(MessageListPage::Check, 2);
    grid->selectCell(MessageListPage::Check, 3);
    // A second selection takes a mark off again.
    grid->selectCell(MessageListPage::Check, 2);
    QCOMPARE(column(grid, MessageListPage::Check), (QStringList{"1", "0", "1"}));

    QSignalSpy deleted(m_form->receivedPage, &ReceivedMessagesPage::messagesDeleted);
    // No answer is queued for the question, and the deletion goes ahead: the fake dialogs say yes
    // unless a test tells them otherwise.
    m_form->receivedPage->deleteCheckedMessages();
    QVERIFY(coreIdle());
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().first().toBool(), true);
    // First the question, then the notice that the deletion is done.
    QCOMPARE(m_dialogs->messages.size(), 2);
    QCOMPARE(m_dialogs->messages.at(0).kind, Dialogs::Kind::Confirm);
    QCOMPARE(m_dialogs->messages.at(0).text, QStringLiteral("정말로 삭제하시겠습니까 ?"));
    QCOMPARE(m_dialogs->messages.at(1).text, QStringLiteral("삭제 되었습니다."));
    QCOMPARE(m_db->rows("select m_no,m_view from mess_list order by m_no"),
             (QList<QStringList>{{QString::number(a), "0"}, {QString::number(b), "1"}, {QString::number(c), "0"}}));
    // The page lists itself again after deleting, so the hidden rows are gone and the message left
    // over is unmarked.
    QCOMPARE(column(grid, MessageListPage::Title), QStringList{"둘"});
    QCOMPARE(column(grid, MessageListPage::Check), QStringList{"0"});

    // Still in the sender's sent list.
    mainfixture::setStudent(QStringLiteral("2"));
    // Student 2 sent the three messages and still sees them all, the two deleted ones included.
    m_form->openSentList();
    QVERIFY(coreIdle());
    QCOMPARE(column(m_form->sentPage->grid, MessageListPage::Title), (QStringList{"셋", "둘", "하나"}));
}

// Two ways for nothing to be deleted, told apart by the signal: with no row marked,
// messagesDeleted reports false; after a No it is not sent at all.
void TstMessages::deleteWithoutCheckOrWithNo()
{
    addMessage({2, 1, 1, 1, "하나"});
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    QSignalSpy deleted(m_form->receivedPage, &ReceivedMessagesPage::messagesDeleted);
    // The question comes even though no row is marked; only after the yes does it turn out that
    // there is nothing to delete, and no notice follows.
    m_form->receivedPage->deleteCheckedMessages();
    QVERIFY(coreIdle());
    QCOMPARE(m_dialogs->texts(), QStringList{"정말로 삭제하시겠습니까 ?"});
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().first().toBool(), false);

    m_dialogs->clear();
    m_form->receivedPage->grid->selectCell(MessageListPage::Check, 1);
    // One answer for the next question only.
    m_dialogs->confirmAnswers << false;
    m_form->receivedPage->deleteCheckedMessages();
    QVERIFY(coreIdle());
    QCOMPARE(m_dialogs->texts(), QStringList{"정말로 삭제하시겠습니까 ?"});
    // Still the one signal from the first attempt, so the refused deletion sent none.
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(m_db->rows("select m_view from mess_list").value(0).value(0), QStringLiteral("1"));
    // The mark survives a No, so the student need not mark the rows again.
    QCOMPARE(m_form->receivedPage->grid->cell(MessageListPage::Check, 1), QStringLiteral("1"));
}

// Uses real mouse clicks instead of selectCell, because a click on the cell that is already
// current causes no change of selection and has to be noticed in another way.
void TstMessages::clicksToggleCheckMarks()
{
    addMessage({2, 1, 1, 1, "하나"});
    addMessage({2, 1, 1, 1, "둘"});
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    m_form->show();
    // The cell positions used for the clicks need a window that is laid out and on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    StringGrid* grid = m_form->receivedPage->grid;
    auto click = [grid](int row) {
        // The model has no heading row, so grid row 1 is model row 0.
        const QRect cell = grid->visualRect(grid->model()->index(row - 1, MessageListPage::Check));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    // Every click on the mark counts, also on the cell that is already selected.
    click(1);
    QCOMPARE(column(grid, MessageListPage::Check), (QStringList{"1", "0"}));
    click(1);
    QCOMPARE(column(grid, MessageListPage::Check), (QStringList{"0", "0"}));
    // From 0, 0 the click on row 2 gives 0, 1 and the one on row 1 then gives 1, 1: moving to
    // another row leaves the earlier mark as it is.
    click(2);
    click(1);
    QCOMPARE(column(grid, MessageListPage::Check), (QStringList{"1", "1"}));
    // The window is shared, so it is hidden again for the tests that follow.
    m_form->hide();
}

void TstMessages::escapeClosesMessageView_data()
{
    QTest::addColumn<QString>("focus"); // where the focus is when Escape comes
    QTest::newRow("list") << "list";
    QTest::newRow("message text") << "text";
    QTest::newRow("close button") << "close";
}

// Escape has to close the message from any of the three controls that can have the focus, and must
// not go on to close the window.
void TstMessages::escapeClosesMessageView()
{
    QFETCH(QString, focus);
    // The key goes to the control that has the focus.
    addMessage({2, 1, 1, 0, "열어볼 쪽지", "쪽지 내용"});
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    MessageListPage* page = m_form->receivedPage;
    StringGrid* grid = page->grid;
    const QRect cell = grid->visualRect(grid->model()->index(0, MessageListPage::Title));
    // Opened by a click, as a student does it, and not by selectCell.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(coreIdle());
    QVERIFY(page->viewBox->isVisible());
    QCOMPARE(page->messageView->toPlainText(), QStringLiteral("쪽지 내용"));

    // The casts give the branches of the choice the common type QWidget, which the compiler would
    // not find between two unrelated widget classes.
    QWidget* target = focus == "list" ? static_cast<QWidget*>(grid)
        : focus == "text"             ? static_cast<QWidget*>(page->messageView)
                                      : page->closeButton;
    QTest::keyClick(target, Qt::Key_Escape);
    QVERIFY(page->viewBox->isHidden());
    // Only the box closed: the list and the window stay.
    QCOMPARE(grid->cell(MessageListPage::Title, 1), QStringLiteral("열어볼 쪽지"));
    QVERIFY(m_form->isVisible());
    m_form->hide();
}

// The list does not know the number of pages; it learns it from what it reads. A page with fewer
// than 20 messages is the last one and sets the bound to its own number, while a full page leaves
// the bound at 1000, meaning that the end has not been seen yet.
void TstMessages::pagingBound()
{
    addMessage({2, 1, 1, 0, "처음 쪽지"});
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    // One message is fewer than 20, so page 1 is known to be the last.
    QCOMPARE(m_form->receivedPage->lastPageBound(), 1);
    // With the first message this makes 21: a full page and one more.
    for (int i = 1; i <= 20; ++i)
        addMessage({2, 1, 1, 0, QStringLiteral("쪽지 %1").arg(i)});
    // Beyond the bound the page does not change.
    m_form->receivedPage->showNextPage();
    QVERIFY(coreIdle());
    QCOMPARE(m_form->receivedPage->currentPage(), 1);

    // The header image starts the list afresh: the new messages push the
    // first one onto page 2.
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Title).size(), 20);
    // Page 1 is full now, so the end is open again.
    QCOMPARE(m_form->receivedPage->lastPageBound(), 1000);
    m_form->receivedPage->showNextPage();
    QVERIFY(coreIdle());
    QCOMPARE(m_form->receivedPage->currentPage(), 2);
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Title), QStringList{"처음 쪽지"});
    // The single message on page 2 shows that the list ends there, and the next step forward is
    // refused.
    QCOMPARE(m_form->receivedPage->lastPageBound(), 2);
    m_form->receivedPage->showNextPage();
    QVERIFY(coreIdle());
    QCOMPARE(m_form->receivedPage->currentPage(), 2);
    m_form->receivedPage->showPreviousPage();
    QVERIFY(coreIdle());
    // One step back from page 2 leads to page 1, and this second step must not go below it.
    m_form->receivedPage->showPreviousPage();
    QVERIFY(coreIdle());
    QCOMPARE(m_form->receivedPage->currentPage(), 1);
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Title).first(), QStringLiteral("쪽지 20"));

    // Exactly 20 on a page leaves the bound; the empty page after it becomes the bound.
    QVERIFY(m_db->exec("delete from mess_list where m_title='처음 쪽지'"));
    // 20 messages are left, so page 1 looks the same as when more follow.
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    m_form->receivedPage->showNextPage();
    QVERIFY(coreIdle());
    QCOMPARE(m_form->receivedPage->currentPage(), 2);
    // An empty page keeps the heading and one blank row, which is why column() looks at the key
    // and not at the row count.
    QCOMPARE(m_form->receivedPage->grid->gridRowCount(), 2);
    QCOMPARE(m_form->receivedPage->lastPageBound(), 2);
}

void TstMessages::recipientsAreTheAcademysCoaches()
{
    // Set before the page is opened, to show that opening does not clear it.
    m_form->writePage->titleEdit->setText("남는 제목");
    QSignalSpy refreshed(m_form->writePage, &WriteMessagePage::recipientsRefreshed);
    m_form->openWritePage();
    QVERIFY(coreIdle());
    QCOMPARE(refreshed.size(), 1);
    QCOMPARE(m_form->pages->currentWidget(), m_form->writePage);
    // Only coaches 1 and 2 are offered; the one with m_type 1 and the one of academy 2 are not.
    QCOMPARE(m_form->writePage->recipientChoice->count(), 2);
    QCOMPARE(m_form->writePage->recipientChoice->itemText(0), QStringLiteral("박코치"));
    // The item carries the coach's m_no, which is what becomes m_reid when the message is sent.
    QCOMPARE(m_form->writePage->recipientChoice->itemData(1).toString(), QStringLiteral("2"));
    // Nobody is chosen beforehand, so a message never goes to the first coach in the list by
    // accident.
    QCOMPARE(m_form->writePage->recipientChoice->currentIndex(), -1);
    m_form->writePage->recipientChoice->setCurrentIndex(1);
    // Opening the page again empties the selection, not the fields.
    m_form->openWritePage();
    QVERIFY(coreIdle());
    QCOMPARE(m_form->writePage->recipientChoice->currentIndex(), -1);
    QCOMPARE(m_form->writePage->titleEdit->text(), QStringLiteral("남는 제목"));
}

// Sends twice from the same page, first without and then with a recipient, and neither time may
// the transfer queue be involved.
void TstMessages::sendWithoutAttachment()
{
    m_form->openWritePage();
    QVERIFY(coreIdle());
    m_form->writePage->titleEdit->setText("받는이 없음");
    m_form->writePage->textEdit->setPlainText("내용");
    QSignalSpy stored(m_form->writePage, &WriteMessagePage::messageStored);
    m_form->writePage->sendMessage();
    QVERIFY(coreIdle());
    QCOMPARE(stored.size(), 1);
    // The first value says that the message was stored, the second that it had an attachment.
    QCOMPARE(stored.first(), (QVariantList{true, false}));
    QCOMPARE(m_dialogs->texts(), QStringList{"등록되었습니다."});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Notice);

    // The page is not opened again in between: the text of the first message is still there and is
    // sent once more.
    m_form->writePage->recipientChoice->setCurrentIndex(1);
    m_form->writePage->titleEdit->setText("최코치께");
    m_form->writePage->sendMessage();
    QVERIFY(coreIdle());
    const QList<QStringList> rows = sentRows();
    QCOMPARE(rows.size(), 2);
    // In the order of sentRows: m_type1 = 0 for a coach as recipient, m_type4 = 1 for a student as
    // sender, no recipient, no attachment, and a date that is set.
    QCOMPARE(rows.at(0),
             (QStringList{"1", "0", "1", "0", "1", "1", QString(), "받는이 없음", "내용", QString(), QString(),
                          QString(), "1"}));
    // QCOMPARE takes a null and an empty string as equal, so NULL in the recipient column needs
    // this check of its own.
    QVERIFY(rows.at(0).at(6).isNull());
    QCOMPARE(rows.at(1).at(6), QStringLiteral("2"));
    // The page keeps its contents.
    QCOMPARE(m_form->writePage->titleEdit->text(), QStringLiteral("최코치께"));
    QCOMPARE(m_form->writePage->recipientChoice->currentIndex(), 1);
    QVERIFY(!m_form->transfer().isBusy());
    // Nothing was put into the queue, not even a job that would have been skipped.
    QCOMPARE(m_form->transfer().jobCount(), 0);
}

// The title is checked as typed and the text after trimming; what is stored is trimmed in both
// cases. That is why a single blank is accepted as a title while blanks and line breaks alone are
// refused as a text.
void TstMessages::sendChecks_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("stored"); // title and text, empty when nothing stored
    QTest::newRow("no title") << ""
                              << "내용"
                              << "제목을 입력하세요" << QStringList{};
    QTest::newRow("blank text") << "제목"
                                << "  \n\t \r\n "
                                << "내용을 입력하세요" << QStringList{};
    // The title is checked first, and the first refusal ends the sending, so there is one notice
    // and not two.
    QTest::newRow("no title and no text") << ""
                                          << ""
                                          << "제목을 입력하세요" << QStringList{};
    // The blank passes the check and is then trimmed away, so the stored title is empty.
    QTest::newRow("one-blank title") << " "
                                     << "내용"
                                     << "등록되었습니다." << QStringList{"", "내용"};
    // Only the ends are trimmed: the line break between the two lines of the text stays.
    QTest::newRow("trimmed") << "  제목 "
                             << "\n 내용 줄\n둘째 \n"
                             << "등록되었습니다." << QStringList{"제목", "내용 줄\n둘째"};
}

void TstMessages::sendChecks()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QStringList, stored);
    m_form->writePage->titleEdit->setText(title);
    m_form->writePage->textEdit->setPlainText(text);
    m_form->writePage->sendMessage();
    QVERIFY(coreIdle());
    // Exactly one message per attempt, whether it is a refusal or the confirmation.
    QCOMPARE(m_dialogs->texts(), QStringList{message});
    const QList<QStringList> rows = m_db->rows("select m_title,m_text from mess_list");
    // A row with no expected values wants the table to be empty, not a row of empty fields.
    QCOMPARE(rows, stored.isEmpty() ? QList<QStringList>{} : QList<QStringList>{stored});
}

void TstMessages::textCheck()
{
    // The write page's check of its title field on its own: empty is refused
    // with the notice, a blank is a title.
    QLineEdit edit;
    QVERIFY(!TextCheck(&edit, QStringLiteral("제목을 입력하세요")));
    QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("제목을 입력하세요")});
    QCOMPARE(m_dialogs->messages.at(0).kind, Dialogs::Kind::Notice);
    edit.setText(QStringLiteral(" "));
    QVERIFY(TextCheck(&edit, QStringLiteral("x")));
    // A field that passes shows nothing, so the count is still the one from the refusal above.
    QCOMPARE(m_dialogs->messages.size(), 1);
}

void TstMessages::quotesAndBackslashesStoredAsTyped()
{
    // The title ends with a backslash, which would swallow the closing quote of an SQL string if
    // it were not escaped.
    const QString title = QStringLiteral("it's \"q\" `b` \\ 끝\\");
    // The text holds a real line break as well as a backslash followed by the letter n; the two
    // must not be turned into one another on the way to the table and back.
    const QString text = QStringLiteral("a'b\"c\\d`e\\'\n\\n");
    m_form->writePage->titleEdit->setText(title);
    m_form->writePage->textEdit->setPlainText(text);
    m_form->writePage->sendMessage();
    QVERIFY(coreIdle());
    QCOMPARE(m_dialogs->texts(), QStringList{"등록되었습니다."});
    QCOMPARE(m_db->rows("select m_title,m_text from mess_list"), (QList<QStringList>{{title, text}}));
}

// When the server refuses the row, the student gets an error in place of the confirmation and the
// page keeps what was written, so that it can be shortened and sent again.
void TstMessages::failedInsertIsReported()
{
    // More than the column holds: the server (strict mode) refuses the row.
    const QString text(40000, QChar(0xAC00));
    m_form->writePage->titleEdit->setText("긴 쪽지");
    m_form->writePage->textEdit->setPlainText(text);
    m_form->writePage->sendMessage();
    QVERIFY(coreIdle());
    QCOMPARE(m_dialogs->messages.size(), 1);
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    QVERIFY(!m_dialogs->texts().contains(QStringLiteral("등록되었습니다.")));
    QVERIFY(sentRows().isEmpty());
    QCOMPARE(m_form->writePage->textEdit->toPlainText(), text);
}

// Follows an attachment through its whole way: sendMessage only queues the upload, the end of the
// upload stores the message, and after that the sent list is opened. The checks before settled()
// look at the first step, those after it at the rest.
void TstMessages::attachmentStoredOnlyAfterUpload()
{
    // The clock stands still until the end of the test, because the time becomes part of the
    // file's name on the server.
    FakeClock clock(QDateTime(QDate(2016, 10, 5), QTime(14, 3, 7)));
    QTemporaryDir dir;
    // The quote and the backslash are part of the file name here; the name must be stored whole,
    // neither cut at the backslash nor altered by SQL.
    const QString path = QDir(dir.path()).filePath(QStringLiteral("it's a\\b 자료.hwp"));
    const QByteArray data = randomBytes(2500);
    {
        // The inner block closes the file, which also writes out its buffer, before the upload
        // reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    m_form->openWritePage();
    QVERIFY(coreIdle());
    m_form->writePage->recipientChoice->setCurrentIndex(0);
    m_dialogs->fileAnswers << path;
    m_form->writePage->chooseAttachment();
    QCOMPARE(m_form->writePage->attachmentPath->text(), path);
    m_form->writePage->titleEdit->setText("첨부");
    m_form->writePage->textEdit->setPlainText("파일 보냅니다");
    QSignalSpy storedSpy(m_form->writePage, &WriteMessagePage::messageStored);
    m_form->writePage->sendMessage();

    TransferQueue& queue = m_form->transfer();
    // Looked at before the event loop runs again, so the job is certain to be still waiting in the
    // queue.
    QVERIFY(queue.isBusy());
    QCOMPARE(queue.jobCount(), 1);
    // If there were no job, the empty one used instead would fail the comparisons below rather
    // than end the program.
    const TransferJob upload = queue.job(0).value_or(TransferJob{});
    QCOMPARE(upload.kind, JobKind::MessUp);
    QCOMPARE(upload.localPath, path);
    const QString remote = upload.remotePath;
    // The name is made of the sender's number, the time from the fixed clock (20161005140307), 15
    // random characters and the extension of the local file; nothing else of the original name
    // reaches the server.
    QVERIFY2(QRegularExpression("^/www/academy_1/mess/1_20161005140307_[0-9a-z]{15}\\.hwp$").match(remote).hasMatch(),
             qPrintable(remote));
    // 2500 bytes are given as 2, in whole kB.
    QCOMPARE(upload.sizeKb, QStringLiteral("2"));
    QCOMPARE(upload.displayName, path);
    // Nothing is stored before the upload has ended.
    QVERIFY(sentRows().isEmpty());
    QVERIFY(m_dialogs->texts().isEmpty());

    QVERIFY(settled());
    QCOMPARE(storedSpy.size(), 1);
    QCOMPARE(storedSpy.first(), (QVariantList{true, true}));
    // With an attachment there is no confirmation; the sent list that opens takes its place.
    QCOMPARE(m_dialogs->texts(), QStringList{});
    // The table holds the file name alone; the folder in front of it is not stored.
    const QString stored = remote.mid(remote.lastIndexOf('/') + 1);
    const QList<QStringList> rows = sentRows();
    QCOMPARE(rows.size(), 1);
    // From the recipient on: coach 1, title, text, the name on the server, the original name
    // without its folder, the size and the date flag.
    QCOMPARE(rows.at(0).mid(6), (QStringList{"1", "첨부", "파일 보냅니다", stored, "it's a\\b 자료.hwp", "2", "1"}));
    QFile onServer(m_ftp.path("www/academy_1/mess/" + stored));
    QVERIFY(onServer.open(QIODevice::ReadOnly));
    QVERIFY(onServer.readAll() == data);
    // The sent list is shown with the new message first.
    QCOMPARE(m_form->pages->currentWidget(), m_form->sentPage);
    QCOMPARE(m_form->sentPage->grid->cell(MessageListPage::Title, 1), QStringLiteral("첨부"));
    QCOMPARE(m_form->sentPage->grid->cell(MessageListPage::FileName, 1), QStringLiteral("it's a\\b 자료.hwp"));
    QVERIFY(!m_form->ftp().client.isConnected());
    // The upload went through the default account.
    QVERIFY(m_ftp.recorded().contains(QStringLiteral("USER ") + FtpTestServer::User));
    // The queue ends with a plain disconnect: QUIT, and no ABOR before it.
    const QStringList after = commandsFromLast(m_ftp.recorded(), QStringLiteral("STOR "));
    QVERIFY(!after.isEmpty());
    QCOMPARE(after.last(), QStringLiteral("QUIT"));
    QVERIFY2(!after.contains(QStringLiteral("ABOR")), qPrintable(after.join(", ")));
}

void TstMessages::failedUploadStoresNothingAndKeepsPage()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("notes.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(randomBytes(4000));
    }
    // No folder for attachments on the server: the upload fails.
    const QString mess = m_ftp.path("www/academy_1/mess");
    // Moved aside rather than deleted, so files that earlier tests put there stay.
    QVERIFY(QDir().rename(mess, mess + ".away"));
    m_form->writePage->titleEdit->setText("다시");
    m_form->writePage->textEdit->setPlainText("보내기");
    m_form->writePage->attachmentPath->setText(path);
    m_form->writePage->sendMessage();
    QVERIFY(settled());
    // Put back before the checks: a failing check leaves the function at once, and the later tests
    // need the folder.
    QVERIFY(QDir().rename(mess + ".away", mess));
    QCOMPARE(m_dialogs->messages.size(), 1);
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    QVERIFY(sentRows().isEmpty());
    QCOMPARE(m_form->writePage->titleEdit->text(), QStringLiteral("다시"));
    QCOMPARE(m_form->writePage->textEdit->toPlainText(), QStringLiteral("보내기"));
    QCOMPARE(m_form->writePage->attachmentPath->text(), path);

    // Another try with the same page goes through.
    m_dialogs->clear();
    // Nothing is filled in again, so this also proves that the path kept on the page is enough for
    // a new upload.
    m_form->writePage->sendMessage();
    QVERIFY(settled());
    QVERIFY(m_dialogs->texts().isEmpty());
    QCOMPARE(sentRows().size(), 1);
    // Field 10 is the original name.
    QCOMPARE(sentRows().at(0).at(10), QStringLiteral("notes.txt"));
}

void TstMessages::serverWithoutRequiredTlsIsNamed()
{
    // The settings require TLS of the message box's server, which has none:
    // the student is told which server, and nothing is stored.
    const DeploymentSettings saved = deployment();
    DeploymentSettings d = saved;
    // Only the message box's default account is changed; the profiles' settings stay as they are.
    d.defaultFtp.tls.mode = TlsMode::Required;
    setDeployment(d);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("notes.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(randomBytes(2000));
    }
    m_form->writePage->titleEdit->setText("암호");
    m_form->writePage->textEdit->setPlainText("없이는");
    m_form->writePage->attachmentPath->setText(path);
    m_form->writePage->sendMessage();
    QVERIFY(settled());
    // Taken back before the checks, since a failing check ends the function and would leave the
    // later tests with TLS required.
    setDeployment(saved);
    m_form->ftp().client.close();

    QVERIFY(!m_dialogs->messages.isEmpty());
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    // The expected text comes from the same function the program uses, so the check is about the
    // right text with the right host, not about its wording.
    QCOMPARE(m_dialogs->messages.first().text,
             coremessages::tlsRefusedText(QStringLiteral("FTP"), QStringLiteral("127.0.0.1")));
    QVERIFY(sentRows().isEmpty());
    QCOMPARE(m_form->writePage->attachmentPath->text(), path);
}

void TstMessages::uploadThatEndedWellIsStoredAfterDrop()
{
    // The server confirms the upload and then closes the connection: the file
    // is there (the size check asks on a fresh connection), so the message is stored.
    FtpTestServer dropping;
    QVERIFY2(dropping.start({QStringLiteral("drop-after-stor")}), qPrintable(dropping.error()));
    QVERIFY(QDir().mkpath(dropping.path("www/academy_1/mess")));
    const DeploymentSettings saved = deployment();
    DeploymentSettings d = saved;
    // Only the port differs: host and login are the same as for the shared server.
    d.defaultFtp.port = dropping.port();
    setDeployment(d);

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("report.hwp");
    const QByteArray data = randomBytes(3000);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    m_form->writePage->titleEdit->setText("보고서");
    m_form->writePage->textEdit->setPlainText("첨부합니다");
    m_form->writePage->attachmentPath->setText(path);
    m_form->writePage->sendMessage();
    QVERIFY(settled());
    setDeployment(saved);

    QCOMPARE(m_dialogs->texts(), QStringList{});
    const QList<QStringList> rows = sentRows();
    QCOMPARE(rows.size(), 1);
    // Field 9, the name on the server, since the random part cannot be known beforehand.
    const QString stored = rows.at(0).at(9);
    QFile onServer(dropping.path("www/academy_1/mess/" + stored));
    QVERIFY(onServer.open(QIODevice::ReadOnly));
    QVERIFY(onServer.readAll() == data);
    QVERIFY(!m_form->ftp().client.isConnected());
}

// Three ways for an upload to go wrong: it breaks off, it is refused after the last byte, or it is
// confirmed although the stored size differs. The last one can only be noticed by comparing sizes.
void TstMessages::brokenUploadStoresNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("cut after 100 kB with 426") << QStringLiteral("stor-cut");
    QTest::newRow("whole file answered 552") << QStringLiteral("stor-refused-at-end");
    QTest::newRow("server keeps another size") << QStringLiteral("stor-short");
}

void TstMessages::brokenUploadStoresNothing()
{
    // The server holds a part, all, or a wrong-sized copy of the attachment,
    // but the upload did not arrive as it was sent: no message may point at
    // that file.
    QFETCH(QString, fault);
    FtpTestServer faulty;
    QVERIFY2(faulty.start({fault}), qPrintable(faulty.error()));
    QVERIFY(QDir().mkpath(faulty.path("www/academy_1/mess")));
    const DeploymentSettings saved = deployment();
    DeploymentSettings d = saved;
    d.defaultFtp.port = faulty.port();
    setDeployment(d);

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("발표.ppt");
    // 307200 bytes, well beyond the 100 kB after which the first fault cuts the transfer.
    const QByteArray data = randomBytes(300 * 1024);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    m_form->writePage->titleEdit->setText("발표 자료");
    m_form->writePage->textEdit->setPlainText("첨부합니다");
    m_form->writePage->attachmentPath->setText(path);
    m_form->writePage->sendMessage();
    QVERIFY(settled());
    setDeployment(saved);

    // One error and no more, even though both the transfer and the sending have failed.
    QCOMPARE(m_dialogs->messages.size(), 1);
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    QVERIFY(!m_dialogs->texts().contains(QStringLiteral("등록되었습니다.")));
    QVERIFY(sentRows().isEmpty());
    // A failed upload must leave the student's own file untouched.
    QFile local(path);
    QVERIFY(local.open(QIODevice::ReadOnly));
    QVERIFY(local.readAll() == data);
    QCOMPARE(m_form->writePage->attachmentPath->text(), path);
    QCOMPARE(m_form->writePage->titleEdit->text(), QStringLiteral("발표 자료"));
    QVERIFY(!m_form->ftp().client.isConnected());
}

void TstMessages::cutDownloadIsNamedAndKept()
{
    // The server cuts the attachment and confirms it with 226: the student
    // is told, and the part stays for the next download to continue.
    FtpTestServer cutting;
    QVERIFY2(cutting.start({QStringLiteral("retr-cut-226")}), qPrintable(cutting.error()));
    // 204801 bytes.
    const QByteArray data = randomBytes(200 * 1024 + 1);
    QVERIFY(QDir().mkpath(cutting.path("www/academy_1/mess")));
    {
        QFile f(cutting.path("www/academy_1/mess/2_20240301090000_cut.hwp"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    const DeploymentSettings saved = deployment();
    DeploymentSettings d = saved;
    d.defaultFtp.port = cutting.port();
    setDeployment(d);
    Message m{2, 1, 1, 0, "잘린 첨부"};
    m.file1 = "2_20240301090000_cut.hwp";
    m.file1name = "cut.hwp";
    m.size1 = "195";
    addMessage(m);
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    QTemporaryDir folder;
    m_dialogs->folderAnswers << folder.path();
    // Selecting the file name cell starts the download; the folder comes from the answer queued
    // above.
    m_form->receivedPage->grid->selectCell(MessageListPage::FileName, 1);
    QVERIFY(m_form->transfer().isBusy());
    QVERIFY(settled());
    setDeployment(saved);

    QCOMPARE(m_dialogs->messages.size(), 1);
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    // The error names the attachment as the student knows it, not by its name on the server.
    QVERIFY(m_dialogs->texts().first().contains(QStringLiteral("cut.hwp")));
    // The part is the download's own, beside the name it would take.
    const QStringList names = QDir(folder.path()).entryList(QDir::Files);
    QCOMPARE(names.size(), 1);
    // The unfinished file carries 16 hexadecimal digits and .part after the wanted name, so it
    // cannot be taken for the complete attachment.
    QVERIFY2(QRegularExpression(QStringLiteral("^cut\\.hwp\\.[0-9a-f]{16}\\.part$")).match(names.first()).hasMatch(),
             qPrintable(names.first()));
    QFile part(QDir(folder.path()).filePath(names.first()));
    QVERIFY(part.open(QIODevice::ReadOnly));
    const QByteArray kept = part.readAll();
    // Something has to be there, but not the whole file; together with the next check this makes
    // it a true beginning of the data, which a later download can add to.
    QVERIFY(kept.size() > 0 && kept.size() < data.size());
    QVERIFY(kept == data.left(kept.size()));
    QVERIFY(!m_form->ftp().client.isConnected());
}

void TstMessages::sendDuringTransfer()
{
    TransferQueue& queue = m_form->transfer();
    // The queue busy as while a transfer runs (none is started here).
    queue.clearJobs();
    // Makes the queue report itself as busy without running anything, so no server and no timing
    // are involved.
    queue.holdBusy();
    m_form->writePage->titleEdit->setText("제목");
    m_form->writePage->textEdit->setPlainText("내용");
    // The file need not exist: the sending is refused before the path is used.
    m_form->writePage->attachmentPath->setText("/tmp/some file.txt");
    m_form->writePage->sendMessage();
    QCOMPARE(m_dialogs->messages.size(), 1);
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Notice);
    QVERIFY(m_dialogs->texts().first().contains(QStringLiteral("전송 중에는")));
    QVERIFY(sentRows().isEmpty());
    // The refused attachment must not wait in the queue and go out later, after the student was
    // told that it cannot be sent.
    QCOMPARE(queue.jobCount(), 0);

    // Without attachment the message is stored; the queue is left as it is.
    m_dialogs->clear();
    m_form->writePage->attachmentPath->clear();
    m_form->writePage->sendMessage();
    QVERIFY(coreIdle());
    QCOMPARE(m_dialogs->texts(), QStringList{"등록되었습니다."});
    QCOMPARE(sentRows().size(), 1);
    QVERIFY(queue.isBusy());
    QCOMPARE(queue.jobCount(), 0);
    QVERIFY(!queue.isRunning());
    // Lifts the hold set above; otherwise the queue stays busy and settled() in the next init()
    // would wait out its 30 seconds and fail.
    queue.endQueue();
}

void TstMessages::attachmentDownload()
{
    // 65541 bytes.
    const QByteArray data = randomBytes(64 * 1024 + 5);
    {
        QFile f(m_ftp.path("www/academy_1/mess/2_20240301090000_abc.hwp"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    Message m{2, 1, 1, 0, "첨부 있음"};
    m.file1 = "2_20240301090000_abc.hwp";
    // The sender's name can contain a folder written with backslashes; only its last part,
    // notes.hwp, may become the local file name, while the display name stays complete.
    m.file1name = "sub\\notes.hwp";
    m.size1 = "64";
    addMessage(m);
    Message one{2, 1, 1, 0, "한 글자"};
    // A file name of a single character stands for no attachment. This message is stored last and
    // so takes row 1; the real attachment is in row 2.
    one.file1 = "x";
    one.file1name = "x";
    addMessage(one);
    m_form->openReceivedList();
    QVERIFY(coreIdle());

    // One character is no attachment: no folder is asked for.
    m_form->receivedPage->grid->selectCell(MessageListPage::FileName, 1);
    QVERIFY(!m_form->transfer().isBusy());

    QTemporaryDir folder;
    // Two answers for what should be one question: the one left over shows further down that the
    // refused download did not ask for a folder.
    m_dialogs->folderAnswers << folder.path() << folder.path();
    m_form->receivedPage->grid->selectCell(MessageListPage::FileName, 2);
    TransferQueue& queue = m_form->transfer();
    QVERIFY(queue.isBusy());
    QCOMPARE(queue.jobCount(), 1);
    // Copied before the event loop runs again, while the job is still in the queue.
    const TransferJob download = queue.job(0).value_or(TransferJob{});
    QCOMPARE(download.kind, JobKind::MessDown);
    QCOMPARE(download.localPath, QDir(folder.path()).filePath("notes.hwp"));
    QCOMPARE(download.remotePath, QStringLiteral("/www/academy_1/mess/2_20240301090000_abc.hwp"));
    QCOMPARE(download.sizeKb, QStringLiteral("64"));
    QCOMPARE(download.displayName, QStringLiteral("sub\\notes.hwp"));

    // A second download while this one runs is refused.
    m_form->receivedPage->grid->selectCell(MessageListPage::FileName, 2);
    QCOMPARE(m_dialogs->texts(), QStringList{"현재 다운로드 중일때는 다운이 되지 않습니다."});
    QCOMPARE(m_dialogs->folderAnswers.size(), 1);

    QVERIFY(settled());
    // Still the refusal alone: a download that ends well shows no message.
    QCOMPARE(m_dialogs->texts().size(), 1);
    QFile f(QDir(folder.path()).filePath("notes.hwp"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == data);
    // The finished file is alone in the folder, so no .part file is left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"notes.hwp"});
    QVERIFY(!m_form->ftp().client.isConnected());
    // A plain disconnect here too: QUIT, and no ABOR before it.
    const QStringList after = commandsFromLast(m_ftp.recorded(), QStringLiteral("RETR "));
    QVERIFY(!after.isEmpty());
    QCOMPARE(after.last(), QStringLiteral("QUIT"));
    QVERIFY2(!after.contains(QStringLiteral("ABOR")), qPrintable(after.join(", ")));
}

void TstMessages::hostileAttachmentNameRefused()
{
    Message m{2, 1, 1, 0, "위험"};
    m.file1 = "2_x.hwp";
    // The part after the last backslash is "..", which names the parent folder and not a file, so
    // no local name can be made from it.
    m.file1name = "..\\..\\..";
    m.size1 = "1";
    addMessage(m);
    m_form->openReceivedList();
    QVERIFY(coreIdle());
    QTemporaryDir outer;
    // The chosen folder lies inside another one, so a file written one level too high would show
    // up in outer.
    const QString folder = QDir(outer.path()).filePath("in");
    QVERIFY(QDir().mkpath(folder));
    m_dialogs->folderAnswers << folder;
    m_form->receivedPage->grid->selectCell(MessageListPage::FileName, 1);
    // Refused before a job is queued; the server is not asked at all.
    QVERIFY(!m_form->transfer().isBusy());
    QCOMPARE(m_dialogs->messages.size(), 1);
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"in"});
    QVERIFY(QDir(folder).isEmpty());
}

// The main window's button has to lead to the first page of the received list, read anew, wherever
// the message box was left.
void TstMessages::mainWindowOpensReceivedList()
{
    m_form->openSentList();
    QVERIFY(coreIdle());
    m_form->receivedPage->showNextPage();
    QVERIFY(coreIdle());
    // Stored after the earlier listings, so it can only appear if the list is read again.
    addMessage({2, 1, 1, 0, "새로 온 쪽지"});
    m_form1->openMessageBox();
    QVERIFY(coreIdle());
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->pages->currentWidget(), m_form->receivedPage);
    QCOMPARE(m_form->receivedPage->currentPage(), 1);
    QCOMPARE(column(m_form->receivedPage->grid, MessageListPage::Title), QStringList{"새로 온 쪽지"});
    QVERIFY(m_form->progressPanel->isHidden());
    // Hidden again, as the window is shared with the tests that follow.
    m_form->hide();
}

void TstMessages::tabsShrunkAfterLogin()
{
    // What the login found: today's figures read, no record yet.
    usecases::AfterLogin found;
    // Only this field is set; the others keep their defaults, which stand for no record yet.
    found.figuresRead = true;
    m_form1->initAfterLogin(found);
    QVERIFY(coreIdle());
    m_form->show();
    QTabBar* tabs = m_form->pages->tabBar();
    // The pages keep their tabs; they are only made too small to be seen, at most 2 by 2 pixels,
    // and the pages are changed by the header images instead.
    QCOMPARE(tabs->count(), 3);
    QVERIFY2(tabs->tabRect(0).width() <= 2 && tabs->tabRect(0).height() <= 2,
             qPrintable(QStringLiteral("%1x%2").arg(tabs->tabRect(0).width()).arg(tabs->tabRect(0).height())));
    m_form->hide();
}

void TstMessages::designerNamesStay_data()
{
    // Each control is found by its designer name, and by that name only.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QWidget*>("control");
    // The rows carry pointers to the controls themselves; m_form lives until cleanupTestCase, so
    // they stay valid for all rows.
    MessageBoxWindow* f = m_form.get();
    // The names do not follow the pages: Image5 and Image6 belong to the sent page, while Image1
    // to Image4 are in the header. A new control with one of these names makes its row fail, since
    // the name has to be unique.
    const QList<QPair<const char*, QWidget*>> controls = {
        {"Panel1", f->headerPanel},
        {"Image1", f->headerPicture},
        {"Image2", f->receivedButton},
        {"Image3", f->sentButton},
        {"Image4", f->writeButton},
        {"PageControl1", f->pages},
        {"ProgressPanel", f->progressPanel},
        {"TabSheet1", f->receivedPage},
        {"GroupBox1", f->receivedPage->listBox},
        {"MessReGrid", f->receivedPage->grid},
        {"AppPre", f->receivedPage->previousButton},
        {"AppNext", f->receivedPage->nextButton},
        {"DaSearch", f->receivedPage->deleteButton},
        {"GroupBox4", f->receivedPage->viewBox},
        {"MessView", f->receivedPage->messageView},
        {"SpeedButton2", f->receivedPage->closeButton},
        {"TabSheet2", f->sentPage},
        {"GroupBox2", f->sentPage->listBox},
        {"MessSeGrid", f->sentPage->grid},
        {"Image5", f->sentPage->previousButton},
        {"Image6", f->sentPage->nextButton},
        {"GroupBox5", f->sentPage->viewBox},
        {"MessSeView", f->sentPage->messageView},
        {"SpeedButton3", f->sentPage->closeButton},
        {"TabSheet3", f->writePage},
        {"GroupBox3", f->writePage->box},
        {"JvLabel11", f->writePage->recipientLabel},
        {"MessReid", f->writePage->recipientChoice},
        {"JvLabel1", f->writePage->titleLabel},
        {"MessTitle", f->writePage->titleEdit},
        {"JvLabel2", f->writePage->textLabel},
        {"MessText", f->writePage->textEdit},
        {"JvLabel3", f->writePage->attachmentLabel},
        {"DaFile1", f->writePage->attachmentPath},
        {"DaSearch1", f->writePage->chooseFileButton},
        {"MessSend", f->writePage->sendButton},
    };
    for (const auto& [name, control] : controls)
        QTest::newRow(name) << QString::fromLatin1(name) << control;
}

void TstMessages::designerNamesStay()
{
    QFETCH(QString, name);
    QFETCH(QWidget*, control);
    QCOMPARE(m_form->objectName(), QStringLiteral("Form5"));
    // Checked before the search, so that a control that was never created is reported as such.
    QVERIFY(control);
    // Searches the whole tree below the window and not just its direct children, so the controls
    // inside the pages are found too.
    const QList<QWidget*> found = m_form->findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first(), control);
}

// The demo academy's messages of 김민준 (member 1 of branch 1), received and
// sent, page 1: names, titles and attachment names fit their columns whole,
// as measured with the grid's font. A date with its time is wider than its
// 80 pixels: it is cut and shown whole as the tooltip.
void TstMessages::demoListsAreLegible()
{
    const DeploymentSettings saved = deployment();
    // Called for its effect on the settings, the returned copy is not needed; the old settings are
    // put back further down.
    mainfixture::academyDeployment(academyEnv("ACADEMY_DB_NAME_A"), academyEnv("ACADEMY_DB_NAME_B"));
    // A core of its own, because the shared one works with the test database. It is declared
    // before the window that uses it and therefore outlives it.
    CoreThread core;
    mainfixture::applyProfile(core, nullptr, 1);
    MessageBoxWindow demo(core);
    QSignalSpy received(demo.receivedPage, &MessageListPage::pageListed);
    QSignalSpy sent(demo.sentPage, &MessageListPage::pageListed);
    demo.openReceivedList();
    // Asked for without waiting for the received list; both listings have to come through, each
    // reported once.
    demo.openSentList();
    QTRY_VERIFY_WITH_TIMEOUT(!core.isBusy(), 30000);
    // The lists have been read by now, so the shared settings can return before any check has a
    // chance to end the function.
    setDeployment(saved);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().first().toBool(), true);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().first().toBool(), true);

    for (MessageListPage* list :
         {static_cast<MessageListPage*>(demo.receivedPage), static_cast<MessageListPage*>(demo.sentPage)}) {
        StringGrid* grid = list->grid;
        // A blank list already has two rows, the heading and an empty one, so more than two means
        // at least two messages to measure.
        QVERIFY(grid->gridRowCount() > 2);
        // The space the style leaves beside the text of a cell; it is taken off on both sides
        // below.
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        const QFontMetrics metrics(grid->font());
        for (int row = 1; row < grid->gridRowCount(); ++row) {
            for (int column : {MessageListPage::Party, MessageListPage::Title, MessageListPage::FileName}) {
                const QString text = grid->cell(column, row);
                // One pixel goes to the grid line and the margin counts twice: a column of 80
                // pixels with a margin of 3 has 80 - 1 - 6 = 73 pixels for its text.
                const int room = grid->columnWidth(column) - 1 - 2 * margin;
                QVERIFY2(metrics.horizontalAdvance(text) <= room,
                         qPrintable(QStringLiteral("%1: %2 of %3 pixels")
                                        .arg(text)
                                        .arg(metrics.horizontalAdvance(text))
                                        .arg(room)));
                // A tooltip appears only for a cut text, so an empty one confirms with the grid's
                // own reckoning what was measured above.
                QVERIFY(grid->toolTipAt(column, row).isEmpty());
            }
            const QString sent = grid->cell(MessageListPage::SentDate, row);
            // The opposite case: the date does not fit, so the tooltip has to give it in full.
            QVERIFY(grid->isCut(MessageListPage::SentDate, row));
            QCOMPARE(grid->toolTipAt(MessageListPage::SentDate, row), sent);
        }
        // The headings from Party to FileName must fit as well, the date columns included. The
        // loop relies on the column numbers between the two following one another.
        for (int column = MessageListPage::Party; column <= MessageListPage::FileName; ++column)
            QVERIFY2(!grid->isCut(column, 0), qPrintable(grid->cell(column, 0)));
    }
}

// Supplies main() with the application object that widgets need. The include after it brings in
// the class's moc code, which is necessary because the class with Q_OBJECT is declared in a source
// file and not in a header.
QTEST_MAIN(TstMessages)
#include "tst_messages.moc"
