// Prints figures for the Tests tab against a real demo server on loopback:
//   1. LoadTests of 10 000 and 100 000 tests, from the request to the painted list, and the share of
//      that spent filling the list; then the same with a search and a sort active, where the list's
//      share is what a reload costs the window: the model taking a list in which some tests
//      changed, the filter and sort following, and the paint;
//   2. one live-view reload (three calls, 300 hits listed, chart rebuilt) beside three bare calls;
//   3. the client's resident memory with 100 000 tests listed.
// The demo server is seeded by writing test rows straight into its SQLite file while it runs.
//
// With "--show SECONDS" it measures nothing: it signs in to a fresh demo server and leaves the window
// following the running demo test for that long (for a screenshot under a real display).
#include "../BenchUsage.h"
#include "BenchSupport.h"
#include "CorvaneDialogs.h"
#include "CorvaneMain.h"
#include "ListViews.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UtcText.h"
#include "DemoServer.h"
#include "TestsModel.h"
#include "UserSeam.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Adds stopped tests of the demo's first company until the laboratory holds Total tests. Their hit
// counts are figures only: no hit rows are written.
void SeedTests(const std::string &DataDir, int Total)
{
    sqlite3 *Db = nullptr;
    Check(sqlite3_open((DataDir + "/tavrin-demo.db").c_str(), &Db), Db, "open");
    sqlite3_busy_timeout(Db, 30000);
    sqlite3_stmt *All = nullptr;
    Check(sqlite3_prepare_v2(
              Db, "SELECT COUNT(*) FROM tests WHERE company=(SELECT company FROM agents WHERE id=101)", -1,
              &All, nullptr),
          Db, "count");
    Check(sqlite3_step(All), Db, "count");
    const int Have = sqlite3_column_int(All, 0);
    sqlite3_finalize(All);

    Check(sqlite3_exec(Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), Db, "begin");
    sqlite3_stmt *Ins = nullptr;
    Check(sqlite3_prepare_v2(
              Db,
              "INSERT INTO tests(company, agent_id, title, object_name, operator_name, started_utc, "
              "stopped_utc, status, hits, cracks, leaks, marks, max_amp) "
              "SELECT company, 101, ?1, ?2, 'Lee Labtech', '2024-03-01 08:00:00', "
              "'2024-03-01 09:30:00', 'stopped', ?3, ?3/10, ?3/20, 2, ?4 FROM agents WHERE id=101",
              -1, &Ins, nullptr),
          Db, "prepare");
    for (int I = Have; I < Total; ++I) {
        const std::string Title = "Archived hydrotest " + std::to_string(I);
        const std::string Object = "V-" + std::to_string(1000 + I);
        sqlite3_bind_text(Ins, 1, Title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(Ins, 2, Object.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(Ins, 3, 100 + I % 900);
        sqlite3_bind_double(Ins, 4, 60 + (I % 400) / 10.0);
        Check(sqlite3_step(Ins), Db, "insert");
        sqlite3_reset(Ins);
    }
    sqlite3_finalize(Ins);
    Check(sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr), Db, "commit");
    sqlite3_close(Db);
}

double Ms(const std::function<void()> &Run)
{
    QElapsedTimer T;
    T.start();
    Run();
    return double(T.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

long RssKb()
{
    QFile F("/proc/self/status");
    if (!F.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &Line : F.readAll().split('\n'))
        if (Line.startsWith("VmRSS:"))
            return Line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Paints the list now, as the next frame would.
void Paint(TfrmCorvane &W)
{
    W.tsTests->lvTests->viewport()->repaint();
}

} // namespace

int main(int argc, char **argv)
{
    if (AnsweredHelp(argc, argv, "corvane_tests_tab_bench",
                     "[--show SECONDS]\nLoads 10 000 and 100 000 tests from a fresh demo server into the "
                     "window, one live-view\nreload, memory; prints the figures. With --show it measures "
                     "nothing and leaves the window\nfollowing the running demo test for SECONDS.\n"))
        return 0;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    QTemporaryDir Config;
    qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
    TQuietSeam Seam;
    SetSeam(&Seam);

    TDemoServer Demo;
    PrepareSignIn(Config.path(), Demo);

    const long RssStart = RssKb();
    TfrmCorvane W;
    if (!ShowSignedIn(W, Demo))
        return 1;
    if (argc == 3 && QByteArray(argv[1]) == "--show") {
        QTimer::singleShot(QByteArray(argv[2]).toInt() * 1000, &App, &QApplication::quit);
        App.exec();
        return 0;
    }
    W.tmPoll->stop();
    App.processEvents();
    const long RssSignedIn = RssKb();
    std::printf("client RSS: %ld kB at start, %ld kB signed in with %lld tests listed\n", RssStart,
                RssSignedIn, (long long)W.tsTests->Tests().size());

    // 2. The live view of the demo's archived hydrotest: 1 200 recorded hits, so a full 300 are read.
    const auto MeasureLive = [&]() -> bool {
        int Row = -1;
        for (int I = 0; I < W.tsTests->Tests().size() && Row < 0; ++I)
            if (W.tsTests->Tests()[I].Title == "Hydrotest of vessel V-101")
                Row = I;
        if (Row < 0) {
            std::fprintf(stderr, "the demo's hydrotest is not listed\n");
            return false;
        }
        W.tsTests->lvTests->selectionModel()->select(W.tsTests->lvTests->model()->index(Row, 0),
                                                     QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        W.WaitIdle();
        const TTestRow T = W.tsTests->Tests()[Row];
        std::vector<double> Live, LivePainted, Bare;
        for (int Run = 0; Run < 30; ++Run) {
            // The reload runs on the connection's worker: timed from the request until it is shown.
            Live.push_back(Ms([&] {
                W.tsTests->LoadLive();
                W.WaitIdle();
            }));
            LivePainted.push_back(Ms([&] {
                W.tsTests->LoadLive();
                W.WaitIdle();
                W.tsTests->pnlLive->lvEvents->viewport()->repaint();
                W.tsTests->pnlLive->FChartView->viewport()->repaint();
            }));
            Bare.push_back(Ms([&] {
                ITestService &S = W.Conn()->TestService();
                TTestRow Fresh;
                qint32 Total = 0;
                S.Get(T.Id, Fresh);
                (void)S.Events(Fresh, 300, Total);
                (void)S.Marks(Fresh.Id);
            }));
        }
        const double B = Median(Bare);
        std::printf(
            "live-view reload of test %lld with %lld tests listed (%d hits shown): LoadLive %.1f ms, with "
            "the hits list and chart painted %.1f ms; three bare calls %.1f ms; target 2 x %.1f + 10 = "
            "%.1f ms (medians of 30)\n",
            (long long)T.Id, (long long)W.tsTests->Tests().size(),
            W.tsTests->pnlLive->lvEvents->topLevelItemCount(), Median(Live), Median(LivePainted), B, B,
            2 * B + 10);
        return true;
    };
    if (!MeasureLive())
        return 1;

    // 1. Loading the list.
    for (int Size : {10000, 100000}) {
        const double Seed = Ms([&] { SeedTests(Demo.DataDir(), Size); });
        std::vector<double> Total, Fill, Bare;
        for (int Run = 0; Run < 5; ++Run) {
            Total.push_back(Ms([&] {
                W.tsTests->LoadTests();
                W.WaitIdle();
                Paint(W);
            }));
            // The whole list filled anew: emptied, then every row inserted.
            const QList<TTestRow> Rows = W.tsTests->Tests();
            W.tsTests->ApplyTests({}, {});
            Fill.push_back(Ms([&] {
                W.tsTests->ApplyTests(Rows, {});
                Paint(W);
            }));
            Bare.push_back(Ms([&] { (void)W.Conn()->TestService().Tests(); }));
        }
        const double T = Median(Total), F = Median(Fill);
        std::printf("LoadTests of %lld tests (seeded in %.0f ms): %.1f ms request to painted list; list fill "
                    "and paint %.2f ms = %.1f%% of it; the bare Tests() call alone %.1f ms (medians of 5)\n",
                    (long long)W.tsTests->Tests().size(), Seed, T, F, 100.0 * F / T, Median(Bare));
        App.processEvents();

        // A search and a sort active. Each reload after the first brings back the server's list,
        // which differs from the one shown in the tests changed just before.
        W.tsTests->edTestsFilter->setText("hydrotest 777");
        W.tsTests->lvTests->sortByColumn(TTestsModel::colTitle, Qt::DescendingOrder);
        App.processEvents();
        std::vector<double> SearchTotal, Reload;
        for (int Run = 0; Run < 5; ++Run) {
            SearchTotal.push_back(Ms([&] {
                W.tsTests->LoadTests();
                W.WaitIdle();
                Paint(W);
            }));
            QList<TTestRow> New = W.tsTests->Tests();
            for (int I = 0; I < 40; ++I)
                New[(I * 7919 + Run) % New.size()].Hits += 1 + Run;
            // Made on the connection's worker in the window, with the list; the keys of unchanged
            // tests are shared with those shown there (here with keys made alike).
            const auto Status = [](const TTestRow &T) { return TestStatusText(T); };
            const QList<QByteArray> Keys = TTestsModel::SearchKeys(
                New, Status, W.tsTests->Tests(), TTestsModel::SearchKeys(W.tsTests->Tests(), Status));
            Reload.push_back(Ms([&] {
                W.tsTests->ApplyTests(std::move(New), Keys);
                Paint(W);
            }));
        }
        const double ST = Median(SearchTotal), R = Median(Reload);
        std::printf(
            "  with search \"hydrotest 777\" and sorted by title (%d shown): %.1f ms request to painted "
            "list; list fill of a reload (40 tests changed) and paint %.2f ms = %.1f%% of it (medians "
            "of 5)\n",
            W.tsTests->lvTests->model()->rowCount(), ST, R, 100.0 * R / ST);
        W.tsTests->edTestsFilter->clear();
        W.tsTests->lvTests->sortByColumn(-1, Qt::AscendingOrder);
        W.tsTests->LoadTests();
        W.WaitIdle();
        App.processEvents();
        if (Size == 100000) {
            const long Rss = RssKb();
            // What glibc keeps of the freed answers and lists of the earlier loads is not the list's.
            malloc_trim(0);
            const long Trimmed = RssKb();
            std::printf("client RSS with %lld tests listed: %ld kB (%+ld kB over signed in); after returning "
                        "freed heap to the system %ld kB (%+ld kB)\n",
                        (long long)W.tsTests->Tests().size(), Rss, Rss - RssSignedIn, Trimmed,
                        Trimmed - RssSignedIn);
            std::printf(
                "resident memory per listed test: %.0f bytes (after returning freed heap), target 1024\n",
                1024.0 * double(Trimmed - RssSignedIn) / double(W.tsTests->Tests().size()));
        }
    }
    if (!MeasureLive())
        return 1;

    W.close();
    TFieldsForm::SetOpenedHook({});
    SetSeam(nullptr);
    return 0;
}
