#pragma once

#include "AELabContract.h"

#include <QAbstractProxyModel>
#include <QByteArray>
#include <QByteArrayMatcher>
#include <QCollator>
#include <QCollatorSortKey>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QAbstractItemModel;
class TTestsModel;

// Search, status choice and column sort over the tests list (TTestsModel as the source; any flat
// model with the same columns works, its search keys then built here from the cells).
//
// Its own flat proxy rather than a sort/filter proxy: the rows shown are one vector of source rows,
// made by walking the column's order once (worked out when the column is first sorted and kept up to
// date as rows change), so a keystroke costs a substring search per row it has to look at and no
// comparisons at all. A text that extends the previous one looks only at the rows shown.
//
// Changes reach the view as row removals and insertions where the rows that stay keep their order
// (the view keeps its scroll position and selection), and as one layout change otherwise.
class TTestsFilter : public QAbstractProxyModel
{
public:
    enum class TStatusChoice
    {
        All,
        Running,
        Drafts,
        Approved
    };

    // The test behind a source row, or nullptr when there is none (the status choice needs the
    // record's own fields, not the status text shown).
    using TRowAt = std::function<const TTestRow *(int SourceRow)>;
    explicit TTestsFilter(TRowAt RowAt, QObject *Parent = nullptr);

    void setSourceModel(QAbstractItemModel *Source) override;

    // Words separated by white space; a row is shown when each word occurs in its id, Ekovar,
    // title, object, operator or status text.
    void SetSearchText(const QString &Text);
    void SetStatusChoice(TStatusChoice Choice);

    // Names kept in the settings file and shown in the choice box, in the enum's order.
    static QStringList StatusChoiceNames();
    static QString StatusChoiceName(TStatusChoice Choice);
    // The choice as the window shows it, in the language in use; never stored.
    static QString StatusChoiceShown(TStatusChoice Choice);
    static std::optional<TStatusChoice> StatusChoiceFromName(const QString &Name);

    // Column -1: the source's order. Equal keys keep the source's order ascending, the reverse
    // descending.
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

    QModelIndex index(int Row, int Column, const QModelIndex &Parent = {}) const override;
    QModelIndex parent(const QModelIndex &Child) const override;
    QModelIndex sibling(int Row, int Column, const QModelIndex &Index) const override;
    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    bool hasChildren(const QModelIndex &Parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &Proxy) const override;
    QModelIndex mapFromSource(const QModelIndex &Source) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    const QByteArray &SearchKey(int SourceRow) const;
    bool Matches(int SourceRow) const;
    bool StatusMatches(int SourceRow) const;
    bool TextSort() const;
    // Makes the row's key of FSortColumn; true when it differs from the one it had.
    bool MakeSortKey(int SourceRow);
    bool KeyLess(int L, int R) const;
    void OrderAll();
    // Makes FNext the rows FAccepted lets through, in the order shown.
    void ShownInOrder();
    // Makes FShown FNext and tells the view.
    void Publish();
    void PublishAsLayout(bool OnlyOrder);
    void FilterChanged(bool Narrowing);
    void Rebuild();
    void SourceAboutToRemove(const QModelIndex &Parent, int First, int Last);
    void SourceRemoved(const QModelIndex &Parent, int First, int Last);
    void SourceInserted(const QModelIndex &Parent, int First, int Last);
    void SourceChanged(const QModelIndex &TopLeft, const QModelIndex &BottomRight);
    void SourceAboutToReset();
    void SourceReset();
    const std::vector<int> &ProxyRows() const;

    TRowAt FRowAt;
    TTestsModel *FModel = nullptr; // the source when it is one: its search keys are used
    QString FSearchText;
    QStringList FWords;
    std::vector<QByteArrayMatcher> FMatchers;
    TStatusChoice FChoice = TStatusChoice::All;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    QCollator FCollator;
    // Per source row, each in a vector of its own so that a walk over one of them stays in the
    // cache: whether the search and choice let the row through; its search key when the source is
    // not a TTestsModel (built on first use); its key of FSortColumn, a number for numbers and times
    // (FNumber) or a collation key for text (FText), the other vector left empty.
    std::vector<char> FAccepted;
    mutable std::vector<QByteArray> FOwnKeys;
    std::vector<double> FNumber;
    std::vector<std::optional<QCollatorSortKey>> FText;
    // Every source row in FSortColumn's ascending order (empty when not sorted).
    std::vector<int> FOrdered;
    // Proxy row -> source row.
    std::vector<int> FShown;
    // What FShown becomes next, and which source rows are in FShown and in FNext: kept from one
    // change to the next so that a change of a few rows does not allocate three lists of all of them.
    std::vector<int> FNext;
    std::vector<char> FInOld, FInNew;
    // Source row -> proxy row or -1, made again from FShown when asked after a change.
    mutable std::vector<int> FProxyRow;
    mutable bool FProxyRowValid = false;
    bool FResetting = false;
};
