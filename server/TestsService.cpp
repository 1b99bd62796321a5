/*
 * Serves the "LabTests" operations: listing usable agents and visible tests, starting and stopping
 * a recording, adding and listing marks, streaming a test's hits and returning its report. Every
 * handler that names a test first goes through VisibleTest, so another company's test answers 404
 * before any other check. Start, AddMark and Stop take the write connection and one transaction,
 * check the session may use the test's agent, change the rows and commit before answering. Test
 * rows are always selected with TestColumns and decoded by FromRow. Events answers in parts,
 * keeping its place between calls in shared state.
 */
#include "TestsService.h"

#include "Clock.h"
#include "LabReport.h"
#include "LabServer.h"
#include "OperationTable.h"
#include "Simulation.h"
#include "TextUtil.h"

#include <algorithm>
#include <limits>
#include <charconv>

namespace tavrin {

namespace {

// The columns' order is the one FromRow reads by index, so a column added or moved here must move
// there too. The text ends in "FROM tests" so that callers append only WHERE and ORDER BY.
const char *TestColumns =
    "id, company, agent_id, title, object_name, operator_name, notes, started_utc, stopped_utc, "
    "status, hits, cracks, leaks, marks, max_amp, conclusion, report_status, report_rev, "
    "approved_by, waves_kept FROM tests";

// WavesKept is read here, but WriteTest leaves it out of the JSON; Stop returns it separately in
// its own answer.
TTestRecord FromRow(const TStmt &Q)
{
    TTestRecord T;
    T.Id = Q.Int64(0);
    T.Company = Q.Text(1);
    T.AgentId = Q.Int(2);
    T.Title = Q.Text(3);
    T.ObjectName = Q.Text(4);
    T.OperatorName = Q.Text(5);
    T.Notes = Q.Text(6);
    T.StartedUtc = Q.Text(7);
    T.StoppedUtc = Q.Text(8);
    T.Status = Q.Text(9);
    T.Hits = Q.Int(10);
    T.Cracks = Q.Int(11);
    T.Leaks = Q.Int(12);
    T.Marks = Q.Int(13);
    T.MaxAmpDb = Q.Double(14);
    T.Conclusion = Q.Text(15);
    T.ReportStatus = Q.Text(16);
    T.ReportRev = Q.Int(17);
    T.ApprovedBy = Q.Text(18);
    T.WavesKept = Q.Int(19);
    return T;
}

// A hit in the Events answer with room to spare (about 155 bytes with the simulation's values).
constexpr size_t BytesPerHit = 176;

// Recording on an Ekovar, starting or stopping, is for the users whose Ekovars list names it.
void RequireAgent(const TSession &S, int AgentId, const std::string &Company)
{
    // MayUseAgent decides. This only turns a refusal into a 403 that tells the user what to ask
    // for.
    if (!MayUseAgent(S, AgentId, Company))
        throw Forbidden("You may not use Ekovar " + std::to_string(AgentId) +
                        ": ask an administrator to add it to your Ekovars.");
}

// Agents heard from within the last day count as active.
bool Active(const std::string &LastSeen)
{
    // An empty or unparseable time gives no T and so counts as inactive. Example: last seen 25
    // hours ago is not after now minus 24 hours, so the result is false.
    auto T = ParseUtc(LastSeen);
    return T && *T > NowTime() - std::chrono::hours(24);
}

// Only the ids of agents that are both usable by the session and active are sent; their company
// and last-seen time stay on the server.
void Agents(TLabContext &Ctx, TCall &C)
{
    auto Db = Ctx.Db->Read();
    auto Q = Db->Query("SELECT id, company, last_seen_utc FROM agents ORDER BY id");
    TJson J;
    J.BeginArray();
    while (Q.Step())
        if (MayUseAgent(C.Session, Q.Int(0), Q.Text(1)) && Active(Q.Text(2)))
            J.Begin().Field("AgentId", Q.Int(0)).End();
    J.EndArray();
    C.Value(J.Take());
}

// A session with no company sees every company's tests; any other session sees only those of its
// own company, compared without regard to case. Both lists put the newest id first.
void Tests(TLabContext &Ctx, TCall &C)
{
    auto Db = Ctx.Db->Read();
    TJson J;
    J.BeginArray();
    if (C.Session.Company.empty()) {
        auto Q = Db->Query(std::string("SELECT ") + TestColumns + " ORDER BY id DESC");
        while (Q.Step())
            WriteTest(J, FromRow(Q));
    } else {
        auto Q = Db->Query(std::string("SELECT ") + TestColumns +
                           " WHERE company=?1 COLLATE NOCASE ORDER BY id DESC");
        Q.Bind(1, C.Session.Company);
        while (Q.Step())
            WriteTest(J, FromRow(Q));
    }
    J.EndArray();
    C.Value(J.Take());
}

void Test(TLabContext &Ctx, TCall &C)
{
    int64_t Id = C.QInt64("TestId");
    auto Db = Ctx.Db->Read();
    TTestRecord T = VisibleTest(*Db, C.Session, Id);
    TJson J;
    WriteTest(J, T);
    C.Object(J.Take());
}

// Start checks its input before it takes the write connection. AgentText must be a whole decimal
// number: "12a" leaves P at 'a', and a value too big for int sets Ec, so both give a 400.
void Start(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"AgentText", "Title", "ObjectName", "OperatorName"});
    std::string AgentText = Trim(B.Text("AgentText"));
    std::string Title = Trim(B.Text("Title"));
    int AgentId = 0;
    auto [P, Ec] = std::from_chars(AgentText.data(), AgentText.data() + AgentText.size(), AgentId);
    if (AgentText.empty() || Ec != std::errc() || P != AgentText.data() + AgentText.size())
        throw BadRequest("Choose an Ekovar: \"" + AgentText + "\" is not an Ekovar id.");
    if (Title.empty())
        throw BadRequest("Give the test a title.");

    // The agent checks, the busy check and the insert all run in one transaction, so they commit
    // together.
    auto Db = Ctx.Db->Write();
    TTransaction Tx(*Db);
    auto A = Db->Query("SELECT company, last_seen_utc FROM agents WHERE id=?1");
    A.Bind(1, AgentId);
    // An agent of a company the session cannot see answers as missing, like a test in VisibleTest,
    // before the use check can give away that it exists.
    if (!A.Step() || !SeesCompany(C.Session, A.Text(0)))
        throw NotFound("There is no Ekovar " + std::to_string(AgentId) + ".");
    std::string Company = A.Text(0);
    RequireAgent(C.Session, AgentId, Company);
    if (!Active(A.Text(1)))
        throw Conflict("Ekovar " + std::to_string(AgentId) + " has not been active in the last day.");
    // Only one running test per agent is allowed.
    auto Busy = Db->Query("SELECT id FROM tests WHERE agent_id=?1 AND status='running' LIMIT 1");
    Busy.Bind(1, AgentId);
    if (Busy.Step())
        throw Conflict("Ekovar " + std::to_string(AgentId) + " is already recording test " +
                       std::to_string(Busy.Int64(0)) + ": stop that test first.");
    Db->Query("INSERT INTO tests(company, agent_id, title, object_name, operator_name, started_utc, status) "
              "VALUES(?1,?2,?3,?4,?5,?6,'running')")
        .Bind(1, Company)
        .Bind(2, AgentId)
        .Bind(3, Title)
        .Bind(4, Trim(B.Text("ObjectName")))
        .Bind(5, Trim(B.Text("OperatorName")))
        .Bind(6, NowUtcText())
        .Run();
    // The new id is read on the same connection, before the commit.
    int64_t Id = Db->LastId();
    Tx.Commit();
    C.Value(std::to_string(Id));
}

// With no TimeUtc the mark takes the present time. A given time must parse and be at least 19
// characters long, so "2025-05-01 10:00:00" (19) passes and a bare date such as "2025-05-01" (10)
// is refused.
void AddMark(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"TestId", "Text", "TimeUtc"});
    int64_t Id = B.Int64("TestId");
    std::string Text = Trim(B.Text("Text"));
    std::string When = Trim(B.Text("TimeUtc"));
    if (Text.empty())
        throw BadRequest("A mark needs a text.");
    if (When.empty())
        When = NowUtcText();
    else if (!ParseUtc(When) || When.size() < 19)
        throw BadRequest("The mark's time \"" + When + "\" is not a UTC time such as 2025-05-01 10:00:00.");
    auto Db = Ctx.Db->Write();
    TTransaction Tx(*Db);
    // Visibility comes first, so a hidden test gives 404 rather than 403 or 409.
    TTestRecord T = VisibleTest(*Db, C.Session, Id);
    RequireAgent(C.Session, T.AgentId, T.Company);
    if (!T.Running())
        throw Conflict("Test " + std::to_string(Id) + " is not running: marks go only into a running test.");
    // StoreMark keeps the test row's mark counter in step, inside this transaction.
    StoreMark(*Db, Id, When, Text);
    Tx.Commit();
    C.None();
}

void Marks(TLabContext &Ctx, TCall &C)
{
    int64_t Id = C.QInt64("TestId");
    auto Db = Ctx.Db->Read();
    VisibleTest(*Db, C.Session, Id);
    // Ordering by time and then by id keeps marks of the same second in the order they were
    // stored.
    auto Q = Db->Query("SELECT id, time_utc, text FROM marks WHERE test_id=?1 ORDER BY time_utc, id");
    Q.Bind(1, Id);
    TJson J;
    J.BeginArray();
    while (Q.Step())
        J.Begin().Field("Id", Q.Int64(0)).Field("TimeUtc", Q.Text(1)).Field("Text", Q.Text(2)).End();
    J.EndArray();
    C.Value(J.Take());
}

// A whole test runs to tens of megabytes. Its hits are read and written a part at a time, each part
// going on below the last one's oldest hit, so that the answer leaves while the rest is read, the
// writing buffer stays small and no reader is held through a slow download. Hits only ever come with
// higher ids, so the parts together are the test as it was at the first.
constexpr int HitsPerPart = 5000;

void Events(TLabContext &Ctx, TCall &C)
{
    const int64_t Id = C.QInt64("TestId");
    // Up to every hit a test can hold, so that a client can load a whole test for its plots.
    const int Limit = std::clamp(C.QInt32("Limit"), 0, std::max(10000, Ctx.Options.MaxHitsPerTest));
    {
        // Refused before anything is sent.
        auto Db = Ctx.Db->Read();
        VisibleTest(*Db, C.Session, Id);
    }
    // The state lives in a shared_ptr because the callback runs after this function returns, once
    // for each part.
    struct TParts
    {
        TJson J;
        int Left = 0;
        int64_t Below = std::numeric_limits<int64_t>::max();
    };
    auto S = std::make_shared<TParts>();
    S->Left = Limit;
    // The opening {"value":[ goes out as the stream's start, before any hit is read.
    S->J.Begin().Key("value").BeginArray();
    std::string Start = S->J.TakePart();
    C.Stream(std::move(Start), [&Ctx, Id, S](std::string &Out) {
        // Example: Limit 12000 asks for parts of 5000, 5000 and 2000; after the third, Left is 0
        // and the part is the last.
        const int Asked = std::min(S->Left, HitsPerPart);
        int Rows = 0;
        if (Asked > 0) {
            auto Db = Ctx.Db->Read();
            // Newest first, as a live list reads best (the test's index holds its hits in id order).
            auto Q =
                Db->Query("SELECT id, time_utc, channel, class, probability, amplitude, peak_khz, rise_us, "
                          "duration_us FROM hits WHERE test_id=?1 AND id<?2 ORDER BY id DESC LIMIT ?3");
            // Below starts at the largest int64, so the first part takes the newest hits. Each row
            // then lowers Below to its own id, so the next part carries on just under it.
            Q.Bind(1, Id).Bind(2, S->Below).Bind(3, Asked);
            S->J.Reserve(static_cast<size_t>(Asked) * BytesPerHit);
            while (Q.Step()) {
                S->Below = Q.Int64(0);
                ++Rows;
                S->J.Begin()
                    .Field("TimeUtc", Q.TextView(1))
                    .Field("Channel", Q.Int(2))
                    .Field("ClassText", Q.TextView(3))
                    .Field("Probability", Q.Double(4))
                    .Field("AmplitudeDb", Q.Double(5))
                    .Field("PeakKHz", Q.Double(6))
                    .Field("RiseUs", Q.Double(7))
                    .Field("DurationUs", Q.Double(8))
                    .End();
            }
            S->Left -= Rows;
        }
        // A short part means the test has no more hits. Example: a test with exactly 5000 hits and
        // Limit 12000 fills the first part (Left becomes 7000), so a second call reads 0 rows and
        // writes only the closing brackets.
        const bool Last = Rows < Asked || S->Left == 0;
        if (Last)
            S->J.EndArray().End();
        Out += S->J.TakePart();
        // A true result asks the stream for another call.
        return !Last;
    });
}

void Stop(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"TestId"});
    int64_t Id = B.Int64("TestId");
    auto Db = Ctx.Db->Write();
    TTransaction Tx(*Db);
    // T is read before the update, so the counts in Note are those of the finished test, taken in
    // the same transaction.
    TTestRecord T = VisibleTest(*Db, C.Session, Id);
    RequireAgent(C.Session, T.AgentId, T.Company);
    if (!T.Running())
        throw Conflict("Test " + std::to_string(Id) + " is not running: it stopped at " + T.StoppedUtc +
                       " UTC.");
    // The waveforms worth keeping: every crack and leak, and any other hit of 80 dB or more.
    auto W = Db->Query(
        "SELECT COUNT(*) FROM hits WHERE test_id=?1 AND (class IN ('crack','leak') OR amplitude>=80)");
    W.Bind(1, Id);
    // The count is capped at 5000. A query that returns no row counts as 0.
    int Waves = W.Step() ? std::min(W.Int(0), 5000) : 0;
    Db->Query("UPDATE tests SET status='stopped', stopped_utc=?2, waves_kept=?3 WHERE id=?1")
        .Bind(1, Id)
        .Bind(2, NowUtcText())
        .Bind(3, Waves)
        .Run();
    Tx.Commit();
    // The note stays empty when there are hits but none of them are cracks.
    std::string Note;
    if (T.Hits == 0)
        Note = "No hits were recorded: check the sensor and its cable before the next test.";
    else if (T.Cracks > 0)
        Note = std::to_string(T.Cracks) +
               " hits were classed as cracks: look at them in the report before approving it.";
    TJson J;
    J.Begin().Field("TestId", Id).Field("Hits", T.Hits).Field("WavesKept", Waves).Field("Note", Note).End();
    C.Object(J.Take());
}

void Report(TLabContext &Ctx, TCall &C)
{
    int64_t Id = C.QInt64("TestId");
    auto Db = Ctx.Db->Read();
    TTestRecord T = VisibleTest(*Db, C.Session, Id);
    std::string Html;
    // An approved report is the document as it was approved, not a new rendering of today's data.
    if (T.ReportStatus == "Approved") {
        auto Q = Db->Query("SELECT html FROM approvals WHERE test_id=?1 AND rev=?2");
        Q.Bind(1, Id).Bind(2, T.ReportRev);
        if (Q.Step())
            Html = Q.Text(0);
    }
    if (Html.empty())
        Html = BuildReportHtml(*Db, T);
    TJson J;
    J.Str(Html);
    C.Value(J.Take());
}

} // namespace

// The result is nullopt when no row has the id. No visibility check is made here, so callers that
// serve a session use VisibleTest instead.
std::optional<TTestRecord> ReadTest(TDbConn &Db, int64_t Id)
{
    auto Q = Db.Query(std::string("SELECT ") + TestColumns + " WHERE id=?1");
    Q.Bind(1, Id);
    if (!Q.Step())
        return std::nullopt;
    return FromRow(Q);
}

TTestRecord VisibleTest(TDbConn &Db, const TSession &S, int64_t Id)
{
    auto T = ReadTest(Db, Id);
    if (!T || !SeesCompany(S, T->Company))
        throw NotFound("Test " + std::to_string(Id) + " does not exist.");
    return *T;
}

// Examples: a running test with 0 hits gives "recording - no hits yet"; a stopped test at
// ReportRev 2 that is not approved gives "stopped - draft Rev 2".
std::string TestStatusText(const TTestRecord &T)
{
    if (T.ReportStatus == "Approved")
        return "approved (Rev " + std::to_string(T.ReportRev) + ")";
    if (T.Running())
        return T.Hits ? "recording" : "recording - no hits yet";
    return T.ReportRev > 0 ? "stopped - draft Rev " + std::to_string(T.ReportRev) : "stopped - draft";
}

// StatusText is derived through TestStatusText, not stored; WavesKept is not written.
void WriteTest(TJson &J, const TTestRecord &T)
{
    J.Begin()
        .Field("Id", T.Id)
        .Field("Company", T.Company)
        .Field("AgentId", T.AgentId)
        .Field("Title", T.Title)
        .Field("ObjectName", T.ObjectName)
        .Field("OperatorName", T.OperatorName)
        .Field("Notes", T.Notes)
        .Field("StartedUtc", T.StartedUtc)
        .Field("StoppedUtc", T.StoppedUtc)
        .Field("Status", T.Status)
        .Field("StatusText", TestStatusText(T))
        .Field("Hits", T.Hits)
        .Field("Cracks", T.Cracks)
        .Field("Leaks", T.Leaks)
        .Field("Marks", T.Marks)
        .Field("MaxAmpDb", T.MaxAmpDb)
        .Field("Conclusion", T.Conclusion)
        .Field("ReportStatus", T.ReportStatus)
        .Field("ReportRev", T.ReportRev)
        .Field("ApprovedBy", T.ApprovedBy)
        .End();
}

// The three operations that change data need Write scope; the reads need only a signed-in session.
void RegisterTestOps(TRouter &R, TLabContext &Ctx)
{
    RegisterOps(R, Ctx, "LabTests",
                {
                    {"Agents", "GET", TScope::SignedIn, Agents},
                    {"Tests", "GET", TScope::SignedIn, Tests},
                    {"Test", "GET", TScope::SignedIn, Test},
                    {"Start", "POST", TScope::Write, Start},
                    {"AddMark", "POST", TScope::Write, AddMark},
                    {"Marks", "GET", TScope::SignedIn, Marks},
                    {"Events", "GET", TScope::SignedIn, Events},
                    {"Stop", "POST", TScope::Write, Stop},
                    {"Report", "GET", TScope::SignedIn, Report},
                });
}

} // namespace tavrin
