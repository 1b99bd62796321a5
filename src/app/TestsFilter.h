#pragma once

#include "AELabContract.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QAbstractItemModel;

// Search text as the filter compares it: compatibility-decomposed, combining marks dropped, case
// folded, and "ß" written "ss" (so "Straße" is found by "strasse" and "STRASSE" alike).
QString FoldForSearch(const QString &Text);

// How a column of the tests list compares and exports.
enum class TTestsColumnKind
{
    Text,
    Number,
    Time
};
TTestsColumnKind TestsColumnKind(int Column);

// A server time text ("2024-03-01 08:00:00", optionally ".mmm", "T" and "Z") as milliseconds on one
// monotonic scale; nullopt when it cannot be read. Only the order of the results means anything.
std::optional<qint64> UtcSortKey(const QString &Utc);
// The same text as ISO 8601 UTC ("2024-03-01T08:00:00Z"); the text itself when it cannot be read.
QString UtcToIso(const QString &Utc);

// The rows a view of the tests list shows, for export: a header row, then one row per shown row,
// numbers with "." whatever the user's locale, times in ISO 8601 UTC. Shown is the tests model or a
// proxy over it (the filter), in the order and with the rows the user sees.
QList<QStringList> TestsCsvRows(const QAbstractItemModel &Shown);

// Search, status choice and column sort over the tests list (TTestsModel as the source).
//
// Every row's folded search key and the sort key of the sorted column are kept per source row and
// dropped only when the source says that row changed (dataChanged, inserts, removes, reset), so a
// keystroke costs a substring search per row, and a text that extends the previous one looks only
// at the rows the previous one let through.
class TTestsFilter : public QSortFilterProxyModel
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
    QString SearchText() const { return FSearchText; }
    void SetStatusChoice(TStatusChoice Choice);
    TStatusChoice StatusChoice() const { return FChoice; }

    // Names kept in the settings file and shown in the choice box, in the enum's order.
    static QStringList StatusChoiceNames();
    static QString StatusChoiceName(TStatusChoice Choice);
    static std::optional<TStatusChoice> StatusChoiceFromName(const QString &Name);

    // Builds every row's search key now (for instance when the search box gets the focus), so the
    // first keystroke costs no more than the next.
    void PrepareSearch() const;

protected:
    bool filterAcceptsRow(int SourceRow, const QModelIndex &SourceParent) const override;
    bool lessThan(const QModelIndex &Left, const QModelIndex &Right) const override;

private:
    struct TRowKeys
    {
        QString Search;
        bool HasSearch = false;
        // The verdict of the filter generation Gen, the base a narrowing text starts from.
        bool Accepted = false;
        quint32 Gen = 0;
        // Sort key of FKeyColumn: Number for numbers and times, Text for text columns.
        bool HasSort = false;
        double Number = 0;
        std::optional<QCollatorSortKey> Text;
    };

    TRowKeys &Keys(int SourceRow) const;
    const QString &SearchKey(int SourceRow) const;
    void SortKey(int SourceRow, int Column, const QLocale &Loc) const;
    bool KeyLess(int L, int R) const;
    void RankRows(int Column) const;
    bool StatusMatches(int SourceRow) const;
    bool WordsMatch(const QString &Key) const;
    void FilterChanged(bool Narrowing);
    void DropRows(int First, int Last);
    void DropAll();

    TRowAt FRowAt;
    QString FSearchText;
    QStringList FWords;
    TStatusChoice FChoice = TStatusChoice::All;
    // Generation of the current filter; a narrowing change may trust verdicts of FBaseGen.
    quint32 FGen = 1;
    quint32 FBaseGen = 0;
    QCollator FCollator;
    mutable std::vector<TRowKeys> FKeys;
    mutable int FKeyColumn = -1;
    mutable bool FRanked = false;
    // Per source row, its position in FKeyColumn's order when the ranks were made; -1 for a row
    // inserted or changed since. Apart from FKeys so that a sort's comparisons stay in the cache.
    mutable std::vector<int> FRanks;
};
