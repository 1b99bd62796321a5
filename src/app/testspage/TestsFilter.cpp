/*
 * A flat proxy that filters and sorts the tests list itself. For each source row it keeps an
 * accepted flag, an optional sort key and, when the source is not a TTestsModel, a search key
 * built from the cells. FOrdered holds every source row in sort order, and ShownInOrder takes the
 * accepted ones into FNext. Publish then turns the step from FShown (what views hold) to FNext
 * into row removals and insertions, or into one layout change. Source row signals update these
 * lists in place, any other structural change rebuilds them inside a reset, and FProxyRow, the
 * inverse of FShown, is rebuilt lazily.
 */
#include "TestsFilter.h"

#include "SearchKeys.h"
#include "TestsCsv.h"
#include "TestsModel.h"
#include "UtcText.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The names are what the settings file keeps; the window shows them translated.
const char *const ChoiceNames[] = {
    QT_TRANSLATE_NOOP("TTestsFilter", "All"), QT_TRANSLATE_NOOP("TTestsFilter", "Running"),
    QT_TRANSLATE_NOOP("TTestsFilter", "Drafts"), QT_TRANSLATE_NOOP("TTestsFilter", "Approved")};

} // namespace

// FRowAt gives the record of a source row for the status choice. When it is empty, every choice
// except All hides every row.
TTestsFilter::TTestsFilter(TRowAt RowAt, QObject *Parent)
    : QAbstractProxyModel(Parent), FRowAt(std::move(RowAt))
{
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    // "Tank 9" before "Tank 10", as people number things.
    FCollator.setNumericMode(true);
}

// The source is kept as FModel only when it is a TTestsModel, whose ready search keys are then
// used. Any other source gets keys built from its display text. The whole switch happens inside
// one reset.
void TTestsFilter::setSourceModel(QAbstractItemModel *Source)
{
    beginResetModel();
    if (QAbstractItemModel *Old = sourceModel())
        disconnect(Old, nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(Source);
    FModel = dynamic_cast<TTestsModel *>(Source);
    if (Source) {
        using M = QAbstractItemModel;
        connect(Source, &M::rowsAboutToBeRemoved, this, &TTestsFilter::SourceAboutToRemove);
        connect(Source, &M::rowsRemoved, this, &TTestsFilter::SourceRemoved);
        connect(Source, &M::rowsInserted, this, &TTestsFilter::SourceInserted);
        connect(Source, &M::dataChanged, this, &TTestsFilter::SourceChanged);
        connect(Source, &M::headerDataChanged, this, &M::headerDataChanged);
        // Anything else a flat list of tests does not do: the proxy starts again from the rows.
        connect(Source, &M::modelAboutToBeReset, this, &TTestsFilter::SourceAboutToReset);
        connect(Source, &M::modelReset, this, &TTestsFilter::SourceReset);
        connect(Source, &M::layoutAboutToBeChanged, this, &TTestsFilter::SourceAboutToReset);
        connect(Source, &M::layoutChanged, this, &TTestsFilter::SourceReset);
        connect(Source, &M::rowsAboutToBeMoved, this, &TTestsFilter::SourceAboutToReset);
        connect(Source, &M::rowsMoved, this, &TTestsFilter::SourceReset);
        connect(Source, &M::columnsAboutToBeInserted, this, &TTestsFilter::SourceAboutToReset);
        connect(Source, &M::columnsInserted, this, &TTestsFilter::SourceReset);
        connect(Source, &M::columnsAboutToBeRemoved, this, &TTestsFilter::SourceAboutToReset);
        connect(Source, &M::columnsRemoved, this, &TTestsFilter::SourceReset);
    }
    Rebuild();
    endResetModel();
}

// FResetting pairs each "about to" signal with its ending signal and ignores a second begin. While
// it is set, the row handlers return at once, because Rebuild redoes everything.
void TTestsFilter::SourceAboutToReset()
{
    if (FResetting)
        return;
    FResetting = true;
    beginResetModel();
}

void TTestsFilter::SourceReset()
{
    if (!FResetting)
        return;
    Rebuild();
    FResetting = false;
    endResetModel();
}

// Called inside a reset, so it swaps FNext straight into FShown without announcing rows. A sort
// column the new source lacks is dropped first, so that OrderAll never reads a missing column.
void TTestsFilter::Rebuild()
{
    FOwnKeys.clear();
    FNumber.clear();
    FText.clear();
    FOrdered.clear();
    FShown.clear();
    FProxyRowValid = false;
    const int N = sourceModel() ? sourceModel()->rowCount() : 0;
    FAccepted.assign(size_t(N), 0);
    if (!FModel)
        FOwnKeys.resize(size_t(N));
    if (FSortColumn >= (sourceModel() ? sourceModel()->columnCount() : 0))
        FSortColumn = -1;
    for (int R = 0; R < N; ++R)
        FAccepted[size_t(R)] = Matches(R);
    OrderAll();
    ShownInOrder();
    FShown.swap(FNext);
}

// Own keys are built on first use and cached. A null array means "not built yet", which is why
// SourceChanged nulls a changed row's key. The reference stays valid only until FOwnKeys changes
// size.
const QByteArray &TTestsFilter::SearchKey(int SourceRow) const
{
    if (FModel)
        return FModel->SearchKeyAt(SourceRow);
    QByteArray &Key = FOwnKeys[size_t(SourceRow)];
    if (Key.isNull()) {
        Key = CellsSearchKey([&](int Column) {
            return sourceModel()->index(SourceRow, Column).data(Qt::DisplayRole).toString();
        });
    }
    return Key;
}

// A row without a record passes only under All. Drafts leaves out running tests even when their
// stored status is "Draft".
bool TTestsFilter::StatusMatches(int SourceRow) const
{
    if (FChoice == TStatusChoice::All)
        return true;
    const TTestRow *T = FRowAt ? FRowAt(SourceRow) : nullptr;
    if (!T)
        return false;
    switch (FChoice) {
    case TStatusChoice::Running:
        return T->Running();
    case TStatusChoice::Drafts:
        return !T->Running() && T->ReportStatus == QLatin1String("Draft");
    case TStatusChoice::Approved:
        return T->ReportStatus == QLatin1String("Approved");
    case TStatusChoice::All:
        break;
    }
    return true;
}

// Every word must occur somewhere in the key, in any order. Words come from splitting on
// whitespace, so none holds the newline between columns, and none can match across two columns.
bool TTestsFilter::Matches(int SourceRow) const
{
    if (!StatusMatches(SourceRow))
        return false;
    if (FMatchers.empty())
        return true;
    const QByteArray &Key = SearchKey(SourceRow);
    for (const QByteArrayMatcher &M : FMatchers)
        if (M.indexIn(Key) < 0)
            return false;
    return true;
}

bool TTestsFilter::TextSort() const
{
    return TestsColumnKind(FSortColumn) == TTestsColumnKind::Text;
}

// Returns whether the key changed, so that SourceChanged re-places only the rows whose key moved.
// For example, an empty hits cell gives -infinity and sorts first when ascending, while a missing
// stop time gives +infinity and sorts last.
bool TTestsFilter::MakeSortKey(int SourceRow)
{
    const QString Text = sourceModel()->index(SourceRow, FSortColumn).data(Qt::DisplayRole).toString();
    const size_t R = size_t(SourceRow);
    if (TextSort()) {
        QCollatorSortKey Key = FCollator.sortKey(Text);
        const bool Same = FText[R] && FText[R]->compare(Key) == 0;
        FText[R] = std::move(Key);
        return !Same;
    }
    double Number = 0;
    if (TestsColumnKind(FSortColumn) == TTestsColumnKind::Number) {
        // A number that is not there (no hits, no maximum) is below every number.
        static const QLocale Loc; // the user's, as the list shows numbers; read once
        Number = ReadShownNumber(Text, Loc).value_or(-std::numeric_limits<double>::infinity());
    } else {
        // No time yet (still running) or an unreadable one: after every time.
        const std::optional<qint64> Key = UtcSortKey(Text);
        Number = Key ? double(*Key) : std::numeric_limits<double>::infinity();
    }
    const bool Same = FNumber[R] == Number;
    FNumber[R] = Number;
    return !Same;
}

// The tie on source index makes the order total, which std::sort, upper_bound and inplace_merge
// rely on.
bool TTestsFilter::KeyLess(int L, int R) const
{
    // Equal keys keep the source's order.
    if (TextSort()) {
        const int Order = FText[size_t(L)]->compare(*FText[size_t(R)]);
        return Order != 0 ? Order < 0 : L < R;
    }
    const double A = FNumber[size_t(L)], B = FNumber[size_t(R)];
    return A != B ? A < B : L < R;
}

// Keys are made for every source row, hidden or not, so a filter change never sorts again:
// ShownInOrder only picks the accepted rows out of FOrdered.
void TTestsFilter::OrderAll()
{
    FOrdered.clear();
    FNumber.clear();
    FText.clear();
    if (FSortColumn < 0)
        return;
    const int N = int(FAccepted.size());
    if (TextSort())
        FText.resize(size_t(N));
    else
        FNumber.assign(size_t(N), 0);
    for (int R = 0; R < N; ++R)
        MakeSortKey(R);
    if (TextSort()) {
        FOrdered.resize(size_t(N));
        for (int R = 0; R < N; ++R)
            FOrdered[size_t(R)] = R;
        std::sort(FOrdered.begin(), FOrdered.end(), [this](int A, int B) { return KeyLess(A, B); });
    } else {
        // Pairs of key and row sort in the same order as KeyLess, with the keys at hand.
        std::vector<std::pair<double, int>> Pairs(static_cast<size_t>(N));
        // A pair compares key first, then row, exactly as KeyLess does.
        for (int R = 0; R < N; ++R)
            Pairs[size_t(R)] = {FNumber[size_t(R)], R};
        std::sort(Pairs.begin(), Pairs.end());
        FOrdered.reserve(size_t(N));
        for (const auto &P : Pairs)
            FOrdered.push_back(P.second);
    }
}

// Descending walks FOrdered backwards, so rows with equal keys come out in reverse source order.
void TTestsFilter::ShownInOrder()
{
    FNext.clear();
    const auto Take = [&](int R) {
        if (FAccepted[size_t(R)])
            FNext.push_back(R);
    };
    if (FSortColumn < 0) {
        for (int R = 0; R < int(FAccepted.size()); ++R)
            Take(R);
    } else if (FSortOrder == Qt::AscendingOrder) {
        for (int R : FOrdered)
            Take(R);
    } else {
        for (auto It = FOrdered.rbegin(); It != FOrdered.rend(); ++It)
            Take(*It);
    }
}

// Maps a source row to its proxy row, with -1 for a hidden row.
const std::vector<int> &TTestsFilter::ProxyRows() const
{
    if (!FProxyRowValid) {
        FProxyRow.assign(FAccepted.size(), -1);
        for (int P = 0; P < int(FShown.size()); ++P)
            FProxyRow[size_t(FShown[size_t(P)])] = P;
        FProxyRowValid = true;
    }
    return FProxyRow;
}

// For each persistent index, the source row it stood on is found before the swap, and afterwards
// the proxy row of that source row, or an invalid index when it is now hidden.
void TTestsFilter::PublishAsLayout(bool OnlyOrder)
{
    // Only a new order of the same rows may say so: the selection then keeps whole rows cheaply.
    const LayoutChangeHint Hint = OnlyOrder ? VerticalSortHint : NoLayoutChangeHint;
    emit layoutAboutToBeChanged({}, Hint);
    const QModelIndexList From = persistentIndexList();
    std::vector<int> SourceOf;
    SourceOf.reserve(size_t(From.size()));
    for (const QModelIndex &I : From)
        SourceOf.push_back(I.row() >= 0 && I.row() < int(FShown.size()) ? FShown[size_t(I.row())] : -1);
    FShown.swap(FNext);
    FProxyRowValid = false;
    const std::vector<int> &ProxyOf = ProxyRows();
    QModelIndexList To;
    To.reserve(From.size());
    for (int I = 0; I < From.size(); ++I) {
        const int S = SourceOf[size_t(I)];
        const int P = S >= 0 && S < int(ProxyOf.size()) ? ProxyOf[size_t(S)] : -1;
        To << (P >= 0 ? createIndex(P, From[I].column()) : QModelIndex());
    }
    changePersistentIndexList(From, To);
    emit layoutChanged({}, Hint);
}

// The rows kept must stay in the same relative order. For example, FShown [1,2,3,4] and FNext
// [2,5,4] keep 2 before 4. Row 3 is removed, then row 1, giving [2,4], and row 5 is inserted at
// position 1, giving [2,5,4]. If the order of kept rows differs, or removed and inserted runs
// together number more than 64, one layout change is sent instead.
void TTestsFilter::Publish()
{
    const std::vector<int> &Shown = FNext;
    if (Shown == FShown)
        return;
    // Rows in both lists must keep their order among themselves to go out as removals and
    // insertions; a few runs of those keep the view where it is, many cost more than one layout.
    constexpr int FewRuns = 64;
    // These are members, so assign reuses their storage from call to call.
    std::vector<char> &InOld = FInOld, &InNew = FInNew;
    InOld.assign(FAccepted.size(), 0);
    InNew.assign(FAccepted.size(), 0);
    for (int S : FShown)
        InOld[size_t(S)] = 1;
    bool SameSet = Shown.size() == FShown.size();
    for (int S : Shown) {
        InNew[size_t(S)] = 1;
        SameSet = SameSet && InOld[size_t(S)];
    }
    size_t NewAt = 0;
    int Runs = 0;
    bool WasGone = false;
    for (int S : FShown) {
        const bool Gone = !InNew[size_t(S)];
        Runs += Gone && !WasGone;
        WasGone = Gone;
        if (Gone)
            continue;
        while (NewAt < Shown.size() && !InOld[size_t(Shown[NewAt])])
            ++NewAt;
        // A kept row out of place means a reorder. When the set of rows is unchanged, the change
        // is sent as a vertical sort.
        if (NewAt == Shown.size() || Shown[NewAt] != S)
            return PublishAsLayout(SameSet);
        ++NewAt;
    }
    bool WasNew = false;
    for (int S : Shown) {
        const bool New = !InOld[size_t(S)];
        Runs += New && !WasNew;
        WasNew = New;
    }
    if (Runs > FewRuns)
        return PublishAsLayout(false);

    // Removals from the end, so that the earlier positions hold.
    for (int End = int(FShown.size()); End > 0;) {
        if (InNew[size_t(FShown[size_t(End - 1)])]) {
            --End;
            continue;
        }
        // Start walks back over the neighbouring removed rows, so each run goes out as one
        // removal.
        int Start = End - 1;
        while (Start > 0 && !InNew[size_t(FShown[size_t(Start - 1)])])
            --Start;
        beginRemoveRows({}, Start, End - 1);
        FShown.erase(FShown.begin() + Start, FShown.begin() + End);
        FProxyRowValid = false;
        endRemoveRows();
        End = Start;
    }
    // Insertions from the start: what is before each run is already in place.
    for (int I = 0; I < int(Shown.size());) {
        if (InOld[size_t(Shown[size_t(I)])]) {
            ++I;
            continue;
        }
        int End = I;
        while (End < int(Shown.size()) && !InOld[size_t(Shown[size_t(End)])])
            ++End;
        beginInsertRows({}, I, End - 1);
        FShown.insert(FShown.begin() + I, Shown.begin() + I, Shown.begin() + End);
        FProxyRowValid = false;
        endInsertRows();
        I = End;
    }
}

// When narrowing, only the shown rows are matched again, and FNext is built from FShown in its
// current order, with no need for FOrdered.
void TTestsFilter::FilterChanged(bool Narrowing)
{
    if (!sourceModel())
        return;
    // Rows are looked at in the source's order, whatever the sort: their keys and records lie in
    // memory in that order.
    if (Narrowing) {
        // A row hidden now stays hidden: only the rows shown are looked at, and they keep their order.
        for (int R = 0; R < int(FAccepted.size()); ++R)
            if (FAccepted[size_t(R)])
                FAccepted[size_t(R)] = Matches(R);
        FNext.clear();
        for (int R : FShown)
            if (FAccepted[size_t(R)])
                FNext.push_back(R);
        return Publish();
    }
    for (int R = 0; R < int(FAccepted.size()); ++R)
        FAccepted[size_t(R)] = Matches(R);
    ShownInOrder();
    Publish();
}

// Rows are still numbered as before the removal here. If any of them was shown, they leave the
// view first. Nothing is sent when none was shown.
void TTestsFilter::SourceAboutToRemove(const QModelIndex &Parent, int First, int Last)
{
    if (Parent.isValid() || FResetting)
        return;
    // The rows go from the view while the source still holds them.
    if (std::none_of(FAccepted.begin() + First, FAccepted.begin() + Last + 1, [](char A) { return A; }))
        return;
    FNext.clear();
    for (int R : FShown)
        if (R < First || R > Last)
            FNext.push_back(R);
    Publish();
}

// Per-row vectors that are empty (own keys with a TTestsModel, sort keys when unsorted) are left
// as they are. Source rows above the removed ones shift down by Count in FOrdered and FShown.
void TTestsFilter::SourceRemoved(const QModelIndex &Parent, int First, int Last)
{
    if (Parent.isValid() || FResetting)
        return;
    const int Count = Last - First + 1;
    const auto Drop = [First, Last](auto &V) {
        if (!V.empty())
            V.erase(V.begin() + First, V.begin() + Last + 1);
    };
    Drop(FAccepted);
    Drop(FOwnKeys);
    Drop(FNumber);
    Drop(FText);
    std::erase_if(FOrdered, [&](int R) { return R >= First && R <= Last; });
    for (int &R : FOrdered)
        if (R > Last)
            R -= Count;
    for (int &R : FShown)
        if (R > Last)
            R -= Count;
    FProxyRowValid = false;
}

// Existing indices shift up first: inserting rows 5..7 makes row 9 into row 12. The new rows are
// then matched and keyed, sorted among themselves, and placed in FOrdered. Nothing is published
// when none of them is accepted.
void TTestsFilter::SourceInserted(const QModelIndex &Parent, int First, int Last)
{
    if (Parent.isValid() || FResetting)
        return;
    const int Count = Last - First + 1;
    for (int &R : FOrdered)
        if (R >= First)
            R += Count;
    for (int &R : FShown)
        if (R >= First)
            R += Count;
    FProxyRowValid = false;
    FAccepted.insert(FAccepted.begin() + First, size_t(Count), 0);
    if (!FModel)
        FOwnKeys.insert(FOwnKeys.begin() + First, size_t(Count), QByteArray());
    for (int R = First; R <= Last; ++R)
        FAccepted[size_t(R)] = Matches(R);
    if (FSortColumn >= 0) {
        if (TextSort())
            FText.insert(FText.begin() + First, size_t(Count), std::nullopt);
        else
            FNumber.insert(FNumber.begin() + First, size_t(Count), 0);
        std::vector<int> New;
        for (int R = First; R <= Last; ++R) {
            MakeSortKey(R);
            New.push_back(R);
        }
        const auto Less = [this](int A, int B) { return KeyLess(A, B); };
        std::sort(New.begin(), New.end(), Less);
        // A few rows find their places by halving; many are merged in one pass.
        constexpr int FewRows = 64;
        // Each row goes in by binary search, which is valid because FOrdered stays sorted by
        // KeyLess after every insert.
        if (Count <= FewRows) {
            for (int R : New)
                FOrdered.insert(std::upper_bound(FOrdered.begin(), FOrdered.end(), R, Less), R);
        } else {
            const size_t Old = FOrdered.size();
            FOrdered.insert(FOrdered.end(), New.begin(), New.end());
            std::inplace_merge(FOrdered.begin(), FOrdered.begin() + qsizetype(Old), FOrdered.end(), Less);
        }
    }
    if (std::none_of(FAccepted.begin() + First, FAccepted.begin() + Last + 1, [](char A) { return A; }))
        return;
    ShownInOrder();
    Publish();
}

void TTestsFilter::SourceChanged(const QModelIndex &TopLeft, const QModelIndex &BottomRight)
{
    if (TopLeft.parent().isValid() || FResetting || !TopLeft.isValid())
        return;
    // The range is clamped to the rows known here, and a range that ends empty is ignored.
    const int First = qMax(TopLeft.row(), 0), Last = qMin(BottomRight.row(), int(FAccepted.size()) - 1);
    if (First > Last)
        return;
    bool Moves = false;
    std::vector<int> Moved;
    // Rows are visited in increasing order, so Moved comes out sorted, which binary_search needs.
    for (int R = First; R <= Last; ++R) {
        if (!FModel)
            FOwnKeys[size_t(R)] = QByteArray();
        const char Accepted = Matches(R);
        Moves |= Accepted != FAccepted[size_t(R)];
        FAccepted[size_t(R)] = Accepted;
        if (FSortColumn >= 0 && MakeSortKey(R))
            Moved.push_back(R);
    }
    if (!Moved.empty()) {
        // Out of the order and back in where their new keys belong.
        std::erase_if(FOrdered, [&](int Row) {
            return Row >= Moved.front() && Row <= Moved.back() &&
                   std::binary_search(Moved.begin(), Moved.end(), Row);
        });
        const auto Less = [this](int A, int B) { return KeyLess(A, B); };
        for (int R : Moved)
            FOrdered.insert(std::upper_bound(FOrdered.begin(), FOrdered.end(), R, Less), R);
        Moves = true;
    }
    if (Moves) {
        ShownInOrder();
        Publish();
    }
    // What stayed shown is drawn again.
    const std::vector<int> &ProxyOf = ProxyRows();
    // One dataChanged covers the rows from the highest to the lowest changed row still shown,
    // including any unchanged rows between them.
    int Top = std::numeric_limits<int>::max(), Bottom = -1;
    for (int R = First; R <= Last; ++R)
        if (const int P = ProxyOf[size_t(R)]; P >= 0) {
            Top = qMin(Top, P);
            Bottom = qMax(Bottom, P);
        }
    if (Bottom >= 0)
        emit dataChanged(index(Top, 0), index(Bottom, columnCount() - 1));
}

// A column the source lacks becomes -1, meaning source order. A new order on the same column only
// reverses the walk; a new column builds every key again.
void TTestsFilter::sort(int Column, Qt::SortOrder Order)
{
    if (!sourceModel() || Column >= sourceModel()->columnCount())
        Column = -1;
    if (Column == FSortColumn && (Column < 0 || Order == FSortOrder))
        return;
    const bool SameColumn = Column == FSortColumn;
    FSortColumn = Column;
    FSortOrder = Order;
    if (!SameColumn)
        OrderAll();
    ShownInOrder();
    Publish();
}

// The raw text is compared first. After that, folded words decide, so "Tank  9" after "tank 9"
// stores the text but filters nothing.
void TTestsFilter::SetSearchText(const QString &Text)
{
    if (Text == FSearchText)
        return;
    static const QRegularExpression Space(QStringLiteral("\\s+"));
    const QStringList Words = FoldForSearch(Text).split(Space, Qt::SkipEmptyParts);
    FSearchText = Text;
    if (Words == FWords)
        return;
    // Every old word inside some new word: a row the new words match, the old ones matched too.
    bool Narrowing = true;
    for (const QString &Old : FWords) {
        bool Inside = false;
        for (const QString &New : Words)
            if (New.contains(Old)) {
                Inside = true;
                break;
            }
        if (!Inside) {
            Narrowing = false;
            break;
        }
    }
    FWords = Words;
    FMatchers.clear();
    // Matchers hold UTF-8 words, so they search the UTF-8 keys byte by byte.
    for (const QString &W : FWords)
        FMatchers.emplace_back(W.toUtf8());
    FilterChanged(Narrowing);
}

void TTestsFilter::SetStatusChoice(TStatusChoice Choice)
{
    if (Choice == FChoice)
        return;
    // From All to one status only narrows; anything else may bring rows back.
    const bool Narrowing = FChoice == TStatusChoice::All;
    FChoice = Choice;
    FilterChanged(Narrowing);
}

// The list is flat: an index carries only its proxy row and column.
QModelIndex TTestsFilter::index(int Row, int Column, const QModelIndex &Parent) const
{
    if (Parent.isValid() || Row < 0 || Row >= int(FShown.size()) || Column < 0 || Column >= columnCount())
        return {};
    return createIndex(Row, Column);
}

QModelIndex TTestsFilter::parent(const QModelIndex &) const
{
    return {};
}

QModelIndex TTestsFilter::sibling(int Row, int Column, const QModelIndex &) const
{
    return index(Row, Column);
}

int TTestsFilter::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(FShown.size());
}

int TTestsFilter::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool TTestsFilter::hasChildren(const QModelIndex &Parent) const
{
    return !Parent.isValid() && !FShown.empty();
}

// Indices from another model, and rows past FShown, map to nothing.
QModelIndex TTestsFilter::mapToSource(const QModelIndex &Proxy) const
{
    if (!Proxy.isValid() || !sourceModel() || Proxy.model() != this || Proxy.row() >= int(FShown.size()))
        return {};
    return sourceModel()->index(FShown[size_t(Proxy.row())], Proxy.column());
}

// A hidden source row maps to an invalid index.
QModelIndex TTestsFilter::mapFromSource(const QModelIndex &Source) const
{
    if (!Source.isValid() || Source.model() != sourceModel() || Source.parent().isValid())
        return {};
    const std::vector<int> &ProxyOf = ProxyRows();
    const int R = Source.row();
    if (R < 0 || R >= int(ProxyOf.size()) || ProxyOf[size_t(R)] < 0)
        return {};
    return index(ProxyOf[size_t(R)], Source.column());
}

// A vertical header shows the header of the source row at that position.
QVariant TTestsFilter::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (!sourceModel())
        return {};
    if (Orientation == Qt::Horizontal)
        return sourceModel()->headerData(Section, Orientation, Role);
    if (Section < 0 || Section >= int(FShown.size()))
        return {};
    return sourceModel()->headerData(FShown[size_t(Section)], Orientation, Role);
}

// Names come in ChoiceNames order, which is the enum's order, since StatusChoiceFromName turns a
// position into a choice.
QStringList TTestsFilter::StatusChoiceNames()
{
    QStringList Names;
    for (const char *N : ChoiceNames)
        Names << QString::fromLatin1(N);
    return Names;
}

QString TTestsFilter::StatusChoiceName(TStatusChoice Choice)
{
    return QString::fromLatin1(ChoiceNames[int(Choice)]);
}

QString TTestsFilter::StatusChoiceShown(TStatusChoice Choice)
{
    return QCoreApplication::translate("TTestsFilter", ChoiceNames[int(Choice)]);
}

// Only an exact match of an untranslated name counts; any other name gives no choice.
std::optional<TTestsFilter::TStatusChoice> TTestsFilter::StatusChoiceFromName(const QString &Name)
{
    for (int I = 0; I < int(std::size(ChoiceNames)); ++I)
        if (Name == QLatin1String(ChoiceNames[I]))
            return TStatusChoice(I);
    return std::nullopt;
}
