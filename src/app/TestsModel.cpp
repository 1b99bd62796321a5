#include "TestsModel.h"

#include <QLocale>

QString FormatFixed(double Value, int Decimals)
{
    // QLocale() is the system locale unless a test sets another default.
    QLocale Loc;
    Loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return Loc.toString(Value, 'f', Decimals);
}

namespace {

struct TColumnDef
{
    const char *Caption;
    int Width;
    bool Right;
};

constexpr TColumnDef Columns[TTestsModel::ColumnCount] = {
    {"Test", 55, false},           {"Ekovar", 70, false},    {"Title", 170, false},
    {"Object", 140, false},        {"Operator", 100, false}, {"Started (UTC)", 130, false},
    {"Stopped (UTC)", 130, false}, {"Status", 140, false},   {"Hits", 55, true},
    {"Cracks", 55, true},          {"Leaks", 50, true},      {"Marks", 50, true},
    {"Max dB", 60, true},
};

} // namespace

TTestsModel::TTestsModel(const QList<TTestRow> &Rows, TStatusFn Status, QObject *Parent)
    : QAbstractTableModel(Parent), FRows(Rows), FStatus(std::move(Status))
{
}

void TTestsModel::Reset()
{
    beginResetModel();
    FCount = int(FRows.size());
    endResetModel();
}

void TTestsModel::RowChanged(int Row)
{
    if (Row < 0 || Row >= FCount)
        return;
    emit dataChanged(index(Row, 0), index(Row, ColumnCount - 1), {Qt::DisplayRole});
}

int TTestsModel::ColumnWidth(int Column)
{
    return Column >= 0 && Column < ColumnCount ? Columns[Column].Width : 0;
}

QString TTestsModel::CellText(const TTestRow &T, int Column, const QString &StatusText)
{
    switch (Column) {
    case colTest:
        return QString::number(T.Id);
    case colEkovar:
        return QString::number(T.AgentId);
    case colTitle:
        return T.Title;
    case colObject:
        return T.ObjectName;
    case colOperator:
        return T.OperatorName;
    case colStarted:
        return T.StartedUtc;
    case colStopped:
        return T.StoppedUtc;
    case colStatus:
        return StatusText;
    case colHits:
        return QString::number(T.Hits);
    case colCracks:
        return QString::number(T.Cracks);
    case colLeaks:
        return QString::number(T.Leaks);
    case colMarks:
        return QString::number(T.Marks);
    case colMaxDb:
        return T.Hits > 0 ? FormatFixed(T.MaxAmpDb, 1) : QString();
    default:
        return {};
    }
}

int TTestsModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : FCount;
}

int TTestsModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TTestsModel::data(const QModelIndex &Index, int Role) const
{
    const int Row = Index.row();
    // FRows belongs to the window and may shrink before the next reset reaches the view.
    if (!Index.isValid() || Row >= FRows.size() || Row >= FCount)
        return {};
    const TTestRow &T = FRows[Row];
    switch (Role) {
    case Qt::DisplayRole:
        return CellText(T, Index.column(), Index.column() == colStatus && FStatus ? FStatus(T) : QString());
    case Qt::TextAlignmentRole:
        return int((Columns[Index.column()].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case IdRole:
        return T.Id;
    default:
        return {};
    }
}

QVariant TTestsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= ColumnCount)
        return {};
    if (Role == Qt::DisplayRole)
        return QString::fromLatin1(Columns[Section].Caption);
    if (Role == Qt::TextAlignmentRole)
        return int((Columns[Section].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TTestsModel::flags(const QModelIndex &Index) const
{
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}
