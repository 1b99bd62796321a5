// Prints figures for watching running tests against a real demo server on loopback:
//   1. alarm latency: from a crack burst stored on the server to the alarm reaching the banner, for
//      the test in view (raised within its own 2 s reload) and for a test seen only on the board
//      (raised from the 10 s list read), a few rounds each;
//   2. the followed test's reload cadence while 10 running tests are watched, over a server that waits
//      --delay-ms (default 150) before every answer: the intervals between its reloads with watching
//      off and then on, in the same run, so that their ratio is what watching costs the person.
//
// With "--show SECONDS" it measures nothing: it leaves the window on the Watch tab of a demo server
// with running tests, after a burst, for that long (for screenshots under a real display).
#include "../BenchUsage.h"
#include "AlarmBanner.h"
#include "BenchSupport.h"
#include "CorvaneMain.h"
#include "DemoServer.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UserSeam.h"
#include "WatchPage.h"
#include "Watcher.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *Usage =
    "[--delay-ms N] [--seconds N] [--show SECONDS]\n"
    "  --delay-ms N   the far server's wait before every answer in the cadence run (150)\n"
    "  --seconds N    how long each half of the cadence run lasts (40)\n"
    "  --show S       measure nothing: leave the Watch tab up for S seconds\n";

void RunFor(int Ms)
{
    QDeadlineTimer Deadline(Ms);
    while (!Deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool RunUntil(const std::function<bool()> &Done, int Ms)
{
    QDeadlineTimer Deadline(Ms);
    while (!Done()) {
        if (Deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, size_t(P * double(V.size() - 1) + 0.5))];
}

void PrintSpread(const char *What, const std::vector<double> &Ms)
{
    std::printf("  %-44s n=%zu  p50 %.0f ms  p95 %.0f ms  max %.0f ms\n", What, Ms.size(),
                Percentile(Ms, 0.5), Percentile(Ms, 0.95),
                Ms.empty() ? 0.0 : *std::max_element(Ms.begin(), Ms.end()));
}

QList<qint64> RunningIds(const TfrmCorvane &W)
{
    QList<qint64> Ids;
    for (const TTestRow &R : W.tsTests->Tests())
        if (R.Running())
            Ids.append(R.Id);
    return Ids;
}

// The time from each burst's return to the moment the watcher hands the window an alarm whose latest
// hit is the burst's or a later one (the simulation's own cracks may follow it at once); the banner is
// raised in that same call.
std::vector<double> AlarmLatencies(TfrmCorvane &W, TDemoServer &Demo, qint64 TestId, int Rounds,
                                   int TimeoutMs)
{
    std::vector<double> Out;
    qint64 Want = NoTimeMs;
    QElapsedTimer Clock;
    bool Seen = false;
    auto Before = W.Watcher()->OnAlarms;
    W.Watcher()->OnAlarms = [&, Before](const TTestRow &Row, const QList<TAlarmChange> &Changes) {
        Before(Row, Changes);
        for (const TAlarmChange &C : Changes)
            if (Row.Id == TestId && C.Alarm.Latest.TimeMs >= Want && !Seen) {
                Seen = true;
                Out.push_back(double(Clock.nsecsElapsed()) / 1e6);
            }
    };
    for (int I = 0; I < Rounds; ++I) {
        Seen = false;
        // Louder each round: the standing alarm of the stretch takes the new hit as its latest.
        const TDemoServer::TBurstResult R = Demo.AddBurst({TestId, 1, "crack", 1 + I % 4, 90.0 + I});
        Clock.start();
        Want = UtcTextToMs(QString::fromStdString(R.TimeUtc));
        if (!RunUntil([&] { return Seen; }, TimeoutMs))
            std::printf("  round %d: no alarm within %d ms\n", I + 1, TimeoutMs);
        RunFor(300);
    }
    W.Watcher()->OnAlarms = Before;
    return Out;
}

// Intervals between the followed view's reloads over Seconds.
std::vector<double> Cadence(TfrmCorvane &W, int Seconds)
{
    std::vector<double> Out;
    QElapsedTimer Clock;
    Clock.start();
    qint64 Last = -1;
    auto Before = W.tsTests->pnlLive->OnFresh;
    W.tsTests->pnlLive->OnFresh = [&, Before](const TTestRow &Row) {
        if (Before)
            Before(Row);
        const qint64 Now = Clock.elapsed();
        if (Last >= 0)
            Out.push_back(double(Now - Last));
        Last = Now;
    };
    RunFor(Seconds * 1000);
    W.tsTests->pnlLive->OnFresh = Before;
    return Out;
}

QString TextArg(int Argc, char **Argv, const char *Name)
{
    for (int I = 1; I + 1 < Argc; ++I)
        if (std::strcmp(Argv[I], Name) == 0)
            return QString::fromLocal8Bit(Argv[I + 1]);
    return {};
}

bool Save(QWidget *W, const QString &Path)
{
    const bool Ok = W->grab().save(Path, "PNG");
    std::printf("%s %s\n", Ok ? "saved" : "could not save", qPrintable(Path));
    return Ok;
}

int IntArg(int Argc, char **Argv, const char *Name, int Default)
{
    for (int I = 1; I + 1 < Argc; ++I)
        if (std::strcmp(Argv[I], Name) == 0)
            return std::atoi(Argv[I + 1]);
    return Default;
}

} // namespace

int main(int Argc, char **Argv)
{
    if (AnsweredHelp(Argc, Argv, "corvane_watch_bench", Usage))
        return 0;
    QApplication App(Argc, Argv);
    const int DelayMs = IntArg(Argc, Argv, "--delay-ms", 150);
    const int Seconds = IntArg(Argc, Argv, "--seconds", 40);
    const int Show = IntArg(Argc, Argv, "--show", 0);

    QTemporaryDir Home;
    qputenv("XDG_CONFIG_HOME", Home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (Home.path() + "/data").toLocal8Bit());
    TQuietSeam Seam;
    SetSeam(&Seam);

    if (Show > 0) {
        TDemoServer::TOptions O;
        O.ExtraArgs = {"--running", "3", "--test-hooks"};
        TDemoServer Demo(O);
        PrepareSignIn(Home.path(), Demo);
        TfrmCorvane W;
        W.resize(1280, 800);
        if (!ShowSignedIn(W, Demo))
            return 1;
        W.tsTests->LoadTests();
        RunFor(3000);
        const QList<qint64> Ids = RunningIds(W);
        if (!Ids.isEmpty())
            Demo.AddBurst({Ids.first(), 3, "crack", 2, 94});
        W.pcMain->setCurrentWidget(W.tsWatch);
        W.tsTests->LoadTests();
        RunFor(2000);
        const QString Shots = TextArg(Argc, Argv, "--shots");
        if (!Shots.isEmpty()) {
            // The banner over the followed test, as the person meets it.
            W.pcMain->setCurrentWidget(W.tsTests);
            RunFor(2500);
            Save(&W, Shots + "/watch-banner.png");
            W.pcMain->setCurrentWidget(W.tsWatch);
        }
        if (Ids.size() >= 2) {
            W.tsWatch->ShowTest(Ids.first());
            W.tsWatch->ShowBeside(Ids[1]);
        }
        RunFor(Shots.isEmpty() ? Show * 1000 : 5000);
        if (!Shots.isEmpty()) {
            Save(&W, Shots + "/watch-side-by-side.png");
            W.tsWatch->btnCloseBeside->click();
            W.tsWatch->btnSummary->click();
            RunFor(3000);
            Save(&W, Shots + "/watch-summary.png");
        }
        return 0;
    }

    std::printf("Alarm latency, loopback, from the stored burst to the banner:\n");
    {
        TDemoServer::TOptions O;
        O.ExtraArgs = {"--running", "2", "--test-hooks"};
        TDemoServer Demo(O);
        PrepareSignIn(Home.path(), Demo);
        TfrmCorvane W;
        if (!ShowSignedIn(W, Demo))
            return 1;
        W.tsTests->LoadTests();
        RunFor(3000);
        const QList<qint64> Ids = RunningIds(W);
        if (Ids.size() < 2) {
            std::printf("  the demo server runs %lld tests, not 2\n", static_cast<long long>(Ids.size()));
            return 1;
        }
        // The Tests tab follows its selected running test; the other is seen only through the list.
        const qint64 Followed = W.tsTests->SelectedId();
        const qint64 Other = Ids.first() == Followed ? Ids.last() : Ids.first();
        PrintSpread("the test in view (its 2 s reload)", AlarmLatencies(W, Demo, Followed, 8, 8000));
        PrintSpread("a test on the board only (the 10 s list)", AlarmLatencies(W, Demo, Other, 4, 15000));
    }

    std::printf("Followed test's reload intervals with 10 running tests, server waiting %d ms per answer:\n",
                DelayMs);
    {
        TDemoServer::TOptions O;
        O.ExtraArgs = {"--running", "10", "--delay-ms", std::to_string(DelayMs)};
        TDemoServer Demo(O);
        PrepareSignIn(Home.path(), Demo);
        TfrmCorvane W;
        if (!ShowSignedIn(W, Demo))
            return 1;
        W.Watcher()->SetEnabled(false);
        W.tsTests->LoadTests();
        RunFor(4000);
        std::printf("  running tests listed: %lld\n", static_cast<long long>(RunningIds(W).size()));
        const std::vector<double> Off = Cadence(W, Seconds);
        W.Watcher()->SetEnabled(true);
        W.tsTests->LoadTests();
        RunFor(3000);
        const std::vector<double> On = Cadence(W, Seconds);
        std::printf("  tests watched: %lld\n", static_cast<long long>(W.Watcher()->Watched().size()));
        PrintSpread("watching off", Off);
        PrintSpread("watching on", On);
        std::printf("  p95 ratio on/off: %.2f\n",
                    Percentile(Off, 0.95) > 0 ? Percentile(On, 0.95) / Percentile(Off, 0.95) : 0.0);
    }
    SetSeam(nullptr);
    return 0;
}
