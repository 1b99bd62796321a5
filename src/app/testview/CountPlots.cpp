/*
 * Builds and fills the Qt Charts series of the count plots from a prepared hit table, with each
 * class in its classcolors colour and in the table's class order. The Add functions make the
 * cumulative and rate series once, and FillCumulative and FillRate refill them for the visible
 * span. Both find each series by its position in the chart's list, so the series must stay in the
 * order they were added. The per-channel and distribution plots are built whole in one call each,
 * which also sets their axes' ranges.
 */
#include "CountPlots.h"

#include "ClassColors.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCoreApplication>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace countplots {

using namespace hitplots;

// Rounds a fifth of the span to 1, 2, 5 or 10 times its power of ten. A span of 37 gives Raw 7.4,
// Mag 1 and Norm 7.4, so the step is 10; a span of 12 gives 2.4, so 2. A zero or negative span
// gives 1.
qreal NiceStep(qreal Span)
{
    const qreal Raw = Span / 5;
    if (Raw <= 0)
        return 1;
    const qreal Mag = std::pow(10.0, std::floor(std::log10(Raw)));
    const qreal Norm = Raw / Mag;
    return (Norm < 1.5 ? 1 : Norm < 3 ? 2 : Norm < 7 ? 5 : 10) * Mag;
}

// Uses the largest unit that divides Ms exactly: 7200000 gives "2 h", while 90000 is not whole
// minutes and gives "90 s". Below whole seconds the milliseconds are dropped.
QString DurationText(qint64 Ms)
{
    if (Ms % 86400000 == 0)
        return QStringLiteral("%1 d").arg(Ms / 86400000);
    if (Ms % 3600000 == 0)
        return QStringLiteral("%1 h").arg(Ms / 3600000);
    if (Ms % 60000 == 0)
        return QStringLiteral("%1 min").arg(Ms / 60000);
    return QStringLiteral("%1 s").arg(Ms / 1000);
}

// The cosmetic pen keeps its width in pixels whatever the chart's scaling. The series is a plain
// line, and any step shape comes from the points a caller gives it.
QLineSeries *StepLine(const QString &Name, const QColor &Color, qreal Width)
{
    auto *S = new QLineSeries;
    S->setName(Name);
    QPen Pen(Color, Width);
    Pen.setCosmetic(true);
    S->setPen(Pen);
    return S;
}

void AddCumulativeSeries(QChart *Chart, const THitTable &H, const QColor &Ink)
{
    // One line per class, in H.Classes order, which FillCumulative fills by the same index. The
    // total line comes last and is left out when there are no classes.
    for (const QString &C : H.Classes)
        Chart->addSeries(StepLine(C, classcolors::ClassColor(C), 2));
    if (!H.Classes.isEmpty())
        Chart->addSeries(StepLine(QCoreApplication::translate("CountPlots", "All hits"), Ink, 1.5));
}

void AddRateSeries(QChart *Chart, const THitTable &H)
{
    for (const QString &C : H.Classes) {
        // The two boundary lines are parented to their area, so they are deleted with it.
        auto *Upper = new QLineSeries, *Lower = new QLineSeries;
        auto *Area = new QAreaSeries(Upper, Lower);
        Upper->setParent(Area);
        Lower->setParent(Area);
        Area->setName(C);
        Area->setColor(classcolors::ClassColor(C));
        Area->setBorderColor(classcolors::ClassColor(C).darker(120));
        Chart->addSeries(Area);
    }
}

qint64 FillCumulative(const QList<QAbstractSeries *> &Series, const THitTable &H, double X0, double X1,
                      int Columns, qint64 HitsBefore)
{
    // One sample per pixel column: the steps as the pixels can show them, however many hits.
    std::vector<QList<QPointF>> Lines(size_t(H.Classes.size()) + 1);
    qint64 Top = 0;
    // There are Columns + 1 samples from X0 to X1, both included: with Columns 4 over 0 to 1000
    // ms, the samples fall at 0, 250, 500, 750 and 1000.
    for (int K = 0; K <= Columns; ++K) {
        const double X = X0 + (X1 - X0) * K / Columns;
        // Flooring to whole milliseconds means a hit at exactly that millisecond is counted.
        const qint64 Ms = qint64(std::floor(X));
        int Total = 0;
        for (size_t C = 0; C < H.ClassTimes.size(); ++C) {
            // Each count is a binary search in the class's sorted times, so the work grows with
            // the number of columns rather than with the number of hits.
            const int N = CountUpTo(H.ClassTimes[C], Ms);
            Lines[C].append(QPointF(X, N));
            Total += N;
        }
        // The total line adds HitsBefore, while each class line counts only the table's own hits.
        Lines.back().append(QPointF(X, double(HitsBefore + Total)));
        Top = std::max<qint64>(Top, HitsBefore + Total);
    }
    // Index C below the class count is that class's line, and the last index is the total. With no
    // classes nothing is filled, since AddCumulativeSeries then adds no total line.
    for (size_t C = 0; C < Lines.size() && !H.Classes.isEmpty(); ++C)
        if (auto *S = qobject_cast<QLineSeries *>(Series.value(int(C))))
            S->replace(Lines[C]);
    return Top;
}

TRateFill FillRate(const QList<QAbstractSeries *> &Series, const THitTable &H, double X0, double X1,
                   int WidthPx)
{
    // The span is widened to whole milliseconds, and about one bin per 10 px is allowed, at least
    // 4: a 600 px plot allows 60 bins.
    const qint64 From = qint64(std::floor(X0)), To = qint64(std::ceil(X1));
    const qint64 Bin = RateBinMs(To - From, std::max(4, WidthPx / 10));
    const TRate R = Rate(H, From, To, Bin);
    // Base holds each bin's running top, so each class's area starts where the previous class's
    // ended and the areas stack.
    std::vector<int> Base(size_t(R.Bins), 0);
    int Top = 0;
    for (int C = 0; C < H.Classes.size(); ++C) {
        auto *Area = qobject_cast<QAreaSeries *>(Series.value(C));
        if (!Area)
            continue;
        QList<QPointF> Upper, Lower;
        for (int B = 0; B < R.Bins; ++B) {
            // Each bin gives points at both of its edges at the same height, so the areas have
            // flat tops and draw as steps.
            const double X0 = double(R.FirstMs + B * Bin), X1 = double(R.FirstMs + (B + 1) * Bin);
            const int Lo = Base[size_t(B)], Hi = Lo + R.Counts[size_t(C)][size_t(B)];
            Lower << QPointF(X0, Lo) << QPointF(X1, Lo);
            Upper << QPointF(X0, Hi) << QPointF(X1, Hi);
            Base[size_t(B)] = Hi;
            Top = std::max(Top, Hi);
        }
        Area->upperSeries()->replace(Upper);
        Area->lowerSeries()->replace(Lower);
    }
    return {Bin, Top};
}

void BuildPerChannel(QChart *Chart, const THitTable &Hits, QBarCategoryAxis *ChannelAxis,
                     QValueAxis *CountAxis)
{
    const TPerChannel P = PerChannel(Hits);
    auto *Bars = new QBarSeries;
    int Top = 0;
    for (int C = 0; C < Hits.Classes.size(); ++C) {
        auto *Set = new QBarSet(Hits.Classes[C]);
        Set->setColor(classcolors::ClassColor(Hits.Classes[C]));
        Set->setBorderColor(classcolors::ClassColor(Hits.Classes[C]));
        for (int N : P.Counts[size_t(C)]) {
            Set->append(N);
            Top = std::max(Top, N);
        }
        Bars->append(Set);
    }
    QStringList Channels;
    for (qint32 Ch : P.Channels)
        Channels << QString::number(Ch);
    ChannelAxis->clear();
    // When there are no channels, the axis gets one blank category.
    ChannelAxis->append(Channels.isEmpty() ? QStringList({QStringLiteral(" ")}) : Channels);
    Chart->addSeries(Bars);
    Bars->attachAxis(ChannelAxis);
    Bars->attachAxis(CountAxis);
    // Leaves 8 % headroom above the tallest bar, with a top of at least 1. A top of 25 gives 27
    // with a tick step of 5; the step is kept at 1 or more so that ticks fall on whole counts.
    const qreal Hi = std::max<qreal>(Top, 1) * 1.08;
    CountAxis->setTickInterval(std::max<qreal>(1, NiceStep(Hi)));
    CountAxis->setRange(0, Hi);
    ChannelAxis->setVisible(true);
    CountAxis->setVisible(true);
}

void BuildDistribution(QChart *Chart, const THitTable &Hits, QValueAxis *DbAxis, QLogValueAxis *CountAxis)
{
    const THistogram H = Histogram(Hits);
    // Top starts at 1, so an empty table still gets a valid logarithmic range below.
    int Top = 1;
    for (int C = 0; C < Hits.Classes.size(); ++C) {
        // Outlines, not bars: on a count axis of powers of ten stacked or side-by-side bars mislead.
        QLineSeries *S = StepLine(Hits.Classes[C], classcolors::ClassColor(Hits.Classes[C]), 2);
        QList<QPointF> Points;
        // Empty bins sit on the axis' floor (a count of zero has no place on a logarithmic axis).
        constexpr double Floor = 0.5;
        // The outline starts and ends on the floor, so each class's shape closes down to the axis
        // at both ends.
        Points.append(QPointF(H.FirstDb, Floor));
        for (int B = 0; B < H.Bins; ++B) {
            const int N = H.Counts[size_t(C)][size_t(B)];
            Top = std::max(Top, N);
            const double Y = N > 0 ? N : Floor;
            // Bin B covers FirstDb + B to FirstDb + B + 1 dB and is drawn as a flat step between
            // those edges.
            Points.append(QPointF(H.FirstDb + B, Y));
            Points.append(QPointF(H.FirstDb + B + 1, Y));
        }
        Points.append(QPointF(H.FirstDb + H.Bins, Floor));
        S->replace(Points);
        Chart->addSeries(S);
        S->attachAxis(DbAxis);
        S->attachAxis(CountAxis);
    }
    // One dB of margin is left on each side; with no hits the axis shows 0 to 100.
    const double Lo = H.Bins > 0 ? H.FirstDb - 1 : 0, Hi = H.Bins > 0 ? H.FirstDb + H.Bins + 1 : 100;
    DbAxis->setTickInterval(NiceStep(Hi - Lo));
    DbAxis->setRange(Lo, Hi);
    // The top is the next power of ten above 1.5 times the largest count: 40 gives 60, so 100.
    // With no hits Top stays 1, which gives 10.
    CountAxis->setRange(0.5, std::pow(10.0, std::ceil(std::log10(Top * 1.5))));
    DbAxis->setVisible(true);
    CountAxis->setVisible(true);
}

} // namespace countplots
