#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

class QAbstractItemModel;

// How a column of the tests list compares and exports.
enum class TTestsColumnKind
{
    Text,
    Number,
    Time
};
TTestsColumnKind TestsColumnKind(int Column);

// A number as the list shows it: the user's decimal separator; the C locale as a second try.
std::optional<double> ReadShownNumber(const QString &Text, const QLocale &Loc = QLocale());

// The rows a view of the tests list shows, for export: a header row, then one row per shown row,
// numbers with "." whatever the user's locale, times in ISO 8601 UTC. Shown is the tests model or a
// proxy over it (the filter), in the order and with the rows the user sees.
QList<QStringList> TestsCsvRows(const QAbstractItemModel &Shown);
