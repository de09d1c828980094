// The progress panels of both windows: what they show for a table of
// progress events at given moments, and when they appear and disappear.

#include "fakes.h"

#include "core/ftp/ftpclient.h"
#include "core/transfer/transferqueue.h"
#include "gui/widgets/progresspanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QDateTime kStart(QDate(2016, 10, 5), QTime(9, 0, 0));

// A queue whose current job has the given display name and size, without a
// transfer: a job of a kind that the queue's worker does not know (the other
// window's kind) runs nothing and ends. The queue stays busy, as it does
// until the window's follow-up is over.
void setCurrentJob(TransferQueue& queue, JobKind unknownKind, const QString& name, const QString& sizeKb)
{
    TransferJob job;
    job.kind = unknownKind;
    job.localPath = QStringLiteral("/tmp/x");
    job.remotePath = QStringLiteral("/x");
    job.sizeKb = sizeKb;
    job.displayName = name;
    QSignalSpy ended(&queue, &TransferQueue::jobEnded);
    QVERIFY(queue.start({job}));
    QVERIFY(ended.wait(5000));
    QVERIFY(!queue.currentJobSucceeded());
    QVERIFY(queue.isBusy());
}

} // namespace

class TstProgress : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void figures_data();
    void figures();
    void resumedDownloadShowsTheWholeFile();
    void idleQueueLeavesPanelAlone();
    void messageBoxVariant();
};

void TstProgress::layout()
{
    ProgressPanel panel(ProgressPanel::Style::MainWindow);
    QCOMPARE(panel.size(), QSize(377, 89));
    QCOMPARE(panel.Label35->text(), QStringLiteral("파일이름 :"));
    QCOMPARE(panel.Label35->pos(), QPoint(16, 8));
    // Each value line is as high as its font, so nothing below the baseline
    // is cut off; the lines do not overlap.
    const auto line = [](const QLabel* l) {
        return QRect(l->x(), l->y(), l->width(), 12).united(l->geometry()) == l->geometry()
            && l->height() >= QFontMetrics(l->font()).height() && l->height() <= 16;
    };
    QCOMPARE(panel.ProgressFileName->geometry().topLeft(), QPoint(80, 8));
    QCOMPARE(panel.ProgressFileName->width(), 281);
    QVERIFY(line(panel.ProgressFileName));
    QVERIFY(line(panel.ProgressLabel));
    QVERIFY(line(panel.remainingLabel));
    QCOMPARE(panel.Label36->text(), QStringLiteral("전송속도 :"));
    QCOMPARE(panel.Label36->pos(), QPoint(16, 24));
    QCOMPARE(panel.ProgressLabel->geometry().topLeft(), QPoint(80, 24));
    QCOMPARE(panel.ProgressLabel->width(), 82);
    // The time to go stands beside the speed, inside the panel, and has room
    // for an hour and more.
    const QRect remaining = panel.remainingLabel->geometry();
    QCOMPARE(remaining.y(), 24);
    QVERIFY(remaining.left() > panel.ProgressLabel->geometry().right());
    QVERIFY(remaining.right() < panel.width() - 1);
    QVERIFY(QFontMetrics(panel.remainingLabel->font()).horizontalAdvance(ProgressFigures::remainingText(100 * 60 + 59))
            <= remaining.width());
    QVERIFY(QFontMetrics(panel.ProgressLabel->font()).horizontalAdvance(ProgressFigures::speedText(99999))
            <= panel.ProgressLabel->width());
    QVERIFY(panel.remainingLabel->text().isEmpty());
    QCOMPARE(panel.ProgressBar->geometry(), QRect(8, 48, 361, 33));
    QCOMPARE(panel.ProgressBar->minimum(), 0);
    QCOMPARE(panel.ProgressBar->maximum(), 100);
    QCOMPARE(panel.ProgressBar->value(), 100);

    // A file name's underscore is drawn: the name with and without it differ
    // on screen only there.
    const auto drawn = [&panel](const QString& name) {
        panel.ProgressFileName->setText(name);
        return panel.ProgressFileName->grab().toImage();
    };
    QVERIFY(drawn(QStringLiteral("a_b.zip")) != drawn(QStringLiteral("a b.zip")));
}

// Events as (milliseconds after the begin, kilobytes so far); after each, the
// speed text and the bar ("" and -1: the event changed nothing), and the
// time to go exactly as shown (empty: none).
void TstProgress::figures_data()
{
    QTest::addColumn<QString>("sizeKb");
    QTest::addColumn<QList<int>>("atMs");
    QTest::addColumn<QList<int>>("kb");
    QTest::addColumn<QStringList>("speeds");
    QTest::addColumn<QList<int>>("bars");
    QTest::addColumn<QStringList>("remaining");

    // The time to go is what is left of the size at the speed shown, in whole
    // seconds rounded up: (10000 - 100) / 50 = 198 s, 9800 / 75 = 130.7 s, ...
    QTest::newRow("steady 100 KB/s, once a second")
        << QStringLiteral("10000") << QList<int>{1000, 2000, 3000, 4000, 5000} << QList<int>{100, 200, 300, 400, 500}
        << QStringList{"50.00 KB/s", "75.00 KB/s", "87.00 KB/s", "93.00 KB/s", "96.00 KB/s"}
        << QList<int>{1, 2, 3, 4, 5}
        << QStringList{"남은 시간 3:18", "남은 시간 2:11", "남은 시간 1:52", "남은 시간 1:44", "남은 시간 1:39"};
    QTest::newRow("under a second: nothing, then the whole interval")
        << QStringLiteral("1000") << QList<int>{400, 999, 1500, 2400, 3600} << QList<int>{40, 99, 150, 240, 360}
        << QStringList{"", "", "75.00 KB/s", "", "90.00 KB/s"} << QList<int>{-1, -1, 15, -1, 36}
        << QStringList{"", "", "남은 시간 0:12", "남은 시간 0:12", "남은 시간 0:08"};
    QTest::newRow("milliseconds do not count: 2.9 s are 2")
        << QStringLiteral("1000") << QList<int>{2900} << QList<int>{200} << QStringList{"50.00 KB/s"} << QList<int>{20}
        << QStringList{"남은 시간 0:16"};
    QTest::newRow("stale size: capped at 100 and staying there")
        << QStringLiteral("150") << QList<int>{1000, 2000, 3000} << QList<int>{100, 200, 300}
        << QStringList{"50.00 KB/s", "75.00 KB/s", "87.00 KB/s"} << QList<int>{66, 100, 100}
        << QStringList{"남은 시간 0:01", "남은 시간 0:00", "남은 시간 0:00"};
    QTest::newRow("slow: minutes go past 59")
        << QStringLiteral("50000") << QList<int>{1000} << QList<int>{20} << QStringList{"10.00 KB/s"} << QList<int>{0}
        << QStringList{"남은 시간 83:18"};
    QTest::newRow("standing still: no time until there is a speed")
        << QStringLiteral("1000") << QList<int>{1000, 2000} << QList<int>{0, 4} << QStringList{"0.00 KB/s", "2.00 KB/s"}
        << QList<int>{0, 0} << QStringList{"", "남은 시간 8:18"};
    QTest::newRow("size 0: speed only") << QStringLiteral("0") << QList<int>{1000, 2000} << QList<int>{10, 20}
                                        << QStringList{"5.00 KB/s", "7.00 KB/s"} << QList<int>{0, 0}
                                        << QStringList{"", ""};
    QTest::newRow("size not a number: speed only") << QStringLiteral("abc") << QList<int>{1000} << QList<int>{10}
                                                   << QStringList{"5.00 KB/s"} << QList<int>{0} << QStringList{""};
}

void TstProgress::figures()
{
    QFETCH(QString, sizeKb);
    QFETCH(QList<int>, atMs);
    QFETCH(QList<int>, kb);
    QFETCH(QStringList, speeds);
    QFETCH(QList<int>, bars);
    QFETCH(QStringList, remaining);

    FakeClock clock(kStart);
    FtpClient client;
    TransferQueue queue(client, [] {});
    setCurrentJob(queue, JobKind::MessUp, QStringLiteral("교재1.pdf"), sizeKb);

    ProgressPanel panel(ProgressPanel::Style::MainWindow);
    panel.attach(queue);
    panel.hide();
    panel.IdFTP1WorkBegin(0);
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.ProgressFileName->text(), QStringLiteral("교재1.pdf"));
    // A transfer starts at 0 % with no speed, whatever the last one showed.
    panel.ProgressBar->setValue(100);
    panel.ProgressLabel->setText(QStringLiteral("99.00 KB/s"));
    panel.IdFTP1WorkBegin(0);
    QCOMPARE(panel.ProgressBar->value(), 0);
    QCOMPARE(panel.ProgressLabel->text(), QString());

    QString lastSpeed;
    int lastBar = panel.ProgressBar->value();
    for (int i = 0; i < atMs.size(); ++i) {
        clock.at = kStart.addMSecs(atMs.at(i));
        panel.IdFTP1Work(qint64(kb.at(i)) * 1024 + 512); // part of a kilobyte does not count
        const QString speed = speeds.at(i).isEmpty() ? lastSpeed : speeds.at(i);
        const int bar = bars.at(i) < 0 ? lastBar : bars.at(i);
        QCOMPARE(panel.ProgressLabel->text(), speed);
        QCOMPARE(panel.ProgressBar->value(), bar);
        QCOMPARE(panel.remainingLabel->text(), remaining.at(i));
        lastSpeed = speed;
        lastBar = bar;
    }
    panel.IdFTP1WorkEnd();
    QVERIFY(!panel.isVisible());

    // The next transfer starts from a speed of 0 again, with no time to go
    // until its speed is known.
    panel.IdFTP1WorkBegin(0);
    QVERIFY(panel.remainingLabel->text().isEmpty());
    clock.at = clock.at.addSecs(1);
    panel.IdFTP1Work(100 * 1024);
    QCOMPARE(panel.ProgressLabel->text(), QStringLiteral("50.00 KB/s"));
}

// A resumed download shows the whole file's share, and its speed is what
// moved, not what the file had.
void TstProgress::resumedDownloadShowsTheWholeFile()
{
    FakeClock clock(kStart);
    FtpClient client;
    TransferQueue queue(client, [] {});
    setCurrentJob(queue, JobKind::MessUp, QStringLiteral("교재1.pdf"), QStringLiteral("1000"));
    ProgressPanel panel(ProgressPanel::Style::MainWindow);
    panel.attach(queue);
    panel.IdFTP1WorkBegin(0, 600 * 1024);
    clock.at = kStart.addMSecs(1000);
    panel.IdFTP1Work(700 * 1024);
    QCOMPARE(panel.ProgressBar->value(), 70);
    QCOMPARE(panel.ProgressLabel->text(), QStringLiteral("50.00 KB/s"));
    clock.at = kStart.addMSecs(2000);
    panel.IdFTP1Work(1000 * 1024);
    QCOMPARE(panel.ProgressBar->value(), 100);
    QCOMPARE(panel.remainingLabel->text(), QStringLiteral("남은 시간 0:00"));
}

void TstProgress::idleQueueLeavesPanelAlone()
{
    FakeClock clock(kStart);
    FtpClient client;
    TransferQueue queue(client, [] {});
    setCurrentJob(queue, JobKind::MessUp, QStringLiteral("a.pdf"), QStringLiteral("100"));
    queue.endQueue();

    ProgressPanel panel(ProgressPanel::Style::MainWindow);
    panel.attach(queue);
    panel.hide();
    panel.IdFTP1WorkBegin(0);
    clock.at = kStart.addSecs(2);
    panel.IdFTP1Work(50 * 1024);
    QVERIFY(!panel.isVisible());
    QVERIFY(panel.ProgressFileName->text().isEmpty());
    QVERIFY(panel.ProgressLabel->text().isEmpty());
    QVERIFY(panel.remainingLabel->text().isEmpty());

    // A shown main-window panel is hidden at the end only while a queue runs.
    panel.show();
    panel.IdFTP1WorkEnd();
    QVERIFY(panel.isVisible());
}

void TstProgress::messageBoxVariant()
{
    FakeClock clock(kStart);
    FtpClient client;
    TransferQueue queue(
        client, [] {}, TransferQueue::Worker::MessageTransferWorker);
    setCurrentJob(queue, JobKind::DataUp, QStringLiteral("첨부.hwp"), QStringLiteral("200"));

    ProgressPanel panel(ProgressPanel::Style::MessageBox);
    panel.attach(queue);
    panel.hide();
    panel.IdFTP1WorkBegin(0);
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.ProgressBar->value(), 10);
    QVERIFY(panel.remainingLabel->text().isEmpty());
    clock.at = kStart.addSecs(1);
    panel.IdFTP1Work(100 * 1024);
    QCOMPARE(panel.ProgressLabel->text(), QStringLiteral("50.00 KB/s"));
    QCOMPARE(panel.ProgressBar->value(), 50);
    QCOMPARE(panel.remainingLabel->text(), QStringLiteral("남은 시간 0:02"));
    panel.IdFTP1WorkEnd();
    QVERIFY(!panel.isVisible());

    // Hidden at the end in any case, also with no queue running.
    queue.endQueue();
    panel.show();
    panel.IdFTP1WorkEnd();
    QVERIFY(!panel.isVisible());
}

QTEST_MAIN(TstProgress)
#include "tst_progress.moc"
