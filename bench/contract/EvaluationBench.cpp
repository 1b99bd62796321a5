// Prints what watching tests costs: bytes per hit of the series, the first evaluation of a whole
// test, and each reload's merge and evaluation with 200 000 hits watched, as one test and as ten.

#include "../BenchUsage.h"
#include "Evaluation.h"
#include "HitSeries.h"

#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

constexpr qint64 T0 = 1765620000000;

// A simulated test: hits about ten a second with the demo's mix of classes, a load step or a hold
// marked every ten minutes.
struct TSimTest
{
    std::mt19937 Rng;
    QList<TEventView> Hits; // oldest first
    QList<TTestMark> Marks;
    qint64 Ms = T0;

    explicit TSimTest(unsigned Seed) : Rng(Seed) {}

    void Add(int Count)
    {
        std::uniform_real_distribution<double> U(0, 1);
        for (int I = 0; I < Count; ++I) {
            Ms += 50 + qint64(U(Rng) * 100);
            const double P = U(Rng);
            const char *Class = P < 0.52 ? "noise" : P < 0.82 ? "rub" : P < 0.91 ? "crack" : "leak";
            Hits << TEventView{
                MsToUtcText(Ms),           1 + int(U(Rng) * 4),       QString::fromLatin1(Class),
                0.55 + U(Rng) * 0.44,      40 + U(Rng) * 50,          20 + U(Rng) * 300,
                double(int(U(Rng) * 600)), double(int(U(Rng) * 9000))};
            if ((Ms - T0) / 600000 >= Marks.size())
                Marks << TTestMark{Marks.size() + 1, MsToUtcText(Ms),
                                   Marks.size() % 2
                                       ? QStringLiteral("Hold at %1 bar").arg(25 * Marks.size())
                                       : QStringLiteral("Pressure %1 bar").arg(25 * Marks.size())};
        }
    }
    QList<TEventView> Answer(qint32 Limit) const
    {
        QList<TEventView> Out;
        for (qsizetype I = Hits.size() - 1; I >= 0 && Out.size() < Limit; --I)
            Out << Hits[I];
        return Out;
    }
    TTestRow Row() const
    {
        TTestRow R;
        R.Id = 1;
        R.Status = QStringLiteral("running");
        R.StartedUtc = MsToUtcText(T0);
        R.Hits = qint32(Hits.size());
        return R;
    }
};

// One watched test as the window will hold it.
struct TWatched
{
    TSimTest Sim;
    THitSeries Series;
    TTestEvaluator Evaluator{DefaultProcedure()};

    explicit TWatched(unsigned Seed) : Sim(Seed) {}

    // A reload: the newest 300, a gap read when asked, then the evaluation. Only the client's work
    // is timed, not the making of the answers.
    double Reload(qint64 NowMs)
    {
        qint32 Limit = 300;
        double Ms = 0;
        for (;;) {
            const QList<TEventView> Answer = Sim.Answer(Limit);
            const auto Start = TClock::now();
            const TMergeResult R = Series.Merge(Answer, Limit, Sim.Row().Hits);
            Ms += MsSince(Start);
            if (R.Outcome != TMergeResult::NeedRead)
                break;
            Limit = R.NextLimit;
        }
        const auto Start = TClock::now();
        Evaluator.Evaluate(Series, Sim.Marks, Sim.Row(), NowMs);
        return Ms + MsSince(Start);
    }
};

struct TStats
{
    std::vector<double> Ms;
    void Print(const char *What) const
    {
        std::vector<double> S = Ms;
        std::sort(S.begin(), S.end());
        double Sum = 0;
        for (double V : S)
            Sum += V;
        std::printf("%-58s mean %7.3f ms  p99 %7.3f ms  max %7.3f ms  (%zu runs)\n", What,
                    Sum / double(S.size()), S[std::min(S.size() - 1, size_t(double(S.size()) * 0.99))],
                    S.back(), S.size());
    }
};

} // namespace

int main(int Argc, char **Argv)
{
    if (AnsweredHelp(
            Argc, Argv, "corvane_evaluation_bench",
            "\nWhat watching tests costs a reload: the merge of new hits into a series of 200 000 and\n"
            "their evaluation, a burst of 5 000, ten watched tests, and the bytes a hit takes. Needs no "
            "server.\n"))
        return 0;
    std::printf("Hit series: %zu bytes per hit as stored\n", sizeof(THit));

    // One test of 200 000 hits, read whole when it is first watched.
    TWatched One(1);
    One.Sim.Add(200000);
    {
        const QList<TEventView> Whole = One.Sim.Answer(200256);
        auto Start = TClock::now();
        One.Series.Merge(Whole, 200256, One.Sim.Row().Hits);
        const double MergeMs = MsSince(Start);
        Start = TClock::now();
        One.Evaluator.Evaluate(One.Series, One.Sim.Marks, One.Sim.Row(), T0);
        std::printf("First watch of 200 000 hits: merge %.1f ms, evaluation %.1f ms\n", MergeMs,
                    MsSince(Start));
    }
    std::printf("Series of %lld hits: %.1f bytes per hit in memory (target <= 40), %lld classes, %.1f MB\n",
                (long long)One.Series.Size(), double(One.Series.BytesUsed()) / double(One.Series.Size()),
                (long long)One.Series.ClassCount(), double(One.Series.BytesUsed()) / 1e6);

    // Reloads every 2 s with the hits of those 2 s (about 20).
    TStats Live, EvalOnly;
    for (int I = 0; I < 1000; ++I) {
        One.Sim.Add(20);
        if (I % 2) {
            Live.Ms.push_back(One.Reload(T0 + I * 2000));
            continue;
        }
        const QList<TEventView> Answer = One.Sim.Answer(300);
        One.Series.Merge(Answer, 300, One.Sim.Row().Hits);
        const auto S = TClock::now();
        One.Evaluator.Evaluate(One.Series, One.Sim.Marks, One.Sim.Row(), T0 + I * 2000);
        EvalOnly.Ms.push_back(MsSince(S));
    }
    Live.Print("Reload, 200 000 hits watched, 20 new (target <= 2 ms)");
    EvalOnly.Print("  the evaluation alone");

    TStats Burst;
    for (int I = 0; I < 20; ++I) {
        One.Sim.Add(5000);
        Burst.Ms.push_back(One.Reload(T0 + I * 2000));
    }
    Burst.Print("Reload after a burst of 5 000 (gap read merged)");

    TStats Late;
    for (int I = 0; I < 5; ++I) {
        QList<TTestMark> Marks = One.Sim.Marks;
        Marks << TTestMark{1000 + I, MsToUtcText(T0 + 1000 * (I + 1)), QStringLiteral("late mark")};
        const auto S = TClock::now();
        One.Evaluator.Evaluate(One.Series, Marks, One.Sim.Row(), T0);
        Late.Ms.push_back(MsSince(S));
    }
    char Title[96];
    std::snprintf(Title, sizeof Title, "A mark stored late: all %lld hits again",
                  (long long)One.Series.Size());
    Late.Print(Title);

    // Ten tests of 20 000 hits each: the watch board's reload of all of them.
    std::vector<std::unique_ptr<TWatched>> Ten;
    for (unsigned I = 0; I < 10; ++I) {
        Ten.push_back(std::make_unique<TWatched>(100 + I));
        Ten.back()->Sim.Add(20000);
        Ten.back()->Reload(T0);
    }
    TStats Board;
    for (int I = 0; I < 200; ++I) {
        double Ms = 0;
        for (auto &W : Ten) {
            W->Sim.Add(100);
            Ms += W->Reload(T0 + I * 10000);
        }
        Board.Ms.push_back(Ms);
    }
    Board.Print("Ten tests of 20 000 hits, 100 new each, all reloaded");
    return 0;
}
