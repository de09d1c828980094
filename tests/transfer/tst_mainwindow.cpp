// The main window's transfer parts as the window wires them: its progress
// panel and its completion handler on the window's own job table.

#include "fakes.h"
#include "transferfixture.h"

#include "app/mainwindow.h"
#include "core/transfer/completion.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "gui/homework/homeworksave.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/progresspanel.h"

#include <QStackedWidget>
#include <QtTest>

using namespace transferfixture;

// Builds the real MainWindow and checks its transfer parts in place. The first test looks at where
// the progress panel sits, the second runs jobs through the window's own queue, client and
// completion handler. A queue is over when inProgress falls back to 0, which needs a running event
// loop, and the results are read after that.
class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void progressPanelPlace();
    void completionHandlerFollowsJobs();
};

void TstMainWindow::progressPanelPlace()
{
    MainWindow form1;
    QVERIFY(form1.progressPanel);
    QCOMPARE(form1.progressPanel->parentWidget(), &form1);
    QCOMPARE(form1.progressPanel->geometry(), QRect(292, 271, 377, 89));
    // isHidden() asks about the panel's own state. isVisible() would be false here anyway, as the
    // window itself is not shown.
    QVERIFY(form1.progressPanel->isHidden());
    // Above the pages.
    const QObjectList stack = form1.children();
    // Qt draws sibling widgets in the order of the children list, so a later index means on top.
    QVERIFY(stack.indexOf(form1.progressPanel) > stack.indexOf(form1.pageList));
}

void TstMainWindow::completionHandlerFollowsJobs()
{
    qputenv("MW_SECOND_MS", "20");
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY(writeFile(server.path("public_html/academy_2/datastu/a.pdf"), sampleBytes(3000)));
    QTemporaryDir local;

    MainWindow form1;
    useServer(form1.ftp().client, server.port());
    TransferQueue& queue = form1.transfer();

    QVERIFY(queue.start(
        {*jobFromRow({"datadown", local.filePath("a.pdf"), "/public_html/academy_2/datastu/a.pdf", "2", "a.pdf"}),
         *jobFromRow({"datadown", local.filePath("b.pdf"), "/public_html/academy_2/datastu/b.pdf", "2", "b.pdf"})}));
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isBusy(), 30000);
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Error);
    QVERIFY(dialogs.messages.first().text.contains(QStringLiteral("\nb.pdf\n")));
    QCOMPARE(readFile(local.filePath("a.pdf")), sampleBytes(3000));

    // A recording that does not reach the server: the save picture comes
    // back, the student is asked to save again, and no record is written.
    dialogs.clear();
    form1.homeworkSave->saveButton->setEnabled(false);
    QVERIFY(queue.start({*jobFromRow(
        {"dataup", local.filePath("none.wav"), "/public_html/academy_2/appstu/none.wav", "5", "none.wav"})}));
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isBusy(), 30000);
    QCOMPARE(dialogs.texts(), QStringList{QString::fromUtf8(completiontext::uploadFailed)});
    QVERIFY(form1.homeworkSave->saveButton->isEnabled());
    QVERIFY(!form1.ftp().client.isConnected());
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
