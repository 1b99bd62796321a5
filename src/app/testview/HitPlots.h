#pragma once

#include "AELabContract.h"
#include "HitSeries.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The numbers behind the live view's plots, computed from hits without any widget, so that every
// figure a plot shows can be checked on its own.
namespace hitplots {

// Times are read by UtcTextToMs (HitSeries.h): hundreds of thousands of hits are read per whole-test
// load, and it allocates nothing.
constexpr qint64 NoTime = NoTimeMs;

// Hits prepared for plotting. Rows stay exactly as received (they are listed and exported whole); a
// hit whose time cannot be read has no class index and is never drawn or counted in a plot.
struct THitTable
{
    QList<TEventView> Rows;
    std::vector<qint64> Ms; // per row; NoTime when unreadable
    std::vector<int> Class; // per row: index into Classes, -1 when not drawable
    // The drawable hits' classes, letter case ignored, each named by the text met first, in the
    // legends' fixed order (classcolors::ClassBefore).
    QStringList Classes;
    std::vector<std::vector<qint64>> ClassTimes; // per class: the drawable hits' times, ascending
    std::vector<int> ByTime;                     // drawable rows by ascending time (stable)
    qint64 MinMs = 0, MaxMs = 0;                 // of the drawable hits
    double MaxDb = 0;                            // of the drawable hits, at least 0

    int Drawable() const { return int(ByTime.size()); }
};

THitTable Prepare(QList<TEventView> Rows);
// Lets go of a table on a pool thread when it is the last holder: freeing the rows of a whole test
// would hold the window's thread for tens of milliseconds.
void DropElsewhere(std::shared_ptr<const THitTable> Table);

// A step line: after each time in Ms the count is the matching element of Count.
struct TSteps
{
    std::vector<qint64> Ms;
    std::vector<int> Count;
};

// Cumulative hits over time, one step line per class (in Classes order) and one for all of them.
// Hits at the same millisecond make one step.
struct TCumulative
{
    std::vector<TSteps> PerClass;
    TSteps Total;
};
TCumulative Cumulative(const THitTable &Hits);

// How many hits of the sorted Times lie at or before Ms.
int CountUpTo(const std::vector<qint64> &Times, qint64 Ms);

// The smallest round bin (1 s, 2 s, 5 s, 10 s, 30 s, 1, 5, 10, 30 min, 1, 2, 6, 12 h, 1 day and
// whole days beyond) that cuts SpanMs into at most MaxBins bins.
qint64 RateBinMs(qint64 SpanMs, int MaxBins = 60);

// Hits per bin and class. Bins start at whole multiples of BinMs (UTC), the first one holding FromMs
// and the last one ToMs.
struct TRate
{
    qint64 BinMs = 0;
    qint64 FirstMs = 0;
    int Bins = 0;
    std::vector<std::vector<int>> Counts; // [class][bin]
};
TRate Rate(const THitTable &Hits, qint64 FromMs, qint64 ToMs, qint64 BinMs);

// Hits per channel and class; channels ascending, only those that have hits.
struct TPerChannel
{
    std::vector<qint32> Channels;
    std::vector<std::vector<int>> Counts; // [class][channel position]
};
TPerChannel PerChannel(const THitTable &Hits);

// Hits per 1 dB bin and class: bin i holds amplitudes in [FirstDb + i, FirstDb + i + 1). Amplitudes
// beyond the plausible range land in its edge bins, so one wild value cannot make millions of bins.
struct THistogram
{
    int FirstDb = 0;
    int Bins = 0;
    std::vector<std::vector<int>> Counts; // [class][bin]
};
constexpr int LowestDbBin = -100;
constexpr int HighestDbBin = 300;
THistogram Histogram(const THitTable &Hits);

// Time-axis ticks on round steps (10, 20, 50, 100, 200, 500 ms, 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10,
// 15, 30 min, 1, 2, 3, 6, 12 h, days) inside [FromMs, ToMs], at most MaxTicks of them, labelled as UTC
// wall-clock times fine enough that no two labels read the same.
struct TTimeTicks
{
    qint64 StepMs = 0;
    std::vector<qint64> Ms;
    QStringList Labels;
};
TTimeTicks TimeTicks(qint64 FromMs, qint64 ToMs, int MaxTicks);
QString TimeLabel(qint64 Ms, qint64 StepMs, qint64 SpanMs);

// The pixel-space view a scatter is drawn into: values map linearly onto the plot's pixels.
struct TPixelView
{
    double FromMs = 0, ToMs = 1;
    double LoY = 0, HiY = 1;
    double WidthPx = 1, HeightPx = 1;

    double XPx(double Ms) const { return (Ms - FromMs) * WidthPx / (ToMs - FromMs); }
    double YPx(double Y) const { return (HiY - Y) * HeightPx / (HiY - LoY); }
};

// The rows worth drawing of an amplitude scatter, per class: of the hits of one class whose centres
// fall into the same CellPx square of the plot only the first is kept (the others are hidden under
// its marker anyway); hits outside the view are left out. The data keeps every hit.
std::vector<std::vector<int>> Thin(const THitTable &Hits, const TPixelView &View, int CellPx);

// The drawable row nearest to Pos (plot pixels, from the plot's top left) within RadiusPx, or -1.
int NearestHit(const THitTable &Hits, const TPixelView &View, double PosX, double PosY, double RadiusPx);

// Whether two hit records are the same hit: every field equal.
bool SameHit(const TEventView &A, const TEventView &B);

// The tooltip of one hit: its time with milliseconds and every measured value.
QString HitText(const TEventView &Hit, qint64 Ms);

// Hits as CSV: a header row and one row per hit in the given order, times in ISO 8601 UTC with
// milliseconds (an unreadable time is written as received), numbers with "." whatever the locale.
QByteArray HitsCsv(const QList<TEventView> &Rows);

} // namespace hitplots
