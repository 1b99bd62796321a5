/*
 * Turns a list of hit rows into a THitTable and derives the plotted data from it: cumulative
 * steps, rate bins, per-channel and per-amplitude counts, time-axis ticks, pixel-thinned point
 * sets and the hit nearest a position. Prepare fills the table once, and the other functions only
 * read what it sets up. ByTime lists the rows with readable times in time order, Class maps each
 * row to an index into Classes (or -1), and ClassTimes holds each class's times sorted. It also
 * formats the tooltip text and the CSV export.
 */
#include "HitPlots.h"

#include "ClassColors.h"
#include "CsvExport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace hitplots {

namespace {

constexpr qint64 Second = 1000, Minute = 60 * Second, Hour = 60 * Minute, Day = 24 * Hour;

// Rounds toward minus infinity, where C++ division truncates toward zero: -7 / 2 gives -4, not -3.
qint64 FloorDiv(qint64 A, qint64 B)
{
    const qint64 Q = A / B;
    return (A % B != 0 && (A < 0) != (B < 0)) ? Q - 1 : Q;
}

int ClassOf(const THitTable &T, int Row)
{
    return T.Class[size_t(Row)];
}

// Uses the user's locale without group separators, so a value such as 12345.6 is never broken up
// by them.
QString Fixed(double Value, int Decimals)
{
    QLocale Loc;
    Loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return Loc.toString(Value, 'f', Decimals);
}

} // namespace

THitTable Prepare(QList<TEventView> Rows)
{
    THitTable T;
    T.Rows = std::move(Rows);
    const int N = int(T.Rows.size());
    T.Ms.resize(size_t(N));
    // Every row starts in class -1. A row whose time cannot be read keeps -1, stays out of ByTime
    // and takes no part in MinMs, MaxMs or MaxDb.
    T.Class.assign(size_t(N), -1);
    int Last = -1;
    for (int I = 0; I < N; ++I) {
        const TEventView &E = T.Rows[I];
        const qint64 Ms = UtcTextToMs(E.TimeUtc);
        T.Ms[size_t(I)] = Ms;
        if (Ms == NoTime)
            continue;
        // Hits of one class come in runs: try the previous hit's class first.
        int C = -1;
        // Classes match without regard to case, and the first spelling seen names the class.
        if (Last >= 0 && T.Classes[Last].compare(E.ClassText, Qt::CaseInsensitive) == 0)
            C = Last;
        for (int K = 0; C < 0 && K < T.Classes.size(); ++K)
            if (T.Classes[K].compare(E.ClassText, Qt::CaseInsensitive) == 0)
                C = K;
        if (C < 0) {
            T.Classes << E.ClassText;
            C = int(T.Classes.size()) - 1;
        }
        T.Class[size_t(I)] = Last = C;
        T.ByTime.push_back(I);
        T.MaxDb = std::max(T.MaxDb, E.AmplitudeDb);
    }
    // The stable sort keeps rows with equal times in their input order.
    std::stable_sort(T.ByTime.begin(), T.ByTime.end(),
                     [&T](int A, int B) { return T.Ms[size_t(A)] < T.Ms[size_t(B)]; });
    // Every plot and legend lists the classes in one order, whichever came first.
    std::vector<int> Order(size_t(T.Classes.size()));
    std::iota(Order.begin(), Order.end(), 0);
    std::sort(Order.begin(), Order.end(),
              [&T](int A, int B) { return classcolors::ClassBefore(T.Classes[A], T.Classes[B]); });
    // NewIndex maps an old class index to its sorted place: with Classes {B, A} and A before B,
    // Order is {1, 0} and NewIndex is {1, 0}.
    std::vector<int> NewIndex(Order.size());
    QStringList Sorted;
    for (size_t K = 0; K < Order.size(); ++K) {
        NewIndex[size_t(Order[K])] = int(K);
        Sorted << T.Classes[Order[K]];
    }
    T.Classes = Sorted;
    // Rows still in class -1 keep -1.
    for (int &C : T.Class)
        if (C >= 0)
            C = NewIndex[size_t(C)];
    // Filled in ByTime order, so each class's times come out sorted, which the binary searches in
    // CountUpTo and Rate need.
    T.ClassTimes.resize(size_t(T.Classes.size()));
    for (int Row : T.ByTime)
        T.ClassTimes[size_t(ClassOf(T, Row))].push_back(T.Ms[size_t(Row)]);
    // MinMs and MaxMs are set only when some row has a readable time.
    if (!T.ByTime.empty()) {
        T.MinMs = T.Ms[size_t(T.ByTime.front())];
        T.MaxMs = T.Ms[size_t(T.ByTime.back())];
    }
    return T;
}

TCumulative Cumulative(const THitTable &Hits)
{
    TCumulative Out;
    Out.PerClass.resize(size_t(Hits.Classes.size()));
    // Hits in the same millisecond share one step: times 5, 5 and 9 give Ms {5, 9} and Count {2,
    // 3}.
    auto Step = [](TSteps &S, qint64 Ms) {
        if (!S.Ms.empty() && S.Ms.back() == Ms) {
            ++S.Count.back();
            return;
        }
        S.Ms.push_back(Ms);
        S.Count.push_back(S.Count.empty() ? 1 : S.Count.back() + 1);
    };
    for (int Row : Hits.ByTime) {
        const qint64 Ms = Hits.Ms[size_t(Row)];
        Step(Out.PerClass[size_t(ClassOf(Hits, Row))], Ms);
        Step(Out.Total, Ms);
    }
    return Out;
}

// Counts the times at or before Ms in a sorted vector: {10, 20, 20, 30} up to 20 gives 3.
int CountUpTo(const std::vector<qint64> &Times, qint64 Ms)
{
    return int(std::upper_bound(Times.begin(), Times.end(), Ms) - Times.begin());
}

// Takes the first round length whose bin count, span / bin + 1, fits in MaxBins. For a 1 h span
// and 60 bins, 1 min gives 61 and is rejected, so 5 min gives 13.
qint64 RateBinMs(qint64 SpanMs, int MaxBins)
{
    static const qint64 Round[] = {Second,   2 * Second, 5 * Second,  10 * Second, 30 * Second,
                                   Minute,   5 * Minute, 10 * Minute, 30 * Minute, Hour,
                                   2 * Hour, 6 * Hour,   12 * Hour,   Day};
    MaxBins = std::max(MaxBins, 1);
    SpanMs = std::max<qint64>(SpanMs, 0);
    for (qint64 Bin : Round)
        if (SpanMs / Bin + 1 <= MaxBins)
            return Bin;
    // Beyond a day, whole days are used: a 10-day span in 4 bins gives 10 / 4 + 1 = 3 days.
    return (SpanMs / Day / MaxBins + 1) * Day;
}

TRate Rate(const THitTable &Hits, qint64 FromMs, qint64 ToMs, qint64 BinMs)
{
    TRate R;
    // A bin length of 0 or less is raised to 1 ms, and reversed limits are swapped.
    R.BinMs = std::max<qint64>(BinMs, 1);
    if (ToMs < FromMs)
        std::swap(FromMs, ToMs);
    // Bins are aligned to multiples of BinMs from the epoch, not to FromMs: starting at 90 s with
    // 60 s bins puts the first bin at 60 s.
    const qint64 First = FloorDiv(FromMs, R.BinMs);
    // Far more bins than any plot can show means a caller's mistake, not a wish.
    R.Bins = int(std::min<qint64>(FloorDiv(ToMs, R.BinMs) - First + 1, 1000000));
    R.FirstMs = First * R.BinMs;
    R.Counts.assign(size_t(Hits.Classes.size()), std::vector<int>(size_t(R.Bins), 0));
    for (size_t C = 0; C < Hits.ClassTimes.size(); ++C) {
        const std::vector<qint64> &Times = Hits.ClassTimes[C];
        // Each class's sorted times are scanned only from the start of the first bin to the end of
        // the last one.
        auto It = std::lower_bound(Times.begin(), Times.end(), R.FirstMs);
        const qint64 End = R.FirstMs + qint64(R.Bins) * R.BinMs;
        for (; It != Times.end() && *It < End; ++It)
            ++R.Counts[C][size_t((*It - R.FirstMs) / R.BinMs)];
    }
    return R;
}

// The channels are the distinct channels of the timed hits in ascending order. Each hit's column
// is found by a binary search in that list.
TPerChannel PerChannel(const THitTable &Hits)
{
    TPerChannel P;
    for (int Row : Hits.ByTime)
        P.Channels.push_back(Hits.Rows[Row].Channel);
    std::sort(P.Channels.begin(), P.Channels.end());
    P.Channels.erase(std::unique(P.Channels.begin(), P.Channels.end()), P.Channels.end());
    P.Counts.assign(size_t(Hits.Classes.size()), std::vector<int>(P.Channels.size(), 0));
    for (int Row : Hits.ByTime) {
        const auto At = std::lower_bound(P.Channels.begin(), P.Channels.end(), Hits.Rows[Row].Channel);
        ++P.Counts[size_t(ClassOf(Hits, Row))][size_t(At - P.Channels.begin())];
    }
    return P;
}

THistogram Histogram(const THitTable &Hits)
{
    THistogram H;
    // Bins are 1 dB wide: the floor of the amplitude, clamped between LowestDbBin and
    // HighestDbBin. NaN goes to the lowest bin.
    auto Bin = [](double Db) {
        if (std::isnan(Db))
            return LowestDbBin;
        return int(std::clamp(std::floor(Db), double(LowestDbBin), double(HighestDbBin)));
    };
    // With no timed hits, the default histogram is returned.
    if (Hits.ByTime.empty())
        return H;
    // Only the span from the lowest to the highest bin in use is kept: amplitudes 40.2 and 43.9,
    // if both lie within the clamp range, give FirstDb 40 and 4 bins.
    int Lo = HighestDbBin, Hi = LowestDbBin;
    for (int Row : Hits.ByTime) {
        const int B = Bin(Hits.Rows[Row].AmplitudeDb);
        Lo = std::min(Lo, B);
        Hi = std::max(Hi, B);
    }
    H.FirstDb = Lo;
    H.Bins = Hi - Lo + 1;
    H.Counts.assign(size_t(Hits.Classes.size()), std::vector<int>(size_t(H.Bins), 0));
    for (int Row : Hits.ByTime)
        ++H.Counts[size_t(ClassOf(Hits, Row))][size_t(Bin(Hits.Rows[Row].AmplitudeDb) - Lo)];
    return H;
}

// A 500 ms step gives "hh:mm:ss.zzz", and a 1 min step over a 2-day span gives "MM-dd hh:mm". The
// C locale keeps the digits and separators the same in every language.
QString TimeLabel(qint64 Ms, qint64 StepMs, qint64 SpanMs)
{
    const QDateTime T = QDateTime::fromMSecsSinceEpoch(Ms, Qt::UTC);
    // Within a day the clock time alone is unique; past a day the date must tell the ticks apart.
    const QString Format = StepMs < Second                  ? QStringLiteral("hh:mm:ss.zzz")
                           : SpanMs >= Day || StepMs >= Day ? QStringLiteral("MM-dd hh:mm")
                                                            : QStringLiteral("hh:mm:ss");
    return QLocale::c().toString(T, Format);
}

TTimeTicks TimeTicks(qint64 FromMs, qint64 ToMs, int MaxTicks)
{
    static const qint64 Steps[] = {10,      20,         50,         100,         200,         500,
                                   Second,  2 * Second, 5 * Second, 10 * Second, 15 * Second, 30 * Second,
                                   Minute,  2 * Minute, 5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute,
                                   Hour,    2 * Hour,   3 * Hour,   6 * Hour,    12 * Hour,   Day,
                                   2 * Day, 5 * Day,    10 * Day,   30 * Day,    100 * Day,   365 * Day};
    TTimeTicks T;
    if (ToMs < FromMs)
        std::swap(FromMs, ToMs);
    MaxTicks = std::max(MaxTicks, 1);
    // Counts the multiples of Step in [FromMs, ToMs]: from 1500 to 4000 with 1 s steps gives 4 - 1
    // = 3 ticks, at 2 s, 3 s and 4 s.
    auto Count = [&](qint64 Step) { return FloorDiv(ToMs, Step) - FloorDiv(FromMs - 1, Step); };
    // If no step gives few enough ticks, the longest step is kept, however many ticks it makes.
    T.StepMs = Steps[std::size(Steps) - 1];
    for (qint64 Step : Steps)
        if (Count(Step) <= MaxTicks) {
            T.StepMs = Step;
            break;
        }
    // The first tick is the first multiple of the step at or after FromMs.
    for (qint64 K = FloorDiv(FromMs - 1, T.StepMs) + 1; K * T.StepMs <= ToMs; ++K) {
        T.Ms.push_back(K * T.StepMs);
        T.Labels << TimeLabel(K * T.StepMs, T.StepMs, ToMs - FromMs);
    }
    return T;
}

// When the table is null, shared or under 10000 rows, returning lets the parameter's destructor
// drop this reference on the calling thread.
void DropElsewhere(std::shared_ptr<const THitTable> Table)
{
    // Small tables go at once; a large one goes where it holds nothing up.
    if (!Table || Table.use_count() > 1 || Table->Rows.size() < 10000)
        return;
    // The lambda holds the only reference, so the table's memory is freed on a pool thread.
    QThreadPool::globalInstance()->start([T = std::move(Table)]() mutable { T.reset(); });
}

// Keeps at most one hit per class in each CellPx square of the plot, the first in time, so the
// number of points drawn stays bounded by the cells however many hits lie under them.
std::vector<std::vector<int>> Thin(const THitTable &Hits, const TPixelView &View, int CellPx)
{
    std::vector<std::vector<int>> Out(size_t(Hits.Classes.size()));
    CellPx = std::max(CellPx, 1);
    // The extra cell gives a hit on the right or bottom edge a cell of its own: 1000 px in 4 px
    // cells gives 251 columns.
    const int Cols = int(std::ceil(View.WidthPx / CellPx)) + 1;
    const int RowsOfCells = int(std::ceil(View.HeightPx / CellPx)) + 1;
    // An empty or reversed view gives one empty list per class.
    if (Cols <= 0 || RowsOfCells <= 0 || View.ToMs <= View.FromMs || View.HiY <= View.LoY)
        return Out;
    std::vector<std::vector<bool>> Taken(Out.size(), std::vector<bool>(size_t(Cols) * size_t(RowsOfCells)));
    // The time window is found by a binary search over ByTime, which is sorted by time.
    const auto Begin =
        std::lower_bound(Hits.ByTime.begin(), Hits.ByTime.end(), View.FromMs,
                         [&](int Row, double Ms) { return double(Hits.Ms[size_t(Row)]) < Ms; });
    for (auto It = Begin; It != Hits.ByTime.end() && double(Hits.Ms[size_t(*It)]) <= View.ToMs; ++It) {
        const int Row = *It;
        const double Y = View.YPx(Hits.Rows[Row].AmplitudeDb);
        // Hits above or below the plot are skipped; the negated form also skips a NaN position.
        if (!(Y >= 0 && Y <= View.HeightPx))
            continue;
        const int Cx = int(View.XPx(double(Hits.Ms[size_t(Row)])) / CellPx);
        const int Cy = int(Y / CellPx);
        const size_t C = size_t(ClassOf(Hits, Row));
        // The column is clamped into 0..Cols-1. The row needs no clamp after the Y check above.
        const size_t Key = size_t(Cy) * size_t(Cols) + size_t(std::clamp(Cx, 0, Cols - 1));
        if (Taken[C][Key])
            continue;
        Taken[C][Key] = true;
        Out[C].push_back(Row);
    }
    return Out;
}

int NearestHit(const THitTable &Hits, const TPixelView &View, double PosX, double PosY, double RadiusPx)
{
    if (View.ToMs <= View.FromMs || View.WidthPx <= 0)
        return -1;
    // Converts the radius to a time window so that only hits inside it are measured: 60000 ms over
    // 600 px is 100 ms per px, so a 5 px radius looks 500 ms either side.
    const double MsPerPx = (View.ToMs - View.FromMs) / View.WidthPx;
    const double Centre = View.FromMs + PosX * MsPerPx;
    const double From = Centre - RadiusPx * MsPerPx, To = Centre + RadiusPx * MsPerPx;
    const auto Begin =
        std::lower_bound(Hits.ByTime.begin(), Hits.ByTime.end(), From,
                         [&](int Row, double Ms) { return double(Hits.Ms[size_t(Row)]) < Ms; });
    int Best = -1;
    // Starting at the squared radius means a hit must lie within RadiusPx to be chosen. When none
    // does, -1 is returned.
    double BestD = RadiusPx * RadiusPx;
    for (auto It = Begin; It != Hits.ByTime.end() && double(Hits.Ms[size_t(*It)]) <= To; ++It) {
        const double Dx = View.XPx(double(Hits.Ms[size_t(*It)])) - PosX;
        const double Dy = View.YPx(Hits.Rows[*It].AmplitudeDb) - PosY;
        const double D = Dx * Dx + Dy * Dy;
        // Ties go to the later hit: it is drawn on top.
        if (D <= BestD) {
            BestD = D;
            Best = *It;
        }
    }
    return Best;
}

// Exact field-by-field equality, floating-point values included; the time is compared as text.
bool SameHit(const TEventView &A, const TEventView &B)
{
    return A.TimeUtc == B.TimeUtc && A.Channel == B.Channel && A.ClassText == B.ClassText &&
           A.Probability == B.Probability && A.AmplitudeDb == B.AmplitudeDb && A.PeakKHz == B.PeakKHz &&
           A.RiseUs == B.RiseUs && A.DurationUs == B.DurationUs;
}

QString HitText(const TEventView &Hit, qint64 Ms)
{
    // A time that did not parse is shown as its original text.
    const QString Time = Ms == NoTime ? Hit.TimeUtc
                                      : QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(Ms, Qt::UTC),
                                                              QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    return QCoreApplication::translate(
               "HitPlots",
               "%1 UTC\nChannel %2, %3, probability %4\n%5 dB, %6 kHz\nRise %7 us, duration %8 us")
        .arg(Time, QString::number(Hit.Channel), Hit.ClassText, Fixed(Hit.Probability, 2),
             Fixed(Hit.AmplitudeDb, 1), Fixed(Hit.PeakKHz, 1), Fixed(Hit.RiseUs, 0),
             Fixed(Hit.DurationUs, 0));
}

// Writes every row of the list: times that parse in TCsvWriter's UTC form, and the rest as their
// original text.
QByteArray HitsCsv(const QList<TEventView> &Rows)
{
    TCsvWriter W({"Time (UTC)", "Channel", "Class", "Probability", "Amplitude (dB)", "Peak frequency (kHz)",
                  "Rise time (us)", "Duration (us)"});
    for (const TEventView &E : Rows) {
        const qint64 Ms = UtcTextToMs(E.TimeUtc);
        W.AddRow({Ms == NoTime ? E.TimeUtc : TCsvWriter::UtcTime(Ms), QString::number(E.Channel), E.ClassText,
                  TCsvWriter::Number(E.Probability), TCsvWriter::Number(E.AmplitudeDb),
                  TCsvWriter::Number(E.PeakKHz), TCsvWriter::Number(E.RiseUs),
                  TCsvWriter::Number(E.DurationUs)});
    }
    return W.Bytes();
}

} // namespace hitplots
