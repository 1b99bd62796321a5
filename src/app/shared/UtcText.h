#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A time of the local clock as the person's locale writes it in full, without the zone name that
// Qt's long format carries along ("14:05:56", "2:05:56 PM").
QString LocalTimeText(const QTime &Time);

// A server time text ("yyyy-MM-dd hh:mm:ss", optionally ".fff" and a zone letter) read by position
// as UtcTextToMs reads it; ".5" is 500 ms and ".05" 50 ms. An impossible date gives an invalid time;
// an impossible time of day gives midnight of that date.
QDateTime UtcToDateTime(const QString &Utc);

// A server time text ("2024-03-01 08:00:00", optionally ".mmm", "T" and "Z") as milliseconds on one
// monotonic scale; nullopt unless every piece is in range and nothing else follows. Only the order of the
// results means anything.
std::optional<qint64> UtcSortKey(const QString &Utc);
// The same text as ISO 8601 UTC ("2024-03-01T08:00:00Z"); the text itself when it cannot be read.
QString UtcToIso(const QString &Utc);
