/*
 * Drives TServiceClient end to end against a TRecordingServer on loopback. Each test pushes
 * scripted answers, makes a typed call built by Op, and then checks the request the server
 * recorded, or the result or exception the call produced. ClientTest points the client at the
 * server's base URL plus "/api". The groups cover the request on the wire, status and result
 * kinds, error texts, connection reuse, server faults and timeouts, abort and progress,
 * compression and answer caps, row limits, whole-call deadlines, conditional requests and TLS
 * trust.
 */
#include "ServiceClient.h"
#include "LoopbackPort.h"
#include "RecordingServer.h"
#include "TestDtos.h"
#include "TestPki.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using TMode = TScriptedAnswer::TMode;

// Parameters that the operations below declare. Arguments given to a call are matched to them by
// position, for example qint64(7) for TestId and 300 for Limit.
const TParam PTestId{"TestId", TParamKind::Int64};
const TParam PLimit{"Limit", TParamKind::Int32};
// A DTO parameter that carries TProbeDto's type description, so a POST can serialize the argument
// into the request body.
const TParam PReq{"Req", TParamKind::Dto, &TProbeDto::DtoType()};

// Every test calls the same LabTests/Probe method. Post picks POST with the DTO in the body or GET
// with a query string. The result kind decides how the answer is decoded.
TOperation Op(bool Post, TResultKind Result, std::vector<TParam> Params = {})
{
    return TOperation{"LabTests", "Probe", Post, std::move(Params), Result, &TProbeDto::DtoType()};
}

// Defaults to a JSON content type and a made-up reason phrase. The error tests depend on both,
// because the reason phrase is the fallback message.
TScriptedAnswer Answer(int Status, std::string Body, std::string ContentType = "application/json",
                       std::string Reason = "Some Reason")
{
    TScriptedAnswer a;
    a.Status = Status;
    a.Reason = std::move(Reason);
    a.Body = std::move(Body);
    a.ContentType = std::move(ContentType);
    return a;
}

class ClientTest : public ::testing::Test
{
protected:
    ClientTest()
    {
        // Every recorded target therefore starts with "/api/LabTests/Probe/".
        Client.Uri = QString::fromStdString(Server.BaseUrl()) + "/api";
        // Unknown answer members are skipped. The Dto case with a "value" wrapper relies on this
        // to read an empty object instead of failing.
        Client.IgnoreUnknownProperties = true;
    }
    TRecordingServer Server;
    TServiceClient Client;
};

// ---- What goes on the wire ----

TEST_F(ClientTest, GetRequestOnTheWire)
{
    Server.Push(TRecordingServer::Json(R"({"value":[]})"));
    // The query parameters follow the operation's declared order, which gives
    // "?TestId=7&Limit=300" below.
    Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList, {PTestId, PLimit}), {qint64(7), 300});
    const TRecordedRequest r = Server.Last();
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Target, "/api/LabTests/Probe/?TestId=7&Limit=300");
    EXPECT_EQ(r.Version, "HTTP/1.1");
    // The expand-level header is sent on each request; the POST, hook and TLS tests check it too.
    EXPECT_EQ(r.Header("XData-ExpandLevel"), "3");
    EXPECT_FALSE(r.HasHeader("Content-Type"));
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_EQ(r.Body, "");
}

TEST_F(ClientTest, PostRequestOnTheWire)
{
    TProbeDto d;
    d.Id = 5;
    d.Name = QString::fromUtf8("ä\"");
    Server.Push(TRecordingServer::Json(R"({"value":77})"));
    // The Int64 result is taken from the "value" member of the answer.
    EXPECT_EQ(Client.CallInt64(Op(true, TResultKind::Int64, {PReq}), {DtoArg(d)}), 77);
    const TRecordedRequest r = Server.Last();
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Target, "/api/LabTests/Probe/");
    EXPECT_EQ(r.Body,
              TServiceClient::BuildBody(Op(true, TResultKind::Int64, {PReq}), {DtoArg(d)}).toStdString());
    EXPECT_EQ(r.Body.rfind(R"({"$id":1,"@xdata.type":"TavrinApi.TProbeDto","Id":5,)", 0), 0u) << r.Body;
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.Body.size()));
    EXPECT_EQ(r.Header("XData-ExpandLevel"), "3");
    EXPECT_FALSE(r.HasHeader("Content-Type"));
    EXPECT_FALSE(r.HasHeader("Expect"));
}

TEST_F(ClientTest, LargePostWithoutExpectContinue)
{
    TProbeDto d;
    // 3 << 20 is 3,145,728 characters, so the body is over 3 MiB. No Expect header may be sent
    // even for a body this large.
    d.Name = QString(3 << 20, QChar('x'));
    Server.Push(TRecordingServer::Json("{}"));
    Client.CallNone(Op(true, TResultKind::None, {PReq}), {DtoArg(d)});
    const TRecordedRequest r = Server.Last();
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_FALSE(r.HasHeader("Content-Type"));
    EXPECT_GT(r.Body.size(), std::size_t(3) << 20);
    EXPECT_EQ(r.Body.size(),
              TServiceClient::BuildBody(Op(true, TResultKind::None, {PReq}), {DtoArg(d)}).size());
}

TEST_F(ClientTest, HookAddsAndReplacesHeaders)
{
    int calls = 0;
    // The hook runs once per call, after the request is built and before it is sent, and may
    // change it. SetHeader matches names case-insensitively, so the second spelling replaces the
    // first and only one copy goes out.
    Client.OnSendingRequest = [&](THttpRequest &R) {
        ++calls;
        EXPECT_EQ(R.Method, "GET");
        EXPECT_TRUE(R.Url.endsWith("/api/LabTests/Probe/"));
        R.SetHeader("Authorization", "Bearer tok-1");
        R.SetHeader("X-Vorn-Client", "Corvane/0.3.4");
        R.SetHeader("x-vorn-client", "Corvane/0.3.5"); // the same header, another spelling
    };
    Client.CallNone(Op(false, TResultKind::None));
    EXPECT_EQ(calls, 1);
    const TRecordedRequest r = Server.Last();
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(r.Header("X-Vorn-Client"), "Corvane/0.3.5");
    int clientHeaders = 0;
    for (const auto &h : r.Headers)
        clientHeaders +=
            QByteArray::fromStdString(h.first).compare("X-Vorn-Client", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(clientHeaders, 1);
    EXPECT_EQ(r.Header("XData-ExpandLevel"), "3");
}

TEST_F(ClientTest, HeaderWithLineBreakIsNotSent)
{
    // A CR LF in a header value must make the call throw before anything is sent. The empty
    // request log proves nothing reached the server.
    Client.OnSendingRequest = [](THttpRequest &R) { R.SetHeader("Authorization", "Bearer x\r\nX-Evil: 1"); };
    EXPECT_THROW(Client.CallNone(Op(false, TResultKind::None)), ETransportError);
    EXPECT_TRUE(Server.Requests().empty());
}

// ---- Status and result kinds ----

// One call of the given kind, its outcome as a short text.
std::string Outcome(TServiceClient &C, TResultKind Kind)
{
    // Turns each outcome into text: a result, "status N" for an ERequestError, or "unreadable" for
    // an ETransportError. A table row can then state its expectation as one string.
    const TOperation op = Op(false, Kind);
    try {
        switch (Kind) {
        case TResultKind::None:
            C.CallNone(op);
            return "done";
        case TResultKind::Int64:
            return "int " + std::to_string(C.CallInt64(op));
        case TResultKind::Int32:
            return "int " + std::to_string(C.CallInt32(op));
        case TResultKind::Bool:
            return C.CallBool(op) ? "true" : "false";
        case TResultKind::Text:
            return "text " + C.CallText(op).toStdString();
        case TResultKind::Dto: {
            const auto o = C.CallObject<TProbeDto>(op);
            return o ? "object " + std::to_string(o->Id) : "no object";
        }
        case TResultKind::DtoList: {
            const auto l = C.CallList<TProbeDto>(op);
            std::string s = "list";
            for (const auto &p : l)
                s += " " + std::to_string(p.Id);
            return s;
        }
        }
    } catch (const ERequestError &e) {
        return "status " + std::to_string(e.StatusCode);
    } catch (const ETransportError &) {
        return "unreadable";
    }
    // Reached only for a Kind value that the switch does not handle.
    return "?";
}

TEST_F(ClientTest, StatusAndResultKinds)
{
    // The table fixes how each result kind treats each status. Some points are not obvious. 404 on
    // a single object means no object, but a list fails with the status. 204 gives no object, 0 or
    // false, yet an unreadable list. A None call ignores its body. 202 and any 3xx count as
    // errors.
    const std::string err = R"({"error":{"code":"NotFound","message":"gone"}})";
    const struct
    {
        TResultKind Kind;
        int Status;
        std::string Body;
        std::string Expected;
    } cases[] = {
        {TResultKind::Dto, 200, R"({"$id":1,"Id":5})", "object 5"},
        {TResultKind::Dto, 201, R"({"Id":6})", "object 6"},
        {TResultKind::Dto, 200, "null", "no object"},
        {TResultKind::Dto, 204, "", "no object"},
        {TResultKind::Dto, 404, err, "no object"},
        {TResultKind::Dto, 200, R"({"value":{"Id":5}})",
         "object 0"}, // no envelope: "value" is an unknown member
        {TResultKind::Dto, 200, R"([1])", "unreadable"},
        {TResultKind::Dto, 403, err, "status 403"},
        {TResultKind::DtoList, 200, R"({"value":[{"Id":1},{"Id":2}]})", "list 1 2"},
        {TResultKind::DtoList, 200, R"({"value":[]})", "list"},
        {TResultKind::DtoList, 200, R"({"value":null})", "unreadable"},
        {TResultKind::DtoList, 200, R"({})", "unreadable"},
        {TResultKind::DtoList, 204, "", "unreadable"},
        {TResultKind::DtoList, 404, err, "status 404"},
        {TResultKind::Int64, 200, R"({"value":9223372036854775807})", "int 9223372036854775807"},
        {TResultKind::Int64, 200, R"({})", "int 0"},
        {TResultKind::Int64, 204, "", "int 0"},
        {TResultKind::Int64, 200, R"({"value":"5"})", "unreadable"},
        {TResultKind::Int64, 200, R"(5)", "unreadable"},
        {TResultKind::Int64, 404, err, "status 404"},
        {TResultKind::Int32, 200, R"({"value":-3})", "int -3"},
        {TResultKind::Int32, 200, R"({"value":4294967296})", "unreadable"},
        {TResultKind::Bool, 200, R"({"value":true})", "true"},
        {TResultKind::Bool, 204, "", "false"},
        {TResultKind::Bool, 200, R"({"value":1})", "unreadable"},
        {TResultKind::Text, 200, R"({"@odata":1,"value":"<html>\u00e9</html>"})",
         "text <html>\xC3\xA9</html>"},
        {TResultKind::Text, 200, R"({"value":null})", "text "},
        {TResultKind::Text, 200, R"({"value":["x"]})", "unreadable"},
        {TResultKind::Text, 200, R"({"value":"x")", "unreadable"},
        {TResultKind::None, 200, "not json at all", "done"},
        {TResultKind::None, 204, "", "done"},
        {TResultKind::None, 404, err, "status 404"},
        {TResultKind::None, 500, err, "status 500"},
        {TResultKind::None, 202, "", "status 202"},
        {TResultKind::None, 301, "", "status 301"},
        {TResultKind::Dto, 304, "", "status 304"},
        {TResultKind::Text, 307, "", "status 307"},
    };
    // One answer is pushed per case and used by exactly one call, so the cases never see each
    // other's answers.
    for (const auto &c : cases) {
        Server.Push(Answer(c.Status, c.Body));
        EXPECT_EQ(Outcome(Client, c.Kind), c.Expected) << "status " << c.Status << ", body " << c.Body;
    }
}

TEST_F(ClientTest, RedirectIsAnErrorAndNotFollowed)
{
    // A 302 with a Location header must not be followed. The error carries the status and the
    // reason phrase "Found", and only one request is recorded.
    TScriptedAnswer a = Answer(302, "", "text/html", "Found");
    a.Headers = {{"Location", Server.BaseUrl() + "/elsewhere/"}};
    Server.Push(a);
    try {
        Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList));
        FAIL() << "no error";
    } catch (const ERequestError &e) {
        EXPECT_EQ(e.StatusCode, 302);
        EXPECT_EQ(e.ErrorMessage, "Found");
    }
    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_EQ(Server.Last().Target, "/api/LabTests/Probe/");
}

// ---- Error answers ----

TEST_F(ClientTest, ErrorAnswerTexts)
{
    // Only a content type equal to application/json, in any case, makes the body be parsed for an
    // error. Once it is parsed, a missing error object or members of the wrong type leave the code
    // and message empty rather than falling back to the reason phrase.
    const std::string err = R"({"error":{"code":"Denied","message":"You may not."}})";
    const struct
    {
        const char *What;
        TScriptedAnswer A;
        QString Code, Message;
    } cases[] = {
        {"JSON error body", Answer(403, err), "Denied", "You may not."},
        {"content type in other case", Answer(403, err, "Application/JSON"), "Denied", "You may not."},
        {"charset parameter does not qualify", Answer(403, err, "application/json; charset=utf-8", "No Way"),
         "", "No Way"},
        {"other content type: reason phrase", Answer(500, "<html>oops</html>", "text/html", "Server Trouble"),
         "", "Server Trouble"},
        {"no content type: reason phrase", Answer(418, "x", "", "I Am A Teapot"), "", "I Am A Teapot"},
        {"only a message", Answer(409, R"({"error":{"message":"Busy"}})"), "", "Busy"},
        {"JSON without an error object", Answer(400, R"({"message":"x"})"), "", ""},
        {"unreadable JSON error body", Answer(400, R"({"error":)"), "", ""},
        {"error members of other types", Answer(400, R"({"error":{"code":5,"message":null}})"), "", ""},
    };
    for (const auto &c : cases) {
        Server.Push(c.A);
        try {
            Client.CallNone(Op(false, TResultKind::None));
            ADD_FAILURE() << c.What << ": no error";
        } catch (const ERequestError &e) {
            EXPECT_EQ(e.StatusCode, c.A.Status) << c.What;
            EXPECT_EQ(e.ErrorCode, c.Code) << c.What;
            EXPECT_EQ(e.ErrorMessage, c.Message) << c.What;
        }
    }
}

TEST_F(ClientTest, CompositeTextCarriesTheRequestUrl)
{
    Server.Push(Answer(403, R"({"error":{"code":"Denied","message":"You may not."}})"));
    try {
        Client.CallNone(Op(false, TResultKind::None, {PTestId}), {qint64(4)});
        FAIL() << "no error";
    } catch (const ERequestError &e) {
        // The composite text joins its parts with CR LF. The Uri part holds the full target
        // including the query, for example ".../LabTests/Probe/?TestId=4".
        EXPECT_EQ(e.Text(),
                  "XData server request error.\r\nUri: " + Client.Uri +
                      "/LabTests/Probe/?TestId=4\r\nStatus code: 403\r\nError Code: Denied\r\nYou may not.");
    }
}

TEST_F(ClientTest, StatusLineWithoutReasonGivesTheStandardPhrase)
{
    // With NoReasonPhrase the status line ends after the code, and the client must supply the
    // standard phrase itself.
    for (const auto &[status, phrase] :
         {std::pair{404, "Not Found"}, {500, "Internal Server Error"}, {426, "Upgrade Required"}}) {
        TScriptedAnswer a = Answer(status, "x", "text/plain");
        a.Mode = TMode::NoReasonPhrase;
        Server.Push(a);
        try {
            Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList));
            ADD_FAILURE() << status << ": no error";
        } catch (const ERequestError &e) {
            EXPECT_EQ(e.StatusCode, status);
            EXPECT_EQ(e.ErrorMessage, phrase);
        }
    }
}

// ---- Connections ----

TEST_F(ClientTest, OneConnectionForManyCalls)
{
    // The default answer serves calls that find nothing pushed. Every third call gets a 404 and
    // the next is a POST, so error answers and bodies sent must not cost the kept-alive
    // connection.
    Server.SetDefault(TRecordingServer::Json(R"({"value":[{"Id":1}]})"));
    TProbeDto d;
    for (int i = 0; i < 30; ++i) {
        if (i % 3 == 0) {
            Server.Push(Answer(404, R"({"error":{"code":"x","message":"y"}})"));
            EXPECT_THROW(Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList)), ERequestError);
        } else if (i % 3 == 1) {
            Server.Push(TRecordingServer::Json(R"({"value":1})"));
            EXPECT_EQ(Client.CallInt32(Op(true, TResultKind::Int32, {PReq}), {DtoArg(d)}), 1);
        } else {
            EXPECT_EQ(Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList)).size(), 1);
        }
    }
    EXPECT_EQ(Server.ConnectionCount(), 1);
    EXPECT_EQ(Client.ConnectionCount(), 1);
    // Every request was recorded on connection index 0, the single connection counted above.
    for (const auto &r : Server.Requests())
        EXPECT_EQ(r.Connection, 0);
    EXPECT_EQ(Server.Requests().size(), 30u);
}

TEST_F(ClientTest, SeparateClientsOpenSeparateConnections)
{
    // Each client owns its own connection. Three short-lived clients open three server
    // connections, even though a connection can be kept alive.
    for (int i = 0; i < 3; ++i) {
        TServiceClient c;
        c.Uri = Client.Uri;
        c.CallNone(Op(false, TResultKind::None));
        EXPECT_EQ(c.ConnectionCount(), 1);
    }
    EXPECT_EQ(Server.ConnectionCount(), 3);
}

TEST(ClientUnreachable, NoServer)
{
    int port;
    {
        TRecordingServer gone;
        port = gone.Port();
    }
    TServiceClient c;
    c.Uri = QString("http://127.0.0.1:%1").arg(port);
    try {
        c.CallNone(Op(false, TResultKind::None));
        FAIL() << "no error";
    } catch (const ETransportError &e) {
        EXPECT_NE(std::string(e.what()).find("connect"), std::string::npos) << e.what();
    }
}

TEST(ClientUnreachable, OnlyHttpAndHttps)
{
    TServiceClient c;
    // Any scheme other than http or https is refused with ETransportError.
    c.Uri = "file:///etc";
    EXPECT_THROW(c.CallNone(Op(false, TResultKind::None)), ETransportError);
}

// ---- Faults of the server ----

TEST_F(ClientTest, StallingServerTimesOut)
{
    // The stalled answer never finishes. A 300 ms timeout ends the call with "Timeout" in the
    // text, and the next call must work on a fresh connection.
    Client.TimeoutMs = 300;
    TScriptedAnswer a = TRecordingServer::Json(R"({"value":1})");
    a.Mode = TMode::Stall; // until the client gives up
    Server.Push(a);
    try {
        Client.CallInt32(Op(false, TResultKind::Int32));
        FAIL() << "no error";
    } catch (const ETransportError &e) {
        EXPECT_NE(std::string(e.what()).find("Timeout"), std::string::npos) << e.what();
    }
    // The client recovers on a new connection.
    Server.Push(TRecordingServer::Json(R"({"value":2})"));
    EXPECT_EQ(Client.CallInt32(Op(false, TResultKind::Int32)), 2);
}

// An answer that takes longer in all than the timeout but never pauses for that long is not a stall.
TEST_F(ClientTest, OnlyAPauseLongerThanTheTimeoutEndsAnAnswer)
{
    // The body is 43 bytes. At 3 bytes per 100 ms gap it takes about 1.4 s in all, well over the
    // 500 ms timeout, yet no single gap reaches it. In the second case a 700 ms gap follows the
    // first 20 bytes, which passes the 300 ms limit.
    const std::string body = R"({"value":"trickled answer of thirty bytes"})";
    const struct
    {
        const char *What;
        int TimeoutMs, GapMs, Bytes;
        bool Succeeds;
    } cases[] = {
        {"steady trickle over about 1.5 s", 500, 100, 3, true},
        {"one pause past the timeout", 300, 700, 20, false},
    };
    for (const auto &c : cases) {
        Client.TimeoutMs = c.TimeoutMs;
        TScriptedAnswer a = TRecordingServer::Json(body);
        a.Mode = TMode::Trickle;
        a.StallMs = c.GapMs;
        a.TrickleBytes = c.Bytes;
        Server.Push(a);
        const auto start = std::chrono::steady_clock::now();
        try {
            EXPECT_EQ(Client.CallText(Op(false, TResultKind::Text)), "trickled answer of thirty bytes")
                << c.What;
            EXPECT_TRUE(c.Succeeds) << c.What;
            // The premise: the whole answer did take longer than the timeout.
            EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.TimeoutMs))
                << c.What;
        } catch (const ETransportError &e) {
            EXPECT_FALSE(c.Succeeds) << c.What << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("Timeout"), std::string::npos) << e.what();
            // Only the first 20-byte piece arrived before the long pause, so BytesReceived counts
            // exactly those body bytes.
            EXPECT_EQ(Client.BytesReceived(), c.Bytes) << c.What;
        }
    }
}

// ---- Cancellation and progress ----

TEST_F(ClientTest, AbortFromAnotherThreadEndsTheCallInAnyPhase)
{
    // A silent port accepts a connection and never answers. Reached over https, the call waits in
    // the TLS handshake and never reaches the recording server.
    TLoopbackPort silent(TLoopbackPort::TKind::Silent);
    ASSERT_NE(silent.Port(), 0);
    TScriptedAnswer stall = TRecordingServer::Json(R"({"value":1})");
    stall.Mode = TMode::Stall; // until the client goes away
    const struct
    {
        const char *What;
        QString Uri;
        bool ReachesTheServer;
        // Returns once the call is in the phase the case names (false: it never got there).
        std::function<bool()> UnderWay;
    } cases[] = {
        {"server silent after the request", Client.Uri, true,
         [&] {
             // Polls every 5 ms for at most 1000 rounds (about 5 s) until the recording server has
             // logged the request.
             for (int i = 0; i < 1000 && Server.Requests().empty(); ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             return !Server.Requests().empty();
         }},
        {"TLS handshake never answered", QString::fromStdString(silent.Url("https")), false,
         [&] { return silent.WaitForFirstBytes(5000); }},
    };
    for (const auto &c : cases) {
        Server.Clear();
        Server.Push(stall);
        TServiceClient client;
        client.Uri = c.Uri;
        client.TimeoutMs = 30000;
        std::atomic<bool> reached{false};
        // Another thread waits until the call reaches the named phase, then calls Abort. The 30 s
        // timeout against the 10 s bound proves that the abort, not the timeout, ended the call.
        std::thread aborter([&] {
            reached = c.UnderWay();
            client.Abort();
        });
        const auto start = std::chrono::steady_clock::now();
        try {
            client.CallInt32(Op(false, TResultKind::Int32));
            ADD_FAILURE() << c.What << ": no error";
        } catch (const ECancelledError &e) {
            EXPECT_STREQ(e.what(), "The call was cancelled.");
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.What << ": " << e.what();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        aborter.join();
        // The call was under way when the abort came, and did not wait for the timeout.
        EXPECT_TRUE(reached) << c.What;
        EXPECT_LT(took, std::chrono::seconds(10)) << c.What;
        // Only the plain-HTTP case reaches the recording server; the handshake case is cut off
        // before any request exists.
        EXPECT_EQ(Server.Requests().size(), c.ReachesTheServer ? 1u : 0u) << c.What;
    }
}

TEST_F(ClientTest, AbortWithoutACallFailsOnlyTheNextOneAndSendsNothing)
{
    Server.SetDefault(TRecordingServer::Json(R"({"value":5})"));
    EXPECT_EQ(Client.CallInt32(Op(false, TResultKind::Int32)), 5);
    Server.Clear();

    // An abort with no call in flight makes the next call throw before it sends anything. The
    // abort is then used up. ClearAbort removes a pending abort before any call uses it.
    Client.Abort();
    EXPECT_THROW(Client.CallInt32(Op(false, TResultKind::Int32)), ECancelledError);
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_EQ(Client.CallInt32(Op(false, TResultKind::Int32)), 5); // the abort was used up

    Client.Abort();
    Client.ClearAbort();
    EXPECT_EQ(Client.CallInt32(Op(false, TResultKind::Int32)), 5);
    // Both successful calls after Clear were logged; the cancelled call sent nothing.
    EXPECT_EQ(Server.Requests().size(), 2u);
    // A call refused before sending leaves the kept-alive connection alone.
    EXPECT_EQ(Client.ConnectionCount(), 1);
    EXPECT_EQ(Server.ConnectionCount(), 1);
}

TEST_F(ClientTest, AfterAnAbortInFlightTheNextCallGoesThrough)
{
    TScriptedAnswer stall = TRecordingServer::Json(R"({"value":1})");
    stall.Mode = TMode::Stall;
    Server.Push(stall);
    Client.TimeoutMs = 30000;
    // The aborter waits until the stalled request has reached the server and then cancels the call
    // in flight.
    std::thread aborter([&] {
        while (Server.Requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Client.Abort();
    });
    EXPECT_THROW(Client.CallInt32(Op(false, TResultKind::Int32)), ECancelledError);
    aborter.join();
    Server.Push(TRecordingServer::Json(R"({"value":2})"));
    EXPECT_EQ(Client.CallInt32(Op(false, TResultKind::Int32)), 2);
    // The answer cut short took its connection with it.
    EXPECT_EQ(Client.ConnectionCount(), 2);
}

TEST_F(ClientTest, BytesReceivedFollowsTheAnswerBody)
{
    // The 3012-byte body arrives in 200-byte pieces 40 ms apart, about 16 pieces over roughly 0.6
    // s. The 5 ms sampler can therefore catch many partial counts.
    std::string body = R"({"value":")" + std::string(3000, 'x') + R"("})";
    TScriptedAnswer a = TRecordingServer::Json(body);
    a.Mode = TMode::Trickle;
    a.StallMs = 40;
    a.TrickleBytes = 200;
    Server.Push(a);
    Server.Push(TRecordingServer::Json(R"({"value":"short"})"));

    std::atomic<bool> done{false};
    std::vector<qint64> samples;
    std::thread sampler([&] {
        while (!done) {
            samples.push_back(Client.BytesReceived());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(Client.CallText(Op(false, TResultKind::Text)).size(), 3000);
    done = true;
    sampler.join();
    EXPECT_EQ(Client.BytesReceived(), qint64(body.size()));
    // The samples must never go down during a call, and at least five must fall strictly between
    // zero and the full size.
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
    const auto partial = std::count_if(samples.begin(), samples.end(),
                                       [&](qint64 n) { return n > 0 && n < qint64(body.size()); });
    EXPECT_GE(partial, 5) << "seen while arriving";

    qint64 atStart = -1;
    // The hook reads the counter before the request goes out. Expecting 0 shows the count from the
    // earlier 3012-byte answer is reset when a call starts.
    Client.OnSendingRequest = [&](THttpRequest &) { atStart = Client.BytesReceived(); };
    EXPECT_EQ(Client.CallText(Op(false, TResultKind::Text)), "short");
    EXPECT_EQ(atStart, 0);
    EXPECT_EQ(Client.BytesReceived(), qint64(std::string(R"({"value":"short"})").size()));
}

TEST_F(ClientTest, BrokenAnswersFailCleanly)
{
    // 20000 spaces make the body long enough for CloseMidBody to cut it off partway. Each broken
    // answer must be followed by a normal call that still reads the one row.
    const std::string big = R"({"value":[)" + std::string(20000, ' ') + R"({"Id":1}]})";
    const struct
    {
        const char *What;
        TMode Mode;
    } cases[] = {{"closed mid-body", TMode::CloseMidBody}, {"garbage", TMode::Garbage}};
    for (const auto &c : cases) {
        TScriptedAnswer a = TRecordingServer::Json(big);
        a.Mode = c.Mode;
        Server.Push(a);
        EXPECT_THROW(Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList)), ETransportError) << c.What;
        Server.Push(TRecordingServer::Json(big));
        EXPECT_EQ(Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList)).size(), 1)
            << "after " << c.What;
    }
}

TEST_F(ClientTest, AnswerSizeCap)
{
    // With a 10000-byte cap, the 1000-row list is over it and the 700-row list under it, as the
    // two asserts confirm. The error names the limit.
    Client.MaxAnswerBytes = 10000;
    const auto list = [](int N) {
        std::string s = R"({"value":[)";
        for (int i = 0; i < N; ++i)
            s += std::string(i ? "," : "") + R"({"Id":)" + std::to_string(i) + "}";
        return s + "]}";
    };
    const std::string below = list(700), above = list(1000);
    ASSERT_LT(below.size(), 10000u);
    ASSERT_GT(above.size(), 10000u);
    Server.Push(TRecordingServer::Json(above));
    try {
        Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList));
        FAIL() << "no error";
    } catch (const ETransportError &e) {
        EXPECT_NE(std::string(e.what()).find("larger than the limit of 10000 bytes"), std::string::npos)
            << e.what();
    }
    Server.Push(TRecordingServer::Json(below));
    EXPECT_EQ(Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList)).size(), 700);
}

TEST_F(ClientTest, LargeAnswerBelowTheDefaultCapReads)
{
    std::string s = R"({"value":[)";
    // The 200000 rows add up to more than 10 MiB, so the default cap must lie above that size for
    // this to read.
    for (int i = 0; i < 200000; ++i)
        s += std::string(i ? "," : "") + R"({"$id":)" + std::to_string(i + 1) + R"(,"Id":)" +
             std::to_string(i) + R"(,"Name":"name of the probe number )" + std::to_string(i) + R"("})";
    s += "]}";
    ASSERT_GT(s.size(), std::size_t(10) << 20);
    Server.Push(TRecordingServer::Json(s));
    const auto l = Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList));
    ASSERT_EQ(l.size(), 200000);
    EXPECT_EQ(l.back().Id, 199999);
    EXPECT_EQ(l.back().Name, "name of the probe number 199999");
}

TEST_F(ClientTest, HostileBodiesEndAsTransportErrors)
{
    const struct
    {
        const char *What;
        std::string Body;
    } cases[] = {
        {"deep nesting", R"({"value":)" + std::string(100000, '[') + std::string(100000, ']') + "}"},
        {"invalid UTF-8", "{\"value\":[{\"Name\":\"\xFF\xFE\"}]}"},
        {"ref to unknown id", R"({"value":[{"$ref":9}]})"},
        {"truncated", R"({"value":[{"Id":1})"},
    };
    for (const auto &c : cases) {
        Server.Push(TRecordingServer::Json(c.Body));
        EXPECT_THROW(Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList)), ETransportError) << c.What;
    }
}

// ---- Compressed answers and validators ----

namespace {

// A list answer of N probes, long enough to be worth compressing, and the rows it holds.
std::string ProbeList(int N)
{
    // Each row carries an escaped 'ä' and a Ratio of 0.1, so a decoding error would show in Name
    // or Ratio.
    std::string s = R"({"value":[)";
    for (int i = 0; i < N; ++i)
        s += std::string(i ? "," : "") + R"({"Id":)" + std::to_string(i) + R"(,"Name":"probe \u00e4 )" +
             std::to_string(i) + R"(","Ratio":0.1})";
    return s + "]}";
}

} // namespace

TEST_F(ClientTest, EveryCompressionTheServerMayChooseIsDecoded)
{
    const std::string body = ProbeList(500);
    // An empty coding sends the body without Content-Encoding. Each of the four codings must
    // decode to the same 500 rows.
    for (const char *coding : {"", "gzip", "deflate", "br", "zstd"}) {
        TScriptedAnswer a = TRecordingServer::Json(body);
        a.Encoding = coding;
        Server.Push(a);
        const auto l = Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList));
        ASSERT_EQ(l.size(), 500) << coding;
        EXPECT_EQ(l[499].Id, 499) << coding;
        EXPECT_EQ(l[499].Name, QString::fromUtf8("probe ä 499")) << coding;
        EXPECT_DOUBLE_EQ(l[499].Ratio, 0.1) << coding;
        // Every request offers every coding; whatever the server picked, the next request is the same.
        const std::string offered = Server.Last().Header("Accept-Encoding");
        for (const char *c : {"gzip", "deflate", "br", "zstd"})
            EXPECT_NE(offered.find(c), std::string::npos) << offered;
    }
}

TEST_F(ClientTest, ACorruptCompressedBodyIsAClearErrorAndTheNextCallWorks)
{
    const std::string body = ProbeList(500);
    for (const char *coding : {"gzip", "br", "zstd"}) {
        // Three kinds of damage for each coding: 16 bytes flipped starting a third of the way in,
        // the compressed bytes cut in half, and the plain body labelled as compressed.
        const std::string packed = TRecordingServer::Encode(coding, body);
        std::string flipped = packed;
        for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 16; ++i)
            flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
        const struct
        {
            const char *What;
            std::string Bytes;
        } damages[] = {{"bytes flipped", flipped},
                       {"cut short", packed.substr(0, packed.size() / 2)},
                       {"not compressed at all", body}};
        for (const auto &d : damages) {
            TScriptedAnswer a = TRecordingServer::Json(d.Bytes);
            a.Headers.emplace_back("Content-Encoding", coding);
            Server.Push(a);
            // The ENetworkError handler comes before the ETransportError one, so a corrupt body
            // reported as a network failure is caught and flagged.
            try {
                Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList));
                ADD_FAILURE() << coding << ", " << d.What << ": no error";
            } catch (const ENetworkError &e) {
                ADD_FAILURE() << coding << ", " << d.What << ": taken for a network failure: " << e.what();
            } catch (const ETransportError &e) {
                EXPECT_FALSE(std::string(e.what()).empty());
            }
            Server.Push(TRecordingServer::Json(body));
            EXPECT_EQ(Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList)).size(), 500)
                << coding << ", after " << d.What;
        }
    }
}

// A small compressed answer that unpacks past the limit ends as soon as it passes it.
TEST_F(ClientTest, TheAnswerLimitCountsUnpackedBytes)
{
    Client.MaxAnswerBytes = 1 << 20;
    // Sixteen MiB of one letter compresses to a small payload. The 1 MiB cap must stop the call
    // once the unpacked bytes pass it.
    const std::string bomb = R"({"value":")" + std::string(std::size_t(16) << 20, 'a') + R"("})";
    for (const char *coding : {"gzip", "br", "zstd"}) {
        TScriptedAnswer a = TRecordingServer::Json(bomb);
        a.Encoding = coding;
        Server.Push(a);
        try {
            Client.CallText(Op(false, TResultKind::Text));
            ADD_FAILURE() << coding << ": no error";
        } catch (const ETransportError &e) {
            EXPECT_NE(std::string(e.what()).find("larger than the limit"), std::string::npos) << e.what();
        }
        // BytesReceived must stay at or below 1 MiB. This shows reading stopped at the limit and
        // did not unpack the whole 16 MiB first.
        EXPECT_LT(Client.BytesReceived(), (qint64(1) << 20) + 1);
    }
}

// ---- What an answer may build ----

namespace {

// {"value":[{},{},...]} of about Bytes bytes: rows that cost their whole size and almost nothing on the
// wire.
std::string EmptyRows(std::size_t Bytes)
{
    // Each ",{}" adds 3 bytes. The loop stops once s.size() + 5 reaches Bytes, and "]}" brings the
    // total to about Bytes.
    std::string s = R"({"value":[{})";
    while (s.size() + 5 < Bytes)
        s += ",{}";
    return s + "]}";
}

// One full row, then references to it: each row costs as much as the first.
std::string RefRows(std::size_t Bytes)
{
    // Each ",{"$ref":1}" adds 11 bytes, and every reference builds a row as large as the first
    // one.
    std::string s = R"({"value":[{"$id":1,"Id":1,"Name":"probe one","FullName":"the first probe"})";
    while (s.size() + 12 < Bytes)
        s += R"(,{"$ref":1})";
    return s + "]}";
}

} // namespace

// A small answer, however it is packed, may not build millions of rows: the rows may take only a few
// times the bytes they came in and a share of the memory, and never be more than the call asked for.
TEST_F(ClientTest, AnAnswerBuildsNoMoreRowsThanItsBytesItsMemoryAndItsLimitAllow)
{
    // RowsAtMost names the Limit parameter, so the row cap of a call comes from that argument.
    TOperation limited = Op(false, TResultKind::DtoList, {PTestId, PLimit});
    limited.RowsAtMost = "Limit";
    const qint64 defaultRead = Client.MaxReadBytes;
    const struct
    {
        const char *What;
        std::string Body;
        const char *Coding;
        qint32 Limit; // -1: a list without a limit
        qint64 MaxReadBytes;
        TFault Fault; // Other: read
        // Rows counts the rows expected when the list reads, and 0 when it fails. Size terms: 600
        // << 10 is 614,400 bytes, 10 << 20 is 10 MiB, and 4 << 20 is 4 MiB. TooManyRows is
        // expected when rows outgrow their bytes or the memory share; OverLimit when more rows
        // arrive than Limit asked for.
        qsizetype Rows;
    } cases[] = {
        {"empty objects, read whole", EmptyRows(600 << 10), "", -1, defaultRead, TFault::TooManyRows, 0},
        {"empty objects, streamed, brotli", EmptyRows(10 << 20), "br", -1, defaultRead, TFault::TooManyRows,
         0},
        {"empty objects, streamed, zstd", EmptyRows(10 << 20), "zstd", -1, defaultRead, TFault::TooManyRows,
         0},
        {"empty objects, streamed, gzip", EmptyRows(10 << 20), "gzip", -1, defaultRead, TFault::TooManyRows,
         0},
        {"references to one row, streamed", RefRows(4 << 20), "gzip", -1, defaultRead, TFault::TooManyRows,
         0},
        {"one row more than asked for, read whole", ProbeList(4), "", 3, defaultRead, TFault::OverLimit, 0},
        {"thousands more than asked for, streamed", ProbeList(100000), "gzip", 300, defaultRead,
         TFault::OverLimit, 0},
        {"as many as asked for", ProbeList(3), "", 3, defaultRead, TFault::Other, 3},
        {"a real list past a small memory", ProbeList(100000), "", -1, 4 << 20, TFault::TooManyRows, 0},
        {"the same list in the usual memory", ProbeList(100000), "", -1, defaultRead, TFault::Other, 100000},
    };
    for (const auto &c : cases) {
        Client.MaxReadBytes = c.MaxReadBytes;
        TScriptedAnswer a = TRecordingServer::Json(c.Body);
        a.Encoding = c.Coding;
        Server.Push(a);
        try {
            const auto rows = c.Limit < 0 ? Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList))
                                          : Client.CallList<TProbeDto>(limited, {qint64(7), c.Limit});
            // Reaching this line means the list was read, which only cases with fault Other allow.
            EXPECT_EQ(c.Fault, TFault::Other) << c.What << ": read " << rows.size() << " rows";
            EXPECT_EQ(rows.size(), c.Rows) << c.What;
        } catch (const ENetworkError &e) {
            ADD_FAILURE() << c.What << ": taken for a network failure: " << e.what();
        } catch (const ETransportError &e) {
            EXPECT_EQ(int(e.Fault), int(c.Fault)) << c.What << ": " << e.what();
            // A refused stream stops the download rather than taking the rest.
            if (c.Body.size() > (std::size_t(2) << 20)) {
                EXPECT_LT(Client.BytesReceived(), qint64(c.Body.size()) / 2) << c.What;
            }
        }
    }
    // The connection serves the next call as before.
    Client.MaxReadBytes = defaultRead;
    Server.Push(TRecordingServer::Json(ProbeList(2)));
    EXPECT_EQ(Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList)).size(), 2);
}

// ---- How long a whole call may take ----

// An answer dripped just faster than the stall limit, head or body, ends at the deadline of its kind
// of call or at the least rate, and says which.
TEST_F(ClientTest, AnAnswerThatTakesTooLongInAllOrComesTooSlowlyEndsTheCall)
{
    // No gap below comes near it; a head counts as moving only line by line.
    Client.TimeoutMs = 3000;
    // The length class picks the deadline. DeadlinesMs {600, 700, 800, 900} gives 600 for an
    // object call, 700 for a list, 800 for a whole test and 900 for a report, and the error's
    // Figure reports the one that applied.
    TOperation report = Op(false, TResultKind::Text);
    report.Length = TOperation::TLength::Report;
    TOperation wholeTest = Op(false, TResultKind::DtoList);
    wholeTest.Length = TOperation::TLength::WholeTest;
    const std::string text = R"({"value":")" + std::string(300, 't') + R"("})";
    const std::string list = ProbeList(8);
    enum class TCall
    {
        Object,
        List,
        WholeTest,
        Report
    };
    const struct
    {
        const char *What;
        TCall Call;
        TMode Mode;
        // The drip rates follow from Bytes and GapMs. 5 bytes per 100 ms takes about 6 s for the
        // 312-byte text, far past every deadline. 1 byte per 200 ms is 5 B/s, below 100. 20 bytes
        // per 100 ms is 200 B/s, above 20.
        int Bytes, GapMs;
        qint64 LeastRate;
        TFault Fault; // Other: read
        qint64 Figure;
        TOperation::TLength Length;
    } cases[] = {
        {"an object dripped", TCall::Object, TMode::Trickle, 5, 100, 0, TFault::Deadline, 600,
         TOperation::TLength::ByResult},
        {"a list dripped", TCall::List, TMode::Trickle, 5, 100, 0, TFault::Deadline, 700,
         TOperation::TLength::ByResult},
        {"a whole test dripped", TCall::WholeTest, TMode::Trickle, 5, 100, 0, TFault::Deadline, 800,
         TOperation::TLength::WholeTest},
        {"a report dripped", TCall::Report, TMode::Trickle, 5, 100, 0, TFault::Deadline, 900,
         TOperation::TLength::Report},
        {"the head dripped", TCall::Object, TMode::TrickleHead, 3, 100, 0, TFault::Deadline, 600,
         TOperation::TLength::ByResult},
        {"a body below the least rate", TCall::Report, TMode::Trickle, 1, 200, 100, TFault::TooSlow, 100,
         TOperation::TLength::Report},
        {"a head below the least rate", TCall::Report, TMode::TrickleHead, 2, 100, 100, TFault::TooSlow, 100,
         TOperation::TLength::Report},
        {"a steady answer above the least rate", TCall::Report, TMode::Trickle, 20, 100, 20, TFault::Other, 0,
         TOperation::TLength::Report},
    };
    for (const auto &c : cases) {
        Client.DeadlinesMs = {600, 700, 800, 900};
        // For the rate cases the deadlines move to 60 s, so only the least rate can end the call
        // and Figure holds that rate.
        if (c.LeastRate > 0) // the rate alone: deadlines far off
            Client.DeadlinesMs = {60000, 60000, 60000, 60000};
        Client.LeastBytesPerSecond = c.LeastRate;
        Client.RateWindowMs = 1000;
        const bool isList = c.Call == TCall::List || c.Call == TCall::WholeTest;
        TScriptedAnswer a = TRecordingServer::Json(isList ? list : text);
        a.Mode = c.Mode;
        a.TrickleBytes = c.Bytes;
        a.StallMs = c.GapMs;
        Server.Push(a);
        try {
            switch (c.Call) {
            case TCall::Object:
                Client.CallText(Op(false, TResultKind::Text));
                break;
            case TCall::List:
                Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList));
                break;
            case TCall::WholeTest:
                Client.CallList<TProbeDto>(wholeTest);
                break;
            case TCall::Report:
                EXPECT_EQ(Client.CallText(report).size(), 300) << c.What;
                break;
            }
            EXPECT_EQ(c.Fault, TFault::Other) << c.What << ": no error";
        } catch (const ENetworkError &e) {
            EXPECT_EQ(int(e.Fault), int(c.Fault)) << c.What << ": " << e.what();
            EXPECT_EQ(e.Figure, c.Figure) << c.What;
            EXPECT_EQ(int(e.Length), int(c.Length)) << c.What;
            EXPECT_EQ(e.List, isList) << c.What;
            // The request was sent before the answer slowed down, so the server may have acted on
            // it.
            EXPECT_TRUE(e.MayHaveArrived) << c.What;
        } catch (const ETransportError &e) {
            ADD_FAILURE() << c.What << ": not a failure of the link: " << e.what();
        }
    }
    // The client recovers on a new connection.
    Client.DeadlinesMs = {};
    Server.Push(TRecordingServer::Json(R"({"value":2})"));
    EXPECT_EQ(Client.CallInt32(Op(false, TResultKind::Int32)), 2);
}

TEST_F(ClientTest, NotModifiedKeepsTheRowsAndAddsOnlyTheValidator)
{
    const auto list = Op(false, TResultKind::DtoList, {PTestId});
    TScriptedAnswer first = TRecordingServer::Json(ProbeList(3));
    // The first answer's ETag is stored into tag, and the next call sends it as If-None-Match.
    first.Headers.emplace_back("ETag", R"(W/"v1")");
    Server.Push(first);
    QByteArray tag;
    QList<TProbeDto> rows;
    ASSERT_TRUE(Client.CallListIfChanged(list, {qint64(4)}, tag, rows));
    EXPECT_EQ(tag, R"(W/"v1")");
    ASSERT_EQ(rows.size(), 3);
    const QList<TProbeDto> kept = rows;

    Server.Push(TRecordingServer::Answer(304, "Not Modified", "", ""));
    // A 304 returns false and leaves both rows and tag as they were.
    EXPECT_FALSE(Client.CallListIfChanged(list, {qint64(4)}, tag, rows));
    EXPECT_EQ(rows, kept);
    EXPECT_EQ(tag, R"(W/"v1")");

    // A changed list replaces rows and validator; an answer without one leaves none to send.
    TScriptedAnswer changed = TRecordingServer::Json(ProbeList(2));
    Server.Push(changed);
    EXPECT_TRUE(Client.CallListIfChanged(list, {qint64(4)}, tag, rows));
    EXPECT_EQ(rows.size(), 2);
    // The third request still sent "v1", but its answer had no ETag, so tag is now empty.
    EXPECT_TRUE(tag.isEmpty());

    const auto requests = Server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].HasHeader("If-None-Match"));
    EXPECT_EQ(requests[1].Header("If-None-Match"), R"(W/"v1")");
    EXPECT_EQ(requests[2].Header("If-None-Match"), R"(W/"v1")");
    // Apart from the validator the conditional request is the first one, byte for byte.
    EXPECT_EQ(requests[1].BesidesTheValidator(requests[0]), "");
}

TEST_F(ClientTest, NotModifiedWithoutAValidatorSentIsAnError)
{
    // A 304 is an error when no validator was sent: for a plain list call, and for
    // CallListIfChanged given an empty tag.
    Server.Push(TRecordingServer::Answer(304, "Not Modified", "", ""));
    EXPECT_THROW(Client.CallList<TProbeDto>(Op(false, TResultKind::DtoList)), ERequestError);
    Server.Push(TRecordingServer::Answer(304, "Not Modified", "", ""));
    QByteArray none;
    QList<TProbeDto> rows;
    EXPECT_THROW(Client.CallListIfChanged(Op(false, TResultKind::DtoList), {}, none, rows), ERequestError);
}

// Which failures are the network's: only those may be retried, and only a refused connection proves
// that the server never saw the request.
TEST(ClientNetwork, FailuresOfTheLinkAreToldApart)
{
    // A refused connection is the only case expected to report MayHaveArrived false.
    TServiceClient c;
    c.TimeoutMs = 2000;
    // A port that was free a moment ago: the connection is refused.
    int port = 0;
    {
        TRecordingServer gone;
        port = gone.Port();
    }
    c.Uri = QString("http://127.0.0.1:%1").arg(port);
    try {
        c.CallNone(Op(false, TResultKind::None));
        ADD_FAILURE() << "no error";
    } catch (const ENetworkError &e) {
        EXPECT_FALSE(e.MayHaveArrived) << e.what();
    }

    TRecordingServer server;
    c.Uri = QString::fromStdString(server.BaseUrl());
    c.TimeoutMs = 300;
    const struct
    {
        const char *What;
        TMode Mode;
        bool Network;
    } cases[] = {{"stall", TMode::Stall, true},
                 {"closed mid-body", TMode::CloseMidBody, true},
                 {"garbage", TMode::Garbage, false}};
    // Stall and close mid-body are failures of the link, with MayHaveArrived true. Garbage must be
    // a plain ETransportError and not a network error.
    for (const auto &k : cases) {
        TScriptedAnswer a = TRecordingServer::Json(ProbeList(100));
        a.Mode = k.Mode;
        server.Push(a);
        try {
            c.CallList<TProbeDto>(Op(false, TResultKind::DtoList));
            ADD_FAILURE() << k.What << ": no error";
        } catch (const ENetworkError &e) {
            EXPECT_TRUE(k.Network) << k.What << ": " << e.what();
            EXPECT_TRUE(e.MayHaveArrived) << k.What;
        } catch (const ETransportError &e) {
            EXPECT_FALSE(k.Network) << k.What << ": " << e.what();
        }
    }
}

// ---- TLS ----

class TlsTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so Pki is created before Server reads its
    // certificate and key files.
    TlsTest() : Pki(TTestPki::Create()), Server(Pki.ServerCertFile, Pki.ServerKeyFile)
    {
        Server.SetDefault(TRecordingServer::Json(R"({"value":41})"));
        Client.Uri = QString::fromStdString(Server.BaseUrl());
    }
    TTestPki Pki;
    TRecordingServer Server;
    TServiceClient Client;
};

TEST_F(TlsTest, TrustedTestCa)
{
    // A server built with a certificate serves https on 127.0.0.1.
    ASSERT_EQ(Server.BaseUrl().rfind("https://127.0.0.1:", 0), 0u);
    Client.TrustedCaFile = QString::fromStdString(Pki.CaCertFile);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Client.CallInt32(Op(false, TResultKind::Int32)), 41);
    // Five calls over TLS must share a single connection.
    EXPECT_EQ(Server.ConnectionCount(), 1);
    EXPECT_EQ(Server.Last().Header("XData-ExpandLevel"), "3");
}

TEST_F(TlsTest, ReasonPhraseOverTls)
{
    Client.TrustedCaFile = QString::fromStdString(Pki.CaCertFile);
    Server.Push(Answer(503, "busy", "text/plain", "Come Back Later"));
    try {
        Client.CallNone(Op(false, TResultKind::None));
        FAIL() << "no error";
    } catch (const ERequestError &e) {
        EXPECT_EQ(e.ErrorMessage, "Come Back Later");
    }
}

TEST_F(TlsTest, UntrustedCertificateIsRefused)
{
    // Both a CA that did not sign the server certificate and an empty CA file must be refused,
    // with "certificate" in the error. No request may reach the server.
    for (const std::string &ca : {Pki.OtherCaCertFile, std::string()}) {
        TServiceClient c;
        c.Uri = Client.Uri;
        c.TrustedCaFile = QString::fromStdString(ca);
        try {
            c.CallInt32(Op(false, TResultKind::Int32));
            ADD_FAILURE() << "accepted with CA file '" << ca << "'";
        } catch (const ETransportError &e) {
            EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(Server.Requests().empty());
}

} // namespace
