// The homework list on a large homework table: one student's 10 000 records
// among 1 000 000 records of 5 000 other students, interleaved as days of a busy
// academy interleave them. Times list page 1 and list page 400 through
// HomeworkListPage::listPage (the core's read: connection and statement, then
// the grid, until pageListed), the same statements
// through the mariadb client, and the pages once more without the index
// the statement relies on, to show what it is worth.

#include "academy.h"
#include "fakes.h"
#include "mainfixture.h"

#include "core/db/statements.h"
#include "core/usecases/corethread.h"
#include "gui/homework/homeworklistpage.h"
#include "gui/widgets/stringgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStackedWidget>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kStudentRecords = 10000;
constexpr int kOtherRecords = 1000000;
// An odd count, so the median is a run that was really measured: index 25 / 2 = 12 has 12 runs on
// either side.
constexpr int kRuns = 25;
// Compared with the median, not the worst run, and only while all the indexes are in place.
constexpr double kGoalMs = 50.0;

struct Timing {
    double median = 0;
    double worst = 0;
};

// Calls once runs + 1 times, the first untimed, and sorts the rest: the median is the element at
// runs / 2, the worst the last. An even count yields the upper of the two middle runs. runs must
// be at least 1, as an empty vector has no element to return.
Timing measure(int runs, const std::function<void()>& once)
{
    once();  // warm the caches and the connection path
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        once();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Each call starts a new client process, so its time includes process start and login as well as
// the statement. True needs an exit with code 0 within 60 seconds.
bool runClient(const QString& database, const QString& statement)
{
    QProcess p;
    // The client accepts --no-defaults only as its first argument; it keeps option files from
    // changing the connection.
    p.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"),
                                        QStringLiteral("--socket=") + qEnvironmentVariable("ACADEMY_DB_SOCKET"),
                                        QStringLiteral("-u") + qEnvironmentVariable("ACADEMY_DB_ROOT_USER"),
                                        QStringLiteral("--batch"), database, QStringLiteral("-e"), statement});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    FakeDialogs dialogs;
    mainfixture::TestHome home;

    TestDatabase tdb;
    if (!tdb.isValid()) {
        std::fprintf(stderr, "no database: %s\n", qPrintable(tdb.error()));
        return 1;
    }
    std::printf("seeding %d records of the student among %d of 5000 others ...\n", kStudentRecords, kOtherRecords);
    // Output to a pipe or file is buffered, so without the flush this line would not show until
    // long after the seeding.
    std::fflush(stdout);
    QElapsedTimer seeding;
    seeding.start();
    const int total = kStudentRecords + kOtherRecords;
    // 1 010 000 / 10 000 = 101 without remainder, which makes the student's share exactly 10 000;
    // constants that do not divide evenly would give him more.
    const int every = total / kStudentRecords;  // every 101st record is the student's
    // Record 202 is a multiple of 101 and goes to member 1; record 203 goes to 2 + 203 = 205, and
    // the others thus spread over members 2 to 5001. The day advances every 5000 records, about 50
    // of them the student's. The space after each modulo sign matters: without it arg() would take
    // the sign and the digits for a placeholder. The closing analyze gives the optimizer
    // statistics of the filled tables.
    const QByteArray seed = QStringLiteral(
        "insert into members (m_academy, m_id, m_pw, m_name) "
        "select '1', concat('s', seq), 'pw', concat('학생', seq) from seq_1_to_5001;"
        "insert into app_list (m_academy, m_members, m_appdate, m_item1, m_item1_time, m_item12, m_item12_time, "
        "m_item2, m_item3, m_item4, m_apply1, m_text, m_date) "
        "select '1', if(seq % %1 = 0, 1, 2 + seq % 5000), '2000-01-01' + interval (seq div 5000) day, "
        "concat(seq, '_20240305101010.wav'), '4', concat(seq, '_20240305111111.wav'), '3', '5', '12', '30', "
        "'ok', '잘했어요', now() from seq_1_to_%2;"
        "analyze table app_list, members")
                                .arg(every)
                                .arg(total)
                                .toUtf8();
    if (!tdb.exec(seed))
        return 1;
    std::printf("seeded in %.1f s\n", double(seeding.elapsed()) / 1000.0);

    mainfixture::academyDeployment(tdb.name(), tdb.name());
    CoreThread core;
    mainfixture::applyProfile(core, nullptr, 1);
    mainfixture::setStudent(QStringLiteral("1"));
    QStackedWidget pages;
    auto* page = new QWidget;
    pages.addWidget(page);
    HomeworkListPage list(&pages, page, core);
    // One page, from the request to the grid that shows it.
    auto listAndWait = [&](const QString& memberKey, int p) {
        QEventLoop loop;
        // Connected before the request so that the signal cannot be missed. It has to arrive while
        // the loop runs, since quit has no effect on a loop that has not started.
        const auto done = QObject::connect(&list, &HomeworkListPage::pageListed, &loop, &QEventLoop::quit);
        list.listPage(memberKey, p);
        loop.exec();
        QObject::disconnect(done);
    };

    // A full page 400 needs 400 * PageSize records, so with 10 000 of them the row check below can
    // hold only for a PageSize of 25 or less.
    const int pagesToTime[] = {1, 400};
    const QString key = QStringLiteral("1");

    // The counters are global to the server, so work by other connections is counted too. A name
    // without a row reads as 0.
    auto status = [&](const char* name) {
        const auto rows = tdb.rows(QStringLiteral("show global status like '%1'").arg(QLatin1String(name)).toUtf8());
        return rows.isEmpty() ? 0LL : rows.at(0).value(1).toLongLong();
    };
    // MW_BENCH_BUFFER_POOL_MB=N: the server's buffer pool at N MB for this
    // run (put back at the end), to tell page reads from the work itself.
    const QByteArray oldPool = tdb.rows("select @@innodb_buffer_pool_size").value(0).value(0).toUtf8();
    // Unset or not a number gives 0, which leaves the server's pool as it is.
    const int poolMb = qEnvironmentVariableIntValue("MW_BENCH_BUFFER_POOL_MB");
    // Restores the pool on every return from here on, including the early ones after a failed
    // drop. Declared after tdb, it is destroyed first and still has a database to talk to.
    struct RestorePool {
        TestDatabase& tdb;
        QByteArray size;
        bool active;
        ~RestorePool()
        {
            if (active)
                tdb.exec("set global innodb_buffer_pool_size = " + size);
        }
    } restorePool{tdb, oldPool, poolMb > 0};
    if (poolMb > 0) {
        // Widened to 64 bits before the multiplication, as 2048 MB is already 2^31 bytes and would
        // overflow an int.
        tdb.exec("set global innodb_buffer_pool_size = " + QByteArray::number(qint64(poolMb) * 1048576));
        // The resize runs in the background; wait until it has settled.
        for (int i = 0; i < 100; ++i) {
            const QString state = tdb.rows("show global status like 'Innodb_buffer_pool_resize_status'")
                                      .value(0)
                                      .value(1);
            // An empty state ends the wait as well. After 100 polls, about 10 seconds, the run
            // goes on whatever the state.
            if (state.isEmpty() || state.contains(QLatin1String("Completed")))
                break;
            QThread::msleep(100);
        }
    }
    const auto pool = tdb.rows("select @@innodb_buffer_pool_size div 1048576");
    std::printf("server buffer pool: %s MB\n", qPrintable(pool.value(0).value(0)));

    bool met = true;
    auto timePages = [&](const char* label, int runs, bool checkGoal) {
        for (int p : pagesToTime) {
            const long long readsBefore = status("Innodb_buffer_pool_reads");
            const Timing view = measure(runs, [&] {
                // Each run starts with the last page unknown, so that a bound left by the run
                // before does not carry over.
                list.pages.lastPageBound = PagedList::UnknownBound;
                list.pages.currentPage = p;
                listAndWait(key, p);
            });
            // Divided by runs + 1 because measure's warm-up call reads pages too: 260 reads over
            // 25 runs are 260 / 26 = 10. Integer division shows fewer than one read a run as 0.
            const long long reads = (status("Innodb_buffer_pool_reads") - readsBefore) / (runs + 1);
            // Less one for the grid's heading row; the count is that of the last run.
            const int rows = list.grid->gridRowCount() - 1;
            const Timing client = measure(3, [&] { runClient(tdb.name(), statements::homeworkPage(key, p, HomeworkListPage::PageSize)); });
            // The row count belongs to the goal, so that a short or empty page cannot pass by
            // being fast.
            const bool ok = view.median < kGoalMs && rows == HomeworkListPage::PageSize;
            if (checkGoal)
                met = met && ok;
            std::printf("%-30s page %3d: listPage median %7.2f ms, worst %7.2f ms, %5lld pages read from disk "
                        "a run (%d rows)%s | mariadb client median %7.2f ms\n",
                        label, p, view.median, view.worst, reads, rows,
                        checkGoal ? (ok ? "  goal < 50 ms met" : "  GOAL MISSED") : "", client.median);
        }
    };
    auto printPlan = [&](const char* label) {
        for (int p : pagesToTime) {
            // Columns 5, 8 and 9 of explain's output, counted from 0, are key, rows and Extra.
            // Only the plan's first row is printed.
            const auto plan = tdb.rows(("explain " + statements::homeworkPage(key, p, HomeworkListPage::PageSize)).toUtf8());
            if (!plan.isEmpty())
                std::printf("plan page %d %s: key %s, rows %s, extra %s\n", p, label, qPrintable(plan.at(0).value(5)),
                            qPrintable(plan.at(0).value(8)), qPrintable(plan.at(0).value(9)));
        }
    };
    printPlan("");
    // The only timing that decides the exit code; it must come before the indexes are dropped.
    timePages("with app_list_members_no", kRuns, true);

    // What the index is worth: the other index on m_members (with a sort),
    // then no index on m_members at all.
    if (!tdb.exec("alter table app_list drop index app_list_members_no"))
        return 1;
    printPlan("without app_list_members_no");
    timePages("without app_list_members_no", 5, false);
    // The first index stays dropped, so the last timing runs with neither.
    if (!tdb.exec("alter table app_list drop index app_list_members_appdate"))
        return 1;
    printPlan("without any m_members index");
    timePages("without any m_members index", 3, false);
    if (!dialogs.messages.isEmpty())
        std::printf("messages shown: %s\n", qPrintable(dialogs.texts().join(QStringLiteral(" | "))));
    // A missed goal returns 1, as a failed setup does; only the printed lines tell them apart.
    return met ? 0 : 1;
}
