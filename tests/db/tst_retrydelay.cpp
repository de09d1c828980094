// The wait between two attempts of the retry rules: never shorter than its
// seconds, at most a quarter of a second longer, and not the same every time
// (copies of the program refused together come back spread out).

#include "core/timedelay.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

class TstRetryDelay : public QObject {
    Q_OBJECT
private slots:
    void waitsItsSecondsAndAQuarterAtMostSpreadOut();
};

void TstRetryDelay::waitsItsSecondsAndAQuarterAtMostSpreadOut()
{
    // A second of 200 ms: the extra part is up to 50 ms.
    qputenv("MW_SECOND_MS", "200");
    QList<qint64> waits;
    for (int i = 0; i < 12; ++i) {
        QElapsedTimer timer;
        timer.start();
        QVERIFY(RetryDelay(1));
        waits << timer.elapsed();
    }
    const auto [shortest, longest] = std::minmax_element(waits.cbegin(), waits.cend());
    QVERIFY2(*shortest >= 200, qPrintable(QString::number(*shortest)));
    // The upper bound leaves room for a busy machine's scheduling.
    QVERIFY2(*longest <= 250 + 100, qPrintable(QString::number(*longest)));
    QVERIFY2(*longest - *shortest >= 10, qPrintable(QString::number(*longest - *shortest)));

    QElapsedTimer timer;
    timer.start();
    QVERIFY(RetryDelay(0));
    QVERIFY(timer.elapsed() < 50);
    qunsetenv("MW_SECOND_MS");
}

QTEST_GUILESS_MAIN(TstRetryDelay)
#include "tst_retrydelay.moc"
