#pragma once

#include "HitPlots.h"

#include <QColor>
#include <QList>
#include <QString>

class QAbstractSeries;
class QBarCategoryAxis;
class QChart;
class QLineSeries;
class QLogValueAxis;
class QValueAxis;

// The series of the live chart's count plots (cumulative hits, hit rate, hits per channel, amplitude
// distribution), made and filled from the hits; the chart keeps the zoom, the marks and the axes'
// ranges on the time plots.
namespace countplots {

// A round step (1, 2 or 5 times a power of ten) that cuts Span into about five.
qreal NiceStep(qreal Span);
// "5 min", "2 h": a rate bin's length for the axis title.
QString DurationText(qint64 Ms);
QLineSeries *StepLine(const QString &Name, const QColor &Color, qreal Width);

// One step line per class, then "All hits" in the chart's ink; filled by FillCumulative.
void AddCumulativeSeries(QChart *Chart, const hitplots::THitTable &Hits, const QColor &Ink);
// One stacked area per class; filled by FillRate.
void AddRateSeries(QChart *Chart, const hitplots::THitTable &Hits);

// Fills the lines AddCumulativeSeries made (Series: the chart's series) from X0 to X1, one sample per
// one of Columns pixel columns; the total starts at HitsBefore. Returns the highest count drawn.
qint64 FillCumulative(const QList<QAbstractSeries *> &Series, const hitplots::THitTable &Hits, double X0,
                      double X1, int Columns, qint64 HitsBefore);

struct TRateFill
{
    qint64 BinMs;
    int Top; // the highest stack drawn
};
// Fills the areas AddRateSeries made from X0 to X1 in bins that suit a plot WidthPx wide.
TRateFill FillRate(const QList<QAbstractSeries *> &Series, const hitplots::THitTable &Hits, double X0,
                   double X1, int WidthPx);

// The whole per-channel bar plot and the amplitude distribution, added to Chart on the axes given,
// their ranges set and the axes shown.
void BuildPerChannel(QChart *Chart, const hitplots::THitTable &Hits, QBarCategoryAxis *ChannelAxis,
                     QValueAxis *CountAxis);
void BuildDistribution(QChart *Chart, const hitplots::THitTable &Hits, QValueAxis *DbAxis,
                       QLogValueAxis *CountAxis);

} // namespace countplots
