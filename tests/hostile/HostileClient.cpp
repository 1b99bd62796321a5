// Hostile clients against a fresh tavrin-demo on loopback: deep JSON, smuggled requests, headers
// dripped slowly, chunked bodies trickled, hundreds of idle or kept-alive connections, one address
// taking more than its share, large bodies without and with a session,
// pipelining, bytes that are not UTF-8, a second server on the same port, request heads that
// name two hosts or a coded body, long answers requested and never read or read slowly, and TLS
// files that do not fit. Prints what it tried and what held; exits non-zero when anything did not hold.
#include "RawHttp.h"
#include "TestPki.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace rawhttp;

namespace {

// The seed password given to every server started here through --seed-password; SignIn and the
// login body in Heads send it back, so each seeded user signs in with it.
const std::string Password = "Demo-pass-2026";
// Counts the checks that did not hold. Only Verdict changes it, and main turns any non-zero count
// into exit code 1.
int Failures = 0;

// Prints one line per check and flushes at once, so progress shows during checks that run for many
// seconds and keeps its order beside anything the server process prints. Only a failed check is
// counted.
void Verdict(bool Held, const std::string &What, const std::string &Detail)
{
    std::printf("[%s] %s: %s\n", Held ? "held" : "FAILED", What.c_str(), Detail.c_str());
    std::fflush(stdout);
    if (!Held)
        ++Failures;
}

// Formats up to three doubles into a 256-byte buffer, so F must take only double conversions;
// snprintf ignores arguments the format does not use, and longer text is cut at 255 characters.
std::string Fmt(const char *F, double A, double B = 0, double C = 0)
{
    char Buf[256];
    std::snprintf(Buf, sizeof Buf, F, A, B, C);
    return Buf;
}

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

// A fresh client's call to the public Info operation: its latency, or a negative figure on failure.
double FreshCallMs(int Port)
{
    // Call writes the round-trip time into Ms. Any answer but 200, including a timeout after 3 s,
    // is reported as -1.
    double Ms = 0;
    TAnswer A = Call(Port, Get("/LabInfo/Info/"), 3000, &Ms);
    return A.Status == 200 ? Ms : -1;
}

std::string SignIn(int Port, const std::string &User)
{
    // The token is cut out of the body as text rather than parsed as JSON: it starts right after
    // the 9 characters of "Token":" and runs to the next quote. For a body {"Token":"abc"} that
    // gives abc; a body without that key gives "", whatever the status.
    TAnswer A = Call(
        Port, Post("/LabAuth/Login/", "{\"User\":\"" + User + "\",\"Password\":\"" + Password + "\"}"), 5000);
    size_t P = A.Body.find("\"Token\":\"");
    return P == std::string::npos ? "" : A.Body.substr(P + 9, A.Body.find('"', P + 9) - P - 9);
}

// Samples the server's resident memory while Work runs; returns the peak in KB.
long PeakRssDuring(const TServerProcess &Server, const std::function<void()> &Work)
{
    // Starts from a sample taken before Work and ends with one taken after it, so even work
    // shorter than one sampling period is measured at least twice.
    std::atomic<bool> Done{false};
    std::atomic<long> Peak{Server.RssKb()};
    // Only this thread writes Peak while Work runs, so the load, max and store need no
    // compare-and-swap; the final read happens after join.
    std::thread Sampler([&] {
        while (!Done) {
            Peak = std::max(Peak.load(), Server.RssKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Work();
    Done = true;
    Sampler.join();
    return std::max(Peak.load(), Server.RssKb());
}

// Each case states the status the server must give: the same nesting is refused as too large at
// 150 000 levels without a session (413) but parsed and refused at 60 000 (400), and a signed-in
// caller may send 300 KB and gets 400. A fresh Info call after each case shows the process
// survived the parse.
void DeepNesting(int Port, const std::string &Token)
{
    struct
    {
        const char *What;
        std::string Request;
        int Status;
    } Cases[] = {
        {"150 000 levels (150 KB) to Login without a session",
         Post("/LabAuth/Login/", std::string(150000, '[')), 413},
        {"60 000 levels (60 KB) to Login without a session", Post("/LabAuth/Login/", std::string(60000, '[')),
         400},
        {"150 000 levels closed again (300 KB) to Stop, signed in",
         Post("/LabTests/Stop/", std::string(150000, '[') + std::string(150000, ']'),
              "Authorization: Bearer " + Token + "\r\n"),
         400},
    };
    for (auto &C : Cases) {
        TAnswer A = Call(Port, C.Request, 10000);
        // A separate connection, so a server that kept the deep request's connection busy still
        // has to answer someone else.
        bool Alive = FreshCallMs(Port) >= 0;
        Verdict(A.Status == C.Status && Alive, "deep nesting: " + std::string(C.What),
                "answer " + std::to_string(A.Status) + " (want " + std::to_string(C.Status) + "), server " +
                    (Alive ? "alive" : "GONE") + (A.Status == 400 ? ", " + A.Body.substr(0, 90) : ""));
    }
}

// Each connection sends a request head without the blank line that ends it, then one more header
// line every 3 s, so the head never completes. With the default 9 s, drips go out at 3 s and 6 s,
// and fresh Info calls run every 200 ms plus their own latency throughout.
void SlowHeaders(int Port, int Count, int Seconds)
{
    std::vector<int> Fds;
    for (int I = 0; I < Count; ++I) {
        int Fd = Connect(Port, ClientAddress(I));
        // A connection is kept only when its partial head went out, so a refused connect or send
        // shows up as Fds.size() below Count in the first verdict.
        if (Fd >= 0 && SendAll(Fd, "GET /LabInfo/Info/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
            Fds.push_back(Fd);
    }
    auto Start = TClock::now();
    auto NextDrip = Start + std::chrono::seconds(3);
    std::vector<double> Fresh;
    int FreshFailed = 0, Line = 0;
    while (TClock::now() - Start < std::chrono::seconds(Seconds)) {
        if (TClock::now() >= NextDrip) {
            ++Line;
            std::string Header = "X-Drip-" + std::to_string(Line) + ": 1\r\n";
            // Non-blocking and without SIGPIPE, and the result ignored: the server may already
            // have closed some of these, and a full send buffer must not stall the loop that times
            // the fresh calls.
            for (int Fd : Fds)
                ::send(Fd, Header.data(), Header.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            NextDrip += std::chrono::seconds(3);
        }
        double Ms = FreshCallMs(Port);
        if (Ms < 0)
            ++FreshFailed;
        else
            Fresh.push_back(Ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    int Closed = 0;
    // The server should already have closed each dripping connection; 50 ms is only enough to see
    // an end of stream that is already there.
    for (int Fd : Fds) {
        TReader R(Fd);
        Closed += R.ClosedWithin(50) ? 1 : 0;
        ::close(Fd);
    }
    // An empty Fresh gives 0 here; FreshFailed still reports every call that failed.
    double Max = Fresh.empty() ? 0 : *std::max_element(Fresh.begin(), Fresh.end());
    Verdict(FreshFailed == 0 && Max < 1000 && static_cast<int>(Fds.size()) == Count,
            "slow headers: fresh clients answered within 1 s",
            std::to_string(Fds.size()) + " connections dripping a header line every 3 s; " +
                std::to_string(Fresh.size()) + " fresh calls, p50 " + Fmt("%.1f", Percentile(Fresh, 0.5)) +
                " ms, max " + Fmt("%.1f", Max) + " ms, " + std::to_string(FreshFailed) + " failed");
    Verdict(Closed == Count, "slow headers: dripping connections closed by the server",
            std::to_string(Closed) + " of " + std::to_string(Fds.size()) + " closed within " +
                std::to_string(Seconds) + " s");
}

// Sends one request on every connection and reads every answer; the latencies in ms.
std::vector<double> RoundOnAll(const std::vector<int> &Fds, const std::string &Request, int &Failed)
{
    // All requests go out before any answer is read, so the server holds Fds.size() requests at
    // once. Failed is added to, not reset, so a caller can add up several rounds.
    std::vector<double> Ms;
    std::vector<TReader> Readers;
    std::vector<TClock::time_point> Sent;
    for (int Fd : Fds) {
        Readers.emplace_back(Fd);
        Sent.push_back(TClock::now());
        if (!SendAll(Fd, Request))
            ++Failed;
    }
    // Answers are read in order; each reader waits only as long as the whole round may take.
    auto Deadline = TClock::now() + std::chrono::seconds(15);
    for (size_t I = 0; I < Fds.size(); ++I) {
        TAnswer A;
        auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
        if (Left > 0 && Readers[I].Next(A, static_cast<int>(Left)) && A.Status == 200)
            Ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Sent[I]).count());
        else
            ++Failed;
    }
    return Ms;
}

// After one Info call each, the connections stay idle while ten fresh calls 150 ms apart take at
// least 1.5 s; then the first of them must still serve a request. The round's latencies are
// dropped; only its failures are judged.
void IdleKeepAlive(int Port, int Count)
{
    std::vector<int> Fds;
    for (int I = 0; I < Count; ++I)
        if (int Fd = Connect(Port, ClientAddress(I)); Fd >= 0)
            Fds.push_back(Fd);
    int Failed = 0;
    RoundOnAll(Fds, Get("/LabInfo/Info/"), Failed);
    std::vector<double> Fresh;
    int FreshFailed = 0;
    for (int I = 0; I < 10; ++I) {
        double Ms = FreshCallMs(Port);
        // The comma expression gives the push an int value, so both branches of the conditional
        // have the same type.
        Ms < 0 ? ++FreshFailed : (Fresh.push_back(Ms), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // After 1.5 s of idling, a kept-alive connection still serves its client.
    TAnswer Again;
    // Built on -1 when nothing connected; Reused then stops at Fds.empty() before this reader is
    // used.
    TReader R(Fds.empty() ? -1 : Fds[0]);
    bool Reused =
        !Fds.empty() && SendAll(Fds[0], Get("/LabInfo/Info/")) && R.Next(Again, 3000) && Again.Status == 200;
    for (int Fd : Fds)
        ::close(Fd);
    double Max = Fresh.empty() ? 0 : *std::max_element(Fresh.begin(), Fresh.end());
    Verdict(Failed == 0 && FreshFailed == 0 && Max < 1000 && Reused,
            "idle kept-alive connections: fresh clients answered within 1 s",
            std::to_string(Fds.size()) + " idle connections (" + std::to_string(Failed) +
                " failed their first call); fresh calls max " + Fmt("%.1f", Max) + " ms, " +
                std::to_string(FreshFailed) +
                " failed; an idle connection reused after 1.5 s: " + (Reused ? "yes" : "NO"));
}

void ManyKeptAlive(int Port, int Count)
{
    std::vector<int> Fds;
    for (int I = 0; I < Count; ++I)
        if (int Fd = Connect(Port, ClientAddress(I)); Fd >= 0)
            Fds.push_back(Fd);
    // Connections that could not be opened count as failures from the start, so the verdict also
    // demands that all Count connect.
    int Failed = Count - static_cast<int>(Fds.size());
    std::vector<double> Ms = RoundOnAll(Fds, Get("/LabInfo/Info/"), Failed);
    // A second round on the same connections: each must still be open and served after its first
    // answer, for all of them at once.
    std::vector<double> Second = RoundOnAll(Fds, Get("/LabInfo/Info/"), Failed);
    Ms.insert(Ms.end(), Second.begin(), Second.end());
    for (int Fd : Fds)
        ::close(Fd);
    // Only p50 is judged; p99 and max appear in the detail for a reader of the output.
    double P50 = Percentile(Ms, 0.5), Max = Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end());
    Verdict(Failed == 0 && P50 < 1000, "kept-alive clients: two calls each on one connection",
            std::to_string(Count) + " clients, " + std::to_string(Ms.size()) + " answers, p50 " +
                Fmt("%.1f", P50) + " ms, p99 " + Fmt("%.1f", Percentile(Ms, 0.99)) + " ms, max " +
                Fmt("%.1f", Max) + " ms, " + std::to_string(Failed) + " failed");
}

// Count bodies of Bytes each, sent at once; each thread reads its answer's status.
std::vector<int> SendBodies(int Port, int Count, size_t Bytes, const std::string &Path,
                            const std::string &Extra, char Fill, const std::string &Tail)
{
    // Pre-sized, so each thread writes only its own element and nothing reallocates while threads
    // run. 0 stays for a connection that failed or an answer that did not arrive within 30 s.
    std::vector<int> Status(static_cast<size_t>(Count), 0);
    std::vector<std::thread> Threads;
    for (int I = 0; I < Count; ++I)
        Threads.emplace_back([&, I] {
            int Fd = Connect(Port);
            if (Fd < 0)
                return;
            // Content-Length declares the full Bytes, and the body is Bytes minus Tail.size() fill
            // bytes followed by Tail, so the declared and sent lengths match; Tail must not be
            // longer than Bytes. For 31 MB with tail "{}" that is 32 505 854 spaces and then the
            // two braces.
            std::string Head = "POST " + Path +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + Extra +
                               "Content-Length: " + std::to_string(Bytes) + "\r\n\r\n";
            SendAll(Fd, Head);
            std::string Chunk(1024 * 1024, Fill);
            size_t Left = Bytes - Tail.size();
            // A refused body ends the sending early: the answer is read either way.
            while (Left > 0) {
                size_t N = std::min(Left, Chunk.size());
                if (!SendAll(Fd, Chunk.substr(0, N)))
                    break;
                Left -= N;
            }
            // Tail goes out only when the whole fill was sent; after a send failed (the server
            // stopped reading), sending more is pointless and the answer is read as it is.
            if (Left == 0)
                SendAll(Fd, Tail);
            TReader R(Fd);
            TAnswer A;
            if (R.Next(A, 30000))
                Status[static_cast<size_t>(I)] = A.Status;
            ::close(Fd);
        });
    for (auto &T : Threads)
        T.join();
    return Status;
}

std::string StatusCounts(const std::vector<int> &Status)
{
    // The map orders statuses ascending, so 0 comes first: {413, 0, 413} reads "1x no answer, 2x
    // 413".
    std::map<int, int> N;
    for (int S : Status)
        ++N[S];
    std::string Out;
    for (auto [S, C] : N)
        Out += (Out.empty() ? "" : ", ") + std::to_string(C) + "x " + (S ? std::to_string(S) : "no answer");
    return Out;
}

void LargeBodies(const TServerProcess &Server, int Port, const std::string &Token)
{
    const size_t Mb = 1024 * 1024;
    long Before = Server.RssKb();
    std::vector<int> Status;
    // 32 bodies of 31 MB declare about 992 MB in all; a peak within 64 MB of the start is only
    // possible when each is refused from its declared length without its bytes being kept. The 500
    // ms pause lets memory settle before the figure printed as after.
    long Peak = PeakRssDuring(
        Server, [&] { Status = SendBodies(Port, 32, 31 * Mb, "/LabAuth/Login/", "", ' ', "{}"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long After = Server.RssKb();
    bool All413 = std::count(Status.begin(), Status.end(), 413) == static_cast<long>(Status.size());
    Verdict(All413 && Peak - Before < 64 * 1024, "large bodies without a session refused before reading",
            "32 x 31 MB to Login: " + StatusCounts(Status) + "; server RSS " + std::to_string(Before / 1024) +
                " MB before, peak " + std::to_string(Peak / 1024) + " MB, " + std::to_string(After / 1024) +
                " MB after (bound: peak < before + 64 MB)");

    // Signed in, the file operations may take up to 32 MB; only a few are read at a time.
    Before = Server.RssKb();
    // Twelve bodies of 30 MB are 360 MB together, so the 200 MB bound on the peak holds only when
    // just a few of them are held at a time; the fill of spaces and the closing "x" are not JSON,
    // hence 400 for each, and after must come back within 64 MB.
    Peak = PeakRssDuring(Server, [&] {
        Status = SendBodies(Port, 12, 30 * Mb, "/LabQms/SetScan/", "Authorization: Bearer " + Token + "\r\n",
                            ' ', "x");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    After = Server.RssKb();
    bool All400 = std::count(Status.begin(), Status.end(), 400) == static_cast<long>(Status.size());
    Verdict(All400 && Peak - Before < 200 * 1024 && After - Before < 64 * 1024,
            "large bodies from a signed-in user read a few at a time",
            "12 x 30 MB (not JSON) to SetScan: " + StatusCounts(Status) + "; server RSS " +
                std::to_string(Before / 1024) + " MB before, peak " + std::to_string(Peak / 1024) + " MB, " +
                std::to_string(After / 1024) +
                " MB after (bounds: peak < before + 200 MB, after < before + 64 MB)");
    Verdict(FreshCallMs(Port) >= 0, "large bodies: the server still answers", "Info answered");
}

// The compression path: a request that asks for every coding in every way at once (and in a header
// of 20 KB), and the largest answer the server makes, compressed for many clients at once while a
// fresh client's call is timed.
void Compression(const TServerProcess &Server, int Port, const std::string &Token)
{
    const std::string Auth = "Authorization: Bearer " + Token + "\r\n";
    // Three Accept-Encoding fields: one names many codings, one holds odd and malformed weights,
    // and the third repeats a list until the text reaches 20 000 bytes, ending on an empty weight.
    // The verdict accepts no coding or one of zstd, br and gzip, and nothing else.
    std::string Every = "Accept-Encoding: deflate, gzip, x-gzip, br, zstd, compress, identity, *;q=0.5\r\n"
                        "Accept-Encoding: zstd;q=0, br;q=1.0000, gzip;q=abc, ;;;q=, ,,,\r\n"
                        "Accept-Encoding: ";
    while (Every.size() < 20000)
        Every += "gzip;q=0.001, br;q=0, zstd;q=0.5;q=0.7, *;q=";
    Every += "\r\n";
    double Ms = 0;
    TAnswer A = Call(Port, Get("/LabTests/Tests/", Auth + Every), 5000, &Ms);
    const std::string Coding = A.Header("Content-Encoding");
    Verdict(A.Status == 200 && !A.Body.empty() &&
                (Coding.empty() || Coding == "zstd" || Coding == "br" || Coding == "gzip"),
            "compression: every coding asked for at once",
            "status " + std::to_string(A.Status) + ", coding \"" + Coding + "\", " +
                std::to_string(A.Body.size()) + " bytes in " + Fmt("%.0f ms", Ms));

    // The busiest test's every hit: the largest answer there is.
    TAnswer List = Call(Port, Get("/LabTests/Tests/", Auth), 5000);
    // Scans the list as text: each "Id": (5 characters) is read with atoll, then the next "Hits":
    // (7 characters) after it. Hits starts at -1, so the first test with any count, even 0, is
    // taken; a missing "Hits" reads as -1 and never wins, and Busiest stays 0 when no test is
    // listed.
    long long Busiest = 0, Hits = -1;
    for (size_t P = List.Body.find("\"Id\":"); P != std::string::npos; P = List.Body.find("\"Id\":", P + 1)) {
        const long long Id = std::atoll(List.Body.c_str() + P + 5);
        const size_t H = List.Body.find("\"Hits\":", P);
        const long long N = H == std::string::npos ? -1 : std::atoll(List.Body.c_str() + H + 7);
        if (N > Hits)
            Hits = N, Busiest = Id;
    }
    // Limit is the busiest test's hit count, asking for every hit in one answer, and at least 1
    // when the count is 0 or missing.
    const std::string Path = "/LabTests/Events/?TestId=" + std::to_string(Busiest) +
                             "&Limit=" + std::to_string(std::max(Hits, 1LL));
    std::string Sizes;
    size_t Plain = 0;
    bool Held = true;
    // identity comes first so Plain holds the uncompressed size before each coding's body is
    // compared with it; each coding must be named back exactly in Content-Encoding and give a
    // smaller body.
    for (const char *C : {"identity", "gzip", "br", "zstd"}) {
        TAnswer E = Call(Port, Get(Path, Auth + "Accept-Encoding: " + C + "\r\n"), 20000, &Ms);
        const bool Identity = std::string(C) == "identity";
        if (Identity)
            Plain = E.Body.size();
        Held = Held && E.Status == 200 &&
               (Identity ? E.Header("Content-Encoding").empty()
                         : E.Header("Content-Encoding") == C && E.Body.size() < Plain);
        Sizes += std::string(C) + " " + std::to_string(E.Body.size()) + " B in " + Fmt("%.0f ms", Ms) + "; ";
    }
    Verdict(Held, "compression: the largest answer in each coding",
            std::to_string(Hits) + " hits of test " + std::to_string(Busiest) + ": " + Sizes);

    // Sixteen clients fetch it compressed, over and over, for 4 s; a fresh client calls meanwhile.
    std::atomic<bool> Stop{false};
    std::atomic<int> Failed{0}, Done{0};
    std::vector<double> Fresh;
    const long Before = Server.RssKb();
    // The clients start and are joined inside Work, so the memory sampler covers the whole 4 s of
    // load.
    const long Peak = PeakRssDuring(Server, [&] {
        std::vector<std::thread> Clients;
        for (int I = 0; I < 16; ++I)
            Clients.emplace_back([&, I] {
                // Chosen by I % 4, so four of the sixteen threads ask for each entry, the last one
                // naming several codings at once.
                static const char *const Codings[] = {"br", "zstd", "gzip", "deflate, gzip, br, zstd"};
                while (!Stop) {
                    TAnswer E =
                        Call(Port, Get(Path, Auth + "Accept-Encoding: " + Codings[I % 4] + "\r\n"), 20000);
                    if (E.Status != 200)
                        ++Failed;
                    ++Done;
                }
            });
        const auto End = TClock::now() + std::chrono::seconds(4);
        // One fresh call about every 50 ms plus its latency, roughly 80 over the 4 s.
        while (TClock::now() < End) {
            Fresh.push_back(FreshCallMs(Port));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop = true;
        for (auto &T : Clients)
            T.join();
    });
    // Failed fresh calls are stored as -1; they sort first and so cannot raise the p99, which is
    // why they are counted apart and must be zero.
    const long FreshFailed = std::count_if(Fresh.begin(), Fresh.end(), [](double V) { return V < 0; });
    const double P99 = Percentile(Fresh, 0.99);
    Verdict(Failed == 0 && FreshFailed == 0 && P99 < 1000 && Peak - Before < 200 * 1024,
            "compression: 16 clients fetching the largest answer compressed",
            std::to_string(Done.load()) + " answers, " + std::to_string(Failed.load()) +
                " failed; a fresh call meanwhile p99 " + Fmt("%.0f ms", P99) + ", " +
                std::to_string(FreshFailed) + " failed; server RSS " + std::to_string(Before / 1024) +
                " MB before, peak " + std::to_string(Peak / 1024) +
                " MB (bounds: p99 < 1000 ms, peak < before + 200 MB)");
}

void Pipelining(int Port, const std::string &Token)
{
    int Fd = Connect(Port);
    std::string Auth = "Authorization: Bearer " + Token + "\r\n";
    // The three requests go in one write, and the middle one names an operation expected to answer
    // 404; the third must still be answered after it, in order.
    std::string Three =
        Get("/LabInfo/Info/") + Get("/LabTests/Nothing/", Auth) + Get("/LabTests/Tests/", Auth);
    std::vector<int> Got;
    if (Fd >= 0 && SendAll(Fd, Three)) {
        TReader R(Fd);
        TAnswer A;
        // Reading stops at three answers or at the first wait longer than 5 s.
        while (Got.size() < 3 && R.Next(A, 5000))
            Got.push_back(A.Status);
    }
    if (Fd >= 0)
        ::close(Fd);
    std::string Seen;
    for (int S : Got)
        Seen += std::to_string(S) + " ";
    Verdict(Got == std::vector<int>{200, 404, 200}, "pipelining: three GETs in one write",
            "answers " + Seen + "(want 200 404 200, in that order)");
}

void InvalidUtf8(int Port)
{
    struct
    {
        const char *What;
        std::string Request;
    } Cases[] = {
        {"percent-encoded bytes in the path", Get("/LabTests/%FF%FEab%C3/")},
        {"raw bytes in the client header", Get("/LabInfo/Info/", "X-Vorn-Client: Corvane\xff\xfe/0.0.1\r\n")},
        {"raw bytes in the path", Get("/LabTests/\xc3\x28\xe2\x82/")},
    };
    for (auto &C : Cases) {
        TAnswer A = Call(Port, C.Request, 5000);
        // The Content-Type must equal application/json exactly, with no parameters, and the body
        // must contain an "error" member; IsUtf8 then requires that none of the request's stray
        // bytes come back in the answer.
        bool Json =
            A.Header("Content-Type") == "application/json" && A.Body.find("\"error\"") != std::string::npos;
        Verdict(A.Status >= 400 && Json && IsUtf8(A.Body),
                "invalid UTF-8 in a request: " + std::string(C.What),
                "answer " + std::to_string(A.Status) + ", JSON error " + (Json ? "yes" : "NO") +
                    ", body UTF-8 " + (IsUtf8(A.Body) ? "valid" : "INVALID") + ": " + A.Body.substr(0, 100));
    }
}

// Requests whose body a proxy in front would frame differently, each followed by a GET in the
// same write: refused, closed, and the GET never answered.
void Smuggling(int Port)
{
    // Each case is a POST to Info with the given framing fields and body, followed in the same
    // write by a complete GET. Had the server framed the body another way, it would read the GET
    // as a request of its own and answer it.
    const std::string Smuggled = Get("/LabInfo/Info/");
    struct
    {
        const char *What, *Fields, *Body;
        int Status;
    } Cases[] = {
        {"Transfer-Encoding: gzip", "Transfer-Encoding: gzip\r\n", "", 400},
        {"Transfer-Encoding: chunked, identity", "Transfer-Encoding: chunked, identity\r\n", "", 400},
        {"Transfer-Encoding: xchunked with a length", "Transfer-Encoding: xchunked\r\nContent-Length: 5\r\n",
         "", 400},
        {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n", 400},
        {"a chunk size that is not hex", "Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n", 400},
        {"gzip, then chunked", "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", 501},
    };
    for (const auto &C : Cases) {
        int Fd = Connect(Port);
        std::string Request = "POST /LabInfo/Info/ HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(C.Fields) +
                              "\r\n" + C.Body + Smuggled;
        TAnswer A, Next;
        bool Answered = false, SmuggledAnswered = false, Closed = false;
        if (Fd >= 0 && SendAll(Fd, Request)) {
            TReader R(Fd);
            // The smuggled GET gets 2 s to be answered; only when it was not is the connection's
            // close awaited, for up to 12 s.
            Answered = R.Next(A, 5000);
            SmuggledAnswered = Answered && R.Next(Next, 2000);
            Closed = !SmuggledAnswered && R.ClosedWithin(12000);
        }
        if (Fd >= 0)
            ::close(Fd);
        Verdict(
            Answered && A.Status == C.Status && !SmuggledAnswered && Closed,
            "request smuggling: " + std::string(C.What),
            "answer " + (Answered ? std::to_string(A.Status) : std::string("none")) + " (want " +
                std::to_string(C.Status) + "), the request after it " +
                (SmuggledAnswered ? "ANSWERED " + std::to_string(Next.Status) : std::string("not answered")) +
                ", connection " + (Closed ? "closed" : "OPEN"));
    }
}

// Callers without a session open PerSecond connections a second for Seconds, each sending a
// chunked body one byte a second: each is closed by the body deadline of a caller without a
// session, and fresh callers are answered throughout.
void ChunkedTrickle(int Port, int PerSecond, int Seconds)
{
    struct TTrickle
    {
        int Fd;
        TClock::time_point Opened;
        // Seconds from opening until the server closed the connection; -1 while it is still open.
        double ClosedAfter = -1;
    };
    std::vector<TTrickle> All;
    std::vector<double> Fresh;
    int FreshFailed = 0, Refused = 0;
    // A chunked Login body whose first chunk is the single byte "{"; each later drip is the 6
    // bytes "1\r\n \r\n", one more chunk of one space, so the body never ends.
    const std::string Head =
        "POST /LabAuth/Login/ HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n";
    auto Start = TClock::now(), NextOpen = Start, NextDrip = Start + std::chrono::seconds(1),
         NextFresh = Start;
    // New connections open for Seconds; the loop then goes on until every one is closed, but never
    // past Seconds plus 20 s.
    const auto Opening = std::chrono::seconds(Seconds), Bound = Opening + std::chrono::seconds(20);
    size_t Open = 0;
    while (TClock::now() - Start < Bound && (TClock::now() - Start < Opening || Open > 0)) {
        auto Now = TClock::now();
        if (Now - Start < Opening && Now >= NextOpen) {
            // PerSecond / 10 connections every 100 ms: with 150 a second for 3 s that is 15 a
            // batch and 450 in all. When a pass runs late, NextOpen falls behind and the missed
            // batches open in the following passes.
            for (int I = 0; I < PerSecond / 10; ++I) {
                int Fd = Connect(Port, ClientAddress(static_cast<int>(All.size()), 100));
                if (Fd >= 0 && SendAll(Fd, Head)) {
                    All.push_back({Fd, TClock::now()});
                    ++Open;
                } else if (Fd >= 0) {
                    ::close(Fd);
                    ++Refused;
                } else {
                    ++Refused;
                }
            }
            NextOpen += std::chrono::milliseconds(100);
        }
        // Decided once per pass, so every connection still open gets the same drip.
        bool Drip = Now >= NextDrip;
        if (Drip)
            NextDrip += std::chrono::seconds(1);
        for (auto &T : All) {
            if (T.ClosedAfter >= 0)
                continue;
            pollfd P{T.Fd, POLLIN, 0};
            char Buf[512];
            // A readable socket whose recv gives 0 or an error has been closed by the server.
            // Bytes that do arrive (an answer) are read and dropped, and the connection still
            // counts as open until its end of stream.
            if (::poll(&P, 1, 0) > 0 && ::recv(T.Fd, Buf, sizeof Buf, MSG_DONTWAIT) <= 0) {
                T.ClosedAfter = std::chrono::duration<double>(TClock::now() - T.Opened).count();
                ::close(T.Fd);
                --Open;
            } else if (Drip) {
                ::send(T.Fd, "1\r\n \r\n", 6, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        // Fresh calls every 250 ms; a slow one delays the whole pass, drips and openings included.
        if (Now >= NextFresh) {
            double Ms = FreshCallMs(Port);
            Ms < 0 ? ++FreshFailed : (Fresh.push_back(Ms), 0);
            NextFresh += std::chrono::milliseconds(250);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double Longest = 0;
    int StillOpen = 0;
    for (auto &T : All) {
        if (T.ClosedAfter < 0) {
            ++StillOpen;
            ::close(T.Fd);
        }
        // Connections still open hold -1 and so do not raise Longest; StillOpen counts them.
        Longest = std::max(Longest, T.ClosedAfter);
    }
    double Max = Fresh.empty() ? 0 : *std::max_element(Fresh.begin(), Fresh.end());
    // Every connection must have been opened, none may still be open, and each must have been
    // closed within 13 s of its opening.
    Verdict(StillOpen == 0 && Refused == 0 && Longest < 13,
            "chunked trickle: each closed by the deadline of a caller without a session",
            std::to_string(All.size()) + " connections (" + std::to_string(PerSecond) + "/s for " +
                std::to_string(Seconds) + " s) sending a chunk of 1 byte a second; the longest open " +
                Fmt("%.1f", Longest) + " s (bound 13 s), " + std::to_string(StillOpen) + " still open, " +
                std::to_string(Refused) + " not connected");
    Verdict(FreshFailed == 0 && Max < 1000, "chunked trickle: fresh clients answered within 1 s",
            std::to_string(Fresh.size()) + " fresh calls, p50 " + Fmt("%.1f", Percentile(Fresh, 0.5)) +
                " ms, max " + Fmt("%.1f", Max) + " ms, " + std::to_string(FreshFailed) + " failed");
}

// One address opens more connections than it may hold and asks for Info on each: those beyond the
// cap are answered 503 and closed, while another address is served.
void PerAddressCap(int Port, int Count)
{
    // All connections come from one address and are opened before any request goes out; then each
    // in turn asks for Info. Which of them get 200 is up to the server; only the counts are
    // judged.
    const std::string From = "127.0.0.9";
    std::vector<int> Fds;
    for (int I = 0; I < Count; ++I)
        if (int Fd = Connect(Port, From); Fd >= 0)
            Fds.push_back(Fd);
    std::map<int, int> Status;
    int ClosedAfter503 = 0;
    for (int Fd : Fds) {
        TReader R(Fd);
        TAnswer A;
        if (!SendAll(Fd, Get("/LabInfo/Info/")) || !R.Next(A, 5000))
            A.Status = 0;
        ++Status[A.Status];
        // Only a 503 is expected to be followed by a close, within 3 s.
        if (A.Status == 503 && R.ClosedWithin(3000))
            ++ClosedAfter503;
    }
    // Called while all of From's connections are still open, so an answer shows the cap is per
    // address.
    double Other = FreshCallMs(Port);
    for (int Fd : Fds)
        ::close(Fd);
    std::string Seen;
    // Seen is built before the verdict reads Status[200] and Status[503], which would otherwise
    // add zero entries to the map.
    for (auto [S, N] : Status)
        Seen += (Seen.empty() ? "" : ", ") + std::to_string(N) + "x " + (S ? std::to_string(S) : "none");
    // With the default Count of 300, this wants 256 answers of 200 and 44 of 503, each 503
    // followed by a close.
    const int Cap = 256;
    Verdict(static_cast<int>(Fds.size()) == Count && Status[200] == Cap && Status[503] == Count - Cap &&
                ClosedAfter503 == Count - Cap && Other >= 0,
            "connections per address",
            std::to_string(Fds.size()) + " connections from " + From + ": " + Seen + " (want " +
                std::to_string(Cap) + "x 200, the rest 503), " + std::to_string(ClosedAfter503) +
                " closed after the 503; another address " +
                (Other >= 0 ? "answered in " + Fmt("%.1f", Other) + " ms" : std::string("NOT ANSWERED")));
}

void SecondServer(const std::string &Program, const std::string &Dir, int Port)
{
    // The second process uses a folder of its own under Dir, created before Start, and the same
    // port as the running server.
    TServerProcess Second(Program, Dir + "/second");
    std::filesystem::create_directories(Dir + "/second");
    Second.Start({"--listen", "127.0.0.1:" + std::to_string(Port), "--data", Dir + "/second/data",
                  "--seed-password", Password});
    int Code = Second.WaitExit(20000);
    std::string Out = Second.Output();
    size_t Msg = Out.find("cannot listen");
    // The line from "cannot listen" to its end, or NONE; the verdict wants it to say the address
    // is in use and the exit code to be above 0.
    std::string Line = Msg == std::string::npos ? "NONE" : Out.substr(Msg, Out.find('\n', Msg) - Msg);
    bool Alive = FreshCallMs(Port) >= 0;
    Verdict(Code > 0 && Line.find("in use") != std::string::npos && Alive, "a second server on the same port",
            "exit code " + std::to_string(Code) + ", message: " + Line + "; first server " +
                (Alive ? "still answers" : "GONE"));
}

// One HTTPS call with certificate checks on; the status, or 0 when the handshake or call fails.
int TlsCall(int Port, const std::string &CaFile)
{
    // Peer verification against CaFile, with both the SNI name and the checked host name set to
    // localhost, so the handshake succeeds only for a certificate that chains to that CA and names
    // localhost.
    SSL_CTX *Ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(Ctx, CaFile.c_str(), nullptr);
    SSL_CTX_set_verify(Ctx, SSL_VERIFY_PEER, nullptr);
    // Status stays 0 unless a status line is read. When Connect fails, the SSL object is still
    // made and freed, but no handshake is tried.
    int Fd = Connect(Port), Status = 0;
    SSL *S = SSL_new(Ctx);
    SSL_set_fd(S, Fd);
    SSL_set_tlsext_host_name(S, "localhost");
    SSL_set1_host(S, "localhost");
    if (Fd >= 0 && SSL_connect(S) == 1) {
        // Connection: close makes the server end the stream after its answer, which is what ends
        // the SSL_read loop.
        std::string Req = Get("/LabInfo/Info/", "Connection: close\r\n");
        SSL_write(S, Req.data(), static_cast<int>(Req.size()));
        std::string In;
        char Buf[4096];
        int N;
        while ((N = SSL_read(S, Buf, sizeof Buf)) > 0)
            In.append(Buf, static_cast<size_t>(N));
        // The status is the number after the 9 characters of "HTTP/1.1 ".
        if (In.rfind("HTTP/1.1 ", 0) == 0)
            Status = std::atoi(In.c_str() + 9);
    }
    SSL_free(S);
    SSL_CTX_free(Ctx);
    if (Fd >= 0)
        ::close(Fd);
    return Status;
}

void Tls(const std::string &Program, const std::string &Dir)
{
    // The bad pair runs in its own block, so that process is finished before the good one starts.
    TTestPki Pki = TTestPki::Create();
    {
        std::filesystem::create_directories(Dir + "/tls-bad");
        TServerProcess Bad(Program, Dir + "/tls-bad");
        // The CA's certificate with the server's key: each file fine, the pair not.
        Bad.Start({"--listen", "127.0.0.1:0", "--data", Dir + "/tls-bad/data", "--seed-password", Password,
                   "--tls-cert", Pki.CaCertFile, "--tls-key", Pki.ServerKeyFile});
        int Code = Bad.WaitExit(20000);
        std::string Out = Bad.Output();
        // Takes the last line starting "Tavrin demo: " and keeps it only if "TLS" appears before
        // that line's newline; a TLS found only on a later line is past the newline and drops the
        // match.
        size_t Msg = Out.rfind("Tavrin demo: ");
        if (Msg != std::string::npos && Out.find("TLS", Msg) > Out.find('\n', Msg))
            Msg = std::string::npos;
        Verdict(Code == 1 && Msg != std::string::npos, "TLS certificate and key that do not fit",
                "exit code " + std::to_string(Code) + " (want 1), message: " +
                    (Msg == std::string::npos ? "NONE" : Out.substr(Msg, Out.find('\n', Msg) - Msg)));
    }
    std::filesystem::create_directories(Dir + "/tls-good");
    TServerProcess Good(Program, Dir + "/tls-good");
    Good.Start({"--listen", "127.0.0.1:0", "--data", Dir + "/tls-good/data", "--seed-password", Password,
                "--tls-cert", Pki.ServerCertFile, "--tls-key", Pki.ServerKeyFile});
    // WaitListening gives the port, or 0 when the server did not come up; each call is then
    // skipped and reports 0 or -1.
    int Port = Good.WaitListening(20000);
    int Status = Port ? TlsCall(Port, Pki.CaCertFile) : 0;
    // A plain HTTP request on the TLS port must get no HTTP answer, which Call reports as status
    // 0.
    int Plain = Port ? Call(Port, Get("/LabInfo/Info/"), 2000).Status : -1;
    Verdict(Status == 200 && Plain == 0, "TLS with a fitting certificate and key",
            "HTTPS Info answered " + std::to_string(Status) + "; plain HTTP on the TLS port answered " +
                std::to_string(Plain) + " (want none)");
}

// Request heads the server must not take at their word: refused, and the connection closed.
void Heads(int Port)
{
    const std::string Login = "{\"User\":\"approver\",\"Password\":\"" + Password + "\"}";
    // A valid login body sent under a Content-Encoding field; the cases expect 415 for it,
    // whatever coding is named.
    auto Coded = [&](const char *Coding) {
        return "POST /LabAuth/Login/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: " +
               std::string(Coding) + "\r\nContent-Length: " + std::to_string(Login.size()) + "\r\n\r\n" +
               Login;
    };
    struct
    {
        const char *What;
        std::string Request;
        int Status;
    } Cases[] = {
        {"Host: a, b", "GET /LabInfo/Info/ HTTP/1.1\r\nHost: a, b\r\n\r\n", 400},
        {"a body labelled zstd", Coded("zstd"), 415},
        {"a body labelled br", Coded("br"), 415},
    };
    for (const auto &C : Cases) {
        int Fd = Connect(Port);
        TAnswer A;
        bool Answered = false, Closed = false;
        if (Fd >= 0 && SendAll(Fd, C.Request)) {
            TReader R(Fd);
            Answered = R.Next(A, 5000);
            // The close is awaited only after an answer, for up to 12 s; each case needs the
            // answer, its status and the close.
            Closed = Answered && R.ClosedWithin(12000);
        }
        if (Fd >= 0)
            ::close(Fd);
        Verdict(Answered && A.Status == C.Status && Closed, "request heads: " + std::string(C.What),
                "answer " + (Answered ? std::to_string(A.Status) : std::string("none")) + " (want " +
                    std::to_string(C.Status) + "), connection " + (Closed ? "closed" : "OPEN"));
    }
}

// A connection from From whose receive buffer is small: a client that reads nothing holds the
// server's writes at once.
int ConnectNarrow(int Port, const std::string &From, int ReceiveBuffer)
{
    // The source address is bound to From, so the server counts the connection for that address;
    // its local port stays 0 from the zeroed struct, so the system picks one.
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Local{}, A{};
    Local.sin_family = A.sin_family = AF_INET;
    ::inet_pton(AF_INET, From.c_str(), &Local.sin_addr);
    A.sin_port = htons(static_cast<uint16_t>(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Fd < 0)
        return -1;
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    if (::bind(Fd, reinterpret_cast<sockaddr *>(&Local), sizeof Local) != 0 ||
        ::connect(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

// A well-behaved client on an address of its own calls Info and the tests list in turn for Seconds;
// their latencies (ms) and how many failed.
struct TGoodClient
{
    // Latencies in ms of the successful Info calls and tests-list calls, kept apart so each gets
    // its own p99.
    std::vector<double> Info, List;
    int Failed = 0;
    void Run(int Port, const std::string &Token, int Seconds)
    {
        const std::string From = "127.0.0.250";
        const auto End = TClock::now() + std::chrono::seconds(Seconds);
        for (bool Odd = false; TClock::now() < End; Odd = !Odd) {
            const std::string Request =
                Odd ? Get("/LabTests/Tests/", "Authorization: Bearer " + Token + "\r\n")
                    : Get("/LabInfo/Info/");
            const auto T0 = TClock::now();
            TAnswer A;
            // A new connection for each call, so each latency includes connecting and the server
            // has to accept this client while under load.
            int Fd = Connect(Port, From);
            TReader R(Fd);
            const bool Ok = Fd >= 0 && SendAll(Fd, Request) && R.Next(A, 10000) && A.Status == 200;
            if (Fd >= 0)
                ::close(Fd);
            const double Ms = std::chrono::duration<double, std::milli>(TClock::now() - T0).count();
            // The void cast gives both branches the same type, so one expression either records
            // the latency or counts the failure.
            Ok ? (Odd ? List : Info).push_back(Ms) : (void)++Failed;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::string Figures() const
    {
        return "Info p99 " + Fmt("%.1f ms", Percentile(Info, 0.99)) + " (" + std::to_string(Info.size()) +
               " calls), tests list p99 " + Fmt("%.1f ms", Percentile(List, 0.99)) + " (" +
               std::to_string(List.size()) + " calls), " + std::to_string(Failed) + " failed";
    }
};

// Long answers held by their clients, on a server of its own with a test of 24 000 hits: first
// Addresses x PerAddress connections that ask for the whole test in brotli and read nothing, then
// Slow connections that read it at 1.5 KB/s. A well-behaved client calls meanwhile, and alone before.
void HeldAnswers(const std::string &Program, const std::string &Dir, int Addresses, int PerAddress, int Slow)
{
    std::filesystem::create_directories(Dir + "/held");
    TServerProcess Server(Program, Dir + "/held");
    // A server of its own, started with --test-hooks; the AddBurst calls below run against it, and
    // the long answers stay away from the main server's checks.
    Server.Start({"--listen", "127.0.0.1:0", "--data", Dir + "/held/data", "--seed-password", Password,
                  "--test-hooks"});
    const int Port = Server.WaitListening(20000);
    const std::string Admin = Port ? SignIn(Port, "admin") : "";
    const std::string Auth = "Authorization: Bearer " + Admin + "\r\n";
    TAnswer Started =
        Call(Port, Post("/LabTests/Start/", R"({"AgentText":"102","Title":"Held"})", Auth), 5000);
    // The test's id is read with atoll from byte 9 of Start's answer body on; "0" when Start
    // failed.
    const std::string TestId =
        Started.Status == 200 ? std::to_string(std::atoll(Started.Body.c_str() + 9)) : "0";
    bool Ready = Started.Status == 200;
    // Two bursts of 12 000 make the 24 000 hits; the second is skipped when the first failed.
    for (int I = 0; I < 2 && Ready; ++I)
        Ready =
            Call(Port, Post("/LabDemo/AddBurst/", "{\"TestId\":" + TestId + ",\"Count\":12000}", Auth), 20000)
                .Status == 200;
    if (!Ready) {
        Verdict(false, "long answers held by their clients", "no test of 24 000 hits: " + Started.Body);
        return;
    }
    // A limit far above 24 000, so each request asks for the whole test in one answer.
    const std::string Events = "/LabTests/Events/?TestId=" + TestId + "&Limit=1000000";

    TGoodClient Alone;
    // A baseline of 5 s with no attack, printed for comparison but not judged.
    long Peak = PeakRssDuring(Server, [&] { Alone.Run(Port, Admin, 5); });
    std::printf("  without an attack: %s; server RSS peak %ld MB\n", Alone.Figures().c_str(), Peak / 1024);

    // One session for every ten connections, so that the caps of the server, not those of a session,
    // are what they meet.
    std::vector<std::string> Tokens;
    // Held.size() / 10 picks the token, so every ten held connections share one session. With the
    // defaults that is 4 x 250 / 10 + 1 = 101 sign-ins; the slow readers below use the first few.
    for (int I = 0; I < Addresses * PerAddress / 10 + 1; ++I)
        Tokens.push_back(SignIn(Port, "admin"));
    std::vector<int> Held;
    std::map<int, int> Status;
    TGoodClient Attacked;
    Peak = PeakRssDuring(Server, [&] {
        for (int A = 0; A < Addresses; ++A)
            for (int I = 0; I < PerAddress; ++I) {
                const int Fd = ConnectNarrow(Port, "127.0.2." + std::to_string(1 + A), 4096);
                if (Fd < 0 || !SendAll(Fd, Get(Events, "Authorization: Bearer " + Tokens[Held.size() / 10] +
                                                           "\r\nAccept-Encoding: br\r\n"))) {
                    // A key of -1 marks a connection that failed or whose request could not be
                    // sent.
                    ++Status[-1];
                    if (Fd >= 0)
                        ::close(Fd);
                    continue;
                }
                Held.push_back(Fd);
            }
        Attacked.Run(Port, Admin, 8);
    });
    for (int Fd : Held) {
        // Thirteen zeroed bytes for a 12-byte read of "HTTP/1.1 nnn", so atoi stops at the end of
        // the status; a connection with nothing waiting counts as 0.
        char Line[13] = {};
        pollfd P{Fd, POLLIN, 0};
        const bool Head = ::poll(&P, 1, 0) > 0 && ::recv(Fd, Line, 12, MSG_DONTWAIT) == 12;
        ++Status[Head ? std::atoi(Line + 9) : 0];
        ::close(Fd);
    }
    std::string Seen;
    for (auto [S, N] : Status)
        Seen += (Seen.empty() ? "" : ", ") + std::to_string(N) + "x " +
                (S > 0    ? std::to_string(S)
                 : S == 0 ? "no answer yet"
                          : "not connected");
    // The peak bound is on the server's whole resident size, not its growth, and the good client
    // must have had no failure while the held connections were open.
    Verdict(Attacked.Failed == 0 && Percentile(Attacked.Info, 0.99) < 1000 &&
                Percentile(Attacked.List, 0.99) < 1000 && Peak < 600 * 1024,
            "long answers requested and never read: a well-behaved client is served",
            std::to_string(Held.size()) + " connections from " + std::to_string(Addresses) + " addresses (" +
                Seen + "); " + Attacked.Figures() + "; server RSS peak " + std::to_string(Peak / 1024) +
                " MB (bounds: p99 < 1000 ms, peak < 600 MB)");

    // Readers of 1.5 KB/s: each is cut off once it falls below the least read rate.
    std::vector<int> Readers;
    for (int I = 0; I < Slow; ++I) {
        const int Fd = ConnectNarrow(Port, "127.0.3.1", 8192);
        // Without Accept-Encoding, so these answers come uncompressed and much longer; every four
        // readers share one session.
        if (Fd >= 0 && SendAll(Fd, Get(Events, "Authorization: Bearer " + Tokens[I / 4] + "\r\n")))
            Readers.push_back(Fd);
        else if (Fd >= 0)
            ::close(Fd);
    }
    TGoodClient Beside;
    std::vector<std::string> Firsts(Readers.size());
    int Cut = 0;
    double LastCut = 0;
    const auto Start = TClock::now();
    Peak = PeakRssDuring(Server, [&] {
        std::thread Good([&] { Beside.Run(Port, Admin, 10); });
        std::vector<bool> Open(Readers.size(), true);
        // Every 100 ms each reader takes at most 150 bytes, about 1.5 KB a second per connection.
        // A reader counts as cut at its end of stream or at any error other than a would-block;
        // the loop gives up after 40 s.
        while (Cut < static_cast<int>(Readers.size()) && TClock::now() - Start < std::chrono::seconds(40)) {
            for (size_t I = 0; I < Readers.size(); ++I) {
                char Buf[150];
                if (!Open[I])
                    continue;
                const ssize_t N = ::recv(Readers[I], Buf, sizeof Buf, MSG_DONTWAIT);
                // Only the first 12 bytes or so are kept, enough to see the status line.
                if (N > 0 && Firsts[I].size() < 12)
                    Firsts[I].append(Buf, static_cast<size_t>(N));
                if (N == 0 || (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    Open[I] = false;
                    ++Cut;
                    LastCut = std::chrono::duration<double>(TClock::now() - Start).count();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Good.join();
    });
    for (int Fd : Readers)
        ::close(Fd);
    const long Answered = std::count_if(Firsts.begin(), Firsts.end(),
                                        [](const std::string &H) { return H.rfind("HTTP/1.1 200", 0) == 0; });
    // All Slow readers must have connected, been cut and first got a 200 head, and the good client
    // beside them must have had no failure.
    Verdict(Cut == static_cast<int>(Readers.size()) && Cut == Slow && Answered == Slow && Beside.Failed == 0,
            "long answers read at 1.5 KB/s: cut off",
            std::to_string(Answered) + " answered 200, " + std::to_string(Cut) + " of " +
                std::to_string(Slow) + " cut, the last after " + Fmt("%.1f s", LastCut) +
                " (bound 40 s); meanwhile " + Beside.Figures() + "; server RSS peak " +
                std::to_string(Peak / 1024) + " MB");
}

void RaiseDescriptorLimit(rlim_t Need)
{
    rlimit L{};
    // Only the soft limit is raised, and not above the hard limit; a failure of getrlimit or
    // setrlimit leaves the limit as it was.
    if (getrlimit(RLIMIT_NOFILE, &L) == 0 && L.rlim_cur < Need) {
        L.rlim_cur = std::min(Need, L.rlim_max);
        setrlimit(RLIMIT_NOFILE, &L);
    }
}

} // namespace

int main(int Argc, char **Argv)
{
    std::string Program;
    // Only the connection counts for kept-alive and held checks can be set from the command line;
    // the others keep these defaults.
    int Slow = 300, Idle = 300, Kept = 1000, DripSeconds = 9, HeldPerAddress = 250;
    std::string Only;
    for (int I = 1; I < Argc; ++I) {
        std::string A = Argv[I];
        if (A == "--server" && I + 1 < Argc)
            Program = Argv[++I];
        else if (A == "--kept-alive" && I + 1 < Argc)
            Kept = std::atoi(Argv[++I]);
        else if (A == "--held-per-address" && I + 1 < Argc)
            HeldPerAddress = std::atoi(Argv[++I]);
        else if (A == "--only" && I + 1 < Argc)
            Only = std::string(",") + Argv[++I] + ",";
        else {
            // Any argument not understood, or an option without its value, prints the usage and
            // ends with 2.
            std::fprintf(
                stderr,
                "usage: %s [--server PATH-TO-tavrin-demo] [--kept-alive N] [--held-per-address N] [--only "
                "CHECK,...]\n"
                "checks: deep pipelining utf8 smuggling compression slow trickle idle kept peraddress large "
                "second heads held tls\n",
                Argv[0]);
            return 2;
        }
    }
    auto Run = [&](const char *Name) {
        return Only.empty() || Only.find(std::string(",") + Name + ",") != std::string::npos;
    };
    if (Program.empty())
        Program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tavrin-demo";
    // Room for the largest checks' connections: the 4 stands for the four addresses HeldAnswers
    // uses, and 256 leaves headroom. With the defaults that is 1000 + 300 + 300 + 1000 + 256 =
    // 2856.
    RaiseDescriptorLimit(static_cast<rlim_t>(Kept + Slow + Idle + 4 * HeldPerAddress + 256));

    // A writable array, since mkdtemp replaces the X's in place.
    char Template[] = "/tmp/tavrin-hostile-XXXXXX";
    if (!::mkdtemp(Template)) {
        std::perror("mkdtemp");
        return 2;
    }
    std::string Dir = Template;
    int Code = 0;
    {
        // The main server's object lives only in this block; it is gone before the held and TLS
        // checks start their own servers.
        TServerProcess Server(Program, Dir);
        Server.Start({"--listen", "127.0.0.1:0", "--data", Dir + "/data", "--seed-password", Password});
        int Port = Server.WaitListening(20000);
        if (Port == 0) {
            std::fprintf(stderr, "tavrin-demo did not start:\n%s\n", Server.Output().c_str());
            Code = 2;
        } else {
            std::printf("tavrin-demo (pid %d) on 127.0.0.1:%d\n", static_cast<int>(Server.Pid()), Port);
            // The approver's token serves the checks that need a session; when the sign-in fails
            // the verdict records it and those checks still run.
            std::string Approver = SignIn(Port, "approver");
            Verdict(!Approver.empty(), "sign-in of the approver",
                    Approver.empty() ? "FAILED" : "token received");
            // The checks run in this fixed order whatever the order of names given to --only.
            if (Run("deep"))
                DeepNesting(Port, Approver);
            if (Run("pipelining"))
                Pipelining(Port, Approver);
            if (Run("utf8"))
                InvalidUtf8(Port);
            if (Run("smuggling"))
                Smuggling(Port);
            if (Run("compression"))
                Compression(Server, Port, Approver);
            if (Run("slow"))
                SlowHeaders(Port, Slow, DripSeconds);
            if (Run("trickle"))
                ChunkedTrickle(Port, 150, 3);
            if (Run("idle"))
                IdleKeepAlive(Port, Idle);
            if (Run("kept"))
                ManyKeptAlive(Port, Kept);
            if (Run("peraddress"))
                PerAddressCap(Port, 300);
            if (Run("large"))
                LargeBodies(Server, Port, Approver);
            if (Run("second"))
                SecondServer(Program, Dir, Port);
            if (Run("heads"))
                Heads(Port);
            // A last call after every check run against this server.
            Verdict(Server.Pid() > 0 && FreshCallMs(Port) >= 0, "the server lived through all of it",
                    "Info answered at the end");
        }
    }
    // Runs even when the main server did not start, since it starts a server of its own.
    if (Run("held"))
        HeldAnswers(Program, Dir, 4, HeldPerAddress, 10);
    // A throw from setting up the PKI or the TLS servers becomes one failed check instead of
    // ending the program.
    try {
        if (Run("tls"))
            Tls(Program, Dir);
    } catch (const std::exception &E) {
        Verdict(false, "TLS checks", E.what());
    }
    std::error_code Ec;
    std::filesystem::remove_all(Dir, Ec);
    std::printf("%s: %d check(s) did not hold\n", Failures ? "FAILED" : "all held", Failures);
    // A server that did not start (2) wins over failed checks (1); 0 only when all held.
    return Code ? Code : Failures ? 1 : 0;
}
