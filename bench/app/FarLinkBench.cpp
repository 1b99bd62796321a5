// What following a laboratory costs across a far link, and how the window lives with it: the demo
// server (10 000 more tests) behind corvane_link_proxy (75 ms each way, 2.5 MB/s), the real window
// signed in through it, watching running tests as it does by default. It prints:
//   1. bytes towards the window per 10 s while it follows a running test;
//   2. a whole test of 200 000 hits, from the click to the painted chart;
//   3. the link dropped for 12 s (three times) and for 30 s (twice): seconds from its return until calls
//      are answered again;
//   4. bytes per 10 s once no test runs;
// and, for each part, the longest hold of the window's thread (how late a 5 ms timer came).
#include "../BenchUsage.h"
#include "BenchSupport.h"
#include "WholeTestSeed.h"
#include "HitPlots.h"
#include "LabRemote.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int MeterMs = 5;

// How late a 5 ms timer on the window's thread comes: as long as the thread was held before it.
class THoldMeter
{
public:
    THoldMeter()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(MeterMs);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const auto Now = TClock::now();
            const double Late =
                std::chrono::duration<double, std::milli>(Now - FLast).count() - double(MeterMs);
            FLast = Now;
            FLongestMs = std::max(FLongestMs, Late);
            FOver50 += Late > 50.0;
        });
    }
    void Restart()
    {
        FLongestMs = 0;
        FOver50 = 0;
        FLast = TClock::now();
        FTimer.start();
    }
    double LongestMs() const { return FLongestMs; }
    int Over50() const { return FOver50; }

private:
    QTimer FTimer;
    TClock::time_point FLast;
    double FLongestMs = 0;
    int FOver50 = 0;
};

void RunFor(int Ms)
{
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.elapsed() < Ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool RunUntil(const std::function<bool()> &Done, int LimitMs)
{
    QElapsedTimer Clock;
    Clock.start();
    while (!Done() && Clock.elapsed() < LimitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return Done();
}

// The proxy between the window and the demo server, and the bytes it passed towards the window.
class TProxy
{
public:
    TProxy(const QString &Program, int ToPort, int DelayMs, int RateKBs, const QString &StatsFile)
        : FStats(StatsFile)
    {
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(Program, {"--to", QStringLiteral("127.0.0.1:%1").arg(ToPort), "--delay-ms",
                                 QString::number(DelayMs), "--rate-kbs", QString::number(RateKBs), "--stats",
                                 StatsFile});
        const QRegularExpression Ready(QStringLiteral("listening on [0-9.]+:([0-9]+)"));
        QByteArray Said;
        for (int I = 0; I < 100 && FPort == 0 && FProcess.state() != QProcess::NotRunning; ++I) {
            FProcess.waitForReadyRead(100);
            Said += FProcess.readAllStandardOutput();
            const QRegularExpressionMatch M = Ready.match(QString::fromLatin1(Said));
            if (M.hasMatch())
                FPort = M.captured(1).toInt();
        }
    }
    ~TProxy()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(3000))
            FProcess.kill();
    }
    int Port() const { return FPort; }
    void Drop() { ::kill(pid_t(FProcess.processId()), SIGUSR1); }
    void Restore() { ::kill(pid_t(FProcess.processId()), SIGUSR2); }
    // Bytes towards the window so far (the stats file is rewritten every 100 ms).
    qint64 DownBytes() const
    {
        QFile F(FStats);
        if (!F.open(QIODevice::ReadOnly))
            return -1;
        return F.readAll().split(' ').value(0).trimmed().toLongLong();
    }

private:
    QProcess FProcess;
    QString FStats;
    int FPort = 0;
};

// The value given after Name; null when Name is not given.
QByteArray OptionText(int argc, char **argv, const char *Name)
{
    for (int I = 1; I + 1 < argc; ++I)
        if (QByteArray(argv[I]) == Name)
            return QByteArray(argv[I + 1]);
    return {};
}

int Option(int argc, char **argv, const char *Name, int Default)
{
    const QByteArray Value = OptionText(argc, argv, Name);
    return Value.isNull() ? Default : std::atoi(Value.constData());
}

bool SelectRow(TfrmCorvane &W, const std::function<bool(const TTestRow &)> &Which)
{
    const QList<TTestRow> &Rows = W.tsTests->Tests();
    for (int I = 0; I < Rows.size(); ++I)
        if (Which(Rows[I])) {
            W.tsTests->lvTests->selectionModel()->select(W.tsTests->lvTests->model()->index(I, 0),
                                                         QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
            return W.tsTests->SelectedId() == Rows[I].Id;
        }
    return false;
}

void PrintHold(const char *Part, const THoldMeter &Meter)
{
    std::printf(
        "  window's thread during %s: longest hold %.0f ms, holds over 50 ms %d (target: none over 50 ms)\n",
        Part, Meter.LongestMs(), Meter.Over50());
}

// Bytes towards the window over Seconds, per 10 s.
double KbPer10s(TProxy &Proxy, int Seconds)
{
    const qint64 Before = Proxy.DownBytes();
    RunFor(Seconds * 1000);
    return double(Proxy.DownBytes() - Before) / 1000.0 * 10.0 / Seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (AnsweredHelp(
            argc, argv, "corvane_far_link_bench",
            "[--seconds N] [--delay-ms N] [--rate-kbs N] [--tests N] [--only PART]\n"
            "Runs the demo server with N more tests (10000) behind corvane_link_proxy (75 ms each "
            "way,\n2500 kB/s) and the window through it; prints the bytes per 10 s of following a "
            "test and of an\nidle lab (each measured over N s, default 30), the load of a whole "
            "test of 200 000 hits,\nthe recovery after the link drops for 12 s and 30 s, and the "
            "longest holds of the window's thread. PART: following, whole, drops or idle (default: all).\n"))
        return 0;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int Seconds = std::max(10, Option(argc, argv, "--seconds", 30));
    const int DelayMs = Option(argc, argv, "--delay-ms", 75);
    const int RateKBs = Option(argc, argv, "--rate-kbs", 2500);
    const int MoreTests = Option(argc, argv, "--tests", 10000);
    const QByteArray Only = OptionText(argc, argv, "--only");
    const auto Part = [&](const char *Name) { return Only.isEmpty() || Only == Name; };

    QTemporaryDir Config;
    qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (Config.path() + "/data").toLocal8Bit());
    TQuietSeam Seam;
    SetSeam(&Seam);

    TDemoServer::TOptions Options;
    Options.ExtraArgs = {"--seed-tests", std::to_string(MoreTests)};
    TDemoServer Demo(Options);
    wholetest::SeedTest(Demo.DataDir(), wholetest::MakeHits());

    const QString ProxyProgram =
        QFileInfo(QCoreApplication::applicationDirPath(), "corvane_link_proxy").filePath();
    TProxy Proxy(ProxyProgram, Demo.Port(), DelayMs, RateKBs, Config.path() + "/proxy-stats");
    if (Proxy.Port() == 0) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(ProxyProgram));
        return 1;
    }
    PrepareSignIn(Config.path(), Demo);
    {
        QSettings Ini(Config.path() + "/VORN/Corvane.ini", QSettings::IniFormat);
        Ini.setValue("Server/Url", QStringLiteral("http://127.0.0.1:%1/").arg(Proxy.Port()));
    }
    std::printf("demo server with %d more tests behind a link of %d ms each way and %d kB/s\n", MoreTests,
                DelayMs, RateKBs);

    TfrmCorvane W;
    THoldMeter Meter;
    W.resize(1280, 800);
    W.show();
    if (!RunUntil([&] { return W.Conn() && W.Conn()->SignedIn(); }, 60000)) {
        std::fprintf(stderr, "sign-in through the proxy failed\n%s\n", Demo.Output().c_str());
        return 1;
    }
    if (!RunUntil([&] { return W.tsTests->Tests().size() > 1; }, 120000)) {
        std::fprintf(stderr, "the tests list did not come\n");
        return 1;
    }

    // 1. Following the running test.
    if (Part("following")) {
        if (!SelectRow(W, [](const TTestRow &R) { return R.Running(); })) {
            std::fprintf(stderr, "no running test is listed\n");
            return 1;
        }
        RunFor(5000); // the first view and the watcher's first reads are not what a day costs
        Meter.Restart();
        const double Following = KbPer10s(Proxy, Seconds);
        std::printf("following a running test, %lld tests listed: %.0f KB per 10 s (target <= 256 KB)\n",
                    (long long)W.tsTests->Tests().size(), Following);
        PrintHold("the following", Meter);
    }

    // 2. A whole test of 200 000 hits.
    if (Part("whole")) {
        if (!wholetest::SelectTest(W)) {
            std::fprintf(stderr, "the test of 200 000 hits is not shown\n");
            return 1;
        }
        Meter.Restart();
        for (int Run = 1; Run <= 2; ++Run) {
            const qint64 Before = Proxy.DownBytes();
            QElapsedTimer Clock;
            Clock.start();
            if (!wholetest::LoadWholeTestAndWait(W)) {
                std::fprintf(stderr, "the whole test was not shown\n");
                return 1;
            }
            const double Far = Clock.elapsed() / 1000.0;
            RunFor(300); // the stats file is rewritten every 100 ms
            std::printf(
                "whole test of %d hits, click to painted chart, run %d: %.2f s, %.1f MB over the link "
                "(target <= 3 s)\n",
                wholetest::Hits, Run, Far, double(Proxy.DownBytes() - Before) / 1.0e6);
        }
        PrintHold("the whole test", Meter);
        {
            // The same read and preparation without the window, in the same run: straight from the demo
            // server (what the machine itself takes) and over the link (what the window adds is the
            // difference).
            TTestRow T;
            W.tsTests->FindSelected(T);
            const auto TimedRead = [&](const QString &Url, const char *How) {
                TLabConnection Conn(Url);
                Conn.Login(QStringLiteral("lab"), QString::fromStdString(Demo.SeedPassword()));
                QElapsedTimer Clock;
                Clock.start();
                qint32 Total = 0;
                const QList<TEventView> Rows = Conn.TestService().Events(T, wholetest::Hits + 1000, Total);
                const hitplots::THitTable Table = hitplots::Prepare(Rows);
                std::printf("  the same read and preparation %s: %.2f s for %lld hits\n", How,
                            Clock.elapsed() / 1000.0, (long long)Table.Rows.size());
            };
            TimedRead(QString::fromStdString(Demo.BaseUrl()), "on loopback without the proxy");
            TimedRead(QStringLiteral("http://127.0.0.1:%1/").arg(Proxy.Port()),
                      "over the link without the window");
        }
    }

    // 3. The link drops, and comes back.
    if (Part("drops")) {
        SelectRow(W, [](const TTestRow &R) { return R.Running(); });
        RunFor(3000);
        for (const int DropS : {12, 12, 12, 30, 30}) {
            Meter.Restart();
            Proxy.Drop();
            if (!RunUntil([&] { return W.Offline(); }, 15000)) {
                std::fprintf(stderr, "the window did not notice the dropped link\n");
                return 1;
            }
            RunFor(std::max(0, DropS * 1000 - 2000));
            Proxy.Restore();
            QElapsedTimer Back;
            Back.start();
            if (!RunUntil([&] { return !W.Offline(); }, 30000)) {
                std::fprintf(stderr, "the window did not come back online\n");
                return 1;
            }
            std::printf(
                "link dropped for %d s: calls answered again %.2f s after its return (target <= %d s); "
                "longest hold %.0f ms\n",
                DropS, Back.elapsed() / 1000.0, DropS == 12 ? 3 : 6, Meter.LongestMs());
            RunFor(3000);
        }
    }

    // 4. No test runs any more.
    if (Part("idle")) {
        W.WaitIdle();
        for (const TTestRow &R : W.Conn()->TestService().Tests())
            if (R.Running())
                W.Conn()->TestService().Stop(R.Id);
        // Until a whole list has been read since (a large one comes every 30 s): the list shows them
        // stopped, the watcher lets them go, and what follows is what an idle lab costs.
        RunFor(35000);
        Meter.Restart();
        const double Idle = KbPer10s(Proxy, Seconds);
        std::printf("no test running, %lld tests listed: %.1f KB per 10 s (target <= 16 KB)\n",
                    (long long)W.tsTests->Tests().size(), Idle);
        PrintHold("the idle lab", Meter);
    }

    W.close();
    TFieldsForm::SetOpenedHook({});
    SetSeam(nullptr);
    return 0;
}
