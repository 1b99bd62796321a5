/*
 * Exercises the lab server's test and quality endpoints end to end, through TLabApi sessions of
 * seeded users against a running demo server. Most tests share the TestsService fixture, whose
 * helper finds the first company's seeded running test. Others start their own TDemoServer with
 * flags such as --seed-tests or --delay-ms. The flow checked is: start a test, let the simulation
 * record hits, add marks, stop it, build its report, approve it against a lab certificate and
 * revise it into the next draft. Company and agent-list scoping answer 404 or 403 along the way.
 * The last test writes hits straight into the server's SQLite file and pins the exact bytes of the
 * events answer.
 */
#include "LabSuite.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Fixture over TLabSuite that gives each TEST_F its Server and Pw, plus one lookup shared by
// several tests.
class TestsService : public TLabSuite<TestsService>
{
protected:
    // The id of the seeded running test of the first company.
    static int64_t RunningAcmeTest(TLabApi &Api)
    {
        // The list is scoped to the caller's company, so the caller must be able to see the first
        // company's tests for a match to be found.
        TReply R = Api.Get("/LabTests/Tests/");
        for (auto &T : R.Value().GetArray())
            if (Str(T, "Status") == "running" && Str(T, "Company") == "ACME Pressure Testing")
                return T["Id"].GetInt64();
        // 0 means no such running test was listed; some callers assert against it before building
        // paths from the id.
        return 0;
    }
};

TEST_F(TestsService, ACompanyUserSeesAndTouchesOnlyItsOwnCompany)
{
    // Three sessions on one server: two company-bound users and one admin with no company, so the
    // same request can be compared across scopes.
    TLabApi Acme(*Server), Boreal(*Server), Admin(*Server);
    ASSERT_EQ(Acme.Login("lab", Pw).Status, 200);
    ASSERT_EQ(Boreal.Login("lab2", Pw).Status, 200);
    ASSERT_EQ(Admin.Login("admin", Pw).Status, 200);

    // Collects the distinct company names in the admin's list; the seed holds two companies, and
    // an unscoped user must see both.
    std::set<std::string> Companies;
    const TReply List44 = Admin.Get("/LabTests/Tests/");
    for (auto &T : List44.Value().GetArray())
        Companies.insert(Str(T, "Company"));
    EXPECT_EQ(Companies.size(), 2u) << "a user without a company sees all";
    // A company user's lists are filtered to that user's company rather than refused.
    const TReply List47 = Boreal.Get("/LabTests/Tests/");
    for (auto &T : List47.Value().GetArray()) {
        EXPECT_EQ(Str(T, "Company"), "Borealis Tanks");
    }
    const TReply List50 = Boreal.Get("/LabQms/LabCertificates/?State='All'&Search=''");
    for (auto &C : List50.Value().GetArray()) {
        EXPECT_EQ(Str(C, "Company"), "Borealis Tanks");
    }
    // The second company's seeded agents have ids of 200 or more, apart from the 101 to 104 used
    // by the first company in these tests.
    const TReply List53 = Boreal.Get("/LabTests/Agents/");
    for (auto &A : List53.Value().GetArray()) {
        EXPECT_GE(A["AgentId"].GetInt(), 200);
    }

    int64_t Id = RunningAcmeTest(Acme);
    ASSERT_NE(Id, 0);
    std::string Q = std::to_string(Id);
    // Each of these reads keyed by TestId answers 200 to the owning company and 404 to the other,
    // so a foreign test looks the same as a missing one.
    for (std::string Path : {"/LabTests/Test/?TestId=" + Q, "/LabTests/Events/?TestId=" + Q + "&Limit=10",
                             "/LabTests/Marks/?TestId=" + Q, "/LabTests/Report/?TestId=" + Q,
                             "/LabQms/Approvals/?TestId=" + Q, "/LabQms/CertificatesFor/?TestId=" + Q}) {
        EXPECT_EQ(Acme.Get(Path).Status, 200) << Path;
        EXPECT_EQ(Boreal.Get(Path).Status, 404) << Path;
    }
    // Writes are scoped the same way: stopping or marking a foreign test is 404, not 403.
    EXPECT_EQ(Boreal.Post("/LabTests/Stop/", "{\"TestId\":" + Q + "}").Status, 404);
    EXPECT_EQ(
        Boreal.Post("/LabTests/AddMark/", "{\"TestId\":" + Q + ",\"Text\":\"x\",\"TimeUtc\":\"\"}").Status,
        404);
    // Agent 102 belongs to the first company, so the second company cannot start on it (404). The
    // first company's lab user gets 403 on 104 because that agent is in its company but outside
    // its agents list.
    EXPECT_EQ(Boreal.Post("/LabTests/Start/", R"({"AgentText":"102","Title":"foreign"})").Status, 404);
    EXPECT_EQ(Acme.Post("/LabTests/Start/", R"({"AgentText":"104","Title":"not in my list"})").Status, 403)
        << "lab may use only the Ekovars of its agents list";
}

TEST_F(TestsService, ARunningTestRecordsAndItsCountsMatchTheStoredHits)
{
    TLabApi Api(*Server);
    ASSERT_EQ(Api.Login("approver", Pw).Status, 200);
    // The body carries $id and @xdata.type members beside the DTO fields, and the start still
    // succeeds.
    TReply Started = Api.Post(
        "/LabTests/Start/",
        R"({"$id":1,"@xdata.type":"TavrinApi.TStartTestDto","AgentText":"102","Title":"Growth","ObjectName":"V-1","OperatorName":"me"})");
    ASSERT_EQ(Started.Status, 200) << Started.Body;
    // A successful start answers the new test's id as its value.
    int64_t Id = Started.Value().GetInt64();
    std::string Q = std::to_string(Id);

    TReply First = Api.Get("/LabTests/Test/?TestId=" + Q);
    ASSERT_EQ(Str(First.Json, "Status"), "running");
    // A freshly started test already has a draft report.
    EXPECT_EQ(Str(First.Json, "ReportStatus"), "Draft");
    // The simulation adds a hit every fraction of a second; wait (bounded) until some have come.
    int Hits = 0;
    // Up to 100 polls 100 ms apart, i.e. 10 s, ending early once 5 or more hits are stored.
    for (int I = 0; I < 100 && Hits < 5; ++I) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Hits = Api.Get("/LabTests/Test/?TestId=" + Q).Json["Hits"].GetInt();
    }
    ASSERT_GE(Hits, 5) << "no hits recorded in 10 s";
    // An explicit TimeUtc is accepted; a mark answers 204 with no body.
    ASSERT_EQ(Api.Post("/LabTests/AddMark/",
                       "{\"TestId\":" + Q + R"(,"Text":"PLB ch1","TimeUtc":"2025-05-01 10:00:00"})")
                  .Status,
              204);

    // Stop answers a summary whose hit count must equal the stored row's, so no hit may land
    // between stopping and reading.
    TReply Stop = Api.Post("/LabTests/Stop/", "{\"TestId\":" + Q + "}");
    ASSERT_EQ(Stop.Status, 200) << Stop.Body;
    TReply Row = Api.Get("/LabTests/Test/?TestId=" + Q);
    EXPECT_EQ(Str(Row.Json, "Status"), "stopped");
    EXPECT_FALSE(Str(Row.Json, "StoppedUtc").empty());
    EXPECT_EQ(Stop.Json["TestId"].GetInt64(), Id);
    EXPECT_EQ(Stop.Json["Hits"].GetInt(), Row.Json["Hits"].GetInt());
    EXPECT_EQ(Row.Json["Marks"].GetInt(), 1);

    // A limit of 10000 is far above the hits gathered here, so this reads the whole stored
    // history.
    TReply Ev = Api.Get("/LabTests/Events/?TestId=" + Q + "&Limit=10000");
    int Cracks = 0, Leaks = 0;
    double Max = 0;
    // Starts above any real time text so the first check passes. Each next TimeUtc must then
    // compare less or equal, which proves newest-first order by plain string order of fixed-width
    // text.
    std::string Newer = "9999";
    for (auto &E : Ev.Value().GetArray()) {
        // The comparisons add as 0 or 1.
        Cracks += Str(E, "ClassText") == "crack";
        Leaks += Str(E, "ClassText") == "leak";
        Max = std::max(Max, E["AmplitudeDb"].GetDouble());
        EXPECT_GE(E["Channel"].GetInt(), 1);
        EXPECT_LE(E["Channel"].GetInt(), 4);
        // Simulated hits stay on channels 1 to 4 and between 35 and 100 dB.
        EXPECT_GE(E["AmplitudeDb"].GetDouble(), 35);
        EXPECT_LE(E["AmplitudeDb"].GetDouble(), 100);
        std::string T = Str(E, "TimeUtc");
        // Millisecond form: 19 characters of date and time, a dot at index 19 and three digits, 23
        // in all, e.g. 2025-05-01 10:00:00.125.
        EXPECT_EQ(T.size(), 23u) << T;
        EXPECT_EQ(T[19], '.') << T;
        EXPECT_LE(T, Newer) << "newest first";
        Newer = T;
    }
    // The row's Hits, Cracks, Leaks and MaxAmpDb must match a recount of the stored events.
    EXPECT_EQ(static_cast<int>(Ev.Value().Size()), Row.Json["Hits"].GetInt());
    EXPECT_EQ(Cracks, Row.Json["Cracks"].GetInt());
    EXPECT_EQ(Leaks, Row.Json["Leaks"].GetInt());
    EXPECT_DOUBLE_EQ(Max, Row.Json["MaxAmpDb"].GetDouble());

    // The first element equals the full list's first, so the limit cuts away the oldest hits.
    TReply Few = Api.Get("/LabTests/Events/?TestId=" + Q + "&Limit=3");
    ASSERT_EQ(Few.Value().Size(), 3u);
    EXPECT_EQ(Str(Few.Value()[0], "TimeUtc"), Str(Ev.Value()[0], "TimeUtc")) << "the limit keeps the newest";

    // Let the simulation record for the tests still running a few times over (each move of the
    // other test's count is at least one round) before looking again at the stopped one.
    const int64_t Other = RunningAcmeTest(Api);
    ASSERT_NE(Other, 0);
    const std::string OtherPath = "/LabTests/Test/?TestId=" + std::to_string(Other);
    // Counts changes of the other test's hit count. Five changes mean at least five recording
    // rounds passed, with at most 300 polls 50 ms apart, i.e. 15 s.
    int OtherHits = Api.Get(OtherPath).Json["Hits"].GetInt(), Moves = 0;
    for (int I = 0; I < 300 && Moves < 5; ++I) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int Now = Api.Get(OtherPath).Json["Hits"].GetInt();
        Moves += Now != OtherHits;
        OtherHits = Now;
    }
    ASSERT_EQ(Moves, 5) << "the running test recorded nothing in 15 s";
    // The stopped test's count still equals the one read right after stopping.
    EXPECT_EQ(Api.Get("/LabTests/Test/?TestId=" + Q).Json["Hits"].GetInt(), Row.Json["Hits"].GetInt())
        << "a stopped test records nothing more";
    // A second stop and a late mark are both 409 on a stopped test.
    EXPECT_EQ(Api.Post("/LabTests/Stop/", "{\"TestId\":" + Q + "}").Status, 409);
    EXPECT_EQ(Api.Post("/LabTests/AddMark/", "{\"TestId\":" + Q + R"(,"Text":"late","TimeUtc":""})").Status,
              409);
}

TEST_F(TestsService, StartRefusesABusyAgentAndBadInput)
{
    TLabApi Api(*Server);
    ASSERT_EQ(Api.Login("lab", Pw).Status, 200);
    // Takes the agent of the first company's running test, which this user can see; that agent is
    // busy, so starting on it again must be refused.
    int64_t Running = RunningAcmeTest(Api);
    TReply Row = Api.Get("/LabTests/Test/?TestId=" + std::to_string(Running));
    std::string Busy = std::to_string(Row.Json["AgentId"].GetInt());
    // Each case pairs a start body with its expected status and a fragment of the error message.
    // An empty AgentText is 400, an unknown agent 99999 is 404, and a title of spaces counts as
    // empty.
    struct
    {
        std::string Body;
        int Status;
        const char *InMessage;
    } Cases[] = {
        {R"({"AgentText":")" + Busy + R"(","Title":"second"})", 409, "already recording"},
        {R"({"AgentText":"","Title":"t"})", 400, "Ekovar"},
        {R"({"AgentText":"99999","Title":"t"})", 404, "Ekovar"},
        {R"({"AgentText":"103","Title":"   "})", 400, "title"},
    };
    for (auto &C : Cases) {
        TReply R = Api.Post("/LabTests/Start/", C.Body);
        EXPECT_EQ(R.Status, C.Status) << C.Body << " " << R.Body;
        EXPECT_NE(R.ErrorMessage().find(C.InMessage), std::string::npos) << R.Body;
    }
    // An id that no test has is 404, like a foreign one.
    EXPECT_EQ(Api.Get("/LabTests/Test/?TestId=987654").Status, 404);
}

TEST_F(TestsService, TheReportIsCompleteAndEscapesServerTexts)
{
    TLabApi Api(*Server);
    ASSERT_EQ(Api.Login("lab", Pw).Status, 200);
    // Title, object name and mark carry HTML special characters so the report's escaping can be
    // checked; the operator name is left empty.
    TReply S = Api.Post(
        "/LabTests/Start/",
        R"({"AgentText":"103","Title":"<script>alert(1)</script> & \"co\"","ObjectName":"O'Neil","OperatorName":""})");
    ASSERT_EQ(S.Status, 200) << S.Body;
    std::string Q = std::to_string(S.Value().GetInt64());
    ASSERT_EQ(
        Api.Post("/LabTests/AddMark/", "{\"TestId\":" + Q + R"(,"Text":"<b>mark</b>","TimeUtc":""})").Status,
        204);
    ASSERT_EQ(Api.Post("/LabTests/Stop/", "{\"TestId\":" + Q + "}").Status, 200);
    TReply R = Api.Get("/LabTests/Report/?TestId=" + Q);
    ASSERT_EQ(R.Status, 200);
    std::string Html = R.Value().GetString();
    char Number[32];
    // The report number is TR- and the id padded to at least four digits: id 7 gives TR-0007, id
    // 12345 gives TR-12345.
    std::snprintf(Number, sizeof Number, "TR-%.4lld", static_cast<long long>(S.Value().GetInt64()));
    // Expected parts: revision 0, an inline SVG, the DRAFT mark of an unapproved report, and the
    // user texts escaped, with the apostrophe as &#39;.
    for (std::string Part :
         {std::string(Number), std::string("Rev 0"), std::string("<svg"), std::string("DRAFT"),
          std::string("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;co&quot;"),
          std::string("O&#39;Neil"), std::string("&lt;b&gt;mark&lt;/b&gt;")})
        EXPECT_NE(Html.find(Part), std::string::npos) << Part;
    // No raw tag from the user texts survives in the HTML.
    EXPECT_EQ(Html.find("<script>"), std::string::npos);
    EXPECT_EQ(Html.find("<b>mark"), std::string::npos);
}

TEST_F(TestsService, ApprovalOnlyOfAStoppedDraftAndRevisionMakesTheNextDraft)
{
    TLabApi Api(*Server);
    ASSERT_EQ(Api.Login("approver", Pw).Status, 200);
    std::string Running = std::to_string(RunningAcmeTest(Api));
    // The conclusion is spliced into the JSON as given, so callers pass it already JSON-escaped.
    auto Approve = [&](const std::string &Id, int64_t Cert,
                       const std::string &Conclusion = "No indications of concern.") {
        return Api.Post("/LabQms/Approve/", R"({"$id":1,"@xdata.type":"TavrinApi.TApproveDto","TestId":)" +
                                                Id + ",\"LabCertId\":" + std::to_string(Cert) +
                                                ",\"Conclusion\":\"" + Conclusion + R"(","Note":"n"})");
    };
    // Later approvals succeed with certificate 0, so this 409 comes from the running state alone.
    EXPECT_EQ(Approve(Running, 0).Status, 409) << "a running test cannot be approved";

    TReply S = Api.Post("/LabTests/Start/", R"({"AgentText":"104","Title":"To approve"})");
    ASSERT_EQ(S.Status, 200) << S.Body;
    std::string Id = std::to_string(S.Value().GetInt64());
    ASSERT_EQ(Api.Post("/LabTests/Stop/", "{\"TestId\":" + Id + "}").Status, 200);

    // The certificates offered for this test are checked to be the test company's own, not retired
    // and not expired.
    TReply For = Api.Get("/LabQms/CertificatesFor/?TestId=" + Id);
    ASSERT_EQ(For.Status, 200);
    int64_t Cert = 0;
    for (auto &C : For.Value().GetArray()) {
        EXPECT_FALSE(C["Retired"].GetBool());
        EXPECT_EQ(Str(C, "Company"), "ACME Pressure Testing");
        EXPECT_NE(Str(C, "State"), "Expired");
        if (Str(C, "CertNo") == "1234.01")
            Cert = C["Id"].GetInt64();
    }
    ASSERT_NE(Cert, 0) << For.Body;
    // The second company's active certificate is looked up through an admin session, since the
    // approver's lists hold only its own company's.
    int64_t Foreign = 0;
    {
        TLabApi Admin(*Server);
        Admin.Login("admin", Pw);
        const TReply List230 = Admin.Get("/LabQms/LabCertificates/?State='Active'&Search=''");
        for (auto &C : List230.Value().GetArray())
            if (Str(C, "Company") == "Borealis Tanks")
                Foreign = C["Id"].GetInt64();
    }
    ASSERT_NE(Foreign, 0);
    EXPECT_EQ(Approve(Id, Foreign).Status, 400) << "another company's certificate";
    // A certificate issued for tomorrow is not in force for a test stopped today.
    std::time_t Tomorrow =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + std::chrono::hours(24));
    // Tomorrow's UTC date as YYYY-MM-DD, used as the issue date of a new certificate.
    std::tm Day{};
    gmtime_r(&Tomorrow, &Day);
    char Issued[16];
    std::strftime(Issued, sizeof Issued, "%Y-%m-%d", &Day);
    TReply Later =
        Api.Post("/LabQms/SaveLabCertificate/",
                 R"({"Id":0,"CertNo":"LATER-1","Title":"t","Issuer":"i","Scope":"s","IssuedDate":")" +
                     std::string(Issued) + R"(","ValidUntil":"2099-01-01","Notes":""})");
    ASSERT_EQ(Later.Status, 200) << Later.Body;
    // A certificate issued after the test stopped is left out of CertificatesFor and refused at
    // approval.
    EXPECT_EQ(Api.Get("/LabQms/CertificatesFor/?TestId=" + Id).Body.find("LATER-1"), std::string::npos);
    EXPECT_EQ(Approve(Id, Later.Value().GetInt64()).Status, 400) << "a certificate not yet in force";
    TReply Listed = Api.Get("/LabQms/LabCertificates/?State='All'&Search='LATER-1'");
    ASSERT_EQ(Listed.Value().Size(), 1u) << Listed.Body;
    // The not-yet-issued certificate lists in state Review.
    EXPECT_EQ(Str(Listed.Value()[0], "State"), "Review");

    TReply A = Approve(Id, Cert);
    ASSERT_EQ(A.Status, 200) << A.Body;
    // Approve answers the revision it approved: 0 for the first.
    EXPECT_EQ(A.Value().GetInt(), 0);
    TReply Row = Api.Get("/LabTests/Test/?TestId=" + Id);
    EXPECT_EQ(Str(Row.Json, "ReportStatus"), "Approved");
    EXPECT_EQ(Str(Row.Json, "ApprovedBy"), "Alex Approver");
    EXPECT_EQ(Str(Row.Json, "Conclusion"), "No indications of concern.");
    EXPECT_EQ(Approve(Id, Cert).Status, 409) << "an approved report is not approved twice";

    // After approval the stored report of revision 0 exists and mentions the certificate; revision
    // 1 does not exist yet.
    TReply Html0 = Api.Get("/LabQms/ApprovedReport/?TestId=" + Id + "&Rev=0");
    ASSERT_EQ(Html0.Status, 200);
    std::string H0 = Html0.Value().GetString();
    EXPECT_NE(H0.find("APPROVED"), std::string::npos);
    EXPECT_NE(H0.find("1234.01"), std::string::npos);
    EXPECT_EQ(Api.Get("/LabQms/ApprovedReport/?TestId=" + Id + "&Rev=1").Status, 404);

    // A reason of spaces only is 400. A revision answers 204 and reopens the report as draft Rev
    // 1, which cannot be revised again until it is approved.
    EXPECT_EQ(Api.Post("/LabQms/Revise/", "{\"TestId\":" + Id + R"(,"Reason":"  "})").Status, 400);
    ASSERT_EQ(Api.Post("/LabQms/Revise/", "{\"TestId\":" + Id + R"(,"Reason":"Pressure was wrong."})").Status,
              204);
    EXPECT_EQ(Api.Post("/LabQms/Revise/", "{\"TestId\":" + Id + R"(,"Reason":"Again please."})").Status, 409)
        << "a draft cannot be revised";
    Row = Api.Get("/LabTests/Test/?TestId=" + Id);
    EXPECT_EQ(Str(Row.Json, "ReportStatus"), "Draft");
    EXPECT_EQ(Row.Json["ReportRev"].GetInt(), 1);
    // The history holds one entry for revision 0, now carrying who revised it, why, and the
    // certificate it was approved with.
    TReply Hist = Api.Get("/LabQms/Approvals/?TestId=" + Id);
    ASSERT_EQ(Hist.Value().Size(), 1u);
    EXPECT_EQ(Str(Hist.Value()[0], "RevisedReason"), "Pressure was wrong.");
    EXPECT_EQ(Str(Hist.Value()[0], "RevisedBy"), "Alex Approver");
    EXPECT_EQ(Hist.Value()[0]["LabCertId"].GetInt64(), Cert);
    // The stored revision-0 document is unchanged by the revision.
    const TReply Rev0 = Api.Get("/LabQms/ApprovedReport/?TestId=" + Id + "&Rev=0");
    EXPECT_EQ(Rev0.Value().GetString(), H0) << "the approved revision's report stays as it was approved";

    // The conclusion holds JSON escapes for a non-ASCII letter and a newline; the server decodes
    // them, and they are compared below against the same text as a C++ literal.
    TReply A1 = Approve(Id, 0, "Accepted after \\u00e9tude of channel 3.\\nNo leaks.");
    ASSERT_EQ(A1.Status, 200);
    EXPECT_EQ(A1.Value().GetInt(), 1) << "the next approval approves Rev 1";

    // Each revision answers the conclusion it was approved with, not the test's latest one.
    Hist = Api.Get("/LabQms/Approvals/?TestId=" + Id);
    // History lists revisions oldest first, so index 0 is revision 0.
    ASSERT_EQ(Hist.Value().Size(), 2u) << Hist.Body;
    EXPECT_EQ(Str(Hist.Value()[0], "Conclusion"), "No indications of concern.");
    EXPECT_EQ(Str(Hist.Value()[1], "Conclusion"), "Accepted after \u00e9tude of channel 3.\nNo leaks.");
}

} // namespace

namespace {

TEST_F(TestsService, MarksAndStopAreRefusedOnAnEkovarOutsideTheUsersList)
{
    TLabApi Approver(*Server), Lab(*Server);
    ASSERT_EQ(Approver.Login("approver", Pw).Status, 200);
    ASSERT_EQ(Lab.Login("lab", Pw).Status, 200); // Ekovars in:101,102,103
    // The approver starts on 104, which both users' company owns but the lab user's list excludes.
    TReply S = Approver.Post("/LabTests/Start/", R"({"AgentText":"104","Title":"Not lab's Ekovar"})");
    ASSERT_EQ(S.Status, 200) << S.Body;
    std::string Id = std::to_string(S.Value().GetInt64());
    // Both writes are 403 naming the agent rather than 404, because the lab user shares the test's
    // company.
    for (auto [Path, Body] :
         {std::pair{"/LabTests/AddMark/", "{\"TestId\":" + Id + R"(,"Text":"m","TimeUtc":""})"},
          std::pair{"/LabTests/Stop/", "{\"TestId\":" + Id + "}"}}) {
        TReply R = Lab.Post(Path, Body);
        EXPECT_EQ(R.Status, 403) << Path << " " << R.Body;
        EXPECT_NE(R.ErrorMessage().find("Ekovar 104"), std::string::npos) << R.Body;
    }
    // The refused writes left the test running with no marks, and the approver can still stop it.
    TReply Row = Approver.Get("/LabTests/Test/?TestId=" + Id);
    EXPECT_EQ(Str(Row.Json, "Status"), "running");
    EXPECT_EQ(Row.Json["Marks"].GetInt(), 0);
    EXPECT_EQ(Approver.Post("/LabTests/Stop/", "{\"TestId\":" + Id + "}").Status, 200);
}

TEST_F(TestsService, AnApprovedReportIsTheDocumentAsApproved)
{
    TLabApi Api(*Server);
    ASSERT_EQ(Api.Login("approver", Pw).Status, 200);
    TReply S = Api.Post("/LabTests/Start/", R"({"AgentText":"103","Title":"Kept as approved"})");
    ASSERT_EQ(S.Status, 200) << S.Body;
    std::string Id = std::to_string(S.Value().GetInt64());
    ASSERT_EQ(Api.Post("/LabTests/AddMark/", "{\"TestId\":" + Id + R"(,"Text":"Hold","TimeUtc":""})").Status,
              204);
    ASSERT_EQ(Api.Post("/LabTests/Stop/", "{\"TestId\":" + Id + "}").Status, 200);
    // Approval with certificate 0 and an empty note succeeds.
    ASSERT_EQ(Api.Post("/LabQms/Approve/",
                       "{\"TestId\":" + Id + R"(,"LabCertId":0,"Conclusion":"Fine.","Note":""})")
                  .Status,
              200);
    const TReply First = Api.Get("/LabTests/Report/?TestId=" + Id);
    ASSERT_EQ(First.Status, 200);
    // The footer of a rebuilt report carries the second it was built in.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // After approval the report endpoint answers the stored document, so two fetches over a second
    // apart and the Rev 0 copy are byte-equal.
    const TReply Second = Api.Get("/LabTests/Report/?TestId=" + Id);
    const TReply Stored = Api.Get("/LabQms/ApprovedReport/?TestId=" + Id + "&Rev=0");
    EXPECT_EQ(std::string(Second.Value().GetString()), First.Value().GetString());
    EXPECT_EQ(std::string(Stored.Value().GetString()), First.Value().GetString());

    // After a revision the report is built afresh as Rev 1.
    ASSERT_EQ(Api.Post("/LabQms/Revise/", "{\"TestId\":" + Id + R"(,"Reason":"More data."})").Status, 204);
    const TReply Draft = Api.Get("/LabTests/Report/?TestId=" + Id);
    EXPECT_NE(std::string(Draft.Value().GetString()).find("Rev 1"), std::string::npos)
        << "a revised report is a new draft again";
}

} // namespace

namespace {

// Number of tests the admin sees, or -1 when the list request fails, so a failed request cannot
// pass as a count.
int TestCount(TLabApi &Admin)
{
    const TReply L = Admin.Get("/LabTests/Tests/");
    return L.Status == 200 ? static_cast<int>(L.Value().Size()) : -1;
}

TEST(DemoLaboratory, SeedTestsAddsThatManyFinishedTestsAndEveryApprovalAgreesWithItsHits)
{
    // Two servers side by side, one with the default seed and one with --seed-tests 40; their
    // admin-visible counts must differ by 40.
    TDemoServer Plain({Pw, {}}), Large({Pw, {"--seed-tests", "40"}});
    TLabApi PlainAdmin(Plain), Admin(Large);
    ASSERT_EQ(PlainAdmin.Login("admin", Pw).Status, 200);
    ASSERT_EQ(Admin.Login("admin", Pw).Status, 200);
    EXPECT_EQ(TestCount(Admin) - TestCount(PlainAdmin), 40);

    const TReply List = Admin.Get("/LabTests/Tests/");
    std::set<std::string> Titles;
    int Checked = 0, WithCracks = 0;
    for (auto &T : List.Value().GetArray()) {
        Titles.insert(Str(T, "Title"));
        std::string Id = std::to_string(T["Id"].GetInt64());
        const TReply History = Admin.Get("/LabQms/Approvals/?TestId=" + Id);
        // Tests with no approval history are skipped.
        if (History.Value().Empty())
            continue;
        // Every test that was ever approved: its crack-class hits stay below the threshold its
        // report states, as its conclusion says.
        ++Checked;
        const TReply Report = Admin.Get("/LabTests/Report/?TestId=" + Id);
        std::string Html = Report.Value().GetString();
        // The threshold is the text right after this table label in the report HTML; stod reads
        // the leading number and stops at the next tag.
        const std::string Label = "Evaluation threshold</th><td>";
        size_t At = Html.find(Label);
        ASSERT_NE(At, std::string::npos) << "test " << Id;
        double Threshold = std::stod(Html.substr(At + Label.size()));
        EXPECT_NE(Html.find("No crack-class hit reached the evaluation threshold"), std::string::npos) << Id;
        const TReply Events = Admin.Get("/LabTests/Events/?TestId=" + Id + "&Limit=10000");
        // The events list must hold each of the test's hits, so the crack check covers all of
        // them.
        ASSERT_EQ(static_cast<int>(Events.Value().Size()), T["Hits"].GetInt());
        for (auto &E : Events.Value().GetArray())
            if (Str(E, "ClassText") == "crack") {
                EXPECT_LT(E["AmplitudeDb"].GetDouble(), Threshold) << "test " << Id;
            }
        WithCracks += T["Cracks"].GetInt() > 0;
    }
    // At least 10 approved tests, at least 2 of them with crack hits, and at least 30 distinct
    // titles.
    EXPECT_GE(Checked, 10);
    EXPECT_GE(WithCracks, 2) << "the seeded approvals with crack hits were checked";
    EXPECT_GE(Titles.size(), 30u) << "the added tests have varied titles";
}

TEST(SlowServer, DelayMsHoldsEveryAnswerThatLong)
{
    // --delay-ms 250 must hold each kind of answer for at least 250 ms: one needing no session,
    // the login itself, and one using the session.
    TDemoServer Server({Pw, {"--delay-ms", "250"}});
    TLabApi Api(Server);
    for (const char *What : {"Info", "Login", "Tests"}) {
        auto Before = std::chrono::steady_clock::now();
        int Status = std::string(What) == "Info"    ? Api.Get("/LabInfo/Info/").Status
                     : std::string(What) == "Login" ? Api.Login("viewer", Pw).Status
                                                    : Api.Get("/LabTests/Tests/").Status;
        auto Ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Before);
        EXPECT_EQ(Status, 200) << What;
        EXPECT_GE(Ms.count(), 250) << What;
    }
}

} // namespace

namespace {

// One row of the hits table, with fields in the order StoreTest binds them.
struct TStoredHit
{
    // Stored verbatim as text, so the events test can pass arbitrary bytes through it.
    std::string Time;
    int64_t Channel;
    std::string Class;
    double Probability, Amplitude, PeakKHz, RiseUs, DurationUs;
};

// A stopped test of the first company holding Hits (oldest first), written straight into the server's
// database as a recorder would have left it; its id.
int64_t StoreTest(const TDemoServer &Server, const std::vector<TStoredHit> &Hits)
{
    sqlite3 *Db = nullptr;
    // Treats both OK and DONE as success, so one check serves open, exec, prepare and step;
    // anything else throws with SQLite's message.
    auto Ok = [&](int Rc) {
        if (Rc != SQLITE_OK && Rc != SQLITE_DONE)
            throw std::runtime_error(std::string("storing the test: ") + sqlite3_errmsg(Db));
    };
    // Opens the database file in the data directory of the still-running server.
    Ok(sqlite3_open((Server.DataDir() + "/tavrin-demo.db").c_str(), &Db));
    // Closes the handle on any exit, including a throw from Ok.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> Close(Db, sqlite3_close);
    // Waits up to 10 s on the server's locks instead of failing at once as busy.
    sqlite3_busy_timeout(Db, 10000);
    // Copies the company of agent 101 into the new row, and stores it as stopped, so no simulated
    // hits join the given ones.
    Ok(sqlite3_exec(Db,
                    "INSERT INTO tests(company, agent_id, title, object_name, operator_name, started_utc, "
                    "stopped_utc, status) SELECT company, 101, 'Exact', 'V-1', 'lab', '2025-05-01 08:00:00', "
                    "'2025-05-01 09:00:00', 'stopped' FROM agents WHERE id=101",
                    nullptr, nullptr, nullptr));
    // The rowid of this insert is the new test's id.
    const int64_t Id = sqlite3_last_insert_rowid(Db);
    sqlite3_stmt *Ins = nullptr;
    Ok(sqlite3_prepare_v2(
        Db,
        "INSERT INTO hits(test_id, time_utc, channel, class, probability, amplitude, peak_khz, "
        "rise_us, duration_us) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
        -1, &Ins, nullptr));
    // Declared after Close, so the statement is finalized before the database is closed.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> Finalize(Ins, sqlite3_finalize);
    for (const TStoredHit &H : Hits) {
        sqlite3_bind_int64(Ins, 1, Id);
        // SQLITE_STATIC holds because the step runs while H is alive; passing the size keeps
        // embedded NUL bytes in the stored text.
        sqlite3_bind_text(Ins, 2, H.Time.data(), static_cast<int>(H.Time.size()), SQLITE_STATIC);
        sqlite3_bind_int64(Ins, 3, H.Channel);
        sqlite3_bind_text(Ins, 4, H.Class.data(), static_cast<int>(H.Class.size()), SQLITE_STATIC);
        const double Numbers[] = {H.Probability, H.Amplitude, H.PeakKHz, H.RiseUs, H.DurationUs};
        for (int I = 0; I < 5; ++I)
            sqlite3_bind_double(Ins, 5 + I, Numbers[I]);
        Ok(sqlite3_step(Ins));
        // Reset lets the one prepared statement insert the next hit, whose values overwrite these
        // bindings.
        sqlite3_reset(Ins);
    }
    return Id;
}

// Clients parse the hits list field by field and compare answers across server versions, so its bytes
// are pinned: field order, number forms, escapes and the repair of stored bytes that are not UTF-8.
TEST(EventsAnswer, KeepsItsExactBytesNewestFirst)
{
    using namespace std::string_literals;
    TDemoServer Server({Pw, {}});
    // An infinite duration is stored to show how a value with no JSON form comes out.
    const double Inf = std::numeric_limits<double>::infinity();
    // Three hits are stored oldest first: an ordinary one, one whose class holds characters JSON
    // must escape and extreme numbers, and one with invalid UTF-8 and an embedded NUL kept by the
    // s literal. Newest first follows the TimeUtc text, and the third time text sorts after the
    // digit-led ones.
    const int64_t Id = StoreTest(
        Server, {
                    {"2025-05-01 08:00:00.125", 1, "crack", 0.93, 87.5, 150.3, 12, 640},
                    {"2025-05-01 08:00:01.000", 2, "q\" b\\ s/ t\t n\n r\r f\f bs\b bel\x07 us\x1f del\x7f",
                     0.1, 0.1 + 0.2, 1e21, 1e-7, -0.0},
                    {"\xC3\x96lriss \xE2\x82\xAC \xF0\x9D\x84\x9E", 2147483647,
                     "bad \xFF lead \xC3( cut \xE2\x82 surrogate \xED\xA0\x80 nul\0end"s, 5e-324,
                     1.7976931348623157e308, 123456789.125, 100, Inf},
                });
    TLabApi Api(Server);
    ASSERT_EQ(Api.Login("lab", Pw).Status, 200);
    const std::string Q = "/LabTests/Events/?TestId=" + std::to_string(Id);

    const TReply All = Api.Get(Q + "&Limit=10");
    ASSERT_EQ(All.Status, 200) << All.Body;
    // The answer is served as application/json.
    EXPECT_EQ(All.ContentType, "application/json");
    // Stored bytes that are not UTF-8 become U+FFFD; infinities (no JSON form) become 0.0.
    const std::string Newest =
        "{\"TimeUtc\":\"\xC3\x96lriss \xE2\x82\xAC \xF0\x9D\x84\x9E\",\"Channel\":2147483647,"
        "\"ClassText\":\"bad \xEF\xBF\xBD lead \xEF\xBF\xBD( cut \xEF\xBF\xBD surrogate "
        "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD nul\\u0000end\",\"Probability\":5e-324,"
        "\"AmplitudeDb\":1.7976931348623157e308,\"PeakKHz\":123456789.125,\"RiseUs\":100.0,"
        "\"DurationUs\":0.0}";
    // 0.1 + 0.2 keeps the writer's own digits (...07), not the shortest form (...04).
    const std::string Middle = "{\"TimeUtc\":\"2025-05-01 08:00:01.000\",\"Channel\":2,"
                               "\"ClassText\":\"q\\\" b\\\\ s/ t\\t n\\n r\\r f\\f bs\\b bel\\u0007 "
                               "us\\u001F del\x7F\",\"Probability\":0.1,\"AmplitudeDb\":0.30000000000000007,"
                               "\"PeakKHz\":1e21,\"RiseUs\":1e-7,\"DurationUs\":0.0}";
    // Whole numbers stored as doubles keep a decimal, e.g. RiseUs 12 writes 12.0, and -0.0 writes
    // 0.0.
    const std::string Oldest =
        "{\"TimeUtc\":\"2025-05-01 08:00:00.125\",\"Channel\":1,\"ClassText\":\"crack\","
        "\"Probability\":0.93,\"AmplitudeDb\":87.5,\"PeakKHz\":150.3,\"RiseUs\":12.0,"
        "\"DurationUs\":640.0}";
    // The list is wrapped in a value member, with members in the order TimeUtc, Channel,
    // ClassText, Probability, AmplitudeDb, PeakKHz, RiseUs, DurationUs.
    EXPECT_EQ(All.Body, "{\"value\":[" + Newest + "," + Middle + "," + Oldest + "]}");
    EXPECT_EQ(Api.Get(Q + "&Limit=1").Body, "{\"value\":[" + Newest + "]}");
    // Limit=1 keeps only the newest; Limit=0 gives an empty list rather than the whole one.
    EXPECT_EQ(Api.Get(Q + "&Limit=0").Body, "{\"value\":[]}");
}

} // namespace
