/*
 * Checks the client's test service in two ways. The status text, the choice of test to mark, the
 * no-hits reason and the waveform backup are worked out on the client, and those tests end by
 * asserting the fixture's server saw no connection. Get, Events, Stop and the list calls are
 * driven against pushed answers that are not plain successes, after SignIn.
 */
#include "RemoteFixture.h"

// The test service: the rules it computes itself and the answers that are not plain successes.

namespace {

// Sets only the fields these tests vary. AgentId is always 7, and the defaults give no hits, a
// Draft report and revision 0.
TTestRow Row(qint64 Id, const char *Status, qint32 Hits = 0, const char *ReportStatus = "Draft",
             qint32 Rev = 0)
{
    TTestRow T;
    T.Id = Id;
    T.AgentId = 7;
    T.Status = Status;
    T.Hits = Hits;
    T.ReportStatus = ReportStatus;
    T.ReportRev = Rev;
    return T;
}

} // namespace

TEST_F(RemoteTest, StatusTextPutsApprovalFirst)
{
    // A report status of exactly "Approved" wins over the run status and shows its revision.
    // Otherwise only lowercase "running" reads as running, with the no-hits note at 0 hits but not
    // at -1. Any other status reads as stopped, and a draft revision shows only when above 0: 3
    // shows, 0 and -2 do not.
    const struct
    {
        TTestRow T;
        const char *Text;
    } Cases[] = {
        {Row(1, "running", 5, "Approved", 2), "approved (Rev 2)"},
        {Row(1, "stopped", 0, "Approved", 1), "approved (Rev 1)"},
        {Row(1, "running", 5, "approved", 2), "RUNNING"}, // the server's word, case-sensitive
        {Row(1, "running", 0), "RUNNING - no hits yet"},
        {Row(1, "running", -1), "RUNNING"},
        {Row(1, "Running", 5, "Draft", 3), "stopped - draft Rev 3"},
        {Row(1, "stopped", 9, "Draft", 0), "stopped - draft"},
        {Row(1, "", 0, "", -2), "stopped - draft"},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(S(TestStatusText(C.T)), C.Text) << S(C.T.Status) << " " << S(C.T.ReportStatus);
    EXPECT_EQ(Server.ConnectionCount(), 0);
}

TEST_F(RemoteTest, MarkTargetPrefersTheSelectedRunningTest)
{
    const QList<TTestRow> OneRunning = {Row(1, "stopped"), Row(2, "running"), Row(3, "stopped")};
    const QList<TTestRow> TwoRunning = {Row(1, "stopped"), Row(2, "running"), Row(3, "running")};
    // A selected running test wins, and otherwise the list's one running test is taken. False
    // comes with two or more running and neither selected, with none running ("RUNNING" does not
    // count), or with an empty list.
    const struct
    {
        const char *What;
        QList<TTestRow> Tests;
        qint64 Selected;
        bool Found;
        qint64 Id;
    } Cases[] = {
        {"selected running among several", TwoRunning, 3, true, 3},
        {"selected stopped, one other running", OneRunning, 1, true, 2},
        {"nothing selected, one running", OneRunning, 0, true, 2},
        {"selected stopped, two others running", TwoRunning, 1, false, 0},
        {"selected id not in the list, two running", TwoRunning, 99, false, 0},
        {"none running", {Row(1, "stopped"), Row(2, "RUNNING")}, 2, false, 0},
        {"empty list", {}, 1, false, 0},
    };
    for (const auto &C : Cases) {
        // T starts with Id 55, so an Id of 0 after false shows MarkTarget resets the row, and
        // after true that it holds the chosen test's id.
        TTestRow T = Row(55, "running", 1);
        EXPECT_EQ(MarkTarget(C.Tests, C.Selected, T), C.Found) << C.What;
        EXPECT_EQ(T.Id, C.Id) << C.What;
    }
}

TEST_F(RemoteTest, NoHitsReasonAndBackupWavesAreLocal)
{
    // The wording differs for a running and a stopped row and names the row's agent, 7.
    EXPECT_EQ(S(NoHitsReason(Row(1, "running"))),
              "no hits from Ekovar 7 yet: check the sensor signal (or the microphone if the Ekovar listens "
              "to one)");
    EXPECT_EQ(S(NoHitsReason(Row(1, "stopped"))),
              "no AE hits were recorded: Ekovar 7 heard nothing during this test");
    // Note starts non-empty to show that BackupWaves replaces it; the call itself returns 0.
    QString Note = "old";
    EXPECT_EQ(Conn->TestService().BackupWaves(12, Note), 0);
    EXPECT_EQ(S(Note), "Tavrin keeps the waveforms when the test stops.");
    EXPECT_EQ(Server.ConnectionCount(), 0);
}

TEST_F(RemoteTest, GetOfAMissingTestIsFalseWithAnEmptyRow)
{
    SignIn();
    // A 404, an empty 204 and a JSON null each make Get return false instead of raising.
    for (const TScriptedAnswer &A : {Answer(404, "Not Found", "application/json",
                                            R"({"error":{"code":"NotFound","message":"No test 12."}})"),
                                     Answer(204, "No Content", "", ""), TRecordingServer::Json("null")}) {
        Server.Push(A);
        // The row starts filled, so each answer must leave it emptied.
        TTestRow T = Row(99, "running", 3);
        EXPECT_FALSE(Conn->TestService().Get(12, T)) << A.Status;
        EXPECT_EQ(T.Id, 0);
        EXPECT_TRUE(T.Status.isEmpty());
    }
}

TEST_F(RemoteTest, GetRaisesOtherRefusalsWithTheRowEmptied)
{
    SignIn();
    Server.Push(Answer(403, "Forbidden", "application/json",
                       R"({"error":{"code":"Forbidden","message":"Not your company's test."}})"));
    TTestRow T = Row(99, "running", 3);
    // Any other refusal raises an ELabError with the HTTP status and the message from the error
    // body.
    const ELabError E = Failure([&] { Conn->TestService().Get(12, T); });
    EXPECT_EQ(E.Status, 403);
    EXPECT_EQ(S(E.Message()), "Not your company's test.");
    // The row is emptied even though Get raised.
    EXPECT_EQ(T.Id, 0);
}

TEST_F(RemoteTest, EventsTotalIsNeverBelowWhatCameBack)
{
    SignIn();
    // Builds a list answer of N events whose Channel is their index, 0 to N-1.
    auto EventsJson = [](int N) {
        std::string J = R"({"value":[)";
        for (int i = 0; i < N; ++i)
            J += std::string(i ? "," : "") + R"({"Channel":)" + std::to_string(i) + "}";
        return J + "]}";
    };
    const struct
    {
        qint32 Hits;
        int Returned;
        qint32 Total;
    } Cases[] = {{1000, 300, 1000}, {0, 5, 5}, {3, 5, 5}, {0, 0, 0}, {7, 0, 7}};
    for (const auto &C : Cases) {
        Server.Push(TRecordingServer::Json(EventsJson(C.Returned)));
        // Starting at -1 shows that every case writes Total.
        qint32 Total = -1;
        const QList<TEventView> E = Conn->TestService().Events(Row(12, "running", C.Hits), 300, Total);
        EXPECT_EQ(E.size(), C.Returned);
        EXPECT_EQ(Total, C.Total) << C.Hits << " hits, " << C.Returned << " returned";
        if (C.Returned > 0) {
            EXPECT_EQ(E.back().Channel, C.Returned - 1); // the server's order is kept
        }
    }
    // The out-parameter is set before the call, so a failed call still leaves the row's count.
    Server.Push(Answer(500, "Internal Server Error", "text/plain", ""));
    qint32 Total = -1;
    Failure([&] { Conn->TestService().Events(Row(12, "running", 42), 300, Total); });
    EXPECT_EQ(Total, 42);
}

TEST_F(RemoteTest, StopWithoutAnObjectReturnsTheStartingValues)
{
    SignIn();
    for (const TScriptedAnswer &A : {Answer(204, "No Content", "", ""), TRecordingServer::Json("null")}) {
        Server.Push(A);
        const TStopResult R = Conn->TestService().Stop(12);
        // TestId is the argument, 12, and the rest stay 0 or empty when the answer holds no
        // object.
        EXPECT_EQ(Fields({QString::number(R.TestId), QString::number(R.Hits), QString::number(R.WavesKept),
                          R.Note}),
                  "12|0|0|");
    }
}

TEST_F(RemoteTest, EmptyListsAreNotErrors)
{
    SignIn();
    // Every request gets the same empty list, and each of the four calls returns it empty rather
    // than raising.
    Server.SetDefault(TRecordingServer::Json(R"({"value":[]})"));
    EXPECT_TRUE(Conn->TestService().Tests().isEmpty());
    EXPECT_TRUE(Conn->TestService().Agents().isEmpty());
    EXPECT_TRUE(Conn->QmsService().CertificatesFor(12).isEmpty());
    EXPECT_TRUE(Conn->Users().isEmpty());
    EXPECT_EQ(Server.Requests().size(), 4u);
}
