/*
 * Google Test cases for a window's list of laboratory tests and for the TTestsModel behind it.
 * Each TTestsList case queues scripted server answers with PushList, Push or PushLive before the
 * step that sends the requests (Open, a click, a refresh or typing in the filter). It then calls
 * Settle so the answers arrive, and reads cells, the selection, the recorded request lines and the
 * status bar. Helpers from TRecordedWindow such as Window, Cell, Calls, SetClock and Seam are
 * shared by every fixture case. The two TestsModel cases build the model or call FormatFixed
 * directly, with no window.
 */
#include "RecordedWindow.h"
#include "DefaultLocale.h"
#include "TestsModel.h"

#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// O is taken by value, so the caller's object stays unchanged and calls can nest to set several
// keys on one object, as in With(With(T, "ReportStatus", "Approved"), "ReportRev", 2).
QJsonObject With(QJsonObject O, const QString &Key, const QJsonValue &V)
{
    O[Key] = V;
    return O;
}

// The list of a laboratory with one stopped draft at revision 3, one running test and one approved.
QJsonArray ThreeTests()
{
    // Ids run 41, 42, 43 in row order; the IdRole check in the first case relies on this as 41 +
    // Row.
    return {With(wire::Test(41, "stopped", 0, 0), "ReportRev", 3),
            wire::Test(42, "running", 1250, 61.26, 9, 2),
            With(With(wire::Test(43, "stopped", 40, 70.06), "ReportStatus", "Approved"), "ReportRev", 2)};
}

// Adds selection helpers on top of the recorded window, which supplies Window, the scripted server
// and the status bar reader.
class TTestsList : public TRecordedWindow
{
protected:
    // Selects a row as the user would, by the list's selection.
    void Click(int Row)
    {
        // ClearAndSelect with Rows replaces any earlier selection by the whole row, so the
        // selection model emits the same change a mouse click would, without any mouse events.
        QTreeView *List = Window->tsTests->lvTests;
        List->selectionModel()->select(List->model()->index(Row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    int SelectedRow() const
    {
        const QModelIndexList Rows = Window->tsTests->lvTests->selectionModel()->selectedRows();
        // Gives -1 when nothing is selected; the empty-list step expects exactly that.
        return Rows.isEmpty() ? -1 : Rows.first().row();
    }
};

} // namespace

TEST_F(TTestsList, ShowsEveryColumnOfEveryTestInTheServersOrder)
{
    // The second argument is the answer for the selected test's live view; 42 is the only running
    // test, so the window selects it when the list opens.
    PushList(ThreeTests(), wire::Test(42, "running", 1250, 61.26, 9, 2));
    Open();

    struct TCase
    {
        int Row, Column;
        const char *Text;
    };
    // Row 0 has no hits, so its maximum cell stays empty rather than showing 0. Row 1 shows how
    // the arguments of wire::Test reach the cells: 9 in column 1, 1250 hits, 2 marks and 61.26
    // rounded to "61.3".
    const std::vector<TCase> Cases = {
        {0, 0, "41"},
        {0, 7, "stopped - draft Rev 3"},
        {0, 8, "0"},
        {0, 12, ""}, // no hits: no maximum
        {1, 0, "42"},
        {1, 1, "9"},
        {1, 2, "Title 42"},
        {1, 3, "V-42"},
        {1, 4, "ann"},
        {1, 5, "2025-05-01 10:00:00"},
        {1, 6, ""},
        {1, 7, "RUNNING"},
        {1, 8, "1250"},
        {1, 9, "125"},
        {1, 10, "62"},
        {1, 11, "2"},
        {1, 12, "61.3"},
        {2, 6, "2025-05-01 11:00:00"},
        {2, 7, "approved (Rev 2)"},
        {2, 12, "70.1"},
    };
    ASSERT_EQ(Window->tsTests->lvTests->model()->rowCount(), 3);
    for (const TCase &C : Cases)
        EXPECT_EQ(Cell(C.Row, C.Column), QString::fromLatin1(C.Text))
            << "row " << C.Row << " column " << C.Column;
    // IdRole is read on column 5, so the id is not only available from the first column.
    for (int Row = 0; Row < 3; ++Row)
        EXPECT_EQ(Window->tsTests->lvTests->model()->index(Row, 5).data(TTestsModel::IdRole).toLongLong(),
                  41 + Row);
}

TEST_F(TTestsList, HasTheThirteenCaptionedColumnsWithTheirWidthsAndAlignments)
{
    // One running test is enough, because captions, widths and alignments do not depend on the
    // data.
    PushList({wire::Test(42, "running", 3, 50)}, wire::Test(42, "running", 3, 50));
    Open();
    struct TColumn
    {
        const char *Caption;
        int Width;
        bool Right;
    };
    const std::vector<TColumn> Columns = {
        {"Test", 55, false},           {"Ekovar", 70, false},    {"Title", 170, false},
        {"Object", 140, false},        {"Operator", 100, false}, {"Started (UTC)", 130, false},
        {"Stopped (UTC)", 130, false}, {"Status", 140, false},   {"Hits", 55, true},
        {"Cracks", 55, true},          {"Leaks", 50, true},      {"Marks", 50, true},
        {"Max dB", 60, true},
    };
    const QAbstractItemModel *M = Window->tsTests->lvTests->model();
    ASSERT_EQ(M->columnCount(), int(Columns.size()));
    // Captions must match in order, each section must be at least the listed width, and only the
    // numeric columns from "Hits" on are right-aligned.
    for (int C = 0; C < int(Columns.size()); ++C) {
        EXPECT_EQ(M->headerData(C, Qt::Horizontal).toString(), QString::fromLatin1(Columns[C].Caption));
        // At least the stated width, and wide enough for what the cell shows in the font in use.
        const int Width = Window->tsTests->lvTests->header()->sectionSize(C);
        EXPECT_GE(Width, Columns[C].Width) << Columns[C].Caption;
        const QString Text = M->index(2, C).data().toString();
        EXPECT_GE(Width, Window->tsTests->lvTests->fontMetrics().horizontalAdvance(Text))
            << Columns[C].Caption;
        // Alignment is read from row 0, the only listed test.
        const int Align = M->index(0, C).data(Qt::TextAlignmentRole).toInt();
        EXPECT_EQ(bool(Align & Qt::AlignRight), Columns[C].Right) << Columns[C].Caption;
    }
}

TEST_F(TTestsList, KeepsTheSelectionAcrossReloadsElseTheFirstRunningElseTheFirstRow)
{
    // The first list selects the first running test.
    PushList({wire::Test(1, "stopped"), wire::Test(2, "running"), wire::Test(3, "stopped")},
             wire::Test(2, "running"));
    Open();
    EXPECT_EQ(Window->tsTests->SelectedId(), 2);
    EXPECT_EQ(SelectedRow(), 1);

    // Clearing first lets the call list below show only what the click sends.
    ClearRequests();
    PushLive(wire::Test(3, "stopped"));
    Click(2);
    Settle();
    EXPECT_EQ(Window->tsTests->SelectedId(), 3);
    // A click loads exactly the chosen test, its latest 300 events and its marks; it does not
    // reload the list.
    EXPECT_EQ(Calls(),
              QStringList({"GET /LabTests/Test/?TestId=3", "GET /LabTests/Events/?TestId=3&Limit=300",
                           "GET /LabTests/Marks/?TestId=3"}));

    struct TStep
    {
        QJsonArray List;
        qint64 Expected;
        int ExpectedRow;
    };
    // Each step is a reloaded list, the id that must then be selected and the row it must sit on.
    const std::vector<TStep> Steps = {
        // still listed: kept, although another test runs
        {{wire::Test(1, "stopped"), wire::Test(2, "running"), wire::Test(3, "stopped")}, 3, 2},
        // gone: the first running test
        {{wire::Test(1, "stopped"), wire::Test(4, "running"), wire::Test(2, "running")}, 4, 1},
        // gone and nothing runs: the first row
        {{wire::Test(5, "stopped"), wire::Test(6, "stopped")}, 5, 0},
    };
    for (const TStep &S : Steps) {
        ClearRequests();
        // The second answer serves the live view of the id the step expects, whatever its status
        // in the list.
        PushList(S.List, wire::Test(S.Expected, "stopped"));
        Window->tsTests->btnRefresh->click();
        Settle();
        EXPECT_EQ(Window->tsTests->SelectedId(), S.Expected);
        EXPECT_EQ(SelectedRow(), S.ExpectedRow);
        // contains rather than equality, because a reload also sends the list request and the
        // other live-view requests.
        EXPECT_TRUE(Calls().contains(QStringLiteral("GET /LabTests/Test/?TestId=%1").arg(S.Expected)))
            << Calls().join(", ").toStdString();
    }

    // An empty list leaves nothing to select: the only request is the list itself, SelectedId
    // falls to 0 and SelectedRow to -1.
    ClearRequests();
    Push(TRecordingServer::Json(wire::List({})));
    Window->tsTests->btnRefresh->click();
    Settle();
    EXPECT_EQ(Window->tsTests->SelectedId(), 0);
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_EQ(Calls(), QStringList({"GET /LabTests/Tests/"}));
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(),
              "No tests yet: press \"New test...\" to start one on your Ekovar.");
}

TEST_F(TTestsList, ReselectingOrDeselectingTheSelectedTestReloadsNothing)
{
    PushList({wire::Test(1, "stopped"), wire::Test(2, "running")}, wire::Test(2, "running"));
    Open();
    ClearRequests();
    Click(1);
    Settle();
    // Clearing the selection keeps SelectedId at 2 and sends no request, just as reselecting row 1
    // does.
    Window->tsTests->lvTests->clearSelection();
    EXPECT_EQ(Window->tsTests->SelectedId(), 2);
    EXPECT_TRUE(Calls().isEmpty()) << Calls().join(", ").toStdString();
}

TEST_F(TTestsList, StatusLineCountsTheTestsWithTheLocalTimeOfTheRead)
{
    // A fixed clock makes the read time in the status line predictable.
    SetClock([] { return QDateTime(QDate(2025, 5, 1), QTime(14, 5, 9), Qt::LocalTime); });
    PushList(ThreeTests(), wire::Test(42, "running", 1250, 61.26, 9, 2));
    {
        // The C locale only holds while Open runs, which is when the status line is written;
        // 14:05:09 then reads "14:05:09".
        const TDefaultLocale C(QLocale::c());
        Open();
    }
    EXPECT_EQ(StatusBar(), "3 tests, read 14:05:09");
}

TEST_F(TTestsList, AFailedReloadKeepsTheListAndTheLiveView)
{
    PushList(ThreeTests(), wire::Test(42, "running", 1250, 61.26, 9, 2),
             {wire::Hit("2025-05-01T10:00:00", "crack", 60)});
    Open();
    const QString Live = Window->tsTests->pnlLive->lblLive->text();
    // A 500 answer to the list reload: its message goes to the status bar, while rows, selection
    // and live text stay as they were.
    Push(wire::Error(500, "database is locked"));
    Window->tsTests->btnRefresh->click();
    Settle();
    EXPECT_EQ(StatusBar(), "database is locked");
    EXPECT_EQ(Window->tsTests->lvTests->model()->rowCount(), 3);
    EXPECT_EQ(Window->tsTests->SelectedId(), 42);
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), Live);
    EXPECT_TRUE(Seam.Boxes.isEmpty()); // the list reloads quietly
}

// The count of a reload is written before its live view: a live view that fails (here the update
// notice) stays readable on the status bar. One test is "1 test".
TEST_F(TTestsList, ALiveViewFailureAfterAReloadStaysOnTheStatusBar)
{
    const QJsonObject T = wire::Test(42, "running", 1250, 61.26, 9, 2);
    PushList({T}, T);
    Open();
    EXPECT_TRUE(StatusBar().startsWith("1 test, read ")) << StatusBar().toStdString();

    // The list answer succeeds and the live view then gets 426; the prefixed message replaces the
    // count, and the poll timer is stopped.
    Push(TRecordingServer::Json(wire::List({T})));
    Push(wire::Error(426, "This Corvane is too old: update it."));
    Window->tsTests->btnRefresh->click();
    Settle();
    EXPECT_EQ(StatusBar(), "Update Corvane: This Corvane is too old: update it.");
    EXPECT_FALSE(Window->tmPoll->isActive());
}

// Each case sets the default locale for its own scope. For example, 0.8751 at 2 decimals under
// German gives "0,88", and 1234.4 at 0 decimals under US English gives "1234" with no group
// separator.
TEST(TestsModel, CellsAreFormattedWithTheUsersDecimalSeparatorAndNoGrouping)
{
    struct TCase
    {
        QLocale Locale;
        double Value;
        int Decimals;
        const char *Text;
    };
    const std::vector<TCase> Cases = {
        {QLocale::c(), 61.26, 1, "61.3"},
        {QLocale(QLocale::German, QLocale::Germany), 61.26, 1, "61,3"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234.4, 0, "1234"},
        {QLocale(QLocale::German, QLocale::Germany), 0.8751, 2, "0,88"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 12345.26, 1, "12345.3"},
    };
    for (const TCase &C : Cases) {
        const TDefaultLocale Locale(C.Locale);
        EXPECT_EQ(FormatFixed(C.Value, C.Decimals), QString::fromLatin1(C.Text)) << C.Text;
    }
}

TEST(TestsModel, ARowBeyondTheWindowsRowsReadsEmptyUntilTheNextReset)
{
    // The window may empty its rows before it resets the view; the view must not read past them.
    QList<TTestRow> Rows(3);
    // The model reads the Rows list it is given. After Rows.clear() it still reports the 3 rows
    // counted at the last Reset, but row 2 yields an invalid value; only the next Reset brings the
    // count to 0.
    TTestsModel M(Rows, {});
    M.Reset();
    Rows.clear();
    EXPECT_EQ(M.rowCount(), 3);
    EXPECT_FALSE(M.index(2, 0).data().isValid());
    M.Reset();
    EXPECT_EQ(M.rowCount(), 0);
}

// The filter narrows the list as the person types; the selection rules then apply to the rows
// shown, and both the filter and a column sort survive a reload.
TEST_F(TTestsList, TheFilterAndTheSortApplyToTheRowsShownAndSurviveAReload)
{
    // Typing "MULLER" matches only 41: ü folds to u and case is ignored, but "Mueller" does not
    // contain "muller", so test 9 stays hidden.
    QJsonArray Tests = {With(wire::Test(41, "stopped"), "Title", "Hydrotest Müller tank"),
                        With(wire::Test(42, "running"), "Title", "Boiler B-2"),
                        With(wire::Test(9, "stopped", 12), "Title", "Mueller vessel")};
    PushList(Tests, Tests[1].toObject());
    Open();
    ASSERT_EQ(Window->tsTests->SelectedId(), 42);

    // Accents and case do not matter; the selected test is filtered out, so the first row shown
    // is chosen and its live view loaded.
    PushLive(Tests[0].toObject());
    QTest::keyClicks(Window->tsTests->edTestsFilter, "MULLER");
    Settle();
    ASSERT_EQ(Window->tsTests->lvTests->model()->rowCount(), 1);
    EXPECT_EQ(Cell(0, TTestsModel::colTest), "41");
    EXPECT_EQ(Window->tsTests->SelectedId(), 41);
    EXPECT_TRUE(Calls().contains("GET /LabTests/Test/?TestId=41"));

    // All words must match; the status choice narrows further.
    Window->tsTests->edTestsFilter->clear();
    // Both words must occur in the title, and only test 9 has "vessel" and "mueller".
    QTest::keyClicks(Window->tsTests->edTestsFilter, "vessel mueller");
    Settle();
    ASSERT_EQ(Window->tsTests->lvTests->model()->rowCount(), 1);
    EXPECT_EQ(Cell(0, TTestsModel::colTest), "9");
    Window->tsTests->edTestsFilter->clear();
    Settle();
    // With the filter cleared, the status choice "Running" leaves only 42; 41 is hidden, so the
    // first shown row, 42, becomes selected.
    Window->tsTests->cbTestsStatus->setCurrentText("Running");
    Settle();
    ASSERT_EQ(Window->tsTests->lvTests->model()->rowCount(), 1);
    EXPECT_EQ(Cell(0, TTestsModel::colTest), "42");
    Window->tsTests->cbTestsStatus->setCurrentText("All");
    Settle();

    // Ids sort as numbers: 9 before 41 before 42, and the sort holds through a reload.
    Window->tsTests->lvTests->sortByColumn(TTestsModel::colTest, Qt::AscendingOrder);
    Settle();
    const QStringList Sorted = {Cell(0, 0), Cell(1, 0), Cell(2, 0)};
    EXPECT_EQ(Sorted, QStringList({"9", "41", "42"}));
    ASSERT_EQ(Window->tsTests->SelectedId(), 42) << "the running test, chosen while only it was shown";
    PushList(Tests, Tests[1].toObject());
    Window->tsTests->btnRefresh->click();
    Settle();
    // The reload refills the rows, yet the column sort and the selection of 42 remain.
    EXPECT_EQ(QStringList({Cell(0, 0), Cell(1, 0), Cell(2, 0)}), Sorted);
    EXPECT_EQ(Window->tsTests->SelectedId(), 42);
}

// The status line says how many tests the filter leaves of how many there are.
TEST_F(TTestsList, TheStatusLineSaysWhenTheFilterHidesTests)
{
    QLocale::setDefault(QLocale::c());
    QJsonArray Tests;
    // Id 1 is "Gamma alpha", ids 2 to 12 are "Alpha" and the rest "Beta". "gamma" therefore leaves
    // 1 row, "alpha" leaves 12, and test 1 is shown in both.
    for (int Id = 1; Id <= 1200; ++Id)
        Tests.append(With(wire::Test(Id, "stopped"), "Title",
                          Id == 1    ? QString("Gamma alpha")
                          : Id <= 12 ? QString("Alpha")
                                     : QString("Beta")));
    PushList(Tests, Tests[0].toObject());
    Open();
    EXPECT_TRUE(StatusBar().startsWith("1,200 tests, read ")) << StatusBar().toStdString();
    // The selected test stays shown throughout: no live view is asked for.
    struct TCase
    {
        const char *Typed;
        const char *Status;
    };
    const std::vector<TCase> Cases = {
        {"gamma", "1 of 1,200 tests shown"},
        {"alpha", "12 of 1,200 tests shown"},
        {"", "1,200 tests"},
    };
    for (const TCase &C : Cases) {
        Window->tsTests->edTestsFilter->setText(C.Typed);
        Settle();
        EXPECT_EQ(Window->tsTests->SelectedId(), 1);
        EXPECT_EQ(StatusBar(), C.Status) << C.Typed;
    }
    QLocale::setDefault(QLocale::system());
}

// A live answer that arrives after typing filtered its test out is not shown: the pane and its buttons
// follow what is selected.
TEST_F(TTestsList, ALateLiveAnswerForAFilteredOutTestIsNotShown)
{
    PushList(ThreeTests(), wire::Test(42, "running", 1250, 61.26, 9, 2));
    Open();
    // Stalling the test's answer for 400 ms makes it arrive only after the filter has already
    // hidden the test; the events and marks answers follow it.
    TScriptedAnswer Late = TRecordingServer::Json(wire::Object(wire::Test(43, "stopped", 40, 70.06)));
    Late.Mode = TScriptedAnswer::TMode::Stall;
    Late.StallMs = 400;
    Push(Late);
    Push(TRecordingServer::Json(wire::List({wire::Hit("2025-05-01T10:00:00", "crack", 60)})));
    Push(TRecordingServer::Json(wire::List({})));
    Window->tsTests->edTestsFilter->setText("43"); // selects test 43 and asks for its live view
    // Pump lets the request for test 43 go out without waiting for its stalled answer.
    Pump();
    Window->tsTests->edTestsFilter->setText("43 nothing"); // no test is left before the answer comes
    // Settle waits for the late answers; the pane must then show the placeholder, have both export
    // buttons disabled and list no events.
    Settle();
    EXPECT_EQ(Window->tsTests->SelectedId(), 0);
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), "No test selected.");
    EXPECT_FALSE(Window->tsTests->pnlLive->btnExportPng->isEnabled());
    EXPECT_FALSE(Window->tsTests->pnlLive->btnExportCsv->isEnabled());
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 0);
}

TEST_F(TTestsList, TheExportWritesFormulaLikeTextsAsText)
{
    QJsonArray Tests = ThreeTests();
    // A title starting with "=" and an object name starting with "@" are formula-like texts for
    // spreadsheets.
    Tests[1] = With(With(Tests[1].toObject(), "Title", "=HYPERLINK(\"http://x\")"), "ObjectName", "@V-1");
    PushList(Tests, Tests[1].toObject());
    Open();
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("tests.csv");
    Seam.QueueFileName(Path);
    Window->tsTests->btnExportTests->click();
    Settle();
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QString Csv = QString::fromUtf8(F.readAll());
    // Each such text gets a leading apostrophe. The title is also quoted with its inner quotes
    // doubled, since it contains quotes, while "@V-1" stays unquoted.
    EXPECT_TRUE(Csv.contains(",\"'=HYPERLINK(\"\"http://x\"\")\",'@V-1,")) << Csv.toStdString();
}

// "Saved ... to ..." stays readable for a few seconds: the routine count of the next reload waits.
TEST_F(TTestsList, AConfirmationOutlastsTheNextReloads)
{
    // The lambda captures Now by reference, so each assignment below moves the window's clock.
    QDateTime Now(QDate(2025, 5, 1), QTime(14, 5, 9), Qt::LocalTime);
    SetClock([&Now] { return Now; });
    PushList(ThreeTests(), wire::Test(42, "running", 1250, 61.26, 9, 2));
    Open();
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("tests.csv");
    Seam.QueueFileName(Path);
    Window->tsTests->btnExportTests->click();
    Settle();
    const QString Saved = StatusBar();
    ASSERT_TRUE(Saved.startsWith("Saved 3 tests to ")) << Saved.toStdString();

    struct TCase
    {
        int AfterMs;
        bool Kept;
    };
    // At 1.5 s and 5 s after the save the confirmation stays; one millisecond past ConfirmationMs
    // the reload's count replaces it.
    for (const TCase &C :
         {TCase{1500, true}, TCase{5000, true}, TCase{TfrmCorvane::ConfirmationMs + 1, false}}) {
        Now = QDateTime(QDate(2025, 5, 1), QTime(14, 5, 9), Qt::LocalTime).addMSecs(C.AfterMs);
        PushList(ThreeTests(), wire::Test(42, "running", 1250, 61.26, 9, 2));
        // LoadTests is called directly, the same reload the refresh button starts.
        Window->tsTests->LoadTests();
        Settle();
        if (C.Kept)
            EXPECT_EQ(StatusBar(), Saved) << C.AfterMs;
        else
            EXPECT_TRUE(StatusBar().startsWith("3 tests, read ")) << StatusBar().toStdString();
    }
    // Clears the fixed clock so that later cases do not see it.
    SetClock({});
}
