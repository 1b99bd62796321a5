#include "UtcText.h"

#include "HitPlots.h"

#include <QDate>

QDateTime UtcToDateTime(const QString &Utc)
{
    const qint64 Ms = hitplots::UtcMs(Utc);
    return Ms == hitplots::NoTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(Ms, Qt::UTC);
}

namespace {

// Digits at [Pos, Pos + Count) as a number, or -1 when any of them is not a digit.
int DigitsAt(const QString &S, qsizetype Pos, int Count)
{
    int Value = 0;
    for (int I = 0; I < Count; ++I) {
        const char16_t C = S[Pos + I].unicode();
        if (C < u'0' || C > u'9')
            return -1;
        Value = Value * 10 + (C - u'0');
    }
    return Value;
}

struct TUtcParts
{
    int Year, Month, Day, Hour, Minute, Second, Ms;
    bool HasMs;
};

std::optional<TUtcParts> ReadUtc(const QString &Utc)
{
    if (Utc.size() < 19 || Utc[4] != u'-' || Utc[7] != u'-' || (Utc[10] != u' ' && Utc[10] != u'T') ||
        Utc[13] != u':' || Utc[16] != u':')
        return std::nullopt;
    TUtcParts P{DigitsAt(Utc, 0, 4),
                DigitsAt(Utc, 5, 2),
                DigitsAt(Utc, 8, 2),
                DigitsAt(Utc, 11, 2),
                DigitsAt(Utc, 14, 2),
                DigitsAt(Utc, 17, 2),
                0,
                false};
    if (P.Year < 0 || P.Month < 0 || P.Day < 0 || P.Hour < 0 || P.Minute < 0 || P.Second < 0 ||
        !QDate::isValid(P.Year, P.Month, P.Day) || P.Hour > 23 || P.Minute > 59 || P.Second > 60)
        return std::nullopt;
    qsizetype Pos = 19;
    if (Pos < Utc.size() && Utc[Pos] == u'.') {
        ++Pos;
        // ".5" is 500 ms: digits are padded on the right and cut to three.
        int Digits = 0;
        while (Pos < Utc.size() && Utc[Pos].isDigit()) {
            if (Digits < 3)
                P.Ms = P.Ms * 10 + (Utc[Pos].unicode() - u'0');
            ++Digits;
            ++Pos;
        }
        if (Digits == 0)
            return std::nullopt;
        for (int I = Digits; I < 3; ++I)
            P.Ms *= 10;
        P.HasMs = true;
    }
    if (Pos < Utc.size() && Utc[Pos] == u'Z')
        ++Pos;
    if (Pos != Utc.size())
        return std::nullopt;
    return P;
}

} // namespace

std::optional<qint64> UtcSortKey(const QString &Utc)
{
    const std::optional<TUtcParts> P = ReadUtc(Utc);
    if (!P)
        return std::nullopt;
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
    const std::optional<TUtcParts> P = ReadUtc(Utc);
    if (!P)
        return Utc;
    QString Iso = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", P->Year, P->Month, P->Day, P->Hour,
                                    P->Minute, P->Second);
    if (P->HasMs)
        Iso += QString::asprintf(".%03d", P->Ms);
    return Iso + QLatin1Char('Z');
}
