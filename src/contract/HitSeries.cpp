#include "HitSeries.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Hour = 60 * Minute;
constexpr qint64 Day = 24 * Hour;
constexpr qint64 UnixEpochJulianDay = 2440588;
constexpr qint64 TimeSpan = qint64(1) << 32;

// The number the Len characters at Pos write in ASCII digits, -1 when any is not one.
int DigitsAt(const QString &Text, qsizetype Pos, qsizetype Len)
{
    int Value = 0;
    for (qsizetype I = Pos; I < Pos + Len; ++I) {
        const char16_t C = Text[I].unicode();
        if (C < u'0' || C > u'9')
            return -1;
        Value = Value * 10 + (C - u'0');
    }
    return Value;
}

} // namespace

std::optional<TUtcFields> ReadUtcFields(const QString &Text)
{
    if (Text.size() < 19)
        return std::nullopt;
    TUtcFields F{DigitsAt(Text, 0, 4),
                 DigitsAt(Text, 5, 2),
                 DigitsAt(Text, 8, 2),
                 DigitsAt(Text, 11, 2),
                 DigitsAt(Text, 14, 2),
                 DigitsAt(Text, 17, 2),
                 0,
                 false,
                 0,
                 false,
                 19};
    F.Separated = Text[4] == u'-' && Text[7] == u'-' && (Text[10] == u' ' || Text[10] == u'T') &&
                  Text[13] == u':' && Text[16] == u':';
    if (Text.size() > 19 && Text[19] == u'.') {
        F.HasPoint = true;
        qsizetype I = 20;
        for (; I < Text.size() && Text[I] >= u'0' && Text[I] <= u'9'; ++I)
            if (I < 23)
                F.Ms = F.Ms * 10 + (Text[I].unicode() - u'0');
        F.FractionDigits = int(I - 20);
        F.FractionEnd = I;
        for (int Pad = F.FractionDigits; Pad < 3; ++Pad)
            F.Ms *= 10;
    }
    return F;
}

qint64 UtcTextToMs(const QString &Text)
{
    const std::optional<TUtcFields> F = ReadUtcFields(Text);
    if (!F)
        return NoTimeMs;
    const QDate Date(std::max(F->Year, 0), std::max(F->Month, 0), std::max(F->Day, 0));
    if (!Date.isValid())
        return NoTimeMs;
    const int H = std::max(F->Hour, 0), M = std::max(F->Minute, 0), S = std::max(F->Second, 0);
    const bool Fraction = F->FractionDigits >= 3 || (F->FractionDigits > 0 && F->FractionEnd == Text.size());
    const int Ms = Fraction ? F->Ms : 0;
    const qint64 TimeOfDay = QTime::isValid(H, M, S, Ms) ? H * Hour + M * Minute + S * Second + Ms : 0;
    return (Date.toJulianDay() - UnixEpochJulianDay) * Day + TimeOfDay;
}

QString MsToUtcText(qint64 Ms)
{
    if (Ms == NoTimeMs)
        return {};
    return QDateTime::fromMSecsSinceEpoch(Ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

qint64 THit::TimeMs() const
{
    return HasTime() ? qint64(TimeHi) * TimeSpan + qint64(TimeLo) : NoTimeMs;
}

void THit::SetTimeMs(qint64 Ms)
{
    constexpr qint64 Lowest = -qint64(std::numeric_limits<qint16>::max()) * TimeSpan;
    constexpr qint64 Highest = (qint64(std::numeric_limits<qint16>::max()) + 1) * TimeSpan - 1;
    if (Ms == NoTimeMs || Ms < Lowest || Ms > Highest) {
        TimeHi = std::numeric_limits<qint16>::min();
        TimeLo = 0;
        return;
    }
    // Floor division, so that times before 1970 keep a positive low part.
    qint64 Hi = Ms / TimeSpan;
    if (Ms % TimeSpan < 0)
        --Hi;
    TimeHi = qint16(Hi);
    TimeLo = quint32(Ms - Hi * TimeSpan);
}

bool THit::Same(const THit &Other) const
{
    // Bitwise, not by value: a NaN would otherwise never equal itself and no overlap would be found.
    return std::memcmp(this, &Other, sizeof(THit)) == 0;
}

TEventView THitSeries::View(qsizetype I) const
{
    const THit &H = At(I);
    return {MsToUtcText(H.TimeMs()), H.Channel, ClassText(H.Class), H.Probability,
            H.AmplitudeDb,           H.PeakKHz, H.RiseUs,           H.DurationUs};
}

qsizetype THitSeries::BytesUsed() const
{
    qsizetype Bytes = qsizetype(FChunks.size()) * (ChunkMask + 1) * qsizetype(sizeof(THit)) +
                      qsizetype(FChunks.capacity() * sizeof(FChunks[0]));
    for (const QString &C : FClasses)
        Bytes += qsizetype(sizeof(QString)) * 2 + C.capacity() * 2 + 32; // the list, the hash node
    return Bytes;
}

void THitSeries::Clear()
{
    FChunks.clear();
    FChunks.shrink_to_fit();
    FSize = 0;
    FClasses.clear();
    FClassIndex.clear();
    FLastClass = 0;
    FMissed = 0;
}

quint16 THitSeries::ClassIndex(const QString &Text)
{
    // Hits of one class come in runs.
    if (FLastClass < FClasses.size() && FClasses[FLastClass] == Text)
        return FLastClass;
    const auto It = FClassIndex.constFind(Text);
    if (It != FClassIndex.constEnd())
        return FLastClass = *It;
    // A server that invents a class per hit must not grow the table without end: past the bound,
    // every new text shares the last entry.
    if (FClasses.size() >= MaxClasses)
        return FLastClass = quint16(MaxClasses - 1);
    FClasses.append(Text);
    FLastClass = quint16(FClasses.size() - 1);
    FClassIndex.insert(Text, FLastClass);
    return FLastClass;
}

THit THitSeries::Compact(const TEventView &E)
{
    THit H;
    H.SetTimeMs(UtcTextToMs(E.TimeUtc));
    H.Class = ClassIndex(E.ClassText);
    H.Channel = E.Channel;
    H.AmplitudeDb = float(E.AmplitudeDb);
    H.Probability = float(E.Probability);
    H.PeakKHz = float(E.PeakKHz);
    H.RiseUs = float(E.RiseUs);
    H.DurationUs = float(E.DurationUs);
    return H;
}

void THitSeries::Append(const THit &H)
{
    if ((FSize & ChunkMask) == 0 && size_t(FSize >> ChunkBits) == FChunks.size())
        FChunks.push_back(std::make_unique_for_overwrite<THit[]>(size_t(ChunkMask + 1)));
    FChunks[size_t(FSize >> ChunkBits)][size_t(FSize & ChunkMask)] = H;
    ++FSize;
}

void THitSeries::AppendAll(const std::vector<THit> &Hits, qsizetype From)
{
    for (size_t I = size_t(From); I < Hits.size(); ++I)
        Append(Hits[I]);
}

qint32 THitSeries::Grown(qint32 Limit, qint64 Gap, qint32 Cap) const
{
    // At least doubled, so that a count that keeps lagging still reaches the cap in a few reads.
    const qint64 Wanted =
        std::max<qint64>(2 * qint64(std::max(Limit, 0)), std::max<qint64>(Gap, 0) + GapSlack);
    return qint32(std::min<qint64>(Wanted, Cap));
}

qint32 THitSeries::PlanRead(qint32 Total, qint32 Cap) const
{
    const qint64 Position = qint64(FSize) + FMissed;
    if (Total <= 0 || (FSize > 0 && Total <= Position))
        return 0;
    return qint32(std::clamp<qint64>(qint64(Total) - Position + GapSlack, 1, Cap));
}

namespace {

// The longest K <= Max such that the first K hits of Slice are the last K of the series: the
// overlap of an answer with what is held. Knuth-Morris-Pratt over the series' last Max hits keeps it
// linear even across runs of identical hits.
template <class TAt>
qsizetype LongestOverlap(const std::vector<THit> &Slice, qsizetype Max, qsizetype Size, TAt At)
{
    std::vector<qsizetype> Fail(size_t(Max), 0);
    for (qsizetype Q = 1, J = 0; Q < Max; ++Q) {
        while (J > 0 && !Slice[size_t(Q)].Same(Slice[size_t(J)]))
            J = Fail[size_t(J - 1)];
        if (Slice[size_t(Q)].Same(Slice[size_t(J)]))
            ++J;
        Fail[size_t(Q)] = J;
    }
    qsizetype J = 0;
    for (qsizetype I = Size - Max; I < Size; ++I) {
        const THit &H = At(I);
        while (J > 0 && (J == Max || !H.Same(Slice[size_t(J)])))
            J = Fail[size_t(J - 1)];
        if (H.Same(Slice[size_t(J)]))
            ++J;
    }
    return J;
}

} // namespace

TMergeResult THitSeries::Merge(const QList<TEventView> &NewestFirst, qint32 Limit, qint32 Total, qint32 Cap)
{
    TMergeResult R;
    const qsizetype K = NewestFirst.size();
    std::vector<THit> Slice(static_cast<size_t>(K));
    for (qsizetype I = 0; I < K; ++I)
        Slice[size_t(K - 1 - I)] = Compact(NewestFirst[I]);
    const qsizetype N = FSize;
    // Where the series ends among the server's hits: past a hole, further than its size.
    const qint64 Position = qint64(N) + FMissed;
    const qint64 Count = std::max<qint64>(Total, K);

    // Short of the limit and of the count: the answer is the whole test, and the series must be
    // its beginning.
    if (K < Limit && Count <= K) {
        bool Continues = K >= N;
        for (qsizetype I = 0; Continues && I < N; ++I)
            Continues = At(I).Same(Slice[size_t(I)]);
        if (!Continues) {
            R.Outcome = TMergeResult::Mismatch;
            return R;
        }
        AppendAll(Slice, N);
        R.Added = K - N;
        return R;
    }

    // Only the newest hits came. With Count hits on the server the answer starts at hit Count - K,
    // so it can overlap the series by at most N + K - Count hits; a longer match would be hits that
    // merely look alike (identical hits at one time).
    if (N > 0) {
        const qint64 MaxOverlap = std::min<qint64>({qint64(N), qint64(K), Position + K - Count});
        const qsizetype Overlap = MaxOverlap > 0
                                      ? LongestOverlap(Slice, qsizetype(MaxOverlap), N,
                                                       [this](qsizetype I) -> const THit & { return At(I); })
                                      : 0;
        if (Overlap > 0) {
            AppendAll(Slice, Overlap);
            R.Added = K - Overlap;
            return R;
        }
    }

    // No held hit in the answer: a gap. Read further back while the server gives what is asked.
    if (K >= Limit && Limit < Cap) {
        R.Outcome = TMergeResult::NeedRead;
        R.NextLimit = Grown(Limit, Count - Position, Cap);
        return R;
    }

    // The cap, or the server's own limit, stops any read from reaching back: keep the newest hits
    // and count the ones between as missed.
    R.HoleHits = std::max<qint64>(0, Count - Position - K);
    R.Hole = N > 0 || R.HoleHits > 0;
    FMissed += R.HoleHits;
    AppendAll(Slice, 0);
    R.Added = K;
    return R;
}
