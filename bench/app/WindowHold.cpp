// How long the real corvane window's thread is held while a person follows a running test on a slow
// server with a large laboratory. This library is preloaded into the unmodified program (see
// window-hold.sh): it signs in, starts a meter, lets the window follow the running test, gives a few
// commands a person would, and prints what the meter saw.
//
// The meter is a 5 ms precise timer on the window's thread: each firing comes late by as long as the
// thread was busy before it, plus the timer's own lateness, which the same timer on an idle thread of
// the process measures alongside (about half a millisecond a firing here). A list reload's window runs from
// the poll tick that started it to the next poll tick delivered after its list was shown; the poll timer's
// ticks are seen by an event filter, so a tick waits for the thread like everything else.
#include "GuiDriver.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QChartView>
#include <QEvent>
#include <QGraphicsSimpleTextItem>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ctime>
#include <mutex>
#include <vector>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int MeterMs = 5;
constexpr double HoldMs = 50.0; // a hold a person notices
constexpr int DefaultSeconds = 60;
constexpr int MinSeconds = 45;

double MsBetween(TClock::time_point From, TClock::time_point To)
{
    return std::chrono::duration<double, std::milli>(To - From).count();
}

// A hold that used little processor time was a wait (a call on the wire, a lock) or the machine
// running something else; one that used it all was work.
double ThreadCpuMs()
{
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) * 1000.0 + double(T.tv_nsec) / 1.0e6;
}

struct TFigures
{
    int Windows = 0;
    double Seconds = 0;
    int Firings = 0;
    double LongestMs = 0;
    double HeldMs = 0;
    int Over = 0;
    double P50Ms = 0;
    double P99Ms = 0;
    // Holds the window made: the idle thread was late by less than half as long meanwhile (not the
    // machine stopping the whole process), and an event of the window's was being delivered (not the
    // thread waiting to be run between events).
    double OwnLongestMs = 0;
    int OwnOver = 0;
    double HeldPct() const { return Seconds > 0 ? HeldMs / (Seconds * 10.0) : 0.0; }
};

struct TSpan
{
    double FromMs, ToMs;
};

// A 5 ms precise timer on the thread this object lives in, and how late each of its firings came.
// Samples are read only once the meter is stopped.
class TLateMeter : public QObject
{
public:
    struct TSample
    {
        double AtMs;       // the firing, since the common origin
        double LateMs;     // how long the thread was held before it
        double CpuMs;      // the processor time the thread used since the firing before
        const char *Doing; // when the hold began
    };

    explicit TLateMeter(TClock::time_point Origin) : FOrigin(Origin) {}

    void Start()
    {
        FCpuBefore = ThreadCpuMs();
        FDue = TClock::now() + std::chrono::milliseconds(MeterMs);
        FTimerId = startTimer(MeterMs, Qt::PreciseTimer);
    }
    void Stop() { killTimer(FTimerId); }
    double Now() const { return MsBetween(FOrigin, TClock::now()); }
    // From the driver's thread: what the person is doing from now on.
    void Doing(const char *What) { FDoing.store(What); }
    const std::vector<TSample> &Samples() const { return FSamples; }

    TFigures Figures(const std::vector<TSpan> &Spans,
                     const std::function<bool(const TSample &)> &Own = {}) const
    {
        TFigures F;
        F.Windows = int(Spans.size());
        std::vector<double> Late;
        for (const TSpan &W : Spans) {
            F.Seconds += (W.ToMs - W.FromMs) / 1000.0;
            for (const TSample &S : FSamples) {
                if (S.AtMs <= W.FromMs || S.AtMs > W.ToMs)
                    continue;
                Late.push_back(S.LateMs);
                if (S.LateMs <= HoldMs || !Own || Own(S)) {
                    F.OwnLongestMs = std::max(F.OwnLongestMs, S.LateMs);
                    F.OwnOver += S.LateMs > HoldMs;
                }
            }
        }
        F.Firings = int(Late.size());
        for (const double L : Late) {
            F.LongestMs = std::max(F.LongestMs, L);
            F.HeldMs += L;
            F.Over += L > HoldMs;
        }
        if (!Late.empty()) {
            std::sort(Late.begin(), Late.end());
            const auto Rank = size_t(std::ceil(0.99 * double(Late.size())));
            F.P99Ms = Late[std::max<size_t>(Rank, 1) - 1];
            F.P50Ms = Late[(Late.size() - 1) / 2];
        }
        return F;
    }

    // The longest lateness of a firing inside the span (or the first one after it).
    double LongestIn(double FromMs, double ToMs) const
    {
        double Longest = 0;
        for (const TSample &S : FSamples)
            if (S.AtMs > FromMs && S.AtMs - S.LateMs < ToMs)
                Longest = std::max(Longest, S.LateMs);
        return Longest;
    }

protected:
    void timerEvent(QTimerEvent *E) override
    {
        if (E->timerId() != FTimerId)
            return QObject::timerEvent(E);
        const TClock::time_point Fired = TClock::now();
        const double Cpu = ThreadCpuMs();
        // A hold is put down to what the person was doing when it began, at the firing before it.
        FSamples.push_back({MsBetween(FOrigin, Fired), std::max(0.0, MsBetween(FDue, Fired)),
                            Cpu - FCpuBefore, FDoingBefore});
        FCpuBefore = Cpu;
        FDoingBefore = FDoing.load();
        // As the event loop reschedules a precise timer: one period on, or one period from now
        // when the thread was held past that.
        FDue += std::chrono::milliseconds(MeterMs);
        if (FDue < Fired)
            FDue = Fired + std::chrono::milliseconds(MeterMs);
    }

private:
    TClock::time_point FOrigin;
    TClock::time_point FDue;
    int FTimerId = 0;
    std::vector<TSample> FSamples;
    std::atomic<const char *> FDoing{"following the running test"};
    const char *FDoingBefore = "following the running test";
    double FCpuBefore = 0;
};

// What the window and the person did, on the meter's time line: the events the window's thread's
// event loop began to deliver (an event filter on the application), the poll timer's ticks among them, the
// list reads the status bar reported, and the commands.
class TWindowLog : public QObject
{
public:
    explicit TWindowLog(const TLateMeter *Clock) : FClock(Clock) {}

    void Watch(QObject *PollTimer, QStatusBar *Status)
    {
        FPollTimer = PollTimer;
        FEvents.reserve(1 << 18);
        qApp->installEventFilter(this);
        connect(Status, &QStatusBar::messageChanged, this, [this](const QString &Text) {
            static const QRegularExpression ListRead(QStringLiteral("^\\d+ tests?, read "));
            if (ListRead.match(Text).hasMatch()) {
                FListsShown.push_back(FClock->Now());
                ++FListReads;
            }
        });
    }

    // From the driver's thread.
    void Command()
    {
        std::lock_guard<std::mutex> L(FM);
        FCommands.push_back(FClock->Now());
    }
    int ListReads() const { return FListReads.load(); }
    int Ticks() const { return int(FTicks.size()); }

    // The event whose delivery began in [FromMs, ToMs) and ran longest before the next one began: what
    // held the thread in a hold that ended at ToMs. Null when that was the meter's own firing: no
    // event of the window's ran, the thread was waiting to be run.
    QString HeldBy(double FromMs, double ToMs) const
    {
        auto It = std::lower_bound(FEvents.begin(), FEvents.end(), FromMs,
                                   [](const TEvent &E, double At) { return E.AtMs < At; });
        const TEvent *Longest = nullptr;
        double LongestMs = -1;
        for (; It != FEvents.end() && It->AtMs < ToMs; ++It) {
            const double Until = It + 1 != FEvents.end() ? std::min((It + 1)->AtMs, ToMs) : ToMs;
            if (Until - It->AtMs > LongestMs) {
                LongestMs = Until - It->AtMs;
                Longest = &*It;
            }
        }
        if (!Longest || Longest->Receiver == FClock)
            return QString();
        return QStringLiteral("%1 to %2%3%4")
            .arg(EventName(Longest->Type), QLatin1String(Longest->Class),
                 Longest->Name.isEmpty() ? QString() : QStringLiteral(" "), Longest->Name);
    }

    // The windows of the list reloads the poll timer started: from that tick to the first tick after
    // the list was shown. A reload a command may have started (Refresh, a tab change) is left out.
    std::vector<TSpan> ListReloads() const
    {
        std::vector<double> Commands;
        {
            std::lock_guard<std::mutex> L(FM);
            Commands = FCommands;
        }
        std::vector<TSpan> Windows;
        for (const double Shown : FListsShown) {
            const auto Next = std::upper_bound(FTicks.begin(), FTicks.end(), Shown);
            if (Next == FTicks.begin() || Next == FTicks.end())
                continue;
            const TSpan W{*(Next - 1), *Next};
            const bool ByCommand = std::any_of(Commands.begin(), Commands.end(), [&](double C) {
                return C >= W.FromMs - PollMs && C <= Shown;
            });
            if (ByCommand || (!Windows.empty() && Windows.back().FromMs == W.FromMs))
                continue;
            Windows.push_back(W);
        }
        return Windows;
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *E) override
    {
        const double At = FClock->Now();
        // Only what the event loop itself delivers: an event sent from inside another one's
        // delivery would take the rest of that delivery's time as its own.
        const QEvent::Type T = E->type();
        if (E->spontaneous() || T == QEvent::Timer || T == QEvent::MetaCall || T == QEvent::UpdateRequest ||
            T == QEvent::LayoutRequest || T == QEvent::DeferredDelete)
            FEvents.push_back(
                {At, E->type(), Watched, Watched->metaObject()->className(), Watched->objectName()});
        if (Watched == FPollTimer && E->type() == QEvent::Timer)
            FTicks.push_back(At);
        return QObject::eventFilter(Watched, E);
    }

private:
    struct TEvent
    {
        double AtMs;
        QEvent::Type Type;
        const QObject *Receiver; // compared only: it may be gone by now
        const char *Class;
        QString Name;
    };
    static QString EventName(QEvent::Type Type)
    {
        switch (Type) {
        case QEvent::MetaCall:
            return QStringLiteral("a queued call");
        case QEvent::Timer:
            return QStringLiteral("a timer");
        case QEvent::Paint:
            return QStringLiteral("painting");
        case QEvent::UpdateRequest:
            return QStringLiteral("an update");
        case QEvent::LayoutRequest:
            return QStringLiteral("a layout");
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return QStringLiteral("a click");
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return QStringLiteral("a key");
        default:
            return QStringLiteral("event %1").arg(int(Type));
        }
    }

    static constexpr double PollMs = 2000;
    const TLateMeter *FClock;
    QObject *FPollTimer = nullptr;
    std::vector<TEvent> FEvents;
    std::vector<double> FTicks;
    std::vector<double> FListsShown;
    std::atomic<int> FListReads{0};
    mutable std::mutex FM;
    std::vector<double> FCommands;
};

// ---- reading the window, on the window's thread ----

bool LiveShows(const QString &TestId)
{
    return LabelText("lblLive").startsWith(QStringLiteral("Test %1:").arg(TestId));
}

// Window is the window's thread, Idle an idle thread of the same process over the same spans: its
// lateness is the timer's own (the event loop keeps timers to the millisecond, and the machine is
// shared), which the window's figure carries as well.
void Print(const char *Label, const TFigures &Window, const TFigures &Idle)
{
    std::printf(
        "%-13s %6.1f s: longest hold %7.1f ms (window's own %6.1f ms), %3d holds > %.0f ms (window's own "
        "%d), held %5.2f %% (idle thread %5.2f %%, added %5.2f %%), p99 %6.1f ms, median %4.2f ms "
        "(idle %4.2f ms)\n",
        Label, Window.Seconds, Window.LongestMs, Window.OwnLongestMs, Window.Over, HoldMs, Window.OwnOver,
        Window.HeldPct(), Idle.HeldPct(), Window.HeldPct() - Idle.HeldPct(), Window.P99Ms, Window.P50Ms,
        Idle.P50Ms);
}

// One line a script can read back: key=value pairs.
void PrintResult(const char *Label, const TFigures &Window, const TFigures &Idle)
{
    std::printf(
        "RESULT %s windows=%d seconds=%.2f firings=%d longest_ms=%.1f own_longest_ms=%.1f held_pct=%.3f "
        "idle_pct=%.3f added_pct=%.3f over50=%d own_over50=%d p99_ms=%.1f idle_longest_ms=%.1f\n",
        Label, Window.Windows, Window.Seconds, Window.Firings, Window.LongestMs, Window.OwnLongestMs,
        Window.HeldPct(), Idle.HeldPct(), Window.HeldPct() - Idle.HeldPct(), Window.Over, Window.OwnOver,
        Window.P99Ms, Idle.LongestMs);
}

// ---- the run ----

struct TConfig
{
    QString Screens;
    QString Password;
    int Seconds = DefaultSeconds;
};

class TFollowRun : public QThread
{
public:
    explicit TFollowRun(TConfig Config) : FConfig(std::move(Config)) {}
    bool Passed = false;

protected:
    void run() override;

private:
    // A part of the metered run; a failure ends the process with the reason.
    void Part(const char *Name, const std::function<void()> &Body);
    // Waits without touching the window: the person watches.
    static void Pause(int Ms);
    void Doing(const char *What) { FMeter->Doing(What); }
    void Command(const char *What)
    {
        FMeter->Doing(What);
        FLog->Command();
    }
    void Report();

    TConfig FConfig;
    TGuiDriver *D = nullptr;
    TLateMeter *FMeter = nullptr;
    TLateMeter *FIdle = nullptr;
    TWindowLog *FLog = nullptr;
};

void TFollowRun::Part(const char *Name, const std::function<void()> &Body)
{
    std::printf("PART %s ...\n", Name);
    std::fflush(stdout);
    try {
        Body();
    } catch (const std::exception &E) {
        const QString Why = QString::fromUtf8(E.what());
        try {
            D->Shot(QStringLiteral("hold-FAILED"));
        } catch (...) {
        }
        std::printf("HOLD FAILED in %s: %s\n", Name, qPrintable(Why));
        std::fflush(stdout);
        ::_exit(1);
    }
}

void TFollowRun::Pause(int Ms)
{
    if (Ms > 0)
        QThread::msleep(static_cast<unsigned long>(Ms));
}

void TFollowRun::run()
{
    TGuiDriver Driver(FConfig.Screens);
    D = &Driver;
    const QString MarkText = QStringLiteral("Hold check %1").arg(::getpid());

    D->Step(QStringLiteral("sign in as admin"), [&] {
        D->WaitFor(QStringLiteral("main window"), [] { return MainWindow() != nullptr; });
        D->WaitForForm(QStringLiteral("Sign in to Tavrin"));
        D->Type(QStringLiteral("the user name"), Field(1), QStringLiteral("admin"));
        D->Type(QStringLiteral("the password"), Field(2), FConfig.Password);
        D->PressEnter(QStringLiteral("the password"), Field(2));
        D->WaitFor(
            QStringLiteral("admin's session with the tests list"),
            [] {
                return MainControl<QLabel>("lblSession")
                           ->text()
                           .startsWith(QLatin1String("Ada Admin (admin)")) &&
                       MainControl<QAbstractItemView>("lvTests")->model()->rowCount() > 0 &&
                       StatusText().contains(QLatin1String(" tests, read "));
            },
            60000);
    });

    // The meters start once sign-in is done: one on the window's thread, one on an idle thread.
    const TClock::time_point Origin = TClock::now();
    QThread IdleThread;
    TLateMeter Idle(Origin);
    Idle.moveToThread(&IdleThread);
    IdleThread.start();
    QMetaObject::invokeMethod(
        &Idle, [&Idle] { Idle.Start(); }, Qt::BlockingQueuedConnection);
    FIdle = &Idle;
    TLateMeter *Meter = D->Gui([Origin] {
        auto *M = new TLateMeter(Origin);
        M->setParent(qApp);
        M->Start();
        return M;
    });
    FMeter = Meter;
    FLog = D->Gui([Meter] {
        auto *L = new TWindowLog(Meter);
        L->setParent(qApp);
        L->Watch(MainWindow()->findChild<QTimer *>(QStringLiteral("tmPoll")),
                 MainControl<QStatusBar>("sbMain"));
        return L;
    });
    const auto Since = [Meter] { return int(Meter->Now()); };
    const int EndMs = FConfig.Seconds * 1000;

    QString RunningId;
    Part("the window selects the running test", [&] {
        D->WaitFor(
            QStringLiteral("running test selected with hits in the live view"),
            [&] {
                if (!SelectedTestCell(QStringLiteral("Status")).startsWith(QLatin1String("RUNNING")))
                    return false;
                RunningId = SelectedTestCell(QStringLiteral("Test"));
                return LiveShows(RunningId) && LabelText("lblLive").endsWith(QLatin1String(", live"));
            },
            30000);
    });

    Part("follow it", [&] { Pause(EndMs / 3 - Since()); });

    Part("press Refresh", [&] {
        const int Before = FLog->ListReads();
        Command("pressing Refresh");
        D->Click(QStringLiteral("Refresh"), Main("btnRefresh"));
        D->WaitFor(
            QStringLiteral("tests list read again"), [&] { return FLog->ListReads() > Before; }, 30000);
        Doing("following the running test");
        Pause(3000);
    });

    Part("select another test and back", [&] {
        QString OtherId;
        Command("selecting another test");
        D->Post([] {
            auto *List = MainControl<QTreeView>("lvTests");
            const int Row = List->selectionModel()->selectedRows().value(0).row();
            QTest::keyClick(List, Row + 1 < List->model()->rowCount() ? Qt::Key_Down : Qt::Key_Up);
        });
        D->WaitFor(QStringLiteral("another test in the live view"), [&] {
            OtherId = SelectedTestCell(QStringLiteral("Test"));
            return OtherId != RunningId && LiveShows(OtherId);
        });
        Doing("looking at another test");
        Pause(3000);
        Command("selecting the running test again");
        D->Post([RunningId] {
            auto *List = MainControl<QTreeView>("lvTests");
            const QAbstractItemModel *Model = List->model();
            const int Row = List->selectionModel()->selectedRows().value(0).row();
            const int Column = ColumnOf(Model, QStringLiteral("Test"));
            const bool Above = Row > 0 && Model->index(Row - 1, Column).data().toString() == RunningId;
            QTest::keyClick(List, Above ? Qt::Key_Up : Qt::Key_Down);
        });
        D->WaitFor(QStringLiteral("the running test in the live view again"), [&] {
            return SelectedTestCell(QStringLiteral("Test")) == RunningId && LiveShows(RunningId);
        });
        Doing("following the running test");
        Pause(3000);
    });

    Part("look at the certificates and back", [&] {
        Command("opening the Certificates tab");
        D->ClickTab(Main("pcMain"), QStringLiteral("Certificates"));
        D->WaitFor(
            QStringLiteral("certificates list"),
            [] {
                return MainControl<QAbstractItemView>("lvCerts")->model()->rowCount() > 0 &&
                       StatusText().endsWith(QLatin1String(" certificates"));
            },
            30000);
        Doing("reading the certificates");
        Pause(2000);
        Command("back to the Tests tab");
        D->ClickTab(Main("pcMain"), QStringLiteral("Tests"));
        D->WaitFor(QStringLiteral("Tests tab"), [] {
            return MainControl<QTabWidget>("pcMain")->currentWidget() == InMain(QStringLiteral("tsTests"));
        });
        Doing("following the running test");
        Pause(3000);
    });

    Part("mark the running test", [&] {
        D->WaitFor(QStringLiteral("enabled Mark button"), [] { return Enabled("btnMark"); });
        Command("opening Mark...");
        D->Click(QStringLiteral("Mark..."), Main("btnMark"));
        D->WaitFor(
            QStringLiteral("mark dialog"),
            [] {
                auto *Text = qobject_cast<QLineEdit *>(InForm(QStringLiteral("field0")));
                return OpenForm(QStringLiteral("Mark")) && Text &&
                       Text->text().startsWith(QLatin1String("Mark "));
            },
            30000);
        Doing("typing a mark");
        D->Type(QStringLiteral("the mark"), Field(0), MarkText);
        Command("adding the mark");
        D->Click(QStringLiteral("Add mark"), [] { return InForm(QStringLiteral("ok")); });
        D->WaitFormClosed(QStringLiteral("Mark"));
        D->WaitFor(
            QStringLiteral("mark on the chart"), [&] { return ChartShowsLabel(MarkText); }, 30000);
        Doing("following the running test");
    });

    Part("follow it to the end", [&] { Pause(EndMs - Since()); });

    D->Gui([Meter] { Meter->Stop(); });
    QMetaObject::invokeMethod(
        &Idle, [&Idle] { Idle.Stop(); }, Qt::BlockingQueuedConnection);
    IdleThread.quit();
    IdleThread.wait();
    Report();
    FIdle = nullptr;

    D->Step(QStringLiteral("the tests tab following the running test"), [&] {
        D->WaitFor(QStringLiteral("the running test in the live view"), [&] {
            return SelectedTestCell(QStringLiteral("Test")) == RunningId && LiveShows(RunningId);
        });
        // The window alone as well, without the screen around it.
        const QString Path = FConfig.Screens + QStringLiteral("/tests-tab-window.png");
        if (!D->Gui([&] { return MainWindow()->grab().save(Path, "PNG"); }))
            throw EStepFailed(QStringLiteral("the screenshot %1 could not be saved").arg(Path));
    });
    Passed = true;
}

void TFollowRun::Report()
{
    D->Gui([this] {
        const auto HeldBy = [this](const TLateMeter::TSample &S) {
            return FLog->HeldBy(S.AtMs - S.LateMs - MeterMs, S.AtMs);
        };
        const auto Own = [&](const TLateMeter::TSample &S) {
            return FIdle->LongestIn(S.AtMs - S.LateMs, S.AtMs) < S.LateMs / 2 && !HeldBy(S).isNull();
        };
        const std::vector<TSpan> Whole{{0, FMeter->Samples().empty() ? 0 : FMeter->Samples().back().AtMs}};
        const std::vector<TSpan> Lists = FLog->ListReloads();
        const TFigures All = FMeter->Figures(Whole, Own), IdleAll = FIdle->Figures(Whole);
        const TFigures ListsFig = FMeter->Figures(Lists, Own), IdleLists = FIdle->Figures(Lists);
        std::printf("Window's thread held (lateness of a %d ms precise timer), from sign-in on:\n", MeterMs);
        Print("whole run", All, IdleAll);
        Print("list reloads", ListsFig, IdleLists);
        std::printf("  (%d list reloads by the poll timer, %d poll ticks)\n", int(Lists.size()),
                    FLog->Ticks());
        std::printf(
            "Holds over %.0f ms (seconds since sign-in, length, the window thread's processor time in it, "
            "the idle thread's longest lateness meanwhile, what the person was doing, what held it):\n",
            HoldMs);
        for (const TLateMeter::TSample &S : FMeter->Samples()) {
            if (S.LateMs <= HoldMs)
                continue;
            const QString By = HeldBy(S);
            std::printf("  %7.3f s  %7.1f ms  (cpu %5.1f ms, idle %5.1f ms)  %s; %s\n",
                        (S.AtMs - S.LateMs) / 1000.0, S.LateMs, S.CpuMs,
                        FIdle->LongestIn(S.AtMs - S.LateMs, S.AtMs), S.Doing,
                        By.isNull() ? "between events: the thread was not run"
                                    : qPrintable(QStringLiteral("in ") + By));
        }
        PrintResult("all", All, IdleAll);
        PrintResult("lists", ListsFig, IdleLists);
        std::fflush(stdout);
    });
}

void StartFollowRun()
{
    const QByteArray Screens = qgetenv("CORVANE_HOLD_SCREENS");
    const QByteArray Password = qgetenv("CORVANE_HOLD_PASSWORD");
    if (Screens.isEmpty() || Password.isEmpty()) {
        std::printf("HOLD FAILED in setup: CORVANE_HOLD_SCREENS and CORVANE_HOLD_PASSWORD must be set\n");
        std::fflush(stdout);
        ::_exit(2);
    }
    TConfig Config{QString::fromLocal8Bit(Screens), QString::fromLocal8Bit(Password)};
    bool Ok = false;
    const int Seconds = qEnvironmentVariableIntValue("CORVANE_HOLD_SECONDS", &Ok);
    if (Ok)
        Config.Seconds = std::max(Seconds, MinSeconds);
    auto *Run = new TFollowRun(std::move(Config));
    StartDriving(Run, [Run] { return Run->Passed; });
}

} // namespace

CORVANE_DRIVE_ON_START(StartFollowRun)
