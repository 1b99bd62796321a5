// What the demo server tells its operator on stderr: a line for each failure and refusal, and at
// the info level one for each request, never with a token in it.
#include "DemoServer.h"
#include "HttpEngine.h"
#include "RawHttp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

using namespace rawhttp;

namespace {

std::string SignIn(int Port)
{
    TAnswer A = Call(Port, Post("/LabAuth/Login/", R"({"User":"admin","Password":"Demo-pass-2026"})"), 5000);
    const size_t P = A.Body.find("\"Token\":\"");
    return P == std::string::npos ? "" : A.Body.substr(P + 9, A.Body.find('"', P + 9) - P - 9);
}

// The lines of Text that hold every one of Parts, waiting a little for the server to write them.
std::string LineWith(const TDemoServer &Server, const std::vector<std::string> &Parts)
{
    for (auto Until = TClock::now() + std::chrono::seconds(5); TClock::now() < Until;) {
        const std::string Out = Server.Output();
        for (size_t Start = 0; Start < Out.size();) {
            const size_t End = std::min(Out.find('\n', Start), Out.size());
            const std::string Line = Out.substr(Start, End - Start);
            bool All = true;
            for (const auto &P : Parts)
                All = All && Line.find(P) != std::string::npos;
            if (All)
                return Line;
            Start = End + 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

TEST(ServerLog, FailuresAndRefusalsLeaveALineEach)
{
    TDemoServer Server;
    const int Port = Server.Port();
    const std::string Token = SignIn(Port);
    ASSERT_FALSE(Token.empty());
    std::vector<int> Held;
    struct
    {
        const char *Name;
        std::function<void()> Provoke;
        std::vector<std::string> Line;
    } Cases[] = {
        {"a refused head",
         [&] { Call(Port, "GET /LabInfo/Info/?x=1 HTTP/1.1\r\nHost: a, b\r\n\r\n", 5000); },
         {" warn request refused ", "method=GET", "target=\"/LabInfo/Info/?x=1\"", "status=400",
          "client=127.0.0.1"}},
        {"a connection over the cap",
         [&] {
             // Held until the end: a closed one would make room for the next.
             for (size_t I = 0; I <= tavrin::http_limits::ConnectionsPerAddress; ++I)
                 Held.push_back(Connect(Port, "127.0.0.77"));
         },
         {" warn connection over the cap ", "status=503", "client=127.0.0.77"}},
        {"a failed answer",
         [&] {
             // The database file cut to nothing under the running server.
             std::filesystem::resize_file(Server.DataDir() + "/tavrin-demo.db", 0);
             Call(Port, Get("/LabTests/Tests/", "Authorization: Bearer " + Token + "\r\n"), 5000);
         },
         {" error answer failed ", "method=GET", "target=/LabTests/Tests/", "status=500",
          "ms=", "client=127.0.0.1"}},
    };
    for (const auto &C : Cases) {
        C.Provoke();
        const std::string Line = LineWith(Server, C.Line);
        EXPECT_FALSE(Line.empty()) << C.Name << ": no such line in\n" << Server.Output();
        // Each line starts with its UTC time.
        EXPECT_EQ(Line.find('T'), 10u) << Line;
        EXPECT_EQ(Line.find("Z "), 23u) << Line;
    }
    EXPECT_EQ(Server.Output().find(Token), std::string::npos) << "a token reached the log";
    for (int Fd : Held)
        if (Fd >= 0)
            ::close(Fd);
}

TEST(ServerLog, TheInfoLevelAddsALinePerRequestAndTheErrorLevelKeepsOnlyFailures)
{
    struct
    {
        const char *Level;
        bool Answered, Refused;
    } Cases[] = {
        {"info", true, true},
        {"error", false, false},
    };
    for (const auto &C : Cases) {
        TDemoServer::TOptions O;
        O.ExtraArgs = {"--log-level", C.Level};
        TDemoServer Server(O);
        EXPECT_EQ(Call(Server.Port(), Get("/LabInfo/Info/"), 5000).Status, 200);
        Call(Server.Port(), "GET /LabInfo/Info/ HTTP/1.1\r\nHost: a, b\r\n\r\n", 5000);
        // The refusal is written after the answer line, if at all: waiting for it covers both.
        const bool Refused = !LineWith(Server, {" warn request refused "}).empty();
        const bool Answered =
            !LineWith(Server, {" info answered ", "method=GET", "target=/LabInfo/Info/", "status=200"})
                 .empty();
        EXPECT_EQ(Answered, C.Answered) << C.Level << "\n" << Server.Output();
        EXPECT_EQ(Refused, C.Refused) << C.Level << "\n" << Server.Output();
    }
}

} // namespace
