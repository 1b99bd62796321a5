#include "AELabContract.h"

#include <QDate>
#include <QTimeZone>

namespace {

TClockFn &Clock()
{
    static TClockFn clock;
    return clock;
}

// A piece of a date text read by position: optional sign, then decimal digits only.
int PieceOr(const QString &Text, int Pos, int Len, int Default)
{
    const QString piece = Text.mid(Pos, Len);
    bool ok = false;
    const int value = piece.toInt(&ok, 10);
    if (!ok || piece.isEmpty() || piece.front().isSpace() || piece.back().isSpace())
        return Default;
    return value;
}

// Removes everything up to U+0020 at both ends, as the server's own texts are trimmed.
QString TrimControls(const QString &S)
{
    qsizetype b = 0, e = S.size();
    while (b < e && S[b].unicode() <= 0x20)
        ++b;
    while (e > b && S[e - 1].unicode() <= 0x20)
        --e;
    return S.mid(b, e - b);
}

} // namespace

bool TTestRow::Running() const
{
    return Status == QLatin1String("running");
}

QString TLabCert::State() const
{
    if (Retired)
        return QStringLiteral("Retired");
    const QDate today = NowUtc().date();
    const int y = PieceOr(ValidUntil, 0, 4, 2000);
    const int m = PieceOr(ValidUntil, 5, 2, 1);
    const int d = PieceOr(ValidUntil, 8, 2, 1);
    const QDate until(y, m, d);
    if (y < 1 || !until.isValid())
        throw EConvertError("Invalid argument to date encode");
    if (today > until)
        return QStringLiteral("Expired");
    // Issued for a later day: not in force yet. Compared as text, as ValidOn does.
    if (IssuedDate.left(10) > today.toString(QStringLiteral("yyyy-MM-dd")))
        return QStringLiteral("Review");
    if (today.daysTo(until) <= 30)
        return QStringLiteral("Review");
    return QStringLiteral("Active");
}

bool TLabCert::ValidOn(const QString &Day) const
{
    const QString day = Day.left(10);
    return !Retired && !(day < IssuedDate) && !(day > ValidUntil);
}

QString TLabCert::Caption() const
{
    QString caption = TrimControls(Issuer + QLatin1Char(' ') + CertNo) + QStringLiteral(" - ") + Title;
    if (ValidUntil.size() >= 10)
        caption += QStringLiteral(", valid until ") + ValidUntil.left(10);
    return caption;
}

void SetClock(TClockFn Fn)
{
    Clock() = std::move(Fn);
}

QDateTime NowLocal()
{
    const QDateTime now = Clock() ? Clock()() : QDateTime::currentDateTime();
    return now.toLocalTime();
}

QDateTime NowUtc()
{
    QDateTime utc = NowLocal().toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc;
}

QString NowUtcText()
{
    return NowUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
