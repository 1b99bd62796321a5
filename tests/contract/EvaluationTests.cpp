/*
 * Checks TTestEvaluator rule by rule against hits fed into a THitSeries the way server answers
 * arrive. OneRule keeps one rule kind from the default procedure, Feed merges hits as a reload
 * would, and Marks and Row build the marks and the test row. Evaluate takes the series, the marks,
 * the row and the clock in milliseconds, and returns the alarm changes of that call. Check runs
 * each case with all hits at once and again with one hit per reload, so the evaluator must reach
 * the same alarms both ways.
 */
#include "Evaluation.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr qint64 T0 = 1765620000000; // the test's start: 2025-12-13 10:00:00 UTC
// One minute in milliseconds, for the clock steps of the silence test.
constexpr qint64 Min = 60000;

struct THitIn
{
    double Seconds; // after T0
    int Channel;
    const char *Class;
    double Db;
};

struct TMarkIn
{
    qint64 Id;
    double Seconds;
    const char *Text;
};

struct TExpected
{
    const char *Episode;
    int FiredBy; // index of the hit in the case's hits
    // How many hits the alarm holds in the end. Hits of 81, 60, 95 and 88 dB give 3, as 60 stays
    // below the limit.
    int Count;
};

QString At(double Seconds)
{
    // Seconds are scaled to milliseconds and cut to whole ones, so 179.999 s gives 179999 ms, just
    // before the 180 s boundary in the hold cases.
    return MsToUtcText(T0 + qint64(Seconds * 1000));
}

// Check expects Id 42 in every alarm's TestId. A stopped row carries its stop time, and a running
// one an empty text.
TTestRow Row(bool Running, double StoppedAt = 0)
{
    TTestRow R;
    R.Id = 42;
    R.Title = QStringLiteral("Vessel V-12");
    R.Status = Running ? QStringLiteral("running") : QStringLiteral("stopped");
    R.StartedUtc = At(0);
    R.StoppedUtc = Running ? QString() : At(StoppedAt);
    return R;
}

// Keeps the given order, so a case can hand the evaluator marks that are out of time order.
QList<TTestMark> Marks(const std::vector<TMarkIn> &In)
{
    QList<TTestMark> Out;
    for (const TMarkIn &M : In)
        Out << TTestMark{M.Id, At(M.Seconds), QString::fromUtf8(M.Text)};
    return Out;
}

// Appends hits [From, To) of In to the series as the server would answer them.
void Feed(THitSeries &S, const std::vector<THitIn> &In, size_t From, size_t To)
{
    // With the newest hit already held, as a reload's answer overlaps the last one.
    QList<TEventView> NewestFirst;
    // Walks from index To-1 down to From-1, or down to 0 on the first feed. For From 3 and To 5 it
    // yields hits 4, 3 and 2, newest first; hit 2 is the one already held.
    for (size_t I = To; I-- > (From > 0 ? From - 1 : 0);)
        NewestFirst << TEventView{
            At(In[I].Seconds), In[I].Channel, QString::fromLatin1(In[I].Class), 0.9, In[I].Db, 150, 20, 900};
    // The limit is the number of new hits plus one. With a held hit in the answer it equals the
    // answer's size, and on the first feed the answer is one short of it. The count passed is To,
    // the hits the server holds so far.
    const TMergeResult R = S.Merge(NewestFirst, qint32(To - From) + 1, qint32(To));
    ASSERT_EQ(R.Added, qsizetype(To - From));
}

// The one rule of the default procedure of that kind, changed by Adjust.
TProcedure OneRule(TRuleKind Kind, const std::function<void(TRule &)> &Adjust = {})
{
    TProcedure P;
    for (const TRule &R : DefaultProcedure().Rules)
        if (R.Kind == Kind)
            P.Rules << R;
    // Adjust changes only the first rule of that kind.
    if (Adjust)
        Adjust(P.Rules.front());
    return P;
}

struct TRuleCase
{
    const char *Name;
    TRuleKind Kind;
    std::vector<THitIn> Hits;
    std::vector<TMarkIn> Marks;
    std::vector<TExpected> Alarms;
    double StoppedAt = -1; // seconds after T0; below 0 while running
};

// Runs a case twice, all hits in one reload and one hit per reload, and checks both give the
// expected alarms: evaluating bit by bit must not change what is found.
void Check(const TRuleCase &C)
{
    SCOPED_TRACE(C.Name);
    const TTestRow R = C.StoppedAt < 0 ? Row(true) : Row(false, C.StoppedAt);
    // Each pass starts with a fresh series and a fresh evaluator, so the two passes share no
    // state.
    for (const bool OneByOne : {false, true}) {
        SCOPED_TRACE(OneByOne ? "one hit per reload" : "all hits at once");
        THitSeries S;
        TTestEvaluator E(OneRule(C.Kind));
        if (OneByOne) {
            for (size_t I = 0; I < C.Hits.size(); ++I) {
                Feed(S, C.Hits, I, I + 1);
                // The clock stays at T0 on every call, so only the hits change between reloads.
                E.Evaluate(S, Marks(C.Marks), R, T0);
            }
        } else {
            Feed(S, C.Hits, 0, C.Hits.size());
            E.Evaluate(S, Marks(C.Marks), R, T0);
        }
        // Asserted before indexing, so a wrong count ends the pass instead of reading past the
        // alarms.
        ASSERT_EQ(E.Alarms().size(), qsizetype(C.Alarms.size()));
        for (size_t I = 0; I < C.Alarms.size(); ++I) {
            const TAlarm &A = E.Alarms()[qsizetype(I)];
            EXPECT_EQ(A.Episode, QString::fromLatin1(C.Alarms[I].Episode)) << I;
            EXPECT_EQ(A.Hit.Index, C.Alarms[I].FiredBy) << I;
            EXPECT_EQ(A.Count, C.Alarms[I].Count) << I;
            EXPECT_EQ(A.TestId, 42);
            // The alarm's time is that of the hit that fired it, taken from the case's seconds.
            EXPECT_EQ(A.Hit.TimeMs, T0 + qint64(C.Hits[size_t(C.Alarms[I].FiredBy)].Seconds * 1000));
            if (C.Kind == TRuleKind::ChannelConcentrated) {
                EXPECT_EQ(A.Latest.Channel, A.Hit.Channel) << I << ": an alarm keeps its channel";
            }
        }
    }
}

// Hits of one class at one amplitude, Every seconds apart from From on.
std::vector<THitIn> Spaced(int Count, double From, double Every, const char *Class = "crack", int Channel = 1,
                           double Db = 60)
{
    // An Every of 0 gives Count hits at one instant, as the boundary case of the hold test uses.
    std::vector<THitIn> Out;
    for (int I = 0; I < Count; ++I)
        Out.push_back({From + I * Every, Channel, Class, Db});
    return Out;
}

std::vector<THitIn> operator+(std::vector<THitIn> A, const std::vector<THitIn> &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// The default rule's limit is 80 dB: 79.9 does not fire and 80.0 does. Class names match
// regardless of case, so "CRACK" fires. Episodes are named "start" before any mark and "mark:<id>"
// after one, and each episode gets its own alarm.
TEST(Evaluation, RaisesHighAmplitudeHitsFromTheLimitOn)
{
    const TRuleCase Cases[] = {
        {"just below the limit", TRuleKind::HighAmplitude, {{10, 1, "crack", 79.9}}, {}, {}},
        {"exactly at the limit",
         TRuleKind::HighAmplitude,
         {{10, 1, "crack", 79.9}, {11, 2, "crack", 80.0}},
         {},
         {{"start", 1, 1}}},
        {"another class is not watched",
         TRuleKind::HighAmplitude,
         {{10, 1, "leak", 99}, {11, 3, "CRACK", 85.5}},
         {},
         {{"start", 1, 1}}},
        {"later hits update the alarm",
         TRuleKind::HighAmplitude,
         {{10, 1, "crack", 81}, {11, 1, "crack", 60}, {12, 2, "crack", 95}, {13, 3, "crack", 88}},
         {},
         {{"start", 0, 3}}},
        {"one alarm per stretch between marks",
         TRuleKind::HighAmplitude,
         {{10, 1, "crack", 81}, {70, 1, "crack", 90}, {80, 1, "crack", 90}},
         {{7, 60, "Pressure 50 bar"}},
         {{"start", 0, 1}, {"mark:7", 1, 2}}},
        {"a hit at a mark's time belongs to the stretch it begins",
         TRuleKind::HighAmplitude,
         {{60, 1, "crack", 81}},
         {{7, 60, "Pressure 50 bar"}},
         {{"mark:7", 0, 1}}},
    };
    for (const TRuleCase &C : Cases)
        Check(C);

    // A limit with a decimal a float cannot hold exactly: a hit written with that very value still
    // reaches it.
    THitSeries S;
    // With MinDb 80.1 the hit of 80.0 stays below the limit and the one of 80.1 fires, at index 1.
    TTestEvaluator E(OneRule(TRuleKind::HighAmplitude, [](TRule &R) { R.MinDb = 80.1; }));
    Feed(S, {{10, 1, "crack", 80.0}, {11, 1, "crack", 80.1}}, 0, 2);
    E.Evaluate(S, {}, Row(true), T0);
    ASSERT_EQ(E.Alarms().size(), 1);
    EXPECT_EQ(E.Alarms().front().Hit.Index, 1);

    // The alarm's text gives its decimals as the reader writes them.
    const QLocale Before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    THitSeries G;
    TTestEvaluator InGerman(OneRule(TRuleKind::HighAmplitude, [](TRule &R) { R.MinDb = 80.5; }));
    Feed(G, {{10, 1, "crack", 95.7}}, 0, 1);
    InGerman.Evaluate(G, {}, Row(true), T0);
    // Set back before the ASSERT, which returns on failure and would otherwise leave the German
    // locale in place for later tests.
    QLocale::setDefault(Before);
    ASSERT_EQ(InGerman.Alarms().size(), 1);
    const QString Text = InGerman.Alarms().front().Text;
    EXPECT_TRUE(Text.contains(QStringLiteral("95,7 dB")) && Text.contains(QStringLiteral("80,5 dB")))
        << Text.toStdString();
}

// The hold mark is at 60 s and hits count from 180 s on, 120 s after it. Five are allowed and the
// sixth fires. Cracks and leaks count and noise does not, so six cracks and two leaks give a count
// of 8. A hold is known by the word "hold" or the German Haltephase(n), in any case, but not as
// part of another word, as "Threshold check" shows. It lasts until the next mark in time or until
// the test stops.
TEST(Evaluation, RaisesActivityDuringAHoldAfterItSettled)
{
    const std::vector<TMarkIn> Hold{{1, 60, "Hold at 75 bar"}};
    // In "marks out of order" the hold of mark 4 at 900 s counts from 1020 s, so its sixth hit is
    // hit 13, the last of 5 + 3 + 6.
    const TRuleCase Cases[] = {
        {"five after settling are allowed", TRuleKind::HoldActivity, Spaced(5, 180, 1), Hold, {}},
        {"the sixth is one too many",
         TRuleKind::HoldActivity,
         Spaced(6, 180, 1) + Spaced(2, 200, 1, "leak"),
         Hold,
         {{"mark:1", 5, 8}}},
        {"hits before the settling boundary do not count",
         TRuleKind::HoldActivity,
         Spaced(10, 170, 0.99) + Spaced(5, 180, 1),
         Hold,
         {}},
        {"a hit exactly at the boundary counts",
         TRuleKind::HoldActivity,
         Spaced(1, 179.999, 1) + Spaced(6, 180, 0),
         Hold,
         {{"mark:1", 6, 6}}},
        {"other classes do not count",
         TRuleKind::HoldActivity,
         Spaced(6, 180, 1, "noise") + Spaced(5, 190, 1),
         Hold,
         {}},
        {"a German hold",
         TRuleKind::HoldActivity,
         Spaced(6, 180, 1),
         {{1, 60, "Haltephase 25 bar"}},
         {{"mark:1", 5, 6}}},
        {"the German plural, in lower case",
         TRuleKind::HoldActivity,
         Spaced(6, 180, 1),
         {{1, 60, "2. haltephasen bei 50 bar"}},
         {{"mark:1", 5, 6}}},
        {"a mark that is no hold",
         TRuleKind::HoldActivity,
         Spaced(9, 180, 1),
         {{1, 60, "Threshold check"}},
         {}},
        {"a hold with no closing mark lasts",
         TRuleKind::HoldActivity,
         Spaced(6, 3600, 60),
         {{1, 60, "HOLD at 75 bar"}},
         {{"mark:1", 5, 6}}},
        {"the next mark ends the hold",
         TRuleKind::HoldActivity,
         Spaced(5, 180, 1) + Spaced(3, 600, 1),
         {{1, 60, "Hold at 75 bar"}, {2, 600, "Pressure 100 bar"}},
         {}},
        {"marks out of order",
         TRuleKind::HoldActivity,
         Spaced(5, 180, 1) + Spaced(3, 600, 1) + Spaced(6, 1020, 1),
         {{4, 900, "hold at 100 bar"}, {2, 600, "Pressure 100 bar"}, {1, 60, "Hold at 75 bar"}},
         {{"mark:4", 13, 6}}},
        {"the stop ends the hold",
         TRuleKind::HoldActivity,
         Spaced(5, 180, 1) + Spaced(3, 400, 1),
         Hold,
         {},
         400},
        {"a stopped test keeps what was found",
         TRuleKind::HoldActivity,
         Spaced(6, 180, 1),
         Hold,
         {{"mark:1", 5, 6}},
         400},
    };
    for (const TRuleCase &C : Cases)
        Check(C);
}

// Each channel may have five crack hits in a hold; the sixth fires an alarm of its own, keyed
// "mark:<id>/channel:<n>". The mark is at 0 s and hits from 10 s already count. Channel 2 in the
// second case gets 5 + 2 hits, so its sixth is hit 10 and its count 7. Leaks do not count here,
// and a second hold mark starts the count again.
TEST(Evaluation, RaisesOneChannelConcentratedWithinAHold)
{
    const std::vector<TMarkIn> Hold{{3, 0, "hold"}};
    const TRuleCase Cases[] = {
        {"five on each of two channels",
         TRuleKind::ChannelConcentrated,
         Spaced(5, 10, 1, "crack", 1) + Spaced(5, 20, 1, "crack", 2),
         Hold,
         {}},
        {"the sixth on one channel",
         TRuleKind::ChannelConcentrated,
         Spaced(5, 10, 1, "crack", 1) + Spaced(5, 20, 1, "crack", 2) + Spaced(2, 30, 1, "crack", 2),
         Hold,
         {{"mark:3/channel:2", 10, 7}}},
        {"two channels over the limit keep an alarm each",
         TRuleKind::ChannelConcentrated,
         Spaced(6, 10, 1, "crack", 1) + Spaced(6, 20, 1, "crack", 4) + Spaced(2, 30, 1, "crack", 1),
         Hold,
         {{"mark:3/channel:1", 5, 8}, {"mark:3/channel:4", 11, 6}}},
        {"a German hold, in capitals",
         TRuleKind::ChannelConcentrated,
         Spaced(6, 10, 1),
         {{3, 0, "HALTEPHASE 25 bar"}},
         {{"mark:3/channel:1", 5, 6}}},
        {"outside a hold", TRuleKind::ChannelConcentrated, Spaced(8, 10, 1), {{3, 0, "Pressure 50 bar"}}, {}},
        {"leaks are not cracks", TRuleKind::ChannelConcentrated, Spaced(8, 10, 1, "leak"), Hold, {}},
        {"split by a mark between",
         TRuleKind::ChannelConcentrated,
         Spaced(4, 10, 1) + Spaced(4, 100, 1),
         {{3, 0, "hold"}, {5, 50, "hold again"}},
         {}},
    };
    for (const TRuleCase &C : Cases)
        Check(C);
}

// Cracks and leaks both count. The last window needs at least ten hits and at least three times as
// many as the window before. Ten against three fires at hit 12, the last one, while ten against
// four falls short of the twelve needed.
TEST(Evaluation, RaisesARapidIncreaseAgainstTheWindowBefore)
{
    // Windows of two minutes: the one before from 120 s to 240 s, the last up to 360 s.
    const TRuleCase Cases[] = {
        {"ten against three",
         TRuleKind::RapidIncrease,
         Spaced(3, 130, 30) + Spaced(10, 250, 10),
         {},
         {{"start", 12, 10}}},
        {"ten against four is not three times",
         TRuleKind::RapidIncrease,
         Spaced(4, 130, 20) + Spaced(10, 250, 10),
         {},
         {}},
        {"nine are too few", TRuleKind::RapidIncrease, Spaced(9, 250, 10), {}, {}},
        {"leaks count too",
         TRuleKind::RapidIncrease,
         Spaced(5, 250, 10) + Spaced(5, 300, 10, "leak"),
         {},
         {{"start", 9, 10}}},
        {"the first minutes of a test have no window before",
         TRuleKind::RapidIncrease,
         Spaced(12, 10, 5),
         {},
         {}},
    };
    for (const TRuleCase &C : Cases)
        Check(C);
}

// The stop alarm is a Notice dated at the row's stop time of 300 s, not at the clock of 301 s. Its
// hit index is -1, since no hit fired it. An evaluator must have seen the test running to report
// the stop.
TEST(Evaluation, SaysOnceThatAWatchedTestStopped)
{
    THitSeries S;
    TTestEvaluator E(OneRule(TRuleKind::Stopped));
    EXPECT_TRUE(E.Evaluate(S, {}, Row(true), T0).isEmpty());
    const QList<TAlarmChange> Stop = E.Evaluate(S, {}, Row(false, 300), T0 + 301000);
    ASSERT_EQ(Stop.size(), 1);
    EXPECT_TRUE(Stop[0].New);
    EXPECT_EQ(Stop[0].Alarm.Level, TAlarmLevel::Notice);
    EXPECT_EQ(Stop[0].Alarm.TimeMs, T0 + 300000);
    EXPECT_EQ(Stop[0].Alarm.Hit.Index, -1);
    EXPECT_TRUE(E.Evaluate(S, {}, Row(false, 300), T0 + 400000).isEmpty());

    // A test first seen stopped was not seen stopping.
    TTestEvaluator Late(OneRule(TRuleKind::Stopped));
    EXPECT_TRUE(Late.Evaluate(S, {}, Row(false, 300), T0 + 400000).isEmpty());
}

// The quiet spell is timed by the clock, not by the hits' own times. The hit at 1 s arrives with
// the reload at 10 minutes, and the next alarm comes at 15 minutes, five minutes after that
// reload.
TEST(Evaluation, RaisesSilenceByTheClockOncePerQuietSpell)
{
    THitSeries S;
    TTestEvaluator E(OneRule(TRuleKind::Silence));
    const std::vector<THitIn> Hits = Spaced(2, 1, 1);
    struct
    {
        qint64 Clock;
        size_t HitsStored;
        bool Running;
        int NewAlarms;
    } Steps[] = {
        {T0, 0, true, 0},
        {T0 + 5 * Min - 1, 0, true, 0},
        {T0 + 5 * Min, 0, true, 1},  // five minutes without a hit
        {T0 + 9 * Min, 0, true, 0},  // the same quiet spell
        {T0 + 10 * Min, 1, true, 0}, // a hit ends it
        {T0 + 15 * Min - 1, 1, true, 0},
        {T0 + 15 * Min, 1, true, 1}, // a new spell, a new alarm
        {T0 + 16 * Min, 2, true, 0},
        {T0 + 60 * Min, 2, false, 0}, // a stopped test is silent by nature
    };
    size_t Stored = 0;
    int Total = 0;
    for (const auto &Step : Steps) {
        // Hits are fed only when a step stores more than before, because Feed appends only the new
        // ones.
        if (Step.HitsStored > Stored) {
            Feed(S, Hits, Stored, Step.HitsStored);
            Stored = Step.HitsStored;
        }
        // The stop time of 3600 s matters only on the last step, at 60 minutes, where the row is
        // stopped.
        const QList<TAlarmChange> Changes = E.Evaluate(S, {}, Row(Step.Running, 3600), Step.Clock);
        int New = 0;
        for (const TAlarmChange &C : Changes)
            New += C.New;
        EXPECT_EQ(New, Step.NewAlarms) << "at " << (Step.Clock - T0) << " ms";
        EXPECT_EQ(Changes.size(), New) << "a silence alarm is never updated";
        Total += New;
    }
    EXPECT_EQ(Total, 2);
    EXPECT_EQ(E.Alarms().front().Level, TAlarmLevel::Warning);
    EXPECT_EQ(E.Alarms().front().TimeMs, T0 + 5 * Min);
}

// With the whole default procedure and no marks, the burst of 5000 cracks at 92 dB on channel 2
// fires only the high-amplitude rule, and only once. The 100 later hits at 85 dB are still above
// the limit, so they update that alarm to 5100. The firing hit stays hit 0, while Latest moves to
// hit 5099.
TEST(Evaluation, TurnsABurstIntoOneAlarmThatLaterHitsUpdate)
{
    THitSeries S;
    TTestEvaluator E(DefaultProcedure());
    const std::vector<THitIn> Burst =
        Spaced(5000, 10, 0.01, "crack", 2, 92) + Spaced(100, 100, 0.1, "crack", 2, 85);
    Feed(S, Burst, 0, 5000);
    QList<TAlarmChange> C = E.Evaluate(S, {}, Row(true), T0 + 60000);
    ASSERT_EQ(C.size(), 1);
    EXPECT_TRUE(C[0].New);
    EXPECT_EQ(C[0].Alarm.RuleId, QStringLiteral("crack-high-amplitude"));
    EXPECT_EQ(C[0].Alarm.Count, 5000);
    EXPECT_EQ(C[0].Alarm.Hit.Index, 0);
    EXPECT_EQ(C[0].Alarm.Hit.AmplitudeDb, 92);
    EXPECT_EQ(C[0].Alarm.Hit.ClassText, QStringLiteral("crack"));

    Feed(S, Burst, 5000, 5100);
    C = E.Evaluate(S, {}, Row(true), T0 + 120000);
    ASSERT_EQ(C.size(), 1);
    EXPECT_FALSE(C[0].New);
    EXPECT_EQ(C[0].Alarm.Count, 5100);
    EXPECT_EQ(C[0].Alarm.Hit.Index, 0) << "the hit that fired it stays";
    EXPECT_EQ(C[0].Alarm.Latest.Index, 5099);
    EXPECT_EQ(C[0].Alarm.Latest.AmplitudeDb, 85);

    EXPECT_TRUE(E.Evaluate(S, {}, Row(true), T0 + 122000).isEmpty()) << "nothing new, nothing said";
    EXPECT_EQ(E.Alarms().size(), 1);
}

// Mark and class texts that contain percent-number patterns must reach the alarm text unchanged,
// not filled in as placeholders. In the first two cases the mark at 60 s is a hold, so six hits
// from 180 s fire the hold rules. In the last two, hits of 85 dB fire the high-amplitude rule.
TEST(Evaluation, WritesMarkAndClassTextsIntoAlarmTextsAsTyped)
{
    // What a person typed may look like a placeholder of the text around it.
    const struct
    {
        const char *Name;
        TRuleKind Kind;
        const char *Class;
        const char *Mark;
        int Hits;
        const char *Kept;
    } Cases[] = {
        {"a hold's mark", TRuleKind::HoldActivity, "crack", "hold %3 at %1 bar", 6,
         "hold \"hold %3 at %1 bar\""},
        {"a hold's mark, by channel", TRuleKind::ChannelConcentrated, "crack", "hold %4 %2", 6,
         "\"hold %4 %2\";"},
        {"a class, one hit", TRuleKind::HighAmplitude, "crack %3", "step", 1,
         "A crack %3 hit of 85.0 dB on channel 1"},
        {"a class, more hits", TRuleKind::HighAmplitude, "crack %5", "step", 2,
         "the latest: crack %5, 85.0 dB on "
         "channel 1."},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        THitSeries S;
        // The rule's classes are set to the case's class text, so that hits of that class are
        // watched.
        TTestEvaluator E(OneRule(C.Kind, [&C](TRule &R) { R.Classes = {QString::fromUtf8(C.Class)}; }));
        Feed(S, Spaced(C.Hits, 180, 1, C.Class, 1, 85), 0, size_t(C.Hits));
        E.Evaluate(S, Marks({{1, 60, C.Mark}}), Row(true), T0);
        ASSERT_EQ(E.Alarms().size(), 1);
        EXPECT_TRUE(E.Alarms().front().Text.contains(QString::fromUtf8(C.Kept)))
            << E.Alarms().front().Text.toStdString();
    }
}

// The hits are 1000 cracks of 85 dB on channel 1 from 200 s, every 0.1 s, then 10 from 400 s,
// every second. The hold mark at 100 s counts from 220 s. HitsEvaluated adds up over calls, so a
// reload that brings 10 hits raises it only from 1000 to 1010.
TEST(Evaluation, CostsOnlyTheNewHitsUnlessAMarkLandsBeforeThem)
{
    THitSeries S;
    TTestEvaluator E(DefaultProcedure());
    const std::vector<THitIn> Hits =
        Spaced(1000, 200, 0.1, "crack", 1, 85) + Spaced(10, 400, 1, "crack", 1, 85);
    Feed(S, Hits, 0, 1000);
    std::vector<TMarkIn> M{{1, 100, "Hold at 75 bar"}};
    E.Evaluate(S, Marks(M), Row(true), T0);
    EXPECT_EQ(E.HitsEvaluated(), 1000);
    // High amplitude, activity during the hold, one channel, and a rapid increase at 240 s.
    ASSERT_EQ(E.Alarms().size(), 4);

    Feed(S, Hits, 1000, 1010);
    E.Evaluate(S, Marks(M), Row(true), T0);
    EXPECT_EQ(E.HitsEvaluated(), 1010);

    // Marks change what was counted only where they land before hits already evaluated; then the
    // whole series is evaluated again. The alarms already raised stay raised, not raised anew, and
    // the hits behind the new mark make the one new alarm of the stretch it begins.
    auto AddMark = [&](TMarkIn Mark) {
        M.push_back(Mark);
        QStringList New, Updated;
        for (const TAlarmChange &C : E.Evaluate(S, Marks(M), Row(true), T0))
            (C.New ? New : Updated) << C.Alarm.Key();
        // Returns the new alarms by key, rule id and episode, and only the number of updated ones.
        return std::pair(New, Updated.size());
    };
    using TSaid = std::pair<QStringList, qsizetype>;
    // The newest mark, but before the last five hits: they leave the hold.
    EXPECT_EQ(AddMark({2, 405, "Pressure 100 bar"}),
              TSaid({QStringLiteral("crack-high-amplitude/mark:2")}, 3));
    // Mark 2 at 405 s falls before hits already evaluated, so all 1010 hits are evaluated again,
    // 2020 in all.
    EXPECT_EQ(E.HitsEvaluated(), 2020);
    // After every hit: nothing counted changes, nothing is evaluated again.
    EXPECT_EQ(AddMark({3, 600, "Hold at 100 bar"}), TSaid({}, 0));
    EXPECT_EQ(E.HitsEvaluated(), 2020);
    // Stored late, between older marks.
    EXPECT_EQ(AddMark({4, 300, "Pressure 80 bar"}),
              TSaid({QStringLiteral("crack-high-amplitude/mark:4")}, 3));
    // Mark 4 at 300 s also lands before evaluated hits, which adds another 1010.
    EXPECT_EQ(E.HitsEvaluated(), 3030);
    EXPECT_EQ(E.Alarms().size(), 6);
    for (const TAlarm &A : E.Alarms()) {
        // Mark 4 ends the hold at 300 s, so only the hits from 220 s up to 299.9 s stay in it, 800
        // of them.
        if (A.Key() == QLatin1String("activity-during-hold/mark:1")) {
            EXPECT_EQ(A.Count, 800) << "the hits after the hold's end no longer count in it";
        }
    }
}

} // namespace
