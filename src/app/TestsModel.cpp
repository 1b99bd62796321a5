/*
 * Presents a list of test records held by the caller as a flat table, keeping a cached search key
 * per row alongside. FCount is the row count the view was last told about, and FRows may differ
 * from it until ResetWith or Apply brings the two back in step, so readers check both. Apply turns
 * a fresh list into remove, insert and change signals when the ids are unique and keep their
 * order, and into a full reset otherwise. Search keys are either handed in already built (see
 * SearchKeys) or left null and built on first use by SearchKeyAt; RowChanged nulls one so that it
 * is rebuilt.
 */
#include "TestsModel.h"

#include "TestsFilter.h"

#include <QHash>
#include <QLocale>

// Uses the default locale's decimal mark but no grouping: 1234.56 with 1 decimal gives "1234.6"
// under an English locale and "1234,6" under a German one.
QString FormatFixed(double Value, int Decimals)
{
    // QLocale() is the system locale unless a test sets another default.
    QLocale Loc;
    Loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return Loc.toString(Value, 'f', Decimals);
}

namespace {

// The samples are the widest texts a cell usually holds, so that times keep their seconds.
const QList<TListColumn> ColumnTable = {
    {"Test", 55, false, "99999"},
    {"Ekovar", 70, false, "9999"},
    {"Title", 170, false, ""},
    {"Object", 140, false, ""},
    {"Operator", 100, false, ""},
    {"Started (UTC)", 130, false, "2026-12-31 23:59:59"},
    {"Stopped (UTC)", 130, false, "2026-12-31 23:59:59"},
    {"Status", 140, false, "approved (Rev 12)"},
    {"Hits", 55, true, "99999"},
    {"Cracks", 55, true, "99999"},
    {"Leaks", 50, true, "99999"},
    {"Marks", 50, true, "999"},
    {"Max dB", 60, true, "99.9"},
};

} // namespace

TTestsModel::TTestsModel(QList<TTestRow> &Rows, TStatusFn Status, QObject *Parent)
    : QAbstractTableModel(Parent), FRows(Rows), FStatus(std::move(Status))
{
}

void TTestsModel::Reset()
{
    // An empty key list matches the row count only when there are no rows, so otherwise every key
    // starts null and is built lazily.
    ResetWith({});
}

void TTestsModel::ResetWith(QList<QString> Keys)
{
    beginResetModel();
    // FCount changes only inside the reset, so the view never sees a count ahead of the signals.
    FCount = int(FRows.size());
    // Keys of the wrong length are not trusted: they are replaced by FCount null strings.
    FKeys = Keys.size() == FCount ? std::move(Keys) : QList<QString>(FCount);
    endResetModel();
}

QList<QString> TTestsModel::SearchKeys(const QList<TTestRow> &Rows, const TStatusFn &Status)
{
    // Builds the keys for a whole list the same way SearchKeyAt does, so that they can be handed
    // to ResetWith or Apply; without a Status function the status text is empty.
    QList<QString> Keys;
    Keys.reserve(Rows.size());
    for (const TTestRow &T : Rows)
        Keys << TestSearchKey(T, Status ? Status(T) : QString());
    return Keys;
}

const QString &TTestsModel::SearchKeyAt(int Row) const
{
    // Rows outside FCount or FRows get this shared empty key instead of an index error.
    static const QString None;
    if (Row < 0 || Row >= FCount || Row >= FRows.size())
        return None;
    // FKeys is brought to FCount's length here; any entries added are null.
    if (FKeys.size() != FCount)
        FKeys.resize(FCount);
    QString &Key = FKeys[Row];
    // A null key means not built yet; once built it is kept until RowChanged, Apply or a reset
    // replaces it.
    if (Key.isNull())
        Key = TestSearchKey(FRows[Row], FStatus ? FStatus(FRows[Row]) : QString());
    return Key;
}

bool TTestsModel::SameRow(const TTestRow &A, const TTestRow &B)
{
    // Every field counts, including ones no column prints directly, so a change in any of them
    // still emits dataChanged.
    return A.Id == B.Id && A.Company == B.Company && A.AgentId == B.AgentId && A.Title == B.Title &&
           A.ObjectName == B.ObjectName && A.OperatorName == B.OperatorName && A.Notes == B.Notes &&
           A.StartedUtc == B.StartedUtc && A.StoppedUtc == B.StoppedUtc && A.Status == B.Status &&
           A.Hits == B.Hits && A.Cracks == B.Cracks && A.Leaks == B.Leaks && A.Marks == B.Marks &&
           A.MaxAmpDb == B.MaxAmpDb && A.Conclusion == B.Conclusion && A.ReportStatus == B.ReportStatus &&
           A.ReportRev == B.ReportRev && A.ApprovedBy == B.ApprovedBy;
}

bool TTestsModel::Apply(QList<TTestRow> New, QList<QString> Keys)
{
    // Keys of the wrong length are replaced by nulls, which are built later on demand.
    if (Keys.size() != New.size())
        Keys = QList<QString>(New.size());
    if (FKeys.size() != FCount)
        FKeys.resize(FCount);
    // The diff needs ids that name one row each; a list that repeats one is simply rebuilt.
    QHash<qint64, int> NewRow;
    NewRow.reserve(New.size());
    // Besides unique ids, the diff needs FCount to match FRows, that is, the view's idea of the
    // rows must be current.
    bool Unique = FCount == FRows.size();
    // The insert runs only for an id not yet seen; a duplicate ends the loop with Unique false.
    for (int I = 0; I < New.size() && Unique; ++I)
        Unique = !NewRow.contains(New[I].Id) && (NewRow.insert(New[I].Id, I), true);
    if (!Unique) {
        FRows = std::move(New);
        ResetWith(std::move(Keys));
        return true;
    }

    bool Changed = false;
    // Rows that are gone, in runs from the end so that the earlier positions stay valid.
    for (int End = int(FRows.size()); End > 0;) {
        // A present id just moves End down; an absent one starts a run that grows toward the
        // front. Example: ids [1,2,3,4] becoming [1,4] skip 4, find 3 and 2 absent, and remove
        // rows 1..2 with one signal.
        if (NewRow.contains(FRows[End - 1].Id)) {
            --End;
            continue;
        }
        int Start = End - 1;
        while (Start > 0 && !NewRow.contains(FRows[Start - 1].Id))
            --Start;
        beginRemoveRows({}, Start, End - 1);
        FRows.remove(Start, End - Start);
        FKeys.remove(Start, End - Start);
        FCount = int(FRows.size());
        endRemoveRows();
        Changed = true;
        End = Start;
    }

    // What is left must keep its order among the new rows; a server that reorders gets a rebuild.
    for (int I = 0, Last = -1; I < FRows.size(); ++I) {
        // Every remaining id is in New, so value() finds it, and the new positions must rise
        // strictly. Ids [3,1] against a new list [1,3] give 1 then 0, so the model falls back to a
        // reset.
        const int At = NewRow.value(FRows[I].Id);
        if (At <= Last) {
            FRows = std::move(New);
            ResetWith(std::move(Keys));
            return true;
        }
        Last = At;
    }

    // New rows, in runs, at their places.
    for (int I = 0; I < New.size();) {
        if (I < FRows.size() && FRows[I].Id == New[I].Id) {
            ++I;
            continue;
        }
        int End = I;
        while (End < New.size() && (I >= FRows.size() || FRows[I].Id != New[End].Id))
            ++End;
        beginInsertRows({}, I, End - 1);
        // Blank rows are inserted first and then filled from New, so the list grows once per run.
        FRows.insert(I, End - I, TTestRow());
        FKeys.insert(I, End - I, QString());
        for (int K = I; K < End; ++K) {
            FRows[K] = New[K];
            FKeys[K] = Keys[K];
        }
        FCount = int(FRows.size());
        endInsertRows();
        Changed = true;
        I = End;
    }

    // Rows whose contents changed, announced in runs.
    for (int I = 0; I < FRows.size();) {
        // FRows now holds New's ids in New's order, so the rows can be compared index by index.
        if (SameRow(FRows[I], New[I])) {
            ++I;
            continue;
        }
        int End = I;
        while (End < FRows.size() && !SameRow(FRows[End], New[End])) {
            FRows[End] = std::move(New[End]);
            FKeys[End] = std::move(Keys[End]);
            ++End;
        }
        // Only DisplayRole is named, across every column of the run.
        emit dataChanged(index(I, 0), index(End - 1, ColumnCount - 1), {Qt::DisplayRole});
        Changed = true;
        I = End;
    }
    // True when any signal went out; each reset above also returns true.
    return Changed;
}

void TTestsModel::RowChanged(int Row)
{
    if (Row < 0 || Row >= FCount)
        return;
    // Drops the cached key so that the next SearchKeyAt rebuilds it from the row as it is now.
    if (Row < FKeys.size())
        FKeys[Row] = QString();
    emit dataChanged(index(Row, 0), index(Row, ColumnCount - 1), {Qt::DisplayRole});
}

int TTestsModel::ColumnWidth(int Column)
{
    // Gives 0 for a column outside the table.
    return Column >= 0 && Column < ColumnCount ? ColumnTable[Column].Width : 0;
}

const QList<TListColumn> &TTestsModel::Columns()
{
    return ColumnTable;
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
        // Max dB stays blank for a test without hits, whatever MaxAmpDb holds.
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
        // The status callback runs only for the status column; other columns pass an empty text,
        // which CellText ignores.
        return CellText(T, Index.column(), Index.column() == colStatus && FStatus ? FStatus(T) : QString());
    case Qt::TextAlignmentRole:
        return int((ColumnTable[Index.column()].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case IdRole:
        // Gives the test id as a number, independent of the shown text.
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
        return QString::fromLatin1(ColumnTable[Section].Caption);
    if (Role == Qt::TextAlignmentRole)
        return int((ColumnTable[Section].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TTestsModel::flags(const QModelIndex &Index) const
{
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}
