#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// A table as CSV text: one header row, then rows of cells, written as UTF-8 with CRLF line ends and
// quoted by RFC 4180 (a cell holding a comma, a quote, a line break or outer spaces is enclosed in
// quotes, its quotes doubled). Every cell passes Text's guard on its way in, numbers aside, so no
// export can hand a spreadsheet a formula. The helpers format values the same way whatever the
// user's locale, so that the file reads the same on every machine.
class TCsvWriter
{
public:
    explicit TCsvWriter(const QStringList &Header);

    // Rows shorter than the header are padded with empty cells; longer ones are kept whole.
    void AddRow(const QStringList &Cells);
    int RowCount() const { return FRows; }
    const QByteArray &Bytes() const { return FBytes; }

    static QString Quoted(const QString &Cell);
    // A cell of free text from the server or a file (a title, a mark, a name). Text that begins as a
    // spreadsheet formula does (=, +, -, @, a tab or a carriage return) gets an apostrophe before
    // it, so that opening the file shows the text and never runs it.
    static QString Text(const QString &Cell);
    // A cell as the file holds it: a number as Number writes it stays as it is (a sign is no formula
    // there), anything else passes Text.
    static QString Guarded(const QString &Cell);
    // "." as the decimal sign, no group separators; Decimals < 0 gives the shortest exact form.
    static QString Number(double Value, int Decimals = -1);
    // ISO 8601 in UTC with milliseconds: 2025-05-01T10:00:09.250Z; empty for an invalid time.
    static QString UtcTime(const QDateTime &Time);
    static QString UtcTime(qint64 MsSinceEpoch);

private:
    void Append(const QStringList &Cells);

    QByteArray FBytes;
    qsizetype FColumns;
    int FRows = 0;
};
