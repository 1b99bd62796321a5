/*
 * A table model over a row list owned elsewhere, showing only the first FCount rows announced at
 * the last reset, insert or removal. Apply turns one list into the next by test id: it removes the
 * runs of rows that are gone, inserts the runs of new rows, then lets ApplyChanges announce rows
 * whose fields differ, and falls back to a reset when ids repeat or kept rows change order. Search
 * keys sit in FKeys beside the rows, null until SearchKeyAt folds them. SearchKeys, run where a
 * list is read, reuses the keys of unchanged rows. The alarm-level hash drives the id column's
 * mark and the tooltips.
 */
#include "TestsModel.h"

#include "AlarmLevels.h"
#include "SearchKeys.h"

#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QLocale>

#include <algorithm>
#include <utility>
#include <vector>

// The default QLocale gives the user's decimal separator, so 12.345 with one decimal reads "12.3",
// or "12,3" under a German locale.
QString FormatFixed(double Value, int Decimals)
{
    // QLocale() is the system locale unless a test sets another default.
    QLocale Loc;
    Loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return Loc.toString(Value, 'f', Decimals);
}

namespace {

// A square of the alarm level's colour before the test's id.
QIcon LevelMark(int Level)
{
    // Each level's icon is drawn once and then served from this hash.
    static QHash<int, QIcon> Marks;
    auto It = Marks.find(Level);
    if (It == Marks.end()) {
        QPixmap P(10, 10);
        P.fill(alarmlevels::LevelColor(Level));
        It = Marks.insert(Level, QIcon(P));
    }
    return *It;
}

// The samples are the widest texts a cell usually holds, so that times keep their seconds.
const QList<TListColumn> ColumnTable = {
    {QT_TRANSLATE_NOOP("Columns", "Test"), 55, false, "99999"},
    {QT_TRANSLATE_NOOP("Columns", "Ekovar"), 70, false, "9999"},
    {QT_TRANSLATE_NOOP("Columns", "Title"), 170, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Object"), 140, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Operator"), 100, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Started (UTC)"), 130, false, "2026-12-31 23:59:59"},
    {QT_TRANSLATE_NOOP("Columns", "Stopped (UTC)"), 130, false, "2026-12-31 23:59:59"},
    // Its sample is translated: German's widest status runs longer than English's.
    {QT_TRANSLATE_NOOP("Columns", "Status"), 140, false,
     QT_TRANSLATE_NOOP("ColumnSamples", "approved (Rev 12)")},
    {QT_TRANSLATE_NOOP("Columns", "Hits"), 55, true, "99999"},
    {QT_TRANSLATE_NOOP("Columns", "Cracks"), 55, true, "99999"},
    {QT_TRANSLATE_NOOP("Columns", "Leaks"), 50, true, "99999"},
    {QT_TRANSLATE_NOOP("Columns", "Marks"), 50, true, "999"},
    {QT_TRANSLATE_NOOP("Columns", "Max dB"), 60, true, "99.9"},
};

} // namespace

TTestsModel::TTestsModel(QList<TTestRow> &Rows, TStatusFn Status, QObject *Parent)
    : QAbstractTableModel(Parent), FRows(Rows), FStatus(std::move(Status))
{
}

void TTestsModel::Reset()
{
    // Empty keys fail ResetWith's size check unless the list is empty too, so every key starts
    // null and is built on first search.
    ResetWith({});
}

void TTestsModel::ResetWith(QList<QByteArray> Keys)
{
    beginResetModel();
    FCount = int(FRows.size());
    // Keys of any other size are dropped for a list of null keys, one per row.
    FKeys = Keys.size() == FCount ? std::move(Keys) : QList<QByteArray>(FCount);
    endResetModel();
}

QList<QByteArray> TTestsModel::SearchKeys(const QList<TTestRow> &Rows, const TStatusFn &Status,
                                          const QList<TTestRow> &Old, const QList<QByteArray> &OldKeys)
{
    // Old keys are reusable only when they line up with Old. InStep means the same ids at the same
    // places, so row I's old key is at I; otherwise a hash finds it by id.
    const bool Reuse = Old.size() == OldKeys.size() && !Old.isEmpty();
    bool InStep = Reuse && Old.size() == Rows.size();
    for (int I = 0; I < Rows.size() && InStep; ++I)
        InStep = Old.at(I).Id == Rows.at(I).Id;
    // A repeated old id keeps its last row here; SameRow below still decides whether that row's
    // key fits.
    QHash<qint64, int> OldRow;
    if (Reuse && !InStep) {
        OldRow.reserve(Old.size());
        for (int I = 0; I < Old.size(); ++I)
            OldRow.insert(Old.at(I).Id, I);
    }
    QList<QByteArray> Keys;
    Keys.reserve(Rows.size());
    for (int I = 0; I < Rows.size(); ++I) {
        const TTestRow &T = Rows.at(I);
        const int J = !Reuse ? -1 : InStep ? I : OldRow.value(T.Id, -1);
        // A key is reused only when it was built and the row matches in every field SameRow
        // compares; anything else is folded afresh with its status text.
        if (J >= 0 && !OldKeys.at(J).isNull() && SameRow(Old.at(J), T))
            Keys << OldKeys.at(J);
        else
            Keys << TestSearchKey(T, Status ? Status(T) : QString());
    }
    return Keys;
}

const QByteArray &TTestsModel::SearchKeyAt(int Row) const
{
    // Rows outside the announced range get this empty key rather than an index error.
    static const QByteArray None;
    if (Row < 0 || Row >= FCount || Row >= FRows.size())
        return None;
    if (FKeys.size() != FCount)
        FKeys.resize(FCount);
    // The key is built into the mutable FKeys on first use, so the reference returned stays valid
    // until FKeys changes.
    QByteArray &Key = FKeys[Row];
    if (Key.isNull())
        Key = TestSearchKey(FRows.at(Row), FStatus ? FStatus(FRows.at(Row)) : QString());
    return Key;
}

bool TTestsModel::SameRow(const TTestRow &A, const TTestRow &B)
{
    // Apply announces, and SearchKeys refolds, only rows that differ in these fields; a TTestRow
    // field left out here changes neither.
    return A.Id == B.Id && A.Company == B.Company && A.AgentId == B.AgentId && A.Title == B.Title &&
           A.ObjectName == B.ObjectName && A.OperatorName == B.OperatorName && A.Notes == B.Notes &&
           A.StartedUtc == B.StartedUtc && A.StoppedUtc == B.StoppedUtc && A.Status == B.Status &&
           A.Hits == B.Hits && A.Cracks == B.Cracks && A.Leaks == B.Leaks && A.Marks == B.Marks &&
           A.MaxAmpDb == B.MaxAmpDb && A.Conclusion == B.Conclusion && A.ReportStatus == B.ReportStatus &&
           A.ReportRev == B.ReportRev && A.ApprovedBy == B.ApprovedBy;
}

namespace {

// Whether A comes before B in a list whose ids run up (Up) or down.
bool IdBefore(qint64 A, qint64 B, bool Up)
{
    return Up ? A < B : A > B;
}

// The test is strict, so a list that holds an id twice never runs, and goes to the sorted path
// below.
bool IdsRun(const QList<TTestRow> &Rows, bool Up)
{
    for (int I = 1; I < Rows.size(); ++I)
        if (!IdBefore(Rows.at(I - 1).Id, Rows.at(I).Id, Up))
            return false;
    return true;
}

// NewAt[i]: the row of New with Old[i]'s id, or -1 when it is gone. False when New names an id
// twice. Lists in id order (the server sends the newest first) are walked side by side; others
// are sorted by id first.
bool PlaceOldRows(const QList<TTestRow> &Old, const QList<TTestRow> &New, std::vector<int> &NewAt)
{
    // Empty lists count as running both ways, so they return here with every entry -1.
    NewAt.assign(size_t(Old.size()), -1);
    for (bool Up : {false, true})
        if (IdsRun(Old, Up) && IdsRun(New, Up)) {
            // A merge walk. Old ids 9,7,5 and New 10,9,5 running down give NewAt = [1, -1, 2].
            for (int O = 0, N = 0; O < Old.size() && N < New.size();) {
                if (IdBefore(Old.at(O).Id, New.at(N).Id, Up))
                    ++O;
                else if (IdBefore(New.at(N).Id, Old.at(O).Id, Up))
                    ++N;
                else
                    NewAt[size_t(O++)] = N++;
            }
            return true;
        }
    using TIdRow = std::pair<qint64, int>;
    std::vector<TIdRow> NewIds(size_t(New.size())), OldIds(size_t(Old.size()));
    for (int I = 0; I < New.size(); ++I)
        NewIds[size_t(I)] = {New.at(I).Id, I};
    for (int I = 0; I < Old.size(); ++I)
        OldIds[size_t(I)] = {Old.at(I).Id, I};
    // Sorting pairs of id and row keeps each row's place, so NewAt is still filled by old row.
    std::sort(NewIds.begin(), NewIds.end());
    std::sort(OldIds.begin(), OldIds.end());
    for (size_t I = 1; I < NewIds.size(); ++I)
        if (NewIds[I].first == NewIds[I - 1].first)
            return false;
    // N stays put on a match, so an old id held twice maps both rows to one new row, and Apply's
    // order check then fails.
    for (size_t O = 0, N = 0; O < OldIds.size() && N < NewIds.size();) {
        if (OldIds[O].first < NewIds[N].first)
            ++O;
        else if (NewIds[N].first < OldIds[O].first)
            ++N;
        else
            NewAt[size_t(OldIds[O++].second)] = NewIds[N].second;
    }
    return true;
}

} // namespace

bool TTestsModel::Apply(QList<TTestRow> New, QList<QByteArray> Keys)
{
    // Keys of another size are replaced by nulls, so those rows' keys are built later.
    if (Keys.size() != New.size())
        Keys = QList<QByteArray>(New.size());
    if (FKeys.size() != FCount)
        FKeys.resize(FCount);
    // The usual reload: the same tests in the same order, some of them changed.
    bool SameIds = FCount == FRows.size() && FRows.size() == New.size();
    for (int I = 0; I < New.size() && SameIds; ++I)
        SameIds = FRows.at(I).Id == New.at(I).Id;
    if (SameIds)
        return ApplyChanges(New, Keys);

    std::vector<int> &NewAt = FNewAt;
    // If FRows has changed size behind the model since it last announced rows, Unique is false and
    // the list is rebuilt by a reset.
    bool Unique = FCount == FRows.size() && PlaceOldRows(FRows, New, NewAt);
    // What stays must keep its order among the new rows; a server that reorders gets a rebuild (as
    // does an old list that held one id twice).
    for (int I = 0, Last = -1; I < int(NewAt.size()) && Unique; ++I) {
        if (NewAt[size_t(I)] < 0)
            continue;
        Unique = NewAt[size_t(I)] > Last;
        Last = NewAt[size_t(I)];
    }
    if (!Unique) {
        FRows = std::move(New);
        ResetWith(std::move(Keys));
        return true;
    }

    bool Changed = false;
    // Rows that are gone, in runs from the end so that the earlier positions stay valid.
    for (int End = int(FRows.size()); End > 0;) {
        if (NewAt[size_t(End - 1)] >= 0) {
            --End;
            continue;
        }
        int Start = End - 1;
        while (Start > 0 && NewAt[size_t(Start - 1)] < 0)
            --Start;
        beginRemoveRows({}, Start, End - 1);
        FRows.remove(Start, End - Start);
        FKeys.remove(Start, End - Start);
        FCount = int(FRows.size());
        endRemoveRows();
        Changed = true;
        End = Start;
    }

    // New rows, in runs, at their places.
    for (int I = 0; I < New.size();) {
        if (I < FRows.size() && FRows.at(I).Id == New.at(I).Id) {
            ++I;
            continue;
        }
        int End = I;
        while (End < New.size() && (I >= FRows.size() || FRows.at(I).Id != New.at(End).Id))
            ++End;
        beginInsertRows({}, I, End - 1);
        // Placeholders go in first and are then filled with New's rows and keys.
        FRows.insert(I, End - I, TTestRow());
        FKeys.insert(I, End - I, QByteArray());
        for (int K = I; K < End; ++K) {
            FRows[K] = New.at(K);
            FKeys[K] = Keys.at(K);
        }
        FCount = int(FRows.size());
        endInsertRows();
        Changed = true;
        I = End;
    }

    // FRows now matches New place by place. ApplyChanges stands first so it always runs; inserted
    // rows already equal New, so only kept rows that changed are announced.
    return ApplyChanges(New, Keys) || Changed;
}

bool TTestsModel::ApplyChanges(QList<TTestRow> &New, QList<QByteArray> &Keys)
{
    bool Changed = false;
    // Rows whose contents changed, announced in runs.
    for (int I = 0; I < FRows.size();) {
        // This relies on FRows and New having the same size and ids. Changed rows are moved out of
        // New and Keys, which the caller must not use afterwards.
        if (SameRow(FRows.at(I), New.at(I))) {
            ++I;
            continue;
        }
        int End = I;
        while (End < FRows.size() && !SameRow(FRows.at(End), New.at(End))) {
            FRows[End] = std::move(New[End]);
            FKeys[End] = std::move(Keys[End]);
            ++End;
        }
        // One signal covers each run, across every column, for the display role only.
        emit dataChanged(index(I, 0), index(End - 1, ColumnCount - 1), {Qt::DisplayRole});
        Changed = true;
        I = End;
    }
    return Changed;
}

void TTestsModel::RowChanged(int Row)
{
    if (Row < 0 || Row >= FCount)
        return;
    // Clearing the key makes the next search fold the refreshed row again.
    if (Row < FKeys.size())
        FKeys[Row] = QByteArray();
    emit dataChanged(index(Row, 0), index(Row, ColumnCount - 1), {Qt::DisplayRole});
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
        // Without hits there is no amplitude, so the cell stays blank.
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
        // Only the status column pays for the status text.
        return CellText(T, Index.column(), Index.column() == colStatus && FStatus ? FStatus(T) : QString());
    case Qt::TextAlignmentRole:
        return int((ColumnTable[Index.column()].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case IdRole:
        return T.Id;
    case Qt::DecorationRole:
        // Only the id column carries the mark; -1 means no unacknowledged alarm.
        if (Index.column() == colTest)
            if (const int Level = FAlarmLevels.value(T.Id, -1); Level >= 0)
                return LevelMark(Level);
        return {};
    case Qt::ToolTipRole:
        // The texts that yield their width to the numbers are read whole here.
        if (const int C = Index.column();
            C == colTitle || C == colObject || C == colOperator || C == colStatus)
            return CellText(T, C, C == colStatus && FStatus ? FStatus(T) : QString());
        // Other columns' tooltips fall through to the alarm description, so any cell of a marked
        // row says its level.
        [[fallthrough]];
    case Qt::AccessibleDescriptionRole:
        if (const int Level = FAlarmLevels.value(T.Id, -1); Level >= 0)
            return QCoreApplication::translate("TTestsModel",
                                               "%1 not acknowledged: see the banner or the Watch tab")
                .arg(alarmlevels::LevelCaption(Level));
        return {};
    default:
        return {};
    }
}

void TTestsModel::SetAlarmLevels(const QHash<qint64, int> &Levels)
{
    // An identical hash repaints nothing; otherwise only the id column is announced, for its mark
    // and tooltip.
    if (Levels == FAlarmLevels)
        return;
    FAlarmLevels = Levels;
    if (FCount > 0)
        emit dataChanged(index(0, colTest), index(FCount - 1, colTest),
                         {Qt::DecorationRole, Qt::ToolTipRole});
}

QVariant TTestsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= ColumnCount)
        return {};
    if (Role == Qt::DisplayRole)
        return ColumnCaption(ColumnTable[Section]);
    // The untranslated caption, which the CSV header takes whatever language is shown.
    if (Role == CaptionKeyRole)
        return QString::fromLatin1(ColumnTable[Section].Caption);
    if (Role == Qt::TextAlignmentRole)
        return int((ColumnTable[Section].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TTestsModel::flags(const QModelIndex &Index) const
{
    // No item is editable, and ItemNeverHasChildren keeps the view from asking about child rows.
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}
