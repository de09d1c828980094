// The loader of the run-time modules: where a module of the program's own is
// found (beside the executable; in a build with MW_BUILD_TREE_MODULES also in
// the build's lib/ folder), that a missing symbol writes no pointer, that a
// module that was missing is found at a later try, and that threads loading
// at once all get the module's functions. The fixture modules are copies of
// runtimemodule_fixture.cpp built beside this test and in the build's lib/.

#include "core/platform/runtimemodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

class TstRuntimeModule : public QObject {
    Q_OBJECT
private slots:
    void findsOwnModule_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("beside the executable") << QByteArray("mw_testmodule_beside") << true;
        QTest::newRow("in the build tree") << QByteArray("mw_testmodule_tree") << bool(MW_TEST_TREE_MODULES);
        QTest::newRow("nowhere") << QByteArray("mw_testmodule_none") << false;
    }

    void findsOwnModule()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, found);
        int (*answer)() = nullptr;
        RuntimeModule module(name.constData(), {{"mw_test_answer", answer}});
        QString why;
        QCOMPARE(module.load(&why), found);
        if (found) {
            QCOMPARE(answer(), 42);
            return;
        }
        QVERIFY(!answer);
        // Every place that was tried is named (as the system writes paths),
        // with the module's file name.
        QVERIFY2(why.contains(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/'))),
                 qPrintable(why));
        QVERIFY2(why.contains(QString::fromLatin1(name)), qPrintable(why));
#if MW_TEST_TREE_MODULES
        QVERIFY2(why.contains(QDir::toNativeSeparators(QStringLiteral(MW_TEST_TREE_MODULE_DIR "/"))), qPrintable(why));
#endif
    }

    void missingSymbolWritesNothing()
    {
        int (*answer)() = nullptr;
        int (*missing)() = nullptr;
        RuntimeModule module("mw_testmodule_beside", {{"mw_test_answer", answer}, {"mw_test_missing", missing}});
        QString why;
        QVERIFY(!module.load(&why));
        QVERIFY2(why.contains(QLatin1String("mw_test_missing")), qPrintable(why));
        QVERIFY(!answer);
        QVERIFY(!missing);
    }

    // The database connect tries the library again at each attempt.
    void triedAgainAfterAFailure()
    {
#ifdef Q_OS_WIN
        const QString late = QCoreApplication::applicationDirPath() + QStringLiteral("/mw_testmodule_late.dll");
#else
        const QString late = QCoreApplication::applicationDirPath() + QStringLiteral("/libmw_testmodule_late.so");
#endif
        QFile::remove(late);
        int (*answer)() = nullptr;
        RuntimeModule module("mw_testmodule_late", {{"mw_test_answer", answer}});
        QVERIFY(!module.load());
        QVERIFY(QFile::copy(QStringLiteral(MW_TEST_BESIDE_MODULE), late));
        const bool loaded = module.load();
        QFile::remove(late);
        QVERIFY(loaded);
        QCOMPARE(answer(), 42);
    }

    // Threads that ask at the same moment: each that is told "loaded" can
    // call the function at once.
    void threadsLoadingAtOnce()
    {
        int (*answer)() = nullptr;
        RuntimeModule module("mw_testmodule_beside", {{"mw_test_answer", answer}});
        std::atomic<bool> go{false};
        std::atomic<int> answered{0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back(QThread::create([&] {
                while (!go.load())
                    QThread::yieldCurrentThread();
                if (module.load() && answer() == 42)
                    ++answered;
            }));
            threads.back()->start();
        }
        go = true;
        for (auto& t : threads)
            QVERIFY(t->wait(10000));
        QCOMPARE(answered.load(), 8);
    }
};

QTEST_GUILESS_MAIN(TstRuntimeModule)
#include "tst_runtimemodule.moc"
