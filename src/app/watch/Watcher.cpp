/*
 * Keeps a hit series for each watched test and evaluates the procedure on it away from the
 * window's thread. ListRead, ViewRead and HoldRow admit tests into FTests through Begin. Read
 * fetches the newest events over the link given by SetRun, and its answer, like a view's, goes to
 * Evaluate, which posts Compute to a one-thread pool working on the test's shared TData. Compute's
 * TOutput comes back as a queued call to Apply, which stores the figures, fires OnAlarms and
 * OnFigures and may ask for a gap read. FGeneration, raised by Reset and the destructor, makes
 * late answers drop out, and FPending counts the reads and evaluations that WaitIdle waits for.
 */
#include "Watcher.h"

#include "LabRemote.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

qint64 NowMs()
{
    return NowUtc().toMSecsSinceEpoch();
}

// The hold words the board names holds by: the first hold rule's, as the evaluation uses them.
QStringList HoldWordsOf(const TProcedure &P)
{
    // The first hold rule that is on wins; with none, a default-constructed rule's words are used,
    // so the board can still name holds.
    for (const TRule &R : P.Rules)
        if (R.Kind == TRuleKind::HoldActivity && R.On)
            return R.HoldWords;
    return TRule().HoldWords;
}

QString FailureText(std::exception_ptr Failure)
{
    // Rethrowing is how the exception inside an exception_ptr is reached; anything not derived
    // from std::exception gets a fixed, translated text.
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception &E) {
        return QString::fromUtf8(E.what());
    } catch (...) {
        return QCoreApplication::translate("TWatcher", "The read failed without a message.");
    }
}

// A gap read at most this many times in a row: a server that keeps outgrowing the reads is read
// again at the next list reload instead of in a loop.
constexpr int MaxGapReads = 4;

} // namespace

int TWatchFigures::Worst() const
{
    // Starts at -1 so a test with no alarm ranks below every real level; alarms at levels 1 and 3
    // give 3.
    int Worst = -1;
    for (const TAlarm &A : Alarms)
        Worst = std::max(Worst, int(A.Level));
    return Worst;
}

// Held through a shared_ptr, so a task already posted to the pool keeps it alive after its watch
// is erased; Compute and WithSeries's work use it on the pool's thread.
struct TWatcher::TData
{
    explicit TData(const TProcedure &P) : Evaluator(std::make_unique<TTestEvaluator>(P)) {}

    THitSeries Series;
    std::unique_ptr<TTestEvaluator> Evaluator;
    QList<TTestMark> Marks;
    TTestRow Row;
    // The board's running figures, grown with each hit once.
    qsizetype Scanned = 0;
    double MaxDb = 0;
    qint64 Cracks = 0;
    // Grown as new class indexes appear in the series, so a hit's class can be looked up without
    // comparing text for each hit.
    std::vector<char> CrackClass; // per class index: 1 for the crack class
};

TWatcher::TWatcher(QObject *Parent) : QObject(Parent), FProcedure(DefaultProcedure())
{
    FPool = new QThreadPool(this);
    // One thread: evaluations run in the order they were posted, each test's series by one at a time.
    FPool->setMaxThreadCount(1);
    // A timeout of -1 keeps the single thread alive between evaluations instead of letting it
    // expire and be started again.
    FPool->setExpiryTimeout(-1);
}

TWatcher::~TWatcher()
{
    // Raising the generation first makes results that are already queued return without touching
    // the watches; waitForDone then waits for every posted task to finish before the members go.
    ++FGeneration;
    FPool->waitForDone();
}

void TWatcher::Post(std::function<void()> Task)
{
    FPool->start(std::move(Task));
}

void TWatcher::SetProcedure(const TProcedure &Procedure)
{
    FProcedure = Procedure;
    const qint64 Now = NowMs();
    // Each test's new evaluator goes over its whole series once; the alarms it raises again keep their
    // keys, so the log and the notifications know them.
    for (auto It = FTests.cbegin(); It != FTests.cend(); ++It) {
        TInput In;
        In.Row = It->Row;
        In.NowMs = Now;
        // Restart makes the pool thread build the new evaluator from the old one. Because the pool
        // has one thread, this happens after any evaluation already posted.
        Evaluate(It.key(), std::move(In), true);
    }
}

void TWatcher::SetEnabled(bool On)
{
    if (On == FEnabled)
        return;
    FEnabled = On;
    // Turning off drops every watch and every hold, so turning on again starts from an empty
    // FTests.
    if (!On)
        Reset();
}

void TWatcher::ListRead(const QList<TTestRow> &Rows)
{
    if (!FEnabled)
        return;
    QSet<qint64> Listed;
    for (const TTestRow &R : Rows) {
        Listed.insert(R.Id);
        auto It = FTests.find(R.Id);
        if (It == FTests.end()) {
            // A stopped test not yet watched is taken in only when a view held it by id before.
            if (!R.Running() && !FHeldBeforeWatch.contains(R.Id))
                continue;
            It = Begin(R);
        }
        TWatch &W = *It;
        const bool WasRunning = W.Row.Running();
        // MarksRead starts at -1, so the first reload of a new watch always reads its marks.
        const bool MarksChanged = R.Marks != W.MarksRead;
        W.Row = R;
        // Each list reload gives the test a fresh budget of MaxGapReads gap reads.
        W.GapReads = 0;
        // Reads when the row reports hits beyond those held or missed, when the mark count moved,
        // or when the test started or stopped. The limit is at least 1, so a change of state still
        // gets an answer.
        if (PlanLimit(W) > 0 || MarksChanged || WasRunning != R.Running())
            Read(R.Id, std::max<qint32>(PlanLimit(W), 1), MarksChanged);
        else if (!W.Reading) {
            // Nothing new: the rules of time (silence) still look at the clock.
            TInput In;
            In.Row = R;
            In.NowMs = NowMs();
            Evaluate(R.Id, std::move(In));
        }
    }
    // A test gone from the list is no longer watched unless a view still shows it.
    const QList<qint64> Ids = FTests.keys();
    for (qint64 Id : Ids)
        if (!Listed.contains(Id) && FTests[Id].Holders == 0 && !FTests[Id].Reading) {
            FTests.remove(Id);
            if (OnFigures)
                OnFigures(Id);
        }
}

void TWatcher::ViewRead(const TTestRow &Row, const QList<TEventView> &NewestFirst, qint32 Limit, qint32 Total,
                        const QList<TTestMark> &Marks)
{
    if (!FEnabled)
        return;
    auto It = FTests.find(Row.Id);
    if (It == FTests.end()) {
        if (!Row.Running() && !FHeldBeforeWatch.contains(Row.Id))
            return;
        It = Begin(Row);
    }
    It->Row = Row;
    It->Marks = Marks;
    // The marks came with the view's answer, so the next ListRead sees no change in the mark count
    // and does not read them again.
    It->MarksRead = Row.Marks;
    It->GapReads = 0;
    TInput In;
    In.HasEvents = true;
    In.NewestFirst = NewestFirst;
    In.Limit = Limit;
    In.Total = Total;
    In.HasMarks = true;
    In.Marks = Marks;
    In.Row = Row;
    In.NowMs = NowMs();
    Evaluate(Row.Id, std::move(In));
}

QHash<qint64, TWatcher::TWatch>::iterator TWatcher::Begin(const TTestRow &Row)
{
    // Holds taken before the test was watched (by id) pass to the watch.
    TWatch W;
    W.Data = std::make_shared<TData>(FProcedure);
    W.Row = Row;
    // take returns 0 when there was no hold and removes the entry, so holds move over exactly
    // once.
    W.Holders = FHeldBeforeWatch.take(Row.Id);
    return FTests.insert(Row.Id, std::move(W));
}

void TWatcher::Hold(qint64 TestId)
{
    auto It = FTests.find(TestId);
    if (It != FTests.end())
        ++It->Holders;
    else
        ++FHeldBeforeWatch[TestId];
}

void TWatcher::HoldRow(const TTestRow &Row)
{
    if (!FEnabled || Row.Id == 0)
        return;
    auto It = FTests.find(Row.Id);
    if (It != FTests.end()) {
        ++It->Holders;
        return;
    }
    It = Begin(Row);
    ++It->Holders;
    // The marks are read with the hits at once; PlanLimit gives 0 for a row with no hits, hence
    // the minimum of 1.
    Read(Row.Id, std::max<qint32>(PlanLimit(*It), 1), true);
}

void TWatcher::Release(qint64 TestId)
{
    // Holds taken before watching are given back first, and such a test has no watch to drop.
    auto Before = FHeldBeforeWatch.find(TestId);
    if (Before != FHeldBeforeWatch.end()) {
        if (--*Before <= 0)
            FHeldBeforeWatch.erase(Before);
        return;
    }
    auto It = FTests.find(TestId);
    if (It == FTests.end())
        return;
    // Clamped at 0, so an extra Release cannot leave a negative count that later holds would have
    // to make up.
    It->Holders = std::max(0, It->Holders - 1);
    DropIfDone(TestId);
}

void TWatcher::DropIfDone(qint64 TestId)
{
    auto It = FTests.find(TestId);
    if (It == FTests.end() || It->Holders > 0 || It->Reading || It->Row.Running())
        return;
    FTests.erase(It); // the series goes with it; an evaluation still on its way holds its own copy
    if (OnFigures)
        OnFigures(TestId);
}

void TWatcher::Reset()
{
    ++FGeneration;
    const QList<qint64> Ids = FTests.keys();
    FTests.clear();
    FHeldBeforeWatch.clear();
    // The late answers of the old generation will return before decrementing, so the count is
    // zeroed here.
    FPending = 0;
    for (qint64 Id : Ids)
        if (OnFigures)
            OnFigures(Id);
}

TWatchFigures TWatcher::Figures(qint64 TestId) const
{
    const auto It = FTests.constFind(TestId);
    return It == FTests.cend() ? TWatchFigures() : It->Figures;
}

TTestRow TWatcher::Row(qint64 TestId) const
{
    const auto It = FTests.constFind(TestId);
    return It == FTests.cend() ? TTestRow() : It->Row;
}

QList<TTestMark> TWatcher::Marks(qint64 TestId) const
{
    const auto It = FTests.constFind(TestId);
    return It == FTests.cend() ? QList<TTestMark>() : It->Marks;
}

qint32 TWatcher::PlanLimit(const TWatch &W) const
{
    const qint64 Position = qint64(W.Figures.Held) + W.Figures.Missed;
    // No read while the server reports no hits, or once something is held and the server has
    // nothing beyond held plus missed. With Held 0 and Hits 5, a read is still planned.
    if (W.Row.Hits <= 0 || (W.Figures.Held > 0 && W.Row.Hits <= Position))
        return 0;
    // With 100 held, 0 missed and 150 hits on the server, this gives 50 plus GapSlack, clamped to
    // [1, DefaultCap].
    return qint32(
        std::clamp<qint64>(qint64(W.Row.Hits) - Position + THitSeries::GapSlack, 1, THitSeries::DefaultCap));
}

void TWatcher::Read(qint64 TestId, qint32 Limit, bool WithMarks)
{
    auto It = FTests.find(TestId);
    if (It == FTests.end())
        return;
    // With no link set, nothing is read, and the watch keeps what views hand it.
    if (!FRun)
        return;
    // One read per test at a time; a later request only marks that another read follows this one.
    if (It->Reading) {
        It->ReadAgain = true;
        return;
    }
    It->Reading = true;
    ++FPending;
    struct TAnswer
    {
        QList<TEventView> Rows;
        qint32 Total = 0;
        std::optional<QList<TTestMark>> Marks;
    };
    auto Slot = std::make_shared<TAnswer>();
    // The work gets a copy of the row, so it never touches FTests.
    const TTestRow Row = It->Row;
    const quint64 Generation = FGeneration;
    QPointer<TWatcher> Self(this);
    FRun(
        [Slot, Row, Limit, WithMarks](TLabConnection &C) {
            ITestService &S = C.TestService();
            Slot->Rows = S.Events(Row, Limit, Slot->Total);
            if (WithMarks)
                Slot->Marks = S.Marks(Row.Id);
        },
        [this, Self, Slot, TestId, Limit, Generation](std::exception_ptr Failure) {
            // FPending is not lowered here after a Reset, because Reset already zeroed it.
            if (!Self || Generation != FGeneration)
                return;
            --FPending;
            auto It = FTests.find(TestId);
            if (It == FTests.end())
                return;
            It->Reading = false;
            if (Failure) {
                if (OnFailure)
                    OnFailure(TestId, FailureText(Failure));
            } else {
                TInput In;
                In.HasEvents = true;
                In.NewestFirst = std::move(Slot->Rows);
                In.Limit = Limit;
                In.Total = Slot->Total;
                if (Slot->Marks) {
                    In.HasMarks = true;
                    In.Marks = *Slot->Marks;
                    It->Marks = *Slot->Marks;
                    It->MarksRead = It->Row.Marks;
                }
                In.Row = It->Row;
                In.NowMs = NowMs();
                Evaluate(TestId, std::move(In));
            }
            // A read asked for during this one comes next, and takes marks only if their count
            // changed. Otherwise a stopped, unheld test can now be dropped.
            if (It->ReadAgain) {
                It->ReadAgain = false;
                Read(TestId, std::max<qint32>(PlanLimit(*It), 1), It->MarksRead != It->Row.Marks);
            } else {
                DropIfDone(TestId);
            }
        });
}

void TWatcher::Evaluate(qint64 TestId, TInput In, bool Restart)
{
    const auto It = FTests.constFind(TestId);
    if (It == FTests.cend())
        return;
    std::shared_ptr<TData> Data = It->Data;
    // The procedure is copied into the task, so a later SetProcedure cannot change it while the
    // task runs.
    const TProcedure Procedure = FProcedure;
    const quint64 Generation = FGeneration;
    ++FPending;
    QPointer<TWatcher> Self(this);
    Post([this, Self, Data, In = std::move(In), Procedure, Generation, TestId, Restart] {
        if (Restart)
            Data->Evaluator = std::make_unique<TTestEvaluator>(Procedure, *Data->Evaluator);
        TOutput Out = Compute(*Data, In, Procedure);
        QMetaObject::invokeMethod(
            this,
            [this, Self, Out = std::move(Out), Generation, TestId] {
                // Checked on the window's thread, where FGeneration changes.
                if (Generation != FGeneration)
                    return;
                --FPending;
                Apply(TestId, Out);
            },
            Qt::QueuedConnection);
    });
}

void TWatcher::Apply(qint64 TestId, const TOutput &Out)
{
    auto It = FTests.find(TestId);
    if (It == FTests.end())
        return;
    It->Figures = Out.Figures;
    const TTestRow Row = It->Row;
    if (!Out.Changes.isEmpty() && OnAlarms)
        OnAlarms(Row, Out.Changes);
    if (OnFigures)
        OnFigures(TestId);
    // Another lookup is needed because the callbacks may have released or reset the test.
    It = FTests.find(TestId); // the callbacks may have changed what is watched
    if (It == FTests.end())
        return;
    // Gap reads are counted until the next ListRead or ViewRead resets GapReads, so a server that
    // keeps outgrowing the reads cannot loop.
    if (Out.NextLimit > 0 && It->GapReads < MaxGapReads) {
        ++It->GapReads;
        Read(TestId, Out.NextLimit, false);
    }
}

void TWatcher::WithSeries(
    qint64 TestId,
    std::function<void(const THitSeries &, const QList<TTestMark> &, const TTestRow &)> OnThread,
    std::function<void()> Then)
{
    const auto It = FTests.constFind(TestId);
    if (It == FTests.cend())
        return;
    std::shared_ptr<TData> Data = It->Data;
    const quint64 Generation = FGeneration;
    ++FPending;
    QPointer<TWatcher> Self(this);
    Post([this, Self, Data, OnThread = std::move(OnThread), Then = std::move(Then), Generation] {
        // On the single pool thread, so every evaluation posted before has already merged into
        // Series.
        OnThread(Data->Series, Data->Marks, Data->Row);
        QMetaObject::invokeMethod(
            this,
            [this, Self, Then, Generation] {
                if (Generation != FGeneration)
                    return;
                --FPending;
                Then();
            },
            Qt::QueuedConnection);
    });
}

bool TWatcher::WaitIdle(int TimeoutMs)
{
    QDeadlineTimer Deadline(TimeoutMs);
    QTimer Wake;
    // The timer wakes WaitForMoreEvents every 10 ms, so the deadline is checked even when no
    // answer arrives.
    Wake.start(10);
    while (FPending > 0) {
        if (Deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // One more pass delivers events that the last result may have posted.
    QCoreApplication::processEvents();
    return FPending == 0;
}

TWatcher::TOutput TWatcher::Compute(TData &D, const TInput &In, const TProcedure &Procedure)
{
    TOutput Out;
    if (In.HasMarks)
        D.Marks = In.Marks;
    D.Row = In.Row;
    if (In.HasEvents) {
        const TMergeResult M = D.Series.Merge(In.NewestFirst, In.Limit, In.Total);
        // A merge that left a gap asks for a read of NextLimit hits; Apply decides whether it
        // happens.
        if (M.Outcome == TMergeResult::NeedRead) {
            Out.NextLimit = M.NextLimit;
        } else if (M.Outcome == TMergeResult::Mismatch) {
            // The server's hits no longer continue those held: start over from a whole read. Alarms
            // raised again keep their keys, so nothing is announced twice.
            D.Series.Clear();
            D.Evaluator = std::make_unique<TTestEvaluator>(Procedure);
            D.Scanned = 0;
            D.MaxDb = 0;
            D.Cracks = 0;
            D.CrackClass.clear();
            Out.Reset = true;
            Out.NextLimit = D.Series.PlanRead(In.Total);
        }
    }
    // Runs even without new events, so rules of time such as silence see NowMs move on.
    Out.Changes = D.Evaluator->Evaluate(D.Series, D.Marks, D.Row, In.NowMs);

    const THitSeries &S = D.Series;
    // The comparison is case-insensitive, so a class named "Crack" counts as well.
    if (qsizetype(D.CrackClass.size()) < S.ClassCount())
        for (qsizetype C = qsizetype(D.CrackClass.size()); C < S.ClassCount(); ++C)
            D.CrackClass.push_back(
                S.ClassText(quint16(C)).compare(QLatin1String("crack"), Qt::CaseInsensitive) == 0);
    // Scanned keeps each hit counted once across evaluations; a Mismatch resets it with the
    // series.
    for (; D.Scanned < S.Size(); ++D.Scanned) {
        const THit &H = S.At(D.Scanned);
        D.MaxDb = std::max(D.MaxDb, double(H.AmplitudeDb));
        if (D.CrackClass[H.Class])
            ++D.Cracks;
    }

    TWatchFigures &F = Out.Figures;
    F.TestId = D.Row.Id;
    F.Held = S.Size();
    F.Missed = S.Missed();
    F.MaxDb = D.MaxDb;
    F.Cracks = D.Cracks;
    F.EvaluatedAtMs = In.NowMs;
    F.Alarms = D.Evaluator->Alarms();
    F.PerMinute = QList<int>(TWatchFigures::SparkMinutes, 0);
    if (S.Size() > 0)
        F.LastHitMs = S.At(S.Size() - 1).TimeMs();
    // Hits per minute, walking back from the newest only as far as the sparkline reaches.
    const qint64 From = In.NowMs - qint64(TWatchFigures::SparkMinutes) * 60000;
    for (qsizetype I = S.Size() - 1; I >= 0; --I) {
        const THit &H = S.At(I);
        // Hits without a time are skipped. The walk stops at the first timed hit older than the
        // window.
        if (!H.HasTime())
            continue;
        const qint64 T = H.TimeMs();
        if (T < From)
            break;
        const qint64 Minute = (T - From) / 60000;
        if (Minute >= 0 && Minute < TWatchFigures::SparkMinutes)
            ++F.PerMinute[int(Minute)];
    }
    // The stretch the test is in: its latest mark by time.
    const TTestMark *Latest = nullptr;
    qint64 LatestMs = NoTimeMs;
    for (const TTestMark &M : D.Marks) {
        const qint64 T = UtcTextToMs(M.TimeUtc);
        // With >=, the later of two marks with the same time wins. Marks whose time cannot be read
        // are skipped.
        if (T != NoTimeMs && T >= LatestMs) {
            LatestMs = T;
            Latest = &M;
        }
    }
    if (Latest) {
        F.Step = Latest->Text;
        // A hold shows only while the test runs, even if its latest mark carries a hold word.
        if (ContainsAnyWords(Latest->Text, HoldWordsOf(Procedure)) && D.Row.Running())
            F.Hold = Latest->Text;
    }
    return Out;
}
