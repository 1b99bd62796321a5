/*
 * Exercises the lab server's session and access rules over HTTP: role scopes, missing or bad
 * tokens, temporary passwords, ending sessions when an account changes, keeping data and sessions
 * over a restart, session expiry, client and server version gates, and sign-in throttling. A
 * TLabApi client keeps the token from its Login and sends it on its later Get and Post calls, so
 * each client stands for one session. Most tests use the fixture's Server. Tests that need their
 * own start options build a TDemoServer with extra command-line arguments. Checks look at the HTTP
 * status and, for refusals, at a word in the error message.
 */
#include "LabSuite.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Adds nothing to TLabSuite; the tests use the Server it provides.
class SessionTest : public TLabSuite<SessionTest>
{
};

// One row of the scope table: it posts Body to Path, or gets Path when Body is null, and expects
// WhenAllowed when the role holds Scope and 403 otherwise.
struct TScopeCase
{
    const char *Path;
    const char *Body; // nullptr for GET
    // One of "write", "approve", "users" or empty for any signed-in user; the role test compares
    // these strings exactly, so a new scope name also needs a TRoleCase flag and a term in its
    // Allowed expression.
    const char *Scope;
    int WhenAllowed; // the status the operation answers once the scope check lets it through
};

// Every call whose scope a role may lack, with input that fails after the scope check, so a
// missing check shows as the allowed status instead of 403 without changing any data.
const TScopeCase ScopeCases[] = {
    {"/LabTests/Start/", R"({"AgentText":"x","Title":"t"})", "write", 400},
    {"/LabTests/AddMark/", R"({"TestId":999999,"Text":"m"})", "write", 404},
    {"/LabTests/Stop/", R"({"TestId":999999})", "write", 404},
    {"/LabQms/SaveLabCertificate/", R"({"Id":0})", "approve", 400},
    {"/LabQms/SetRetired/", R"({"CertId":999999,"Retired":true})", "approve", 404},
    {"/LabQms/DeleteLabCertificate/", R"({"CertId":999999})", "approve", 404},
    {"/LabQms/SetScan/", R"({"CertId":999999,"FileName":"a.pdf","DataBase64":""})", "approve", 404},
    {"/LabQms/Approve/", R"({"TestId":999999,"LabCertId":0,"Conclusion":"ok"})", "approve", 404},
    {"/LabQms/Revise/", R"({"TestId":999999,"Reason":"why"})", "approve", 404},
    {"/LabUsers/Users/", nullptr, "users", 200},
    {"/LabUsers/SaveUser/", R"({"IsNew":true,"Name":""})", "users", 400},
    {"/LabUsers/SetPassword/", R"({"Name":"nobody","Password":"long-enough"})", "users", 404},
    {"/LabUsers/DeleteUser/", R"({"Name":"nobody"})", "users", 404},
    {"/LabUsers/AgentsDirectory/", nullptr, "users", 200},
    // Signed in is enough for these.
    {"/LabTests/Tests/", nullptr, "", 200},
    {"/LabTests/Agents/", nullptr, "", 200},
    {"/LabQms/LabCertificates/?State='All'&Search=''", nullptr, "", 200},
    {"/LabQms/MayApprove/", nullptr, "", 200},
    {"/LabUsers/Roles/", nullptr, "", 200},
};

// A seeded user and the three scopes it should hold; the flags are checked against the login reply
// and against every ScopeCases row.
struct TRoleCase
{
    const char *User;
    bool Write, Approve, Users;
};

// For example, viewer on /LabTests/Stop/ lacks write and expects 403 with "may not", while lab
// holds write, gets through, and hits the unknown TestId 999999, so it expects 404.
TEST_F(SessionTest, EachRoleIsRefusedExactlyTheScopesItLacks)
{
    for (const TRoleCase &Role :
         {TRoleCase{"admin", true, true, true}, TRoleCase{"approver", true, true, false},
          TRoleCase{"lab", true, false, false}, TRoleCase{"viewer", false, false, false}}) {
        // A fresh client per role, so no role's token is carried into the next role's calls.
        TLabApi Api(*Server);
        TReply L = Api.Login(Role.User, Pw);
        ASSERT_EQ(L.Status, 200) << Role.User;
        EXPECT_EQ(L.Json["CanTest"].GetBool(), Role.Write) << Role.User;
        EXPECT_EQ(L.Json["CanApprove"].GetBool(), Role.Approve) << Role.User;
        EXPECT_EQ(L.Json["CanUsers"].GetBool(), Role.Users) << Role.User;
        for (const TScopeCase &C : ScopeCases) {
            std::string S = C.Scope;
            // An empty scope lets every role through; otherwise the role's flag for that exact
            // scope name decides.
            bool Allowed = S.empty() || (S == "write" && Role.Write) || (S == "approve" && Role.Approve) ||
                           (S == "users" && Role.Users);
            TReply R = C.Body ? Api.Post(C.Path, C.Body) : Api.Get(C.Path);
            EXPECT_EQ(R.Status, Allowed ? C.WhenAllowed : 403) << Role.User << " " << C.Path << " " << R.Body;
            if (!Allowed) {
                // Only refusals are checked for the wording; an allowed call's error text depends
                // on the operation.
                EXPECT_NE(R.ErrorMessage().find("may not"), std::string::npos) << R.Body;
            }
        }
    }
}

// Each bad token must give 401 with a JSON error body on a call that needs a session.
TEST_F(SessionTest, CallsWithoutAValidSessionAre401)
{
    TLabApi Api(*Server);
    // No token, a short string, and 64 characters that no login returned.
    for (std::string Token : {std::string(), std::string("not-a-token"), std::string(64, 'a')}) {
        Api.Token = Token;
        TReply R = Api.Get("/LabTests/Tests/");
        EXPECT_EQ(R.Status, 401) << "token '" << Token << "'";
        EXPECT_EQ(R.ContentType, "application/json");
        EXPECT_FALSE(R.ErrorMessage().empty());
    }
    // With no token, Info still answers, and both a wrong password and an unknown user give 401 at
    // login.
    Api.Token.clear();
    EXPECT_EQ(Api.Get("/LabInfo/Info/").Status, 200) << "Info needs no session";
    EXPECT_EQ(Api.Login("lab", "wrong-password").Status, 401);
    EXPECT_EQ(Api.Login("nobody", Pw).Status, 401);
}

// Each pass creates a viewer, signs a second client in as that user, then disables or deletes the
// account; the already open session must then be refused and the password must no longer sign in.
TEST_F(SessionTest, DisablingOrDeletingAUserEndsItsOpenSessions)
{
    TLabApi Admin(*Server), Victim(*Server);
    ASSERT_EQ(Admin.Login("admin", Pw).Status, 200);
    for (const char *Name : {"tmp-disable", "tmp-delete"}) {
        // The new user's known password lets Victim sign in before the account is changed.
        std::string User =
            std::string(R"({"IsNew":true,"Name":")") + Name +
            R"(","FullName":"Temp","Company":"ACME Pressure Testing","Role":"viewer","Agents":"*","Disabled":false,"Password":"first-pass-1"})";
        ASSERT_EQ(Admin.Post("/LabUsers/SaveUser/", User).Status, 204);
        ASSERT_EQ(Victim.Login(Name, "first-pass-1").Status, 200);
        ASSERT_EQ(Victim.Get("/LabTests/Tests/").Status, 200);
        // The first pass disables the user through SaveUser with IsNew false and Disabled true;
        // the second deletes it.
        if (std::string(Name) == "tmp-disable") {
            std::string Off =
                std::string(R"({"IsNew":false,"Name":")") + Name +
                R"(","FullName":"Temp","Company":"ACME Pressure Testing","Role":"viewer","Agents":"*","Disabled":true,"Password":""})";
            ASSERT_EQ(Admin.Post("/LabUsers/SaveUser/", Off).Status, 204);
        } else {
            ASSERT_EQ(Admin.Post("/LabUsers/DeleteUser/", std::string(R"({"Name":")") + Name + "\"}").Status,
                      204);
        }
        // Victim still holds its earlier token, so 401 here shows the server ended that session.
        EXPECT_EQ(Victim.Get("/LabTests/Tests/").Status, 401) << Name;
        EXPECT_EQ(Victim.Login(Name, "first-pass-1").Status, 401) << Name;
    }
}

// A temporary password opens a session that only Info and the password change may use; after a
// valid change, the same session works and a new sign-in no longer reports MustChange.
TEST_F(SessionTest, ATemporaryPasswordAllowsOnlyItsOwnChange)
{
    TLabApi Api(*Server);
    TReply L = Api.Login(Server->TemporaryUser(), Pw);
    ASSERT_EQ(L.Status, 200);
    EXPECT_TRUE(L.Json["MustChange"].GetBool());
    for (const char *Path : {"/LabTests/Tests/", "/LabTests/Agents/", "/LabUsers/Roles/",
                             "/LabQms/MayApprove/", "/LabQms/LabCertificates/?State='All'&Search=''"}) {
        TReply R = Api.Get(Path);
        EXPECT_EQ(R.Status, 403) << Path;
        EXPECT_NE(R.ErrorMessage().find("temporary"), std::string::npos) << R.Body;
    }
    // Writes are refused as well as reads.
    EXPECT_EQ(Api.Post("/LabTests/Start/", R"({"AgentText":"103","Title":"t"})").Status, 403);
    EXPECT_EQ(Api.Get("/LabInfo/Info/").Status, 200);

    // The order matters: the three refusals keep Pw as the old password, and only the last row
    // changes it.
    struct
    {
        std::string Old, New;
        int Status;
    } Changes[] = {{"wrong-old-pass", "my-own-pass-1", 400},
                   {Pw, "short7c", 400},
                   {Pw, Pw, 400},
                   {Pw, "my-own-pass-1", 204}};
    for (auto &C : Changes) {
        // This body also carries "$id" and "@xdata.type"; the session-ending test later posts the
        // two passwords alone, so both forms are accepted.
        TReply R = Api.Post("/LabUsers/ChangeMyPassword/",
                            R"({"$id":1,"@xdata.type":"TavrinApi.TChangePasswordDto","OldPassword":")" +
                                C.Old + R"(","NewPassword":")" + C.New + "\"}");
        // Refused here: a wrong old password, "short7c" with seven characters, and a new password
        // equal to the old one.
        EXPECT_EQ(R.Status, C.Status) << C.Old << " -> " << C.New << ": " << R.Body;
    }
    EXPECT_EQ(Api.Get("/LabTests/Tests/").Status, 200) << "the same session goes on after the change";
    TReply Again = Api.Login(Server->TemporaryUser(), "my-own-pass-1");
    ASSERT_EQ(Again.Status, 200);
    EXPECT_FALSE(Again.Json["MustChange"].GetBool());
}

// A password set at creation is the user's own. SetPassword refuses "short", then replaces the old
// password with one that the next login reports as MustChange.
TEST_F(SessionTest, SetPasswordMakesThePasswordTemporary)
{
    TLabApi Admin(*Server), Lab(*Server);
    ASSERT_EQ(Admin.Login("admin", Pw).Status, 200);
    ASSERT_EQ(
        Admin
            .Post(
                "/LabUsers/SaveUser/",
                R"({"IsNew":true,"Name":"tmp-reset","FullName":"Temp","Company":"ACME Pressure Testing","Role":"viewer","Agents":"*","Disabled":false,"Password":"first-pass-1"})")
            .Status,
        204);
    TReply First = Lab.Login("tmp-reset", "first-pass-1");
    ASSERT_EQ(First.Status, 200);
    EXPECT_FALSE(First.Json["MustChange"].GetBool()) << "the password given at creation is the user's own";
    ASSERT_EQ(Admin.Post("/LabUsers/SetPassword/", R"({"Name":"tmp-reset","Password":"short"})").Status, 400);
    ASSERT_EQ(
        Admin.Post("/LabUsers/SetPassword/", R"({"Name":"tmp-reset","Password":"reset-pass-1"})").Status,
        204);
    EXPECT_EQ(Lab.Login("tmp-reset", "first-pass-1").Status, 401) << "the old password is gone";
    TReply L = Lab.Login("tmp-reset", "reset-pass-1");
    ASSERT_EQ(L.Status, 200);
    EXPECT_TRUE(L.Json["MustChange"].GetBool());
}

// A certificate saved before Restart must still be found after it, using the token issued before
// the restart.
TEST_F(SessionTest, RestartKeepsDataAndSessions)
{
    TLabApi Api(*Server);
    ASSERT_EQ(Api.Login("approver", Pw).Status, 200);
    TReply Saved = Api.Post(
        "/LabQms/SaveLabCertificate/",
        R"({"Id":0,"CertNo":"KEEP-1","Title":"Kept","Issuer":"Me","Scope":"All","IssuedDate":"2025-01-01","ValidUntil":"2099-01-01","Notes":""})");
    ASSERT_EQ(Saved.Status, 200) << Saved.Body;
    // The token is copied into a new client after the restart, so a 200 shows the session itself
    // was kept.
    std::string Token = Api.Token;
    Server->Restart();
    TLabApi After(*Server);
    After.Token = Token;
    TReply R = After.Get("/LabQms/LabCertificates/?State='All'&Search='KEEP-1'");
    ASSERT_EQ(R.Status, 200) << R.Body;
    ASSERT_EQ(R.Value().Size(), 1u);
    // The single search hit must carry the Id that SaveLabCertificate returned as its value.
    EXPECT_EQ(R.Value()[0]["Id"].GetInt64(), Saved.Value().GetInt64());
    // find and rfind give the same position only when the seeding message appears at most once in
    // the output.
    EXPECT_EQ(Server->Output().find("created the demo laboratory"),
              Server->Output().rfind("created the demo laboratory"))
        << "the second start must not seed again";
}

// The session works until it ends and is refused from then on: a session dead from the start, or one
// that never ends, fails here.
TEST(SessionExpiry, AnExpiredSessionIs401)
{
    // 0.0008 hours × 3600 = 2.88 s of session.
    TDemoServer Server({Pw, {"--session-hours", "0.0008"}}); // 2.88 s
    TLabApi Api(Server);
    const auto SignedIn = std::chrono::steady_clock::now();
    ASSERT_EQ(Api.Login("lab", Pw).Status, 200);
    TReply R = Api.Get("/LabTests/Tests/");
    // If login and the first call took 2 s or more, the 200 check would race the session's end, so
    // the test stops there.
    ASSERT_LT(std::chrono::steady_clock::now() - SignedIn, std::chrono::milliseconds(2000))
        << "too slow to call before the end";
    EXPECT_EQ(R.Status, 200) << "the session works before it ends: " << R.Body;
    // Polls every 200 ms until the first non-200 answer, giving up 15 s after sign-in.
    const auto Deadline = SignedIn + std::chrono::seconds(15);
    while (R.Status == 200 && std::chrono::steady_clock::now() < Deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        R = Api.Get("/LabTests/Tests/");
    }
    EXPECT_EQ(R.Status, 401);
    // SignedIn was taken before the login, so the elapsed time is never shorter than the session's
    // real age; 2.8 s leaves 80 ms under 2.88 s for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - SignedIn, std::chrono::milliseconds(2800))
        << "refused before the session's time was up";
    EXPECT_NE(R.ErrorMessage().find("sign in"), std::string::npos) << R.Body;
}

// With --min-client 0.3.1, the version is compared part by part as numbers. "0.10.0" passes
// although it sorts before "0.3.1" as text, "0.2.99" fails although 99 > 1, and "1" and an empty
// client id pass.
TEST(ClientVersion, OldClientsGet426WithAMessage)
{
    TDemoServer Server({Pw, {"--min-client", "0.3.1"}});
    struct
    {
        const char *Client;
        int Status;
    } Cases[] = {{"Corvane/0.3.0", 426},  {"Corvane/0.2.99", 426}, {"Corvane/0.3.1", 200},
                 {"Corvane/0.10.0", 200}, {"Corvane/1", 200},      {"", 200}};
    for (auto &C : Cases) {
        TLabApi Api(Server);
        Api.ClientId = C.Client;
        TReply R = Api.Get("/LabInfo/Info/");
        EXPECT_EQ(R.Status, C.Status) << C.Client;
        if (C.Status == 426) {
            EXPECT_EQ(R.ContentType, "application/json");
            EXPECT_NE(R.ErrorMessage().find("update"), std::string::npos) << R.Body;
        }
    }
}

// A server that reports 0.4.3 leaves the user fields out of login, answers 404 on the user
// service, and still serves tests.
TEST(OldServer, BelowVersion044ThereIsNoUserService)
{
    TDemoServer Server({Pw, {"--version", "0.4.3"}});
    TLabApi Api(Server);
    TReply Info = Api.Get("/LabInfo/Info/");
    EXPECT_EQ(Str(Info.Json, "Version"), "0.4.3");
    TReply L = Api.Login("admin", Pw);
    ASSERT_EQ(L.Status, 200);
    EXPECT_FALSE(L.Json.HasMember("CanUsers"));
    EXPECT_FALSE(L.Json.HasMember("MustChange"));
    for (const char *Path : {"/LabUsers/Roles/", "/LabUsers/Users/", "/LabUsers/AgentsDirectory/"}) {
        EXPECT_EQ(Api.Get(Path).Status, 404) << Path;
    }
    EXPECT_EQ(Api.Post("/LabUsers/ChangeMyPassword/", R"({"OldPassword":"a","NewPassword":"b"})").Status,
              404);
    EXPECT_EQ(Api.Get("/LabTests/Tests/").Status, 200);
}

} // namespace

namespace {

// One way a user's sessions can end; OwnGoesOn says whether the session passed to Act as Own
// survives it.
struct TEndCase
{
    const char *What;
    // Acts on User with the administrator's session and one of the user's two sessions.
    std::function<void(TLabApi &Admin, TLabApi &Own, const std::string &User)> Act;
    bool OwnGoesOn;
};

// For example, ViewerBody("u", true, false) gives a create request for viewer "u", enabled, with
// password first-pass-1; IsNew false makes it an update of the same account.
std::string ViewerBody(const std::string &Name, bool IsNew, bool Disabled)
{
    return std::string(R"({"IsNew":)") + (IsNew ? "true" : "false") + R"(,"Name":")" + Name +
           R"(","FullName":"Temp","Company":"ACME Pressure Testing","Role":"viewer","Agents":"*","Disabled":)" +
           (Disabled ? "true" : "false") + R"(,"Password":"first-pass-1"})";
}

// Each case gets its own user and two sessions, Own and Other. After Act, Other must be refused,
// Own survives only the user's own password change, and the administrator's session is untouched.
TEST_F(SessionTest, DisablingDeletingOrAPasswordChangeEndsTheOtherSessionsForGood)
{
    const TEndCase Cases[] = {
        {"disabled and enabled again",
         [](TLabApi &Admin, TLabApi &, const std::string &User) {
             ASSERT_EQ(Admin.Post("/LabUsers/SaveUser/", ViewerBody(User, false, true)).Status, 204);
             // Enabling right after disabling checks that the ended sessions stay ended and are
             // not brought back.
             ASSERT_EQ(Admin.Post("/LabUsers/SaveUser/", ViewerBody(User, false, false)).Status, 204);
         },
         false},
        {"own password changed",
         [](TLabApi &, TLabApi &Own, const std::string &) {
             // The change goes through Own's session, which is the one expected to go on.
             ASSERT_EQ(Own.Post("/LabUsers/ChangeMyPassword/",
                                R"({"OldPassword":"first-pass-1","NewPassword":"next-pass-2"})")
                           .Status,
                       204);
         },
         true},
        {"password reset by an administrator",
         [](TLabApi &Admin, TLabApi &, const std::string &User) {
             ASSERT_EQ(Admin
                           .Post("/LabUsers/SetPassword/",
                                 R"({"Name":")" + User + R"(","Password":"reset-pass-3"})")
                           .Status,
                       204);
         },
         false},
        {"deleted",
         [](TLabApi &Admin, TLabApi &, const std::string &User) {
             ASSERT_EQ(Admin.Post("/LabUsers/DeleteUser/", R"({"Name":")" + User + "\"}").Status, 204);
         },
         false},
    };
    TLabApi Admin(*Server);
    ASSERT_EQ(Admin.Login("admin", Pw).Status, 200);
    int N = 0;
    for (const TEndCase &C : Cases) {
        // ++N numbers the users from 1, so the first case, disable and enable again, owns
        // tmp-end-1, which the final sign-in uses.
        std::string User = "tmp-end-" + std::to_string(++N);
        ASSERT_EQ(Admin.Post("/LabUsers/SaveUser/", ViewerBody(User, true, false)).Status, 204) << C.What;
        TLabApi Own(*Server), Other(*Server);
        ASSERT_EQ(Own.Login(User, "first-pass-1").Status, 200) << C.What;
        ASSERT_EQ(Other.Login(User, "first-pass-1").Status, 200) << C.What;
        C.Act(Admin, Own, User);
        EXPECT_EQ(Other.Get("/LabTests/Tests/").Status, 401) << C.What << ": another session of the user";
        EXPECT_EQ(Own.Get("/LabTests/Tests/").Status, C.OwnGoesOn ? 200 : 401) << C.What;
        EXPECT_EQ(Admin.Get("/LabUsers/Users/").Status, 200) << C.What << ": the administrator goes on";
    }
    TLabApi Fresh(*Server);
    // tmp-end-1 kept first-pass-1 through the disable and the enable, so a new sign-in must work.
    ASSERT_EQ(Fresh.Login("tmp-end-1", "first-pass-1").Status, 200) << "enabled again, a new sign-in works";
}

// Three wrong passwords from one address give 401, and from then on every attempt there gets 429,
// even with the right password. The same account still signs in from another address, and the
// guessing address still signs in as a different user.
TEST(SignInThrottle, ABurstOfWrongPasswordsIsRefusedAtOnceWhileOtherAddressesSignIn)
{
    TDemoServer Server({Pw, {}});
    TLabApi Guesser(Server);
    for (int I = 0; I < 3; ++I)
        ASSERT_EQ(Guesser.Login("lab", "guess-" + std::to_string(I)).Status, 401) << I;
    for (int I = 3; I < 8; ++I) {
        TReply R = Guesser.Login("lab", "guess-" + std::to_string(I));
        ASSERT_EQ(R.Status, 429) << I << " " << R.Body;
        EXPECT_EQ(R.ContentType, "application/json");
        EXPECT_EQ(R.ErrorCode(), "TooManySignIns");
        EXPECT_NE(R.ErrorMessage().find("wait"), std::string::npos) << R.Body;
    }
    EXPECT_EQ(Guesser.Login("lab", Pw).Status, 429) << "the right password does not open the back-off";

    // The second argument sets the address the client calls from.
    TLabApi Owner(Server, "127.0.0.2");
    TReply Mine = Owner.Login("lab", Pw);
    EXPECT_EQ(Mine.Status, 200) << "the account stays open from an address that did not guess: " << Mine.Body;
    EXPECT_EQ(Guesser.Login("viewer", Pw).Status, 200) << "a few failures do not close the address for all";
}

} // namespace
