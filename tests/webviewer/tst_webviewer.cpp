#include "academy.h"
#include "app/coremessages.h"
#include "fakes.h"
#include "mainfixture.h"

#include "core/db/database.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "gui/homework/homeworklistpage.h"
#include "gui/webviewer/browsersetup.h"
#include "gui/webviewer/webviewerwindow.h"
#include "gui/widgets/stringgrid.h"

#include <QApplication>
#include <QStackedWidget>
#include <QtTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

const QString kFirst = QStringLiteral("1_20240305101010.wav");
const QString kSecond = QStringLiteral("1_20240305111111.wav");

// The student's homework list with one record of two recordings (slot 3
// holds a three-character text, which is no recording), and the viewer.
struct Fixture {
    TestDatabase tdb;
    mainfixture::TestHome home;
    FakeDialogs dialogs;
    Database db;
    MainFtpSession ftp;
    TransferQueue transfer{ftp.IdFTP1, [] {}};
    QStackedWidget pages;
    QWidget* page = new QWidget;
    std::unique_ptr<HomeworkListPage> list;
    WebViewerWindow form4;

    Fixture()
    {
        coremessages::speakFor(db);
        coremessages::speakFor(ftp);
        if (!tdb.isValid())
            return;
        pages.addWidget(page);
        list = std::make_unique<HomeworkListPage>(&pages, page, db, ftp, transfer);
        list->viewer = [this] { return &form4; };
        mainfixture::academyDeployment(tdb.name(), tdb.name());
        mainfixture::applyProfile(db, nullptr, 1);
        mainfixture::setStudent(QStringLiteral("1"));
        tdb.exec("insert into members (m_academy, m_id, m_pw, m_name) values ('1', 'kim', 'pw', '김학생')");
        tdb.exec(QStringLiteral("insert into app_list (m_academy, m_members, m_appdate, m_item1, m_item12, m_item13) "
                                "values ('1', 1, '2024-03-05', '%1', '%2', 'abc')")
                     .arg(kFirst, kSecond)
                     .toUtf8());
        list->listPage(QStringLiteral("1"), 1);
    }

    static QUrl playUrl(const QString& file)
    {
        return QUrl(qEnvironmentVariable("ACADEMY_WEB_URL") + "play.php?academy=1&file=" + file);
    }
};

// The viewer's browser as the engine's view.
QWebEngineView* browserOf(const WebViewerWindow& form)
{
    return qobject_cast<QWebEngineView*>(form.browser());
}

QVariant evaluate(QWebEngineView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning("script did not answer: %s", qPrintable(script));
    return result;
}

// Selects a recording cell and waits until the page it opens has loaded.
bool playAndWait(Fixture& f, int column, const QUrl& expected)
{
    f.list->grid->selectCell(column, 1);
    QWebEngineView* view = browserOf(f.form4);
    if (!view)
        return false;
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    return loaded.wait(20000) && loaded.at(0).at(0).toBool() && view->url() == expected;
}

} // namespace

class TestWebViewer : public QObject {
    Q_OBJECT

private slots:
    void window();
    void blankBeforeFirstPlayNeedsNoBrowser();
    void playsAndReplacesInTheSameWindow();
    void shortCellPlaysNothing();
    void closingGoesToBlankPage();
};

void TestWebViewer::window()
{
    WebViewerWindow form4;
    QCOMPARE(form4.windowTitle(), QStringLiteral("동영상재생"));
    QVERIFY(!form4.isVisible());
    QVERIFY(!(form4.windowFlags() & Qt::WindowStaysOnTopHint));
}

void TestWebViewer::blankBeforeFirstPlayNeedsNoBrowser()
{
    WebViewerWindow form4;
    form4.navigate(QStringLiteral("About:blank"));
    QVERIFY(!browserOf(form4));
    QVERIFY(!form4.isVisible());
    form4.close();
    QVERIFY(!browserOf(form4));
}

void TestWebViewer::playsAndReplacesInTheSameWindow()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    QVERIFY(playAndWait(f, HomeworkListPage::Recording1, Fixture::playUrl(kFirst)));
    QVERIFY(f.form4.isVisible());
    QWebEngineView* view = browserOf(f.form4);
    // The academy's play page, for this recording.
    QCOMPARE(evaluate(view, "document.getElementById('file').textContent").toString(), kFirst);
    QCOMPARE(evaluate(view, "document.getElementById('player').getAttribute('src')").toString(),
             "/recordings/1/" + kFirst);

    QVERIFY(playAndWait(f, HomeworkListPage::Recording2, Fixture::playUrl(kSecond)));
    QCOMPARE(browserOf(f.form4), view);
    QVERIFY(f.form4.isVisible());
    QCOMPARE(evaluate(view, "document.getElementById('file').textContent").toString(), kSecond);
    QCOMPARE(f.form4.findChildren<QWebEngineView*>().size(), 1);
}

void TestWebViewer::shortCellPlaysNothing()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    QCOMPARE(f.list->grid->cell(HomeworkListPage::Recording3, 1), QStringLiteral("abc"));
    f.list->grid->selectCell(HomeworkListPage::Recording3, 1);
    QVERIFY(!browserOf(f.form4));
    QVERIFY(!f.form4.isVisible());

    QVERIFY(playAndWait(f, HomeworkListPage::Recording1, Fixture::playUrl(kFirst)));
    QSignalSpy started(browserOf(f.form4), &QWebEngineView::loadStarted);
    f.list->grid->selectCell(HomeworkListPage::Recording3, 1);
    QVERIFY(!started.wait(300));
    QCOMPARE(browserOf(f.form4)->url(), Fixture::playUrl(kFirst));
}

void TestWebViewer::closingGoesToBlankPage()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    QVERIFY(playAndWait(f, HomeworkListPage::Recording1, Fixture::playUrl(kFirst)));
    QWebEngineView* view = browserOf(f.form4);

    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    QVERIFY(f.form4.close());
    QVERIFY(!f.form4.isVisible());
    QVERIFY(loaded.wait(20000));
    QCOMPARE(view->url(), QUrl(QStringLiteral("about:blank")));
    // The player is gone with its page.
    QCOMPARE(evaluate(view, "document.getElementById('player') === null").toBool(), true);

    // The window stays for the next play, which loads the page afresh.
    QVERIFY(playAndWait(f, HomeworkListPage::Recording1, Fixture::playUrl(kFirst)));
    QVERIFY(f.form4.isVisible());
    QCOMPARE(browserOf(f.form4), view);
    QCOMPARE(evaluate(view, "document.getElementById('file').textContent").toString(), kFirst);
}

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    webviewer::prepareBeforeApplication();
    QApplication app(argc, argv);
    TestWebViewer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webviewer.moc"
