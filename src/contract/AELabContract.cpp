/*
 * Implements the small rules of the client's records (certificate state and caption, test status
 * texts, the running test a mark goes to) and the one clock the client reads. Every reading of
 * "now" goes through Clock(): SetClock replaces it, NowLocal falls back to the system clock when
 * it is empty, NowUtc and NowUtcText build on NowLocal, and TLabCert::State takes today from
 * NowUtc. Day texts are cut to their first ten characters and handled as "yyyy-MM-dd".
 */
#include "AELabContract.h"

#include <QCoreApplication>
#include <QDate>
#include <QTimeZone>

namespace {

// A function-local static, so the one clock is built on first use and shared by every caller; an
// empty function stands for the system clock.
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
    // Empty or non-numeric pieces fail toInt; a piece with a space at either end is refused as
    // well, so " 7" yields Default.
    if (!ok || piece.isEmpty() || piece.front().isSpace() || piece.back().isSpace())
        return Default;
    return value;
}

// Removes everything up to U+0020 at both ends, as the server's own texts are trimmed.
QString TrimControls(const QString &S)
{
    qsizetype b = 0, e = S.size();
    // Compares UTF-16 code units, so NUL, controls and space go, while a non-breaking space
    // (U+00A0) stays.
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
    // A missing piece takes its default, so a ValidUntil of only four digits reads as the first
    // day of that year.
    const int y = PieceOr(ValidUntil, 0, 4, 2000);
    const int m = PieceOr(ValidUntil, 5, 2, 1);
    const int d = PieceOr(ValidUntil, 8, 2, 1);
    const QDate until(y, m, d);
    // QDate accepts negative years, hence y < 1; month 13 or a 31st in a 30-day month fail
    // isValid.
    if (y < 1 || !until.isValid())
        throw EConvertError("Invalid argument to date encode");
    // Expiry is by whole days: the ValidUntil day itself is still in force.
    if (today > until)
        return QStringLiteral("Expired");
    // Issued for a later day: not in force yet. Compared as text, as ValidOn does.
    if (IssuedDate.left(10) > today.toString(QStringLiteral("yyyy-MM-dd")))
        return QStringLiteral("Review");
    // Today never lies after until here, so daysTo is zero or more: 30 days left gives Review, 31
    // gives Active.
    if (today.daysTo(until) <= 30)
        return QStringLiteral("Review");
    return QStringLiteral("Active");
}

QString TLabCert::StateShown() const
{
    // The four words State() gives, so that a translation reaches each of them.
    static const char *const Words[] = {
        QT_TRANSLATE_NOOP("TLabCert", "Active"),
        QT_TRANSLATE_NOOP("TLabCert", "Review"),
        QT_TRANSLATE_NOOP("TLabCert", "Expired"),
        QT_TRANSLATE_NOOP("TLabCert", "Retired"),
    };
    // An EConvertError from State() passes through to the caller.
    const QString Word = State();
    for (const char *W : Words)
        if (Word == QLatin1String(W))
            return QCoreApplication::translate("TLabCert", W);
    return Word;
}

bool TLabCert::ValidOn(const QString &Day) const
{
    const QString day = Day.left(10);
    // Both bounds are inclusive and compared as text, which orders days correctly only while all
    // three are "yyyy-MM-dd"; a longer ValidUntil still admits its own day, since a prefix sorts
    // first.
    return !Retired && !(day < IssuedDate) && !(day > ValidUntil);
}

QString TLabCert::Caption() const
{
    // Trimming the joined pair drops the space when Issuer or CertNo is empty; Title is appended
    // untrimmed.
    QString caption = TrimControls(Issuer + QLatin1Char(' ') + CertNo) + QStringLiteral(" - ") + Title;
    if (ValidUntil.size() >= 10)
        caption +=
            QCoreApplication::translate("TLabCert", ", valid until %1").arg(ShownDay(ValidUntil.left(10)));
    return caption;
}

void SetClock(TClockFn Fn)
{
    Clock() = std::move(Fn);
}

QDateTime NowLocal()
{
    // toLocalTime makes a pinned clock given in UTC read the same as the system one.
    const QDateTime now = Clock() ? Clock()() : QDateTime::currentDateTime();
    return now.toLocalTime();
}

QDateTime NowUtc()
{
    QDateTime utc = NowLocal().toUTC();
    // Milliseconds are dropped, e.g. 12:00:05.987 becomes 12:00:05, so NowUtcText and comparisons
    // stay at whole seconds.
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc;
}

QString NowUtcText()
{
    return NowUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString ShownDayFormat()
{
    return QStringLiteral("yyyy-MM-dd");
}

QString ShownDay(const QString &Day)
{
    // A text whose first ten characters fail ISO parsing, such as an empty one or month 13, is
    // returned unchanged.
    const QDate D = QDate::fromString(Day.left(10), Qt::ISODate);
    return D.isValid() ? D.toString(ShownDayFormat()) : Day;
}

QString TestStatusText(const TTestRow &T)
{
    const auto Tr = [](const char *Text) { return QCoreApplication::translate("TestStatus", Text); };
    // An approval outranks running, so an approved test reads as approved whatever Status says.
    if (T.ReportStatus == QLatin1String("Approved"))
        return Tr(QT_TRANSLATE_NOOP("TestStatus", "approved (Rev %1)")).arg(T.ReportRev);
    if (T.Running())
        return T.Hits != 0 ? Tr(QT_TRANSLATE_NOOP("TestStatus", "RUNNING"))
                           : Tr(QT_TRANSLATE_NOOP("TestStatus", "RUNNING - no hits yet"));
    if (T.ReportRev > 0)
        return Tr(QT_TRANSLATE_NOOP("TestStatus", "stopped - draft Rev %1")).arg(T.ReportRev);
    return Tr(QT_TRANSLATE_NOOP("TestStatus", "stopped - draft"));
}

bool MarkTarget(const QList<TTestRow> &Tests, qint64 SelectedId, TTestRow &T)
{
    // Cleared first, so T is empty on every false return.
    T = TTestRow();
    for (const TTestRow &R : Tests) {
        // The selected test wins only while it runs; a selected stopped test falls through to the
        // search below.
        if (R.Id == SelectedId && R.Running()) {
            T = R;
            return true;
        }
    }
    const TTestRow *Only = nullptr;
    int Running = 0;
    for (const TTestRow &R : Tests) {
        if (R.Running()) {
            ++Running;
            Only = &R;
        }
    }
    // Zero or several running tests give no target; Only points into Tests, which outlives this
    // call.
    if (Running != 1)
        return false;
    T = *Only;
    return true;
}

QString NoHitsReason(const TTestRow &T)
{
    if (T.Running())
        return QCoreApplication::translate("TestStatus",
                                           "no hits from Ekovar %1 yet: check the sensor signal (or the "
                                           "microphone if the Ekovar listens to one)")
            .arg(T.AgentId);
    return QCoreApplication::translate("TestStatus",
                                       "no AE hits were recorded: Ekovar %1 heard nothing during this test")
        .arg(T.AgentId);
}
