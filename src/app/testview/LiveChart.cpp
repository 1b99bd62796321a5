/*
 * Drives a Qt chart that shows one of five plots of a test's hits: an amplitude scatter,
 * cumulative counts, a rate, per-channel counts or an amplitude distribution. Show takes the hits
 * and marks, and Build makes or reuses the series for the current plot. Build then either fits the
 * axes or reapplies the zoomed range. On the three time-based plots, the range FX0..FX1 and
 * FY0..FY1 is the shared state: zoom, pan and SetViewRange set it through SetRange, and ApplyRange
 * pushes it to the axes, ticks, count heights, thinned points and mark labels. A large scatter is
 * thinned to the view and fed to its series a batch per event-loop turn. A ticket cancels batches
 * that a newer refresh has made stale.
 */
#include "LiveChart.h"

#include "ChartMarks.h"
#include "ClassColors.h"
#include "CountPlots.h"
#include "CountText.h"

#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsEllipseItem>
#include <QGraphicsLayout>
#include <QGraphicsView>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLogValueAxis>
#include <QPalette>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace hitplots;
using namespace chartmarks;
using namespace countplots;

namespace {

constexpr int CircleSize = 6;     // 3 px from the centre each way
constexpr qreal BottomPx = 6;     // keeps the lowest circles clear of the axis line
constexpr qreal SidePx = 10;      // keeps the first and last points clear of the plot's edges
constexpr int ThinCellPx = 3;     // half a circle: a hidden hit is always under a drawn one
constexpr qreal PickRadiusPx = 6; // how close the pointer must come to a hit's centre
constexpr qreal RingRadiusPx = 7;
constexpr qint64 MinSpanMs = 10;      // the deepest zoom on the time axis
constexpr qint64 EmptySpanMs = 60000; // the time axis of a test without hits

QString AmplitudeTitle()
{
    return QCoreApplication::translate("TLiveChart", "Amplitude, dB");
}

} // namespace

// The channel, dB and count axes belong to this object rather than the chart, and UseAxes adds
// them to the chart the first time a plot needs them. The ring is a child of the chart and starts
// hidden. The closing Clear hides every axis and leaves an empty table.
TLiveChart::TLiveChart(QChart *Chart, QObject *Parent)
    : QObject(Parent), FChart(Chart), FHits(std::make_shared<THitTable>())
{
    FChart->setBackgroundRoundness(0);
    FChart->setDropShadowEnabled(false);
    FChart->layout()->setContentsMargins(0, 0, 0, 0); // no frame around the chart's own background
    FChart->setTitle(PlotTitle(TPlotKind::Amplitude));
    QFont TitleFont = FChart->titleFont();
    TitleFont.setPointSizeF(QFont().pointSizeF() + 1); // a step above the desktop's text
    FChart->setTitleFont(TitleFont);
    FChart->legend()->setAlignment(Qt::AlignBottom);
    FChart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

    // A category axis whose categories end on round times: its labels stand on the ticks and read
    // as clock times, which no value or date-time axis of the chart can do on round steps.
    FAxisX = new QCategoryAxis(FChart);
    FAxisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    FAxisX->setGridLineVisible(false);
    FAxisX->setMinorGridLineVisible(false);
    FChart->addAxis(FAxisX, Qt::AlignBottom);

    FAxisY = new QValueAxis(FChart);
    FAxisY->setTitleText(AmplitudeTitle());
    FAxisY->setTickType(QValueAxis::TicksDynamic);
    // With dynamic ticks, anchoring at 0 puts the ticks on whole multiples of the interval. For
    // example, an interval of 20 gives ticks at 0, 20 and 40, whatever the range's start.
    FAxisY->setTickAnchor(0);
    FAxisY->setLabelFormat("%.0f");
    FChart->addAxis(FAxisY, Qt::AlignLeft);

    FChannelAxis = new QBarCategoryAxis(this);
    FChannelAxis->setTitleText(QCoreApplication::translate("TLiveChart", "Channel"));
    FChannelAxis->setGridLineVisible(false);
    FDbAxis = new QValueAxis(this);
    FDbAxis->setTitleText(AmplitudeTitle());
    FDbAxis->setTickType(QValueAxis::TicksDynamic);
    FDbAxis->setTickAnchor(0);
    FDbAxis->setLabelFormat("%.0f");
    FDbAxis->setGridLineVisible(false);
    FCountAxis = new QLogValueAxis(this);
    // per 1 dB bin; a longer title is cut on a low chart
    FCountAxis->setTitleText(QCoreApplication::translate("TLiveChart", "Hits/dB"));
    FCountAxis->setBase(10);
    FCountAxis->setLabelFormat("%g");
    FCountAxis->setMinorTickCount(-1);

    // The rectangle runs from minus the radius to plus the radius, so setPos places the ring's
    // centre on the point.
    FRing =
        new QGraphicsEllipseItem(-RingRadiusPx, -RingRadiusPx, 2 * RingRadiusPx, 2 * RingRadiusPx, FChart);
    FRing->setBrush(Qt::NoBrush);
    FRing->setZValue(90);
    FRing->setVisible(false);

    ApplyColors();

    // The headroom is given in pixels, so the range depends on the plot's size.
    connect(FChart, &QChart::plotAreaChanged, this, [this] {
        // A zoomed view keeps its data range and only converts it to the new pixels again. An
        // unzoomed view is fitted afresh.
        if (FZoomed)
            ApplyRange();
        else
            FitAxes();
    });
    Clear();
}

// Only these plots have time on X, use FAxisX and FAxisY, and accept zoom, pan and fitting.
bool TLiveChart::TimeBased() const
{
    return FKind == TPlotKind::Amplitude || FKind == TPlotKind::Cumulative || FKind == TPlotKind::Rate;
}

// Deletes the mark label items and the earlier-marks indicator, and forgets the mark positions
// they stood for.
void TLiveChart::DropMarkTexts()
{
    qDeleteAll(FLabels);
    FLabels.clear();
    FMarkPoints.clear();
    FEarlierMarks.clear();
    delete FEarlier;
    FEarlier = nullptr;
}

// QChart::removeAllSeries deletes the series, so the pointers to them are dropped here too.
// Resetting FReusable makes the next Build create new series.
void TLiveChart::Clear()
{
    DropMarkTexts();
    StopGrowing();
    FChart->removeAllSeries();
    FMarks = nullptr;
    FClassSeries.clear();
    FReusable.reset();
    FHits = std::make_shared<THitTable>();
    FMarkRows.clear();
    FHasPoints = false;
    FSpanFrom = FSpanTo = NoTime;
    FHitsBefore = 0;
    FHighlight = -1;
    FRing->setVisible(false);
    FZoomed = false;
    for (QAbstractAxis *A : FChart->axes())
        A->setVisible(false);
}

void TLiveChart::Show(const QList<TEventView> &Rows, const QList<TTestMark> &Marks)
{
    Show(std::make_shared<THitTable>(Prepare(Rows)), Marks);
}

void TLiveChart::Show(std::shared_ptr<const THitTable> Hits, const QList<TTestMark> &Marks)
{
    // A null table is treated as an empty one.
    FHits = Hits ? std::move(Hits) : std::make_shared<THitTable>();
    FMarkRows = Marks;
    // Keeps the highlight only if its row index still exists in the new rows.
    if (FHighlight >= FHits->Rows.size())
        FHighlight = -1;
    Build();
}

// Used by FitAxes only when there is nothing to draw. A missing start drops the stop as well, and
// a stop before the start is ignored. Nothing is rebuilt here.
void TLiveChart::SetTestSpan(const QString &StartedUtc, const QString &StoppedUtc)
{
    FSpanFrom = StartedUtc.isEmpty() ? NoTime : UtcTextToMs(StartedUtc);
    FSpanTo = FSpanFrom == NoTime || StoppedUtc.isEmpty() ? NoTime : UtcTextToMs(StoppedUtc);
    if (FSpanTo != NoTime && FSpanTo < FSpanFrom)
        FSpanTo = NoTime;
}

void TLiveChart::SetPlot(TPlotKind Kind)
{
    // Choosing the plot already shown does nothing, so the zoom survives.
    if (Kind == FKind)
        return;
    FKind = Kind;
    FZoomed = false; // another plot, another unit on its axes
    Build();
}

// Shows only the current plot's axes. PerChannel shares FAxisY with the time plots and only swaps
// in the channel axis for X.
void TLiveChart::UseAxes()
{
    QList<QAbstractAxis *> Want;
    switch (FKind) {
    case TPlotKind::Amplitude:
    case TPlotKind::Cumulative:
    case TPlotKind::Rate:
        Want = {FAxisX, FAxisY};
        break;
    case TPlotKind::PerChannel:
        Want = {FChannelAxis, FAxisY};
        break;
    case TPlotKind::Distribution:
        Want = {FDbAxis, FCountAxis};
        break;
    }
    // Every axis stays on the chart and only the plot's own are shown: an axis taken off the chart
    // leaves its labels drawn behind.
    const QList<QAbstractAxis *> Have = FChart->axes();
    // Each extra axis is added once: the count axis on the left, the channel and dB axes at the
    // bottom.
    for (QAbstractAxis *A : {static_cast<QAbstractAxis *>(FChannelAxis),
                             static_cast<QAbstractAxis *>(FDbAxis), static_cast<QAbstractAxis *>(FCountAxis)})
        if (!Have.contains(A))
            FChart->addAxis(A, A == FCountAxis ? Qt::AlignLeft : Qt::AlignBottom);
    for (QAbstractAxis *A : FChart->axes())
        A->setVisible(Want.contains(A));
    FAxisY->setTitleText(FKind == TPlotKind::Amplitude ? AmplitudeTitle()
                                                       : QCoreApplication::translate("TLiveChart", "Hits"));
    FAxisY->setLabelFormat("%.0f");
}

// Rebuilds the series for FKind from FHits and FMarkRows, then fixes the range on time-based plots
// and moves the ring.
void TLiveChart::Build()
{
    DropMarkTexts();
    const THitTable &H = *FHits;
    // The chart makes a graphics item for every point of a new series: on the 2 s reloads only the
    // points move, so the series stay when the plot, the number of classes and whether it has marks do.
    const bool Reuse = FKind == TPlotKind::Amplitude && FReusable && *FReusable == H.Classes.size() &&
                       (FMarks != nullptr) == !FMarkRows.isEmpty();
    // FReusable holds the class count of the last amplitude build. Clearing it here means any
    // other plot, or a failed reuse, forces new series next time.
    FReusable.reset();
    StopGrowing(); // the points to come were for what is shown no more
    if (!Reuse) {
        FChart->removeAllSeries();
        FMarks = nullptr;
        FClassSeries.clear();
        UseAxes();
        FChart->setTitle(PlotTitle(FKind));
        // Bars and areas have no marker of their own to show in the legend.
        FChart->legend()->setMarkerShape(FKind == TPlotKind::Rate || FKind == TPlotKind::PerChannel
                                             ? QLegend::MarkerShapeRectangle
                                             : QLegend::MarkerShapeFromSeries);
    }

    // The X extent comes from the table. The Y extent is filled by the builders, and the amplitude
    // builder is the only one that sets it here.
    FHasPoints = H.Drawable() > 0;
    FMinX = double(H.MinMs);
    FMaxX = double(H.MaxMs);
    FMinY = FMaxY = 0;

    switch (FKind) {
    case TPlotKind::Amplitude:
        BuildAmplitude(Reuse);
        // Marks stand 3 dB above the highest drawable amplitude, and MaxDb is at least 0.
        BuildMarks(H.MaxDb + 3, Reuse);
        FReusable = H.Classes.size();
        break;
    case TPlotKind::Cumulative:
        AddCumulativeSeries(FChart, H, FInk);
        // Count plots place their marks at 0 for now. PlaceMarksAbove lifts them over the counts
        // when the range is applied.
        BuildMarks(0, false);
        break;
    case TPlotKind::Rate:
        AddRateSeries(FChart, H);
        BuildMarks(0, false);
        break;
    case TPlotKind::PerChannel:
        // Channel and distribution plots set their own axes and show no marks, zoom or time ticks.
        BuildPerChannel(FChart, H, FChannelAxis, FAxisY);
        break;
    case TPlotKind::Distribution:
        BuildDistribution(FChart, H, FDbAxis, FCountAxis);
        break;
    }

    if (TimeBased()) {
        // Reused series are still attached to the axes from the build that made them.
        for (QAbstractSeries *S : FChart->series())
            if (!Reuse) {
                S->attachAxis(FAxisX);
                S->attachAxis(FAxisY);
            }
        // A test without hits still shows its (empty) plot with axes.
        FAxisX->setVisible(true);
        FAxisY->setVisible(true);
        if (FZoomed)
            ApplyRange();
        else
            FitAxes();
    }
    // The ring's position depends on the range just set, so it is placed again.
    Highlight(FHighlight);
}

// Makes one scatter series per class, or renames the reused ones. When no thinning is needed it
// fills them with every drawable hit. Otherwise it leaves the filling to Refresh and only finds
// the amplitude extent.
void TLiveChart::BuildAmplitude(bool Reuse)
{
    const THitTable &H = *FHits;
    const bool Thin = H.Drawable() > ThinAbove;
    // A reused series may now stand for another class (one came or went with the same count).
    for (int C = 0; Reuse && C < FClassSeries.size(); ++C)
        if (FClassSeries[C]->name() != H.Classes[C]) {
            FClassSeries[C]->setName(H.Classes[C]);
            FClassSeries[C]->setColor(classcolors::ClassColor(H.Classes[C]));
        }
    // Iterating an empty list on reuse creates no series.
    for (const QString &C : Reuse ? QStringList() : H.Classes) {
        auto *S = new QScatterSeries;
        S->setName(C);
        S->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        S->setMarkerSize(CircleSize);
        S->setColor(classcolors::ClassColor(C));
        S->setPen(Qt::NoPen);
        FClassSeries << S;
    }
    // The Y extent covers drawable rows only. For example, amplitudes 40, 72 and 55 give 40 to 72.
    if (!H.ByTime.empty()) {
        FMinY = FMaxY = H.Rows[H.ByTime.front()].AmplitudeDb;
        for (int Row : H.ByTime) {
            FMinY = std::min(FMinY, H.Rows[Row].AmplitudeDb);
            FMaxY = std::max(FMaxY, H.Rows[Row].AmplitudeDb);
        }
    }
    if (!Thin) {
        // Few hits: every one is a point, in the server's order.
        std::vector<QList<QPointF>> Points(size_t(H.Classes.size()));
        for (int Row = 0; Row < H.Rows.size(); ++Row)
            if (H.Class[size_t(Row)] >= 0)
                Points[size_t(H.Class[size_t(Row)])].append(
                    QPointF(double(H.Ms[size_t(Row)]), H.Rows[Row].AmplitudeDb));
        for (int C = 0; C < FClassSeries.size(); ++C)
            FClassSeries[C]->replace(Points[size_t(C)]);
    }
    if (!Reuse)
        for (QScatterSeries *S : FClassSeries)
            FChart->addSeries(S);
}

// Turns each test mark into a point at height Y. Marks that MarkPoint flags as earlier go to the
// indicator instead. The marks also widen the X extent: with no hits, marks at 1000 and 5000 ms
// make the extent 1000 to 5000.
void TLiveChart::BuildMarks(double Y, bool Reuse)
{
    if (FMarkRows.isEmpty())
        return;
    const THitTable &H = *FHits;
    if (!Reuse) {
        FMarks = new QScatterSeries;
        FMarks->setName(QCoreApplication::translate("TLiveChart", "Marks"));
        FMarks->setLightMarker(MarkTriangle(FInk, MarkPixelRatio()));
        FMarks->setMarkerSize(TriangleSize);
        FMarks->setColor(FInk);
        FMarks->setBorderColor(FInk);
    }
    FMarkY = Y;
    QList<QPointF> Points;
    for (const TTestMark &M : FMarkRows) {
        const std::optional<TMarkPoint> P = MarkPoint(M, H, FHitsBefore > 0);
        if (!P)
            continue;
        if (P->Earlier) {
            FEarlierMarks << *P;
            continue;
        }
        FMarkPoints << *P;
        Points.append(QPointF(double(P->Ms), Y));
        if (!FHasPoints) {
            FMinX = FMaxX = double(P->Ms);
            FMinY = FMaxY = Y;
            FHasPoints = true;
        }
        FMinX = std::min(FMinX, double(P->Ms));
        FMaxX = std::max(FMaxX, double(P->Ms));
        FLabels.append(NewMarkLabel(*P, FInk, FChart));
    }
    if (!FEarlierMarks.isEmpty())
        FEarlier = NewEarlierIndicator(FEarlierMarks, FInk, FChart);
    // Only the amplitude plot counts the marks' height in its Y extent. Count plots get theirs
    // from PlaceMarksAbove.
    if (FKind == TPlotKind::Amplitude) {
        FMinY = std::min(FMinY, Y);
        FMaxY = std::max(FMaxY, Y);
    }
    // FMarks exists here, because marks are not empty and reuse demanded FMarks exactly when marks
    // exist.
    FMarks->replace(Points);
    if (!Reuse)
        FChart->addSeries(FMarks);
}

// Paper is the palette's Base colour and ink is its Text colour. An unchanged pair does nothing,
// which avoids a rebuild.
void TLiveChart::SetColors(const QPalette &Palette)
{
    const QColor Paper = Palette.color(QPalette::Active, QPalette::Base);
    const QColor Ink = Palette.color(QPalette::Active, QPalette::Text);
    if (Paper == FPaper && Ink == FInk)
        return;
    FPaper = Paper;
    FInk = Ink;
    ApplyColors();
    // The series drawn in the ink are made again in the new one.
    FReusable.reset();
    Build();
}

void TLiveChart::ApplyColors()
{
    // Blends paper toward ink. With white paper and black ink, a share of 0.45 gives a grey of
    // 0.55 in each channel.
    const auto Shade = [this](double InkShare) {
        return QColor::fromRgbF(float(FPaper.redF() + (FInk.redF() - FPaper.redF()) * InkShare),
                                float(FPaper.greenF() + (FInk.greenF() - FPaper.greenF()) * InkShare),
                                float(FPaper.blueF() + (FInk.blueF() - FPaper.blueF()) * InkShare));
    };
    FChart->setBackgroundBrush(FPaper);
    FChart->setTitleBrush(FInk);
    FChart->legend()->setLabelColor(FInk);
    for (QAbstractAxis *A :
         {static_cast<QAbstractAxis *>(FAxisX), static_cast<QAbstractAxis *>(FAxisY),
          static_cast<QAbstractAxis *>(FChannelAxis), static_cast<QAbstractAxis *>(FDbAxis),
          static_cast<QAbstractAxis *>(FCountAxis)}) {
        A->setLabelsColor(FInk);
        A->setTitleBrush(FInk);
        A->setLinePenColor(Shade(0.45));
        A->setGridLineColor(Shade(0.15));
        A->setMinorGridLineColor(Shade(0.08));
    }
    FRing->setPen(QPen(FInk, 2));
}

// The marks' triangle image is drawn for a pixel ratio, so it is made again when the ratio
// changes.
void TLiveChart::SetPixelRatio(qreal Ratio)
{
    FPixelRatio = Ratio;
    if (FMarks)
        FMarks->setLightMarker(MarkTriangle(FInk, MarkPixelRatio()));
}

// Takes the largest of the given ratio and that of every view showing the scene. The triangle then
// stays sharp on the densest screen.
qreal TLiveChart::MarkPixelRatio() const
{
    qreal Ratio = FPixelRatio;
    if (FChart->scene())
        for (const QGraphicsView *View : FChart->scene()->views())
            Ratio = std::max(Ratio, View->devicePixelRatioF());
    return Ratio;
}

// At least 1, so a count plot whose counts are all zero still gets height for its marks.
double TLiveChart::DataTop() const
{
    return std::max(FMaxY, 1.0);
}

// Width and height of at least 1 px keep XPx and YPx from dividing by zero before layout.
TPixelView TLiveChart::PixelView() const
{
    const QRectF Area = FChart->plotArea();
    TPixelView V;
    V.FromMs = FX0;
    V.ToMs = FX1;
    V.LoY = FY0;
    V.HiY = FY1;
    V.WidthPx = std::max<qreal>(Area.width(), 1);
    V.HeightPx = std::max<qreal>(Area.height(), 1);
    return V;
}

// FFitting stops the plotAreaChanged handler from fitting again while new labels resize the plot.
// It also holds back Refresh inside ApplyRange until the passes end.
void TLiveChart::FitAxes()
{
    if (FFitting || !TimeBased())
        return;
    FFitting = true;
    qreal Left = FMinX, Right = FMaxX;
    // Without points, the axis shows the test from start to stop, or to now if still running,
    // lasting at least one second. For example, a start 400 ms ago gives a 1000 ms span. Without a
    // start, the last EmptySpanMs up to now is shown.
    if (!FHasPoints) {
        const qint64 Now = NowUtc().toMSecsSinceEpoch();
        if (FSpanFrom != NoTime) {
            const qint64 To = FSpanTo != NoTime ? FSpanTo : std::max(Now, FSpanFrom);
            Left = qreal(FSpanFrom);
            Right = qreal(std::max(To, FSpanFrom + 1000));
        } else {
            Right = qreal(Now);
            Left = Right - EmptySpanMs;
        }
    } else if (Right - Left < 1) {
        Left -= 1000;
        Right += 1000;
    }
    // Two passes: the new labels of the first may narrow or widen the plot.
    for (int Pass = 0; Pass < 2; ++Pass) {
        const QRectF Area = FChart->plotArea();
        // Milliseconds per pixel over the width left after both side margins. For example, 60000
        // ms over 620 px gives 600 usable pixels, 100 ms per pixel, and 1000 ms added on each
        // side.
        const qreal PerPxX = (Right - Left) / std::max<qreal>(Area.width() - 2 * SidePx, 10);
        const qreal X0 = std::floor(Left - SidePx * PerPxX), X1 = std::ceil(Right + SidePx * PerPxX);
        if (FKind == TPlotKind::Amplitude) {
            qreal Lo = FMinY, Hi = FMaxY;
            if (!FHasPoints) {
                Lo = 0;
                Hi = 100;
            }
            if (Hi - Lo < 1e-9) {
                Lo -= 1;
                Hi += 1;
            }
            // Pixel paddings become dB: BottomPx below the lowest hit and HeadroomPx above the
            // highest one, scaled to the usable height.
            const qreal UsableH = std::max<qreal>(Area.height() - HeadroomPx - BottomPx, 10);
            const qreal PerPxY = (Hi - Lo) / UsableH;
            SetRange(X0, X1, Lo - BottomPx * PerPxY, Hi + HeadroomPx * PerPxY);
        } else {
            SetRange(X0, X1, 0, 1); // the counts' height follows from what the range shows
        }
        // An unchanged plot area means the labels fit, so no second pass is needed.
        if (FChart->plotArea() == Area)
            break;
    }
    FFitting = false;
    // The points once, for the range the passes settled on: with a whole test each pass costs a
    // thinning of every hit and new points for the chart.
    Refresh();
}

// Keeps at least MinSpanMs across and a positive height, so later divisions by the span are never
// by zero.
void TLiveChart::SetRange(double X0, double X1, double Y0, double Y1)
{
    FX0 = X0;
    FX1 = std::max(X1, X0 + MinSpanMs);
    FY0 = Y0;
    FY1 = Y1 > Y0 ? Y1 : Y0 + 1;
    ApplyRange();
}

QRectF TLiveChart::ViewRange() const
{
    return QRectF(QPointF(FX0, FY0), QPointF(FX1, FY1));
}

// The count plots are refilled first because PlaceMarksAbove sets FY0 and FY1, which the Y axis
// then takes. The ticks, the thinned points and the labels follow, all derived from the final
// range.
void TLiveChart::ApplyRange()
{
    if (!TimeBased())
        return;
    // The count plots' height follows the counts in view, with room above them for the marks.
    if (FKind == TPlotKind::Cumulative)
        RefreshCumulative();
    else if (FKind == TPlotKind::Rate)
        RefreshRate();
    FAxisX->setRange(FX0, FX1);
    // Counts are whole numbers: no tick between them.
    const qreal Step = NiceStep(FY1 - FY0);
    FAxisY->setTickInterval(FKind == TPlotKind::Amplitude ? Step : std::max<qreal>(1, Step));
    // A narrow amplitude range (a test with only marks, a deep zoom) steps by fractions of a dB:
    // whole-number labels would repeat.
    const int Decimals =
        FKind == TPlotKind::Amplitude && Step < 1 ? int(std::ceil(-std::log10(Step) - 1e-9)) : 0;
    FAxisY->setLabelFormat(QStringLiteral("%.%1f").arg(Decimals));
    FAxisY->setRange(FY0, FY1);
    UpdateTimeTicks();
    if (!FFitting)
        Refresh();
    PlaceLabels();
}

// Fits as many ticks as labels of the widest clock text, plus 24 px, allow. For example, an 800 px
// plot with 100 px per label allows 8. The old categories are then replaced by one category per
// tick.
void TLiveChart::UpdateTimeTicks()
{
    const QFontMetrics Fm(FAxisX->labelsFont());
    const qreal Room = Fm.horizontalAdvance(QStringLiteral("00:00:00.000")) + 24;
    const int MaxTicks = std::max(2, int(FChart->plotArea().width() / Room));
    const TTimeTicks T = TimeTicks(qint64(std::ceil(FX0)), qint64(std::floor(FX1)), MaxTicks);
    FTickStep = T.StepMs;
    for (const QString &L : FAxisX->categoriesLabels())
        FAxisX->remove(L);
    FAxisX->setStartValue(FX0);
    // A label stands centred on its tick: one that would run past the chart's edge is cut there, so
    // that tick goes without a label.
    const QRectF Area = FChart->plotArea();
    const qreal ChartWidth = FChart->size().width();
    for (size_t I = 0; I < T.Ms.size(); ++I) {
        // Ticks at or before the axis' start value are left out, since each category here ends at
        // its tick.
        if (double(T.Ms[I]) <= FX0)
            continue;
        // The tick's x in chart coordinates. For example, range 0 to 10000 ms on a 500 px plot
        // puts 2000 ms at 100 px right of the plot's left edge.
        const qreal Px = Area.left() + (double(T.Ms[I]) - FX0) * Area.width() / std::max(FX1 - FX0, 1.0);
        const qreal Half = Fm.horizontalAdvance(T.Labels[int(I)]) / 2.0 + 2;
        if (Area.width() > 0 && (Px + Half > ChartWidth || Px - Half < 0))
            continue;
        FAxisX->append(T.Labels[int(I)], double(T.Ms[I]));
    }
}

// Only amplitude scatters above ThinAbove hits are thinned. The kept points for the current view
// replace any batches still pending, and the first batch is added at once.
void TLiveChart::Refresh()
{
    if (FKind != TPlotKind::Amplitude || FHits->Drawable() <= ThinAbove)
        return;
    const std::vector<std::vector<int>> Kept = Thin(*FHits, PixelView(), ThinCellPx);
    StopGrowing();
    FGrowing.resize(size_t(FClassSeries.size()));
    FGrown.assign(FGrowing.size(), false);
    for (int C = 0; C < FClassSeries.size(); ++C) {
        QList<QPointF> &Points = FGrowing[size_t(C)];
        Points.reserve(qsizetype(Kept[size_t(C)].size()));
        for (int Row : Kept[size_t(C)])
            Points.append(QPointF(double(FHits->Ms[size_t(Row)]), FHits->Rows[Row].AmplitudeDb));
    }
    Grow(NewPointsPerTurn);
}

// The NewPoints budget is shared across the classes in order. For example, with a budget of 500
// and class 0 holding 300 of 1000 wanted points, class 0 goes to 800 and uses it up. Class 1 then
// keeps its count, now taken from the new list.
void TLiveChart::Grow(qsizetype NewPoints)
{
    // Thousands of new points at once would hold the window's thread while the chart makes and first
    // draws their items: each turn adds at most NewPoints, and the next turn goes on.
    bool Done = true;
    for (size_t C = 0; C < FGrowing.size() && C < size_t(FClassSeries.size()); ++C) {
        if (FGrown[C])
            continue;
        const QList<QPointF> &Want = FGrowing[C];
        const qsizetype Have = FClassSeries[int(C)]->count();
        const qsizetype Take = std::min(Want.size(), Have + std::max<qsizetype>(NewPoints, 0));
        // Only points beyond those the series already held use up the budget.
        NewPoints -= std::max<qsizetype>(0, Take - Have);
        FClassSeries[int(C)]->replace(Take == Want.size() ? Want : Want.first(Take));
        FGrown[C] = Take == Want.size();
        Done = Done && FGrown[C];
    }
    if (Done) {
        StopGrowing();
        return;
    }
    // The ticket captured now differs from FGrowTicket once StopGrowing has run, so a stale turn
    // does nothing.
    QTimer::singleShot(0, this, [this, Ticket = FGrowTicket] {
        if (Ticket == FGrowTicket && Growing())
            Grow(NewPointsPerTurn);
    });
}

void TLiveChart::StopGrowing()
{
    FGrowing.clear();
    FGrown.clear();
    ++FGrowTicket;
}

// Adds every remaining point at once. Half the maximum leaves room for the addition of the current
// count inside Grow.
void TLiveChart::Settle()
{
    if (Growing())
        Grow(std::numeric_limits<qsizetype>::max() / 2);
}

// One column per plot pixel, at least 2, and the marks go above the highest count the fill
// returns.
void TLiveChart::RefreshCumulative()
{
    const int Columns = std::max(2, int(FChart->plotArea().width()));
    PlaceMarksAbove(double(FillCumulative(FChart->series(), *FHits, FX0, FX1, Columns, FHitsBefore)));
}

// Uses at least 40 columns. The Y title names the bin that FillRate chose, such as hits per bin
// duration.
void TLiveChart::RefreshRate()
{
    const TRateFill R =
        FillRate(FChart->series(), *FHits, FX0, FX1, std::max(40, int(FChart->plotArea().width())));
    FAxisY->setTitleText(QCoreApplication::translate("TLiveChart", "Hits per %1").arg(DurationText(R.BinMs)));
    PlaceMarksAbove(R.Top);
}

// Marks sit 4% above the top count, and FY1 grows so HeadroomPx pixels remain above them. For
// example, a top count of 100 on 400 px puts the marks at 104 and sets FY1 to 104 times 400 over
// 400 minus HeadroomPx.
void TLiveChart::PlaceMarksAbove(double Top)
{
    FMaxY = Top;
    const double Room = std::max<qreal>(FChart->plotArea().height(), 40);
    FMarkY = DataTop() * 1.04;
    FY0 = 0;
    FY1 = FMarkY * Room / std::max<qreal>(Room - HeadroomPx, 10);
    if (FMarks) {
        QList<QPointF> Points;
        for (const TMarkPoint &P : FMarkPoints)
            Points.append(QPointF(double(P.Ms), FMarkY));
        FMarks->replace(Points);
    }
}

// The labels' positions are data mapped to chart coordinates. The ring moves too, because both
// follow the range.
void TLiveChart::PlaceLabels()
{
    const QRectF Area = FChart->plotArea();
    const TPixelView V = PixelView();
    PlaceMarkLabels(
        FLabels, FMarkPoints,
        [&](qint64 Ms) { return QPointF(Area.left() + V.XPx(double(Ms)), Area.top() + V.YPx(FMarkY)); }, Area,
        FEarlier);
    Highlight(FHighlight);
}

QString TLiveChart::EarlierMarksText() const
{
    return FEarlierMarks.isEmpty() ? QString() : EarlierText(FEarlierMarks);
}

// The dragged rectangle is clipped to the plot and mapped to data, ignoring one under 2 px wide.
// Only the amplitude plot also zooms on Y, where the rectangle's top becomes the high end.
void TLiveChart::ZoomToRect(const QRectF &Rect)
{
    if (!TimeBased() || !FHasPoints)
        return;
    const QRectF Area = FChart->plotArea();
    const QRectF R = Rect.normalized().intersected(Area);
    if (R.width() < 2 || Area.width() <= 0)
        return;
    const TPixelView V = PixelView();
    const double MsPerPx = (V.ToMs - V.FromMs) / V.WidthPx;
    const double X0 = FX0 + (R.left() - Area.left()) * MsPerPx,
                 X1 = FX0 + (R.right() - Area.left()) * MsPerPx;
    double Y0 = FY0, Y1 = FY1;
    if (FKind == TPlotKind::Amplitude && R.height() >= 2) {
        const double PerPx = (V.HiY - V.LoY) / V.HeightPx;
        Y1 = FY1 - (R.top() - Area.top()) * PerPx;
        Y0 = FY1 - (R.bottom() - Area.top()) * PerPx;
    }
    FZoomed = true;
    SetRange(X0, X1, Y0, Y1);
}

// Keeps the data value under the pointer at the same place. For example, range 0 to 1000 with the
// pointer at 250 and a factor of 0.5 gives a span of 500 and a share of 0.25, so the new range is
// 125 to 625.
void TLiveChart::ZoomAt(const QPointF &Pos, double Factor, Qt::Orientation Axis)
{
    if (!TimeBased() || !FHasPoints || Factor <= 0)
        return;
    const QRectF Area = FChart->plotArea();
    const TPixelView V = PixelView();
    FZoomed = true;
    if (Axis == Qt::Horizontal) {
        const double At = FX0 + (Pos.x() - Area.left()) * (V.ToMs - V.FromMs) / V.WidthPx;
        // Never wider than ten times the hits' span, never narrower than a few milliseconds.
        const double Widest = std::max(10 * (FMaxX - FMinX), 600000.0);
        const double Span = std::clamp((FX1 - FX0) * Factor, double(MinSpanMs), Widest);
        const double Share = (At - FX0) / (FX1 - FX0);
        SetRange(At - Share * Span, At + (1 - Share) * Span, FY0, FY1);
    } else if (FKind == TPlotKind::Amplitude) {
        const double At = FY1 - (Pos.y() - Area.top()) * (V.HiY - V.LoY) / V.HeightPx;
        // Vertical zoom applies only to the amplitude plot and stays between 0.01 and 10000 dB.
        const double Span = std::clamp((FY1 - FY0) * Factor, 0.01, 10000.0);
        const double Share = (At - FY0) / (FY1 - FY0);
        SetRange(FX0, FX1, At - Share * Span, At + (1 - Share) * Span);
    }
}

// Dragging right moves the view to earlier times. Only the amplitude plot pans vertically, and
// count plots keep the height their counts set.
void TLiveChart::PanBy(const QPointF &DeltaPx)
{
    if (!TimeBased() || !FHasPoints)
        return;
    const TPixelView V = PixelView();
    const double Dx = -DeltaPx.x() * (V.ToMs - V.FromMs) / V.WidthPx;
    const double Dy = FKind == TPlotKind::Amplitude ? DeltaPx.y() * (V.HiY - V.LoY) / V.HeightPx : 0;
    FZoomed = true;
    SetRange(FX0 + Dx, FX1 + Dx, FY0 + Dy, FY1 + Dy);
}

// Takes a rectangle shaped like ViewRange's: left and right are times, and top and bottom are the
// low and high Y values.
void TLiveChart::SetViewRange(const QRectF &Range)
{
    if (!TimeBased())
        return;
    FZoomed = true;
    SetRange(Range.left(), Range.right(), Range.top(), Range.bottom());
}

void TLiveChart::Fit()
{
    FZoomed = false;
    FitAxes();
}

// Reads, for example, "Amplitude: 1,204 hits from 10:02:11 to 10:40:05 UTC, highest 87.5 dB",
// built from drawable hits only.
QString TLiveChart::Summary() const
{
    const QString Plot = PlotCaption(FKind);
    const THitTable &H = *FHits;
    if (H.Drawable() == 0)
        return QCoreApplication::translate("TLiveChart", "%1: no hits").arg(Plot);
    const QDateTime From = QDateTime::fromMSecsSinceEpoch(H.MinMs, Qt::UTC);
    const QDateTime To = QDateTime::fromMSecsSinceEpoch(H.MaxMs, Qt::UTC);
    // The date only when the hits span more than one day.
    const QString Format =
        From.date() == To.date() ? QStringLiteral("hh:mm:ss") : QStringLiteral("yyyy-MM-dd hh:mm:ss");
    QString Text =
        QCoreApplication::translate("TLiveChart", "%1: %2 from %3 to %4 UTC, highest %5 dB")
            .arg(Plot,
                 CountText(H.Drawable(), QCoreApplication::translate("TLiveChart", "%n hit(s)", nullptr,
                                                                     CountForm(H.Drawable()))),
                 From.toString(Format), To.toString(Format), QString::number(H.MaxDb, 'f', 1));
    if (FZoomed)
        Text += QCoreApplication::translate("TLiveChart", ", zoomed in");
    return Text;
}

int TLiveChart::HitAt(const QPointF &Pos) const
{
    if (FKind != TPlotKind::Amplitude)
        return -1;
    const QRectF Area = FChart->plotArea();
    // A pointer just outside the plot, within the pick radius, can still reach a hit on the edge.
    if (!Area.adjusted(-PickRadiusPx, -PickRadiusPx, PickRadiusPx, PickRadiusPx).contains(Pos))
        return -1;
    return NearestHit(*FHits, PixelView(), Pos.x() - Area.left(), Pos.y() - Area.top(), PickRadiusPx);
}

// The row is kept even when it is not drawn, so the ring comes back after panning or switching
// back to the amplitude plot. Rows with unreadable times are never ringed.
void TLiveChart::Highlight(int Row)
{
    FHighlight = Row >= 0 && Row < FHits->Rows.size() ? Row : -1;
    bool Shown = false;
    if (FHighlight >= 0 && FKind == TPlotKind::Amplitude && FHits->Ms[size_t(FHighlight)] != NoTime) {
        const QRectF Area = FChart->plotArea();
        const TPixelView V = PixelView();
        const QPointF At(Area.left() + V.XPx(double(FHits->Ms[size_t(FHighlight)])),
                         Area.top() + V.YPx(FHits->Rows[FHighlight].AmplitudeDb));
        FRing->setPos(At);
        Shown = Area.contains(At);
    }
    FRing->setVisible(Shown);
}
