#include "HitSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

constexpr qint64 T0 = 1765620000000; // 2025-12-13 10:00:00 UTC

TEventView Hit(qint64 Ms, int Channel = 1, const char *Class = "noise", double Db = 50)
{
    return {MsToUtcText(Ms), Channel, QString::fromLatin1(Class), 0.8, Db, 100, 20, 500};
}

// A test on the server: hits oldest first, answered newest first as Events answers them.
struct TServerTest
{
    QList<TEventView> Hits;
    qint32 Clamp = std::numeric_limits<qint32>::max(); // the server's own limit on one answer

    void Add(int Count, qint64 From, int Step = 7)
    {
        for (int I = 0; I < Count; ++I)
            Hits << Hit(From + qint64(I) * Step, 1 + I % 4, I % 9 == 0 ? "crack" : "noise",
                        40 + (I * 13) % 50);
    }
    QList<TEventView> Answer(qint32 Limit) const
    {
        const qsizetype K = std::min<qsizetype>({qsizetype(Limit), qsizetype(Clamp), Hits.size()});
        QList<TEventView> Out;
        for (qsizetype I = 0; I < K; ++I)
            Out << Hits[Hits.size() - 1 - I];
        return Out;
    }
    qint32 Count() const { return qint32(Hits.size()); }
};

// Merges a read of Limit and every gap read the series asks for; the number of reads made.
int Follow(THitSeries &S, const TServerTest &Server, qint32 Limit, qint32 Total, qint32 Cap = 200000)
{
    int Reads = 0;
    for (;;) {
        ++Reads;
        const TMergeResult R = S.Merge(Server.Answer(Limit), Limit, Total, Cap);
        if (R.Outcome != TMergeResult::NeedRead)
            return Reads;
        EXPECT_GT(R.NextLimit, Limit) << "a gap read must reach further back than the last one";
        Limit = R.NextLimit;
        if (Reads > 40) {
            ADD_FAILURE() << "the gap reads never end";
            return Reads;
        }
    }
}

void ExpectHolds(const THitSeries &S, const TServerTest &Server)
{
    ASSERT_EQ(S.Size(), Server.Hits.size());
    for (qsizetype I = 0; I < S.Size(); ++I) {
        const TEventView V = S.View(I), &E = Server.Hits[I];
        ASSERT_TRUE(V.TimeUtc == E.TimeUtc && V.Channel == E.Channel && V.ClassText == E.ClassText &&
                    V.AmplitudeDb == E.AmplitudeDb)
            << "hit " << I << " differs: " << qPrintable(V.TimeUtc) << " against " << qPrintable(E.TimeUtc);
    }
}

TEST(HitSeries, CatchesABurstOfFiveThousandBetweenTwoReloadsWhole)
{
    TServerTest Server;
    Server.Add(120, T0);
    THitSeries S;
    EXPECT_EQ(Follow(S, Server, 300, Server.Count()), 1);
    ExpectHolds(S, Server);

    Server.Add(5000, T0 + 60000, 3);
    // The live read brings only the newest 300: the series asks for one read sized to the gap.
    const TMergeResult Live = S.Merge(Server.Answer(300), 300, Server.Count());
    ASSERT_EQ(Live.Outcome, TMergeResult::NeedRead);
    EXPECT_GE(Live.NextLimit, 5001);
    EXPECT_LE(Live.NextLimit, 5000 + THitSeries::GapSlack);
    EXPECT_EQ(S.Size(), 120) << "nothing is appended past a gap";
    const TMergeResult Gap = S.Merge(Server.Answer(Live.NextLimit), Live.NextLimit, Server.Count());
    EXPECT_EQ(Gap.Outcome, TMergeResult::Merged);
    EXPECT_EQ(Gap.Added, 5000);
    EXPECT_FALSE(Gap.Hole);
    ExpectHolds(S, Server);
}

TEST(HitSeries, MergesOverlappingReadsWithoutDuplicatesOrHoles)
{
    // Held hits, hits added before the read, the read's limit, and how far the count lags behind
    // the hits the answer already holds (stored after the count was read).
    const struct
    {
        int Held, Added, Limit, CountLag, Reads;
    } Cases[] = {
        {0, 50, 300, 0, 1},      // a first read of a small test: the whole test
        {0, 1000, 300, 0, 2},    // a first read of a larger one: the rest is read at once
        {500, 0, 300, 0, 1},     // nothing new
        {500, 1, 300, 0, 1},     // one new hit
        {500, 299, 300, 0, 1},   // the answer overlaps by one hit
        {500, 300, 300, 0, 2},   // no overlap: whether a hit lies between cannot be told, so read on
        {500, 301, 300, 0, 2},   // a gap of one hit
        {500, 250, 300, 40, 1},  // the count lags: the answer still overlaps
        {500, 700, 300, 200, 2}, // a lagging count and a gap
        {50, 5000, 300, 0, 2},   // a burst into a small series
    };
    for (const auto &C : Cases) {
        TServerTest Server;
        Server.Add(C.Held, T0);
        THitSeries S;
        if (C.Held > 0)
            Follow(S, Server, C.Held + 10, Server.Count());
        Server.Add(C.Added, T0 + 3600000);
        const int Reads = Follow(S, Server, C.Limit, Server.Count() - C.CountLag);
        SCOPED_TRACE(testing::Message() << "held " << C.Held << ", added " << C.Added << ", limit " << C.Limit
                                        << ", lag " << C.CountLag);
        ExpectHolds(S, Server);
        EXPECT_EQ(Reads, C.Reads);
        EXPECT_EQ(S.Missed(), 0);
    }
}

TEST(HitSeries, MergingTheSameAnswerTwiceAddsNothing)
{
    TServerTest Server;
    Server.Add(800, T0);
    THitSeries S;
    Follow(S, Server, 300, Server.Count());
    const TMergeResult Again = S.Merge(Server.Answer(300), 300, Server.Count());
    EXPECT_EQ(Again.Outcome, TMergeResult::Merged);
    EXPECT_EQ(Again.Added, 0);
    // A shorter answer of the same hits, and one of the same hits with a count that went down.
    EXPECT_EQ(S.Merge(Server.Answer(10), 10, Server.Count()).Added, 0);
    EXPECT_EQ(S.Merge(Server.Answer(300), 300, 100).Added, 0);
    ExpectHolds(S, Server);
}

TEST(HitSeries, TellsIdenticalHitsAtOneTimeApartByTheCount)
{
    // Two hits held whose last two are identical, then identical ones arrive: only the count can tell
    // how many are new, since hits carry no id.
    for (int NewSame : {1, 2, 3, 6}) {
        TServerTest Server;
        Server.Add(20, T0);
        for (int I = 0; I < 2; ++I)
            Server.Hits << Hit(T0 + 999000, 2, "crack", 90);
        THitSeries S;
        Follow(S, Server, 300, Server.Count());
        for (int I = 0; I < NewSame; ++I)
            Server.Hits << Hit(T0 + 999000, 2, "crack", 90);
        Follow(S, Server, 4, Server.Count());
        SCOPED_TRACE(NewSame);
        ExpectHolds(S, Server);
    }
}

TEST(HitSeries, FollowsATestOfFewDistinctHitsThroughRandomReloads)
{
    // Two kinds of hit only, so that answers are full of repeats and periodic runs that look like
    // overlaps: with the count read fresh, every merge must still come out exact.
    std::mt19937 Rng(7);
    TServerTest Server;
    THitSeries S;
    for (int Reload = 0; Reload < 3000; ++Reload) {
        const int Added = int(Rng() % 40);
        for (int I = 0; I < Added; ++I)
            Server.Hits << (Rng() % 2 ? Hit(T0, 1, "crack", 90) : Hit(T0, 2, "leak", 70));
        Follow(S, Server, qint32(1 + Rng() % 60), Server.Count());
        ASSERT_EQ(S.Size(), Server.Hits.size()) << "reload " << Reload;
    }
    ExpectHolds(S, Server);
}

TEST(HitSeries, CatchesUpOnIdenticalHitsThatALaggingCountHid)
{
    TServerTest Server;
    Server.Add(10, T0);
    Server.Hits << Hit(T0 + 5000, 3, "leak", 70);
    THitSeries S;
    Follow(S, Server, 300, Server.Count());
    // Three identical hits arrive but the count still says one: the answer alone cannot tell.
    for (int I = 0; I < 3; ++I)
        Server.Hits << Hit(T0 + 5000, 3, "leak", 70);
    Follow(S, Server, 3, Server.Count() - 2);
    EXPECT_LE(S.Size(), Server.Hits.size()) << "never more hits than the server holds";
    // The next reload, with the count caught up, brings the rest.
    Follow(S, Server, 3, Server.Count());
    ExpectHolds(S, Server);
}

TEST(HitSeries, KeepsEverythingWhenTheCountShrinks)
{
    TServerTest Server;
    Server.Add(400, T0);
    THitSeries S;
    Follow(S, Server, 1000, Server.Count());
    ASSERT_EQ(S.Size(), 400);

    // A row read before the newest hits (the list reload) gives a lower count: nothing changes.
    EXPECT_EQ(S.Merge(Server.Answer(300), 300, 10).Added, 0);
    EXPECT_EQ(S.PlanRead(10), 0);
    ExpectHolds(S, Server);

    // A server that now holds fewer hits than the series: nothing is dropped or appended.
    TServerTest Fewer;
    Fewer.Hits = Server.Hits.mid(0, 350);
    const TMergeResult R = S.Merge(Fewer.Answer(1000), 1000, Fewer.Count());
    EXPECT_EQ(R.Outcome, TMergeResult::Mismatch);
    EXPECT_EQ(S.Size(), 400);

    // Other hits than the ones held, as a whole test: refused the same way.
    TServerTest Other;
    Other.Add(450, T0 + 1);
    EXPECT_EQ(S.Merge(Other.Answer(1000), 1000, Other.Count()).Outcome, TMergeResult::Mismatch);
    ExpectHolds(S, Server);
}

TEST(HitSeries, StopsAskingWhereTheCapOrTheServerEndsTheRead)
{
    struct
    {
        const char *Name;
        qint32 Cap, Clamp;
    } Cases[] = {{"cap", 2000, std::numeric_limits<qint32>::max()}, {"server limit", 200000, 1500}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        TServerTest Server;
        Server.Clamp = C.Clamp;
        Server.Add(100, T0);
        THitSeries S;
        Follow(S, Server, 300, Server.Count(), C.Cap);
        Server.Add(5000, T0 + 100000);
        const int Reads = Follow(S, Server, 300, Server.Count(), C.Cap);
        EXPECT_LE(Reads, 3);
        const qsizetype Kept = std::min(C.Cap, C.Clamp);
        EXPECT_EQ(S.Size(), 100 + Kept);
        EXPECT_EQ(S.Missed(), 5000 - Kept) << "the hits no read could reach are counted";
        // The newest hits are the server's newest, in order.
        for (qsizetype I = 0; I < Kept; ++I)
            ASSERT_EQ(S.View(S.Size() - 1 - I).TimeUtc, Server.Hits[Server.Hits.size() - 1 - I].TimeUtc);
        // Later reloads go on from there without another hole.
        Server.Add(10, T0 + 900000);
        Follow(S, Server, 300, Server.Count(), C.Cap);
        EXPECT_EQ(S.Missed(), 5000 - Kept);
        EXPECT_EQ(S.View(S.Size() - 1).TimeUtc, Server.Hits.back().TimeUtc);
    }
}

TEST(HitSeries, PlansAReadSizedToTheGap)
{
    const struct
    {
        int Held, Total, Cap, Limit;
    } Cases[] = {
        {0, 0, 200000, 0},                          // nothing recorded
        {0, 40, 200000, 40 + THitSeries::GapSlack}, // the whole test with room for newcomers
        {100, 100, 200000, 0},                      // nothing new
        {100, 90, 200000, 0},                       // a lagging count
        {100, 5100, 200000, 5000 + THitSeries::GapSlack},
        {100, 500000, 200000, 200000}, // up to the cap
    };
    for (const auto &C : Cases) {
        TServerTest Server;
        Server.Add(C.Held, T0);
        THitSeries S;
        Follow(S, Server, 300, Server.Count());
        EXPECT_EQ(S.PlanRead(C.Total, C.Cap), C.Limit) << C.Held << " held, count " << C.Total;
    }
}

TEST(HitSeries, KeepsEachHitInThirtyTwoBytesAndGivesItBackWhole)
{
    EXPECT_EQ(sizeof(THit), 32u);
    THitSeries S;
    const QList<TEventView> In{
        {QStringLiteral("2025-05-01T10:00:00.250Z"), 7, QStringLiteral("Crack"), 0.93, 99.9, 250.5, 12, 1800},
        {QStringLiteral("1969-12-31 23:59:59.999"), -3, QStringLiteral("leak"), 0.55, 45.1, 30, 1500, 22000},
        {QStringLiteral("not a time at all"), 2, QStringLiteral(""), 0, 0, 0, 0, 0},
    };
    S.Merge(QList<TEventView>(In.rbegin(), In.rend()), 300, 3);
    ASSERT_EQ(S.Size(), 3);
    const TEventView A = S.View(0), B = S.View(1), C = S.View(2);
    EXPECT_EQ(A.TimeUtc, QStringLiteral("2025-05-01 10:00:00.250"));
    EXPECT_EQ(A.Channel, 7);
    EXPECT_EQ(A.ClassText, QStringLiteral("Crack"));
    EXPECT_FLOAT_EQ(float(A.Probability), 0.93f);
    EXPECT_FLOAT_EQ(float(A.AmplitudeDb), 99.9f);
    EXPECT_FLOAT_EQ(float(A.PeakKHz), 250.5f);
    EXPECT_EQ(B.TimeUtc, QStringLiteral("1969-12-31 23:59:59.999"));
    EXPECT_EQ(B.Channel, -3);
    EXPECT_FLOAT_EQ(float(B.DurationUs), 22000.f);
    EXPECT_FALSE(S.At(2).HasTime());
    EXPECT_EQ(C.TimeUtc, QString());
    EXPECT_EQ(S.ClassCount(), 3);
}

TEST(HitSeries, ReadsServerTimesByPosition)
{
    const struct
    {
        const char *Text;
        qint64 Ms;
    } Cases[] = {
        {"2025-05-01T10:00:00", 1746093600000},
        {"2025-05-01 10:00:00", 1746093600000},
        {"2025-05-01T10:00:00.250Z", 1746093600250},
        {"2025-05-01T10:00:00.5", 1746093600500},
        {"2025-05-01T10:00:00.05", 1746093600050},
        {"2025-05-01T10:00:00.123456", 1746093600123},
        {"2025-05-01T10:00:00.5Z", 1746093600000},    // the zone letter spoils the fraction
        {"2025-05-01T25:00:00", 1746057600000},       // no such hour: midnight
        {"2025-05-01T10:00:60", 1746057600000},       // nor such a second
        {"2025-05-01T10:00:00+02:00", 1746093600000}, // no zone is applied
        {"2025-05-01T10:xx:00", 1746093600000},       // a piece that is no number is 0
        {"2025-05-01T10:00: 7", 1746093600000},       // a space is no digit either
        {"2025-05-01T10:00:00.+12", 1746093600000},   // nor a sign
        {"2025-+5-01T10:00:00", NoTimeMs},            // month 0
        {" 2025-05-01T10:00:00", NoTimeMs},           // every piece one place off
        {"0000-05-01T10:00:00", NoTimeMs},            // there is no year 0
        {"2024-02-29T23:59:59.999", 1709251199999},
        {"1969-12-31T23:59:59.001", -999},
        {"9999-12-31T23:59:59.9999", 253402300799999},
        {"2025-05-01", NoTimeMs},
        {"2025-05-01T10:00:0", NoTimeMs}, // 18 characters
        {"2025-02-30T10:00:00", NoTimeMs},
        {"", NoTimeMs},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(UtcTextToMs(QString::fromLatin1(C.Text)), C.Ms) << C.Text;
}

} // namespace
