// Every window and page of the main program opened once on a fresh start, as
// main() makes them: each appears under its designer name, also those that
// are only built when they are first shown.

#include "academy.h"
#include "fakes.h"
#include "mainfixture.h"

#include "app/mainwindow.h"
#include "gui/homework/recordingdeletiondialog.h"
#include "gui/login/loginwindow.h"
#include "gui/messages/messageboxwindow.h"
#include "gui/webviewer/webviewerwindow.h"
#include "gui/widgets/mainpage.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/progresspanel.h"

#include <QApplication>
#include <QComboBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

QStringList topLevelNames()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets())
        names << w->objectName();
    return names;
}

void click(QWidget* window, const char* name)
{
    auto* picture = window->findChild<PictureButton*>(QString::fromLatin1(name));
    QVERIFY2(picture, name);
    QVERIFY2(picture->isVisible(), name);
    QTest::mouseClick(picture, Qt::LeftButton);
}

} // namespace

class TstWindows : public QObject {
    Q_OBJECT
private slots:
    void everyWindowAndPageOpensOnce();
};

void TstWindows::everyWindowAndPageOpensOnce()
{
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    mainfixture::TestHome home;
    FakeDialogs dialogs;

    // The login window first, filled in by the start-up sequence; the main
    // window's first page gets its controls as the window is shown.
    MainWindow form1(nullptr, MainWindow::FirstPage::AtFirstShow);
    QVERIFY(!form1.recordingPage);
    LoginWindow form2;
    form1.loginWindow = &form2;
    form2.setTargets(form1.loginTargets());
    form1.startUp();
    QCOMPARE(form2.academyCombo->count(), 6);
    form2.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form2));
    form1.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form1));
    for (const char* name : {"AppButton1", "AppButton4", "Image19", "Image16", "Label2"}) {
        auto* control = form1.recordingSheet->findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY2(control && control->isVisible(), name);
    }
    QVERIFY(form1.progressPanel && form1.progressPanel->isHidden());
    QCOMPARE(form1.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form2.objectName(), QStringLiteral("Form2"));
    QVERIFY(form2.isVisible());
    QVERIFY(!form1.isEnabled());
    QCOMPARE(form1.pageList->currentWidget()->objectName(), QStringLiteral("JvStandardPage1"));
    // The windows not on screen at start do not exist yet.
    const QStringList atStart = topLevelNames();
    for (const char* name : {"Form4", "Form5", "Form6"})
        QVERIFY2(!atStart.contains(QString::fromLatin1(name)), name);
    // (A copy of this test run by someone else at the same time would be told
    // of here; that is the single-instance rule's business, not this test's.)
    dialogs.clear();

    // Logged in as a student of branch 1.
    DeploymentSettings d = mainfixture::academyDeployment(db.name(), db.name());
    setDeployment(d);
    mainfixture::applyProfile(form1.core(), &form1.ftp(), 1);
    mainfixture::setStudent(QStringLiteral("1"));
    form1.setEnabled(true);
    form2.hide();

    // The main window's pages, through the title-bar pictures.
    struct Page {
        const char* button;
        const char* sheet;
        const char* control;
    };
    for (const Page& p :
         {Page{"AppButton2", "JvStandardPage2", "AppMainGrid"}, Page{"Image9", "JvStandardPage3", "DaGrid"},
          Page{"Image10", "JvStandardPage1", "AppButton1"}}) {
        click(form1.pageList->currentWidget(), p.button);
        QCOMPARE(form1.pageList->currentWidget()->objectName(), QString::fromLatin1(p.sheet));
        QWidget* control = form1.pageList->currentWidget()->findChild<QWidget*>(QString::fromLatin1(p.control));
        QVERIFY2(control, p.control);
        QVERIFY2(control->isVisible(), p.control);
    }

    // The message box, on its received page, tabs out of sight as at start.
    click(form1.recordingSheet, "AppButton3");
    MessageBoxWindow* form5 = form1.messageBox();
    QVERIFY(QTest::qWaitForWindowExposed(form5));
    QCOMPARE(form5->objectName(), QStringLiteral("Form5"));
    QCOMPARE(form5->pages->objectName(), QStringLiteral("PageControl1"));
    QVERIFY(form5->pages->tabBar()->styleSheet().contains(QStringLiteral("width: 1px; height: 1px;")));
    QCOMPARE(form5->pages->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
    for (const auto& [button, page] :
         {std::pair{form5->sentButton, "TabSheet2"}, std::pair{form5->writeButton, "TabSheet3"},
          std::pair{form5->receivedButton, "TabSheet1"}}) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(form5->pages->currentWidget()->objectName(), QString::fromLatin1(page));
        QVERIFY(form5->pages->currentWidget()->isVisible());
    }
    QCOMPARE(form1.messageBox(), form5);

    // The viewer and the deletion dialog.
    WebViewerWindow* form4 = form1.webViewer();
    form4->show();
    QVERIFY(QTest::qWaitForWindowExposed(form4));
    QCOMPARE(form4->objectName(), QStringLiteral("Form4"));
    RecordingDeletionDialog* form6 = form1.deletionDialog();
    form6->show();
    QVERIFY(QTest::qWaitForWindowExposed(form6));
    QCOMPARE(form6->objectName(), QStringLiteral("Form6"));
    QCOMPARE(form1.webViewer(), form4);
    QCOMPARE(form1.deletionDialog(), form6);
    // None of them keeps the program running once the main window closes.
    for (QWidget* w : {static_cast<QWidget*>(form4), static_cast<QWidget*>(form5), static_cast<QWidget*>(form6)})
        QVERIFY(!w->testAttribute(Qt::WA_QuitOnClose));

    // The pages' lists have been read by the core without a message.
    QTRY_VERIFY_WITH_TIMEOUT(!form1.core().isBusy(), 30000);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.texts().join('\n')));
}

QTEST_MAIN(TstWindows)
#include "tst_windows.moc"
