#include "TestsFilter.h"

#include "TestsModel.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr int SearchColumns[] = {TTestsModel::colTest,   TTestsModel::colEkovar,   TTestsModel::colTitle,
                                 TTestsModel::colObject, TTestsModel::colOperator, TTestsModel::colStatus};

const char *const ChoiceNames[] = {"All", "Running", "Drafts", "Approved"};

bool IsMark(QChar C)
{
    const QChar::Category Cat = C.category();
    return Cat == QChar::Mark_NonSpacing || Cat == QChar::Mark_SpacingCombining ||
           Cat == QChar::Mark_Enclosing;
}

// Digits at [Pos, Pos + Count) as a number, or -1 when any of them is not a digit.
int DigitsAt(const QString &S, qsizetype Pos, int Count)
{
    int Value = 0;
    for (int I = 0; I < Count; ++I) {
        const char16_t C = S[Pos + I].unicode();
        if (C < u'0' || C > u'9')
            return -1;
        Value = Value * 10 + (C - u'0');
    }
    return Value;
}

struct TUtcParts
{
    int Year, Month, Day, Hour, Minute, Second, Ms;
    bool HasMs;
};

std::optional<TUtcParts> ReadUtc(const QString &Utc)
{
    if (Utc.size() < 19 || Utc[4] != u'-' || Utc[7] != u'-' || (Utc[10] != u' ' && Utc[10] != u'T') ||
        Utc[13] != u':' || Utc[16] != u':')
        return std::nullopt;
    TUtcParts P{DigitsAt(Utc, 0, 4),
                DigitsAt(Utc, 5, 2),
                DigitsAt(Utc, 8, 2),
                DigitsAt(Utc, 11, 2),
                DigitsAt(Utc, 14, 2),
                DigitsAt(Utc, 17, 2),
                0,
                false};
    if (P.Year < 0 || P.Month < 0 || P.Day < 0 || P.Hour < 0 || P.Minute < 0 || P.Second < 0 ||
        !QDate::isValid(P.Year, P.Month, P.Day) || P.Hour > 23 || P.Minute > 59 || P.Second > 60)
        return std::nullopt;
    qsizetype Pos = 19;
    if (Pos < Utc.size() && Utc[Pos] == u'.') {
        ++Pos;
        // ".5" is 500 ms: digits are padded on the right and cut to three.
        int Digits = 0;
        while (Pos < Utc.size() && Utc[Pos].isDigit()) {
            if (Digits < 3)
                P.Ms = P.Ms * 10 + (Utc[Pos].unicode() - u'0');
            ++Digits;
            ++Pos;
        }
        if (Digits == 0)
            return std::nullopt;
        for (int I = Digits; I < 3; ++I)
            P.Ms *= 10;
        P.HasMs = true;
    }
    if (Pos < Utc.size() && Utc[Pos] == u'Z')
        ++Pos;
    if (Pos != Utc.size())
        return std::nullopt;
    return P;
}

// Numbers as the list shows them: the user's decimal separator; the C locale as a second try.
std::optional<double> ReadNumber(const QString &Text, const QLocale &Loc = QLocale())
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
    if (const std::optional<double> Value = ReadNumber(Text))
        return C.toString(*Value, 'f', QLocale::FloatingPointShortest);
    return Text;
}

} // namespace

namespace {

QString FoldSlowly(const QString &Text)
{
    const QString Decomposed = Text.normalized(QString::NormalizationForm_KD);
    QString Bare;
    Bare.reserve(Decomposed.size());
    for (QChar C : Decomposed)
        if (!IsMark(C))
            Bare += C;
    QString Folded = Bare.toCaseFolded();
    Folded.replace(QChar(0x00DF), QLatin1String("ss"));
    return Folded;
}

// The folding of every character of the Latin blocks, worked out once: these characters carry no
// combining mark of their own, so folding them one by one equals folding the whole text.
struct TFoldTable
{
    static constexpr char16_t End = 0x250;
    static constexpr quint8 Slow = 0xFF;
    struct TEntry
    {
        char16_t Chars[4];
        quint8 Count;
    };
    TEntry Entries[End];

    TFoldTable()
    {
        for (char16_t C = 0; C < End; ++C) {
            const QString F = FoldSlowly(QString(QChar(C)));
            TEntry &E = Entries[C];
            E.Count = F.size() <= 4 ? quint8(F.size()) : Slow;
            for (int I = 0; I < E.Count && I < 4; ++I)
                E.Chars[I] = F[I].unicode();
        }
    }
};

} // namespace

namespace {

// Appends the folding of Text to Out, one table look-up a character for the Latin blocks.
void AppendFolded(QString &Out, const QString &Text)
{
    static const TFoldTable Table;
    const qsizetype Start = Out.size();
    Out.resize(Start + Text.size());
    qsizetype N = Start;
    for (QChar C : Text) {
        const char16_t U = C.unicode();
        const TFoldTable::TEntry *E = U < TFoldTable::End ? &Table.Entries[U] : nullptr;
        if (!E || E->Count == TFoldTable::Slow) {
            Out.truncate(Start);
            Out += FoldSlowly(Text);
            return;
        }
        if (N + E->Count > Out.size())
            Out.resize(N + E->Count + Text.size());
        char16_t *To = reinterpret_cast<char16_t *>(Out.data());
        for (int I = 0; I < E->Count; ++I)
            To[N++] = E->Chars[I];
    }
    Out.truncate(N);
}

} // namespace

QString FoldForSearch(const QString &Text)
{
    QString Out;
    AppendFolded(Out, Text);
    return Out;
}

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

std::optional<qint64> UtcSortKey(const QString &Utc)
{
    const std::optional<TUtcParts> P = ReadUtc(Utc);
    if (!P)
        return std::nullopt;
    qint64 Key = P->Year;
    Key = Key * 13 + P->Month;
    Key = Key * 32 + P->Day;
    Key = Key * 24 + P->Hour;
    Key = Key * 60 + P->Minute;
    Key = Key * 61 + P->Second;
    return Key * 1000 + P->Ms;
}

QString UtcToIso(const QString &Utc)
{
    const std::optional<TUtcParts> P = ReadUtc(Utc);
    if (!P)
        return Utc;
    QString Iso = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", P->Year, P->Month, P->Day, P->Hour,
                                    P->Minute, P->Second);
    if (P->HasMs)
        Iso += QString::asprintf(".%03d", P->Ms);
    return Iso + QLatin1Char('Z');
}

QList<QStringList> TestsCsvRows(const QAbstractItemModel &Shown)
{
    const int Columns = Shown.columnCount();
    QList<QStringList> Out;
    Out.reserve(Shown.rowCount() + 1);
    QStringList Header;
    for (int C = 0; C < Columns; ++C)
        Header << Shown.headerData(C, Qt::Horizontal, Qt::DisplayRole).toString();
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

TTestsFilter::TTestsFilter(TRowAt RowAt, QObject *Parent)
    : QSortFilterProxyModel(Parent), FRowAt(std::move(RowAt))
{
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    // "Tank 9" before "Tank 10", as people number things.
    FCollator.setNumericMode(true);
    setDynamicSortFilter(true);
}

void TTestsFilter::setSourceModel(QAbstractItemModel *Source)
{
    if (QAbstractItemModel *Old = sourceModel())
        disconnect(Old, nullptr, this, nullptr);
    DropAll();
    // Connected before the base class connects its own handlers, so the keys are already up to date
    // when it filters and sorts the changed rows.
    if (Source) {
        connect(Source, &QAbstractItemModel::modelReset, this, [this] { DropAll(); });
        connect(Source, &QAbstractItemModel::layoutChanged, this, [this] { DropAll(); });
        connect(Source, &QAbstractItemModel::rowsMoved, this, [this] { DropAll(); });
        connect(Source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &Parent, int First, int Last) {
                    if (Parent.isValid() || First > qsizetype(FKeys.size()))
                        return DropAll();
                    FKeys.insert(FKeys.begin() + First, size_t(Last - First + 1), TRowKeys());
                    if (First <= qsizetype(FRanks.size()))
                        FRanks.insert(FRanks.begin() + First, size_t(Last - First + 1), -1);
                });
        connect(Source, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &Parent, int First, int Last) {
                    if (Parent.isValid() || Last >= qsizetype(FKeys.size()))
                        return DropAll();
                    FKeys.erase(FKeys.begin() + First, FKeys.begin() + Last + 1);
                    if (Last < qsizetype(FRanks.size()))
                        FRanks.erase(FRanks.begin() + First, FRanks.begin() + Last + 1);
                });
        connect(Source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &TopLeft, const QModelIndex &BottomRight) {
                    DropRows(TopLeft.row(), BottomRight.row());
                });
    }
    QSortFilterProxyModel::setSourceModel(Source);
}

void TTestsFilter::DropAll()
{
    FKeys.clear();
    FRanks.clear();
    FRanked = false;
}

void TTestsFilter::DropRows(int First, int Last)
{
    for (int R = qMax(First, 0); R <= Last && R < qsizetype(FKeys.size()); ++R) {
        FKeys[size_t(R)] = TRowKeys();
        if (R < qsizetype(FRanks.size()))
            FRanks[size_t(R)] = -1;
    }
}

TTestsFilter::TRowKeys &TTestsFilter::Keys(int SourceRow) const
{
    // Rows the source announced without a signal this filter saw are read fresh.
    if (SourceRow >= qsizetype(FKeys.size()))
        FKeys.resize(size_t(qMax(SourceRow + 1, sourceModel() ? sourceModel()->rowCount() : 0)));
    return FKeys[size_t(SourceRow)];
}

const QString &TTestsFilter::SearchKey(int SourceRow) const
{
    TRowKeys &K = Keys(SourceRow);
    if (!K.HasSearch) {
        QString Key;
        Key.reserve(96);
        for (int C : SearchColumns) {
            if (C != SearchColumns[0])
                Key += QLatin1Char('\n');
            AppendFolded(Key, sourceModel()->index(SourceRow, C).data(Qt::DisplayRole).toString());
        }
        Key.squeeze();
        K.Search = std::move(Key);
        K.HasSearch = true;
    }
    return K.Search;
}

void TTestsFilter::PrepareSearch() const
{
    if (!sourceModel())
        return;
    for (int R = 0, N = sourceModel()->rowCount(); R < N; ++R)
        SearchKey(R);
}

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

bool TTestsFilter::WordsMatch(const QString &Key) const
{
    for (const QString &W : FWords)
        if (!Key.contains(W))
            return false;
    return true;
}

bool TTestsFilter::filterAcceptsRow(int SourceRow, const QModelIndex &SourceParent) const
{
    if (SourceParent.isValid() || !sourceModel())
        return false;
    TRowKeys &K = Keys(SourceRow);
    if (FWords.isEmpty() && FChoice == TStatusChoice::All) {
        K.Accepted = true;
        K.Gen = FGen;
        return true;
    }
    if (K.Gen == FGen)
        return K.Accepted;
    bool Accepted = false;
    if (FBaseGen != 0 && K.Gen == FBaseGen && !K.Accepted)
        Accepted = false;
    else
        Accepted = StatusMatches(SourceRow) && (FWords.isEmpty() || WordsMatch(SearchKey(SourceRow)));
    // SearchKey may have grown FKeys: K is not used past this point.
    TRowKeys &Now = FKeys[size_t(SourceRow)];
    Now.Accepted = Accepted;
    Now.Gen = FGen;
    return Accepted;
}

void TTestsFilter::SortKey(int SourceRow, int Column, const QLocale &Loc) const
{
    TRowKeys &K = Keys(SourceRow);
    if (K.HasSort)
        return;
    const QString Text = sourceModel()->index(SourceRow, Column).data(Qt::DisplayRole).toString();
    switch (TestsColumnKind(Column)) {
    case TTestsColumnKind::Number:
        // A number that is not there (no hits, no maximum) is below every number.
        K.Number = ReadNumber(Text, Loc).value_or(-std::numeric_limits<double>::infinity());
        break;
    case TTestsColumnKind::Time:
        // No time yet (still running) or an unreadable one: after every time.
        if (const std::optional<qint64> Key = UtcSortKey(Text))
            K.Number = double(*Key);
        else
            K.Number = std::numeric_limits<double>::infinity();
        break;
    case TTestsColumnKind::Text:
        K.Text = FCollator.sortKey(Text);
        break;
    }
    K.HasSort = true;
}

bool TTestsFilter::KeyLess(int L, int R) const
{
    const TRowKeys &KL = FKeys[size_t(L)], &KR = FKeys[size_t(R)];
    // Equal keys keep the server's order, whatever was sorted before.
    if (TestsColumnKind(FKeyColumn) == TTestsColumnKind::Text) {
        const int Order = KL.Text->compare(*KR.Text);
        return Order != 0 ? Order < 0 : L < R;
    }
    return KL.Number != KR.Number ? KL.Number < KR.Number : L < R;
}

void TTestsFilter::RankRows(int Column) const
{
    FKeyColumn = Column;
    const int N = sourceModel()->rowCount();
    FKeys.resize(size_t(N));
    for (TRowKeys &K : FKeys) {
        K.HasSort = false;
        K.Text.reset();
    }
    const QLocale Loc; // read once: the numbers are in the user's locale
    FRanks.assign(size_t(N), -1);
    for (int R = 0; R < N; ++R)
        SortKey(R, Column, Loc);
    if (TestsColumnKind(Column) == TTestsColumnKind::Text) {
        std::vector<int> Order(static_cast<size_t>(N));
        for (int R = 0; R < N; ++R)
            Order[size_t(R)] = R;
        std::sort(Order.begin(), Order.end(), [this](int L, int R) { return KeyLess(L, R); });
        for (int I = 0; I < N; ++I)
            FRanks[size_t(Order[size_t(I)])] = I;
    } else {
        // Pairs of key and row sort in the same order as KeyLess, without visiting FKeys.
        std::vector<std::pair<double, int>> Order(static_cast<size_t>(N));
        for (int R = 0; R < N; ++R)
            Order[size_t(R)] = {FKeys[size_t(R)].Number, R};
        std::sort(Order.begin(), Order.end());
        for (int I = 0; I < N; ++I)
            FRanks[size_t(Order[size_t(I)].second)] = I;
    }
    FRanked = true;
}

bool TTestsFilter::lessThan(const QModelIndex &Left, const QModelIndex &Right) const
{
    // The column's order is worked out once over all rows; every later sort of it (the other
    // direction, after each keystroke) compares two numbers. A row changed since is compared by
    // its key, which agrees with the ranks of the rows that did not change.
    const int Column = Left.column();
    if (Column != FKeyColumn || !FRanked)
        RankRows(Column);
    const int L = Left.row(), R = Right.row();
    const qsizetype Ranked = qsizetype(FRanks.size());
    if (L < Ranked && R < Ranked && FRanks[size_t(L)] >= 0 && FRanks[size_t(R)] >= 0)
        return FRanks[size_t(L)] < FRanks[size_t(R)];
    const QLocale Loc;
    SortKey(L, Column, Loc);
    SortKey(R, Column, Loc);
    return KeyLess(L, R);
}

void TTestsFilter::FilterChanged(bool Narrowing)
{
    const quint32 Previous = FGen;
    FBaseGen = Narrowing ? FGen : 0;
    ++FGen;
    if (FGen == 0)
        FGen = 1;
    if (!sourceModel())
        return invalidate();
    // Every row's verdict now, counting the rows that come or go. The proxy's own filter pass then
    // reads the verdicts back.
    int Changes = 0;
    for (int R = 0, N = sourceModel()->rowCount(); R < N; ++R) {
        const TRowKeys &K = Keys(R);
        const bool Known = K.Gen == Previous;
        const bool Before = K.Accepted;
        if (filterAcceptsRow(R, {}) != Before || !Known)
            ++Changes;
    }
    // A few rows: removed and inserted where they are, so the view keeps everything else. Many:
    // the proxy's row-by-row removal costs rows times changes, while a rebuild costs the rows once.
    constexpr int FewChanges = 256;
    if (Changes <= FewChanges)
        invalidateRowsFilter();
    else
        invalidate();
}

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

std::optional<TTestsFilter::TStatusChoice> TTestsFilter::StatusChoiceFromName(const QString &Name)
{
    for (int I = 0; I < int(std::size(ChoiceNames)); ++I)
        if (Name == QLatin1String(ChoiceNames[I]))
            return TStatusChoice(I);
    return std::nullopt;
}
