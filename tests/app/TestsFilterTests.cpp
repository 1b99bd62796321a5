/*
 * Checks the tests list's filter proxy: word search over folded text, a status choice, sorting by
 * each column's kind of value, and keeping rows, sort, selection and per-row search keys in step
 * as the source is reset, diffed or reloaded. The fixture builds six rows whose text, number and
 * time orders all differ, puts a TTestsModel over them and a TTestsFilter over that. The filter
 * reads rows back through a lambda that gives null outside the list. Many tests compare a
 * long-lived filter after a series of edits with a fresh filter given the same settings, while a
 * model checker turns any inconsistent signal into a failure. Search folding, UTC text parsing and
 * CSV export of the shown rows are covered too.
 */
#include "TestsFilter.h"
#include "DefaultLocale.h"
#include "GermanTexts.h"
#include "SearchKeys.h"
#include "TestsCsv.h"
#include "TestsModel.h"
#include "UtcText.h"

#include <QAbstractItemModelTester>
#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using TChoice = TTestsFilter::TStatusChoice;

// Status text as the list shows it. Only an exactly spelled Approved report counts as approved, so
// test 4's lowercase approved shows as a stopped draft. The running check is the row's own, and
// the drafts case shows that a status of Running does not count.
QString StatusOf(const TTestRow &T)
{
    if (T.ReportStatus == QLatin1String("Approved"))
        return QStringLiteral("approved (Rev %1)").arg(T.ReportRev);
    if (T.Running())
        return QStringLiteral("RUNNING");
    return QStringLiteral("stopped - draft");
}

// The agent id is 500 plus the test id, so test 2 is on agent 502, which the agent search case
// finds. Every report is at revision 1.
TTestRow Row(qint64 Id, const QString &Title, const QString &Object, const QString &Operator,
             const char *Status, const char *Report, const QString &Started, const QString &Stopped,
             qint32 Hits, double MaxDb)
{
    TTestRow T;
    T.Id = Id;
    T.AgentId = 500 + qint32(Id);
    T.Title = Title;
    T.ObjectName = Object;
    T.OperatorName = Operator;
    T.Status = QString::fromLatin1(Status);
    T.ReportStatus = QString::fromLatin1(Report);
    T.ReportRev = 1;
    T.StartedUtc = Started;
    T.StoppedUtc = Stopped;
    T.Hits = Hits;
    T.MaxAmpDb = MaxDb;
    return T;
}

// Six tests in the server's order; ids, titles, times and counts chosen so that text order, number
// order and time order all differ.
QList<TTestRow> Fixture()
{
    return {
        Row(1, u"Müller tank"_qs, u"Straße 5"_qs, u"Ann Öberg"_qs, "running", "Draft",
            u"2024-03-01 08:00:00"_qs, u""_qs, 10, 61.26),
        Row(2, u"Pressure vessel 9"_qs, u"Boiler"_qs, u"Lee Labtech"_qs, "stopped", "Draft",
            u"2024-03-01T07:00:00Z"_qs, u"2024-03-01 09:30:00"_qs, 9, 70.0),
        Row(3, u"Pressure vessel 10"_qs, u"Boiler"_qs, u"Lee Labtech"_qs, "stopped", "Approved",
            u"2023-12-31 23:59:59"_qs, u"2024-01-01 01:00:00"_qs, 100, 9.5),
        Row(4, u"MULLER pipe"_qs, u"Pipeline"_qs, u"Bo Berg"_qs, "stopped", "approved",
            u"2024-03-01 08:00:00.5"_qs, u"2024-03-01 08:30:00"_qs, 0, 0),
        Row(10, u"éclair line"_qs, u"Line ﬁeld"_qs, u"Lee Labtech"_qs, "Running", "Draft",
            u"2024-02-01 10:00:00"_qs, u"2024-02-01 11:00:00"_qs, 2, 40.0),
        Row(11, u"apple tank"_qs, u"Yard"_qs, u"Cy Dunn"_qs, "running", "Draft", u"2024-02-15 10:00:00"_qs,
            u""_qs, 0, 0),
    };
}

// A source that reports changes as diffs (inserts, removes, changed rows), as the window's list
// does from now on; the cells are those of the tests list.
class TDiffModel : public QAbstractTableModel
{
public:
    explicit TDiffModel(QList<TTestRow> Rows) : FRows(std::move(Rows)) {}
    // Bounds-checked lookup handed to the filter; out of range gives null.
    const TTestRow *At(int Row) const { return Row >= 0 && Row < FRows.size() ? &FRows[Row] : nullptr; }

    // Each edit is wrapped in the matching begin and end calls, so the proxy updates row by row
    // instead of resetting.
    void Insert(int Row, const TTestRow &T)
    {
        beginInsertRows({}, Row, Row);
        FRows.insert(Row, T);
        endInsertRows();
    }
    void Remove(int Row)
    {
        beginRemoveRows({}, Row, Row);
        FRows.removeAt(Row);
        endRemoveRows();
    }
    // Signals the whole row, so any column's sort key or search key may have changed.
    void Change(int Row, const TTestRow &T)
    {
        FRows[Row] = T;
        emit dataChanged(index(Row, 0), index(Row, TTestsModel::ColumnCount - 1));
    }
    void ResetTo(QList<TTestRow> Rows)
    {
        beginResetModel();
        FRows = std::move(Rows);
        endResetModel();
    }

    // Flat table: a valid parent has no rows or columns.
    int rowCount(const QModelIndex &P = {}) const override { return P.isValid() ? 0 : int(FRows.size()); }
    int columnCount(const QModelIndex &P = {}) const override
    {
        return P.isValid() ? 0 : TTestsModel::ColumnCount;
    }
    // Serves only display text, made by the tests model's own cell formatter, so the filter sees
    // the same cells as over the real list.
    QVariant data(const QModelIndex &I, int Role) const override
    {
        if (!I.isValid() || Role != Qt::DisplayRole)
            return {};
        const TTestRow &T = FRows[I.row()];
        return TTestsModel::CellText(T, I.column(), StatusOf(T));
    }

private:
    QList<TTestRow> FRows;
};

// Qt's model checker on the filter: after every signal it sent, the filter must answer as it said
// (rows counted, indexes valid, persistent indexes moved with their rows). What the checker finds
// fails the test that made it.
class TModelChecked
{
public:
    // Clears earlier findings and installs the collecting handler before creating the tester, so
    // the tester's first checks are caught too.
    explicit TModelChecked(QAbstractItemModel *Model)
    {
        Found().clear();
        FPrevious = qInstallMessageHandler(&Collect);
        FTester = std::make_unique<QAbstractItemModelTester>(
            Model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    // Destroys the tester before restoring the previous handler, so nothing it logs on teardown
    // escapes, then fails the current test with every message it collected.
    ~TModelChecked()
    {
        FTester.reset();
        qInstallMessageHandler(FPrevious);
        EXPECT_TRUE(Found().isEmpty()) << Found().join(u'\n').toStdString();
    }

private:
    // One list shared by all instances, which is why the constructor clears it.
    static QStringList &Found()
    {
        static QStringList Messages;
        return Messages;
    }
    static void Collect(QtMsgType Type, const QMessageLogContext &Context, const QString &Text)
    {
        // Keeps non-debug messages of the qt.modeltest category. No message is passed on to the
        // previous handler, so all others are dropped.
        if (Type != QtDebugMsg && Context.category && QByteArray(Context.category) == "qt.modeltest")
            Found() << Text;
    }
    QtMessageHandler FPrevious = nullptr;
    std::unique_ptr<QAbstractItemModelTester> FTester;
};

// Reads the id column of each shown row in display order, the form in which every case states its
// expected result.
QList<qint64> ShownIds(const QAbstractItemModel &M)
{
    QList<qint64> Ids;
    for (int R = 0; R < M.rowCount(); ++R)
        Ids << M.index(R, TTestsModel::colTest).data().toLongLong();
    return Ids;
}

class TTestsFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The text order must not depend on the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The model and the filter's lambda both refer to the member Rows, so a test that replaces
        // Rows and then calls Reset or RowChanged changes what both see.
        Rows = Fixture();
        Model = std::make_unique<TTestsModel>(Rows, StatusOf);
        Model->Reset();
        Filter = std::make_unique<TTestsFilter>(
            [this](int R) { return R >= 0 && R < Rows.size() ? &Rows[R] : nullptr; });
        Filter->setSourceModel(Model.get());
    }
    // Restores the system locale that SetUp replaced.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    QList<TTestRow> Rows;
    std::unique_ptr<TTestsModel> Model;
    std::unique_ptr<TTestsFilter> Filter;
};

} // namespace

// Lets gtest print id lists as space-separated numbers in failure messages.
inline void PrintTo(const QList<qint64> &L, std::ostream *Os)
{
    for (qint64 V : L)
        *Os << V << ' ';
}

TEST(FoldForSearch, DropsAccentsAndCaseAndWritesSharpSAsDoubleS)
{
    struct TCase
    {
        QString In, Out;
    };
    const std::vector<TCase> Cases = {
        {u"Müller"_qs, u"muller"_qs},       {u"MÜLLER"_qs, u"muller"_qs},     {u"Straße"_qs, u"strasse"_qs},
        {u"STRAẞE"_qs, u"strasse"_qs},      {u"Ångström"_qs, u"angstrom"_qs}, {u"ﬁeld"_qs, u"field"_qs},
        {u"Tank 10-B"_qs, u"tank 10-b"_qs}, {u"Éclair"_qs, u"eclair"_qs},     {u""_qs, u""_qs},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(FoldForSearch(C.In), C.Out) << C.In.toStdString();
}

TEST_F(TTestsFilterTest, ShowsTheRowsThatHoldEveryWordAndTheChosenStatus)
{
    struct TCase
    {
        const char *Why;
        QString Text;
        TChoice Choice;
        QList<qint64> Ids;
    };
    // Worked cases: tankstr finds nothing because a word must lie within one column's text, and
    // row 1 has tank in its title but Straße in its object. 09:30 appears only in test 2's stop
    // time, which is not searched. Test 2 is found by 502 through its agent column.
    const std::vector<TCase> Cases = {
        {"nothing chosen", u""_qs, TChoice::All, {1, 2, 3, 4, 10, 11}},
        {"accents and case ignored", u"muller"_qs, TChoice::All, {1, 4}},
        {"typed with the accent", u"MÜLL"_qs, TChoice::All, {1, 4}},
        {"sharp s typed as ss", u"STRASSE"_qs, TChoice::All, {1}},
        {"sharp s typed as such", u"straße"_qs, TChoice::All, {1}},
        {"operator with an accent", u"oberg"_qs, TChoice::All, {1}},
        {"ligature in the object", u"field"_qs, TChoice::All, {10}},
        {"two words in any order", u"10 vessel"_qs, TChoice::All, {3}},
        {"spaces around and between", u"  lee   boiler "_qs, TChoice::All, {2, 3}},
        {"one word missing", u"vessel pipeline"_qs, TChoice::All, {}},
        {"id", u"11"_qs, TChoice::All, {11}},
        {"Ekovar", u"502"_qs, TChoice::All, {2}},
        {"status text", u"approved"_qs, TChoice::All, {3}},
        {"no word across two columns", u"tankstr"_qs, TChoice::All, {}},
        {"stopped time is not searched", u"09:30"_qs, TChoice::All, {}},
        {"running, exactly lower case", u""_qs, TChoice::Running, {1, 11}},
        {"drafts: stopped (\"Running\" is not running) drafts", u""_qs, TChoice::Drafts, {2, 10}},
        {"approved exactly so spelt", u""_qs, TChoice::Approved, {3}},
        {"words and status together", u"tank"_qs, TChoice::Running, {1, 11}},
        {"words and status exclude", u"vessel"_qs, TChoice::Running, {}},
    };
    // Text and choice are set on the same filter case after case, so each case also checks that
    // the previous case's settings do not linger.
    for (const TCase &C : Cases) {
        Filter->SetSearchText(C.Text);
        Filter->SetStatusChoice(C.Choice);
        EXPECT_EQ(ShownIds(*Filter), C.Ids) << C.Why;
    }
}

TEST_F(TTestsFilterTest, SortsNumbersTimesAndTextByWhatTheyAre)
{
    struct TCase
    {
        const char *Why;
        int Column;
        Qt::SortOrder Order;
        QList<qint64> Ids;
    };
    // Worked orders: by hits, tests 4 and 11 both have 0 and keep the server's order, then 2, 9,
    // 10 and 100 follow. By title, MULLER pipe comes before Müller tank because they fold alike up
    // to pipe and tank, and vessel 9 comes before vessel 10 as numbers. Test 2's start, written
    // with T and Z at 07:00, sorts before test 1's 08:00, and test 4's extra half second puts it
    // after test 1.
    const std::vector<TCase> Cases = {
        {"id as a number", TTestsModel::colTest, Qt::DescendingOrder, {11, 10, 4, 3, 2, 1}},
        {"hits: 9 before 10 before 100", TTestsModel::colHits, Qt::AscendingOrder, {4, 11, 10, 2, 1, 3}},
        {"max dB: empty lowest, 9.5 before 40",
         TTestsModel::colMaxDb,
         Qt::AscendingOrder,
         {4, 11, 3, 10, 1, 2}},
        {"started as times, with T and fractions",
         TTestsModel::colStarted,
         Qt::AscendingOrder,
         {3, 10, 11, 2, 1, 4}},
        {"stopped: still running last", TTestsModel::colStopped, Qt::AscendingOrder, {3, 10, 4, 2, 1, 11}},
        {"stopped: still running first, ties reversed",
         TTestsModel::colStopped,
         Qt::DescendingOrder,
         {11, 1, 2, 4, 10, 3}},
        {"title: case and accents ignored, 9 before 10",
         TTestsModel::colTitle,
         Qt::AscendingOrder,
         {11, 10, 4, 1, 2, 3}},
        {"object descending, ties reversed",
         TTestsModel::colObject,
         Qt::DescendingOrder,
         {11, 1, 4, 10, 3, 2}},
        {"no column: the server's order", -1, Qt::AscendingOrder, {1, 2, 3, 4, 10, 11}},
    };
    // Each sort replaces the last; column -1 returns to the server's order.
    for (const TCase &C : Cases) {
        Filter->sort(C.Column, C.Order);
        EXPECT_EQ(ShownIds(*Filter), C.Ids) << C.Why;
    }
}

TEST_F(TTestsFilterTest, TypingLetterByLetterShowsWhatTheWholeTextShows)
{
    // Each step against a fresh filter given the same text and choice at once: narrowing from the
    // previous result must never keep a row the text excludes nor lose one it matches.
    struct TStep
    {
        QString Text;
        TChoice Choice;
    };
    const std::vector<TStep> Steps = {
        {u"t"_qs, TChoice::All},      {u"ta"_qs, TChoice::All},      {u"tan"_qs, TChoice::All},
        {u"tank"_qs, TChoice::All},   {u"tank "_qs, TChoice::All},   {u"tank m"_qs, TChoice::All},
        {u"tank"_qs, TChoice::All},   {u"tan"_qs, TChoice::Running}, {u"ta"_qs, TChoice::Running},
        {u"tap"_qs, TChoice::All},    {u"l"_qs, TChoice::All},       {u"le"_qs, TChoice::All},
        {u"lee"_qs, TChoice::Drafts}, {u"le"_qs, TChoice::Drafts},   {u""_qs, TChoice::All},
    };
    for (const TStep &S : Steps) {
        Filter->SetSearchText(S.Text);
        Filter->SetStatusChoice(S.Choice);
        TTestsFilter Fresh([this](int R) { return R < Rows.size() ? &Rows[R] : nullptr; });
        Fresh.setSourceModel(Model.get());
        Fresh.SetSearchText(S.Text);
        Fresh.SetStatusChoice(S.Choice);
        EXPECT_EQ(ShownIds(*Filter), ShownIds(Fresh)) << S.Text.toStdString();
    }
}

TEST_F(TTestsFilterTest, KeepsFilterAndSortOverASourceReset)
{
    Filter->SetSearchText(u"tank"_qs);
    // Of the tank rows, test 1 has 10 hits and test 11 has 0, so the descending order is 1, 11.
    Filter->sort(TTestsModel::colHits, Qt::DescendingOrder);
    ASSERT_EQ(ShownIds(*Filter), (QList<qint64>{1, 11}));

    // The same positions now hold other tests: keys of the old rows must not survive.
    Rows = {Row(20, u"Tank farm"_qs, u"Yard"_qs, u"Bo"_qs, "stopped", "Draft", {}, {}, 5, 1),
            Row(21, u"Boiler"_qs, u"Yard"_qs, u"Bo"_qs, "stopped", "Draft", {}, {}, 500, 1),
            Row(22, u"Tank top"_qs, u"Yard"_qs, u"Bo"_qs, "stopped", "Draft", {}, {}, 50, 1)};
    Model->Reset();
    // Tank rows 20 (5 hits) and 22 (50 hits) now match, in that descending order, under the kept
    // search and sort.
    EXPECT_EQ(ShownIds(*Filter), (QList<qint64>{22, 20}));

    Rows[0].Title = u"Vessel"_qs;
    Rows[1].Title = u"Tank 2"_qs;
    Model->RowChanged(0);
    Model->RowChanged(1);
    // Test 20 becomes Vessel and drops out, while test 21 becomes Tank 2 with 500 hits and goes
    // first.
    EXPECT_EQ(ShownIds(*Filter), (QList<qint64>{21, 22}));
}

TEST_F(TTestsFilterTest, FollowsRowsInsertedRemovedAndChangedInTheSource)
{
    TDiffModel Diff(Fixture());
    TTestsFilter F([&Diff](int R) { return Diff.At(R); });
    F.setSourceModel(&Diff);
    const TModelChecked Checked(&F);
    F.SetSearchText(u"tank"_qs);
    // Ascending by hits: test 11 (0) before test 1 (10).
    F.sort(TTestsModel::colHits, Qt::AscendingOrder);
    ASSERT_EQ(ShownIds(F), (QList<qint64>{11, 1}));

    struct TStep
    {
        const char *Why;
        std::function<void()> Act;
        QList<qint64> Ids;
    };
    // Traced source after each step: inserting test 30 at 0 and Boiler 31 at 2 gives 30, 1, 31, 2,
    // 3, 4, 10, 11. Removing row 0 shifts 31 to row 1 and test 11 to row 6, which is why those
    // positions are edited later.
    const std::vector<TStep> Steps = {
        // Both rows were placed when the column was first sorted: the changed one must not keep
        // its old place.
        {"a changed count moves the row past one that did not change",
         [&] {
             TTestRow T = *Diff.At(5); // apple tank, id 11
             T.Hits = 50;
             Diff.Change(5, T);
         },
         {1, 11}},
        {"a matching row inserted first takes its place by hits",
         [&] {
             Diff.Insert(0, Row(30, u"Tank 30"_qs, u"Yard"_qs, u"Bo"_qs, "stopped", "Draft", {}, {}, 5, 1));
         },
         {30, 1, 11}},
        {"a row that does not match is not shown",
         [&] {
             Diff.Insert(2, Row(31, u"Boiler 31"_qs, u"Yard"_qs, u"Bo"_qs, "stopped", "Draft", {}, {}, 7, 1));
         },
         {30, 1, 11}},
        {"removing the first row shifts the others' keys with them", [&] { Diff.Remove(0); }, {1, 11}},
        {"a row changed to match appears",
         [&] {
             TTestRow T = *Diff.At(1); // Boiler 31
             T.Title = u"Tank again"_qs;
             Diff.Change(1, T);
         },
         {31, 1, 11}},
        {"a row changed not to match goes",
         [&] {
             TTestRow T = *Diff.At(0); // Müller tank, id 1
             T.Title = u"Müller drum"_qs;
             Diff.Change(0, T);
         },
         {31, 11}},
        {"a changed count moves the row back",
         [&] {
             TTestRow T = *Diff.At(6); // apple tank, id 11
             T.Hits = 1;
             Diff.Change(6, T);
         },
         {11, 31}},
        {"a narrower text after the changes", [&] { F.SetSearchText(u"tank a"_qs); }, {11, 31}},
        {"narrower still", [&] { F.SetSearchText(u"tank ag"_qs); }, {31}},
        {"a reset with other rows",
         [&] {
             Diff.ResetTo({Row(40, u"Tank 40"_qs, {}, {}, "stopped", "Draft", {}, {}, 40, 1),
                           Row(41, u"tank again 41"_qs, {}, {}, "stopped", "Draft", {}, {}, 4, 1)});
         },
         {41}},
        {"widening again after the reset", [&] { F.SetSearchText(u"tank"_qs); }, {41, 40}},
    };
    // Each step acts on the source or the filter, and the shown ids are checked after it; the
    // model checker watches every signal along the way.
    for (const TStep &S : Steps) {
        S.Act();
        EXPECT_EQ(ShownIds(F), S.Ids) << S.Why;
    }
}

TEST_F(TTestsFilterTest, NamesStatusChoicesForTheSettingsFile)
{
    for (TChoice C : {TChoice::All, TChoice::Running, TChoice::Drafts, TChoice::Approved})
        EXPECT_EQ(TTestsFilter::StatusChoiceFromName(TTestsFilter::StatusChoiceName(C)), C);
    EXPECT_EQ(TTestsFilter::StatusChoiceNames().size(), 4);
    // Names are matched exactly, so a lowercase, padded or numeric name gives no choice.
    for (const QString &Bad : {u""_qs, u"running"_qs, u"Approved "_qs, u"4"_qs})
        EXPECT_FALSE(TTestsFilter::StatusChoiceFromName(Bad).has_value()) << Bad.toStdString();
}

TEST(UtcTexts, LocalTimesAreWrittenAsTheLocaleWritesThemWithoutTheZone)
{
    const struct
    {
        QLocale Locale;
        const char *Shown;
    } Cases[] = {
        {QLocale::c(), "14:05:56"},
        {QLocale(QLocale::German, QLocale::Germany), "14:05:56"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "2:05:56\u202FPM"},
    };
    for (const auto &C : Cases) {
        const TDefaultLocale Scope(C.Locale);
        // A narrow space before the day half in newer locale data, a plain one in older.
        EXPECT_EQ(LocalTimeText(QTime(14, 5, 56)).replace(QChar(0x202F), QLatin1Char(' ')),
                  QString::fromUtf8(C.Shown).replace(QChar(0x202F), QLatin1Char(' ')))
            << C.Locale.name().toStdString();
    }
}

TEST(UtcTexts, ReadAsTimesOrLeftAsTheyCame)
{
    struct TCase
    {
        QString In, Iso;
        bool Readable;
    };
    const std::vector<TCase> Cases = {
        {u"2024-03-01 08:00:00"_qs, u"2024-03-01T08:00:00Z"_qs, true},
        {u"2024-03-01T08:00:00Z"_qs, u"2024-03-01T08:00:00Z"_qs, true},
        {u"2024-03-01 08:00:00.5"_qs, u"2024-03-01T08:00:00.500Z"_qs, true},
        {u"2024-03-01 08:00:00.123456"_qs, u"2024-03-01T08:00:00.123Z"_qs, true},
        {u"2024-02-29 23:59:59"_qs, u"2024-02-29T23:59:59Z"_qs, true},
        {u"2023-02-29 10:00:00"_qs, u"2023-02-29 10:00:00"_qs, false},
        {u"2024-13-01 10:00:00"_qs, u"2024-13-01 10:00:00"_qs, false},
        {u"2024-03-01 24:00:00"_qs, u"2024-03-01 24:00:00"_qs, false},
        {u"2024-03-01 08:00:00+02:00"_qs, u"2024-03-01 08:00:00+02:00"_qs, false},
        {u"2024-03-01 08:00:00."_qs, u"2024-03-01 08:00:00."_qs, false},
        {u"2024-03-01"_qs, u"2024-03-01"_qs, false},
        {u""_qs, u""_qs, false},
    };
    // Readable inputs become ISO text with Z, with milliseconds only when a fraction is given (six
    // digits cut to three). Unreadable ones, such as impossible days, hour 24, an offset, a
    // trailing point or a bare date, come back unchanged and give no sort key.
    for (const TCase &C : Cases) {
        EXPECT_EQ(UtcToIso(C.In), C.Iso) << C.In.toStdString();
        EXPECT_EQ(UtcSortKey(C.In).has_value(), C.Readable) << C.In.toStdString();
    }
    // Order across every field, the last second of a day before the next day.
    EXPECT_LT(*UtcSortKey(u"2023-12-31 23:59:59.999"_qs), *UtcSortKey(u"2024-01-01 00:00:00"_qs));
    EXPECT_LT(*UtcSortKey(u"2024-01-31 00:00:00"_qs), *UtcSortKey(u"2024-02-01 00:00:00"_qs));
    EXPECT_LT(*UtcSortKey(u"2024-01-01 00:00:59"_qs), *UtcSortKey(u"2024-01-01 00:01:00"_qs));
}

TEST_F(TTestsFilterTest, ExportsTheShownRowsWithPointDecimalsAndIsoTimes)
{
    // A decimal comma on screen must still reach the file as a point, and the German captions shown
    // must not reach its header.
    const TGermanTexts German;
    // Reset while the German texts are in place; the header check below confirms that the captions
    // shown are German.
    Model->Reset();
    ASSERT_EQ(Filter->headerData(TTestsModel::colTest, Qt::Horizontal, Qt::DisplayRole).toString(),
              u"Prüfung"_qs);
    Filter->SetSearchText(u"vessel"_qs);
    Filter->sort(TTestsModel::colHits, Qt::AscendingOrder);
    // On screen the value uses a decimal comma.
    ASSERT_EQ(Filter->index(0, TTestsModel::colMaxDb).data().toString(), u"70,0"_qs);

    const QList<QStringList> Csv = TestsCsvRows(*Filter);
    // A header row plus the two vessel tests.
    ASSERT_EQ(Csv.size(), 3);
    EXPECT_EQ(Csv[0], (QStringList{u"Test"_qs, u"Ekovar"_qs, u"Title"_qs, u"Object"_qs, u"Operator"_qs,
                                   u"Started (UTC)"_qs, u"Stopped (UTC)"_qs, u"Status"_qs, u"Hits"_qs,
                                   u"Cracks"_qs, u"Leaks"_qs, u"Marks"_qs, u"Max dB"_qs}));
    // Test 2 (9 hits) comes before test 3 (100 hits). Its 70.0 dB is written as 70, and its stop
    // time is written in ISO form with Z.
    EXPECT_EQ(Csv[1], (QStringList{u"2"_qs, u"502"_qs, u"Pressure vessel 9"_qs, u"Boiler"_qs,
                                   u"Lee Labtech"_qs, u"2024-03-01T07:00:00Z"_qs, u"2024-03-01T09:30:00Z"_qs,
                                   u"stopped - draft"_qs, u"9"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"70"_qs}));
    EXPECT_EQ(Csv[2][TTestsModel::colTest], u"3"_qs);
    EXPECT_EQ(Csv[2][TTestsModel::colMaxDb], u"9.5"_qs);

    // Every row of the unfiltered list, with its empty cells kept empty.
    Filter->SetSearchText({});
    // Column -1 returns to the server's order, so the rows follow the fixture.
    Filter->sort(-1);
    const QList<QStringList> All = TestsCsvRows(*Filter);
    // A header row plus all six tests.
    ASSERT_EQ(All.size(), 7);
    EXPECT_EQ(All[1][TTestsModel::colStopped], u""_qs);
    // Test 1's 61.26 dB is written with one decimal as 61.3. All[4] is test 4, whose 0 dB is
    // written as an empty cell, as it also sorts as empty.
    EXPECT_EQ(All[1][TTestsModel::colMaxDb], u"61.3"_qs);
    EXPECT_EQ(All[4][TTestsModel::colMaxDb], u""_qs);
    EXPECT_EQ(All[4][TTestsModel::colStarted], u"2024-03-01T08:00:00.500Z"_qs);
    EXPECT_EQ(All[6][TTestsModel::colTitle], u"apple tank"_qs);
}

TEST(TestsFilterMany, KeepsTheSelectedTestAndMatchesAFreshFilterWhenManyRowsComeAndGo)
{
    // Enough rows that a keystroke changes hundreds of them at once, which takes another path
    // through the proxy than a change of a few.
    QList<TTestRow> Many;
    // Every third id is a tank. Odd ids are in the yard and even ones at Straße, every fifth test
    // runs and every seventh is approved. Hits are spread as (I * 37) mod 1000.
    for (int I = 1; I <= 2000; ++I)
        Many << Row(I, QStringLiteral("%1 %2").arg(I % 3 == 0 ? u"Tank"_qs : u"Vessel"_qs).arg(I % 97),
                    I % 2 ? u"Yard"_qs : u"Straße"_qs, u"Lee"_qs, I % 5 == 0 ? "running" : "stopped",
                    I % 7 == 0 ? "Approved" : "Draft",
                    QStringLiteral("2024-01-01 00:%1:00").arg(I % 60, 2, 10, QChar(u'0')), {},
                    (I * 37) % 1000, 50);
    TTestsModel Model(Many, StatusOf);
    Model.Reset();
    const auto At = [&Many](int R) { return R >= 0 && R < Many.size() ? &Many[R] : nullptr; };
    TTestsFilter Filter(At);
    Filter.setSourceModel(&Model);
    Filter.sort(TTestsModel::colHits, Qt::DescendingOrder);
    QItemSelectionModel Selection(&Filter);
    const TModelChecked Checked(&Filter);

    // A stopped draft tank at Straße: shown at every step.
    const qint64 Chosen = 1506;
    ASSERT_EQ(Many[Chosen - 1].Title.left(4), u"Tank"_qs);
    const auto RowOf = [&Filter](qint64 Id) {
        for (int R = 0; R < Filter.rowCount(); ++R)
            if (Filter.index(R, 0).data().toLongLong() == Id)
                return R;
        return -1;
    };
    // Selects the chosen test's row in the first, hits-sorted view.
    Selection.select(Filter.index(RowOf(Chosen), 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    struct TStep
    {
        QString Text;
        TChoice Choice;
        int Column;
    };
    const std::vector<TStep> Steps = {
        {u"t"_qs, TChoice::All, TTestsModel::colHits},
        {u"ta"_qs, TChoice::All, TTestsModel::colHits},
        {u"tank"_qs, TChoice::All, TTestsModel::colHits},
        {u"tank strasse"_qs, TChoice::All, TTestsModel::colHits},
        {u"tank"_qs, TChoice::All, TTestsModel::colTitle},
        {u"tank"_qs, TChoice::Drafts, TTestsModel::colTitle},
        {u"ta"_qs, TChoice::Drafts, TTestsModel::colStarted},
        {u""_qs, TChoice::All, -1},
    };
    // Each step changes text, choice and sort together on the long-lived filter, then compares it
    // with a fresh filter given the same settings.
    for (const TStep &S : Steps) {
        Filter.SetSearchText(S.Text);
        Filter.SetStatusChoice(S.Choice);
        Filter.sort(S.Column, Qt::DescendingOrder);
        TTestsFilter Fresh(At);
        Fresh.setSourceModel(&Model);
        Fresh.SetSearchText(S.Text);
        Fresh.SetStatusChoice(S.Choice);
        Fresh.sort(S.Column, Qt::DescendingOrder);
        EXPECT_EQ(ShownIds(Filter), ShownIds(Fresh)) << S.Text.toStdString();
        // The selection must hold exactly the chosen row whenever that row is shown, and nothing
        // when it is not.
        const QModelIndexList Selected = Selection.selectedRows();
        const bool Shown = RowOf(Chosen) >= 0;
        ASSERT_EQ(Selected.size(), Shown ? 1 : 0) << S.Text.toStdString();
        if (Shown) {
            EXPECT_EQ(Selected.first().data().toLongLong(), Chosen) << S.Text.toStdString();
        }
    }
}

TEST(TestsFilterReload, FollowsEachReloadAsAFreshFilterWouldWithEveryRowsKeyInStep)
{
    // 300 tests, a third of them tanks; each reload is a list as the server could send it next.
    const auto Test = [](int Id, int Hits) {
        // Every tenth test runs, every seventh is approved, and the hits are given by the caller.
        return Row(Id, QStringLiteral("%1 %2").arg(Id % 3 == 0 ? u"Tank"_qs : u"Vessel"_qs).arg(Id % 41),
                   Id % 2 ? u"Yard"_qs : u"Straße"_qs, u"Lee"_qs, Id % 10 == 0 ? "running" : "stopped",
                   Id % 7 == 0 ? "Approved" : "Draft", {}, {}, Hits, 50);
    };
    QList<TTestRow> Start;
    for (int Id = 1; Id <= 300; ++Id)
        Start << Test(Id, (Id * 37) % 500);

    // Rows starts empty. The model and At both refer to it, and Apply replaces its contents, as
    // the size check after each reload shows.
    QList<TTestRow> Rows;
    TTestsModel Model(Rows, StatusOf);
    Model.Reset();
    const auto At = [&Rows](int R) { return R >= 0 && R < Rows.size() ? &Rows[R] : nullptr; };
    TTestsFilter Filter(At);
    Filter.setSourceModel(&Model);
    QItemSelectionModel Selection(&Filter);
    const TModelChecked Checked(&Filter);

    struct TReload
    {
        const char *Why;
        std::function<void(QList<TTestRow> &)> Edit;
        // When false, Apply gets no keys and the model must build them itself.
        bool WithKeys;
    };
    const std::vector<TReload> Reloads = {
        {"the first list", [&](QList<TTestRow> &L) { L = Start; }, true},
        {"counts of a few tests change",
         [](QList<TTestRow> &L) {
             for (int I : {2, 5, 8, 100, 101, 299})
                 L[I].Hits += 250;
         },
         true},
        {"tests gone here and there, new ones in between",
         [&](QList<TTestRow> &L) {
             for (int I : {280, 150, 149, 148, 3, 0})
                 L.removeAt(I);
             for (int I : {0, 50, 51, 200})
                 L.insert(I, Test(1000 + I, I));
             L << Test(2000, 7);
         },
         true},
        {"titles change so that tests start and stop matching",
         [](QList<TTestRow> &L) {
             for (int I = 0; I < L.size(); I += 9)
                 L[I].Title = L[I].Title.startsWith(u"Tank"_qs) ? u"Drum"_qs : u"Tank farm"_qs;
         },
         true},
        {"keys not made with the list are built when needed",
         [](QList<TTestRow> &L) {
             L.removeAt(10);
             L.insert(20, L[30]);
             L[20].Id = 3000;
             L[21].Hits = 1;
         },
         false},
        {"the server changes its order: the list is rebuilt",
         [](QList<TTestRow> &L) {
             std::sort(L.begin(), L.end(), [](const TTestRow &A, const TTestRow &B) { return A.Id > B.Id; });
         },
         true},
        {"newest first: new tests on top, some gone, some changed",
         [&](QList<TTestRow> &L) {
             L.removeAt(40);
             L.removeAt(7);
             L[3].Hits += 1000;
             L.prepend(Test(6000, 3));
             L.prepend(Test(6003, 300));
         },
         true},
        {"a list naming one test twice is rebuilt too", [](QList<TTestRow> &L) { L << L[0]; }, true},
    };
    struct TView
    {
        QString Text;
        TChoice Choice;
        int Column;
        Qt::SortOrder Order;
    };
    // The four views differ in search words, status choice, sort column and direction; the last
    // keeps the server's order.
    const std::vector<TView> Views = {
        {u"tank"_qs, TChoice::All, TTestsModel::colHits, Qt::DescendingOrder},
        {u"tank strasse"_qs, TChoice::Drafts, TTestsModel::colTitle, Qt::AscendingOrder},
        {u""_qs, TChoice::All, TTestsModel::colStarted, Qt::DescendingOrder},
        {u"yard 1"_qs, TChoice::All, -1, Qt::AscendingOrder},
    };
    QList<TTestRow> Server;
    for (const TView &V : Views) {
        Filter.SetSearchText(V.Text);
        Filter.SetStatusChoice(V.Choice);
        Filter.sort(V.Column, V.Order);
        // Each reload edits the server list in place, so the reloads build on one another within a
        // view.
        for (const TReload &R : Reloads) {
            const std::string Why = R.Why + (" / " + V.Text.toStdString());
            R.Edit(Server);
            // Whichever test is selected must stay so while it is shown.
            const qint64 Chosen =
                Filter.rowCount() > 0 ? Filter.index(Filter.rowCount() / 2, 0).data().toLongLong() : 0;
            if (Chosen)
                Selection.select(Filter.index(Filter.rowCount() / 2, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // Keys made as the window makes them: those of unchanged tests taken from the list shown.
            Model.Apply(Server, R.WithKeys ? TTestsModel::SearchKeys(Server, StatusOf, Rows, Model.KeysNow())
                                           : QList<QByteArray>());

            ASSERT_EQ(Rows.size(), Server.size()) << Why;
            // Whether reused or built by the model, every row's key must equal one made freshly
            // from that row and its status text.
            for (int I = 0; I < Rows.size(); ++I)
                ASSERT_EQ(Model.SearchKeyAt(I), TestSearchKey(Rows[I], StatusOf(Rows[I])))
                    << Why << " row " << I;
            TTestsFilter Fresh(At);
            Fresh.setSourceModel(&Model);
            Fresh.SetSearchText(V.Text);
            Fresh.SetStatusChoice(V.Choice);
            Fresh.sort(V.Column, V.Order);
            EXPECT_EQ(ShownIds(Filter), ShownIds(Fresh)) << Why;
            const bool StillShown = ShownIds(Fresh).contains(Chosen);
            const QModelIndexList Selected = Selection.selectedRows();
            // A rebuilt list starts without a selection; the window chooses again.
            if (Chosen && StillShown && QByteArray(R.Why).contains("rebuilt") == false) {
                ASSERT_EQ(Selected.size(), 1) << Why;
                EXPECT_EQ(Selected.first().data().toLongLong(), Chosen) << Why;
            }
        }
        // Empties the server list and the model, so the next view's first reload starts from
        // nothing.
        Server.clear();
        Model.Apply({});
    }
}
