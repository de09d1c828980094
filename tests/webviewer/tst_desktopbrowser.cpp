// The viewer of a build without the browser module (a Qt without WebEngine,
// the Windows build's): each page but the blank one goes to the desktop's
// browser, the window is not to be shown, and a browser that cannot be
// started gets the viewer's own message.

#include "fakes.h"

#include "gui/webviewer/webviewerwindow.h"

#include <QApplication>
#include <QtTest>

class TstDesktopBrowser : public QObject {
    Q_OBJECT
private slots:
    void pagesGoToTheDesktopBrowser_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("opened");
        const QString first = QStringLiteral("http://academy.example/play.php?academy=7&file=1_20240305101010.wav");
        const QString second = QStringLiteral("http://academy.example/play.php?academy=7&file=1_20240305111111.wav");
        QTest::newRow("the blank page of the login") << QStringList{QStringLiteral("About:blank")} << QStringList{};
        QTest::newRow("one recording") << QStringList{first} << QStringList{first};
        QTest::newRow("two recordings, the blank page between")
            << QStringList{first, QStringLiteral("About:blank"), second} << QStringList{first, second};
    }
    void pagesGoToTheDesktopBrowser()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, opened);
        FakeDialogs dialogs;
        FakeShell shell;
        WebViewerWindow viewer;
        QVERIFY(!WebViewerWindow::showsPages());
        for (const QString& address : addresses)
            viewer.navigate(address);
        QStringList targets;
        for (const FakeShell::Opened& o : shell.opened) {
            QCOMPARE(o.what, QStringLiteral("address"));
            targets << o.target;
        }
        QCOMPARE(targets, opened);
        QCOMPARE(viewer.address(), addresses.last());
        QVERIFY(!viewer.browser());
        QVERIFY(dialogs.messages.isEmpty());
        // Closing the viewer sends nothing more to the desktop's browser.
        QVERIFY(viewer.prepareToClose());
        QCOMPARE(shell.opened.size(), opened.size());
    }

    void aBrowserThatCannotStartIsReported()
    {
        FakeDialogs dialogs;
        FakeShell shell;
        shell.result = false;
        WebViewerWindow viewer;
        viewer.navigate(QStringLiteral("http://academy.example/play.php?academy=7&file=1_20240305101010.wav"));
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("웹 브라우저를 시작할 수 없습니다.")});
        QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Error);
    }
};

QTEST_MAIN(TstDesktopBrowser)
#include "tst_desktopbrowser.moc"
