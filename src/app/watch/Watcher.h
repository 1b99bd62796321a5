#pragma once

#include "AELabContract.h"
#include "Evaluation.h"
#include "HitSeries.h"
#include "Procedure.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QThreadPool;
class TLabConnection;

// What the window knows of one watched test after its latest evaluation: the board's figures and
// the alarms that stand.
struct TWatchFigures
{
    qint64 TestId = 0;
    qsizetype Held = 0; // hits in the series
    qint64 Missed = 0;  // hits the server has that no read within the cap could bring
    double MaxDb = 0;
    qint64 Cracks = 0;               // crack-class hits
    qint64 LastHitMs = NoTimeMs;     // the newest hit's time
    QList<int> PerMinute;            // hits per minute over the last 30 minutes, oldest first
    QString Hold;                    // the text of the mark that opened the hold the test is in, or empty
    QString Step;                    // the text of the mark of the stretch the test is in, or empty
    QList<TAlarm> Alarms;            // every alarm raised, in the order raised
    qint64 EvaluatedAtMs = NoTimeMs; // the clock of the evaluation

    static constexpr int SparkMinutes = 30;
    // The worst level among the alarms, or -1 when none stands.
    int Worst() const;
};

// Keeps the complete hit series of every watched test and evaluates the lab's procedure on it.
// A test is watched while it runs (the tests list says so) or while something holds it (a view
// showing it). Its reads go through Run, a link of their own so that they never delay the reloads
// the person waits for; merging and evaluating happen on a thread of their own, so the window only
// receives the results. Every outcome of an earlier session (Reset) is dropped.
class TWatcher : public QObject
{
public:
    using TWork = std::function<void(TLabConnection &)>;
    using TDone = std::function<void(std::exception_ptr)>;
    using TRun = std::function<void(TWork, TDone)>;

    explicit TWatcher(QObject *Parent = nullptr);
    ~TWatcher() override;

    // Where reads go; none set: the watcher only evaluates what views hand it.
    void SetRun(TRun Run) { FRun = std::move(Run); }
    // Off: nothing is watched, read or evaluated (what was held is let go).
    void SetEnabled(bool On);
    bool Enabled() const { return FEnabled; }
    // Evaluates every watched test afresh under Procedure: a rule kept keeps its alarms, and the open
    // alarms of a rule gone are reported closed.
    void SetProcedure(const TProcedure &Procedure);
    const TProcedure &Procedure() const { return FProcedure; }

    // Every list reload: starts watching the running tests, reads what is new of each watched one,
    // evaluates all (silence needs no new hit) and lets go of tests that stopped and nobody holds.
    void ListRead(const QList<TTestRow> &Rows);
    // A view's reload of its test: the newest hits it read (for Limit, with the test's count Total)
    // and the marks. A gap the answer does not reach is read on the watcher's own link.
    void ViewRead(const TTestRow &Row, const QList<TEventView> &NewestFirst, qint32 Limit, qint32 Total,
                  const QList<TTestMark> &Marks);
    // A view shows the test: it stays watched, running or not, until released.
    void Hold(qint64 TestId);
    // The same for a test that may not be watched yet, running or stopped: it is read whole at once.
    void HoldRow(const TTestRow &Row);
    void Release(qint64 TestId);
    // Signed out: forgets every test and drops what is still on its way.
    void Reset();

    bool Watches(qint64 TestId) const { return FTests.contains(TestId); }
    QList<qint64> Watched() const { return FTests.keys(); }
    // The latest figures of a watched test; an empty one (TestId 0) when it is not watched.
    TWatchFigures Figures(qint64 TestId) const;
    TTestRow Row(qint64 TestId) const;
    QList<TTestMark> Marks(qint64 TestId) const;

    // Runs OnThread with the test's series, marks and row on the evaluation's thread (after every
    // evaluation posted before), then Then on the window's: for what needs the whole series (the
    // summary). Nothing runs when the test is not watched, or no longer by then.
    void
    WithSeries(qint64 TestId,
               std::function<void(const THitSeries &, const QList<TTestMark> &, const TTestRow &)> OnThread,
               std::function<void()> Then);

    // For tests and benchmarks: lets events run until nothing is read or evaluated any more.
    bool WaitIdle(int TimeoutMs = 30000);
    bool Idle() const { return FPending == 0; }

    // Alarms raised or changed by one evaluation of a test, with the row as last read.
    std::function<void(const TTestRow &Row, const QList<TAlarmChange> &Changes)> OnAlarms;
    // A watched test's figures changed, or it is no longer watched.
    std::function<void(qint64 TestId)> OnFigures;
    // A read of a watched test failed: what to say.
    std::function<void(qint64 TestId, const QString &Text)> OnFailure;

private:
    struct TData; // what the evaluation's thread owns
    struct TInput
    {
        bool HasEvents = false;
        QList<TEventView> NewestFirst;
        qint32 Limit = 0;
        qint32 Total = 0;
        bool HasMarks = false;
        QList<TTestMark> Marks;
        TTestRow Row;
        qint64 NowMs = 0;
    };
    struct TOutput
    {
        QList<TAlarmChange> Changes;
        TWatchFigures Figures;
        qint32 NextLimit = 0; // a read the merge needs
        bool Reset = false;   // the server's hits no longer continue the series: read it all again
    };
    struct TWatch
    {
        std::shared_ptr<TData> Data;
        TTestRow Row;
        QList<TTestMark> Marks;
        TWatchFigures Figures;
        int Holders = 0;
        bool Reading = false;
        bool ReadAgain = false; // a list reload came while reading: read once more after
        qint32 MarksRead = -1;  // the row's mark count when marks were last read
        int GapReads = 0;       // gap reads in a row: bounded, so a server that keeps growing cannot loop
    };

    // Starts watching the test of Row: a new, empty series.
    QHash<qint64, TWatch>::iterator Begin(const TTestRow &Row);
    void Read(qint64 TestId, qint32 Limit, bool WithMarks);
    // Restart: under a new evaluator of the procedure, over the whole series.
    void Evaluate(qint64 TestId, TInput In, bool Restart = false);
    void Apply(qint64 TestId, const TOutput &Out);
    void DropIfDone(qint64 TestId);
    qint32 PlanLimit(const TWatch &W) const;
    void Post(std::function<void()> Task);
    static TOutput Compute(TData &D, const TInput &In, const TProcedure &Procedure);

    TRun FRun;
    TProcedure FProcedure;
    QHash<qint64, TWatch> FTests;
    QHash<qint64, int> FHeldBeforeWatch; // holds of tests not yet read
    QThreadPool *FPool = nullptr;
    quint64 FGeneration = 0;
    int FPending = 0; // reads and evaluations under way
    bool FEnabled = true;
};
