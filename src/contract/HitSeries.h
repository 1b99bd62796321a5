#pragma once

#include "AELabContract.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// The complete hit series of a watched test, kept compactly, and the merge that grows it from the
// server's newest-first Events answers without duplicates or holes.

constexpr qint64 NoTimeMs = std::numeric_limits<qint64>::min();

// The client's one reader of server time texts: the pieces by character position (year 1-4, month
// 6-7, day 9-10, hour 12-13, minute 15-16, second 18-19), each -1 where its characters are not all
// ASCII digits, and the fraction after a "." at position 20, its first three digits padded to
// milliseconds (".5" is 500). What a piece means is left to the caller. nullopt when the text is
// shorter than 19 characters. Allocates nothing.
struct TUtcFields
{
    int Year, Month, Day, Hour, Minute, Second;
    int Ms;                // 0 without a fraction
    bool HasPoint;         // a "." follows the seconds
    int FractionDigits;    // the digits after it, all of them
    bool Separated;        // "-", "-", " " or "T", ":", ":" stand where the server writes them
    qsizetype FractionEnd; // just past the fraction's digits (19 without a point)
};
std::optional<TUtcFields> ReadUtcFields(const QString &Text);

// A server time text as the live view reads it: a piece that is not a number is 0, a bad time of day
// falls back to midnight, and a fraction counts when its three places are digits or the text ends
// first (".5" is 500 ms, ".5Z" none). Milliseconds since the epoch in UTC, or NoTimeMs when the
// text is shorter than 19 characters or its date does not exist. Allocates nothing.
qint64 UtcTextToMs(const QString &Text);
// "yyyy-MM-dd hh:mm:ss.zzz", the form the server writes; empty for NoTimeMs.
QString MsToUtcText(qint64 Ms);

// One hit in 32 bytes: the time as 48 bits of milliseconds, the class as an index into the series'
// class table, the numbers as floats (the server sends one or two decimals, which a float keeps).
// Hits carry no id: two hits are the same exactly when every field is, bit for bit.
struct THit
{
    quint32 TimeLo = 0;
    qint16 TimeHi = std::numeric_limits<qint16>::min(); // this value with TimeLo 0: no readable time
    quint16 Class = 0;
    qint32 Channel = 0;
    float AmplitudeDb = 0;
    float Probability = 0;
    float PeakKHz = 0;
    float RiseUs = 0;
    float DurationUs = 0;

    bool HasTime() const { return !(TimeHi == std::numeric_limits<qint16>::min() && TimeLo == 0); }
    qint64 TimeMs() const;
    // Times beyond about 4 400 years from 1970 are kept as no time.
    void SetTimeMs(qint64 Ms);
    bool Same(const THit &Other) const;
};
static_assert(sizeof(THit) == 32, "a hit must stay compact: the series holds a whole test");

// How one Events answer went into the series.
struct TMergeResult
{
    enum TOutcome
    {
        Merged,   // the answer's new hits were appended (possibly none)
        NeedRead, // the answer does not reach back to the hits held: read Events with NextLimit, merge that
        Mismatch, // the whole test as answered does not continue the hits held (fewer hits, other
                  // hits): nothing was changed
    };
    TOutcome Outcome = Merged;
    qsizetype Added = 0;  // appended at the end of the series
    qint32 NextLimit = 0; // with NeedRead
    bool Hole = false;    // appended past a gap that no read within the cap could close
    qint64 HoleHits = 0;  // how many hits that gap holds, as far as Total tells
};

class THitSeries
{
public:
    // Reads beyond this many hits are not asked for: the demo server's own per-test limit.
    static constexpr qint32 DefaultCap = 200000;
    // Added to a gap read's Limit so that the answer still reaches a held hit when more hits were
    // stored between the test's count and the Events answer.
    static constexpr qint32 GapSlack = 256;

    qsizetype Size() const { return FSize; }
    const THit &At(qsizetype I) const { return FChunks[size_t(I >> ChunkBits)][size_t(I & ChunkMask)]; }
    const QString &ClassText(quint16 Class) const { return FClasses[Class]; }
    qsizetype ClassCount() const { return FClasses.size(); }
    TEventView View(qsizetype I) const;
    // Hits known to exist on the server that the series lacks (gaps beyond the cap).
    qint64 Missed() const { return FMissed; }
    // Memory held by the hits and the class table.
    qsizetype BytesUsed() const;

    // Merges one Events answer: NewestFirst as the server returned it for Limit, and Total, the
    // test's hit count (a lower bound: hits stored after the count was read may be in the answer).
    // Hits already held are recognised by the overlap of the answer's oldest hits with the series'
    // newest; a Total that says more hits exist than the answer could reach back to rules out the
    // overlaps that would hide them. Costs time in proportion to the answer, not to the series.
    TMergeResult Merge(const QList<TEventView> &NewestFirst, qint32 Limit, qint32 Total,
                       qint32 Cap = DefaultCap);
    // The Limit of a read that brings every hit a test with Total hits has beyond the series, with
    // enough overlap to merge; 0 when the count shows nothing new.
    qint32 PlanRead(qint32 Total, qint32 Cap = DefaultCap) const;

    void Clear();

private:
    static constexpr int ChunkBits = 12; // 4 096 hits, 128 KiB: growing never copies what is held
    static constexpr qsizetype ChunkMask = (qsizetype(1) << ChunkBits) - 1;
    static constexpr qsizetype MaxClasses = 1024;

    THit Compact(const TEventView &E);
    quint16 ClassIndex(const QString &Text);
    void Append(const THit &H);
    void AppendAll(const std::vector<THit> &Hits, qsizetype From);
    qint32 Grown(qint32 Limit, qint64 Gap, qint32 Cap) const;

    std::vector<std::unique_ptr<THit[]>> FChunks;
    qsizetype FSize = 0;
    QStringList FClasses;
    QHash<QString, quint16> FClassIndex;
    quint16 FLastClass = 0;
    qint64 FMissed = 0;
};
