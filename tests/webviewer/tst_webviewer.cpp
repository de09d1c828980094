#include "academy.h"
#include "app/coremessages.h"
#include "fakes.h"
#include "mainfixture.h"

#include "core/usecases/corethread.h"
#include "gui/homework/homeworklistpage.h"
#include "gui/webviewer/browsersetup.h"
#include "gui/webviewer/webviewerwindow.h"
#include "gui/widgets/stringgrid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtEndian>
#include <QtTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>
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
    CoreThread core;
    QStackedWidget pages;
    QWidget* page = new QWidget;
    std::unique_ptr<HomeworkListPage> list;
    WebViewerWindow form4;
    bool listed = false; // the list page was read in full

    Fixture()
    {
        coremessages::speakFor(core);
        if (!tdb.isValid())
            return;
        pages.addWidget(page);
        list = std::make_unique<HomeworkListPage>(&pages, page, core);
        list->viewer = [this] { return &form4; };
        mainfixture::academyDeployment(tdb.name(), tdb.name());
        mainfixture::applyProfile(core, nullptr, 1);
        mainfixture::setStudent(QStringLiteral("1"));
        tdb.exec("insert into members (m_academy, m_id, m_pw, m_name) values ('1', 'kim', 'pw', '김학생')");
        tdb.exec(QStringLiteral("insert into app_list (m_academy, m_members, m_appdate, m_item1, m_item12, m_item13) "
                                "values ('1', 1, '2024-03-05', '%1', '%2', 'abc')")
                     .arg(kFirst, kSecond)
                     .toUtf8());
        QSignalSpy listed(list.get(), &HomeworkListPage::pageListed);
        list->listPage(QStringLiteral("1"), 1);
        this->listed = listed.wait(30000) && listed.first().first().toBool();
    }

    // The address a play must lead to. The file name is appended straight to ACADEMY_WEB_URL, so
    // that variable has to end with a slash.
    static QUrl playUrl(const QString& file)
    {
        return QUrl(qEnvironmentVariable("ACADEMY_WEB_URL") + "play.php?academy=1&file=" + file);
    }
};

// The viewer's browser as the engine's view.
QWebEngineView* browserOf(const WebViewerWindow& form)
{
    // Null as long as the window has made no browser; the tests use this to show that nothing was
    // loaded.
    return qobject_cast<QWebEngineView*>(form.browser());
}

// Turns the engine's asynchronous script call into a blocking one: the wait runs the event loop
// until the callback sets done. After 10 seconds without an answer the result is an invalid
// QVariant, whose toString() is empty.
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

// A recording of the given length in the academy's web folder of branch 1,
// removed again at the end: a plain 16-bit mono WAVE of a quiet tone.
struct ServedRecording {
    // The process id in the name keeps test runs side by side from writing the same file. Declared
    // before path, whose initializer uses it.
    QString name;
    QString path;

    explicit ServedRecording(int seconds)
        : name(QStringLiteral("1_play_%1.wav").arg(QCoreApplication::applicationPid())),
          path(QDir(academyEnv("ACADEMY_FTP_ROOT")).filePath(QStringLiteral("www/academy_1/appstu/") + name))
    {
        const int rate = 8000;
        QByteArray samples;
        // One 16-bit sample per step, low byte first as WAVE wants it: 30 seconds give 240000
        // samples, or 480000 bytes.
        for (int i = 0; i < rate * seconds; ++i) {
            const auto v = qint16(2000 * std::sin(2 * 3.14159265 * 440 * i / rate));
            samples.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
        }
        auto u32 = [](quint32 v) {
            const quint32 le = qToLittleEndian(v);
            return QByteArray(reinterpret_cast<const char*>(&le), 4);
        };
        auto u16 = [](quint16 v) {
            const quint16 le = qToLittleEndian(v);
            return QByteArray(reinterpret_cast<const char*>(&le), 2);
        };
        // The first size counts everything after itself: 4 bytes of "WAVE", 24 of the format chunk
        // and 8 of the data chunk's head make 36, plus the samples. For 30 seconds that is 480036,
        // and the data size is 480000.
        const QByteArray wave = "RIFF" + u32(36 + samples.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate)
            + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(samples.size()) + samples;
        QFile f(path);
        // An empty path tells the test that the recording could not be written, and the destructor
        // that there is nothing to remove.
        if (!f.open(QIODevice::WriteOnly) || f.write(wave) != wave.size())
            path.clear();
    }
    ~ServedRecording()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// Selects a recording cell and waits until the page it opens has loaded.
bool playAndWait(Fixture& f, int column, const QUrl& expected)
{
    f.list->grid->selectCell(column, 1);
    QWebEngineView* view = browserOf(f.form4);
    if (!view)
        return false;
    // The spy can only follow the selection, because the first play is what creates the view. The
    // load's end is still caught, since it is reported once wait() runs the event loop.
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
    void recordingPlaysWithoutAClick();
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
    QVERIFY(f.listed);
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
    QVERIFY(f.listed);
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
    QVERIFY(f.listed);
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

void TestWebViewer::recordingPlaysWithoutAClick()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    QVERIFY(f.listed);
    ServedRecording recording(30);
    QVERIFY2(!recording.path.isEmpty(), "the academy's web folder cannot be written");

    f.list->playRecording(recording.name);
    QWebEngineView* view = browserOf(f.form4);
    QVERIFY(view);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(20000));
    QVERIFY(loaded.at(0).at(0).toBool());

    // Nobody touches the page: the player starts by itself (the sound
    // device takes a moment to start, the position stands meanwhile) and
    // keeps going.
    const QString position = QStringLiteral("document.getElementById('player').currentTime");
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, position).toDouble() >= 1.0, 15000);
    const double first = evaluate(view, position).toDouble();
    QTest::qWait(700);
    const double second = evaluate(view, position).toDouble();
    QVERIFY2(second > first, qPrintable(QStringLiteral("%1 s, then %2 s").arg(first).arg(second)));
    QCOMPARE(evaluate(view, QStringLiteral("document.getElementById('player').paused")).toBool(), false);

    // Closing the viewer ends the sound with its page.
    QVERIFY(f.form4.close());
    QVERIFY(loaded.wait(20000));
    QCOMPARE(view->url(), QUrl(QStringLiteral("about:blank")));
}

int main(int argc, char* argv[])
{
    // QApplication picks its platform while it is constructed, so this must be set earlier. A
    // platform or display chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    webviewer::prepareBeforeApplication();
    QApplication app(argc, argv);
    TestWebViewer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webviewer.moc"
