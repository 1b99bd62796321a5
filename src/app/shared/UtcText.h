#pragma once

#include <QDateTime>
#include <QString>

// A server time text ("yyyy-MM-dd hh:mm:ss", optionally ".fff" and a zone letter) read by position;
// ".5" is 500 ms and ".05" 50 ms. An impossible date gives an invalid time; an impossible time of day
// gives midnight of that date.
QDateTime UtcToDateTime(const QString &Utc);
