#pragma once

#include <QHash>

#include "AELabContract.h"
#include "ListViews.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

// Fixed-point text as the lists show numbers: the user's decimal separator, no digit grouping.
QString FormatFixed(double Value, int Decimals);

// The tests list over the window's own FTests: row i is FTests[i]. Cells are formatted only when a
// row is drawn, so a list of 100 000 tests fills as fast as one of 100.
class TTestsModel : public QAbstractTableModel
{
public:
    enum TColumn
    {
        colTest,
        colEkovar,
        colTitle,
        colObject,
        colOperator,
        colStarted,
        colStopped,
        colStatus,
        colHits,
        colCracks,
        colLeaks,
        colMarks,
        colMaxDb,
        ColumnCount
    };
    static constexpr int IdRole = Qt::UserRole;
    // A column's caption in English whatever the language shown: the CSV header.
    static constexpr int CaptionKeyRole = Qt::UserRole + 1;

    using TStatusFn = std::function<QString(const TTestRow &)>;
    TTestsModel(QList<TTestRow> &Rows, TStatusFn Status, QObject *Parent = nullptr);

    // The rows were replaced: the view is rebuilt from them. Their search keys are built when first
    // asked for.
    void Reset();
    // Makes the rows New by row identity (the test id): rows gone are removed, new rows inserted,
    // changed rows announced; an unchanged list announces nothing, so the view keeps its scroll
    // position, current row and selection. Returns true when anything changed.
    // Keys, when given, are New's search keys (SearchKeys), made where the list was read so that the
    // window's thread does not fold 100 000 texts; a list of another size is ignored.
    bool Apply(QList<TTestRow> New, QList<QByteArray> Keys = {});
    // Rows found unchanged in Old (the list shown when the read began; OldKeys its keys, KeysNow) share
    // their key, so that a reload makes, and later frees, keys only for the tests that changed.
    static QList<QByteArray> SearchKeys(const QList<TTestRow> &Rows, const TStatusFn &Status,
                                        const QList<TTestRow> &Old = {},
                                        const QList<QByteArray> &OldKeys = {});
    // The keys as they are, null where not built: a shared copy another thread may read.
    QList<QByteArray> KeysNow() const { return FKeys; }
    // The row's search key (TestSearchKey), built now if it was not.
    const QByteArray &SearchKeyAt(int Row) const;
    static bool SameRow(const TTestRow &A, const TTestRow &B);
    // One row was refreshed in place; the rest of the list is not touched.
    void RowChanged(int Row);
    // The tests with an alarm nobody has acknowledged yet, by id, with its level: their rows carry a
    // mark of the level's colour and say it.
    void SetAlarmLevels(const QHash<qint64, int> &Levels);
    int AlarmLevel(qint64 TestId) const { return FAlarmLevels.value(TestId, -1); }

    static const QList<TListColumn> &Columns();
    static QString CellText(const TTestRow &T, int Column, const QString &StatusText);

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;

private:
    void ResetWith(QList<QByteArray> Keys);
    // Rows already in New's order and place: those that differ take New's, announced in runs.
    bool ApplyChanges(QList<TTestRow> &New, QList<QByteArray> &Keys);

    QList<TTestRow> &FRows;
    TStatusFn FStatus;
    // The row count as of the last reset: the view must not learn of rows the model never announced.
    int FCount = 0;
    // Search keys in step with FRows; a null string is a key not built yet.
    mutable QList<QByteArray> FKeys;
    // Apply's map of old rows to new ones, kept for the next reload: a list of 100 000 rows freed
    // just before makes a fresh allocation of its size slow.
    std::vector<int> FNewAt;
    QHash<qint64, int> FAlarmLevels;
};
