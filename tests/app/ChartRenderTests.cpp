#include "ClassColors.h"
#include "HitPlots.h"
#include "LiveChart.h"

#include <QApplication>
#include <QChart>
#include <QCategoryAxis>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QSet>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The chart as a person sees it: drawn offscreen into an image of the view.
class TRenderedChart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Chart = new QChart;
        View = std::make_unique<QChartView>(Chart);
        View->setRenderHint(QPainter::Antialiasing);
        View->resize(800, 450);
        Live = std::make_unique<TLiveChart>(Chart);
        View->show();
        QApplication::processEvents();
    }

    QImage Render(const QList<TEventView> &Rows, const QList<TTestMark> &Marks)
    {
        Live->Show(Rows, Marks);
        for (int I = 0; I < 5; ++I)
            QApplication::processEvents();
        QImage Img = View->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Kept for a look by eye when CORVANE_KEEP_RENDERS names a folder.
        const QString Keep = qEnvironmentVariable("CORVANE_KEEP_RENDERS");
        if (!Keep.isEmpty())
            Img.save(QDir(Keep).filePath(
                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                ".png"));
        return Img;
    }

    // Where a value point lands in the image (the chart fills the view at scale 1).
    QPoint At(const QPointF &Value, QScatterSeries *Series) const
    {
        return View->mapFromScene(Chart->mapToScene(Chart->mapToPosition(Value, Series)));
    }

    static int Near(const QImage &Img, QPoint Centre, int Radius, const std::function<bool(QColor)> &Test)
    {
        int Count = 0;
        for (int Y = Centre.y() - Radius; Y <= Centre.y() + Radius; ++Y)
            for (int X = Centre.x() - Radius; X <= Centre.x() + Radius; ++X)
                if (Img.rect().contains(X, Y) && Test(Img.pixelColor(X, Y)))
                    ++Count;
        return Count;
    }

    static bool IsCrackRed(QColor C)
    {
        return std::abs(C.red() - 213) < 16 && std::abs(C.green() - 94) < 20 && C.blue() < 40;
    }
    static bool IsLeakBlue(QColor C)
    {
        return C.red() < 30 && std::abs(C.green() - 114) < 20 && std::abs(C.blue() - 178) < 20;
    }
    static bool IsBlack(QColor C) { return C.red() < 40 && C.green() < 40 && C.blue() < 40; }

    static TEventView Hit(const char *Time, const char *Class, double Db)
    {
        TEventView E;
        E.TimeUtc = QString::fromLatin1(Time);
        E.ClassText = QString::fromLatin1(Class);
        E.AmplitudeDb = Db;
        return E;
    }

    QScatterSeries *SeriesNamed(const QString &Name) const
    {
        for (QAbstractSeries *S : Chart->series())
            if (S->name() == Name)
                return static_cast<QScatterSeries *>(S);
        return nullptr;
    }

    QChart *Chart = nullptr;
    std::unique_ptr<QChartView> View;
    std::unique_ptr<TLiveChart> Live;
};

} // namespace

TEST_F(TRenderedChart, ACrackHitIsARedDotWhereItsTimeAndAmplitudeAre)
{
    const QImage Img =
        Render({Hit("2025-05-01T10:00:00", "leak", 50), Hit("2025-05-01T10:00:30", "crack", 72),
                Hit("2025-05-01T10:01:00", "leak", 55)},
               {});
    QScatterSeries *Cracks = SeriesNamed("crack");
    ASSERT_NE(Cracks, nullptr);
    const QPoint Crack = At(Cracks->at(0), Cracks);
    EXPECT_GE(Near(Img, Crack, 1, IsCrackRed), 5) << "no red dot at " << Crack.x() << "," << Crack.y();
    // A circle of radius 3: solid at its centre, nothing red a few pixels further out.
    EXPECT_EQ(Near(Img, Crack + QPoint(0, 8), 1, IsCrackRed), 0);
    EXPECT_EQ(Near(Img, Crack + QPoint(8, 0), 1, IsCrackRed), 0);
    // The leaks are blue, and not where the crack is.
    QScatterSeries *Leaks = SeriesNamed("leak");
    ASSERT_NE(Leaks, nullptr);
    EXPECT_GE(Near(Img, At(Leaks->at(1), Leaks), 1, IsLeakBlue), 5);
    EXPECT_EQ(Near(Img, Crack, 2, IsLeakBlue), 0);
    // Later hits stand further right.
    EXPECT_LT(At(Leaks->at(0), Leaks).x(), Crack.x());
    EXPECT_LT(Crack.x(), At(Leaks->at(1), Leaks).x());
}

TEST_F(TRenderedChart, AMarkIsABlackDownwardTriangleWithItsTextAboveTheHighestHit)
{
    const QImage Img =
        Render({Hit("2025-05-01T10:00:00", "noise", 48), Hit("2025-05-01T10:00:40", "crack", 81),
                Hit("2025-05-01T10:01:20", "noise", 52)},
               {TTestMark{1, "2025-05-01T10:00:20", "PLB ch1"}});
    QScatterSeries *Marks = SeriesNamed("Marks");
    ASSERT_NE(Marks, nullptr);
    ASSERT_EQ(Marks->count(), 1);
    const QPoint Mark = At(Marks->at(0), Marks);
    QScatterSeries *Cracks = SeriesNamed("crack");
    const QPoint Highest = At(Cracks->at(0), Cracks);
    EXPECT_LT(Mark.y(), Highest.y()) << "the triangle is not above the highest hit";

    // Downward: wide at its top row, a point at its bottom.
    const auto BlackRun = [&](int Y) {
        int Run = 0;
        for (int X = Mark.x() - 8; X <= Mark.x() + 8; ++X)
            Run += IsBlack(Img.pixelColor(X, Y)) ? 1 : 0;
        return Run;
    };
    EXPECT_GE(BlackRun(Mark.y() - 4), 7);
    EXPECT_LE(BlackRun(Mark.y() + 4), 4);
    EXPECT_GE(BlackRun(Mark.y() + 4), 1);

    // Its text stands just above it, inside the plot.
    ASSERT_EQ(Live->MarkLabels().size(), 1);
    QGraphicsSimpleTextItem *Label = Live->MarkLabels().first();
    EXPECT_EQ(Label->text(), "PLB ch1");
    EXPECT_TRUE(Label->isVisible());
    const QRect Text = View->mapFromScene(Label->sceneBoundingRect()).boundingRect();
    EXPECT_LE(Text.bottom(), Mark.y() - 6);
    EXPECT_GE(Text.bottom(), Mark.y() - 14);
    EXPECT_NEAR(Text.center().x(), Mark.x(), 2);
    int Ink = 0;
    for (int Y = Text.top(); Y <= Text.bottom(); ++Y)
        for (int X = Text.left(); X <= Text.right(); ++X)
            Ink += Img.rect().contains(X, Y) && Img.pixelColor(X, Y).lightness() < 128 ? 1 : 0;
    EXPECT_GT(Ink, 20) << "no text drawn above the mark";

    // There is room above the highest point for the label.
    const QRect Plot = View->mapFromScene(Chart->mapToScene(Chart->plotArea())).boundingRect();
    EXPECT_GE(Mark.y() - Plot.top(), TLiveChart::HeadroomPx - 2);
    EXPECT_GE(Text.top(), Plot.top() - 1);
}

TEST_F(TRenderedChart, TheLegendAndAxesReadAsThePersonExpects)
{
    Render({Hit("2025-05-01T10:00:05", "rub", 48), Hit("2025-05-01T10:00:10", "crack", 60)},
           {TTestMark{1, "2025-05-01T10:00:07", "m"}});
    QStringList Legend;
    for (QLegendMarker *M : Chart->legend()->markers())
        Legend << M->label();
    EXPECT_EQ(Legend, QStringList({"crack", "rub", "Marks"}));
    EXPECT_EQ(Chart->legend()->alignment(), Qt::AlignBottom);
    EXPECT_EQ(Live->AxisY()->titleText(), "Amplitude, dB");
    EXPECT_FALSE(Live->AxisX()->isGridLineVisible());
    // The bottom axis reads the server's UTC clock time unchanged, as hh:mm:ss on its ticks.
    const QDateTime Min = QDateTime::fromMSecsSinceEpoch(qint64(Live->AxisX()->min()), Qt::UTC);
    const QDateTime Max = QDateTime::fromMSecsSinceEpoch(qint64(Live->AxisX()->max()), Qt::UTC);
    EXPECT_EQ(Min.toString("hh:mm"), "10:00");
    EXPECT_LE(Min.time(), QTime(10, 0, 5));
    EXPECT_GE(Max.time(), QTime(10, 0, 10));
    const QStringList Ticks = Live->AxisX()->categoriesLabels();
    ASSERT_FALSE(Ticks.isEmpty());
    for (const QString &Tick : Ticks)
        EXPECT_TRUE(QRegularExpression("^10:00:[01]\\d$").match(Tick).hasMatch()) << Tick.toStdString();
}

// The amplitude axis' labels as drawn, top to bottom.
static QStringList AmplitudeLabels(QChart *Chart)
{
    QList<QGraphicsTextItem *> Items;
    for (QGraphicsItem *Item : Chart->scene()->items())
        if (auto *Text = qgraphicsitem_cast<QGraphicsTextItem *>(Item))
            if (Text->isVisible() && Text->sceneBoundingRect().right() < Chart->plotArea().left() &&
                !Text->toPlainText().isEmpty() && Text->sceneBoundingRect().height() < 40)
                Items << Text;
    std::sort(Items.begin(), Items.end(), [](QGraphicsTextItem *A, QGraphicsTextItem *B) {
        return A->sceneBoundingRect().top() < B->sceneBoundingRect().top();
    });
    QStringList Labels;
    for (QGraphicsTextItem *Text : Items)
        Labels << Text->toPlainText();
    return Labels;
}

// A test with marks and no hits (or one hit level) has an amplitude range of a few dB: its labels step
// by fractions and never read the same twice.
TEST_F(TRenderedChart, NarrowAmplitudeRangesLabelEachTickDifferently)
{
    for (const QList<TEventView> &Rows :
         {QList<TEventView>{}, QList<TEventView>{Hit("2025-05-01T10:00:00", "crack", 60.0)},
          QList<TEventView>{Hit("2025-05-01T10:00:00", "crack", 40),
                            Hit("2025-05-01T10:00:30", "leak", 90)}}) {
        Render(Rows, {TTestMark{1, "2025-05-01T10:00:10", "hold"}});
        const QStringList Labels = AmplitudeLabels(Chart);
        ASSERT_GE(Labels.size(), 3) << Rows.size() << " hits";
        EXPECT_EQ(QSet<QString>(Labels.begin(), Labels.end()).size(), Labels.size())
            << Labels.join(", ").toStdString();
    }
}

// The 2 s reloads move the points of the series already on the chart; a reload in which the classes
// come in another order, or another number of them, must still read like a chart drawn afresh.
TEST_F(TRenderedChart, AReloadWithTheClassesInAnotherOrderDrawsEachInItsOwnColour)
{
    const auto Legend = [this] {
        QStringList Names;
        for (QLegendMarker *M : Chart->legend()->markers())
            Names << M->label();
        return Names;
    };
    Render({Hit("2025-05-01T10:00:00", "crack", 50), Hit("2025-05-01T10:00:30", "leak", 72)},
           {TTestMark{1, "2025-05-01T10:00:10", "first"}});
    ASSERT_EQ(Legend(), QStringList({"crack", "leak", "Marks"}));

    // Newer hits: now a leak comes first, and the crack is louder and later.
    QImage Img = Render({Hit("2025-05-01T10:00:40", "leak", 60), Hit("2025-05-01T10:01:00", "crack", 80),
                         Hit("2025-05-01T10:01:10", "leak", 55)},
                        {TTestMark{1, "2025-05-01T10:00:50", "second"}});
    EXPECT_EQ(Legend(), QStringList({"crack", "leak", "Marks"}));
    QScatterSeries *Cracks = SeriesNamed("crack");
    QScatterSeries *Leaks = SeriesNamed("leak");
    ASSERT_NE(Cracks, nullptr);
    ASSERT_NE(Leaks, nullptr);
    ASSERT_EQ(Cracks->count(), 1);
    ASSERT_EQ(Leaks->count(), 2);
    EXPECT_EQ(Cracks->at(0).y(), 80);
    EXPECT_GE(Near(Img, At(Cracks->at(0), Cracks), 1, IsCrackRed), 5);
    EXPECT_EQ(Near(Img, At(Cracks->at(0), Cracks), 1, IsLeakBlue), 0);
    EXPECT_GE(Near(Img, At(Leaks->at(1), Leaks), 1, IsLeakBlue), 5);
    ASSERT_EQ(Live->MarkLabels().size(), 1);
    EXPECT_EQ(Live->MarkLabels()[0]->text(), "second");
    ASSERT_EQ(Live->MarksSeries()->count(), 1);

    // A third class and no marks: the chart has three class series and no "Marks".
    Render({Hit("2025-05-01T10:01:20", "rub", 48), Hit("2025-05-01T10:01:30", "crack", 62),
            Hit("2025-05-01T10:01:40", "leak", 51)},
           {});
    EXPECT_EQ(Legend(), QStringList({"crack", "leak", "rub"}));
    EXPECT_EQ(Live->MarksSeries(), nullptr);
    EXPECT_TRUE(Live->MarkLabels().isEmpty());
}

// At the size the window gives the chart, no text of any plot is cut: not the axis titles, not the
// last time label, not a long mark's label (which is shortened, whole in its tooltip).
TEST_F(TRenderedChart, NoTextIsCutAtTheWindowsChartSize)
{
    View->resize(711, 232);
    const QString Long =
        "Hold at 50 bar after the second pressurisation, all channels quiet, witness present";
    const QList<TEventView> Rows = {Hit("2025-05-01T19:00:01", "crack", 60),
                                    Hit("2025-05-01T19:02:13", "noise", 45),
                                    Hit("2025-05-01T19:04:27", "leak", 52)};
    for (TPlotKind Kind : AllPlots) {
        SCOPED_TRACE(PlotKey(Kind).toStdString());
        Live->SetPlot(Kind);
        Render(Rows, {TTestMark{1, "2025-05-01T19:03:00", Long}});
        const QRectF Whole = Chart->mapToScene(Chart->rect()).boundingRect();
        for (QGraphicsItem *Item : Chart->scene()->items()) {
            if (!Item->isVisible())
                continue;
            if (auto *Text = dynamic_cast<QGraphicsTextItem *>(Item)) {
                const QString Plain = Text->toPlainText();
                if (Plain.trimmed().isEmpty())
                    continue;
                EXPECT_FALSE(Plain.contains(QChar(0x2026)) || Plain.contains("...")) << Plain.toStdString();
                const QRectF R = Text->sceneBoundingRect();
                EXPECT_TRUE(Whole.adjusted(-1, -1, 1, 1).contains(R))
                    << Plain.toStdString() << " at " << R.left() << "," << R.top() << " " << R.width() << "x"
                    << R.height();
            }
        }
        for (QGraphicsSimpleTextItem *Label : Live->MarkLabels()) {
            if (!Label->isVisible())
                continue;
            EXPECT_TRUE(Chart->plotArea()
                            .adjusted(-1, -1, 1, 1)
                            .contains(Label->mapRectToParent(Label->boundingRect())))
                << Label->text().toStdString();
            EXPECT_LT(Label->text().size(), Long.size());
            EXPECT_EQ(Label->toolTip(), Long);
        }
    }
}

// A test without hits shows its own span on the time axis, not the minute the window happens to be in.
TEST_F(TRenderedChart, ATestWithoutHitsShowsItsOwnTimeSpan)
{
    SetClock([] { return QDateTime(QDate(2026, 12, 13), QTime(19, 0), Qt::UTC); });
    struct TCase
    {
        const char *Started, *Stopped;
        const char *From, *To; // where the axis starts and ends, give or take its margins
    };
    const std::vector<TCase> Cases = {
        {"2025-05-01T10:00:00", "2025-05-01T10:15:00", "2025-05-01T10:00:00Z", "2025-05-01T10:15:00Z"},
        {"2025-05-01 10:00:00.500", "2025-05-01 12:30:00", "2025-05-01T10:00:00.5Z", "2025-05-01T12:30:00Z"},
        {"2026-12-13T18:50:00", "", "2026-12-13T18:50:00Z", "2026-12-13T19:00:00Z"}, // running: up to now
        {"not a time", "", "2026-12-13T18:59:00Z", "2026-12-13T19:00:00Z"},          // the last minute
    };
    for (const TCase &C : Cases) {
        Live->SetTestSpan(C.Started, C.Stopped);
        Render({}, {});
        const double From = double(QDateTime::fromString(C.From, Qt::ISODateWithMs).toMSecsSinceEpoch());
        const double To = double(QDateTime::fromString(C.To, Qt::ISODateWithMs).toMSecsSinceEpoch());
        const double Margin = (To - From) * 0.05;
        EXPECT_NEAR(Live->AxisX()->min(), From, Margin) << C.Started;
        EXPECT_NEAR(Live->AxisX()->max(), To, Margin) << C.Started;
        EXPECT_LE(Live->AxisX()->min(), From) << C.Started;
        EXPECT_GE(Live->AxisX()->max(), To) << C.Started;
    }
    SetClock({});
}

// Two tests whose classes arrive in other orders: on every plot each class keeps its colour and the
// legend its order.
TEST_F(TRenderedChart, EveryPlotGivesEachClassOneColourWhateverOrderTheClassesArriveIn)
{
    const QList<TEventView> First = {
        Hit("2025-05-01T10:00:00", "rub", 48), Hit("2025-05-01T10:00:10", "noise", 41),
        Hit("2025-05-01T10:00:20", "crack", 72), Hit("2025-05-01T10:00:30", "leak", 55),
        Hit("2025-05-01T10:00:40", "burst", 60)};
    const QList<TEventView> Second = {
        Hit("2025-05-01T11:00:00", "burst", 52), Hit("2025-05-01T11:00:10", "leak", 61),
        Hit("2025-05-01T11:00:20", "crack", 66), Hit("2025-05-01T11:00:30", "noise", 44),
        Hit("2025-05-01T11:00:40", "rub", 50)};
    // Each legend entry with the colour its series is drawn in.
    const auto Drawn = [this] {
        QStringList Out;
        for (QLegendMarker *M : Chart->legend()->markers())
            Out << M->label() + QLatin1Char('=') + M->brush().color().name();
        return Out;
    };
    const QStringList Expected = {"crack=#d55e00", "leak=#0072b2", "rub=#56b4e9", "noise=#888850",
                                  "burst=" + classcolors::ClassColor("burst").name()};
    QList<QImage> Shots;
    for (TPlotKind Kind : AllPlots) {
        Live->SetPlot(Kind);
        QStringList Seen[2];
        for (int T = 0; T < 2; ++T) {
            const QImage Img = Render(T == 0 ? First : Second, {});
            if (Kind == TPlotKind::Amplitude)
                Shots << Img;
            Seen[T] = Drawn();
            Seen[T].removeAll(QStringLiteral("All hits=#000000"));
        }
        EXPECT_EQ(Seen[0], Expected) << PlotKey(Kind).toStdString();
        EXPECT_EQ(Seen[1], Expected) << PlotKey(Kind).toStdString();
    }
    // Both amplitude plots side by side, for a look by eye.
    const QString Keep = qEnvironmentVariable("CORVANE_KEEP_RENDERS");
    if (!Keep.isEmpty() && Shots.size() == 2) {
        QImage Both(Shots[0].width() + Shots[1].width() + 12, std::max(Shots[0].height(), Shots[1].height()),
                    QImage::Format_RGB32);
        Both.fill(Qt::lightGray);
        QPainter P(&Both);
        P.drawImage(0, 0, Shots[0]);
        P.drawImage(Shots[0].width() + 12, 0, Shots[1]);
        P.end();
        Both.save(QDir(Keep).filePath("class-colours-two-tests.png"));
    }
}

TEST_F(TRenderedChart, ClearingLeavesAnEmptyChart)
{
    Render({Hit("2025-05-01T10:00:05", "crack", 48)}, {TTestMark{1, "2025-05-01T10:00:07", "m"}});
    Live->Clear();
    QApplication::processEvents();
    EXPECT_TRUE(Chart->series().isEmpty());
    EXPECT_TRUE(Live->MarkLabels().isEmpty());
    const QImage Img = View->grab().toImage();
    int Red = 0;
    for (int Y = 0; Y < Img.height(); ++Y)
        for (int X = 0; X < Img.width(); ++X)
            Red += IsCrackRed(Img.pixelColor(X, Y)) ? 1 : 0;
    EXPECT_EQ(Red, 0);
}

TEST_F(TRenderedChart, EachPlotShowsOnlyItsOwnAxes)
{
    Render({Hit("2025-05-01T10:00:05", "crack", 48), Hit("2025-05-01T10:00:10", "leak", 60)}, {});
    struct TCase
    {
        TPlotKind Kind;
        QStringList Titles;
    };
    const std::vector<TCase> Cases = {
        {TPlotKind::PerChannel, {"Channel", "Hits"}},
        {TPlotKind::Distribution, {"Amplitude, dB", "Hits/dB"}},
        {TPlotKind::Cumulative, {"", "Hits"}},
        {TPlotKind::Amplitude, {"", "Amplitude, dB"}},
    };
    for (const TCase &C : Cases) {
        Live->SetPlot(C.Kind);
        QApplication::processEvents();
        QStringList Titles;
        for (QAbstractAxis *A : Chart->axes())
            if (A->isVisible())
                Titles << A->titleText();
        Titles.sort();
        QStringList Expected = C.Titles;
        Expected.sort();
        EXPECT_EQ(Titles, Expected) << PlotKey(C.Kind).toStdString();
    }
}

// The newest hits of a long test leave its older marks before the axis: they are not drawn at a time
// they did not happen but counted in one indicator at the left edge that tells them in its tooltip.
// A mark after the newest hit hides nothing and is drawn where it is; so is every mark of a whole test.
TEST_F(TRenderedChart, MarksBeforeTheNewestHitsShownAreCountedAtTheEdgeNotDrawnThere)
{
    const QList<TEventView> Hits = {Hit("2025-05-01T11:14:00", "crack", 60),
                                    Hit("2025-05-01T11:15:00", "leak", 50)};
    const QList<TTestMark> Marks = {
        TTestMark{1, "2025-05-01T11:02:30", "pressurise"}, TTestMark{2, "2025-05-01T11:14:30", "hold"},
        TTestMark{3, "2025-05-01T11:16:00.5", "vent"}, TTestMark{4, "2025-05-01T10:58:00", "fill"}};
    const qint64 First = UtcTextToMs("2025-05-01T11:14:00");
    Live->SetHitsBefore(900);
    Render(Hits, Marks);
    EXPECT_GT(Live->AxisX()->min(), double(First - 2000)) << "older marks do not widen the axis";
    EXPECT_GE(Live->AxisX()->max(), double(UtcTextToMs("2025-05-01T11:16:00.5")));
    QScatterSeries *Drawn = SeriesNamed("Marks");
    ASSERT_NE(Drawn, nullptr);
    ASSERT_EQ(Drawn->count(), 2);
    EXPECT_EQ(Drawn->at(0).x(), double(UtcTextToMs("2025-05-01T11:14:30")));
    EXPECT_EQ(Drawn->at(1).x(), double(UtcTextToMs("2025-05-01T11:16:00.5")));
    const QList<QGraphicsSimpleTextItem *> &L = Live->MarkLabels();
    ASSERT_EQ(L.size(), 2);
    EXPECT_EQ(QStringList({L[0]->text(), L[1]->text()}), QStringList({"hold", "vent"}));

    QGraphicsSimpleTextItem *Earlier = Live->EarlierIndicator();
    ASSERT_NE(Earlier, nullptr);
    EXPECT_EQ(Earlier->text(), QString::fromUtf8("\u25C0 2 earlier marks"));
    EXPECT_EQ(Earlier->toolTip(), "10:58:00 UTC  fill\n11:02:30 UTC  pressurise");
    EXPECT_TRUE(Earlier->isVisible());
    const QRectF Box = Earlier->mapRectToParent(Earlier->boundingRect());
    EXPECT_TRUE(Chart->plotArea().adjusted(-0.5, -0.5, 0.5, 0.5).contains(Box));
    EXPECT_LT(Box.center().x(), Chart->plotArea().center().x());
    for (const QGraphicsSimpleTextItem *Label : L) {
        if (Label->isVisible()) {
            EXPECT_FALSE(Box.intersects(Label->mapRectToParent(Label->boundingRect())))
                << Label->text().toStdString();
        }
    }
    EXPECT_EQ(Live->EarlierMarksText(),
              QString::fromUtf8("\u25C0 2 earlier marks: 10:58:00 UTC  fill; 11:02:30 UTC  pressurise"));

    // The whole test: nothing is hidden before its first hit, every mark stands at its time.
    Live->SetHitsBefore(0);
    Render(Hits, Marks);
    EXPECT_EQ(Live->EarlierIndicator(), nullptr);
    EXPECT_EQ(Live->EarlierMarksText(), "");
    ASSERT_EQ(SeriesNamed("Marks")->count(), 4);
    EXPECT_LE(Live->AxisX()->min(), double(UtcTextToMs("2025-05-01T10:58:00")));
}

TEST_F(TRenderedChart, MarkTextsStayInsideThePlotAndNeverCoverEachOther)
{
    QList<TTestMark> Marks;
    for (int I = 0; I < 6; ++I) // a second apart: far closer than their texts are wide
        Marks << TTestMark{I, QStringLiteral("2025-05-01T10:00:%1").arg(10 + I, 2, 10, QChar('0')),
                           QStringLiteral("PLB on channel %1").arg(I + 1)};
    Marks << TTestMark{9, "2025-05-01T10:00:00", "at the very left edge"};
    Render({Hit("2025-05-01T10:00:00", "crack", 60), Hit("2025-05-01T10:01:00", "leak", 50)}, Marks);
    const QRectF Plot = Chart->plotArea();
    QList<QRectF> Shown;
    for (QGraphicsSimpleTextItem *L : Live->MarkLabels()) {
        if (!L->isVisible())
            continue;
        const QRectF Box = L->mapRectToParent(L->boundingRect());
        EXPECT_TRUE(Plot.adjusted(-0.5, -0.5, 0.5, 0.5).contains(Box)) << L->text().toStdString();
        // Not touching either: two texts side by side with no gap read as one.
        for (const QRectF &Other : Shown)
            EXPECT_FALSE(Box.adjusted(-2, 0, 2, 0).intersects(Other)) << L->text().toStdString();
        Shown << Box;
    }
    EXPECT_GE(Shown.size(), 4) << "crowded texts go a row lower rather than vanish";
}

// A whole test's thousands of points come onto the chart over several turns of the event loop, a part
// at a time, and end exactly as the plot drawn at once; a table shown meanwhile is never mixed with
// the rest of the earlier one.
TEST_F(TRenderedChart, AWholeTestComesOntoTheChartInPartsAndEndsAsDrawnAtOnce)
{
    QList<TEventView> Rows;
    const QDateTime Start(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC);
    for (int I = 0; I < 12000; ++I) {
        TEventView E = Hit("", I % 3 ? "noise" : "crack", 40 + (I * 7919 % 600) / 10.0);
        E.TimeUtc = Start.addMSecs(qint64(I) * 300).toString(Qt::ISODateWithMs);
        Rows << E;
    }
    const auto Table = std::make_shared<const hitplots::THitTable>(hitplots::Prepare(Rows));
    ASSERT_GT(Table->Drawable(), TLiveChart::ThinAbove);
    const auto Points = [](const QChart *C) {
        QList<QList<QPointF>> Out;
        for (QAbstractSeries *S : C->series())
            if (auto *X = qobject_cast<QScatterSeries *>(S))
                Out << X->points();
        return Out;
    };
    const auto Count = [](const QList<QList<QPointF>> &Series) {
        qsizetype N = 0;
        for (const QList<QPointF> &S : Series)
            N += S.size();
        return N;
    };

    const QList<TEventView> One = {Hit("2025-05-01T10:00:05", "crack", 48)};

    Live->Show(Table, {});
    EXPECT_TRUE(Live->Growing());
    EXPECT_LE(Count(Points(Chart)), 1000) << "the first turn put on more than its part";
    for (int I = 0; I < 200 && Live->Growing(); ++I)
        QApplication::processEvents();
    EXPECT_FALSE(Live->Growing());
    const QList<QList<QPointF>> Grown = Points(Chart);
    ASSERT_GT(Count(Grown), 3000) << "too few points to need parts";

    // The same table put on at once.
    Live->Show(One, {});
    Live->Show(Table, {});
    Live->Settle();
    EXPECT_FALSE(Live->Growing());
    EXPECT_EQ(Points(Chart), Grown);

    // Another table while the first still grows: the chart ends with the second one's points only.
    Live->Show(One, {});
    Live->Show(Table, {});
    ASSERT_TRUE(Live->Growing());
    Live->Show(One, {});
    for (int I = 0; I < 20; ++I)
        QApplication::processEvents();
    EXPECT_FALSE(Live->Growing());
    EXPECT_EQ(Count(Points(Chart)), 1);
}
