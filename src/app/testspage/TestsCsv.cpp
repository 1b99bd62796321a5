/*
 * Turns what the tests list shows into export rows, and reads shown numbers back for the filter's
 * sort. Each column has one of three kinds, decided by its index. TestsCsvRows walks the given
 * model in the order it shows its rows and takes each cell's display text. Number cells are
 * rewritten with "." as the decimal point, time cells go through UtcToIso, and text cells are kept
 * as they are.
 */
#include "TestsCsv.h"

#include "TestsModel.h"
#include "UtcText.h"

#include <QAbstractItemModel>

#include <cmath>

// The input is tried as a plain integer, then in the given locale, then in the C locale. In a
// locale with a decimal comma, "12,5" gives 12.5 and "12.5" is read by the C locale. NaN is
// refused so that a sort never meets an unordered key.
std::optional<double> ReadShownNumber(const QString &Text, const QLocale &Loc)
{
    if (Text.isEmpty())
        return std::nullopt;
    bool Ok = false;
    // Whole numbers (six of the seven number columns) without the locale's slower reading.
    const qlonglong Whole = Text.toLongLong(&Ok);
    if (Ok)
        return double(Whole);
    double Value = Loc.toDouble(Text, &Ok);
    if (!Ok)
        Value = QLocale::c().toDouble(Text, &Ok);
    if (!Ok || std::isnan(Value))
        return std::nullopt;
    return Value;
}

namespace {

// Text that cannot be read is returned as it came, and so is empty text. Integers are checked
// first and printed by QString::number, so a 19-digit id never passes through a double.
QString ExportNumber(const QString &Text)
{
    if (Text.isEmpty())
        return Text;
    QLocale C = QLocale::c();
    C.setNumberOptions(QLocale::OmitGroupSeparator);
    bool Ok = false;
    // Integers first, so a large id keeps every digit.
    const qlonglong Whole = QLocale().toLongLong(Text, &Ok);
    if (Ok)
        return QString::number(Whole);
    if (const std::optional<double> Value = ReadShownNumber(Text))
        return C.toString(*Value, 'f', QLocale::FloatingPointShortest);
    return Text;
}

} // namespace

// Any index not listed here is Text, -1 included.
TTestsColumnKind TestsColumnKind(int Column)
{
    switch (Column) {
    case TTestsModel::colTest:
    case TTestsModel::colEkovar:
    case TTestsModel::colHits:
    case TTestsModel::colCracks:
    case TTestsModel::colLeaks:
    case TTestsModel::colMarks:
    case TTestsModel::colMaxDb:
        return TTestsColumnKind::Number;
    case TTestsModel::colStarted:
    case TTestsModel::colStopped:
        return TTestsColumnKind::Time;
    default:
        return TTestsColumnKind::Text;
    }
}

// The header row holds each column's CaptionKeyRole value, not the caption shown on screen.
QList<QStringList> TestsCsvRows(const QAbstractItemModel &Shown)
{
    const int Columns = Shown.columnCount();
    QList<QStringList> Out;
    Out.reserve(Shown.rowCount() + 1);
    QStringList Header;
    for (int C = 0; C < Columns; ++C)
        Header << Shown.headerData(C, Qt::Horizontal, TTestsModel::CaptionKeyRole).toString();
    Out << Header;
    for (int R = 0; R < Shown.rowCount(); ++R) {
        QStringList Row;
        Row.reserve(Columns);
        for (int C = 0; C < Columns; ++C) {
            const QString Text = Shown.data(Shown.index(R, C), Qt::DisplayRole).toString();
            switch (TestsColumnKind(C)) {
            case TTestsColumnKind::Number:
                Row << ExportNumber(Text);
                break;
            case TTestsColumnKind::Time:
                Row << UtcToIso(Text);
                break;
            case TTestsColumnKind::Text:
                Row << Text;
                break;
            }
        }
        Out << Row;
    }
    return Out;
}
