// The demo server's HTTP layer: the JSON reader and text checks in-process, the router's body
// limits against a real database, and the engine's handling of the wire over loopback.
#include "DemoServer.h"
#include "HttpEngine.h"
#include "HttpRouter.h"
#include "LabServer.h"
#include "RawHttp.h"
#include "TestPki.h"
#include "WireJson.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace tavrin;
using namespace tavrin::http_limits;
using namespace rawhttp;

namespace {

// Builds a body nested exactly Depth levels: the object is one level and each of the Depth - 1
// opening brackets adds one. Nested(3) gives {"A":[[]]}, the object plus two arrays. Depth must be
// at least 1, as Depth - 1 becomes a size.
std::string Nested(int Depth)
{
    // An object holding arrays: Depth levels in all.
    return "{\"A\":" + std::string(static_cast<size_t>(Depth - 1), '[') +
           std::string(static_cast<size_t>(Depth - 1), ']') + "}";
}

// Reads Text as a request body and reports a refusal as the status, a space and the message, such
// as "400 The request body is not valid JSON"; an empty string means the body was accepted.
std::string BodyError(const std::string &Text)
{
    try {
        TBody B(Text);
        return "";
    } catch (const EWireError &E) {
        return std::to_string(E.Status) + " " + E.what();
    }
}

// The cases reach from just under MaxBodyDepth to 150 000 levels, including open brackets that are
// never closed and depth that starts after valid members. The expected messages are prefixes, so
// only their start is fixed.
TEST(JsonBody, NestingIsLimitedWithoutRecursion)
{
    struct
    {
        std::string Name, Text, Error; // Error: a part of the message, "" when read
    } Cases[] = {
        {"three levels", Nested(3), ""},
        {"the deepest allowed", Nested(MaxBodyDepth), ""},
        {"one level too deep", Nested(MaxBodyDepth + 1), "400 The request body is nested more than 64"},
        {"150 000 levels", Nested(150000), "400 The request body is nested more than 64"},
        {"150 000 unclosed brackets", std::string(150000, '['), "400 The request body is nested"},
        {"deep inside a member after valid ones", "{\"B\":1,\"A\":" + std::string(100, '[') + "}",
         "400 The request body is nested"},
        {"broken, not deep", "{\"A\":[1,2}", "400 The request body is not valid JSON"},
        {"a bare array", "[1]", "400 The request body must be a JSON object"},
        {"not UTF-8", "{\"A\":\"\xff\"}", "400 The request body is not valid JSON"},
    };
    for (const auto &C : Cases) {
        std::string E = BodyError(C.Text);
        // An empty Error means the body must be accepted; otherwise the message must start with
        // Error, which rfind at position 0 checks without looking further in.
        if (C.Error.empty())
            EXPECT_EQ(E, "") << C.Name;
        else
            EXPECT_EQ(E.rfind(C.Error, 0), 0u) << C.Name << ": " << E.substr(0, 200);
    }
    // A document read through the limiter keeps its members and types.
    TBody B("{\"User\":\"lab\",\"N\":12345678901234,\"Ok\":true,\"Deep\":[[{\"X\":null}]]}");
    // The number is above the 32-bit range, so Int64 must keep every digit; the arrays under Deep
    // stay within the limit and must not disturb the other members.
    EXPECT_EQ(B.Text("User"), "lab");
    EXPECT_EQ(B.Int64("N"), 12345678901234);
    EXPECT_TRUE(B.Bool("Ok"));
}

TEST(Utf8Text, IllFormedSequencesBecomeReplacementCharacters)
{
    // R is U+FFFD, the Unicode replacement character, as its three UTF-8 bytes; each expected
    // output counts how many of them an ill-formed run turns into.
    const std::string R = "\xEF\xBF\xBD";
    // A sequence cut short whose bytes so far are a valid start becomes one replacement, so x E2
    // 82 gives x then R. A byte that cannot lead, or a second byte outside its lead's range, ends
    // the run, so C0 AF gives two, ED A0 80 three, and F4 90 80 80 four.
    struct
    {
        const char *Name;
        std::string In, Out;
    } Cases[] = {
        {"ASCII", "LabTests/Stop", "LabTests/Stop"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a lone continuation byte", "a\x80z", "a" + R + "z"},
        {"bytes never in UTF-8", "\xFF\xFE", R + R},
        {"a truncated sequence, one replacement", "x\xE2\x82", "x" + R},
        {"a truncated sequence before ASCII",
         "\xE2\x82"
         "A",
         R + "A"},
        {"an overlong form", "\xC0\xAF", R + R},
        {"an encoded surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"the largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"empty", "", ""},
    };
    for (const auto &C : Cases) {
        EXPECT_EQ(ValidUtf8(C.In), C.Out) << C.Name;
        // IsValidUtf8 must hold exactly when ValidUtf8 changed nothing, and whatever ValidUtf8
        // returns must always pass it.
        EXPECT_EQ(IsValidUtf8(C.In), C.In == C.Out) << C.Name;
        EXPECT_TRUE(IsValidUtf8(ValidUtf8(C.In))) << C.Name;
    }
    // The message ends in FF, which is never UTF-8, then C3 cut short by the dot; the JSON error
    // body must still be UTF-8, with one replacement for each.
    std::string Body = ErrorBody("UnknownOperation", "Tavrin has no operation \xFF\xC3.");
    EXPECT_TRUE(IsUtf8(Body)) << Body;
    EXPECT_NE(Body.find("operation " + R + R + "."), std::string::npos) << Body;
}

TEST(RequestTarget, PathAndQueryAreDecoded)
{
    // In the path only percent escapes are decoded and + stays; in the query + becomes a space and
    // %2B a plus. An escape that is not two hex digits, or a % at the end, is kept as written. A
    // parameter with no = gets an empty value, one with an empty name is kept, and the empty item
    // between && is dropped.
    struct
    {
        const char *Target, *Path;
        std::vector<std::pair<std::string, std::string>> Params;
    } Cases[] = {
        {"/LabTests/Tests/", "/LabTests/Tests/", {}},
        {"/LabTests/Events/?TestId=5&Limit=300", "/LabTests/Events/", {{"TestId", "5"}, {"Limit", "300"}}},
        {"/a%20b/c+d?S='x+y%2By'", "/a b/c+d", {{"S", "'x y+y'"}}},
        {"/p?Flag&Empty=&=v&&X=%zz", "/p", {{"Flag", ""}, {"Empty", ""}, {"", "v"}, {"X", "%zz"}}},
        {"/p?Search='%C3%A9t%C3%A9'", "/p", {{"Search", "'\xC3\xA9t\xC3\xA9'"}}},
        {"/trailing%", "/trailing%", {}},
    };
    for (const auto &C : Cases) {
        THttpRequest R;
        R.SetTarget(C.Target);
        EXPECT_EQ(R.Path, C.Path) << C.Target;
        EXPECT_EQ(R.Params, C.Params) << C.Target;
    }
    THttpRequest R;
    // Header names are matched without regard to case, and an absent header reads as an empty
    // string.
    R.Headers = {{"authorization", "Bearer x"}, {"X-Vorn-Client", "Corvane/0.3.4"}};
    EXPECT_EQ(R.HeaderValue("Authorization"), "Bearer x");
    EXPECT_EQ(R.HeaderValue("x-vorn-client"), "Corvane/0.3.4");
    EXPECT_EQ(R.HeaderValue("Content-Type"), "");
}

// The router of a whole server in this process, on a fresh data folder.
class InProcess : public ::testing::Test
{
protected:
    // One server is shared by every test of the suite. Its data folder carries the process id, so
    // runs of the test binary at the same time do not share a database.
    static void SetUpTestSuite()
    {
        Dir = std::filesystem::temp_directory_path() / ("tavrin-router-" + std::to_string(::getpid()));
        TServerOptions O;
        O.DataDir = Dir;
        O.SeedPassword = "Demo-pass-2026";
        Server = new TLabServer(O);
    }
    // The server is deleted before its folder is removed.
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
        std::filesystem::remove_all(Dir);
    }
    // Puts the request through the router with no socket, adding a bearer token only when Token is
    // not empty.
    static THttpResponse Call(const std::string &Method, const std::string &Target,
                              const std::string &Body = "", const std::string &Token = "")
    {
        THttpRequest Req;
        Req.Method = Method;
        Req.SetTarget(Target);
        Req.Body = Body;
        if (!Token.empty())
            Req.Headers.emplace_back("Authorization", "Bearer " + Token);
        THttpResponse Res;
        Server->Router().Dispatch(Req, Res);
        TakeWhole(Res);
        return Res;
    }
    static std::string Token(const std::string &User)
    {
        THttpResponse R =
            Call("POST", "/LabAuth/Login/", "{\"User\":\"" + User + "\",\"Password\":\"Demo-pass-2026\"}");
        // The token is the 64 characters after "Token":", whose 9 characters P + 9 skips. A failed
        // sign-in yields an empty string.
        size_t P = R.Body.find("\"Token\":\"");
        return P == std::string::npos ? "" : R.Body.substr(P + 9, 64);
    }
    static inline std::string Dir;
    static inline TLabServer *Server = nullptr;
};

TEST_F(InProcess, BodyLimitsFollowTheOperationAndTheSession)
{
    std::string Approver = Token("approver"), Viewer = Token("viewer");
    ASSERT_FALSE(Approver.empty());
    // BodyLimit decides from the request line and headers alone, so no body is set. Sign-in keeps
    // the public limit even with a token, and an unknown token counts as no session. File
    // operations with a session get FileBodyLimit and other signed-in operations
    // SignedInBodyLimit. An unknown operation gets the public limit, and a prefix before the
    // operation path does not change the match.
    struct
    {
        const char *Name, *Path;
        std::string Token;
        size_t Limit;
    } Cases[] = {
        {"sign-in", "/LabAuth/Login/", "", PublicBodyLimit},
        {"sign-in with a token", "/LabAuth/Login/", Approver, PublicBodyLimit},
        {"scan without a session", "/LabQms/SetScan/", "", PublicBodyLimit},
        {"scan with an unknown token", "/LabQms/SetScan/", std::string(64, 'a'), PublicBodyLimit},
        {"scan, signed in", "/LabQms/SetScan/", Approver, FileBodyLimit},
        {"certificate save, signed in, under a base path", "/acme/lab/LabQms/SaveLabCertificate/", Approver,
         FileBodyLimit},
        {"stop, signed in", "/LabTests/Stop/", Viewer, SignedInBodyLimit},
        {"unknown operation, signed in", "/LabTests/Nothing/", Approver, PublicBodyLimit},
    };
    for (const auto &C : Cases) {
        THttpRequest Head;
        Head.Method = "POST";
        Head.SetTarget(C.Path);
        if (!C.Token.empty())
            Head.Headers.emplace_back("Authorization", "Bearer " + C.Token);
        EXPECT_EQ(Server->Router().BodyLimit(Head), C.Limit) << C.Name;
    }
}

TEST_F(InProcess, DispatchAnswersAsOverTheWire)
{
    // Every answer from Dispatch, error or not, must be JSON and UTF-8, and an error must carry
    // its code under "code". The %FF target decodes to a byte that is not UTF-8, yet the answer
    // body must stay UTF-8.
    struct
    {
        const char *Method, *Target, *Body;
        int Status;
        const char *Code;
    } Cases[] = {
        {"GET", "/LabInfo/Info/", "", 200, ""},
        {"GET", "/LabTests/Tests/", "", 401, "Unauthorized"},
        {"GET", "/LabTests/%FF/", "", 404, "UnknownOperation"},
        {"DELETE", "/LabInfo/Info/", "", 405, "MethodNotAllowed"},
        {"POST", "/LabAuth/Login/", "[[[[", 400, "BadRequest"},
        {"POST", "/LabAuth/Login/", "{\"User\":\"approver\",\"Password\":\"wrong-pass\"}", 401,
         "Unauthorized"},
    };
    for (const auto &C : Cases) {
        THttpResponse R = Call(C.Method, C.Target, C.Body);
        EXPECT_EQ(R.Status, C.Status) << C.Target << " " << R.Body;
        EXPECT_EQ(R.ContentType, "application/json") << C.Target;
        EXPECT_TRUE(IsUtf8(R.Body)) << C.Target;
        // An empty Code skips the error-code check, for the request that succeeds.
        if (*C.Code) {
            EXPECT_NE(R.Body.find(std::string("\"code\":\"") + C.Code + "\""), std::string::npos) << R.Body;
        }
    }
}

// A demo server reached over loopback, started once for the suite and shared by all its tests.
class Engine : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Server = new TDemoServer(); }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    static int Port() { return Server->Port(); }
    // Signs in as approver over the wire and cuts the token out as InProcess::Token does; empty
    // when the sign-in failed.
    static std::string SignIn()
    {
        TAnswer A =
            Call(Port(), Post("/LabAuth/Login/", R"({"User":"approver","Password":"Demo-pass-2026"})"), 5000);
        size_t P = A.Body.find("\"Token\":\"");
        return P == std::string::npos ? "" : A.Body.substr(P + 9, 64);
    }
    static inline TDemoServer *Server = nullptr;
};

TEST_F(Engine, StatusLinesAndContentTypesAsBefore)
{
    // Auth is a whole header line, ready to pass as the Extra lines of Get and Post.
    std::string Auth = "Authorization: Bearer " + SignIn() + "\r\n";
    // A 204 must have no Content-Type at all. The 413 case sends only a head, with no body, so the
    // refusal must come from the declared length alone. A header line without a colon makes the
    // whole request a 400, and OPTIONS is treated as an unknown operation.
    struct
    {
        std::string Request;
        int Status;
        const char *Reason, *Type;
    } Cases[] = {
        {Get("/LabInfo/Info/"), 200, "OK", "application/json"},
        {Post("/LabQms/SetRetired/", R"({"CertId":1,"Retired":false})", Auth), 204, "No Content", ""},
        {Post("/LabTests/Stop/", "{", Auth), 400, "Bad Request", "application/json"},
        {Get("/LabTests/Tests/"), 401, "Unauthorized", "application/json"},
        {Get("/LabTests/Nothing/"), 404, "Not Found", "application/json"},
        {Get("/LabTests/Stop/", Auth), 405, "Method Not Allowed", "application/json"},
        {"OPTIONS /LabInfo/Info/ HTTP/1.1\r\nHost: x\r\n\r\n", 404, "Not Found", "application/json"},
        {Get("/LabInfo/Info/", "X-Vorn-Client: Corvane/0.1.0\r\n"), 426, "Upgrade Required",
         "application/json"},
        {"POST /LabAuth/Login/ HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n", 413,
         "Payload Too Large", "application/json"},
        {"GET / HTTP/1.1\r\nHost: x\r\nBad Header Line\r\n\r\n", 400, "Bad Request", "application/json"},
    };
    for (const auto &C : Cases) {
        TAnswer A = Call(Port(), C.Request, 5000);
        EXPECT_EQ(A.Status, C.Status) << C.Request.substr(0, 60) << "\n" << A.Body;
        EXPECT_EQ(A.Reason, C.Reason) << C.Request.substr(0, 60);
        EXPECT_EQ(A.Header("Content-Type"), C.Type) << C.Request.substr(0, 60);
        // An answer with a type carries an "error" member exactly when its status is 400 or more.
        if (*C.Type) {
            EXPECT_EQ(A.Body.find("\"error\"") != std::string::npos, C.Status >= 400) << A.Body;
        }
    }
}

TEST_F(Engine, BodiesAreReadAlikeWhateverTheirFraming)
{
    // A JSON sign-in padded past 8 KB, sent the ways clients send bodies.
    std::string Json =
        "{\"User\":\"approver\"," + std::string(9000, ' ') + "\"Password\":\"Demo-pass-2026\"}";
    // Splits Body into two chunks with hexadecimal sizes, then the closing zero chunk. An 11-byte
    // body becomes 5 then 6 bytes, headed "5" and "6"; a 40-byte one becomes two chunks headed
    // "14".
    auto Chunked = [](const std::string &Body) {
        char Size[32];
        std::snprintf(Size, sizeof Size, "%zx\r\n", Body.size() / 2);
        std::string Half = Body.substr(0, Body.size() / 2), Rest = Body.substr(Body.size() / 2);
        char Size2[32];
        std::snprintf(Size2, sizeof Size2, "%zx\r\n", Rest.size());
        return std::string(Size) + Half + "\r\n" + Size2 + Rest + "\r\n0\r\n\r\n";
    };
    // Each sign-in must succeed the same way. The content type does not decide how the body is
    // read, and the chunks are joined back into one. The 100-continue request sends its body at
    // once, and Next skips any interim 100. Chunks that add up beyond PublicBodyLimit must be
    // refused like a long Content-Length.
    struct
    {
        const char *Name;
        std::string Request;
        int Status;
    } Cases[] = {
        {"labelled as form data (what curl -d sends)",
         "POST /LabAuth/Login/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
             std::to_string(Json.size()) + "\r\n\r\n" + Json,
         200},
        {"with no content type",
         "POST /LabAuth/Login/ HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(Json.size()) +
             "\r\n\r\n" + Json,
         200},
        {"in chunks",
         "POST /LabAuth/Login/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(Json),
         200},
        {"in chunks beyond what a sign-in may send",
         "POST /LabAuth/Login/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             Chunked(std::string(PublicBodyLimit + 10, ' ')),
         413},
        {"after asking to continue",
         "POST /LabAuth/Login/ HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
             std::to_string(Json.size()) + "\r\n\r\n" + Json,
         200},
    };
    for (const auto &C : Cases) {
        TAnswer A = Call(Port(), C.Request, 5000);
        EXPECT_EQ(A.Status, C.Status) << C.Name << "\n" << A.Body;
    }
}

// Each request is followed, in the same write, by a GET that a proxy in front would have taken
// as part of its body: it must never be answered as a request of its own.
TEST_F(Engine, FramingThatCannotBeTrustedIsRefusedAndTheConnectionClosed)
{
    const std::string Smuggled = Get("/LabInfo/Info/");
    // Builds a GET head with the given version and fields and the closing blank line; any body is
    // appended after it.
    auto Head = [](const std::string &Version, const std::string &Fields) {
        return "GET /LabInfo/Info/ HTTP/" + Version + "\r\n" + Fields + "\r\n";
    };
    // The refused cases include codings other than one chunked, and chunked repeated or with a
    // parameter. Transfer-Encoding with Content-Length in either order is refused, as are chunked
    // in HTTP/1.0, a missing or doubled Host, and chunk sizes that are not hex or exceed 64 bits.
    // A list ending in chunked that also holds gzip gets 501 instead. Chunked is accepted in any
    // case and with surrounding spaces.
    struct
    {
        const char *Name;
        std::string Request;
        int Status; // 200: served, and the connection goes on to answer the next request
    } Cases[] = {
        {"gzip", Head("1.1", "Host: x\r\nTransfer-Encoding: gzip\r\n"), 400},
        {"identity", Head("1.1", "Host: x\r\nTransfer-Encoding: identity\r\n"), 400},
        {"chunked, then identity", Head("1.1", "Host: x\r\nTransfer-Encoding: chunked, identity\r\n"), 400},
        {"xchunked", Head("1.1", "Host: x\r\nTransfer-Encoding: xchunked\r\n"), 400},
        {"chunked with a parameter", Head("1.1", "Host: x\r\nTransfer-Encoding: chunked;x=1\r\n"), 400},
        {"gzip with a length", Head("1.1", "Host: x\r\nTransfer-Encoding: gzip\r\nContent-Length: 0\r\n"),
         400},
        {"a length, then gzip", Head("1.1", "Host: x\r\nContent-Length: 0\r\nTransfer-Encoding: gzip\r\n"),
         400},
        {"chunked with a length",
         Head("1.1", "Host: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n", 400},
        {"chunked twice", Head("1.1", "Host: x\r\nTransfer-Encoding: chunked, chunked\r\n") + "0\r\n\r\n",
         400},
        {"chunked in two fields, then identity",
         Head("1.1", "Host: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n"), 400},
        {"chunked in HTTP/1.0", Head("1.0", "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n", 400},
        {"HTTP/1.1 without Host", Head("1.1", ""), 400},
        {"two Host fields", Head("1.1", "Host: x\r\nHost: y\r\n"), 400},
        {"a chunk size that is not hex",
         Head("1.1", "Host: x\r\nTransfer-Encoding: chunked\r\n") + "zz\r\nabc\r\n0\r\n\r\n", 400},
        {"a chunk size beyond 64 bits",
         Head("1.1", "Host: x\r\nTransfer-Encoding: chunked\r\n") + "1ffffffffffffffff\r\nabc\r\n0\r\n\r\n",
         400},
        {"gzip, then chunked", Head("1.1", "Host: x\r\nTransfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n",
         501},
        {"gzip and chunked in two fields",
         Head("1.1", "Host: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n",
         501},
        {"chunked, in any case", Head("1.1", "Host: x\r\nTransfer-Encoding:  Chunked \r\n") + "0\r\n\r\n",
         200},
        {"a length", Head("1.1", "Host: x\r\nContent-Length: 0\r\n"), 200},
    };
    for (const auto &C : Cases) {
        int Fd = Connect(Port());
        ASSERT_GE(Fd, 0);
        // The smuggled GET goes in the same send, so it is already buffered at the server when the
        // first request is judged.
        ASSERT_TRUE(SendAll(Fd, C.Request + Smuggled));
        TReader R(Fd);
        TAnswer A, Next;
        // Without an answer the case is recorded as failed and the loop goes on, so one silent
        // case does not hide the rest.
        if (!R.Next(A, 5000)) {
            ADD_FAILURE() << C.Name << ": no answer";
            ::close(Fd);
            continue;
        }
        EXPECT_EQ(A.Status, C.Status) << C.Name << "\n" << A.Body;
        // An accepted request must leave the connection open and answer the GET that follows it.
        if (C.Status == 200) {
            EXPECT_TRUE(R.Next(Next, 5000)) << C.Name;
        } else {
            // A refusal must not promise keep-alive and must be a JSON error. No answer to the GET
            // may follow within 3 s. The server must close within its drain time plus 2 s; the
            // drain time's count is taken here as seconds.
            EXPECT_NE(A.Header("Connection"), "keep-alive") << C.Name;
            EXPECT_NE(A.Body.find("\"error\""), std::string::npos) << C.Name << "\n" << A.Body;
            EXPECT_FALSE(R.Next(Next, 3000)) << C.Name << ": the bytes after it answered " << Next.Status;
            EXPECT_TRUE(R.ClosedWithin(DrainTime.count() * 1000 + 2000)) << C.Name;
        }
        ::close(Fd);
    }
}

TEST_F(Engine, AChunkedBodyHasTheTimeOfItsCallersOwnLimit)
{
    // A caller without a session may send 64 KB: it gets the grace period and no more, not the
    // minute and more that 32 MB of a signed-in file upload would get.
    const auto Allowed = BodyGrace + std::chrono::seconds(PublicBodyLimit / BodyBytesPerSecond);
    // Allowed is the grace period plus the seconds the public limit takes at BodyBytesPerSecond,
    // with the division truncating to whole seconds. The body opens with a one-byte chunk and then
    // grows by one byte per loop turn, so the time allowed, not the size, must end it.
    int Fd = Connect(Port());
    ASSERT_GE(Fd, 0);
    auto Start = rawhttp::TClock::now();
    ASSERT_TRUE(SendAll(
        Fd, "POST /LabAuth/Login/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n"));
    TReader R(Fd);
    bool Closed = false;
    // Each turn sends a one-byte chunk and waits up to a second for the close, until the server
    // closes or Allowed plus 5 s has passed. A send after the close fails quietly because of
    // MSG_NOSIGNAL.
    while (!Closed && rawhttp::TClock::now() - Start < Allowed + std::chrono::seconds(5)) {
        ::send(Fd, "1\r\n \r\n", 6, MSG_NOSIGNAL);
        Closed = R.ClosedWithin(1000);
    }
    double Seconds = std::chrono::duration<double>(rawhttp::TClock::now() - Start).count();
    EXPECT_TRUE(Closed) << "still open after " << Seconds << " s";
    // A close well before BodyGrace ran out would mean the connection was cut before its grace
    // period ended; one second is allowed as slack.
    EXPECT_GE(Seconds, static_cast<double>(BodyGrace.count()) - 1) << "closed too early";
    ::close(Fd);
}

// Connections from Count addresses, PerAddress from each; the descriptors of those that opened.
std::vector<int> OpenFrom(int Port, int Count, int PerAddress, int FirstAddress = 0)
{
    // With PerAddress equal to Count, every connection comes from 127.0.1.1. Connections that fail
    // are left out, so the size tells how many opened.
    std::vector<int> Fds;
    for (int I = 0; I < Count; ++I)
        if (int Fd = Connect(Port, ClientAddress(FirstAddress + I, PerAddress)); Fd >= 0)
            Fds.push_back(Fd);
    return Fds;
}

// The answer to a GET on a fresh connection from Address; Status 0 when none came.
TAnswer GetFrom(int Port, const std::string &Address)
{
    TAnswer A;
    int Fd = Connect(Port, Address);
    if (Fd < 0)
        return A;
    TReader R(Fd);
    // A failed send and no answer within 5 s both read as Status 0.
    if (!SendAll(Fd, Get("/LabInfo/Info/")) || !R.Next(A, 5000))
        A.Status = 0;
    ::close(Fd);
    return A;
}

// Waits (boundedly) until Address is served again, as the server counts closed connections out.
bool ServedAgain(int Port, const std::string &Address)
{
    // Tries a fresh GET every 50 ms for at most 5 s. Only a 200 ends the wait; a 503 or no answer
    // means trying again.
    auto Until = rawhttp::TClock::now() + std::chrono::seconds(5);
    while (rawhttp::TClock::now() < Until) {
        if (GetFrom(Port, Address).Status == 200)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(Engine, OneAddressCannotTakeEveryConnection)
{
    const int Per = static_cast<int>(ConnectionsPerAddress);
    std::vector<int> Fds = OpenFrom(Port(), Per, Per);
    ASSERT_EQ(Fds.size(), ConnectionsPerAddress);
    const std::string Full = ClientAddress(0, Per), Other = ClientAddress(Per, Per);
    // The refusal must be an answer, a 503 with Connection: close and the reason in the body, not
    // a dropped connection.
    TAnswer Refused = GetFrom(Port(), Full);
    EXPECT_EQ(Refused.Status, 503) << Refused.Body;
    EXPECT_EQ(Refused.Header("Connection"), "close");
    EXPECT_NE(Refused.Body.find("too many connections"), std::string::npos) << Refused.Body;
    EXPECT_EQ(GetFrom(Port(), Other).Status, 200) << "another address was locked out";
    // The connections held are served as ever.
    TReader R(Fds.back());
    TAnswer A;
    ASSERT_TRUE(SendAll(Fds.back(), Get("/LabInfo/Info/")));
    EXPECT_TRUE(R.Next(A, 5000) && A.Status == 200);
    for (int Fd : Fds)
        ::close(Fd);
    // Once all are closed, the address must get connections again.
    EXPECT_TRUE(ServedAgain(Port(), Full));
}

TEST(EngineLimits, AllConnectionsTogetherStayWithinTheDescriptors)
{
    // A server that may open 600 descriptors; connections from many addresses fill what it keeps
    // for them.
    const int Descriptors = 600, Limit = Descriptors - static_cast<int>(DescriptorReserve);
    // Limit is what is left for connections once DescriptorReserve is kept back from the 600. The
    // pid in the folder name keeps concurrent runs apart.
    std::string Dir =
        std::filesystem::temp_directory_path() / ("tavrin-descriptors-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    {
        // The server lives in this block, so its destructor stops it before the folder is removed.
        // The shell sets the descriptor limit, then exec replaces the shell with the demo binary,
        // which arrives as $0 with the rest as $@. The limit therefore applies to the server's own
        // process.
        TServerProcess Server("/bin/sh", Dir);
        Server.Start({"-c", "ulimit -n " + std::to_string(Descriptors) + " && exec \"$0\" \"$@\"",
                      std::string(CORVANE_BIN_DIR) + "/tavrin-demo", "--listen", "127.0.0.1:0", "--data",
                      Dir + "/data", "--seed-password", "Demo-pass-2026"});
        // Port 0 lets the system choose, and WaitListening reads the chosen port from the server's
        // log. A result of 0 means the server never listened, so its output is shown.
        int Port = Server.WaitListening(20000);
        ASSERT_NE(Port, 0) << Server.Output();
        // Fifty connections to an address spreads Limit connections over many addresses, so the
        // server's total, not one address, is what fills up.
        std::vector<int> Fds = OpenFrom(Port, Limit, 50);
        ASSERT_EQ(static_cast<int>(Fds.size()), Limit);
        // Fresh is the address for index Limit, the next after the last connection opened. It must
        // be refused while every kept descriptor is in use, and served again once one connection
        // is closed.
        const std::string Fresh = ClientAddress(Limit, 50);
        TAnswer Refused = GetFrom(Port, Fresh);
        EXPECT_EQ(Refused.Status, 503) << Refused.Body;
        ::close(Fds.back());
        Fds.pop_back();
        EXPECT_TRUE(ServedAgain(Port, Fresh));
        for (int Fd : Fds)
            ::close(Fd);
    }
    std::filesystem::remove_all(Dir);
}

// One HTTPS GET of Info offering only Ciphers (TLS 1.2 at most unless Tls13): the suite agreed on,
// "" when the handshake failed. Certificates are not checked: only the suites are.
std::string TlsSuite(int Port, const char *Ciphers, bool Tls13 = false, TAnswer *Answer = nullptr)
{
    SSL_CTX *Ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(Ctx, 0); // lets the client offer the weak suites the server must refuse
    // The cipher list only sets suites for TLS 1.2 and below, so without this cap a TLS 1.3
    // handshake would not be limited by Ciphers.
    if (!Tls13)
        SSL_CTX_set_max_proto_version(Ctx, TLS1_2_VERSION);
    std::string Suite;
    // A list OpenSSL does not accept leaves Suite empty without connecting.
    if (SSL_CTX_set_cipher_list(Ctx, Ciphers) == 1) {
        int Fd = Connect(Port);
        // S is made even when Connect failed; the handshake is then skipped and S is freed below.
        SSL *S = SSL_new(Ctx);
        SSL_set_fd(S, Fd);
        if (Fd >= 0 && SSL_connect(S) == 1) {
            // For TLS 1.3 the protocol version is returned instead of the suite name.
            Suite = Tls13 ? SSL_get_version(S) : SSL_get_cipher_name(S);
            // Connection: close makes the server end the stream after one answer, which is what
            // ends the read loop below.
            std::string Req = Get("/LabInfo/Info/", "Connection: close\r\n"), In;
            SSL_write(S, Req.data(), static_cast<int>(Req.size()));
            char Buf[4096];
            for (int N; (N = SSL_read(S, Buf, sizeof Buf)) > 0;)
                In.append(Buf, static_cast<size_t>(N));
            if (Answer) {
                size_t End = In.find("\r\n\r\n");
                // The status is the number after the 9-character "HTTP/1.1 ", or 0 when the answer
                // starts otherwise. The headers run from after the status line to the blank line,
                // and stay empty when no blank line came.
                Answer->Status = In.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(In.c_str() + 9) : 0;
                size_t Start = std::min(In.find("\r\n") + 2, In.size());
                Answer->Headers =
                    End == std::string::npos || End < Start ? "" : In.substr(Start, End - Start);
            }
        }
        SSL_free(S);
        if (Fd >= 0)
            ::close(Fd);
    }
    SSL_CTX_free(Ctx);
    return Suite;
}

TEST(EngineTls, ForwardSecretAeadSuitesInTheServersOrderAndStrictTransport)
{
    TTestPki Pki = TTestPki::Create(true);
    TDemoServer::TOptions O;
    O.ExtraArgs = {"--tls-cert", Pki.ServerCertFile, "--tls-key", Pki.ServerKeyFile};
    TDemoServer Server(O);
    // Each offer must end with the suite shown, or with no handshake at all. The mixed lists show
    // that a CBC suite offered first is passed over. Among several acceptable suites, the server's
    // own order wins over the client's.
    struct
    {
        const char *Offered, *Agreed; // "": refused
    } Cases[] = {
        {"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256"},
        {"ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384"},
        {"ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"},
        // The client's order does not decide.
        {"ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256",
         "ECDHE-RSA-AES128-GCM-SHA256"},
        {"AES128-GCM-SHA256", ""},         // RSA key exchange: no forward secrecy
        {"AES256-SHA", ""},                // nor that, and CBC
        {"ECDHE-RSA-AES128-SHA", ""},      // CBC
        {"ECDHE-RSA-AES256-SHA384", ""},   // CBC
        {"DHE-RSA-AES128-GCM-SHA256", ""}, // not among the server's suites
        {"ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384"},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(TlsSuite(Server.Port(), C.Offered), C.Agreed) << C.Offered;

    TAnswer A;
    // DEFAULT with TLS 1.3 allowed must negotiate 1.3, and the answer over it must carry
    // Strict-Transport-Security.
    EXPECT_EQ(TlsSuite(Server.Port(), "DEFAULT", true, &A), "TLSv1.3");
    EXPECT_EQ(A.Status, 200);
    EXPECT_EQ(A.Header("Strict-Transport-Security"), "max-age=31536000");
}

TEST_F(Engine, PlainHttpAnswersSayNothingOfHttps)
{
    TAnswer A = Call(Port(), Get("/LabInfo/Info/"), 5000);
    EXPECT_EQ(A.Status, 200);
    EXPECT_EQ(A.Header("Strict-Transport-Security"), "");
}

TEST_F(Engine, ALargeBodyNeedsASessionAndAFileOperation)
{
    std::string Auth = "Authorization: Bearer " + SignIn() + "\r\n";
    // 2 MB of Base64 that is not a valid scan: read in full, then refused by the operation.
    std::string Scan =
        R"({"CertId":1,"FileName":"a.pdf","DataBase64":")" + std::string(2 * 1024 * 1024, '*') + "\"}";
    // Without a session, the 2 MB body is beyond the public limit and gets 413. With one, SetScan
    // takes it whole and answers 400 for its content. Stop, signed in but taking no files, refuses
    // the same size with 413. The last case sends only a head declaring one byte past
    // FileBodyLimit, which must be refused from the head alone.
    struct
    {
        const char *Name;
        std::string Request;
        int Status;
    } Cases[] = {
        {"scan without a session", Post("/LabQms/SetScan/", Scan), 413},
        {"scan, signed in", Post("/LabQms/SetScan/", Scan, Auth), 400},
        {"the same size to an operation without files", Post("/LabTests/Stop/", Scan, Auth), 413},
        {"beyond what any operation takes",
         "POST /LabQms/SetScan/ HTTP/1.1\r\nHost: x\r\n" + Auth +
             "Content-Length: " + std::to_string(FileBodyLimit + 1) + "\r\n\r\n",
         413},
    };
    for (const auto &C : Cases) {
        // The timeout is longer than elsewhere, as 2 MB must be sent and read before the operation
        // answers.
        TAnswer A = Call(Port(), C.Request, 10000);
        EXPECT_EQ(A.Status, C.Status) << C.Name << "\n" << A.Body.substr(0, 200);
    }
    // A short valid scan with the same session must still succeed with 204, so the refusals above
    // come from size and content, not from the session.
    TAnswer Ok = Call(
        Port(), Post("/LabQms/SetScan/", R"({"CertId":1,"FileName":"a.pdf","DataBase64":"JVBERi0="})", Auth),
        5000);
    EXPECT_EQ(Ok.Status, 204) << Ok.Body;
}

// The body the router of this build makes for a request, from a server in this process on a folder of
// its own.
std::string RouterBody(const std::string &Method, const std::string &Target)
{
    // A folder of its own, apart from the InProcess suite's, so building this server does not
    // touch that database.
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("tavrin-router-body-" + std::to_string(::getpid()));
    std::string Body;
    {
        // Lab is built and destroyed inside this block, so the folder is removed only after it is
        // gone.
        TServerOptions O;
        O.DataDir = Dir;
        O.SeedPassword = "Demo-pass-2026";
        O.PasswordIterations = 1;
        TLabServer Lab(O);
        THttpRequest Req;
        Req.Method = Method;
        Req.SetTarget(Target);
        THttpResponse Res;
        Lab.Router().Dispatch(Req, Res);
        TakeWhole(Res);
        Body = Res.Body;
    }
    std::filesystem::remove_all(Dir);
    return Body;
}

TEST_F(Engine, PipelinedRequestsAreAnsweredInOrder)
{
    // A HEAD answer announces the length of the body it leaves out.
    const std::string HeadBody = RouterBody("HEAD", "/LabInfo/Info/");
    // An empty HeadBody would make the length check below meaningless.
    ASSERT_FALSE(HeadBody.empty());
    std::string Auth = "Authorization: Bearer " + SignIn() + "\r\n";
    int Fd = Connect(Port());
    ASSERT_GE(Fd, 0);
    // Five requests go in one write: a success, a body the router refuses, a HEAD, an unknown
    // operation and a signed-in GET. The 400 must not end the connection, unlike the framing
    // errors, or the answers after it would be missing.
    std::string All = Get("/LabInfo/Info/") + Post("/LabTests/Stop/", "{", Auth) +
                      "HEAD /LabInfo/Info/ HTTP/1.1\r\nHost: x\r\n\r\n" + Get("/LabTests/Nothing/") +
                      Get("/LabTests/Tests/", Auth);
    ASSERT_TRUE(SendAll(Fd, All));
    TReader R(Fd);
    struct
    {
        int Status;
        bool Head;
    } Want[] = {{200, false}, {400, false}, {405, true}, {404, false}, {200, false}};
    for (const auto &W : Want) {
        TAnswer A;
        // Next must be told which answer is to a HEAD, or it would take the following answer's
        // bytes as the announced body. HEAD on Info comes back 405, announcing the length of the
        // router's body.
        ASSERT_TRUE(R.Next(A, 5000, W.Head)) << "answer for " << W.Status << " missing";
        EXPECT_EQ(A.Status, W.Status) << A.Body;
        if (W.Head) {
            EXPECT_EQ(A.Header("Content-Length"), std::to_string(HeadBody.size())) << HeadBody;
        }
    }
    ::close(Fd);
}

TEST_F(Engine, ConnectionsEndWhenTheClientSaysSo)
{
    // HTTP/1.1 stays open unless the client asks to close; HTTP/1.0 closes unless the client asks
    // for keep-alive.
    struct
    {
        const char *Name;
        std::string Request;
        bool StaysOpen;
    } Cases[] = {
        {"HTTP/1.1", Get("/LabInfo/Info/"), true},
        {"HTTP/1.1 with Connection: close", Get("/LabInfo/Info/", "Connection: close\r\n"), false},
        {"HTTP/1.0", "GET /LabInfo/Info/ HTTP/1.0\r\n\r\n", false},
        {"HTTP/1.0 with keep-alive", "GET /LabInfo/Info/ HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
    };
    for (const auto &C : Cases) {
        int Fd = Connect(Port());
        ASSERT_GE(Fd, 0);
        TReader R(Fd);
        TAnswer A;
        ASSERT_TRUE(SendAll(Fd, C.Request));
        ASSERT_TRUE(R.Next(A, 5000)) << C.Name;
        EXPECT_EQ(A.Status, 200) << C.Name;
        EXPECT_EQ(R.ClosedWithin(300), !C.StaysOpen) << C.Name;
        ::close(Fd);
    }
}

TEST_F(Engine, ASecondServerCannotTakeThePort)
{
    std::string Dir =
        std::filesystem::temp_directory_path() / ("tavrin-second-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    {
        // A second demo process, told to listen on the port the suite's server holds, must exit
        // with status 1 and report the bind error in its log.
        TServerProcess Second(std::string(CORVANE_BIN_DIR) + "/tavrin-demo", Dir);
        Second.Start({"--listen", "127.0.0.1:" + std::to_string(Port()), "--data", Dir + "/data",
                      "--seed-password", "Demo-pass-2026"});
        EXPECT_EQ(Second.WaitExit(20000), 1);
        EXPECT_NE(Second.Output().find("Address already in use"), std::string::npos) << Second.Output();
    }
    std::filesystem::remove_all(Dir);
    // The failed start must leave the first server serving.
    EXPECT_EQ(Call(Port(), Get("/LabInfo/Info/"), 2000).Status, 200);
}

} // namespace
