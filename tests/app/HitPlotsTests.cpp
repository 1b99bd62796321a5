/*
 * Checks the hitplots functions that turn a list of TEventView hits into plot data, and the CSV
 * writer that exports hits. Prepare builds a THitTable first, and Cumulative, Rate, PerChannel,
 * Histogram, Thin and NearestHit all read that table. A hit whose time Prepare cannot read stays
 * in Rows with class -1 and is left out of the counts. TimeTicks and RateBinMs work from a span
 * alone. The German-session tests set the process-wide default QLocale, which HitText follows and
 * the CSV functions must ignore.
 */
#include "CorvaneMain.h"
#include "ListViews.h"
#include "TestView.h"
#include "TestsPage.h"
#include "CsvExport.h"
#include "HitPlots.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using namespace hitplots;

namespace {

// Builds a hit with only time, class, amplitude and channel set; every other field keeps
// TEventView's default, which the export test expects to be written as 0.
TEventView Hit(const char *Time, const char *Class, double Db, int Channel = 1)
{
    TEventView E;
    E.TimeUtc = QString::fromLatin1(Time);
    E.ClassText = QString::fromLatin1(Class);
    E.AmplitudeDb = Db;
    E.Channel = Channel;
    return E;
}

// Epoch milliseconds of an ISO text with milliseconds. Callers end the text in Z so it reads as
// UTC; the fixture's zone-less times still compare equal to these values, so Prepare must read a
// time without a zone as UTC.
qint64 At(const char *Time)
{
    return QDateTime::fromString(QString::fromLatin1(Time), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Out of time order, two classes differing in case, two hits in one millisecond and one hit whose
// time cannot be read (it must count nowhere).
QList<TEventView> Fixture()
{
    // Row indices used below: 0 crack 10:00:00, 1 noise 10:00:01.500, 2 Crack in that same
    // millisecond, 3 noise 10:00:04, 4 the date-only leak that cannot be read, 5 leak
    // 10:00:12.250, 6 noise 09:59:59.999, the earliest.
    return {
        Hit("2025-05-01T10:00:00.000", "crack", 60.2, 1),
        Hit("2025-05-01T10:00:01.500", "noise", 45.0, 2),
        Hit("2025-05-01T10:00:01.500", "Crack", 61.9, 1),
        Hit("2025-05-01T10:00:04", "noise", 45.7, 3),
        Hit("2025-05-01", "leak", 99, 4),
        Hit("2025-05-01T10:00:12.250Z", "leak", 70.0, 2),
        Hit("2025-05-01T09:59:59.999", "noise", 44.99, 1),
    };
}

// A German session writes "71,3": the export must not.
class TGermanSession : public ::testing::Test
{
protected:
    // German default locale for every test of this fixture, so any locale-following formatter
    // would write decimal commas.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Resets to the system locale, not to whatever default was in force before SetUp.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST(HitPlots, PreparesClassesInTheLegendsOrderAndLeavesUnreadableTimesOut)
{
    QList<TEventView> Rows = Fixture();
    Rows.prepend(Hit("garbage", "rub", 50)); // never drawn: names no class
    const THitTable T = Prepare(Rows);
    EXPECT_EQ(T.Rows.size(), 8);                                   // every hit kept
    // Classes come out alphabetical, and 'Crack' folds into the 'crack' met first, so both crack
    // hits share index 0.
    EXPECT_EQ(T.Classes, QStringList({"crack", "leak", "noise"})); // met as crack, noise, leak
    EXPECT_EQ(T.Drawable(), 6);
    // With the prepended row every fixture index moves up by one: rows 0 (garbage, rub) and 5
    // (date only) get -1, and rub gets no class because its only hit cannot be read.
    EXPECT_EQ(T.Class, std::vector<int>({-1, 0, 2, 0, 2, -1, 1, 2}));
    // MinMs and MaxMs come only from readable rows. In ByTime the earliest row, 7, leads, and the
    // same-millisecond rows 2 and 3 keep their list order.
    EXPECT_EQ(T.MinMs, At("2025-05-01T09:59:59.999Z"));
    EXPECT_EQ(T.MaxMs, At("2025-05-01T10:00:12.250Z"));
    EXPECT_DOUBLE_EQ(T.MaxDb, 70.0); // the unreadable 99 dB is not drawn
    // Same millisecond: the earlier row stays first.
    EXPECT_EQ(T.ByTime, std::vector<int>({7, 1, 2, 3, 4, 6}));
}

TEST(HitPlots, TheNumbersBehindEveryPlot)
{
    const THitTable T = Prepare(Fixture());
    struct TStepCase
    {
        const char *Name;
        TSteps Got;
        std::vector<const char *> Ms;
        std::vector<int> Count;
    };
    // Each TSteps pairs step times with the running count reached at that time; PerClass follows
    // the order of T.Classes: crack, leak, noise.
    const TCumulative C = Cumulative(T);
    ASSERT_EQ(C.PerClass.size(), 3u);
    // There is one step per distinct millisecond, not one per hit: the total jumps from 2 to 4 at
    // 10:00:01.500, where noise and Crack share a time.
    const std::vector<TStepCase> Steps = {
        {"crack", C.PerClass[0], {"10:00:00.000", "10:00:01.500"}, {1, 2}},
        {"leak", C.PerClass[1], {"10:00:12.250"}, {1}},
        {"noise", C.PerClass[2], {"09:59:59.999", "10:00:01.500", "10:00:04.000"}, {1, 2, 3}},
        {"total",
         C.Total,
         {"09:59:59.999", "10:00:00.000", "10:00:01.500", "10:00:04.000", "10:00:12.250"},
         {1, 2, 4, 5, 6}},
    };
    for (const TStepCase &S : Steps) {
        // Each clock text gets the fixture's date and a Z so it compares as UTC.
        std::vector<qint64> Ms;
        for (const char *Clock : S.Ms)
            Ms.push_back(At((QByteArray("2025-05-01T") + Clock + "Z").constData()));
        EXPECT_EQ(S.Got.Ms, Ms) << S.Name;
        EXPECT_EQ(S.Got.Count, S.Count) << S.Name;
    }

    // 5 s bins from the first hit to the last: 09:59:55, 10:00:00, 10:00:05, 10:00:10.
    const TRate R = Rate(T, T.MinMs, T.MaxMs, 5000);
    EXPECT_EQ(R.FirstMs, At("2025-05-01T09:59:55Z"));
    EXPECT_EQ(R.Bins, 4);
    // Rows are classes and columns are bins. Noise has 09:59:59.999 in bin 0 and both 10:00:01.500
    // and 10:00:04 in bin 1. Both crack hits fall in bin 1, and leak's one readable hit falls in
    // bin 3.
    EXPECT_EQ(R.Counts, std::vector<std::vector<int>>({{0, 2, 0, 0}, {0, 0, 0, 1}, {1, 2, 0, 0}}));

    const TPerChannel P = PerChannel(T);
    EXPECT_EQ(P.Channels, std::vector<qint32>({1, 2, 3})); // channel 4 has only the unreadable hit
    // Counts is indexed [class][channel index]: noise's three hits sit on channels 1, 2 and 3, and
    // both crack hits on channel 1.
    EXPECT_EQ(P.Counts, std::vector<std::vector<int>>({{2, 0, 0}, {0, 1, 0}, {1, 1, 1}}));

    const THistogram H = Histogram(T);
    // Bins are whole dB counted from the floor of the lowest amplitude: 44.99 gives 44, and 70.0
    // needs bins up to 70, so there are 27 in all.
    EXPECT_EQ(H.FirstDb, 44);
    ASSERT_EQ(H.Bins, 27);
    std::vector<std::vector<int>> Expected(3, std::vector<int>(27, 0));
    Expected[0][60 - 44] = Expected[0][61 - 44] = 1; // 60.2 and 61.9
    Expected[1][70 - 44] = 1;
    Expected[2][0] = 1; // 44.99
    Expected[2][1] = 2; // 45.0 and 45.7
    EXPECT_EQ(H.Counts, Expected);
}

TEST(HitPlots, PlotsOfNoDrawableHitsAreEmptyNotBroken)
{
    // An empty list and a list whose only hit cannot be read must give the same empty results.
    for (const QList<TEventView> &Rows :
         {QList<TEventView>(), QList<TEventView>({Hit("bad", "crack", 50)})}) {
        const THitTable T = Prepare(Rows);
        EXPECT_TRUE(T.Classes.isEmpty());
        EXPECT_TRUE(Cumulative(T).Total.Ms.empty());
        EXPECT_TRUE(PerChannel(T).Channels.empty());
        EXPECT_EQ(Histogram(T).Bins, 0);
        // Rate still lays out bins from the span it is given, 0 to 10000 ms in 5000 ms bins being
        // 0, 5000 and 10000, but it has no class rows to fill.
        const TRate R = Rate(T, 0, 10000, 5000);
        EXPECT_EQ(R.Bins, 3);
        EXPECT_TRUE(R.Counts.empty());
    }
}

TEST(HitPlots, AWildAmplitudeLandsInAnEdgeBinInsteadOfMillionsOfBins)
{
    // Amplitudes of plus and minus 1e12 are clamped into the edge bins, so the histogram spans
    // exactly LowestDbBin to HighestDbBin instead of growing to fit them.
    const THistogram H = Histogram(
        Prepare({Hit("2025-05-01T10:00:00", "crack", 1e12), Hit("2025-05-01T10:00:01", "crack", -1e12),
                 Hit("2025-05-01T10:00:02", "crack", 50.5)}));
    EXPECT_EQ(H.FirstDb, LowestDbBin);
    ASSERT_EQ(H.Bins, HighestDbBin - LowestDbBin + 1);
    EXPECT_EQ(H.Counts[0].front(), 1);
    EXPECT_EQ(H.Counts[0].back(), 1);
    // A normal amplitude still lands in its own whole-dB bin, counted from LowestDbBin.
    EXPECT_EQ(H.Counts[0][size_t(50 - LowestDbBin)], 1);
}

TEST(HitPlots, RateBinsAreRoundAndFitTheSpan)
{
    struct TCase
    {
        qint64 SpanMs;
        int MaxBins;
        qint64 Bin;
    };
    // A width fits when span / width + 1 bins stay within MaxBins: 59000 / 1000 + 1 = 60 fits,
    // while 60000 / 1000 + 1 = 61 does not. The widths chosen are the smallest round ones that
    // fit, and 20 s and 2 min are passed over, as the 10 min and 1 h cases show.
    const std::vector<TCase> Cases = {
        {0, 60, 1000},
        {59000, 60, 1000},                    // 60 bins of 1 s
        {60000, 60, 2000},                    // 61 would be one too many
        {10 * 60000, 60, 30000},              // 10 min: 10 s gives 61
        {3600000, 60, 300000},                // 1 h: 1 min gives 61, then 5 min
        {3600000, 100, 60000},                // a wider plot: 1 min
        {20 * 3600000LL, 60, 1800000},        // 20 h: 10 min gives 121, 30 min 41
        {10LL * 86400000, 5, 3 * 86400000LL}, // past a day: whole days
    };
    // Past a day the width is whole days: 10 days at 2 days a bin gives 6 bins, which is over 5,
    // so the width becomes 3 days and gives 4.
    for (const TCase &C : Cases)
        EXPECT_EQ(RateBinMs(C.SpanMs, C.MaxBins), C.Bin) << C.SpanMs << " ms in " << C.MaxBins;
}

TEST(HitPlots, TimeTicksStandOnRoundStepsWithLabelsThatNeverRepeat)
{
    struct TCase
    {
        const char *From, *To;
        int MaxTicks;
        qint64 Step;
        QStringList Labels;
    };
    // Ticks are whole multiples of the step inside the closed span. From 0.3 to 9.7 s, a 1 s step
    // would need 9 ticks, so 2 s gives 4. For 45 s in 4 ticks, 10 s would give 5, so 15 s puts
    // ticks on both ends. Below a second the labels gain milliseconds, and at a 12 h step they
    // gain the date, while crossing midnight at 10 min does not. Labels are UTC clock times.
    const std::vector<TCase> Cases = {
        {"2025-05-01T10:00:00.300Z",
         "2025-05-01T10:00:09.700Z",
         6,
         2000,
         {"10:00:02", "10:00:04", "10:00:06", "10:00:08"}},
        {"2025-05-01T11:07:30Z",
         "2025-05-01T11:12:30Z",
         6,
         60000,
         {"11:08:00", "11:09:00", "11:10:00", "11:11:00", "11:12:00"}},
        {"2025-05-01T11:14:07.900Z",
         "2025-05-01T11:14:09.100Z",
         8,
         200,
         {"11:14:08.000", "11:14:08.200", "11:14:08.400", "11:14:08.600", "11:14:08.800", "11:14:09.000"}},
        {"2025-05-01T23:50:00Z",
         "2025-05-02T00:20:00Z",
         4,
         600000,
         {"23:50:00", "00:00:00", "00:10:00", "00:20:00"}},
        {"2025-05-01T00:00:00Z",
         "2025-05-03T00:00:00Z",
         5,
         43200000,
         {"05-01 00:00", "05-01 12:00", "05-02 00:00", "05-02 12:00", "05-03 00:00"}},
        {"2025-05-01T10:00:00Z",
         "2025-05-01T10:00:45Z",
         4,
         15000,
         {"10:00:00", "10:00:15", "10:00:30", "10:00:45"}},
    };
    for (const TCase &C : Cases) {
        const TTimeTicks T = TimeTicks(At(C.From), At(C.To), C.MaxTicks);
        EXPECT_EQ(T.StepMs, C.Step) << C.From;
        EXPECT_EQ(T.Labels, C.Labels) << C.From;
    }

    // Whatever the span and where it starts: round, inside, few enough and all different.
    std::mt19937_64 Rng(7);
    for (int I = 0; I < 3000; ++I) {
        // Starts fall anywhere in the three days from 2025-05-01 UTC, so ticks must align to round
        // steps from any start.
        const qint64 From = At("2025-05-01T00:00:00Z") + qint64(Rng() % (3LL * 86400000));
        const qint64 Span = qint64(std::pow(10.0, 1.5 + double(Rng() % 6000) / 1000.0)); // 30 ms .. 10 days
        const int Max = 2 + int(Rng() % 12);
        const TTimeTicks T = TimeTicks(From, From + Span, Max);
        // ASSERT ends the whole test on the first span with too many ticks, which keeps the log to
        // one case.
        ASSERT_LE(int(T.Ms.size()), Max) << Span;
        EXPECT_GE(T.Ms.size(), 1u) << Span;
        const std::set<QString> Unique(T.Labels.begin(), T.Labels.end());
        EXPECT_EQ(Unique.size(), size_t(T.Labels.size())) << T.Labels.join(", ").toStdString();
        for (qint64 Ms : T.Ms) {
            // Every tick is a whole multiple of the step counted from the epoch, and it lies
            // within the closed span.
            EXPECT_EQ(Ms % T.StepMs, 0);
            EXPECT_GE(Ms, From);
            EXPECT_LE(Ms, From + Span);
        }
    }
}

TEST(HitPlots, ThinningDrawsOneHitPerCellAndClassButKeepsEveryHit)
{
    // Rows 0 to 999 are identical crack hits; rows 1000 to 1003 follow in the order they are added
    // below.
    QList<TEventView> Rows;
    for (int I = 0; I < 1000; ++I) // one spot, one class: one marker is all a person can see
        Rows << Hit("2025-05-01T10:00:05.000", "crack", 60);
    Rows << Hit("2025-05-01T10:00:05.000", "leak", 60);  // another class on the same spot
    Rows << Hit("2025-05-01T10:00:05.000", "crack", 20); // another spot
    Rows << Hit("2025-05-01T10:00:20.000", "crack", 60); // right of the view
    Rows << Hit("2025-05-01T10:00:05.000", "crack", 95); // above the view
    const THitTable T = Prepare(Rows);
    // The view is 10 s by 90 dB over 500 by 300 px; the hits at 10:00:20 and at 95 dB fall outside
    // it and are not drawn.
    TPixelView V;
    V.FromMs = double(At("2025-05-01T10:00:00Z"));
    V.ToMs = double(At("2025-05-01T10:00:10Z"));
    V.LoY = 0;
    V.HiY = 90;
    V.WidthPx = 500;
    V.HeightPx = 300;
    // Thin returns, per class in Classes order, the row indices it draws. Crack keeps row 0, the
    // first of the thousand, and row 1001 at 20 dB. Leak keeps row 1000 though it shares the spot
    // with crack.
    const std::vector<std::vector<int>> Kept = Thin(T, V, 3);
    ASSERT_EQ(Kept.size(), 2u);
    EXPECT_EQ(Kept[0], std::vector<int>({0, 1001}));
    EXPECT_EQ(Kept[1], std::vector<int>({1000}));
    // Thinning only picks what to draw; the table still holds all 1004 rows.
    EXPECT_EQ(T.Rows.size(), 1004);
}

TEST(HitPlots, ThePointedHitIsTheNearestWithinTheRadius)
{
    // Rows 0 to 3: crack at 1 s, then leak, noise at 80 dB and rub, all at 2 s.
    const THitTable T =
        Prepare({Hit("2025-05-01T10:00:01", "crack", 50), Hit("2025-05-01T10:00:02", "leak", 50),
                 Hit("2025-05-01T10:00:02", "noise", 80), Hit("2025-05-01T10:00:02", "rub", 50)});
    TPixelView V;
    V.FromMs = double(At("2025-05-01T10:00:00Z"));
    V.ToMs = double(At("2025-05-01T10:00:10Z"));
    V.LoY = 0;
    V.HiY = 100;
    V.WidthPx = 1000; // 100 px a second, 10 px a dB
    V.HeightPx = 1000;
    struct TCase
    {
        double X, Y;
        int Row;
    };
    // At 100 px a second and 10 px a dB, with y growing downward from HiY, row 0 sits at (100,
    // 500) and row 2 at (200, 200). The point (104, 497) is 5 px away, inside radius 8, and (100,
    // 509) is 9 px away, outside it.
    const std::vector<TCase> Cases = {
        {100, 500, 0},  {104, 497, 0},
        {200, 200, 2},  {200, 500, 3}, // two hits on one spot: the later one, drawn on top
        {150, 500, -1},                // between two hits, near neither
        {100, 509, -1},                // just past the radius
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(NearestHit(T, V, C.X, C.Y, 8), C.Row) << C.X << "," << C.Y;
}

TEST_F(TGermanSession, TheHitTooltipShowsMillisecondsAndEveryValue)
{
    // A time with two fractional digits and no zone is read as UTC and shown to the millisecond.
    TEventView E = Hit("2025-05-01T10:00:09.25", "crack", 71.26, 3);
    E.Probability = 0.876;
    E.PeakKHz = 151.34;
    E.RiseUs = 43.4;
    E.DurationUs = 1234;
    // Under the German session numbers take decimal commas, and each value has its own rounding:
    // probability 0.876 to two decimals, amplitude and frequency to one, rise time to none.
    EXPECT_EQ(HitText(E, UtcTextToMs(E.TimeUtc)),
              "2025-05-01 10:00:09.250 UTC\nChannel 3, crack, probability 0,88\n"
              "71,3 dB, 151,3 kHz\nRise 43 us, duration 1234 us");
}

TEST(CsvWriter, QuotesByTheRfcAndWritesUtf8)
{
    struct TCase
    {
        QString Cell;
        QString Written;
    };
    // A cell is quoted when it holds a comma, a quote, a line feed or carriage return, or a
    // leading or trailing space, and inner quotes are doubled. A space inside, an empty cell and
    // non-ASCII letters stay as they are.
    const std::vector<TCase> Cases = {
        {"plain", "plain"},         {"", ""},
        {"a,b", "\"a,b\""},         {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},         {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},       {" lead", "\" lead\""},
        {"trail ", "\"trail \""},   {"in side", "in side"},
        {"Prüfung ч", "Prüfung ч"},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(TCsvWriter::Quoted(C.Cell), C.Written) << C.Cell.toStdString();

    // Bytes joins the header and rows with CRLF and encodes them as UTF-8, so the ü is written as
    // its UTF-8 bytes.
    TCsvWriter W({"Name", "Note"});
    W.AddRow({"Prüfung", "a,b"});
    W.AddRow({"short"}); // padded to the header's width
    // RowCount counts data rows only, not the header.
    EXPECT_EQ(W.RowCount(), 2);
    EXPECT_EQ(W.Bytes(), QByteArray("Name,Note\r\nPr\xc3\xbc"
                                    "fung,\"a,b\"\r\nshort,\r\n"));
}

// Whatever builds the rows, a cell a spreadsheet would run as a formula is written as text; numbers,
// signed ones too, stay numbers.
TEST(CsvWriter, EveryCellThatWouldRunAsAFormulaIsWrittenAsText)
{
    struct TCase
    {
        QString Cell;
        QString Written;
    };
    // A cell starting with =, @, +, - or a tab gets a leading apostrophe unless the whole cell
    // reads as a number. So '-2+3' and '-5 bar' are prefixed while '-5', '-.5', '-3.3e5' and
    // '-Inf' are not. A cell that already starts with an apostrophe is left alone.
    const std::vector<TCase> Cases = {
        {"=1+2", "'=1+2"},     {"@SUM(A1)", "'@SUM(A1)"}, {"+49 30 1234", "'+49 30 1234"},
        {"-5 bar", "'-5 bar"}, {"\tx", "'\tx"},           {"-2+3", "'-2+3"},
        {"-5", "-5"},          {"+1.5", "+1.5"},          {"-3.3e5", "-3.3e5"},
        {"-.5", "-.5"},        {"-Inf", "-Inf"},          {"71.26", "71.26"},
        {"'=kept", "'=kept"},  {"a = b", "a = b"},        {"", ""},
    };
    for (const TCase &C : Cases) {
        TCsvWriter W({"Cell"});
        W.AddRow({C.Cell});
        // The expected text goes through Quoted as well, so the check holds whether or not the
        // apostrophe form needs quotes.
        EXPECT_EQ(QString::fromUtf8(W.Bytes()), "Cell\r\n" + TCsvWriter::Quoted(C.Written) + "\r\n")
            << C.Cell.toStdString();
    }
    // The hits' own export: a class name from the server is text like any other.
    EXPECT_TRUE(HitsCsv({Hit("2025-05-01 10:00:09.25", "=cmd|' /C calc'!A0", 71.26, 3)})
                    .contains(",'=cmd|' /C calc'!A0,"));
}

TEST_F(TGermanSession, NumbersAndTimesAreWrittenTheSameInEveryLocale)
{
    // Guards the premise: if the default locale were not German, dot-separated output would prove
    // nothing.
    ASSERT_EQ(QLocale().toString(71.5, 'f', 1), "71,5"); // the session really is German
    struct TCase
    {
        double Value;
        int Decimals;
        const char *Written;
    };
    // Decimals -1 asks for the shortest text that reads back as the same double, hence
    // 0.30000000000000004. Every form uses a dot and no grouping. A value that rounds to zero
    // loses its sign, so -0.0001 at two decimals and -0.0 both print unsigned.
    const std::vector<TCase> Cases = {
        {71.26, -1, "71.26"},
        {1234567.5, -1, "1234567.5"},
        {0.1 + 0.2, -1, "0.30000000000000004"},
        {1234567.5, 2, "1234567.50"},
        {-0.0001, 2, "0.00"},
        {-0.0, -1, "0"},
        {-3.26, 1, "-3.3"},
        {42, -1, "42"},
        {1e21, -1, "1e+21"},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(TCsvWriter::Number(C.Value, C.Decimals), C.Written) << C.Value;

    // Berlin is two hours ahead of UTC in May, so 12:00:09.250 there is 10:00:09.250 UTC; a null
    // QDateTime gives an empty cell.
    const QDateTime Berlin(QDate(2025, 5, 1), QTime(12, 0, 9, 250), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(TCsvWriter::UtcTime(Berlin), "2025-05-01T10:00:09.250Z");
    EXPECT_EQ(TCsvWriter::UtcTime(QDateTime()), "");
}

TEST_F(TGermanSession, HitsAreExportedWholeWithUnreadableTimesAsReceived)
{
    // A zone-less time with a space and two fractional digits is exported as full ISO UTC with
    // milliseconds; its class is quoted because of the comma.
    TEventView A = Hit("2025-05-01 10:00:09.25", "crack, big", 71.26, 3);
    A.Probability = 0.88;
    A.PeakKHz = 151.3;
    A.RiseUs = 43;
    A.DurationUs = 1234.5;
    // B's time cannot be read, so it is written as received. Its unset fields print as 0, and the
    // quote in its class is doubled.
    const TEventView B = Hit("yesterday", "le\"ak", 50, 12);
    // The numbers keep dots though the session is German.
    EXPECT_EQ(
        HitsCsv({A, B}),
        QByteArray("Time (UTC),Channel,Class,Probability,Amplitude (dB),Peak frequency (kHz),Rise time (us),"
                   "Duration (us)\r\n"
                   "2025-05-01T10:00:09.250Z,3,\"crack, big\",0.88,71.26,151.3,43,1234.5\r\n"
                   "yesterday,12,\"le\"\"ak\",0,50,0,0,0\r\n"));
}
