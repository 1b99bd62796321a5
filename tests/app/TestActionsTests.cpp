/*
 * Drives the main window's test actions (starting a test, adding a mark and stopping one) against
 * scripted server answers, then checks the forms offered, the exact request bodies, the boxes
 * shown and the selection left behind. Each recorded-window test queues answers in the order the
 * window will ask, scripts the form or the yes/no answer before clicking, then calls Settle so the
 * event loop has finished before anything is asserted. The demo-server tests sign in to a running
 * demo server and stop the window's poll, so only their own reloads change the list. The last test
 * checks the wording when sign-in gets a 404.
 */
#include "AppFixture.h"
#include "RecordedWindow.h"
#include "TestsModel.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScatterSeries>
#include <QStatusBar>
#include <QThread>
#include <QTreeView>
#include <QTreeWidget>

using TBox = TScriptedSeam::TBoxKind;
using TAnswer = TUserSeam::TAnswer;

namespace {

// Returns the body of the first recorded request whose target equals Path exactly. When there is
// none, it returns a text naming the path, so a failing EXPECT_EQ shows what was missing.
std::string BodyOf(const std::vector<TRecordedRequest> &Requests, const std::string &Path)
{
    for (const TRecordedRequest &R : Requests)
        if (R.Target == Path)
            return R.Body;
    return "<no request to " + Path + ">";
}

// Builds the agents answer as the server lists it: one object per id, in the given order.
QJsonArray Agents(std::initializer_list<int> Ids)
{
    QJsonArray A;
    for (int Id : Ids)
        A.append(QJsonObject{{"AgentId", Id}});
    return A;
}

// Empty subclass that gives these tests their own suite name over the recorded-window fixture.
class TActions : public TRecordedWindow
{
};

} // namespace

TEST_F(TActions, NewTestOffersTheActiveAgentsStartsAndSelectsTheNewTest)
{
    const QJsonObject Running = wire::Test(5, "running", 10, 60);
    // The same running test 5 is the list's only row and the test shown first, so test 5 starts
    // selected.
    PushList({Running}, Running);
    Open();
    // Drops what opening the window recorded, so the request checks below see only the new-test
    // flow.
    ClearRequests();
    // The agents answer is queued before the start's id because the agents are read when the
    // button is pressed, and the start is posted only after OK; the refused-start test's call list
    // shows this order.
    Push(TRecordingServer::Json(wire::List(Agents({7, 12}))));
    Push(TRecordingServer::Json(wire::Scalar(77)));
    // The new test is listed after a running one that would otherwise be chosen.
    PushList({Running, wire::Test(77, "running", 0, 0, 12)}, wire::Test(77, "running", 0, 0, 12));

    QList<TField> Offered;
    // Runs when the form opens. The fields are copied before any input is typed, so Offered holds
    // the presets rather than the typed values.
    ScriptForm([&](TFieldsForm &Form) {
        Offered = Form.CurrentFields();
        Form.SetInputText(1, "Hydrotest of V-9");
        Form.SetInputText(0, "12");
        Form.PressOk();
        // Holds the script until the OK has been handled; the refused-start test reads the form's
        // status right after this for the same reason.
        WaitForCommit(Form);
    });
    Window->tsTests->btnNewTest->click();
    // Every assertion below depends on the window having finished the start, the reload and the
    // live read.
    Settle();

    EXPECT_EQ(FormTitles.last(), "New test");
    ASSERT_EQ(Offered.size(), 4);
    EXPECT_EQ(Offered[0].Caption, "Ekovar ID");
    EXPECT_EQ(Offered[0].Picks, QStringList({"7", "12"}));
    EXPECT_EQ(Offered[0].Value, "12"); // 7 records test 5
    EXPECT_TRUE(Offered[0].Fixed);
    EXPECT_TRUE(Offered[1].Required);
    EXPECT_FALSE(Offered[2].Required);
    EXPECT_EQ(Offered[3].Value, "ann"); // the signed-in user operates by default
    // Compared as exact text, so field order, the $id counter and the type tag are part of what is
    // checked; the object name is empty because field 2 was never typed into.
    EXPECT_EQ(
        BodyOf(Requests(), "/LabTests/Start/"),
        R"({"$id":1,"@xdata.type":"TavrinApi.TStartTestDto","AgentText":"12","Title":"Hydrotest of V-9",)"
        R"("ObjectName":"","OperatorName":"ann"})");
    // The new test is selected by the id the start returned, even though the reloaded list puts
    // running test 5 first.
    EXPECT_EQ(Window->tsTests->SelectedId(), 77);
    EXPECT_EQ(StatusBar(), "Test 77 started.");
    EXPECT_TRUE(Calls().contains("GET /LabTests/Test/?TestId=77"));
}

// One preset scenario: the agents held by running tests and the agent the form must preset. The
// four cases together show the rule: the first agent in the server's order that no running test
// holds, or the first agent when all are held.
struct TNewTestCase
{
    const char *Name;
    QList<int> Busy; // Ekovars of the listed running tests
    QString Agent;   // the Ekovar preset
};

class TNewTestPresets : public TRecordedWindow, public ::testing::WithParamInterface<TNewTestCase>
{
};

TEST_P(TNewTestPresets, TheFormPresetsAnIdleEkovar)
{
    const TNewTestCase &C = GetParam();
    QJsonArray Tests;
    qint64 Id = 1;
    // Ids count up from 1, so each running test is a distinct row; the stopped test takes the id
    // after them.
    for (int A : C.Busy)
        Tests.append(wire::Test(Id++, "running", 0, 0, A));
    // A stopped test does not keep its Ekovar busy.
    Tests.append(wire::Test(Id, "stopped", 0, 0, 7));
    PushList(Tests, Tests.first().toObject());
    Open();
    Push(TRecordingServer::Json(wire::List(Agents({7, 12, 15}))));

    QList<TField> Offered;
    ScriptForm([&](TFieldsForm &Form) {
        Offered = Form.CurrentFields();
        // Cancel ends the form without a start, so no start answer is queued.
        Form.PressCancel();
    });
    Window->tsTests->btnNewTest->click();
    Settle();

    ASSERT_EQ(Offered.size(), 4);
    EXPECT_EQ(Offered[0].Picks, QStringList({"7", "12", "15"})); // still all of them, in Tavrin's order
    EXPECT_EQ(Offered[0].Value, C.Agent);
}

// Worked case TwoBusy: agents 12 and 7 are held, leaving 15 as the first idle one in the order 7,
// 12, 15, so the order of Busy does not matter. The name generator uses each case's Name as the
// test suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Presets, TNewTestPresets,
                         ::testing::Values(TNewTestCase{"AllIdle", {}, "7"},
                                           TNewTestCase{"FirstBusy", {7}, "12"},
                                           TNewTestCase{"TwoBusy", {12, 7}, "15"},
                                           TNewTestCase{"AllBusyOffersTheFirst", {15, 12, 7}, "7"}),
                         [](const ::testing::TestParamInfo<TNewTestCase> &I) {
                             return std::string(I.param.Name);
                         });

TEST_F(TActions, ANewTestAlreadyListedWhenItsStartCameBackIsSelectedAndShown)
{
    const QJsonObject Old = wire::Test(5, "running", 10, 60);
    const QJsonObject New = wire::Test(77, "running", 0, 0, 12);
    PushList({Old}, Old);
    Open();
    Push(TRecordingServer::Json(wire::List(Agents({7, 12}))));
    // A poll's read on the wire beside the start: it lists the new test before the window knows its id.
    TScriptedAnswer Listed = TRecordingServer::Json(wire::List({Old, New}));
    // The ETag lets the next list read ask conditionally. The 304 below carries the same tag, so
    // the window keeps the list it already holds, and the new test must be found among those rows.
    Listed.Headers.emplace_back("ETag", "\"v2\"");
    Push(std::move(Listed));
    Push(TRecordingServer::Json(wire::Scalar(77)));
    // Live answer for the old selected test, read beside the start.
    PushLive(Old);
    // The read after the start finds the list unchanged.
    TScriptedAnswer Same = TRecordingServer::Answer(304, "Not Modified", "", "");
    Same.Headers.emplace_back("ETag", "\"v2\"");
    Push(std::move(Same));
    PushLive(New);

    ScriptForm([&](TFieldsForm &Form) {
        Form.SetInputText(1, "Hydrotest of V-9");
        Form.SetInputText(0, "12");
        // Reloading the list from inside the form, before OK, puts the list read beside the start,
        // so the list already holds test 77 when the start's id comes back.
        Window->tsTests->LoadTests();
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsTests->btnNewTest->click();
    Settle();

    // The selected id, the view's single selected row and the live panel must all agree on 77,
    // although the last list read returned no rows.
    EXPECT_EQ(Window->tsTests->SelectedId(), 77);
    const QModelIndexList Rows = Window->tsTests->lvTests->selectionModel()->selectedRows();
    ASSERT_EQ(Rows.size(), 1);
    EXPECT_EQ(Rows.first().data(TTestsModel::IdRole).toLongLong(), 77);
    EXPECT_EQ(Window->tsTests->pnlLive->TestId(), 77);
    EXPECT_EQ(StatusBar(), "Test 77 started.");
}

TEST_F(TActions, NewTestWithNoActiveAgentSaysSoAndOpensNoForm)
{
    const QJsonObject T = wire::Test(5, "stopped", 10, 60);
    PushList({T}, T);
    Open();
    Push(TRecordingServer::Json(wire::List({})));
    // Counts the forms opened so far, so the check below proves the click opened none.
    const int Forms = FormTitles.size();
    Window->tsTests->btnNewTest->click();
    Settle();
    EXPECT_EQ(Seam.Texts(TBox::Information),
              QStringList({"None of your Ekovars was active in the last day."}));
    EXPECT_EQ(FormTitles.size(), Forms);
}

TEST_F(TActions, ARefusedStartKeepsTheFormOpenWithTheReason)
{
    const QJsonObject T = wire::Test(5, "stopped", 10, 60);
    PushList({T}, T);
    Open();
    Push(TRecordingServer::Json(wire::List(Agents({7}))));
    // A 403 to the start. The form shows a role message rather than the server's text, unlike the
    // stop refusal further down, which shows the server's text in a warning box.
    Push(wire::Error(403, "write scope required"));
    QString Shown;
    ScriptForm([&](TFieldsForm &Form) {
        Form.SetInputText(1, "A title");
        Form.PressOk();
        WaitForCommit(Form);
        Shown = Form.StatusText();
    });
    // Cleared after opening but before the click, so Calls holds exactly what the new-test flow
    // sent.
    ClearRequests();
    Window->tsTests->btnNewTest->click();
    Settle();
    EXPECT_EQ(Shown, "Your role may not do this.");
    EXPECT_EQ(Calls(), QStringList({"GET /LabTests/Agents/", "POST /LabTests/Start/"})); // nothing reloaded
    // The refusal leaves the earlier selection in place.
    EXPECT_EQ(Window->tsTests->SelectedId(), 5);
}

TEST_F(TActions, AMarkGoesToTheOneRunningTestAtTheTimeTheDialogOpened)
{
    // The selected test is stopped; exactly one other runs, on Ekovar 9, with two marks already.
    PushList({wire::Test(41, "stopped"), wire::Test(42, "running", 10, 60, 9, 2)}, wire::Test(41, "stopped"));
    Open();
    // Selecting row 0 makes stopped test 41 current, so the mark cannot go to the selection and
    // must go to test 42, the only running test.
    Window->tsTests->lvTests->selectionModel()->select(Window->tsTests->lvTests->model()->index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    Settle();
    ASSERT_EQ(Window->tsTests->SelectedId(), 41);
    ClearRequests();
    // The add-mark answer carries a null value. A live answer for 41 follows because the view
    // reloads the selected test after the mark.
    Push(TRecordingServer::Json(wire::Scalar(QJsonValue())));
    PushLive(wire::Test(41, "stopped"));

    // A fixed clock lets the caption and the body's time be compared exactly.
    SetClock([] { return QDateTime(QDate(2025, 5, 1), QTime(10, 20, 30), Qt::UTC); });
    QList<TField> Offered;
    QString EmptyPrompt;
    ScriptForm([&](TFieldsForm &Form) {
        Offered = Form.CurrentFields();
        // Clearing the only field first shows the prompt given for an empty required field.
        Form.SetInputText(0, "");
        EmptyPrompt = Form.StatusText();
        Form.SetInputText(0, "Mark 3");
        // Time passes while the user types: the mark keeps the moment the dialog opened.
        SetClock([] { return QDateTime(QDate(2025, 5, 1), QTime(10, 25, 0), Qt::UTC); });
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsTests->btnMark->click();
    Settle();

    EXPECT_EQ(FormTitles.last(), "Mark");
    ASSERT_EQ(Offered.size(), 1);
    EXPECT_EQ(Offered[0].Caption, "Mark for test 42 (Ekovar 9), at 2025-05-01 10:20:30 UTC");
    EXPECT_EQ(Offered[0].Value, "Mark 3");
    EXPECT_EQ(EmptyPrompt, "Still to fill in: the mark's text."); // the field, not the whole caption
    // The body carries the time from the first clock, taken when the dialog opened, not the later
    // one set while typing.
    EXPECT_EQ(BodyOf(Requests(), "/LabTests/AddMark/"),
              R"({"$id":1,"@xdata.type":"TavrinApi.TMarkRequestDto","TestId":42,"Text":"Mark 3",)"
              R"("TimeUtc":"2025-05-01 10:20:30"})");
    // The live view that follows is the selected test's.
    EXPECT_EQ(Calls().mid(1, 1), QStringList({"GET /LabTests/Test/?TestId=41"}));
}

TEST_F(TActions, WithTwoRunningTestsAndAStoppedOneSelectedTheUserMustChoose)
{
    PushList({wire::Test(41, "stopped"), wire::Test(42, "running"), wire::Test(43, "running")},
             wire::Test(42, "running"));
    Open();
    Window->tsTests->lvTests->selectionModel()->select(Window->tsTests->lvTests->model()->index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    Settle();
    // Live answer for the selected stopped test, queued before the requests are cleared.
    PushLive(wire::Test(41, "stopped"));
    ClearRequests();
    const int Forms = FormTitles.size();
    Window->tsTests->btnMark->click();
    Settle();
    EXPECT_EQ(Seam.Texts(TBox::Information), QStringList({"Select the running test the mark is for."}));
    EXPECT_EQ(FormTitles.size(), Forms);
    // No request at all: with two running tests and no running one selected, the mark is refused
    // before any form opens.
    EXPECT_TRUE(Calls().isEmpty());
}

namespace {

// One server answer to the stop and the exact text the result box must show for it.
struct TStopCase
{
    const char *Name;
    TScriptedAnswer Answer;
    const char *Message;
};

class TStop : public TRecordedWindow, public ::testing::WithParamInterface<TStopCase>
{
};

} // namespace

TEST_P(TStop, AConfirmedStopReportsWhatWasKept)
{
    const QJsonObject Running = wire::Test(42, "running", 1250, 80, 9);
    PushList({Running}, Running);
    Open();
    ClearRequests();
    // The answer under test, then the list read again after the stop, now showing test 42 stopped.
    Push(GetParam().Answer);
    const QJsonObject Stopped = wire::Test(42, "stopped", 1250, 80, 9);
    PushList({Stopped}, Stopped);
    // The Yes answers the confirmation box that the stop shows first.
    Seam.QueueAnswer(TAnswer::Yes);
    bool CursorBusyAtEnd = true;
    // Notes whether the wait cursor is still set when the result box appears; it must already be
    // restored.
    Seam.OnBox = [&](const TScriptedSeam::TShownBox &B) {
        if (B.Kind == TBox::Information)
            CursorBusyAtEnd = QApplication::overrideCursor() != nullptr;
    };
    Window->tsTests->btnStop->click();
    Settle();

    // Exactly two boxes: the confirmation and the result.
    ASSERT_EQ(Seam.Boxes.size(), 2);
    EXPECT_EQ(Seam.Boxes[0].Text,
              "Stop test 42 on Ekovar 9? Its hits are copied and the key waveforms kept.");
    EXPECT_EQ(Seam.Boxes[0].Kind, TBox::Confirmation);
    EXPECT_EQ(Seam.Boxes[1].Text, QString::fromUtf8(GetParam().Message));
    EXPECT_FALSE(CursorBusyAtEnd);
    EXPECT_EQ(BodyOf(Requests(), "/LabTests/Stop/"), R"({"TestId":42})");
    EXPECT_TRUE(Calls().contains("GET /LabTests/Tests/")); // the list is read again
    // The stop button follows the reloaded list, where the test is now stopped.
    EXPECT_FALSE(Window->tsTests->btnStop->isEnabled());
}

// The cases show the formatting: counts use thousands separators, exactly 1 takes the singular
// noun, a non-empty note follows on its own line after CR LF, and a 204 with no body reads as zero
// hits and zero waveforms.
INSTANTIATE_TEST_SUITE_P(
    Results, TStop,
    ::testing::Values(
        TStopCase{
            "WithNote",
            TRecordingServer::Json(R"({"TestId":42,"Hits":1250,"WavesKept":31,"Note":"3 cracks: look."})"),
            "Test 42 stopped: 1,250 hits, 31 waveforms kept.\r\n3 cracks: look."},
        TStopCase{"One", TRecordingServer::Json(R"({"TestId":42,"Hits":1,"WavesKept":1,"Note":""})"),
                  "Test 42 stopped: 1 hit, 1 waveform kept."},
        TStopCase{"WithoutNote", TRecordingServer::Json(R"({"TestId":42,"Hits":7,"WavesKept":0,"Note":""})"),
                  "Test 42 stopped: 7 hits, 0 waveforms kept."},
        TStopCase{"NoObject", TRecordingServer::Json("", 204), "Test 42 stopped: 0 hits, 0 waveforms kept."}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(TActions, AStopThatIsNotConfirmedOrIsRefusedChangesNothing)
{
    const QJsonObject Running = wire::Test(42, "running", 1250, 80, 9);
    PushList({Running}, Running);
    Open();
    ClearRequests();
    // No to the confirmation: nothing is sent.
    Seam.QueueAnswer(TAnswer::No);
    Window->tsTests->btnStop->click();
    Settle();
    EXPECT_TRUE(Calls().isEmpty());

    Push(wire::Error(403, "write scope required"));
    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsTests->btnStop->click();
    Settle();
    EXPECT_EQ(Calls(), QStringList({"POST /LabTests/Stop/"}));
    EXPECT_EQ(Seam.Texts(TBox::Warning), QStringList({"write scope required"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Only the stop was posted and the list was not read again, so the test still runs and the
    // button stays enabled.
    EXPECT_TRUE(Window->tsTests->btnStop->isEnabled());
}

// ---- the whole system: a real demo server ----

namespace {

// Fixture over the demo server; the helpers read the window's own list of tests.
class TDemoTests : public TAppFixture
{
protected:
    // Reloads the live view until Done holds or the time is up; the demo records on its own clock.
    bool ReloadUntil(const std::function<bool()> &Done, int Ms = 15000)
    {
        QElapsedTimer Clock;
        Clock.start();
        while (!Done() && Clock.elapsed() < Ms) {
            // The pause gives the demo's own clock time to record between reloads.
            QThread::msleep(250);
            Window->tsTests->LoadLive();
            Settle();
        }
        // Done is checked once more after the loop, so a condition met on the last reload still
        // counts.
        return Done();
    }
    // The list's row of the test, -1 when it is not listed.
    int RowOf(qint64 Id) const
    {
        const QList<TTestRow> &Rows = Window->tsTests->Tests();
        for (int Row = 0; Row < Rows.size(); ++Row)
            if (Rows[Row].Id == Id)
                return Row;
        return -1;
    }
    // Returns a default-constructed row when the selected id is not listed.
    TTestRow Selected() const
    {
        for (const TTestRow &T : Window->tsTests->Tests())
            if (T.Id == Window->tsTests->SelectedId())
                return T;
        return {};
    }
};

} // namespace

TEST_F(TDemoTests, TheRunningDemoTestGrowsInTheLiveView)
{
    ASSERT_TRUE(SignInAs("lab"));
    // With the poll stopped, only this test's own reloads change the list and the live view.
    Window->tmPoll->stop();
    const TTestRow First = Selected();
    ASSERT_TRUE(First.Running()) << "the first running test is selected";
    EXPECT_TRUE(Window->tsTests->pnlLive->lblLive->text().endsWith(", live"))
        << Window->tsTests->pnlLive->lblLive->text().toStdString();
    const int Before = First.Hits;
    // Waits up to the default 15 seconds for the selected test's hit count to grow past its first
    // value.
    ASSERT_TRUE(ReloadUntil([&] { return Selected().Hits > Before; }));
    // The row shows the new count, and the list shows at most 300 of them.
    const int Row = RowOf(First.Id);
    ASSERT_GE(Row, 0) << "test " << First.Id << " is no longer listed";
    // Column 8 holds the hit count, which must match the refreshed row.
    EXPECT_EQ(Window->tsTests->lvTests->model()->index(Row, 8).data().toInt(), Selected().Hits);
    EXPECT_LE(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 300);
    EXPECT_GT(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 0);
}

TEST_F(TDemoTests, StartMarkAndStopATest)
{
    ASSERT_TRUE(SignInAs("lab"));
    Window->tmPoll->stop();

    QString Operator;
    ScriptForm([&Operator](TFieldsForm &Form) {
        // Field 3 is the operator; value(3) gives a default field if fewer fields are offered.
        Operator = Form.CurrentFields().value(3).Value;
        Form.SetInputText(0, "102");
        Form.SetInputText(1, "Leak test of line L-40");
        Form.SetInputText(2, "L-40");
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsTests->btnNewTest->click();
    Settle();
    // The report prints the operator: the person as every other test of the lab names them.
    EXPECT_EQ(Operator, "Lee Labtech");
    const qint64 NewId = Window->tsTests->SelectedId();
    ASSERT_NE(NewId, 0);
    EXPECT_EQ(Selected().OperatorName, "Lee Labtech");
    EXPECT_EQ(Window->sbMain->currentMessage(), QStringLiteral("Test %1 started.").arg(NewId));
    EXPECT_EQ(Selected().AgentId, 102);
    EXPECT_EQ(Selected().Title, "Leak test of line L-40");
    EXPECT_TRUE(Selected().Running());
    EXPECT_TRUE(Window->tsTests->btnStop->isEnabled());

    ScriptForm([](TFieldsForm &Form) { Form.PressOk(); }); // "Mark 1" as preset
    Window->tsTests->btnMark->click();
    Settle();
    EXPECT_EQ(Selected().Marks, 1);
    QScatterSeries *Marks = nullptr;
    // Finds the chart series named Marks; the one mark just added must be its only point.
    for (QAbstractSeries *S : Window->tsTests->pnlLive->FChartView->chart()->series())
        if (S->name() == "Marks")
            Marks = static_cast<QScatterSeries *>(S);
    ASSERT_NE(Marks, nullptr);
    EXPECT_EQ(Marks->count(), 1);

    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsTests->btnStop->click();
    Settle();
    const QStringList Info = Seam.Texts(TBox::Information);
    ASSERT_FALSE(Info.isEmpty());
    // The test may have recorded a single hit before the stop: the noun follows the count.
    const int Hits = Selected().Hits;
    EXPECT_TRUE(Info.last().startsWith(QStringLiteral("Test %1 stopped: %2 %3, ")
                                           .arg(NewId)
                                           .arg(Hits)
                                           .arg(Hits == 1 ? QStringLiteral("hit") : QStringLiteral("hits"))))
        << Info.last().toStdString();
    EXPECT_FALSE(Selected().Running());
    const int Row = RowOf(NewId);
    ASSERT_GE(Row, 0) << "test " << NewId << " is not listed";
    // Column 7 holds the status text shown for a stopped draft.
    EXPECT_EQ(Window->tsTests->lvTests->model()->index(Row, 7).data().toString(), "stopped - draft");
    EXPECT_FALSE(Window->tsTests->btnStop->isEnabled());
    EXPECT_FALSE(Window->tsTests->pnlLive->lblLive->text().endsWith(", live"));
}

TEST_F(TDemoTests, AViewerMayWatchButNotRunTests)
{
    ASSERT_TRUE(SignInAs("viewer"));
    // A viewer gets every action button disabled but still sees the list and a live view.
    EXPECT_FALSE(Window->tsTests->btnNewTest->isEnabled());
    EXPECT_FALSE(Window->tsTests->btnMark->isEnabled());
    EXPECT_FALSE(Window->tsTests->btnStop->isEnabled());
    EXPECT_GT(Window->tsTests->lvTests->model()->rowCount(), 0);
    EXPECT_TRUE(Window->tsTests->pnlLive->lblLive->text().startsWith("Test "))
        << Window->tsTests->pnlLive->lblLive->text().toStdString();
}

// An address that answers 404 to the sign-in is most likely some other web server.
TEST_F(TRecordedWindow, ASignInAnswered404SaysTheAddressIsProbablyNotATavrinServer)
{
    // The only queued answer is the 404 to the sign-in.
    Rec.Push(wire::Error(404, "Not found"));
    WriteSettings(QString::fromStdString(Rec.BaseUrl()) + "/", "ann");
    QString Shown;
    ScriptForm([&](TFieldsForm &Form) {
        // Field 2 takes the password; the address and user come from the settings written above.
        Form.SetInputText(2, "secret-pass");
        Form.PressOk();
        WaitForCommit(Form);
        Shown = Form.StatusText();
    });
    // A new window reads the settings and opens the sign-in form that the script fills in.
    Window = std::make_unique<TfrmCorvane>();
    Window->show();
    // Pumps events up to 200 times, stopping as soon as the sign-in form has appeared.
    for (int I = 0; I < 200 && FormTitles.isEmpty(); ++I)
        Pump(1);
    Settle();
    // No connection is kept after the failed sign-in.
    EXPECT_FALSE(Window->Conn());
    EXPECT_EQ(Shown, "Not found. This address is probably not a Tavrin server: check it in your email.");
}
