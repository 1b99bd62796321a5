/*
 * Tests the live hit views: reading server time texts, count texts with grouping, the fixed colour
 * and legend order of hit classes, and, through TRecordedWindow, the Tests tab's live view. The
 * window tests queue recorded server answers with PushList or PushLive, open the window and check
 * the hits list, the chart's scatter series and the summary label. They also check the requests
 * made, read through Calls. TPollTicks fires the poll timer by hand and reduces each tick's
 * requests to their path piece, so the reload rhythm can be compared as lists.
 */
#include "ClassColors.h"
#include "CountText.h"
#include "UtcText.h"
#include "LiveChart.h"
#include "DefaultLocale.h"
#include "RecordedWindow.h"

#include <QAbstractItemModel>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QMetaObject>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Builds Count hits one second apart: minute I/60%60 and second I%60. Every third hit (I%3 == 0)
// is "crack" and the others are "noise", with amplitude 40+I%50. For example, I=61 gives minute
// 01, second 01, "noise", 51.
QJsonArray Hits(int Count)
{
    QJsonArray A;
    for (int I = 0; I < Count; ++I)
        A.append(wire::Hit(QStringLiteral("2025-05-01T10:%1:%2")
                               .arg(I / 60 % 60, 2, 10, QChar('0'))
                               .arg(I % 60, 2, 10, QChar('0')),
                           I % 3 ? "noise" : "crack", 40 + I % 50));
    return A;
}

// Returns every chart series cast to a scatter series, in the chart's own order, so index 0 is the
// first series the chart holds.
QList<QScatterSeries *> Scatter(QChart *Chart)
{
    QList<QScatterSeries *> Out;
    for (QAbstractSeries *S : Chart->series())
        Out << static_cast<QScatterSeries *>(S);
    return Out;
}

} // namespace

TEST(UtcToDateTime, ReadsTheServersTimeTextsByPosition)
{
    struct TCase
    {
        const char *Text;
        QDateTime Expected; // invalid: the text cannot be read
    };
    const QDate May1(2025, 5, 1);
    // The fraction cases show the digits after the point read as milliseconds to three places:
    // ".5" gives 500, ".05" gives 50, and ".123456" keeps 123.
    const std::vector<TCase> Cases = {
        {"2025-05-01T10:00:00", QDateTime(May1, QTime(10, 0), Qt::UTC)},
        {"2025-05-01 10:00:00", QDateTime(May1, QTime(10, 0), Qt::UTC)},
        {"2025-05-01T10:00:00.250Z", QDateTime(May1, QTime(10, 0, 0, 250), Qt::UTC)},
        {"2025-05-01T10:00:00.5", QDateTime(May1, QTime(10, 0, 0, 500), Qt::UTC)},
        {"2025-05-01T10:00:00.05", QDateTime(May1, QTime(10, 0, 0, 50), Qt::UTC)},
        {"2025-05-01T10:00:00.123456", QDateTime(May1, QTime(10, 0, 0, 123), Qt::UTC)},
        {"2025-05-01T10:00:00.5Z", QDateTime(May1, QTime(10, 0), Qt::UTC)},    // "5Z0" is no number
        {"2025-05-01T10:00:00+02:00", QDateTime(May1, QTime(10, 0), Qt::UTC)}, // no zone is applied
        {"2025-05-01", QDateTime()},
        {"2025-05-01T10:00:0", QDateTime()}, // 18 characters
        {"2025-02-30T10:00:00", QDateTime()},
        {"2025-05-01T25:00:00", QDateTime(May1, QTime(0, 0), Qt::UTC)},  // no such time: the date alone
        {"2025-05-01T10:xx:00", QDateTime(May1, QTime(10, 0), Qt::UTC)}, // a piece that is no number is 0
        {"", QDateTime()},
    };
    // Validity is compared for every case, but the exact value only when one is expected, so an
    // invalid result needs no particular content.
    for (const TCase &C : Cases) {
        const QDateTime Got = UtcToDateTime(QString::fromLatin1(C.Text));
        EXPECT_EQ(Got.isValid(), C.Expected.isValid()) << C.Text;
        if (C.Expected.isValid()) {
            EXPECT_EQ(Got, C.Expected) << C.Text << " gave " << Got.toString(Qt::ISODateWithMs).toStdString();
        }
    }
}

TEST(CountText, CountsAreGroupedAlikeAndTheNounAgreesWithTheCount)
{
    struct TCase
    {
        QLocale Locale;
        qint64 N;
        const char *Expected;
    };
    const std::vector<TCase> Cases = {
        {QLocale::c(), 0, "0 hits"},
        {QLocale::c(), 1, "1 hit"},
        {QLocale::c(), 2, "2 hits"},
        {QLocale::c(), 15623, "15,623 hits"}, // the C locale groups too, as every other text does
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234567, "1,234,567 hits"},
        {QLocale(QLocale::German, QLocale::Germany), 15623, "15.623 hits"},
    };
    for (const TCase &C : Cases) {
        // The process-wide default locale decides the grouping, so each case sets it before
        // formatting and the suite restores the system locale afterwards so later tests are
        // unaffected.
        QLocale::setDefault(C.Locale);
        // No translation loaded: the English source's "(s)" gives the noun's form.
        const QString Counted =
            QCoreApplication::translate("TTestView", "%n hit(s)", nullptr, CountForm(C.N));
        EXPECT_EQ(CountText(C.N, Counted), QString::fromLatin1(C.Expected)) << C.N;
    }
    QLocale::setDefault(QLocale::system());
}

TEST(ClassColor, EachClassHasOneColourWhateverOrderTheClassesComeIn)
{
    struct TCase
    {
        const char *Class;
        QColor Expected; // invalid: any, but always the same one
    };
    const std::vector<TCase> Cases = {
        {"crack", QColor(0xD5, 0x5E, 0x00)},
        {"CRACK", QColor(0xD5, 0x5E, 0x00)},
        {"leak", QColor(0x00, 0x72, 0xB2)},
        {"Leak", QColor(0x00, 0x72, 0xB2)},
        {"rub", QColor(0x56, 0xB4, 0xE9)},
        {"noise", QColor(0x88, 0x88, 0x50)},
        {"Noise", QColor(0x88, 0x88, 0x50)},
        // Other classes by their name; the lab server's report gives them the same colours.
        {"burst", QColor(0xE6, 0x9F, 0x00)},
        {"spike", QColor(0xCC, 0x79, 0xA7)},
        {"Spike", QColor(0xCC, 0x79, 0xA7)},
        {"other class", QColor()},
    };
    // Asked in one order and in the reverse, every class gets the same colour.
    QMap<QString, QColor> Forward, Backward;
    // Asking in both orders catches a colour that depends on which class was asked for first.
    for (const TCase &C : Cases)
        Forward[QString::fromLatin1(C.Class)] = classcolors::ClassColor(QString::fromLatin1(C.Class));
    for (auto It = Cases.rbegin(); It != Cases.rend(); ++It)
        Backward[QString::fromLatin1(It->Class)] = classcolors::ClassColor(QString::fromLatin1(It->Class));
    for (const TCase &C : Cases) {
        const QString Name = QString::fromLatin1(C.Class);
        EXPECT_EQ(Forward[Name], Backward[Name]) << C.Class;
        if (C.Expected.isValid()) {
            EXPECT_EQ(Forward[Name], C.Expected) << C.Class;
        }
    }
    // The lab's own classes never share a colour with each other or with another class.
    const QStringList Own = {"crack", "leak", "rub", "noise"};
    // "x" and "other class" have no fixed colour, yet the lab's own four classes must still differ
    // from them.
    const QStringList Any = {"crack", "leak", "rub", "noise", "burst", "spike", "x", "other class"};
    for (const QString &A : Own)
        for (const QString &B : Any) {
            // A class compared with itself is skipped, since it must equal its own colour.
            if (A != B) {
                EXPECT_NE(classcolors::ClassColor(A), classcolors::ClassColor(B))
                    << A.toStdString() << " " << B.toStdString();
            }
        }
}

// The live chart draws each class in its one colour whatever order a test's hits bring the classes in
// and whichever others the test has: tests follow each other on one chart, the second with as many
// classes as the first (its series are reused), the third with more.
TEST(ClassColor, TheLiveChartDrawsEveryClassInItsColourInEveryTest)
{
    // Colours fixed for these classes; "zeta" and "Alpha" have none, so only their sameness across
    // tests is checked.
    const QMap<QString, QColor> Fixed = {{"crack", QColor(0xD5, 0x5E, 0x00)},
                                         {"leak", QColor(0x00, 0x72, 0xB2)},
                                         {"noise", QColor(0x88, 0x88, 0x50)},
                                         {"spike", QColor(0xCC, 0x79, 0xA7)}};
    // The second test has as many classes as the first, so its series are reused, while the third
    // has six and needs more.
    const std::vector<QStringList> Tests = {{"spike", "crack", "zeta", "Alpha"},
                                            {"noise", "Alpha", "zeta", "leak"},
                                            {"Alpha", "zeta", "leak", "crack", "spike", "noise"}};
    QChart Chart;
    TLiveChart Live(&Chart);
    QMap<QString, QColor> First; // each class as first drawn
    for (const QStringList &Met : Tests) {
        const std::string Which = Met.join(",").toStdString();
        QList<TEventView> Rows;
        for (int I = 0; I < Met.size(); ++I) {
            TEventView E;
            E.TimeUtc = QStringLiteral("2025-05-01T10:00:%1").arg(I, 2, 10, QLatin1Char('0'));
            E.ClassText = Met[I];
            E.AmplitudeDb = 50 + I;
            Rows << E;
        }
        // Settle lets the chart finish updating before its series are read.
        Live.Show(Rows, {});
        Live.Settle();
        QMap<QString, QColor> Drawn;
        for (QAbstractSeries *S : Chart.series())
            if (auto *Class = qobject_cast<QScatterSeries *>(S); Class && Class != Live.MarksSeries())
                Drawn[Class->name()] = Class->color();
        QStringList Classes = Met;
        Classes.sort();
        // Drawn is a QMap, whose keys come sorted; Met is sorted the same way, so the comparison
        // ignores the order the hits arrived in.
        EXPECT_EQ(QStringList(Drawn.keys()), Classes) << Which;
        for (auto It = Drawn.cbegin(); It != Drawn.cend(); ++It) {
            if (Fixed.contains(It.key())) {
                EXPECT_EQ(It.value(), Fixed[It.key()]) << It.key().toStdString() << " in " << Which;
            }
            // A class seen for the first time defaults to its own colour and passes; from then on
            // it must match the colour it first got.
            EXPECT_EQ(It.value(), First.value(It.key(), It.value()))
                << It.key().toStdString() << " in " << Which;
            First.insert(It.key(), It.value());
        }
    }
}

TEST(ClassColor, LegendsListTheClassesInOneFixedOrder)
{
    struct TCase
    {
        QStringList Met; // in the order the hits bring them
        QStringList Legend;
    };
    // As the cases show, the lab's classes come first in the order crack, leak, rub, noise,
    // followed by the others; names that differ only in case keep the text as sent.
    const std::vector<TCase> Cases = {
        {{"rub", "noise", "crack", "leak"}, {"crack", "leak", "rub", "noise"}},
        {{"noise", "rub"}, {"rub", "noise"}},
        {{"zeta", "Alpha", "noise", "beta"}, {"noise", "Alpha", "beta", "zeta"}},
        {{"Leak", "CRACK"}, {"CRACK", "Leak"}},
    };
    for (const TCase &C : Cases) {
        QList<TEventView> Rows;
        for (int I = 0; I < C.Met.size(); ++I) {
            TEventView E;
            E.TimeUtc = QStringLiteral("2025-05-01T10:00:%1").arg(I, 2, 10, QLatin1Char('0'));
            E.ClassText = C.Met[I];
            Rows << E;
        }
        EXPECT_EQ(hitplots::Prepare(Rows).Classes, C.Legend) << C.Met.join(",").toStdString();
    }
}

namespace {

struct TSummaryCase
{
    const char *Status;
    int RowHits;  // the test's hit count as the server's row says
    int Returned; // hits the server answers
    const char *Expected;
};

class TLiveSummary : public TRecordedWindow, public ::testing::WithParamInterface<TSummaryCase>
{
};

} // namespace

TEST_P(TLiveSummary, SaysHowManyHitsAreShownOfHowMany)
{
    const TSummaryCase &C = GetParam();
    const QJsonObject T = wire::Test(42, C.Status, C.RowHits, 80);
    // Queues the list, the selected test and its hits, so Open() loads test 42 into the live view.
    PushList({T}, T, Hits(C.Returned));
    Open();
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), QString::fromUtf8(C.Expected));
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), C.Returned);
    // Hits are asked for with a limit of 300, which is why a running row with more hits says
    // "newest 300 of N".
    EXPECT_TRUE(Calls().contains("GET /LabTests/Events/?TestId=42&Limit=300"));
}

// A running test whose row counts more than the answer shows "newest X of N, live", while a
// stopped one shows only the count. When the row says 0 but hits arrive, the count of hits
// received is used instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, TLiveSummary,
    ::testing::Values(
        TSummaryCase{"running", 1250, 300, "Test 42: newest 300 of 1,250 hits, live"},
        TSummaryCase{"running", 15623, 300, "Test 42: newest 300 of 15,623 hits, live"},
        TSummaryCase{"stopped", 40, 40, "Test 42: 40 hits"}, TSummaryCase{"stopped", 1, 1, "Test 42: 1 hit"},
        TSummaryCase{"running", 0, 5, "Test 42: 5 hits, live"}, // the row lags behind the hits
        TSummaryCase{"Running", 40, 40, "Test 42: 40 hits"},    // only "running" runs
        TSummaryCase{"running", 0, 0,
                     "Test 42: no hits from Ekovar 7 yet: check the sensor signal (or the microphone if the "
                     "Ekovar listens to one)"},
        TSummaryCase{"stopped", 0, 0,
                     "Test 42: no AE hits were recorded: Ekovar 7 heard nothing during this test"}));

TEST_F(TRecordedWindow, HitsAreListedInTheServersOrderWithTheirFormats)
{
    const QJsonObject T = wire::Test(42, "running", 2, 80);
    PushList({T}, T,
             {wire::Hit("2025-05-01T10:00:09.250Z", "crack", 71.26, 3),
              wire::Hit("2025-05-01T10:00:01", "leak", 50)});
    {
        // The C locale is held only around Open(), so the rows are formatted with '.' as the
        // decimal point; 71.26 then shows as "71.3".
        const TDefaultLocale C(QLocale::c());
        Open();
    }
    QTreeWidget *L = Window->tsTests->pnlLive->lvEvents;
    ASSERT_EQ(L->topLevelItemCount(), 2);
    const QStringList Expected = {
        "2025-05-01T10:00:09.250Z", "3", "crack", "0.88", "71.3", "151.3", "43", "1234"};
    for (int C = 0; C < Expected.size(); ++C)
        EXPECT_EQ(L->topLevelItem(0)->text(C), Expected[C]) << "column " << C;
    EXPECT_EQ(L->topLevelItem(1)->text(0), "2025-05-01T10:00:01"); // not sorted by the client
    const QStringList Captions = {"Time (UTC)", "Ch", "Class", "Prob", "dB", "kHz", "Rise us", "Dur us"};
    for (int C = 0; C < Captions.size(); ++C) {
        EXPECT_EQ(L->headerItem()->text(C), Captions[C]);
        // Every column is right-aligned except the time (0) and the class (2).
        EXPECT_EQ(bool(L->topLevelItem(0)->textAlignment(C) & Qt::AlignRight), C != 0 && C != 2) << C;
    }
}

TEST_F(TRecordedWindow, ATestTheServerNoLongerKnowsIsGoneButKeepsItsRow)
{
    PushList({wire::Test(42, "running", 5, 60), wire::Test(43, "stopped")}, wire::Test(42, "running", 5, 60),
             Hits(5));
    Open();
    // Clears the requests made while opening, so Calls() holds only what selecting the second test
    // asks.
    ClearRequests();
    // The next answer, the one to test 43's request, is a 404.
    Push(wire::Error(404, "no such test"));
    Window->tsTests->lvTests->selectionModel()->select(Window->tsTests->lvTests->model()->index(1, 0),
                                                       QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    Settle();
    EXPECT_EQ(Calls(), QStringList({"GET /LabTests/Test/?TestId=43"})); // no hits or marks asked for
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), "The test is gone.");
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 0);
    EXPECT_TRUE(Window->tsTests->pnlLive->FChartView->chart()->series().isEmpty());
    EXPECT_EQ(Window->tsTests->lvTests->model()->rowCount(), 2);
    EXPECT_EQ(Cell(1, 0), "43");
    EXPECT_TRUE(Seam.Boxes.isEmpty());
}

TEST_F(TRecordedWindow, AReloadRefreshesTheSelectedRowInPlace)
{
    PushList({wire::Test(41, "stopped"), wire::Test(42, "running", 10, 60)},
             wire::Test(42, "running", 10, 60));
    Open();
    // The spies show that the reload changed one row in place: no model reset and exactly one
    // dataChanged, on row 1.
    QSignalSpy Resets(Window->tsTests->lvTests->model(), &QAbstractItemModel::modelReset);
    QSignalSpy Changed(Window->tsTests->lvTests->model(), &QAbstractItemModel::dataChanged);

    QJsonObject Stopped = wire::Test(42, "stopped", 1250, 80.04, 7, 2);
    PushLive(Stopped, Hits(3));
    Window->tsTests->LoadLive();
    Settle();

    EXPECT_EQ(Resets.count(), 0);
    ASSERT_EQ(Changed.count(), 1);
    EXPECT_EQ(Changed.first().at(0).toModelIndex().row(), 1);
    const QStringList Row = {Cell(1, 6),  Cell(1, 7),  Cell(1, 8), Cell(1, 9),
                             Cell(1, 10), Cell(1, 11), Cell(1, 12)};
    // 80.04 shows as "80.0", one decimal place.
    EXPECT_EQ(Row, QStringList({"2025-05-01 11:00:00", "stopped - draft", "1250", "125", "62", "2", "80.0"}));
    EXPECT_EQ(Window->tsTests->Tests()[1].Hits, 1250);
    // The test stopped meanwhile: no longer live, and it can no longer be stopped.
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), "Test 42: newest 3 of 1,250 hits");
    EXPECT_FALSE(Window->tsTests->btnStop->isEnabled());
}

TEST_F(TRecordedWindow, HitClassesThatDifferOnlyInCaseShareOneSeries)
{
    const QJsonObject T = wire::Test(42, "running", 3, 80);
    PushList({T}, T,
             {wire::Hit("2025-05-01T10:00:01", "crack", 60), wire::Hit("2025-05-01T10:00:02", "Crack", 70),
              wire::Hit("2025-05-01T10:00:03", "leak", 50)});
    Open();
    // "crack" and "Crack" share one series of 2 points in crack's colour, so only two series
    // exist.
    const QList<QScatterSeries *> S = Scatter(Window->tsTests->pnlLive->FChartView->chart());
    ASSERT_EQ(S.size(), 2);
    EXPECT_EQ(S[0]->name(), "crack");
    EXPECT_EQ(S[0]->count(), 2);
    EXPECT_EQ(S[0]->color(), QColor(0xD5, 0x5E, 0x00));
    EXPECT_EQ(S[1]->name(), "leak");
    EXPECT_EQ(S[1]->color(), QColor(0x00, 0x72, 0xB2));
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItem(1)->text(2),
              "Crack"); // the list keeps the text as sent
}

// The list's Class cell carries a dot in the colour the chart draws that class in.
TEST_F(TRecordedWindow, TheHitsListMarksEachClassInItsChartColour)
{
    const QJsonObject T = wire::Test(42, "running", 4, 80);
    PushList({T}, T,
             {wire::Hit("2025-05-01T10:00:01", "noise", 40), wire::Hit("2025-05-01T10:00:02", "rub", 45),
              wire::Hit("2025-05-01T10:00:03", "Crack", 70), wire::Hit("2025-05-01T10:00:04", "leak", 50)});
    Open();
    ASSERT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 4);
    for (int Row = 0; Row < 4; ++Row) {
        QTreeWidgetItem *Item = Window->tsTests->pnlLive->lvEvents->topLevelItem(Row);
        // Renders the Class cell's icon at 12×12 and reads its centre pixel; comparing rgb()
        // ignores alpha.
        const QImage Dot = Item->icon(2).pixmap(12, 12).toImage();
        ASSERT_FALSE(Dot.isNull()) << Row;
        EXPECT_EQ(Dot.pixelColor(6, 6).rgb(), classcolors::ClassColor(Item->text(2)).rgb())
            << Item->text(2).toStdString();
    }
}

TEST_F(TRecordedWindow, UnreadableTimesAreListedButNotDrawn)
{
    const QJsonObject T = wire::Test(42, "running", 3, 80);
    PushList({T}, T,
             {wire::Hit("2025-05-01T10:00:01", "crack", 64), wire::Hit("2025-05-01", "crack", 90),
              wire::Hit("2025-02-30T10:00:00", "leak", 95)},
             {wire::Mark(1, "2025-05-01T10:00:02", "PLB ch1"), wire::Mark(2, "2025-05-01", "short"),
              wire::Mark(3, "not a time at all..", "garbage")});
    Open();
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 3);
    const QList<QScatterSeries *> S = Scatter(Window->tsTests->pnlLive->FChartView->chart());
    // The leak hit's time cannot be read, so leak gets no series, leaving the crack series with
    // one point plus Marks. Only the first mark's time is readable.
    ASSERT_EQ(S.size(), 2);
    EXPECT_EQ(S[0]->count(), 1);
    EXPECT_EQ(S[1]->name(), "Marks");
    ASSERT_EQ(S[1]->count(), 1);
    // The highest drawn hit is 64, and 64 + 3 = 67.
    EXPECT_DOUBLE_EQ(S[1]->at(0).y(), 67.0); // 3 dB above the highest hit drawn, not the unreadable 95
}

TEST_F(TRecordedWindow, MarksWithoutDrawableHitsSitAtThreeDecibels)
{
    const QJsonObject T = wire::Test(42, "running", 0, 0);
    PushList({T}, T, {}, {wire::Mark(1, "2025-05-01T10:00:02", "start")});
    Open();
    const QList<QScatterSeries *> S = Scatter(Window->tsTests->pnlLive->FChartView->chart());
    ASSERT_EQ(S.size(), 1);
    EXPECT_EQ(S[0]->name(), "Marks");
    // With no drawable hits the highest is taken as 0, so the mark sits at 0 + 3.
    EXPECT_DOUBLE_EQ(S[0]->at(0).y(), 3.0);
}

namespace {

class TPollTicks : public TRecordedWindow
{
protected:
    // Emits the poll timer's timeout directly, so a tick needs no waiting for the interval.
    void Tick() { QMetaObject::invokeMethod(Window->tmPoll, "timeout"); }
    // What one tick asked of the test service.
    QStringList TickCalls()
    {
        ClearRequests();
        Tick();
        Settle();
        QStringList Out;
        for (const QString &C : Calls())
            if (C.contains("/LabTests/"))
                Out << C.section('/', 2, 2);
        return Out;
    }
};

} // namespace

TEST_F(TPollTicks, ARunningTestIsReloadedEveryTickAndTheListEveryFifth)
{
    const QJsonObject Running = wire::Test(42, "running", 5, 60);
    PushList({Running}, Running, Hits(5));
    Open();
    // Live is what reloading the selected test asks for; List is the full list reload followed by
    // the same three requests.
    const QStringList Live = {"Test", "Events", "Marks"};
    const QStringList List = {"Tests", "Test", "Events", "Marks"};

    // Ticks while the window is hidden are not counted.
    Window->hide();
    EXPECT_EQ(TickCalls(), QStringList());
    EXPECT_EQ(TickCalls(), QStringList());
    Window->show();

    for (int I = 1; I <= 4; ++I) {
        // Each tick consumes its answers, so they are queued again before every tick.
        PushLive(Running, Hits(5));
        EXPECT_EQ(TickCalls(), Live) << "tick " << I;
    }
    PushList({Running}, Running, Hits(5));
    EXPECT_EQ(TickCalls(), List) << "tick 5";

    // On another tab ticks count but load nothing of the tests.
    Window->pcMain->setCurrentWidget(Window->tsQms);
    Settle();
    // Ticks 6 and 7 still count toward the fifth, so tick 10 is the next list reload.
    EXPECT_EQ(TickCalls(), QStringList()) << "tick 6";
    EXPECT_EQ(TickCalls(), QStringList()) << "tick 7";
    Window->pcMain->setCurrentWidget(Window->tsTests);
    Settle();
    PushLive(Running, Hits(5));
    EXPECT_EQ(TickCalls(), Live) << "tick 8";

    // The test stops: the next reload sees it, and from then on only the list is read.
    PushLive(wire::Test(42, "stopped", 5, 60), Hits(5));
    // This reload still asks for the live pieces, and its answer shows the test stopped.
    EXPECT_EQ(TickCalls(), Live) << "tick 9";
    PushList({wire::Test(42, "stopped", 5, 60)}, wire::Test(42, "stopped", 5, 60), Hits(5));
    EXPECT_EQ(TickCalls(), List) << "tick 10";
    // With the test stopped and tick 11 not a list tick, nothing is asked.
    EXPECT_EQ(TickCalls(), QStringList()) << "tick 11";
}

TEST_F(TPollTicks, NoTickActsWithoutAConnection)
{
    const QJsonObject Running = wire::Test(42, "running", 5, 60);
    PushList({Running}, Running, Hits(5));
    Open();
    // Clicking the sign-in button while signed in signs out, leaving no connection.
    Window->btnSignIn->click(); // signs out
    Settle();
    ASSERT_EQ(Window->Conn(), nullptr);
    for (int I = 0; I < 5; ++I)
        EXPECT_EQ(TickCalls(), QStringList());
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), "Sign in to see the tests.");
}
