/*
 * Drives TLabConnection and its services against a local recording server, a dead loopback port
 * and a TLS server with a test certificate setup. The tests check what is sent and how every
 * failure reaches the caller as ELabError. RemoteTest tests share the fixture's Server, Conn,
 * SignIn, Failure and the S converter. Server.Push scripts the next answer, Clear forgets recorded
 * requests, and Failure is used to run a call and take the ELabError it raises. The tests cover
 * address handling, credential rules, headers, sign-in and sign-out, and how error answers,
 * faults, cancellation and lack of memory become status, message, detail and flags.
 */
#include "LoopbackPort.h"
#include "RemoteCall.h"
#include "RemoteFixture.h"
#include "ServiceClient.h"
#include "TestPki.h"

#include <functional>
#include <new>
#include <string_view>
#include <vector>

// The connection: its address, its headers, sign-in and sign-out, the server's identity, and how
// failures become ELabError.

TEST(LabConnectionAddress, IsTrimmedAndLosesEveryTrailingSlash)
{
    // The address is trimmed of whitespace and control characters up to 0x1F, then stripped of
    // every trailing slash. Inner spaces stay. A non-breaking space is not trimmed, so the slash
    // before it also stays. " / " ends up empty. The same text reaches the session and the client.
    const struct
    {
        QString Given, Expected;
    } Cases[] = {
        {"  https://lab.example/acme/lab/ ", "https://lab.example/acme/lab"},
        {"https://lab.example/acme///", "https://lab.example/acme"},
        {"\t\r\nhttps://lab.example\x01\x1f ", "https://lab.example"},
        {"https://lab.example/a b", "https://lab.example/a b"},
        {QStringLiteral("\u00a0https://lab.example/\u00a0"),
         QStringLiteral("\u00a0https://lab.example/\u00a0")},
        {" / ", ""},
        {"", ""},
    };
    for (const auto &C : Cases) {
        TLabConnection L(C.Given);
        EXPECT_EQ(S(L.Session().Url), S(C.Expected)) << S(C.Given);
        EXPECT_EQ(S(L.Client().Uri), S(C.Expected)) << S(C.Given);
        // A fresh connection always reads answers with unknown properties ignored and starts
        // signed out, whatever its address.
        EXPECT_TRUE(L.Client().IgnoreUnknownProperties);
        EXPECT_FALSE(L.SignedIn());
    }
}

TEST(LabConnectionAddress, OnlyHttpsOrPlainLoopbackMayCarryCredentials)
{
    // Allowed: https in any letter case, and plain http only to 127.x.y.z, localhost or [::1].
    // Refused: plain http to anything else. That includes host names that only begin with a
    // loopback form, a loopback form hidden after '#', and the IPv4-mapped IPv6 form. Also
    // refused: addresses without a scheme, other schemes, a scheme with no host, and empty text.
    const struct
    {
        const char *Url;
        bool Allowed;
    } Cases[] = {
        {"https://lab.example/acme/lab", true},
        {"HTTPS://lab.example", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.200.3.4", true},
        {"http://localhost:9000/x", true},
        {"HTTP://LocalHost", true},
        {"http://[::1]:8080", true},
        {"http://lab.example/acme/lab", false},
        {"http://127.0.0.1.example.org", false},
        {"http://localhost.example.org", false},
        {"http://10.0.0.1", false},
        {"http://128.0.0.1", false},
        {"http://evil.example#@127.0.0.1", false},
        {"http://[::ffff:127.0.0.1]:80", false}, // loopback in truth, but not in the forms we accept
        {"lab.example:8443/acme", false},        // no scheme: libcurl would guess plain http
        {"ftp://lab.example", false},
        {"https://", false},
        {"", false},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(IsEncryptedOrLoopback(QString::fromLatin1(C.Url)), C.Allowed) << C.Url;
}

TEST_F(RemoteTest, PlainAddressOfAnotherHostIsRefusedBeforeAnythingIsSent)
{
    // Both forms reach the recording server if sent, so a refusal shows as zero connections.
    const std::string Port = std::to_string(Server.Port());
    // The first address has no scheme and the second is the IPv4-mapped form. Both point at the
    // recording server's port and both fail IsEncryptedOrLoopback.
    for (const std::string &Url : {"127.0.0.1:" + Port, "http://[::ffff:127.0.0.1]:" + Port}) {
        TLabConnection L(QString::fromStdString(Url));
        // Every kind of entry point is tried, sign-in included, so none of them may reach the
        // network with a refused address.
        for (const auto &Call : std::vector<std::function<void()>>{
                 [&] { L.Login(QStringLiteral("ann"), QStringLiteral("secret-pw")); },
                 [&] { L.ServerInfo(); },
                 [&] { L.TestService().Tests(); },
                 [&] { L.QmsService().MayApprove(); },
                 [&] { L.Roles(); },
             }) {
            const ELabError E = Failure(Call);
            EXPECT_EQ(E.Status, 0) << Url;
            EXPECT_TRUE(E.Message().startsWith("Tavrin does not answer: ")) << S(E.Message());
            EXPECT_TRUE(E.Message().contains("https://")) << S(E.Message());
        }
    }
    // No connection at all after the ten calls shows the refusal comes before any connection is
    // made, not after a request was sent.
    EXPECT_EQ(Server.ConnectionCount(), 0);
}

TEST_F(RemoteTest, HeadersFollowTheSignInState)
{
    auto Headers = [&] {
        Server.Clear();
        Conn->TestService().Agents();
        const TRecordedRequest R = Server.Last();
        return std::make_pair(R.HasHeader("Authorization") ? R.Header("Authorization") : "<none>",
                              R.HasHeader("X-Vorn-Client") ? R.Header("X-Vorn-Client") : "<none>");
    };
    // Default answer for every unscripted request, so each Agents call made by Headers succeeds.
    Server.SetDefault(TRecordingServer::Json(R"({"value":[]})"));
    // Before sign-in the client id header is sent but no Authorization header.
    EXPECT_EQ(Headers(), std::make_pair(std::string("<none>"), std::string("Corvane/0.3.4")));

    // After this answer to Login, the token it carries is sent as a Bearer header on each later
    // call.
    Server.Push(TRecordingServer::Json(LoginAnswer));
    Conn->Login(QStringLiteral("ann"), QStringLiteral("secret-pw"));
    EXPECT_TRUE(Conn->SignedIn());
    EXPECT_EQ(Headers(), std::make_pair(std::string("Bearer tok-8f2a91c4e7"), std::string("Corvane/0.3.4")));
    EXPECT_EQ(Headers().first, "Bearer tok-8f2a91c4e7"); // on every call, not only the first

    // An empty client id drops only its own header. The usual value is restored before sign-out so
    // the remaining checks see it again.
    SetClientId(QString());
    EXPECT_EQ(Headers(), std::make_pair(std::string("Bearer tok-8f2a91c4e7"), std::string("<none>")));
    SetClientId(QStringLiteral("Corvane/0.3.4"));

    // After sign-out the Authorization header is gone while the client id header is still sent.
    Conn->Logout();
    EXPECT_FALSE(Conn->SignedIn());
    EXPECT_EQ(Headers(), std::make_pair(std::string("<none>"), std::string("Corvane/0.3.4")));
}

TEST_F(RemoteTest, SignInAgainStartsWithoutTheOldToken)
{
    SignIn();
    // A second sign-in while signed in must not send the old token. When it fails, the connection
    // ends signed out rather than keeping the earlier session.
    Server.Push(Answer(401, "Unauthorized", "application/json",
                       R"({"error":{"code":"Unauthorized","message":"Wrong user name or password."}})"));
    const ELabError E = Failure([&] { Conn->Login(QStringLiteral("ann"), QStringLiteral("wrong")); });
    EXPECT_EQ(E.Status, 401);
    EXPECT_EQ(S(E.Message()), "Wrong user name or password.");
    EXPECT_FALSE(Server.Last().HasHeader("Authorization"));
    EXPECT_FALSE(Conn->SignedIn());
}

TEST_F(RemoteTest, SignInWithoutTokenIsRefused)
{
    // None of these answers holds a usable token: an empty token, no Token member, JSON null, and
    // a 204 without body. Each becomes status 401 with a fixed message, although the server itself
    // answered with success.
    for (const TScriptedAnswer &A : {TRecordingServer::Json(R"({"Token":"","User":"ann","CanTest":true})"),
                                     TRecordingServer::Json(R"({"User":"ann"})"),
                                     TRecordingServer::Json("null"), Answer(204, "No Content", "", "")}) {
        Server.Push(A);
        const ELabError E = Failure([&] { Conn->Login(QStringLiteral("ann"), QStringLiteral("pw")); });
        EXPECT_EQ(E.Status, 401) << A.Body;
        EXPECT_EQ(S(E.Message()), "Sign-in failed.") << A.Body;
        EXPECT_FALSE(Conn->SignedIn());
    }
}

TEST_F(RemoteTest, LogoutKeepsOnlyTheAddress)
{
    // Sign-out clears every session field except Url and sends nothing to the server.
    SignIn();
    const QString Url = Conn->Session().Url;
    ASSERT_EQ(S(Conn->Session().User), "ann");
    Conn->Logout();
    const TLabSession X = Conn->Session();
    EXPECT_EQ(X.Url, Url);
    // The joined values are six empty texts followed by four false flags.
    EXPECT_EQ(Fields({X.User, X.Company, X.Role, X.ExpiresUtc, X.FullName, X.RoleName, Flag(X.CanTest),
                      Flag(X.MayApprove), Flag(X.CanUsers), Flag(X.MustChange)}),
              "||||||false|false|false|false");
    EXPECT_EQ(Server.Requests().size(), 0u);
}

TEST_F(RemoteTest, ServerInfoNeedsAnObject)
{
    // ServerInfo joins name and version with a space.
    Server.Push(TRecordingServer::Json(R"({"Name":"Tavrin","Version":"0.4.4"})"));
    EXPECT_EQ(S(Conn->ServerInfo()), "Tavrin 0.4.4");
    // JSON null and a 204 without body are not the object ServerInfo needs. Both are reported as
    // silence with status 0 rather than as a refused answer.
    for (const TScriptedAnswer &A : {TRecordingServer::Json("null"), Answer(204, "No Content", "", "")}) {
        Server.Push(A);
        const ELabError E = Failure([&] { Conn->ServerInfo(); });
        EXPECT_EQ(E.Status, 0);
        EXPECT_TRUE(E.Message().startsWith("Tavrin does not answer: ")) << S(E.Message());
    }
}

TEST(LabConnectionFailures, UnreachableServerHasStatusZero)
{
    // Nothing listens on the dead port, so each call must fail with status 0.
    TLoopbackPort Dead(TLoopbackPort::TKind::Dead);
    TLabConnection L(QString::fromStdString(Dead.Url()));
    const struct
    {
        const char *What;
        std::function<void()> Call;
    } Calls[] = {
        {"Login", [&] { L.Login(QStringLiteral("ann"), QStringLiteral("secret-pw")); }},
        {"ServerInfo", [&] { L.ServerInfo(); }},
        {"Tests", [&] { L.TestService().Tests(); }},
    };
    for (const auto &C : Calls) {
        try {
            C.Call();
            ADD_FAILURE() << C.What << ": no error";
        } catch (const ELabError &E) {
            EXPECT_EQ(E.Status, 0) << C.What;
            EXPECT_TRUE(E.Message().startsWith("Tavrin does not answer: ")) << S(E.Message());
            // The message must be longer than its prefix, so some reason follows it.
            EXPECT_GT(E.Message().size(), QString("Tavrin does not answer: ").size()) << C.What;
            // The password Login would have sent never appears in the message.
            EXPECT_FALSE(E.Message().contains("secret-pw"));
        }
    }
}

// An error answer becomes the caller's status and message, whichever call it answers. Only 401 says
// the user name or password is wrong: a mistyped address often answers 404, and that must not send
// the user hunting for a password. A test that no longer exists has not been stopped: that is a
// failure like any refusal.
TEST_F(RemoteTest, ErrorAnswersBecomeStatusAndMessage)
{
    // The entry point a row exercises. Stop is called for test 12 while signed in, like Tests.
    enum class TCall
    {
        Login,
        Tests,
        Stop
    };
    // Expected composite text when the JSON error has a code but no message. It has the heading,
    // the Uri built from the server's base and the operation path, and the status. An Error Code
    // line follows only for a non-empty code, so Xdata("/LabTests/Stop/", 404, "") has none.
    const auto Xdata = [&](const char *Path, int Status, const char *Code) {
        return "XData server request error.\r\nUri: " + Server.BaseUrl() + Path +
               "\r\nStatus code: " + std::to_string(Status) +
               (*Code ? std::string("\r\nError Code: ") + Code : "");
    };
    // Builds the server's JSON error shape. Code and message are spliced in without escaping, so
    // the rows pass plain text only.
    const auto Error = [](const char *Code, const char *Message) {
        return std::string(R"({"error":{"code":")") + Code + R"(","message":")" + Message + R"("}})";
    };
    // Content type application/json, in any letter case, with a message gives that message. With a
    // code but no message it gives the composite request-error text. Any other content type,
    // including application/json with a charset parameter, gives the reason phrase. A 302 is
    // reported as a failure, not followed. A 401 from sign-in is reported in the server's words
    // like any other status.
    const struct
    {
        TCall Call;
        TScriptedAnswer Reply;
        int Status;
        std::string Message;
    } Cases[] = {
        {TCall::Login, Answer(404, "Not Found", "text/html", "<h1>Not Found</h1>"), 404, "Not Found"},
        {TCall::Login, Answer(404, "Not Found", "application/json", Error("NotFound", "No such service.")),
         404, "No such service."},
        {TCall::Login, Answer(404, "Not Found", "application/json", R"({"error":{"code":"NotFound"}})"), 404,
         Xdata("/LabAuth/Login/", 404, "NotFound")},
        {TCall::Login, Answer(500, "Internal Server Error", "text/plain", "boom"), 500,
         "Internal Server Error"},
        {TCall::Login, Answer(403, "Forbidden", "application/json", Error("Locked", "Account locked.")), 403,
         "Account locked."},
        {TCall::Login,
         Answer(401, "Unauthorized", "application/json",
                Error("Unauthorized", "Wrong user name or password.")),
         401, "Wrong user name or password."},
        {TCall::Tests,
         Answer(403, "Forbidden", "application/json", Error("Forbidden", "Your role may not do this.")), 403,
         "Your role may not do this."},
        {TCall::Tests,
         Answer(426, "Upgrade Required", "Application/JSON", Error("ClientTooOld", "Update Corvane to 0.4.")),
         426, "Update Corvane to 0.4."},
        // Not exactly "application/json": the reason phrase is what the user gets.
        {TCall::Tests,
         Answer(401, "Unauthorized", "application/json; charset=utf-8",
                Error("Unauthorized", "Session ended.")),
         401, "Unauthorized"},
        {TCall::Tests, Answer(500, "Internal Server Error", "text/html", "<h1>oops</h1>"), 500,
         "Internal Server Error"},
        {TCall::Tests,
         Answer(500, "Internal Server Error", "application/json", R"({"error":{"code":"E42"}})"), 500,
         Xdata("/LabTests/Tests/", 500, "E42")},
        {TCall::Tests, Answer(404, "Not Found", "text/plain", "no such thing"), 404, "Not Found"},
        {TCall::Tests, Answer(302, "Found", "", ""), 302, "Found"},
        {TCall::Stop,
         Answer(403, "Forbidden", "application/json", Error("Forbidden", "Your role may not stop tests.")),
         403, "Your role may not stop tests."},
        {TCall::Stop, Answer(404, "Not Found", "application/json", Error("NotFound", "No test 12.")), 404,
         "No test 12."},
        {TCall::Stop, Answer(404, "Not Found", "text/plain", "gone"), 404, "Not Found"},
        {TCall::Stop, Answer(404, "Not Found", "application/json", "{}"), 404,
         Xdata("/LabTests/Stop/", 404, "")},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Reply.Body);
        // A fresh connection for every row, so an earlier row's token or failed sign-in cannot
        // carry over. Only non-Login rows sign in first, so their scripted answer meets a
        // signed-in call.
        Conn = std::make_unique<TLabConnection>(QString::fromStdString(Server.BaseUrl()));
        if (C.Call != TCall::Login)
            SignIn();
        Server.Push(C.Reply);
        const ELabError E = Failure([&] {
            switch (C.Call) {
            case TCall::Login:
                Conn->Login(QStringLiteral("ann"), QStringLiteral("pw"));
                break;
            case TCall::Tests:
                Conn->TestService().Tests();
                break;
            case TCall::Stop:
                Conn->TestService().Stop(12);
                break;
            }
        });
        EXPECT_EQ(E.Status, C.Status);
        EXPECT_EQ(S(E.Message()), C.Message);
        // what() carries the same words as Message(), so a caller catching std::exception shows
        // the same text.
        EXPECT_EQ(std::string(E.what()), S(E.Message()));
        // An error answer from the server is never marked as a cancellation.
        EXPECT_FALSE(E.Cancelled);
        // A refused sign-in must leave the connection signed out, whatever the status.
        if (C.Call == TCall::Login) {
            EXPECT_FALSE(Conn->SignedIn());
        }
    }
}

// A refused scope reaches the caller as 403 with the server's message from every call that needs
// that scope, each call asking exactly once.
TEST_F(RemoteTest, ScopeRefusalsCarryStatus403)
{
    SignIn();
    const char *const MayNotApprove = "Your role may not approve.";
    const char *const MayNotManageUsers = "Your role may not manage users.";
    // Default arguments suffice because the scripted answer is a 403 whatever is sent.
    TLabCert Cert;
    TApproveRequest Approval;
    const struct
    {
        const char *What;
        const char *Message;
        std::function<void()> Call;
    } Cases[] = {
        {"SaveLabCertificate", MayNotApprove, [&] { Conn->QmsService().SaveLabCertificate(Cert); }},
        {"SetRetired", MayNotApprove, [&] { Conn->QmsService().SetRetired(1, false); }},
        {"DeleteLabCertificate", MayNotApprove, [&] { Conn->QmsService().DeleteLabCertificate(1); }},
        {"SetScan", MayNotApprove, [&] { Conn->QmsService().SetScan(1, "a.pdf", "x"); }},
        {"Approve", MayNotApprove, [&] { Conn->QmsService().Approve(Approval); }},
        {"Revise", MayNotApprove, [&] { Conn->QmsService().Revise(1, "r"); }},
        {"Users", MayNotManageUsers, [&] { Conn->Users(); }},
        {"SaveUser", MayNotManageUsers, [&] { Conn->SaveUser(TClientUser(), true, "pw"); }},
        {"SetPassword", MayNotManageUsers, [&] { Conn->SetPassword("jsmith", "pw"); }},
        {"DeleteUser", MayNotManageUsers, [&] { Conn->DeleteUser("jsmith"); }},
        {"AgentsDirectory", MayNotManageUsers, [&] { Conn->AgentsDirectory(); }},
    };
    for (const auto &C : Cases) {
        // Clearing first lets the count below show that each operation sent exactly one request
        // and did not retry after the 403.
        Server.Clear();
        Server.Push(Answer(403, "Forbidden", "application/json",
                           std::string(R"({"error":{"code":"Forbidden","message":")") + C.Message + "\"}}"));
        const ELabError E = Failure(C.Call);
        EXPECT_EQ(E.Status, 403) << C.What;
        EXPECT_EQ(S(E.Message()), C.Message) << C.What;
        EXPECT_EQ(Server.Requests().size(), 1u) << C.What;
    }
}

TEST_F(RemoteTest, UnreadableAnswersHaveStatusZeroAndNoSecrets)
{
    SignIn();
    // The answers fail in different ways: null where a list is expected, JSON cut short, an Id of
    // the wrong type, an object of an unexpected type, a connection closed mid-body, and a garbage
    // answer.
    TScriptedAnswer Cut = TRecordingServer::Json(R"({"value":[{"Id":1},{"Id":2},{"Id":3}]})");
    Cut.Mode = TScriptedAnswer::TMode::CloseMidBody;
    TScriptedAnswer Garbage;
    Garbage.Mode = TScriptedAnswer::TMode::Garbage;
    for (const TScriptedAnswer &A :
         {TRecordingServer::Json(R"({"value":null})"), TRecordingServer::Json("{\"value\":["),
          TRecordingServer::Json(R"({"value":[{"Id":"one"}]})"),
          TRecordingServer::Json(R"({"value":[{"@xdata.type":"TavrinApi.TUserDto"}]})"), Cut, Garbage}) {
        Server.Push(A);
        const ELabError E = Failure([&] { Conn->TestService().Tests(); });
        EXPECT_EQ(E.Status, 0) << A.Body;
        // Only a connection cut short is silence; what came and could not be read was refused.
        EXPECT_TRUE(E.Message().startsWith(A.Mode == TScriptedAnswer::TMode::CloseMidBody
                                               ? "Tavrin does not answer: "
                                               : "The answer from Tavrin was refused: "))
            << S(E.Message());
        // The bearer token sent with the call must never show up in the message.
        EXPECT_FALSE(E.Message().contains("tok-8f2a91c4e7")) << S(E.Message());
    }
    // A sign-in answer that cannot be read must not echo what was sent.
    Server.Push(TRecordingServer::Json("{\"Token\":"));
    // The answer begins a Token member and stops. Neither the password just sent nor the earlier
    // token may appear in the message.
    const ELabError E = Failure([&] { Conn->Login(QStringLiteral("ann"), QStringLiteral("secret-pw")); });
    EXPECT_EQ(E.Status, 0);
    EXPECT_FALSE(E.Message().contains("secret-pw")) << S(E.Message());
    EXPECT_FALSE(E.Message().contains("tok-8f2a91c4e7")) << S(E.Message());
}

TEST_F(RemoteTest, AnAbortedCallIsMarkedCancelled)
{
    SignIn();
    // Abort comes before the call. The call fails at once with status 0, the fixed text
    // "Cancelled." and the Cancelled flag, and the server records no request.
    Conn->Client().Abort();
    const ELabError E = Failure([&] { Conn->TestService().Tests(); });
    EXPECT_EQ(E.Status, 0);
    EXPECT_EQ(S(E.Message()), "Cancelled.");
    EXPECT_TRUE(E.Cancelled);
    EXPECT_TRUE(Server.Requests().empty());
    // Any other failure without an answer is not.
    TScriptedAnswer Garbage;
    Garbage.Mode = TScriptedAnswer::TMode::Garbage;
    Server.Push(Garbage);
    // The abort does not mark the next call. It fails on its garbage answer with status 0 but
    // without the Cancelled flag.
    const ELabError G = Failure([&] { Conn->TestService().Tests(); });
    EXPECT_EQ(G.Status, 0);
    EXPECT_FALSE(G.Cancelled);
}

// What went wrong is said in the person's words: only silence is "does not answer", an answer that
// came but could not be taken is refused, and the library's own account stays at hand as the detail.
TEST_F(RemoteTest, FailuresAreSaidInThePersonsWordsWithTheTechnicalTextAsDetail)
{
    using TMode = TScriptedAnswer::TMode;
    // Rows without their own Url use this signed-in connection, so the token is present for the
    // check that the message never holds it.
    SignIn();
    TLoopbackPort Dead(TLoopbackPort::TKind::Dead);
    // Certificate material for the TLS server. The expected message shows the client does not
    // trust it, which drives the untrusted-certificate row.
    const TTestPki Pki = TTestPki::Create();
    TRecordingServer Tls(Pki.ServerCertFile, Pki.ServerKeyFile);
    // Builds one scripted JSON answer with the given mode and content coding. Every answer pauses
    // 100 ms except a Stall, and trickles come 4 bytes at a time.
    const auto Scripted = [](const std::string &Body, TMode Mode = TMode::Normal, const char *Coding = "") {
        TScriptedAnswer A = TRecordingServer::Json(Body);
        A.Mode = Mode;
        A.Encoding = Coding;
        A.StallMs = Mode == TMode::Stall ? 0 : 100; // a stall lasts until the client goes
        A.TrickleBytes = 4;
        return A;
    };
    // 301 event rows. That is more than the 900-byte cap and one more than the 300 rows the Events
    // row asks for.
    std::string Hits = R"({"value":[)";
    for (int I = 0; I < 301; ++I)
        Hits += std::string(I ? "," : "") + R"({"TimeUtc":"2026-12-13 10:00:00","Channel":1})";
    Hits += "]}";
    // A list of empty row objects grown to at least 4 << 20 bytes of text. Sent br-encoded, it is
    // expected to be refused as too large, with rows named in the detail.
    std::string Empty = R"({"value":[{})";
    while (Empty.size() < (std::size_t(4) << 20))
        Empty += ",{}";
    Empty += "]}";
    // The hits are gzip-compressed, then 16 bytes a third of the way in are flipped by XOR. The
    // stream is damaged while the header still names gzip.
    std::string Damaged = TRecordingServer::Encode("gzip", Hits);
    for (std::size_t I = Damaged.size() / 3; I < Damaged.size() / 3 + 16; ++I)
        Damaged[I] = static_cast<char>(Damaged[I] ^ 0x5A);
    TScriptedAnswer DamagedAnswer = Scripted(Damaged);
    DamagedAnswer.Headers.emplace_back("Content-Encoding", "gzip");
    // A report of 4000 characters for the row that trickles past the report's deadline.
    const std::string Report = R"({"value":")" + std::string(4000, 'r') + R"("})";

    TTestRow Row;
    Row.Id = 12;
    qint32 Total = 0;
    const auto Tests = [](TLabConnection &C) { C.TestService().Tests(); };
    // A cap of 256 MiB, set on every row whose point is something other than size.
    const qint64 Cap = qint64(256) << 20;
    const struct
    {
        const char *What;
        std::string Url; // empty: the recording server
        std::vector<TScriptedAnswer> Answers;
        std::function<void(TLabConnection &)> Call;
        int TimeoutMs;
        bool ShortDeadlines; // 1 s for a list, 2 s for a report
        qint64 MaxAnswerBytes;
        QString Message; // in full, or its beginning when it ends in "…"
        const char *DetailHas;
        // Network is true only for a refused connection, silence, a cut and a missed deadline. It
        // is false for the certificate refusal and for every answer that arrived and was refused.
        bool Network;
    } Cases[] = {
        {"refused connection",
         Dead.Url(),
         {},
         Tests,
         10000,
         false,
         Cap,
         "Tavrin does not answer: the server refused the connection. Check the address, or try again later.",
         "connect",
         true},
        {"silence",
         "",
         {Scripted("", TMode::Stall)},
         Tests,
         300,
         false,
         Cap,
         "Tavrin does not answer: no answer within 1 s. Try again later.",
         "timed out",
         true},
        {"cut",
         "",
         {Scripted(Hits, TMode::CloseMidBody)},
         Tests,
         10000,
         false,
         Cap,
         "Tavrin does not answer: the connection was cut. Try again.",
         "",
         true},
        {"dripped past the list's deadline",
         "",
         {Scripted(Hits, TMode::Trickle)},
         Tests,
         10000,
         true,
         Cap,
         "Tavrin answers too slowly: the list was not all there within 1 s. Try again later.",
         "1000",
         true},
        {"dripped past the report's deadline",
         "",
         {Scripted(Report, TMode::Trickle)},
         [](TLabConnection &C) { C.TestService().BuildReport(12); },
         10000,
         true,
         Cap,
         "Tavrin answers too slowly: the report or file was not all there within 2 s. Try again later.",
         "2000",
         true},
        {"untrusted certificate",
         Tls.BaseUrl(),
         {},
         Tests,
         10000,
         false,
         Cap,
         "Tavrin's certificate is not trusted, so nothing was sent. Check the address; if it is right, ask "
         "your administrator.",
         "certificate",
         false},
        {"past the byte cap",
         "",
         {Scripted(Hits)},
         Tests,
         10000,
         false,
         900,
         "The answer from Tavrin was refused: it is larger than 900 bytes. Tell your administrator.",
         "900",
         false},
        {"empty rows",
         "",
         {Scripted(Empty, TMode::Normal, "br")},
         Tests,
         10000,
         false,
         Cap,
         "The answer from Tavrin was refused: it is too large (…",
         "rows",
         false},
        {"more hits than asked for",
         "",
         {Scripted(Hits)},
         [&](TLabConnection &C) { C.TestService().Events(Row, 300, Total); },
         10000,
         false,
         Cap,
         "The answer from Tavrin was refused: it holds more than the 300 rows asked for. Tell your "
         "administrator.",
         "300",
         false},
        {"damaged compression",
         "",
         {DamagedAnswer},
         Tests,
         10000,
         false,
         Cap,
         "The answer from Tavrin was refused: its compression is damaged. Try again; if it recurs, tell your "
         "administrator.",
         "",
         false},
        {"unreadable",
         "",
         {Scripted(R"({"value":[{"Id":"one"}]})")},
         Tests,
         10000,
         false,
         Cap,
         "The answer from Tavrin was refused: it cannot be read. Tell your administrator.",
         "\"Id\"",
         false},
    };
    for (const auto &C : Cases) {
        std::unique_ptr<TLabConnection> Other;
        if (!C.Url.empty())
            Other = std::make_unique<TLabConnection>(QString::fromStdString(C.Url));
        // A row with a Url gets its own unsigned connection to the dead port or the TLS server.
        // Other rows reuse the signed-in Conn against the recording server.
        TLabConnection &L = Other ? *Other : *Conn;
        L.Client().TimeoutMs = C.TimeoutMs;
        // Deadlines are reset on every row. L is often the shared connection, and an earlier row's
        // short deadlines would otherwise stay in force.
        L.Client().DeadlinesMs = {};
        if (C.ShortDeadlines)
            L.Client().DeadlinesMs = {1000, 1000, 1000, 2000};
        L.Client().MaxAnswerBytes = C.MaxAnswerBytes;
        for (const TScriptedAnswer &A : C.Answers)
            Server.Push(A);
        const ELabError E = Failure([&] { C.Call(L); });
        EXPECT_EQ(E.Status, 0) << C.What;
        // A message ending in U+2026 is compared only up to that character. This serves texts
        // whose tail varies, such as the too-large refusal.
        if (C.Message.endsWith(QChar(0x2026))) {
            EXPECT_TRUE(E.Message().startsWith(C.Message.chopped(1))) << C.What << ": " << S(E.Message());
        } else {
            EXPECT_EQ(S(E.Message()), S(C.Message)) << C.What;
        }
        // Every fault keeps a non-empty technical detail. An empty DetailHas matches any detail.
        EXPECT_FALSE(E.Detail.isEmpty()) << C.What;
        EXPECT_TRUE(E.Detail.contains(QString::fromUtf8(C.DetailHas))) << C.What << ": " << S(E.Detail);
        // The network flag follows the row's kind of fault, not the message text.
        EXPECT_EQ(E.NetworkFailure, C.Network) << C.What;
        EXPECT_FALSE(E.Message().contains("tok-8f2a91c4e7")) << C.What;
    }
}

// Memory that runs out while an answer is read is the answer's fault, not silence.
TEST(RaiseLabError, MemoryThatRunsOutRefusesTheAnswer)
{
    // RaiseCurrentLabError gives std::bad_alloc and an ETransportError with TFault::OutOfMemory
    // the same refusal, with the text of what() as detail. An ETransportError of no known kind
    // reads as silence with an empty detail. None of them counts as a network failure.
    const QString Words = "The answer from Tavrin was refused: there is not enough memory to read it. Close "
                          "other windows or programs and try again.";
    const struct
    {
        const char *What;
        std::function<void()> Throw;
        QString Message, Detail;
    } Cases[] = {
        {"while rows are built", [] { throw std::bad_alloc(); }, Words, "std::bad_alloc"},
        {"while the answer arrives",
         [] { throw ETransportError("Out of memory after 5 bytes of the answer", TFault::OutOfMemory); },
         Words, "Out of memory after 5 bytes of the answer"},
        {"a failure of no known kind", [] { throw ETransportError("Something else"); },
         "Tavrin does not answer: Something else", ""},
    };
    for (const auto &C : Cases) {
        // RaiseCurrentLabError works on the exception being handled, so it runs inside catch
        // (...). The outer catch takes what it raises, and reaching ADD_FAILURE means it returned
        // instead.
        try {
            try {
                C.Throw();
            } catch (...) {
                RaiseCurrentLabError();
            }
            ADD_FAILURE() << C.What << ": nothing raised";
        } catch (const ELabError &E) {
            EXPECT_EQ(E.Status, 0) << C.What;
            EXPECT_EQ(S(E.Message()), S(C.Message)) << C.What;
            EXPECT_EQ(S(E.Detail), S(C.Detail)) << C.What;
            EXPECT_FALSE(E.NetworkFailure) << C.What;
        }
    }
}

TEST(RaiseLabError, FollowsTheThreeRules)
{
    // An ERequestError keeps its status and gives its message, or its full text when the message
    // is empty. An ELabError passes through unchanged. Any other std::exception becomes status 0,
    // with the silence prefix before its what(). ECancelledError becomes "Cancelled.".
    auto Raised = [](const std::exception &In) {
        try {
            RaiseLabError(In);
        } catch (const ELabError &E) {
            return std::make_pair(E.Status, S(E.Message()));
        }
        // Reached only if RaiseLabError returned, and the -1 then fails every comparison.
        return std::make_pair(-1, std::string());
    };
    const ERequestError WithMessage(403, "Forbidden", "Not for you.", "https://lab.example/LabQms/Approve/");
    EXPECT_EQ(Raised(WithMessage), std::make_pair(403, std::string("Not for you.")));
    const ERequestError Bare(503, "", "", "https://lab.example/LabQms/Approve/");
    EXPECT_EQ(Raised(Bare), std::make_pair(503, S(Bare.Text())));
    EXPECT_EQ(Raised(ELabError(426, "Update.")), std::make_pair(426, std::string("Update.")));
    EXPECT_EQ(Raised(ETransportError("Couldn't connect to server")),
              std::make_pair(0, std::string("Tavrin does not answer: Couldn't connect to server")));
    EXPECT_EQ(Raised(std::runtime_error("Prüfung")),
              std::make_pair(0, std::string("Tavrin does not answer: Prüfung")));
    EXPECT_EQ(Raised(ECancelledError()), std::make_pair(0, std::string("Cancelled.")));

    // Only a cancellation is marked as one, and the mark survives another pass through the funnel.
    auto CancelledMark = [](const std::exception &In) {
        try {
            RaiseLabError(In);
        } catch (const ELabError &E) {
            return E.Cancelled;
        }
        return false;
    };
    ELabError Marked(0, "Cancelled.");
    Marked.Cancelled = true;
    EXPECT_TRUE(CancelledMark(ECancelledError()));
    EXPECT_TRUE(CancelledMark(Marked));
    EXPECT_FALSE(CancelledMark(ETransportError("The call was cancelled.")));
    EXPECT_FALSE(CancelledMark(ELabError(0, "Cancelled.")));
    EXPECT_FALSE(CancelledMark(WithMessage));

    // Status starts at -1, so if nothing is raised the final check fails.
    int Status = -1;
    try {
        try {
            throw 42;
        } catch (...) {
            // A thrown value that is not a std::exception, here an int, still becomes status 0
            // with the silence prefix.
            RaiseCurrentLabError();
        }
    } catch (const ELabError &E) {
        Status = E.Status;
        EXPECT_TRUE(E.Message().startsWith("Tavrin does not answer: ")) << S(E.Message());
    }
    EXPECT_EQ(Status, 0);
}
