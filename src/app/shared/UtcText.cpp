/*
 * Converts server time texts into a QDateTime, a sort key and ISO 8601 UTC text, all built on
 * ReadUtcFields and UtcTextToMs. UtcToDateTime takes whatever UtcTextToMs reads. The key and the
 * ISO form first pass ReadWholeUtc's strict check of every field and of the text's end.
 * LocalTimeText formats a local time with the locale's long format minus its zone token.
 */
#include "UtcText.h"

#include "HitSeries.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

QDateTime UtcToDateTime(const QString &Utc)
{
    const qint64 Ms = UtcTextToMs(Utc);
    // The NoTimeMs marker becomes an invalid QDateTime, which callers can test with isValid().
    return Ms == NoTimeMs ? QDateTime() : QDateTime::fromMSecsSinceEpoch(Ms, Qt::UTC);
}

namespace {

// The text read strictly: every piece a number in range, the separators in place, and nothing after
// the fraction but a "Z".
std::optional<TUtcFields> ReadWholeUtc(const QString &Utc)
{
    const std::optional<TUtcFields> P = ReadUtcFields(Utc);
    if (!P || !P->Separated || P->Year < 0 || P->Month < 0 || P->Day < 0 || P->Hour < 0 || P->Minute < 0 ||
        P->Second < 0 || !QDate::isValid(P->Year, P->Month, P->Day) || P->Hour > 23 || P->Minute > 59 ||
        P->Second > 60)
        return std::nullopt;
    // A point with no digits after it, as in "08:00:00.", is rejected.
    if (P->HasPoint && P->FractionDigits == 0)
        return std::nullopt;
    qsizetype Pos = P->FractionEnd;
    // At most one trailing "Z" is allowed; anything else after the fraction fails.
    if (Pos < Utc.size() && Utc[Pos] == u'Z')
        ++Pos;
    if (Pos != Utc.size())
        return std::nullopt;
    return P;
}

} // namespace

std::optional<qint64> UtcSortKey(const QString &Utc)
{
    const std::optional<TUtcFields> P = ReadWholeUtc(Utc);
    if (!P)
        return std::nullopt;
    // Mixed radix: each field is multiplied by one more than its largest allowed value (month 12
    // gives 13, day 31 gives 32, second 60 gives 61), so a later field can never spill into an
    // earlier one and order is kept.
    qint64 Key = P->Year;
    Key = Key * 13 + P->Month;
    Key = Key * 32 + P->Day;
    Key = Key * 24 + P->Hour;
    Key = Key * 60 + P->Minute;
    Key = Key * 61 + P->Second;
    return Key * 1000 + P->Ms;
}

QString UtcToIso(const QString &Utc)
{
    const std::optional<TUtcFields> P = ReadWholeUtc(Utc);
    if (!P)
        return Utc;
    QString Iso = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", P->Year, P->Month, P->Day, P->Hour,
                                    P->Minute, P->Second);
    if (P->HasPoint)
        Iso += QString::asprintf(".%03d", P->Ms);
    return Iso + QLatin1Char('Z');
}

QString LocalTimeText(const QTime &Time)
{
    const QLocale Loc;
    QString Format = Loc.timeFormat(QLocale::LongFormat);
    // Removes every run of "t" zone letters with the spaces around it, then trims: "HH:mm:ss t"
    // becomes "HH:mm:ss".
    static const QRegularExpression Zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    Format = Format.replace(Zone, QStringLiteral(" ")).trimmed();
    return Loc.toString(Time, Format);
}
