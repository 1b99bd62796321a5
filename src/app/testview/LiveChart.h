#pragma once

#include "AELabContract.h"
#include "ChartMarks.h"
#include "HitPlots.h"
#include "PlotKinds.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QBarCategoryAxis;
class QCategoryAxis;
class QChart;
class QGraphicsEllipseItem;
class QGraphicsSimpleTextItem;
class QLogValueAxis;
class QScatterSeries;
class QValueAxis;

// The hits chart of the live view. The amplitude plot has one circle series per hit class, then the
// "Marks" triangles with their texts above the highest hit; the other plots are built from the same
// hits. A reload of the amplitude plot with as many classes keeps its series and moves their points;
// anything else rebuilds them. The visible range is the chart's own state: fitted to the
// hits until the person zooms or pans, then kept across reloads until they fit again.
//
// The time axis reads UTC wall-clock times on round steps; values on it are milliseconds since the
// epoch. Dense scatters are thinned to what the pixels can show each time the view moves; the data
// (and so the list, the tooltips and the export) keeps every hit.
class TLiveChart : public QObject
{
public:
    // Applies the chart's fixed look (title, legend, axes); the chart stays owned by its view.
    explicit TLiveChart(QChart *Chart, QObject *Parent = nullptr);

    void Clear();
    // Hits and marks whose time text cannot be read are left out.
    void Show(const QList<TEventView> &Rows, const QList<TTestMark> &Marks);
    void Show(std::shared_ptr<const hitplots::THitTable> Hits, const QList<TTestMark> &Marks);

    // The test's own time span (server time texts; an empty or unreadable stop: it is still
    // running), which the time axis shows while there is nothing to draw. Applies from the next Show.
    void SetTestSpan(const QString &StartedUtc, const QString &StoppedUtc);
    // Hits of the test older than those shown (the newest few are shown): the cumulative plot's
    // "All hits" line starts at this count. Applies from the next Show.
    void SetHitsBefore(qint64 N) { FHitsBefore = std::max<qint64>(0, N); }
    void SetPlot(TPlotKind Kind);
    TPlotKind Plot() const { return FKind; }
    // Shows exactly Range (as ViewRange gives it), as if the person had zoomed there.
    void SetViewRange(const QRectF &Range);
    bool TimeBased() const;

    // Zoom and pan; positions are in chart coordinates (QChart::mapToPosition). Only time-based plots
    // move; the amplitude plot also zooms and pans on its amplitude axis.
    void ZoomToRect(const QRectF &Rect);
    void ZoomAt(const QPointF &Pos, double Factor, Qt::Orientation Axis);
    void PanBy(const QPointF &DeltaPx);
    void Fit();
    // Forgets the person's zoom without drawing: the next Show fits (another test was selected).
    void ResetZoom() { FZoomed = false; }
    bool Zoomed() const { return FZoomed; }
    // The visible range: x in milliseconds since the epoch (UTC), y in the plot's own unit.
    QRectF ViewRange() const;

    // The hit under a chart position on the amplitude plot (a row of Hits().Rows), or -1.
    int HitAt(const QPointF &Pos) const;
    // Rings one hit on the amplitude plot; -1 removes the ring.
    void Highlight(int Row);
    int Highlighted() const { return FHighlight; }
    QGraphicsEllipseItem *HighlightRing() const { return FRing; }
    const hitplots::THitTable &Hits() const { return *FHits; }
    // What the chart shows, in words for a screen reader: the plot, how many hits over which time,
    // the highest amplitude, and whether the person zoomed.
    QString Summary() const;

    // The chart in the colours of Palette: its background is the palette's Base, its texts, axes and
    // grid, the marks and the ring are drawn in shades of its Text. Until called: black on white, the
    // look of exported pictures.
    void SetColors(const QPalette &Palette);
    QColor Paper() const { return FPaper; }
    QColor Ink() const { return FInk; }
    // Device pixels per pixel the marks' triangle is drawn for at least (an enlarged export); the
    // screens the chart is shown on add their own.
    void SetPixelRatio(qreal Ratio);

    QChart *Chart() const { return FChart; }
    QCategoryAxis *AxisX() const { return FAxisX; }
    QValueAxis *AxisY() const { return FAxisY; }
    QScatterSeries *MarksSeries() const { return FMarks; }
    const QList<QGraphicsSimpleTextItem *> &MarkLabels() const { return FLabels; }
    // The indicator of the marks before the hits shown while older hits are not; null when none is.
    QGraphicsSimpleTextItem *EarlierIndicator() const { return FEarlier; }
    // Those marks as a picture tells them below the chart; empty when there are none.
    QString EarlierMarksText() const;

    // A whole test's plot is put on the chart over a few turns of the event loop (the chart makes a
    // graphics item for every new point): true until all of it is there. Settle puts the rest on now.
    bool Growing() const { return !FGrowing.empty(); }
    void Settle();

    static constexpr int HeadroomPx = 28;
    // Above this many drawable hits the amplitude scatter is thinned to the pixels.
    static constexpr int ThinAbove = 3000;

private:
    void Build();
    void UseAxes();
    void BuildAmplitude(bool Reuse);
    void BuildMarks(double Y, bool Reuse);
    void DropMarkTexts();
    void Refresh(); // the parts drawn for the visible range
    void Grow(qsizetype NewPoints);
    void StopGrowing();
    void RefreshCumulative();
    void RefreshRate();
    void FitAxes();
    void ApplyRange();
    void UpdateTimeTicks();
    // The marks above the counts, Top the highest count in view.
    void PlaceMarksAbove(double Top);
    void PlaceLabels();
    double DataTop() const;
    hitplots::TPixelView PixelView() const;
    void SetRange(double X0, double X1, double Y0, double Y1);
    void ApplyColors();
    qreal MarkPixelRatio() const;

    QChart *FChart;
    QCategoryAxis *FAxisX;
    QValueAxis *FAxisY;
    QBarCategoryAxis *FChannelAxis;
    QValueAxis *FDbAxis;
    QLogValueAxis *FCountAxis;
    QScatterSeries *FMarks = nullptr;
    QList<QScatterSeries *> FClassSeries;
    // The points each class series is still to have (Refresh), and which of them have them all.
    std::vector<QList<QPointF>> FGrowing;
    std::vector<bool> FGrown;
    quint64 FGrowTicket = 0;
    static constexpr qsizetype NewPointsPerTurn = 1000;
    QList<QGraphicsSimpleTextItem *> FLabels;
    QList<chartmarks::TMarkPoint> FMarkPoints;   // the marks drawn
    QList<chartmarks::TMarkPoint> FEarlierMarks; // before the hits shown, counted at the edge
    QGraphicsSimpleTextItem *FEarlier = nullptr;
    QGraphicsEllipseItem *FRing = nullptr;
    int FHighlight = -1;

    std::shared_ptr<const hitplots::THitTable> FHits;
    QList<TTestMark> FMarkRows;
    TPlotKind FKind = TPlotKind::Amplitude;
    bool FHasPoints = false;
    // How many class series the amplitude plot on the chart has, while they may be reused.
    std::optional<qsizetype> FReusable;
    qreal FMinX = 0, FMaxX = 0, FMinY = 0, FMaxY = 0; // the data's extent on the time plots
    qreal FX0 = 0, FX1 = 1, FY0 = 0, FY1 = 1;         // the visible range
    double FMarkY = 0;
    qint64 FHitsBefore = 0;
    qint64 FSpanFrom = hitplots::NoTime, FSpanTo = hitplots::NoTime; // SetTestSpan
    qint64 FTickStep = 0;
    bool FZoomed = false;
    bool FFitting = false;
    QColor FPaper = Qt::white;
    QColor FInk = Qt::black;
    qreal FPixelRatio = 1;
};
