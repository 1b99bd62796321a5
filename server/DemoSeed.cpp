/*
 * Fills an empty laboratory database with demo data, and can later top up the number of running
 * tests. SeedIfEmpty does nothing once any user exists. Otherwise it hashes the users' passwords
 * on parallel threads. Then, in one write transaction, it inserts companies, roles, agents, users,
 * certificates, per-laboratory settings, five scripted tests with generated hits and marks, their
 * approvals and, optionally, a large generated history, and commits. It returns a text for the
 * operator. When it generated the passwords, it also writes them to a file that only the owner can
 * read. StartRunningTests then adds running tests to an existing database.
 */
#include "DemoSeed.h"

#include "Clock.h"
#include "LabAuth.h"
#include "LabReport.h"
#include "TestsService.h"
#include "Simulation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <random>
#include <stdexcept>
#include <vector>

namespace tavrin {

namespace {

// The company names serve as keys throughout: users, agents, certificates, tests and the
// lab:<company>: settings all refer to a company by this text.
const std::string Acme = "ACME Pressure Testing";
const std::string Borealis = "Borealis Tanks";

// One demo user. Agents is stored in the users table as given, and Temporary becomes must_change,
// so the first sign-in has to set a new password.
struct TSeedUser
{
    const char *Name, *FullName;
    std::string Company;
    const char *Role, *Agents;
    bool Temporary;
};

// A scripted test that ran Minutes long and ended DaysAgo days before now. It gets Hits generated
// hits spread over that span and marks at the given minutes. CrackCeilingDb is passed to the hit
// maker for every hit and defaults to 100 when a test leaves it out.
struct TSeedTest
{
    std::string Company;
    int Agent;
    const char *Title, *Object, *Operator;
    int DaysAgo, Minutes, Hits;
    bool Running;
    std::vector<std::pair<int, const char *>> Marks; // minute, text
    const char *Customer = "";
    double CrackCeilingDb = 100;
};

// INSERT OR REPLACE, so writing a key a second time overwrites its value instead of failing.
void SetMeta(TDbConn &Db, const std::string &Key, const std::string &Value)
{
    Db.Query("INSERT OR REPLACE INTO meta(key, value) VALUES(?1,?2)").Bind(1, Key).Bind(2, Value).Run();
}

int64_t AddTest(TDbConn &Db, THitMaker &Maker, const TSeedTest &S, TTime Now)
{
    // Start lies DaysAgo days plus Minutes minutes back, so End is exactly DaysAgo days before
    // now. A running test with DaysAgo 0 therefore ends at now, though its stopped time is stored
    // empty.
    TTime Start = Now - std::chrono::hours(24) * S.DaysAgo - std::chrono::minutes(S.Minutes);
    TTime End = Start + std::chrono::minutes(S.Minutes);
    Db.Query("INSERT INTO tests(company, agent_id, title, object_name, operator_name, started_utc, "
             "stopped_utc, status) "
             "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)")
        .Bind(1, S.Company)
        .Bind(2, S.Agent)
        .Bind(3, S.Title)
        .Bind(4, S.Object)
        .Bind(5, S.Operator)
        .Bind(6, UtcText(Start))
        .Bind(7, S.Running ? std::string() : UtcText(End))
        .Bind(8, S.Running ? "running" : "stopped")
        .Run();
    int64_t Id = Db.LastId();
    // The customer is kept in meta under test:<id>:customer, and only when it is not empty.
    if (*S.Customer)
        SetMeta(Db, "test:" + std::to_string(Id) + ":customer", S.Customer);
    std::vector<int64_t> Ms;
    // For example, a 75-minute test spans 4 500 000 ms, and each hit gets a random offset within
    // it from Maker.Uniform.
    int64_t Span = std::chrono::duration_cast<std::chrono::milliseconds>(End - Start).count();
    for (int I = 0; I < S.Hits; ++I)
        Ms.push_back(static_cast<int64_t>(Maker.Uniform(0, static_cast<double>(Span))));
    // Sorted so the hits are made and stored in time order.
    std::sort(Ms.begin(), Ms.end());
    std::vector<THit> Hits;
    for (int64_t M : Ms)
        Hits.push_back(Maker.Make(UtcTextMs(Start + std::chrono::milliseconds(M)), S.CrackCeilingDb));
    StoreHits(Db, Id, Hits);
    // Each mark is stored at Start plus its minute, so minute 30 lies half an hour after the
    // test's start.
    for (auto [Minute, Text] : S.Marks)
        StoreMark(Db, Id, UtcText(Start + std::chrono::minutes(Minute)), Text);
    // Only finished tests get waves_kept: the count of hits classed crack or leak, or at 80 dB or
    // more.
    if (!S.Running) {
        auto W = Db.Query(
            "SELECT COUNT(*) FROM hits WHERE test_id=?1 AND (class IN ('crack','leak') OR amplitude>=80)");
        W.Bind(1, Id);
        W.Step();
        Db.Query("UPDATE tests SET waves_kept=?2 WHERE id=?1").Bind(1, Id).Bind(2, W.Int(0)).Run();
    }
    return Id;
}

// Inserts one certificate with its issue and expiry dates as given, and returns the new row id
// that approvals refer to.
int64_t AddCert(TDbConn &Db, const std::string &Company, const char *No, const char *Title,
                const char *Issuer, const char *Scope, const std::string &Issued, const std::string &Until,
                bool Retired, const char *Notes)
{
    Db.Query("INSERT INTO certs(company, cert_no, title, issuer, scope, issued_date, valid_until, notes, "
             "retired) "
             "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)")
        .Bind(1, Company)
        .Bind(2, No)
        .Bind(3, Title)
        .Bind(4, Issuer)
        .Bind(5, Scope)
        .Bind(6, Issued)
        .Bind(7, Until)
        .Bind(8, Notes)
        .Bind(9, Retired)
        .Run();
    return Db.LastId();
}

// Records an approval of the test's current report revision and marks the test Approved with the
// conclusion. The report HTML is built last, from a second ReadTest taken after the update, so it
// shows the approved state and the conclusion. Built from the first read, it would show the test
// as it was before approval.
void Approve(TDbConn &Db, int64_t TestId, int64_t CertId, const std::string &CertText,
             const std::string &Conclusion, const char *Note, const std::string &When)
{
    auto T = ReadTest(Db, TestId);
    Db.Query("INSERT INTO approvals(test_id, rev, approved_by, approved_role, approved_utc, lab_cert_id, "
             "cert_text, "
             "conclusion, note) VALUES(?1,?2,'Alex Approver','Approver',?3,?4,?5,?6,?7)")
        .Bind(1, TestId)
        .Bind(2, T->ReportRev)
        .Bind(3, When)
        .Bind(4, CertId)
        .Bind(5, CertText)
        .Bind(6, Conclusion)
        .Bind(7, Note)
        .Run();
    Db.Query(
          "UPDATE tests SET report_status='Approved', conclusion=?2, approved_by='Alex Approver' WHERE id=?1")
        .Bind(1, TestId)
        .Bind(2, Conclusion)
        .Run();
    Db.Query("UPDATE approvals SET html=?3 WHERE test_id=?1 AND rev=?2")
        .Bind(1, TestId)
        .Bind(2, T->ReportRev)
        .Bind(3, BuildReportHtml(Db, *ReadTest(Db, TestId)))
        .Run();
}

// A large laboratory's history for trying the client with long lists: finished tests without
// hits, mostly drafts, every fourth approved and every tenth revised once. All inside the
// caller's transaction, with the statements prepared once.
void AddFinishedTests(TDbConn &Db, int Count, TTime Now, int64_t AcmeCert, const std::string &AcmeCertText,
                      int64_t BorealisCert, const std::string &BorealisCertText)
{
    static const char *Kinds[] = {"Hydrotest",       "Pneumatic test",  "Proof test",    "Leak test",
                                  "Requalification", "Acceptance test", "Periodic test", "Hold test"};
    static const char *Objects[] = {"vessel V-", "receiver R-",       "line L-",      "column C-",
                                    "sphere S-", "heat exchanger E-", "separator D-", "tank T-"};
    // One laboratory's choices. Only the first AgentCount agents and OperatorCount operators are
    // ever drawn, so the trailing 0 and empty names of the second site are never used. Its
    // repeated customer is drawn twice as often as the other.
    struct TSite
    {
        const std::string &Company;
        int Agents[4], AgentCount;
        const char *Operators[3];
        int OperatorCount, MaxDaysAgo;
        int64_t Cert;
        const std::string &CertText;
        const char *Customers[3];
    };
    const TSite Sites[] = {
        {Acme,
         {101, 102, 103, 104},
         4,
         {"Lee Labtech", "Terry Trainee", "Alex Approver"},
         3,
         360,
         AcmeCert,
         AcmeCertText,
         {"Northwind Refining", "Harbour Compressed Air Ltd", "Springfield Water Board"}},
        {Borealis,
         {201, 202, 203, 0},
         3,
         {"Lou Labtech", "", ""},
         1,
         190,
         BorealisCert,
         BorealisCertText,
         {"Nordby Fuel Terminal", "Fjord Chemicals", "Nordby Fuel Terminal"}},
    };
    // With a fixed seed, every seeding with the same Count produces the same history.
    std::mt19937 Rng(4242u);
    // A uniform integer from 0 to N-1.
    auto Pick = [&](int N) { return std::uniform_int_distribution<int>(0, N - 1)(Rng); };
    for (int I = 0; I < Count; ++I) {
        // Two tests out of every three go to the first site, and the third goes to the second
        // site.
        const TSite &Site = Sites[I % 3 == 2 ? 1 : 0];
        int Serial = 100 + Pick(900);
        std::string Object = std::string(Objects[Pick(8)]) + std::to_string(Serial);
        std::string Title = std::string(Kinds[Pick(8)]) + " of " + Object;
        // Takes the part after the first space and adds a random serial number; for example
        // 'vessel V-512' gives 'V-512 / S/N 34567'.
        std::string ObjectName =
            Object.substr(Object.find(' ') + 1) + " / S/N " + std::to_string(10000 + Pick(90000));
        // Starts 1 to MaxDaysAgo days back, less up to 599 minutes, and lasts 10 to 179 minutes.
        TTime Start =
            Now - std::chrono::hours(24) * (1 + Pick(Site.MaxDaysAgo)) - std::chrono::minutes(Pick(600));
        TTime End = Start + std::chrono::minutes(10 + Pick(170));
        int Kind = I % 20; // 0-4 approved, 5-6 revised and a draft again, the rest drafts
        Db.Query("INSERT INTO tests(company, agent_id, title, object_name, operator_name, started_utc, "
                 "stopped_utc, status) VALUES(?1,?2,?3,?4,?5,?6,?7,'stopped')")
            .Bind(1, Site.Company)
            .Bind(2, Site.Agents[Pick(Site.AgentCount)])
            .Bind(3, Title)
            .Bind(4, ObjectName)
            .Bind(5, Site.Operators[Pick(Site.OperatorCount)])
            .Bind(6, UtcText(Start))
            .Bind(7, UtcText(End))
            .Run();
        int64_t Id = Db.LastId();
        SetMeta(Db, "test:" + std::to_string(Id) + ":customer", Site.Customers[Pick(3)]);
        // Kinds 7 to 19, thirteen of every twenty tests, stay drafts with no approval.
        if (Kind > 6)
            continue;
        const std::string Conclusion =
            "No AE activity above the background was recorded; " + Object + " may go back into service.";
        // Approved 20 hours after the end. For kinds 5 and 6, a revision at 30 hours then sets the
        // report back to Draft at revision 1 with no approver.
        Approve(Db, Id, Site.Cert, Site.CertText, Conclusion, "", UtcText(End + std::chrono::hours(20)));
        if (Kind == 5 || Kind == 6) {
            Db.Query(
                  "UPDATE approvals SET revised_utc=?2, revised_by='Alex Approver', "
                  "revised_reason='The customer asked for the hold pressure in the report.' WHERE test_id=?1")
                .Bind(1, Id)
                .Bind(2, UtcText(End + std::chrono::hours(30)))
                .Run();
            Db.Query("UPDATE tests SET report_status='Draft', report_rev=1, approved_by='' WHERE id=?1")
                .Bind(1, Id)
                .Run();
        }
    }
}

// Creates or truncates the file with mode 0600. fchmod sets 0600 again because the open mode
// applies only when the file is created and is reduced by the umask, so an existing file would
// otherwise keep its old permissions. Throws if the open fails or if not every byte is written.
void WritePrivateFile(const std::string &Path, const std::string &Text)
{
    int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (Fd < 0)
        throw std::runtime_error("Cannot write " + Path);
    ::fchmod(Fd, 0600);
    bool Ok = ::write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
    ::close(Fd);
    if (!Ok)
        throw std::runtime_error("Cannot write " + Path);
}

} // namespace

// Returns an empty text at once if the users table has any row, so calling this on every start
// seeds only once.
std::string SeedIfEmpty(TLabDb &LabDb, const TServerOptions &Options)
{
    {
        // The read handle lives only in this block and is released before the write handle is
        // taken below.
        auto Db = LabDb.Read();
        auto Q = Db->Query("SELECT COUNT(*) FROM users");
        if (Q.Step() && Q.Int(0) > 0)
            return {};
    }
    const std::vector<TSeedUser> Users = {
        {"admin", "Ada Admin", "", "admin", "*", false},
        {"approver", "Alex Approver", Acme, "approver", "*", false},
        {"lab", "Lee Labtech", Acme, "lab", "in:101,102,103", false},
        {"viewer", "Vic Viewer", Acme, "viewer", "*", false},
        {"lab2", "Lou Labtech", Borealis, "lab", "*", false},
        {TemporaryDemoUser, "Terry Trainee", Acme, "lab", "in:103,104", true},
    };
    // Hashing is the slow part of the seed: one thread per user.
    std::vector<std::string> Passwords;
    std::vector<std::future<TPasswordHash>> Hashes;
    for (size_t I = 0; I < Users.size(); ++I) {
        // Each user gets a random password, unless one seed password is given for all of them.
        Passwords.push_back(Options.SeedPassword.empty() ? RandomPassword() : Options.SeedPassword);
        // The lambda copies the password and the iteration count, so the thread does not depend on
        // Passwords, which may reallocate as it grows.
        Hashes.push_back(
            std::async(std::launch::async, [P = Passwords.back(), N = Options.PasswordIterations] {
                return HashPassword(P, N);
            }));
    }

    TTime Now = NowTime();
    std::string Today = UtcDate(Now), NowText = UtcText(Now);
    // Everything from here to Commit forms one transaction.
    auto Db = LabDb.Write();
    TTransaction Tx(*Db);
    for (const std::string &C : {Acme, Borealis})
        Db->Query("INSERT INTO companies(name) VALUES(?1)").Bind(1, C).Run();
    struct TRoleSeed
    {
        const char *Code, *Name;
        bool T, A, U;
    };
    // Roles get sort values 1 to 4, in the order they are listed.
    int Sort = 0;
    // The three flags map, in order, to can_test, can_approve and can_users.
    for (const TRoleSeed &R : {TRoleSeed{"admin", "Administrator", true, true, true},
                               TRoleSeed{"approver", "Approver", true, true, false},
                               TRoleSeed{"lab", "Lab technician", true, false, false},
                               TRoleSeed{"viewer", "Viewer", false, false, false}})
        Db->Query("INSERT INTO roles(code, name, can_test, can_approve, can_users, built_in, sort) "
                  "VALUES(?1,?2,?3,?4,?5,1,?6)")
            .Bind(1, R.Code)
            .Bind(2, R.Name)
            .Bind(3, R.T)
            .Bind(4, R.A)
            .Bind(5, R.U)
            .Bind(6, ++Sort)
            .Run();
    struct TAgentSeed
    {
        int Id;
        const std::string &Company;
        const char *Name;
    };
    // Agents get fixed ids, the same numbers that the scripted tests and the users' agent lists
    // use.
    for (const TAgentSeed &A :
         {TAgentSeed{101, Acme, "Bay 1 vessel rig"}, TAgentSeed{102, Acme, "Bay 2 vessel rig"},
          TAgentSeed{103, Acme, "Field kit A"}, TAgentSeed{104, Acme, "Field kit B (microphone)"},
          TAgentSeed{201, Borealis, "Tank farm north"}, TAgentSeed{202, Borealis, "Tank farm south"},
          TAgentSeed{203, Borealis, "Workshop"}})
        Db->Query("INSERT INTO agents(id, company, name, last_seen_utc) VALUES(?1,?2,?3,?4)")
            .Bind(1, A.Id)
            .Bind(2, A.Company)
            .Bind(3, A.Name)
            .Bind(4, NowText)
            .Run();
    for (size_t I = 0; I < Users.size(); ++I) {
        const TSeedUser &U = Users[I];
        // get waits for this user's hash; by this point the inserts above have run while the
        // hashing went on.
        TPasswordHash H = Hashes[I].get();
        Db->Query("INSERT INTO users(name, full_name, company, role, agents, disabled, created_utc, pw_salt, "
                  "pw_hash, "
                  "pw_iter, must_change) VALUES(?1,?2,?3,?4,?5,0,?6,?7,?8,?9,?10)")
            .Bind(1, U.Name)
            .Bind(2, U.FullName)
            .Bind(3, U.Company)
            .Bind(4, U.Role)
            .Bind(5, U.Agents)
            .Bind(6, NowText)
            .BindBlob(7, H.Salt)
            .BindBlob(8, H.Hash)
            .Bind(9, H.Iterations)
            .Bind(10, U.Temporary)
            .Run();
    }

    const char *Asme = "AE testing of pressure vessels and storage tanks per ASME V Art. 12 and 13";
    // The certificates cover several states: valid, expiring in 20 days, expired 15 days ago and
    // retired, plus a valid one and an expired one for the second company. All dates are relative
    // to today.
    int64_t Accred =
        AddCert(*Db, Acme, "1234.01", "ISO/IEC 17025 accreditation", "A2LA", Asme, AddDays(Today, -400),
                AddDays(Today, 330), false, "Annual surveillance audit in spring.");
    int64_t Review = AddCert(*Db, Acme, "ASNT-L3-0457", "Level III AE examiner certificate", "ASNT",
                             "AE examination of metallic pressure equipment", AddDays(Today, -345),
                             AddDays(Today, 20), false, "Renewal requested.");
    AddCert(*Db, Acme, "CU-2023-118", "Customer approval for hydrotests", "Northwind Refining",
            "Hydrotests of refinery vessels with AE monitoring", AddDays(Today, -500), AddDays(Today, -15),
            false, "");
    AddCert(*Db, Acme, "ISO9001-77", "ISO 9001 certificate (old scheme)", "TUV",
            "Quality management of AE testing", AddDays(Today, -900), AddDays(Today, 200), true,
            "Replaced by the accreditation.");
    int64_t BorealisCert = AddCert(*Db, Borealis, "EN-13554-22", "AE testing qualification", "DNV",
                                   "AE of flat-bottom storage tank floors", AddDays(Today, -200),
                                   AddDays(Today, 500), false, "");
    AddCert(*Db, Borealis, "TK-OLD-5", "Tank floor inspection approval", "Nordic Tank Assoc.",
            "Tank floor leak testing", AddDays(Today, -800), AddDays(Today, -60), false, "");

    // What each laboratory states in every report. Seeded tests that were approved keep their
    // crack-class hits below the threshold, so their conclusions and their data agree.
    struct TLabSeed
    {
        const std::string &Company;
        const char *Name, *Address, *Procedure, *Standard, *Acceptance;
        int ThresholdDb;
    };
    // Each setting is stored under lab:<company>:<name>, and the thresholds 80 and 75 are written
    // as text in dB.
    for (const TLabSeed &L :
         {TLabSeed{Acme, "ACME Pressure Testing, AE laboratory", "14 Foundry Road, Springfield",
                   "AE-PV-03 rev. 2: AE monitoring of pressure tests of vessels and receivers",
                   "ASME BPVC Section V, Article 12",
                   "No crack-class hit at or above the evaluation threshold during pressurisation or holds; "
                   "leak-class activity located and reported to the customer.",
                   80},
          TLabSeed{Borealis, "Borealis Tanks, tank inspection unit", "3 Harbour Road, Nordby",
                   "BT-TF-01: AE floor testing of flat-bottom storage tanks", "EN 15856",
                   "Floor graded by active-source activity; crack-class hits at or above the evaluation "
                   "threshold are located and reported.",
                   75}}) {
        const std::string P = "lab:" + L.Company + ":";
        SetMeta(*Db, P + "name", L.Name);
        SetMeta(*Db, P + "address", L.Address);
        SetMeta(*Db, P + "procedure", L.Procedure);
        SetMeta(*Db, P + "standard", L.Standard);
        SetMeta(*Db, P + "acceptance", L.Acceptance);
        SetMeta(*Db, P + "threshold_db", std::to_string(L.ThresholdDb));
    }

    // A fixed seed, so the scripted tests' hits are the same on every seeding.
    THitMaker Maker(20260101u);
    // Only the last test is running. The first two have crack ceilings of 78 and 77; the other
    // three keep the default of 100.
    const std::vector<TSeedTest> Tests = {
        {Acme,
         101,
         "Hydrotest of vessel V-101",
         "V-101 / S/N 88412",
         "Lee Labtech",
         9,
         75,
         1200,
         false,
         {{5, "PLB ch1-4 before"}, {30, "Pressure 50 bar"}, {60, "Hold at 75 bar"}},
         "Northwind Refining",
         78},
        {Acme,
         102,
         "Pneumatic test of receiver R-7",
         "R-7 air receiver",
         "Lee Labtech",
         6,
         40,
         650,
         false,
         {{10, "Pressure 8 bar"}, {30, "Hold"}},
         "Harbour Compressed Air Ltd",
         77},
        {Acme,
         103,
         "Leak test of line L-12",
         "Line L-12, DN150",
         "Terry Trainee",
         3,
         30,
         420,
         false,
         {{12, "Valve V3 closed"}},
         "Northwind Refining"},
        {Borealis,
         201,
         "Floor test of tank T-3",
         "Tank T-3, 12 m",
         "Lou Labtech",
         4,
         60,
         800,
         false,
         {{20, "Fill level 80 %"}},
         "Nordby Fuel Terminal"},
        {Acme,
         101,
         "Proof test of vessel V-204",
         "V-204 / S/N 90117",
         "Lee Labtech",
         0,
         6,
         150,
         true,
         {{1, "PLB ch1 before"}},
         "Northwind Refining"},
    };
    std::vector<int64_t> Ids;
    for (const TSeedTest &S : Tests)
        Ids.push_back(AddTest(*Db, Maker, S, Now));

    // These texts repeat the dates computed for AddCert above, so an approval's text matches its
    // certificate.
    std::string AccredText = "A2LA 1234.01 - ISO/IEC 17025 accreditation (valid " + AddDays(Today, -400) +
                             " to " + AddDays(Today, 330) + ")";
    std::string ReviewText = "ASNT ASNT-L3-0457 - Level III AE examiner certificate (valid " +
                             AddDays(Today, -345) + " to " + AddDays(Today, 20) + ")";
    // Reads the crack count stored with the test, so each conclusion quotes the hits that were
    // actually generated.
    auto Cracks = [&](int64_t Id) { return std::to_string(ReadTest(*Db, Id)->Cracks); };
    Approve(*Db, Ids[0], Accred, AccredText,
            "All " + Cracks(Ids[0]) +
                " crack-class hits stayed below the 80 dB evaluation threshold: no active AE source of "
                "concern. Vessel V-101 passed the hydrotest and may go back into service.",
            "", UtcText(Now - std::chrono::hours(24 * 8)));
    Approve(*Db, Ids[1], Review, ReviewText,
            "Receiver R-7: the " + Cracks(Ids[1]) +
                " crack-class hits of the pneumatic test all stayed below the 80 dB evaluation threshold.",
            "Background noise from the compressor on ch3.", UtcText(Now - std::chrono::hours(24 * 5)));
    // The second test's approval is then marked revised, and the test goes back to Draft at
    // revision 1, as kinds 5 and 6 do in the generated history.
    Db->Query("UPDATE approvals SET revised_utc=?2, revised_by='Alex Approver', revised_reason=?3 WHERE "
              "test_id=?1")
        .Bind(1, Ids[1])
        .Bind(2, UtcText(Now - std::chrono::hours(24 * 2)))
        .Bind(3, "The customer asked for the operating pressure to be added to the report.")
        .Run();
    Db->Query("UPDATE tests SET report_status='Draft', report_rev=1, approved_by='' WHERE id=?1")
        .Bind(1, Ids[1])
        .Run();
    // Runs only when SeedTests is positive. The history uses the first company's accreditation and
    // the second company's valid certificate.
    if (Options.SeedTests > 0)
        AddFinishedTests(*Db, Options.SeedTests, Now, Accred, AccredText, BorealisCert,
                         "DNV EN-13554-22 - AE testing qualification (valid " + AddDays(Today, -200) +
                             " to " + AddDays(Today, 500) + ")");
    // Stamps the time of seeding in meta before the single commit.
    Db->Query("INSERT INTO meta(key, value) VALUES('seeded', ?1)").Bind(1, NowText).Run();
    Tx.Commit();

    std::string S = "Tavrin demo: created the demo laboratory in " + Options.DataDir + "\n";
    S += "  admin (all companies), approver, lab, viewer and " + std::string(TemporaryDemoUser) + " (" +
         Acme + "), lab2 (" + Borealis + ")\n";
    S += "  " + std::string(TemporaryDemoUser) +
         "'s password is temporary: the first sign-in must choose a new one\n";
    if (Options.SeedTests > 0)
        S += "  and " + std::to_string(Options.SeedTests) + " more finished tests (--seed-tests)\n";
    // Generated passwords are returned in the text and written to demo-passwords.txt in the data
    // directory; a given seed password is never written out.
    if (Options.SeedPassword.empty()) {
        std::string File = "# Initial passwords of the demo users (generated at first start)\n";
        for (size_t I = 0; I < Users.size(); ++I)
            File += std::string(Users[I].Name) + "\t" + Passwords[I] + "\n";
        std::string Path = Options.DataDir + "/demo-passwords.txt";
        WritePrivateFile(Path, File);
        S += "  initial passwords (shown once; also in " + Path + ", readable only by you):\n";
        for (size_t I = 0; I < Users.size(); ++I)
            S += "    " + std::string(Users[I].Name) + "  " + Passwords[I] + "\n";
    } else {
        S += "  every demo user's password is the seed password given at start\n";
    }
    return S;
}

// Brings the number of running tests up to Count in one transaction; if Count is at or below the
// current number, nothing is inserted.
void StartRunningTests(TLabDb &LabDb, int Count)
{
    static const char *Kinds[] = {"Hydrotest", "Pneumatic test", "Proof test", "Requalification"};
    static const char *Objects[] = {"vessel V-", "receiver R-", "sphere S-", "column C-", "tank T-"};
    const std::string Now = NowUtcText();
    auto Db = LabDb.Write();
    TTransaction Tx(*Db);
    auto R = Db->Query("SELECT COUNT(*) FROM tests WHERE status='running'");
    int Running = R.Step() ? R.Int(0) : 0;
    // The first company's Ekovars first, so that its users see most of the tests.
    std::vector<std::pair<int, std::string>> Free;
    // Selects agents without a running test. ORDER BY company <> ?1 puts the first company's
    // agents, for which the comparison is 0, ahead of the rest, then sorts by id.
    auto Q = Db->Query("SELECT id, company FROM agents WHERE id NOT IN (SELECT agent_id FROM tests WHERE "
                       "status='running') ORDER BY company <> ?1, id");
    Q.Bind(1, Acme);
    while (Q.Step())
        Free.emplace_back(Q.Int(0), Q.Text(1));
    // Running rises with each insert, so the loop ends once Count tests are running.
    for (size_t Next = 0; Running < Count; ++Running, ++Next) {
        // When every free agent is used, a new agent of the first company is created with the id
        // after its highest. It is appended to Free, so that Free[Next] below finds it.
        if (Next == Free.size()) {
            auto M = Db->Query("SELECT MAX(id) FROM agents WHERE company=?1");
            M.Bind(1, Acme);
            const int Id = (M.Step() ? M.Int(0) : 100) + 1;
            Db->Query("INSERT INTO agents(id, company, name, last_seen_utc) VALUES(?1,?2,?3,?4)")
                .Bind(1, Id)
                .Bind(2, Acme)
                .Bind(3, "Test rig " + std::to_string(Id))
                .Bind(4, Now)
                .Run();
            Free.emplace_back(Id, Acme);
        }
        const auto &[Agent, Company] = Free[Next];
        // Next numbers the objects from 301 and cycles through the five objects and four kinds.
        // For example, Next 6 gives 'Proof test of receiver R-307'.
        const std::string Object = Objects[Next % 5] + std::to_string(301 + Next);
        // The operator follows the company, and every test from one call gets the same start time.
        Db->Query(
              "INSERT INTO tests(company, agent_id, title, object_name, operator_name, started_utc, status) "
              "VALUES(?1,?2,?3,?4,?5,?6,'running')")
            .Bind(1, Company)
            .Bind(2, Agent)
            .Bind(3, std::string(Kinds[Next % 4]) + " of " + Object)
            .Bind(4, Object.substr(Object.find(' ') + 1))
            .Bind(5, Company == Acme ? "Lee Labtech" : "Lou Labtech")
            .Bind(6, Now)
            .Run();
    }
    Tx.Commit();
}

} // namespace tavrin
