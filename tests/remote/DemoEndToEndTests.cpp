/*
 * Runs the remote client against the real demo server through the TDemoRemoteTest fixture, which
 * supplies Demo (its base URL and seed password) and SignedIn, a connection already signed in as a
 * named user. Each test walks one workflow end to end: sign-in and sign-out, a test from start to
 * report, certificates with scans and approvals, role refusals, and user administration with
 * temporary passwords. Expected refusals are checked by HTTP status through StatusOf. The server's
 * data outlives each call, so the tests pick a free agent, a unique certificate number and an
 * existing draft rather than assume fixed rows.
 */
#include "DemoRemoteFixture.h"
#include "RemoteFixture.h"

#include <algorithm>
#include <memory>

// The remote layer against the real demo server: what the recording server cannot show is whether the
// two sides read the wire format the same way, and whether the workflows hold together.

namespace {

class DemoTest : public TDemoRemoteTest
{
};

// Turns a thrown ELabError into its status; 200 is not read from the server but stands for a call
// that returned normally. Any other exception passes through.
template <class F> int StatusOf(F &&Call)
{
    try {
        Call();
    } catch (const ELabError &E) {
        return E.Status;
    }
    return 200;
}

} // namespace

TEST_F(DemoTest, SignInReadsTheSessionAndRefusesAWrongPassword)
{
    TLabConnection L(QString::fromStdString(Demo->BaseUrl()));
    // The session URL is the base URL with its last character dropped.
    EXPECT_EQ(S(L.Session().Url), Demo->BaseUrl().substr(0, Demo->BaseUrl().size() - 1));
    EXPECT_EQ(S(L.ServerInfo()), "Tavrin " TAVRIN_VERSION);

    // A wrong password must fail with 401 and leave the connection signed out before the real
    // sign-in.
    EXPECT_EQ(StatusOf([&] { L.Login(QStringLiteral("admin"), QStringLiteral("not the password")); }), 401);
    EXPECT_FALSE(L.SignedIn());

    L.Login(QStringLiteral("admin"), QString::fromStdString(Demo->SeedPassword()));
    const TLabSession X = L.Session();
    EXPECT_TRUE(L.SignedIn());
    // Fields joins the values with '|', so the empty second field is the admin's empty company.
    EXPECT_EQ(Fields({X.User, X.Company, X.Role, X.FullName, Flag(X.CanTest), Flag(X.MayApprove),
                      Flag(X.CanUsers), Flag(X.MustChange)}),
              "admin||admin|Ada Admin|true|true|true|false");
    EXPECT_FALSE(X.ExpiresUtc.isEmpty());

    L.Logout();
    // After Logout the old session must no longer be accepted.
    EXPECT_EQ(StatusOf([&] { L.TestService().Tests(); }), 401);
}

TEST_F(DemoTest, TestLifecycleFromStartToReport)
{
    auto L = SignedIn("lab");
    ITestService &T = L->TestService();
    const QList<TTestRow> Before = T.Tests();
    // Agent stays 0 unless one of the user's agents has no running test in Before; starting on a
    // busy agent would not give a clean run.
    qint32 Agent = 0;
    for (qint32 A : T.Agents()) {
        const bool Busy = std::any_of(Before.begin(), Before.end(),
                                      [&](const TTestRow &R) { return R.AgentId == A && R.Running(); });
        if (!Busy) {
            Agent = A;
            break;
        }
    }
    ASSERT_NE(Agent, 0) << "every Ekovar of the lab user is busy";

    // The quotes, en dash and umlaut check that both sides encode and decode the title the same
    // way.
    const qint64 Id = T.Start(QString::number(Agent), QStringLiteral("Hydrotest \"V-9\" – Prüfung"),
                              QStringLiteral("V-9"), QStringLiteral("Lee"));
    ASSERT_GT(Id, 0);
    TTestRow Row;
    ASSERT_TRUE(T.Get(Id, Row));
    EXPECT_EQ(S(Row.Title), "Hydrotest \"V-9\" – Prüfung");
    EXPECT_EQ(Row.AgentId, Agent);
    EXPECT_TRUE(Row.Running());
    const QList<TTestRow> After = T.Tests();
    EXPECT_TRUE(std::any_of(After.begin(), After.end(), [&](const TTestRow &R) { return R.Id == Id; }));

    // The tab checks that control characters in a mark come back unchanged.
    T.AddMark(Id, QStringLiteral("valve opened\tbar 50"), NowUtcText());
    const QList<TTestMark> Marks = T.Marks(Id);
    EXPECT_TRUE(std::any_of(Marks.begin(), Marks.end(), [](const TTestMark &M) {
        return M.Text == QStringLiteral("valve opened\tbar 50");
    }));

    // Total starts at -1, so a call that never sets it fails the check below; at most 300 events
    // come back, while Total counts all of them.
    qint32 Total = -1;
    const QList<TEventView> Events = T.Events(Row, 300, Total);
    EXPECT_LE(Events.size(), 300);
    EXPECT_GE(Total, qint32(Events.size()));

    const TStopResult Stopped = T.Stop(Id);
    EXPECT_EQ(Stopped.TestId, Id);
    ASSERT_TRUE(T.Get(Id, Row));
    EXPECT_FALSE(Row.Running());
    EXPECT_EQ(StatusOf([&] { T.Stop(Id); }), 409); // a second stop is refused by the server
    EXPECT_TRUE(T.BuildReport(Id).contains(QStringLiteral("V-9")));

    TTestRow Gone;
    // An id that does not exist gives false rather than an error.
    EXPECT_FALSE(T.Get(987654321, Gone));
}

TEST_F(DemoTest, CertificatesScansAndApprovals)
{
    auto L = SignedIn("approver");
    IQmsService &Q = L->QmsService();
    TLabCert C;
    // The millisecond clock makes the number unique per run, so the search finds exactly one row
    // even beside certificates left by earlier runs.
    C.CertNo = "E2E-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    C.Title = QStringLiteral("End-to-end certificate");
    C.Issuer = QStringLiteral("Test issuer");
    C.Scope = QStringLiteral("tanks");
    C.IssuedDate = QStringLiteral("2000-01-01");
    C.ValidUntil = QStringLiteral("2099-12-31");
    const qint64 CertId = Q.SaveLabCertificate(C);
    ASSERT_GT(CertId, 0);

    const QList<TLabCert> Found = Q.LabCertificates(QStringLiteral("All"), C.CertNo);
    ASSERT_EQ(Found.size(), 1);
    EXPECT_EQ(Found[0].Id, CertId);
    EXPECT_EQ(S(Found[0].State()), "Active");

    QByteArray Data;
    // 70000 bytes, more than 64 KiB; since 7 and 256 share no factor, char(i * 7) runs through
    // every byte value.
    for (int i = 0; i < 70000; ++i)
        Data.append(char(i * 7));
    // Stored under a full path; only the file name "cert.pdf" comes back.
    Q.SetScan(CertId, QStringLiteral("/home/alex/scans/cert.pdf"), Data);
    QString Name;
    EXPECT_EQ(Q.Scan(CertId, Name), Data);
    EXPECT_EQ(S(Name), "cert.pdf");

    Q.SetRetired(CertId, true);
    EXPECT_TRUE(Q.LabCertificates(QStringLiteral("All"), C.CertNo).value(0).Retired);
    // Undone so that the certificate can still be offered for the approval below.
    Q.SetRetired(CertId, false);

    // Approve a stopped draft of the approver's company under the new certificate, then revise it.
    const QList<TTestRow> Tests = L->TestService().Tests();
    const auto Draft = std::find_if(Tests.begin(), Tests.end(), [](const TTestRow &R) {
        return !R.Running() && R.ReportStatus == QStringLiteral("Draft");
    });
    ASSERT_NE(Draft, Tests.end()) << "no stopped draft in the demo data";
    // Valid from 2000 to 2099 and of the approver's company: the server offers it for every test of the demo.
    const QList<TLabCert> Offered = Q.CertificatesFor(Draft->Id);
    ASSERT_TRUE(std::ranges::any_of(Offered, [&](const TLabCert &X) { return X.Id == CertId; }))
        << "the new certificate is not offered for test " << Draft->Id;
    // Counting first keeps the check true whatever approvals earlier runs left on this draft.
    const int Before = int(Q.Approvals(Draft->Id).size());
    const qint32 Rev =
        Q.Approve({Draft->Id, CertId, QStringLiteral("No active sources"), QStringLiteral("e2e")});
    const QList<TApproval> History = Q.Approvals(Draft->Id);
    ASSERT_EQ(History.size(), Before + 1);
    EXPECT_EQ(History.back().Rev, Rev);
    EXPECT_TRUE(History.back().CertText.contains(C.CertNo)) << S(History.back().CertText);
    EXPECT_FALSE(Q.ApprovedReport(Draft->Id, Rev).isEmpty());
    Q.Revise(Draft->Id, QStringLiteral("Wrong channel map"));
    TTestRow After;
    ASSERT_TRUE(L->TestService().Get(Draft->Id, After));
    EXPECT_EQ(S(After.ReportStatus), "Draft");

    // A certificate no report names can go.
    TLabCert Spare = C;
    // A copy of C under another number, so deleting it leaves the certificate just used in an
    // approval untouched.
    Spare.CertNo += "-spare";
    const qint64 SpareId = Q.SaveLabCertificate(Spare);
    ASSERT_EQ(Q.LabCertificates(QStringLiteral("All"), Spare.CertNo).size(), 1);
    Q.DeleteLabCertificate(SpareId);
    EXPECT_TRUE(Q.LabCertificates(QStringLiteral("All"), Spare.CertNo).isEmpty());
}

TEST_F(DemoTest, RolesAreEnforcedByTheServer)
{
    auto Viewer = SignedIn("viewer");
    // Each write is refused 403 by the server, while reading the roles is still allowed.
    EXPECT_EQ(StatusOf([&] { Viewer->TestService().Start("101", "t", "o", "p"); }), 403);
    EXPECT_EQ(StatusOf([&] { Viewer->QmsService().Revise(1, "r"); }), 403);
    EXPECT_EQ(StatusOf([&] { Viewer->Users(); }), 403);
    EXPECT_FALSE(Viewer->Roles().isEmpty());
}

TEST_F(DemoTest, UserDirectoryAndTemporaryPasswords)
{
    auto Admin = SignedIn("admin");
    const QList<TClientRole> Roles = Admin->Roles();
    EXPECT_TRUE(
        std::ranges::any_of(Roles, [](const TClientRole &R) { return R.Code == "lab" && R.BuiltIn; }));
    EXPECT_FALSE(Admin->AgentsDirectory().isEmpty());

    TClientUser U;
    U.Name = QStringLiteral("e2e.user");
    U.FullName = QStringLiteral("Eve Tester");
    U.Company = QStringLiteral("ACME Pressure Testing");
    U.Role = QStringLiteral("lab");
    U.Agents = QStringLiteral("in:101,102");
    Admin->SaveUser(U, true, QStringLiteral("First-pass-2026"));
    const QList<TClientUser> Users = Admin->Users();
    const auto Saved =
        std::find_if(Users.begin(), Users.end(), [](const TClientUser &X) { return X.Name == "e2e.user"; });
    ASSERT_NE(Saved, Users.end());
    EXPECT_EQ(Fields({Saved->FullName, Saved->Role, Saved->Agents, Flag(Saved->Disabled)}),
              "Eve Tester|lab|in:101,102|false");

    // A password set by an administrator is temporary: the user signs in with MustChange set, and
    // changing it clears the flag both in that session and in a new sign-in.
    Admin->SetPassword(U.Name, QStringLiteral("Temp-pass-2026"));
    auto Eve = SignedIn("e2e.user", QStringLiteral("Temp-pass-2026"));
    EXPECT_TRUE(Eve->Session().MustChange);
    Eve->ChangeMyPassword(QStringLiteral("Temp-pass-2026"), QStringLiteral("Own-pass-2026!"));
    EXPECT_FALSE(Eve->Session().MustChange);
    EXPECT_FALSE(SignedIn("e2e.user", QStringLiteral("Own-pass-2026!"))->Session().MustChange);

    Admin->DeleteUser(U.Name);
    // A fresh connection, so that none of the admin's or Eve's sessions play a part; the deleted
    // user's last password must get 401.
    TLabConnection Again(QString::fromStdString(Demo->BaseUrl()));
    EXPECT_EQ(StatusOf([&] { Again.Login(U.Name, QStringLiteral("Own-pass-2026!")); }), 401);
}
