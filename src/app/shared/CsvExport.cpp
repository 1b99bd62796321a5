#include "CsvExport.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

TCsvWriter::TCsvWriter(const QStringList &Header) : FColumns(Header.size())
{
    Append(Header);
}

void TCsvWriter::AddRow(const QStringList &Cells)
{
    if (Cells.size() >= FColumns) {
        Append(Cells);
    } else {
        QStringList Padded = Cells;
        while (Padded.size() < FColumns)
            Padded << QString();
        Append(Padded);
    }
    ++FRows;
}

void TCsvWriter::Append(const QStringList &Cells)
{
    QString Line;
    for (qsizetype I = 0; I < Cells.size(); ++I) {
        if (I > 0)
            Line += QLatin1Char(',');
        Line += Quoted(Guarded(Cells[I]));
    }
    Line += QLatin1String("\r\n");
    FBytes += Line.toUtf8();
}

QString TCsvWriter::Quoted(const QString &Cell)
{
    // Outer spaces are quoted too: many readers trim them from bare cells.
    const bool Needs = Cell.contains(QLatin1Char(',')) || Cell.contains(QLatin1Char('"')) ||
                       Cell.contains(QLatin1Char('\n')) || Cell.contains(QLatin1Char('\r')) ||
                       (!Cell.isEmpty() && (Cell.front().isSpace() || Cell.back().isSpace()));
    if (!Needs)
        return Cell;
    QString Out = Cell;
    Out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + Out + QLatin1Char('"');
}

QString TCsvWriter::Text(const QString &Cell)
{
    if (Cell.isEmpty())
        return Cell;
    const QChar First = Cell.front();
    const bool Formula = First == QLatin1Char('=') || First == QLatin1Char('+') ||
                         First == QLatin1Char('-') || First == QLatin1Char('@') ||
                         First == QLatin1Char('\t') || First == QLatin1Char('\r');
    return Formula ? QLatin1Char('\'') + Cell : Cell;
}

QString TCsvWriter::Guarded(const QString &Cell)
{
    // Only a leading sign needs a closer look; a cell of a large export is mostly digits.
    if (Cell.isEmpty() || (Cell.front() != QLatin1Char('-') && Cell.front() != QLatin1Char('+')))
        return Text(Cell);
    static const QRegularExpression Signed(
        QStringLiteral("^[-+](\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?$|^-Inf$"));
    return Signed.match(Cell).hasMatch() ? Cell : Text(Cell);
}

QString TCsvWriter::Number(double Value, int Decimals)
{
    if (!std::isfinite(Value))
        return std::isnan(Value) ? QStringLiteral("NaN")
               : Value > 0       ? QStringLiteral("Inf")
                                 : QStringLiteral("-Inf");
    // The C locale, not QString::number's defaults: those would be right today but are one
    // QLocale::setDefault away from a comma in a German session.
    const QLocale C = QLocale::c();
    QString Text = Decimals < 0 ? C.toString(Value, 'g', QLocale::FloatingPointShortest)
                                : C.toString(Value, 'f', Decimals);
    Text.remove(C.groupSeparator());
    // "-0" and "-0.00" read as a sign error to a person.
    if (Text.startsWith(QLatin1Char('-')) && C.toDouble(Text) == 0)
        Text.remove(0, 1);
    return Text;
}

QString TCsvWriter::UtcTime(const QDateTime &Time)
{
    if (!Time.isValid())
        return {};
    return QLocale::c().toString(Time.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString TCsvWriter::UtcTime(qint64 MsSinceEpoch)
{
    return UtcTime(QDateTime::fromMSecsSinceEpoch(MsSinceEpoch, Qt::UTC));
}
