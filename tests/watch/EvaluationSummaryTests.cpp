/*
 * Tests Summarize and its exports. Summarize cuts a test into stretches at its marks (load steps,
 * or holds when a mark's text has a hold word), counts hits by class and channel in each, places
 * alarm log entries in their stretches, and gives each rule's worst level per stretch and overall.
 * The CSV and HTML outputs are checked with texts that a spreadsheet or browser would otherwise
 * act on. Helpers turn seconds after T0 into the server's UTC texts, load hits into a THitSeries
 * newest first, and build marks and the test row. Describe flattens a section into one line, so
 * that each case compares whole outputs.
 */
#include "EvaluationSummary.h"

#include "CsvExport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

// Failed comparisons of texts print the text, not its UTF-16 code units.
inline void PrintTo(const QString &S, std::ostream *Os)
{
    *Os << '"' << S.toStdString() << '"';
}
// Joins the list with commas, so a failed list comparison prints as one readable text.
inline void PrintTo(const QStringList &L, std::ostream *Os)
{
    PrintTo(L.join(QStringLiteral(", ")), Os);
}

namespace {

constexpr qint64 T0 = 1765620000000; // the test's start: 2025-12-13 10:00:00 UTC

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
    double Seconds; // NAN: a time the server wrote unreadably
    const char *Text;
};

qint64 Ms(double Seconds)
{
    // Rounds to the nearest millisecond; for example, 199.999 s gives T0 + 199999.
    return T0 + qint64(std::llround(Seconds * 1000));
}

QString At(double Seconds)
{
    // NaN becomes "soon", a text that is not a time, to stand for a mark whose time cannot be
    // read.
    return std::isnan(Seconds) ? QStringLiteral("soon") : MsToUtcText(Ms(Seconds));
}

// The hits in the series in the order given, as one Events answer brings the whole test.
void Fill(THitSeries &S, const std::vector<THitIn> &In)
{
    QList<TEventView> NewestFirst;
    // Walks In from its last element down to index 0, so the last hit given becomes the first in
    // NewestFirst.
    for (size_t I = In.size(); I-- > 0;)
        NewestFirst << TEventView{
            At(In[I].Seconds), In[I].Channel, QString::fromLatin1(In[I].Class), 0.9, In[I].Db, 150, 20, 900};
    const TMergeResult R = S.Merge(NewestFirst, qint32(In.size()) + 1, qint32(In.size()));
    // Every hit given must be added. A failed ASSERT here ends only this helper, not the calling
    // test.
    ASSERT_EQ(R.Added, qsizetype(In.size()));
}

QList<TTestMark> Marks(const std::vector<TMarkIn> &In)
{
    QList<TTestMark> Out;
    for (const TMarkIn &M : In)
        Out << TTestMark{M.Id, At(M.Seconds), QString::fromUtf8(M.Text)};
    return Out;
}

// StoppedAt below 0: running.
TTestRow Row(double StoppedAt)
{
    TTestRow R;
    R.Id = 42;
    R.Title = QStringLiteral("Vessel V-12");
    // A negative StoppedAt gives a running test with an empty stop time; otherwise the test
    // stopped at that many seconds.
    R.Status = StoppedAt < 0 ? QStringLiteral("running") : QStringLiteral("stopped");
    R.StartedUtc = At(0);
    R.StoppedUtc = StoppedAt < 0 ? QString() : At(StoppedAt);
    return R;
}

QString Seconds(qint64 AtMs)
{
    // Seconds after T0 with up to 10 significant digits and no trailing zeros; for example, T0 +
    // 100000 gives "100" and T0 + 199999 gives "199.999".
    return QString::number(double(AtMs - T0) / 1000.0, 'g', 10);
}

// A section in one line, so that a table of cases reads as what a person checks:
// "hold 'Hold at 75 bar' 200..300 hits 2 [crack 1, leak 1] ch 1:1 2:1 max 91.5".
QString Describe(const TEvaluationSummary &Sum, const TSummarySection &S)
{
    QStringList Classes;
    // Each of the summary's classes with its count in this section, or -1 when ByClass has no
    // value at that index.
    for (qsizetype C = 0; C < Sum.Classes.size(); ++C)
        Classes << QStringLiteral("%1 %2").arg(Sum.Classes[C]).arg(S.ByClass.value(C, -1));
    QStringList Channels;
    // Channels come out in ByChannel's own order, which the expected lines show as ascending, for
    // example "-1:1 3:1 12:1 2000:1".
    for (const auto &[Channel, Hits] : S.ByChannel)
        Channels << QStringLiteral("%1:%2").arg(Channel).arg(Hits);
    return QStringLiteral("%1 '%2' %3..%4 hits %5 [%6] ch %7 max %8")
        .arg(S.KindName(), S.MarkText, Seconds(S.StartMs), Seconds(S.EndMs))
        .arg(S.Hits)
        .arg(Classes.join(QStringLiteral(", ")), Channels.join(QLatin1Char(' ')),
             S.MaxDb ? QString::number(*S.MaxDb, 'f', 1) : QStringLiteral("-"));
}

TProcedure HoldWord(const char *Word)
{
    // The default procedure with each hold-activity rule's words replaced by Word alone, so the
    // default hold word no longer opens a hold.
    TProcedure P = DefaultProcedure();
    for (TRule &R : P.Rules)
        if (R.Kind == TRuleKind::HoldActivity)
            R.HoldWords = {QString::fromUtf8(Word)};
    return P;
}

struct TSectionCase
{
    const char *Name;
    std::vector<THitIn> Hits;
    std::vector<TMarkIn> Marks;
    double StoppedAt; // below 0: running
    double NowAt;     // the clock, for a running test
    // The expected Describe lines, in section order.
    std::vector<const char *> Sections;
    TProcedure Procedure = DefaultProcedure();
};

TEST(EvaluationSummary, CutsTheTestIntoLoadStepsAndHoldsAtItsMarks)
{
    // The first case's only mark has an unreadable time and opens no stretch. In the second, the
    // hit at exactly 100 s falls in the stretch its mark opens, while the hit at 199.999 s stays
    // in the one before.
    const std::vector<TSectionCase> Cases = {
        {"no marks at all: one stretch from the start to the stop",
         {{10, 12, "crack", 85}, {20, 2000, "leak", 60}, {30, 3, "crack", 70.5}, {40, -1, "crack", 50}},
         {{9, NAN, "Pressure 10 bar"}},
         100,
         0,
         {"load step '' 0..100 hits 4 [crack 3, leak 1] ch -1:1 3:1 12:1 2000:1 max 85.0"}},
        {"marks out of order; a hit at a mark's very time opens the new stretch",
         {{99.5, 1, "crack", 70},
          {100, 2, "crack", 71},
          {199.999, 1, "leak", 60},
          {200, 1, "crack", 91.5},
          {250, 2, "leak", 65}},
         {{2, 200, "Hold at 75 bar"}, {1, 100, "Pressure 50 bar"}},
         300,
         0,
         {"load step '' 0..100 hits 1 [crack 1, leak 0] ch 1:1 max 70.0",
          "load step 'Pressure 50 bar' 100..200 hits 2 [crack 1, leak 1] ch 1:1 2:1 max 71.0",
          "hold 'Hold at 75 bar' 200..300 hits 2 [crack 1, leak 1] ch 1:1 2:1 max 91.5"}},
        {"a hold with no closing mark runs to the clock while the test runs",
         {{50, 1, "crack", 60}, {150, 1, "crack", 62}},
         {{5, 100, "HÔLD at 90 bar"}},
         -1,
         400,
         {"load step '' 0..100 hits 1 [crack 1] ch 1:1 max 60.0",
          "hold 'HÔLD at 90 bar' 100..400 hits 1 [crack 1] ch 1:1 max 62.0"}},
        {"and to the stop once the test stopped",
         {{50, 1, "crack", 60}, {150, 1, "crack", 62}},
         {{5, 100, "HÔLD at 90 bar"}},
         250,
         400,
         {"load step '' 0..100 hits 1 [crack 1] ch 1:1 max 60.0",
          "hold 'HÔLD at 90 bar' 100..250 hits 1 [crack 1] ch 1:1 max 62.0"}},
        {"the hold word counts as a whole word only",
         {},
         {{1, 10, "Threshold 80 bar"}, {2, 20, "re-hold"}},
         30,
         0,
         {"load step '' 0..10 hits 0 [] ch  max -", "load step 'Threshold 80 bar' 10..20 hits 0 [] ch  max -",
          "hold 're-hold' 20..30 hits 0 [] ch  max -"}},
        {"the procedure's own hold word",
         {},
         {{1, 10, "Haltephase 2"}, {2, 20, "Hold at 75 bar"}},
         30,
         0,
         {"load step '' 0..10 hits 0 [] ch  max -", "hold 'Haltephase 2' 10..20 hits 0 [] ch  max -",
          "load step 'Hold at 75 bar' 20..30 hits 0 [] ch  max -"},
         HoldWord("haltephase")},
        {"hits out of time order and before the start; classes in the legends' order",
         {{150, 4, "leak", 55},
          {50, 4, "crack", 82},
          {-10, 1, "rub", 40},
          {160, 4, "crack", 58},
          {20, 1, "leak", 45}},
         {{1, 100, "Pressure 50 bar"}},
         200,
         0,
         {"load step '' 0..100 hits 3 [crack 1, leak 1, rub 1] ch 1:2 4:1 max 82.0",
          "load step 'Pressure 50 bar' 100..200 hits 2 [crack 1, leak 1, rub 0] ch 4:2 max 58.0"}},
    };
    for (const TSectionCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        THitSeries S;
        Fill(S, C.Hits);
        const TEvaluationSummary Sum =
            Summarize(S, Marks(C.Marks), Row(C.StoppedAt), C.Procedure, {}, Ms(C.NowAt));
        QStringList Got, Want;
        for (const TSummarySection &Sec : Sum.Sections)
            Got << Describe(Sum, Sec);
        for (const char *W : C.Sections)
            Want << QString::fromUtf8(W);
        // Each side is joined into one text, so a failure shows every section at once.
        EXPECT_EQ(Got.join(QLatin1Char('\n')).toStdString(), Want.join(QLatin1Char('\n')).toStdString());
    }
}

TEST(EvaluationSummary, TotalsTheWholeTest)
{
    THitSeries S;
    Fill(S, {{10, 1, "crack", 85}, {120, 2, "leak", 60}, {130, 2, "crack", 92.5}, {140, 3, "noise", 30}});
    // Three log entries, one of them acknowledged, give 3 raised and 1 acknowledged.
    QList<TAlarmLogEntry> Log(3);
    Log[0].Key = QStringLiteral("a/start");
    Log[1].Key = QStringLiteral("b/start");
    Log[1].AckBy = QStringLiteral("lab");
    Log[2].Key = QStringLiteral("c/start");
    const TEvaluationSummary Sum =
        Summarize(S, Marks({{1, 100, "Hold at 50 bar"}}), Row(-1), DefaultProcedure(), Log, Ms(3600 + 62.5));
    EXPECT_TRUE(Sum.Running);
    EXPECT_EQ(Sum.TestId, 42);
    EXPECT_EQ(Sum.Hits, 4);
    // Classes appear in the order seen here, each with its count: crack has two hits, leak and
    // noise one each.
    EXPECT_EQ(Sum.Classes, (QStringList{"crack", "leak", "noise"}));
    EXPECT_EQ(Sum.ByClass, (QList<qint64>{2, 1, 1}));
    EXPECT_EQ(Sum.DurationMs, 3662500);
    EXPECT_EQ(Sum.Sections[1].DurationMs, 3562500);
    ASSERT_TRUE(Sum.MaxDb.has_value());
    EXPECT_DOUBLE_EQ(*Sum.MaxDb, 92.5);
    EXPECT_EQ(Sum.AlarmsRaised, 3);
    EXPECT_EQ(Sum.AlarmsAcknowledged, 1);
}

TAlarmLogEntry Entry(const char *Key, TAlarmLevel Level, double Seconds, const char *AckBy = "")
{
    TAlarmLogEntry E;
    E.Key = QString::fromUtf8(Key);
    // The rule id is the part of the key before "/", and the text repeats the key.
    E.RuleId = E.Key.section(QLatin1Char('/'), 0, 0);
    E.Level = Level;
    E.TimeMs = Ms(Seconds);
    E.Text = E.Key;
    E.AckBy = QString::fromUtf8(AckBy);
    // An acknowledger makes the acknowledgement one minute after the alarm; without one, AckMs is
    // NoTimeMs.
    E.AckMs = E.AckBy.isEmpty() ? NoTimeMs : E.TimeMs + 60000;
    return E;
}

QString Outcomes(const TEvaluationSummary &Sum, const QList<TRuleOutcome> &Of)
{
    // Lists only raised rules as "id=state", in Sum.Rules order, or "ok" when none was raised; Of
    // must be indexed like Sum.Rules.
    QStringList Out;
    for (qsizetype R = 0; R < Sum.Rules.size(); ++R)
        if (Of[R].Raised)
            Out << Sum.Rules[R].Id + QLatin1Char('=') + Of[R].StateText();
    return Out.isEmpty() ? QStringLiteral("ok") : Out.join(QLatin1Char(' '));
}

TEST(EvaluationSummary, PlacesEachAlarmInItsStretchAndTellsEachRulesResult)
{
    TProcedure P = DefaultProcedure();
    P.Rules[2].On = false; // one-channel-concentrated: not part of the results, its alarm still listed
    const auto W = TAlarmLevel::Warning;
    const auto A = TAlarmLevel::Alarm;
    const QList<TAlarmLogEntry> Log = {
        Entry("crack-high-amplitude/mark:2", A, 210, "Åsa Berg"),
        Entry("crack-high-amplitude/start", A, 50),
        Entry("silence/silence:1765620120000", W, 190),
        Entry("rapid-increase/mark:1", W, 150),
        // A mark deleted since: placed by its time.
        Entry("crack-high-amplitude/mark:77", A, 120, "lab"),
        Entry("activity-during-hold/mark:2", A, 290),
        Entry("stopped/stop", TAlarmLevel::Notice, 300),
        Entry("one-channel-concentrated/mark:2", A, 250),
        // Raised in mark 1's stretch before mark 2 arrived, written with an earlier time: its episode
        // places it, not its time.
        Entry("activity-during-hold/mark:1", A, 205),
        // A rule since removed from the procedure.
        Entry("old-rule/start", W, 10),
        // Raised at a mark's very time, yet by its episode in the stretch before that mark.
        Entry("rapid-increase/start", W, 100),
    };
    THitSeries S;
    const TEvaluationSummary Sum =
        Summarize(S, Marks({{2, 200, "Hold at 75 bar"}, {1, 100, "Pressure 50 bar"}}), Row(300), P, Log);

    QStringList Placed;
    for (const TSummaryAlarm &X : Sum.Alarms)
        Placed << QStringLiteral("%1 %2").arg(Seconds(X.Entry.TimeMs)).arg(X.Section + 1);
    // The entry at 100 s lands in stretch 1 by its start episode, even though mark 1 sits at 100
    // s. The entry for the deleted mark 77 falls back to its time, 120 s, which is in stretch 2.
    EXPECT_EQ(Placed.join(QStringLiteral(", ")),
              QStringLiteral("10 1, 50 1, 100 1, 120 2, 150 2, 190 2, 205 2, 210 3, 250 3, 290 3, 300 3"))
        << "by time, each in its stretch";
    ASSERT_EQ(Sum.Sections.size(), 3);
    EXPECT_EQ(Outcomes(Sum, Sum.Sections[0].Rules),
              QStringLiteral("crack-high-amplitude=alarm (1) rapid-increase=warning (1)"));
    EXPECT_EQ(Outcomes(Sum, Sum.Sections[1].Rules),
              QStringLiteral(
                  "crack-high-amplitude=alarm (1) activity-during-hold=alarm (1) rapid-increase=warning (1) "
                  "silence=warning (1)"));
    EXPECT_EQ(
        Outcomes(Sum, Sum.Sections[2].Rules),
        QStringLiteral("crack-high-amplitude=alarm (1) activity-during-hold=alarm (1) stopped=notice (1)"));
    EXPECT_EQ(Outcomes(Sum, Sum.RuleTotals),
              QStringLiteral("crack-high-amplitude=alarm (3) activity-during-hold=alarm (2) "
                             "rapid-increase=warning (2) silence=warning (1) stopped=notice (1)"));
    // AlarmsRaised counts all 11 entries, including those of the rule that is off and the removed
    // rule, while the results list only the five rules that are on.
    EXPECT_EQ(Sum.Rules.size(), 5) << "the rule that is off has no result";
    EXPECT_EQ(Sum.AlarmsRaised, 11);
    EXPECT_EQ(Sum.AlarmsAcknowledged, 2);
}

TEST(EvaluationSummary, TakesARulesWorstLevelWithinAStretch)
{
    // A procedure edited between two alarms of one rule may have changed its level.
    const QList<TAlarmLogEntry> Log = {
        Entry("silence/silence:1", TAlarmLevel::Warning, 10),
        Entry("silence/silence:2", TAlarmLevel::Alarm, 20),
        Entry("silence/silence:3", TAlarmLevel::Notice, 30),
    };
    THitSeries S;
    const TEvaluationSummary Sum = Summarize(S, {}, Row(40), DefaultProcedure(), Log);
    // Warning, then alarm, then notice in one stretch give the worst level, alarm, with all three
    // counted.
    EXPECT_EQ(Outcomes(Sum, Sum.Sections[0].Rules), QStringLiteral("silence=alarm (3)"));
}

// The evaluation names its episodes; the summary must find the stretch of each.
TEST(EvaluationSummary, FindsTheEvaluationsOwnAlarmsInTheirStretches)
{
    const std::vector<THitIn> Hits = {
        {30, 1, "crack", 85},  // before any mark
        {100, 2, "crack", 95}, // exactly at the hold's mark
        {110, 2, "crack", 60},
    };
    THitSeries S;
    Fill(S, Hits);
    const QList<TTestMark> M = Marks({{8, 100, "Hold at 75 bar"}, {7, 60, "Pressure 50 bar"}});
    TTestEvaluator Eval(DefaultProcedure());
    // Evaluating at 120 s must give two alarm changes. Below they are placed in stretch 0 and
    // stretch 2.
    const QList<TAlarmChange> Changes = Eval.Evaluate(S, M, Row(-1), Ms(120));
    ASSERT_EQ(Changes.size(), 2);
    QTemporaryDir Dir;
    TAlarmLog Log(Dir.path());
    ASSERT_EQ(Log.Record(42, Changes), QString());
    // Only the second alarm is acknowledged, so the summary must carry AckBy through from the
    // log's entries.
    ASSERT_EQ(Log.Acknowledge(42, Changes[1].Alarm.Key(), QStringLiteral("Åsa"), Ms(130)), QString());

    const TEvaluationSummary Sum = Summarize(S, M, Row(-1), DefaultProcedure(), Log.Entries(42), Ms(150));
    ASSERT_EQ(Sum.Sections.size(), 3);
    ASSERT_EQ(Sum.Alarms.size(), 2);
    EXPECT_EQ(Sum.Alarms[0].Section, 0);
    EXPECT_EQ(Sum.Alarms[1].Section, 2) << "the hit at the mark's time opened the hold";
    EXPECT_EQ(Sum.Alarms[1].Entry.AckBy, QStringLiteral("Åsa"));
    EXPECT_FALSE(Sum.Alarms[0].Entry.Acknowledged());
    EXPECT_EQ(Outcomes(Sum, Sum.Sections[0].Rules), QStringLiteral("crack-high-amplitude=alarm (1)"));
    // The stretch from 60 s to 100 s has no hits and no alarms, so no rule is raised there.
    EXPECT_EQ(Outcomes(Sum, Sum.Sections[1].Rules), QStringLiteral("ok"));
    EXPECT_EQ(Outcomes(Sum, Sum.Sections[2].Rules), QStringLiteral("crack-high-amplitude=alarm (1)"));
    EXPECT_EQ(Sum.AlarmsAcknowledged, 1);
}

TEST(EvaluationSummary, NeutralisesCsvCellsThatASpreadsheetWouldRun)
{
    // A leading =, +, -, @, tab or carriage return gets an apostrophe. An "=" later in the text,
    // and the empty text, pass unchanged.
    const std::vector<std::pair<const char *, const char *>> Cases = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+1", "'+1"},
        {"-5 bar", "'-5 bar"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"Pressure = 50", "Pressure = 50"},
        {"", ""},
    };
    for (const auto &[In, Out] : Cases)
        EXPECT_EQ(TCsvWriter::Text(QString::fromUtf8(In)), QString::fromUtf8(Out)) << In;
}

// A summary with a bit of everything the exports must carry safely.
TEvaluationSummary Hostile()
{
    THitSeries S;
    Fill(S, {{10, 1, "crack", 85.3}, {110, 2, "leak", 60}, {120, 2, "crack", 91}});
    // The acknowledger holds a comma and quotes, and the text holds HTML, so the CSV must quote
    // the cell and the page must escape it.
    TAlarmLogEntry High = Entry("crack-high-amplitude/start", TAlarmLevel::Alarm, 10, "Berg, \"Åsa\"");
    High.Hit = {0, Ms(10), 1, QStringLiteral("crack"), 85.3};
    High.Text = QStringLiteral("A crack hit of 85.3 dB <b>on</b> channel 1 & more.");
    TAlarmLogEntry Hold = Entry("activity-during-hold/mark:3", TAlarmLevel::Warning, 120);
    Hold.Text = QStringLiteral("=cmd|' /C calc'!A0");
    TProcedure P = DefaultProcedure();
    // Only the first two rules are kept, which gives the CSV two rule columns.
    P.Rules = {P.Rules[0], P.Rules[1]};
    // Mark 3 at 100 s opens a hold whose text has quotes, a script tag and a newline. Mark 4 at
    // 150 s starts with "-" and carries an "=".
    return Summarize(
        S,
        Marks({{4, 150, "-10 bar =SUM(A1)"}, {3, 100, "Hold at \"75\" bar, <script>x</script>\nthen & on"}}),
        Row(200), P, {High, Hold});
}

TEST(EvaluationSummary, ExportsCsvASpreadsheetReads)
{
    // The expected CSV shows a mark and an alarm text starting with "-" or "=" prefixed with an
    // apostrophe, while HTML in texts stays as written. Times here have no milliseconds, and the
    // acknowledgement falls at 10:01:10, one minute after the alarm.
    EXPECT_EQ(
        SummaryCsv(Hostile()).toStdString(),
        std::string(
            "Section,Kind,Mark,Start (UTC),End (UTC),Duration (s),Hits,crack,leak,Max dB,Hits by channel,"
            "crack-high-amplitude,activity-during-hold\r\n"
            "1,load step,,2025-12-13 10:00:00,2025-12-13 10:01:40,100,1,1,0,85.3,1: 1,alarm (1),ok\r\n"
            "2,hold,\"Hold at \"\"75\"\" bar, <script>x</script>\nthen & on\",2025-12-13 10:01:40,"
            "2025-12-13 10:02:30,50,2,1,1,91.0,2: 2,ok,warning (1)\r\n"
            "3,load step,'-10 bar =SUM(A1),2025-12-13 10:02:30,2025-12-13 10:03:20,50,0,0,0,,,ok,ok\r\n"
            "Total,,,2025-12-13 10:00:00,2025-12-13 10:03:20,200,3,2,1,91.0,,alarm (1),warning (1)\r\n"
            "\r\n"
            "Time (UTC),Section,Rule,Level,What happened,Hit time (UTC),Channel,Class,dB,Acknowledged by,"
            "Acknowledged (UTC)\r\n"
            "2025-12-13 10:00:10,1,crack-high-amplitude,alarm,A crack hit of 85.3 dB <b>on</b> channel 1 & "
            "more.,2025-12-13 10:00:10,1,crack,85.3,\"Berg, \"\"Åsa\"\"\",2025-12-13 10:01:10\r\n"
            "2025-12-13 10:02:00,2,activity-during-hold,warning,'=cmd|' /C calc'!A0,,,,,,\r\n"));
}

TEST(EvaluationSummary, ExportsAPrintablePageThatEscapesEveryText)
{
    const QString Page = QString::fromUtf8(
        SummaryHtml(Hostile(), QStringLiteral("Test 42: <script>alert(\"x\")</script> & Co")));
    // Nothing that runs or is fetched.
    for (const char *Never : {"<script", "<link", "src=", "url(", "http:", "https:", "<b>", "@import"})
        EXPECT_FALSE(Page.contains(QLatin1String(Never), Qt::CaseInsensitive)) << Never;
    // The page is standalone: a doctype, UTF-8 declared in the page itself, and print styles
    // inline.
    EXPECT_TRUE(Page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_TRUE(Page.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    EXPECT_TRUE(Page.contains(QStringLiteral("@media print")));
    EXPECT_TRUE(
        Page.contains(QStringLiteral("<h1>Test 42: &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; "
                                     "Co</h1>")));
    EXPECT_TRUE(
        Page.contains(QStringLiteral("Hold at &quot;75&quot; bar, &lt;script&gt;x&lt;/script&gt;\nthen "
                                     "&amp; on")))
        << "the mark";
    EXPECT_TRUE(Page.contains(QStringLiteral("Start of the test")));
    EXPECT_TRUE(Page.contains(QStringLiteral("<td>-10 bar =SUM(A1)</td>"))) << "as written, unlike the CSV";
    EXPECT_TRUE(
        Page.contains(QStringLiteral("A crack hit of 85.3 dB &lt;b&gt;on&lt;/b&gt; channel 1 &amp; more.")));
    EXPECT_TRUE(Page.contains(QStringLiteral("<td>=cmd|' /C calc'!A0</td>")));
    EXPECT_TRUE(Page.contains(QStringLiteral("by Berg, &quot;Åsa&quot;, 2025-12-13 10:01:10 UTC")));
    // "not yet" appears for the hold alarm, which has no acknowledger.
    EXPECT_TRUE(Page.contains(QStringLiteral("not yet")));
    // The rules' settings are printed too, such as a minimum dB and the classes a rule looks at.
    EXPECT_TRUE(Page.contains(QStringLiteral("minDb: 80"))) << "the rules' settings";
    EXPECT_TRUE(Page.contains(QStringLiteral("classes: crack, leak")));
    // Each state in words inside its coloured badge.
    for (const char *State :
         {"<span class=\"state ok\">ok</span>", "<span class=\"state alarm\">alarm (1)</span>",
          "<span class=\"state warning\">warning (1)</span>"})
        EXPECT_TRUE(Page.contains(QLatin1String(State))) << State;
    // Matches each state badge to compare the CSS class with the word it shows.
    const QRegularExpression Badge(QStringLiteral("<span class=\"state (\\w+)\">(\\w+)"));
    int Badges = 0;
    for (auto It = Badge.globalMatch(Page); It.hasNext(); ++Badges) {
        const QRegularExpressionMatch M = It.next();
        EXPECT_EQ(M.captured(1), M.captured(2)) << "the colour and the word agree";
    }
    // Two rules over three stretches and the whole test, plus one per alarm.
    EXPECT_EQ(Badges, 2 + 2 * 4 + 2);
}

} // namespace
