// 200 clients poll one demo server as the client's live view does: Test, Events (limit 300) and
// Marks every 2 s, the tests list every 10 s. Prints requests per second, latency percentiles
// and errors (answers compressed as Corvane accepts them); then the same again while 300 slow clients drip
// their headers, a line every 3 s.
#include "../BenchUsage.h"
#include "DemoServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClockS = std::chrono::steady_clock;

struct TStats
{
    std::vector<double> LatencyMs;
    long Errors = 0;
};

std::string Login(httplib::Client &Cli, const std::string &Password)
{
    auto R = Cli.Post("/LabAuth/Login/", "{\"User\":\"lab\",\"Password\":\"" + Password + "\"}", "");
    if (!R || R->status != 200) {
        std::fprintf(stderr, "sign-in failed: %s\n",
                     R ? (std::to_string(R->status) + " " + R->body).c_str()
                       : httplib::to_string(R.error()).c_str());
        return {};
    }
    rapidjson::Document D;
    D.Parse(R->body.c_str());
    return D["Token"].GetString();
}

// Clients poll the live view of TestId for Seconds; prints the figures, returns the errors.
long Poll(const TDemoServer &Server, int64_t TestId, int Clients, int Seconds)
{
    // Each client thread writes only its own entry, so the figures are gathered without a lock and
    // merged after every thread has joined.
    std::vector<TStats> Stats(static_cast<size_t>(Clients));
    std::atomic<int> Ready{0};
    std::atomic<bool> Go{false};
    std::atomic<int> Printed{0};
    std::vector<std::thread> Threads;
    for (int C = 0; C < Clients; ++C) {
        // Everything is captured by reference except C, which each thread needs as its own value
        // for its index, seed and log lines.
        Threads.emplace_back([&, C] {
            httplib::Client Cli("127.0.0.1", Server.Port());
            Cli.set_keep_alive(true);
            Cli.set_tcp_nodelay(true);
            Cli.set_read_timeout(30, 0);
            // Asks for what Corvane's libcurl asks for; the answers are only counted, never decoded.
            Cli.set_decompress(false);
            // A failed sign-in leaves the token empty; the client still polls, and its refused
            // calls show up as errors.
            std::string Token = Login(Cli, Server.SeedPassword());
            httplib::Headers H = {{"Authorization", "Bearer " + Token},
                                  {"X-Vorn-Client", "Corvane/0.3.4"},
                                  {"XData-ExpandLevel", "3"},
                                  {"Accept-Encoding", "deflate, gzip, br, zstd"}};
            // Ready and Go form a barrier: every client signs in first and then all start polling
            // together, so every run covers the same window.
            ++Ready;
            while (!Go)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::mt19937 Rng(static_cast<unsigned>(C));
            // Start and End are taken after the barrier, so each client polls for the full
            // Seconds.
            auto Start = TClockS::now(), End = Start + std::chrono::seconds(Seconds);
            // Clients do not tick in step: each starts at its own moment within the first period.
            auto Next = Start + std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1999)(Rng));
            // Tick is incremented before the test, so the tests list is fetched every fifth period
            // (10 s), and the random start spreads those calls across clients. A client starting
            // at 4 fetches the list in its first period.
            int Tick = std::uniform_int_distribution<int>(0, 4)(Rng);
            std::string Q = std::to_string(TestId);
            TStats &S = Stats[static_cast<size_t>(C)];
            // Latency is recorded for failed calls too, and any answer other than 200, including
            // no answer at all, counts as one error for this client.
            auto Call = [&](const std::string &Path) {
                auto T0 = TClockS::now();
                auto R = Cli.Get(Path.c_str(), H);
                S.LatencyMs.push_back(std::chrono::duration<double, std::milli>(TClockS::now() - T0).count());
                if (!R || R->status != 200) {
                    // On a client's first error, if it is a 401, the same request is sent again on
                    // a fresh connection and on the same one, which shows whether the token or the
                    // connection is refused. Printed limits these lines to about five across all
                    // clients.
                    if (S.Errors == 0 && R && R->status == 401 && Printed < 5) {
                        httplib::Client Other("127.0.0.1", Server.Port());
                        auto R2 = Other.Get(Path.c_str(), H);
                        auto R3 = Cli.Get(Path.c_str(), H);
                        std::fprintf(stderr,
                                     "client %d token %.8s: fresh connection %d, same connection %d\n", C,
                                     Token.c_str(), R2 ? R2->status : -1, R3 ? R3->status : -1);
                    }
                    if (S.Errors++ == 0 && Printed++ < 5)
                        std::fprintf(stderr, "first error: %s %s\n", Path.c_str(),
                                     R ? (std::to_string(R->status) + " " + R->body).c_str()
                                       : httplib::to_string(R.error()).c_str());
                }
            };
            while (true) {
                // Next advances by a fixed 2 s, so a slow period does not shift the schedule:
                // overdue periods run back to back until the client catches up.
                std::this_thread::sleep_until(Next);
                if (TClockS::now() >= End)
                    break;
                if (++Tick % 5 == 0)
                    Call("/LabTests/Tests/");
                Call("/LabTests/Test/?TestId=" + Q);
                Call("/LabTests/Events/?TestId=" + Q + "&Limit=300");
                Call("/LabTests/Marks/?TestId=" + Q);
                Next += std::chrono::seconds(2);
            }
        });
    }
    while (Ready < Clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("  all %d clients signed in; polling\n", Clients);
    Go = true;
    for (auto &T : Threads)
        T.join();

    std::vector<double> All;
    long Errors = 0;
    for (auto &S : Stats) {
        All.insert(All.end(), S.LatencyMs.begin(), S.LatencyMs.end());
        Errors += S.Errors;
    }
    std::sort(All.begin(), All.end());
    // The percentile index is P times the count, clamped to the last entry. With 1000 latencies
    // p99 reads index 990; with 50 it reads index 49.
    auto Pct = [&](double P) {
        return All.empty() ? 0.0 : All[std::min(All.size() - 1, size_t(P * All.size()))];
    };
    // The rate divides by the requested window, not by the measured time.
    std::printf("  requests: %zu in %d s = %.1f requests/s\n", All.size(), Seconds,
                double(All.size()) / Seconds);
    std::printf("  latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", Pct(0.50), Pct(0.90), Pct(0.99),
                All.empty() ? 0.0 : All.back());
    std::printf("  errors: %ld\n", Errors);
    return Errors;
}

// A dripping connection from the I-th slow client, 100 to each loopback address: the server caps
// the connections of one address, and slow clients are many machines.
int OpenDrip(int Port, int I)
{
    // Binding a source address per group of 100 keeps each address under the server's per-address
    // connection cap. The bind result is not checked.
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in From{};
    From.sin_family = AF_INET;
    From.sin_addr.s_addr = htonl(0x7F000101u + static_cast<uint32_t>(I / 100)); // 127.0.1.1 on
    if (Fd >= 0)
        ::bind(Fd, reinterpret_cast<sockaddr *>(&From), sizeof From);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Fd < 0 || ::connect(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0) {
        if (Fd >= 0)
            ::close(Fd);
        return -1;
    }
    // The request line and one header go out without the blank line that ends the headers, so the
    // request never completes.
    const char Line[] = "GET /LabInfo/Info/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ::send(Fd, Line, sizeof Line - 1, MSG_NOSIGNAL);
    return Fd;
}

// Count connections that send a request line and then one header line every 3 s, never ending
// their headers; a connection the server closes is opened again, so Count keep dripping.
class TSlowClients
{
public:
    // The thread starts in the constructor and runs until the destructor sets FStop, which is seen
    // within one 100 ms sleep.
    TSlowClients(int Port, int Count) : FThread([this, Port, Count] { Run(Port, Count); }) {}
    ~TSlowClients()
    {
        FStop = true;
        FThread.join();
    }
    // Reopened counts every attempt, including retries of connections that failed to open.
    long Reopened() const { return FReopened; }

private:
    void Run(int Port, int Count)
    {
        std::vector<int> Fds;
        // An entry of -1 is a connection that failed to open, and the loop below retries it every
        // 100 ms.
        for (int I = 0; I < Count; ++I)
            Fds.push_back(OpenDrip(Port, I));
        auto Next = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        long Line = 0;
        while (!FStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (size_t I = 0; I < Fds.size(); ++I) {
                int &Fd = Fds[I];
                pollfd P{Fd, POLLIN, 0};
                char Buf[512];
                // Data the server sends is read and dropped. Only an end of stream or an error
                // closes the connection and opens a new one in its place.
                if (Fd < 0 || (::poll(&P, 1, 0) > 0 && ::recv(Fd, Buf, sizeof Buf, MSG_DONTWAIT) <= 0)) {
                    if (Fd >= 0)
                        ::close(Fd);
                    Fd = OpenDrip(Port, static_cast<int>(I));
                    ++FReopened;
                }
            }
            if (std::chrono::steady_clock::now() < Next)
                continue;
            // Each drip line has its own numbered name, so no two header lines repeat.
            std::string H = "X-Drip-" + std::to_string(++Line) + ": 1\r\n";
            for (int Fd : Fds)
                if (Fd >= 0)
                    ::send(Fd, H.data(), H.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            Next += std::chrono::seconds(3);
        }
        for (int Fd : Fds)
            if (Fd >= 0)
                ::close(Fd);
    }
    // FStop and FReopened are declared before FThread, so they are initialized before the thread
    // that uses them starts.
    std::atomic<bool> FStop{false};
    std::atomic<long> FReopened{0};
    std::thread FThread;
};

} // namespace

int main(int Argc, char **Argv)
{
    if (AnsweredHelp(
            Argc, Argv, "bench_server_load",
            "[CLIENTS] [SECONDS] [SLOW]\n"
            "Starts a fresh demo server on loopback; CLIENTS polling clients (200) poll it as the live "
            "view does\nfor SECONDS (60), alone and then while SLOW clients (300) drip their headers. "
            "Prints requests/s,\nlatency percentiles and errors.\n"))
        return 0;
    // Arguments are read with atoi, with no checks beyond the defaults.
    int Clients = Argc > 1 ? std::atoi(Argv[1]) : 200;
    int Seconds = Argc > 2 ? std::atoi(Argv[2]) : 60;
    int Slow = Argc > 3 ? std::atoi(Argv[3]) : 300;
    TDemoServer Server;
    std::printf("server on %s, %d clients for %d s\n", Server.BaseUrl().c_str(), Clients, Seconds);

    int64_t TestId = 0;
    {
        httplib::Client Cli("127.0.0.1", Server.Port());
        std::string Token = Login(Cli, Server.SeedPassword());
        auto R = Cli.Get("/LabTests/Tests/", {{"Authorization", "Bearer " + Token}});
        rapidjson::Document D;
        D.Parse(R->body.c_str());
        // The last running test in the list wins. If none is running, TestId stays 0.
        for (auto &T : D["value"].GetArray())
            if (std::string(T["Status"].GetString()) == "running")
                TestId = T["Id"].GetInt64();
    }
    std::printf("live view of running test %lld\n", static_cast<long long>(TestId));

    std::printf("%d polling clients alone:\n", Clients);
    long Errors = Poll(Server, TestId, Clients, Seconds);
    long SlowErrors = 0, Reopened = 0;
    {
        TSlowClients Drip(Server.Port(), Slow);
        // The one-second pause lets the slow connections open and send their first lines before
        // polling starts.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("%d polling clients while %d slow clients drip headers:\n", Clients, Slow);
        SlowErrors = Poll(Server, TestId, Clients, Seconds);
        // The count is read inside the scope, before the destructor stops and joins the drip
        // thread.
        Reopened = Drip.Reopened();
    }
    std::printf("  slow connections closed by the server and opened again: %ld\n", Reopened);
    // The exit status is 1 if either run saw any error.
    return Errors == 0 && SlowErrors == 0 ? 0 : 1;
}
