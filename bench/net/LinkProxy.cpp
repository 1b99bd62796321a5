// A far link on loopback: a TCP proxy between a client and a server that delays every byte by a
// fixed time each way and shares one bandwidth limit per direction among all its connections, as one
// office's line to a lab server far away would. It counts the bytes it passes, and can drop the link
// (every connection reset, new ones refused) and bring it back, on a signal.
//
//   corvane_link_proxy --to HOST:PORT [--listen HOST:PORT] [--delay-ms N] [--rate-kbs N] [--stats FILE]
//
// It prints "listening on HOST:PORT" once ready. SIGUSR1 drops the link, SIGUSR2 brings it back.
// With --stats it writes "down_bytes up_bytes connections link" to FILE (atomically) every 100 ms:
// down is towards the client, up towards the server. SIGTERM or SIGINT ends it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

volatile sig_atomic_t GStop = 0;
volatile sig_atomic_t GDown = 0;

struct TOptions
{
    std::string ListenHost = "127.0.0.1";
    int ListenPort = 0;
    std::string ToHost;
    int ToPort = 0;
    int DelayMs = 75;
    long RateKBs = 2500; // kilobytes (1000 B) per second each way; 0 for no limit
    std::string StatsFile;
};

void Usage(FILE *To)
{
    std::fprintf(
        To, "usage: corvane_link_proxy --to HOST:PORT [--listen HOST:PORT] [--delay-ms N] [--rate-kbs N]\n"
            "                          [--stats FILE]\n"
            "A TCP proxy on loopback that delays each direction by N ms (default 75) and limits each\n"
            "direction to N kB/s (default 2500, 0 for none). SIGUSR1 drops the link (connections reset,\n"
            "new ones refused), SIGUSR2 brings it back. --stats FILE is rewritten every 100 ms with\n"
            "\"down_bytes up_bytes connections up|down\" (down: towards the client).\n");
}

bool SplitHostPort(const std::string &Text, std::string &Host, int &Port)
{
    const size_t Colon = Text.rfind(':');
    if (Colon == std::string::npos)
        return false;
    Host = Text.substr(0, Colon);
    char *End = nullptr;
    const long P = std::strtol(Text.c_str() + Colon + 1, &End, 10);
    if (*End != '\0' || P < 0 || P > 65535)
        return false;
    Port = static_cast<int>(P);
    return true;
}

// The traffic of one direction of the link: every connection's bytes of that direction draw on it.
struct TBucket
{
    double RateBps = 0; // 0: no limit
    double Tokens = 0;
    TClock::time_point Last = TClock::now();
    void Refill(TClock::time_point Now)
    {
        if (RateBps <= 0)
            return;
        const double Secs = std::chrono::duration<double>(Now - Last).count();
        Last = Now;
        // A burst of at most 20 ms of traffic, so that the rate holds at every scale a call sees.
        Tokens = std::min(RateBps * 0.02, Tokens + Secs * RateBps);
    }
    size_t Allow(size_t Want) const
    {
        return RateBps <= 0 ? Want : std::min(Want, static_cast<size_t>(Tokens));
    }
    void Take(size_t N)
    {
        if (RateBps > 0)
            Tokens -= static_cast<double>(N);
    }
    // When enough tokens for one segment will be there.
    TClock::time_point Ready(TClock::time_point Now) const
    {
        if (RateBps <= 0 || Tokens >= 1400)
            return Now;
        return Now + std::chrono::microseconds(static_cast<long>((1400 - Tokens) / RateBps * 1e6));
    }
};

struct TChunk
{
    TClock::time_point Due;
    std::string Bytes;
    size_t Sent = 0;
};

// Bytes read from From wait until their time has come, then go to To as the bucket allows.
struct TPipe
{
    int From = -1, To = -1;
    std::deque<TChunk> Queue;
    bool FromClosed = false; // From ended: once Queue is empty, To gets a half close
    bool ShutDone = false;
    size_t Queued() const
    {
        size_t N = 0;
        for (const TChunk &C : Queue)
            N += C.Bytes.size() - C.Sent;
        return N;
    }
};

struct TConn
{
    int Client = -1, Server = -1;
    TPipe Up, Down; // Up: client to server
    bool Dead = false;
};

void SetNonBlocking(int Fd)
{
    fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
    const int One = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
}

// A reset rather than an orderly close: what a client sees when the line drops under it.
void Reset(int Fd)
{
    if (Fd < 0)
        return;
    linger L{1, 0};
    setsockopt(Fd, SOL_SOCKET, SO_LINGER, &L, sizeof L);
    close(Fd);
}

int ConnectTo(const std::string &Host, int Port)
{
    const int Fd = socket(AF_INET, SOCK_STREAM, 0);
    if (Fd < 0)
        return -1;
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    if (inet_pton(AF_INET, Host.c_str(), &A.sin_addr) != 1 ||
        connect(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0) {
        close(Fd);
        return -1;
    }
    SetNonBlocking(Fd);
    return Fd;
}

void WriteStats(const std::string &File, uint64_t Down, uint64_t Up, size_t Conns, bool LinkUp)
{
    if (File.empty())
        return;
    const std::string Tmp = File + ".tmp";
    if (FILE *F = std::fopen(Tmp.c_str(), "w")) {
        std::fprintf(F, "%llu %llu %zu %s\n", static_cast<unsigned long long>(Down),
                     static_cast<unsigned long long>(Up), Conns, LinkUp ? "up" : "down");
        std::fclose(F);
        std::rename(Tmp.c_str(), File.c_str());
    }
}

} // namespace

int main(int Argc, char **Argv)
{
    TOptions O;
    for (int I = 1; I < Argc; ++I) {
        const std::string A = Argv[I];
        auto Next = [&]() -> std::string {
            if (I + 1 >= Argc) {
                Usage(stderr);
                std::exit(2);
            }
            return Argv[++I];
        };
        if (A == "--help" || A == "-h") {
            Usage(stdout);
            return 0;
        } else if (A == "--listen") {
            if (!SplitHostPort(Next(), O.ListenHost, O.ListenPort)) {
                Usage(stderr);
                return 2;
            }
        } else if (A == "--to") {
            if (!SplitHostPort(Next(), O.ToHost, O.ToPort)) {
                Usage(stderr);
                return 2;
            }
        } else if (A == "--delay-ms")
            O.DelayMs = std::atoi(Next().c_str());
        else if (A == "--rate-kbs")
            O.RateKBs = std::atol(Next().c_str());
        else if (A == "--stats")
            O.StatsFile = Next();
        else {
            Usage(stderr);
            return 2;
        }
    }
    if (O.ToHost.empty() || O.DelayMs < 0 || O.RateKBs < 0) {
        Usage(stderr);
        return 2;
    }

    signal(SIGPIPE, SIG_IGN);
    struct sigaction Sa
    {
    };
    Sa.sa_handler = [](int S) {
        if (S == SIGUSR1)
            GDown = 1;
        else if (S == SIGUSR2)
            GDown = 0;
        else
            GStop = 1;
    };
    sigaction(SIGUSR1, &Sa, nullptr);
    sigaction(SIGUSR2, &Sa, nullptr);
    sigaction(SIGTERM, &Sa, nullptr);
    sigaction(SIGINT, &Sa, nullptr);

    const int Listener = socket(AF_INET, SOCK_STREAM, 0);
    const int One = 1;
    setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    sockaddr_in LA{};
    LA.sin_family = AF_INET;
    LA.sin_port = htons(static_cast<uint16_t>(O.ListenPort));
    if (inet_pton(AF_INET, O.ListenHost.c_str(), &LA.sin_addr) != 1 ||
        bind(Listener, reinterpret_cast<sockaddr *>(&LA), sizeof LA) != 0 || listen(Listener, 64) != 0) {
        std::fprintf(stderr, "cannot listen on %s:%d: %s\n", O.ListenHost.c_str(), O.ListenPort,
                     std::strerror(errno));
        return 1;
    }
    SetNonBlocking(Listener);
    socklen_t Len = sizeof LA;
    getsockname(Listener, reinterpret_cast<sockaddr *>(&LA), &Len);
    std::printf("listening on %s:%d\n", O.ListenHost.c_str(), ntohs(LA.sin_port));
    std::fflush(stdout);

    const auto Delay = std::chrono::milliseconds(O.DelayMs);
    TBucket UpBucket, DownBucket;
    UpBucket.RateBps = DownBucket.RateBps = static_cast<double>(O.RateKBs) * 1000.0;
    std::vector<std::unique_ptr<TConn>> Conns;
    uint64_t DownBytes = 0, UpBytes = 0;
    bool WasDown = false;
    auto NextStats = TClock::now();
    std::vector<char> Buf(64 * 1024);

    while (!GStop) {
        const auto Now = TClock::now();
        const bool Down = GDown != 0;
        if (Down && !WasDown) {
            for (auto &C : Conns) {
                Reset(C->Client);
                Reset(C->Server);
            }
            Conns.clear();
        }
        WasDown = Down;
        UpBucket.Refill(Now);
        DownBucket.Refill(Now);

        // Send what is due, as the buckets allow.
        auto Flush = [&](TPipe &P, TBucket &B, uint64_t &Count, bool &Dead) {
            while (!P.Queue.empty() && P.Queue.front().Due <= Now) {
                TChunk &C = P.Queue.front();
                const size_t Want = B.Allow(C.Bytes.size() - C.Sent);
                if (Want == 0)
                    return;
                const ssize_t N = send(P.To, C.Bytes.data() + C.Sent, Want, MSG_NOSIGNAL);
                if (N < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        Dead = true;
                    return;
                }
                B.Take(static_cast<size_t>(N));
                Count += static_cast<uint64_t>(N);
                C.Sent += static_cast<size_t>(N);
                if (C.Sent < C.Bytes.size())
                    return;
                P.Queue.pop_front();
            }
            if (P.Queue.empty() && P.FromClosed && !P.ShutDone) {
                shutdown(P.To, SHUT_WR);
                P.ShutDone = true;
            }
        };
        for (auto &C : Conns) {
            Flush(C->Up, UpBucket, UpBytes, C->Dead);
            Flush(C->Down, DownBucket, DownBytes, C->Dead);
            if (C->Up.ShutDone && C->Down.ShutDone)
                C->Dead = true;
        }
        for (auto &C : Conns)
            if (C->Dead) {
                close(C->Client);
                close(C->Server);
            }
        Conns.erase(std::remove_if(Conns.begin(), Conns.end(), [](const auto &C) { return C->Dead; }),
                    Conns.end());

        if (Now >= NextStats) {
            WriteStats(O.StatsFile, DownBytes, UpBytes, Conns.size(), !Down);
            NextStats = Now + std::chrono::milliseconds(100);
        }

        // Sleep until a socket is ready, a chunk falls due or tokens come, at most 100 ms.
        auto Wake = NextStats;
        for (auto &C : Conns)
            for (TPipe *P : {&C->Up, &C->Down})
                if (!P->Queue.empty())
                    Wake = std::min(Wake, std::max(P->Queue.front().Due,
                                                   (P == &C->Up ? UpBucket : DownBucket).Ready(Now)));
        std::vector<pollfd> Fds;
        Fds.push_back({Listener, POLLIN, 0});
        for (auto &C : Conns) {
            // Reading stops while much is still queued, so that a slow direction holds its sender back.
            Fds.push_back({C->Client,
                           static_cast<short>(C->Up.FromClosed || C->Up.Queued() > (1 << 20) ? 0 : POLLIN),
                           0});
            Fds.push_back(
                {C->Server,
                 static_cast<short>(C->Down.FromClosed || C->Down.Queued() > (1 << 20) ? 0 : POLLIN), 0});
        }
        const int Timeout = static_cast<int>(std::clamp<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Wake - Now).count(), 0, 100));
        if (poll(Fds.data(), Fds.size(), Timeout) < 0 && errno != EINTR)
            break;

        const auto ReadAt = TClock::now();
        if (Fds[0].revents & POLLIN) {
            for (;;) {
                const int Fd = accept(Listener, nullptr, nullptr);
                if (Fd < 0)
                    break;
                if (GDown) {
                    Reset(Fd);
                    continue;
                }
                const int S = ConnectTo(O.ToHost, O.ToPort);
                if (S < 0) {
                    Reset(Fd);
                    continue;
                }
                SetNonBlocking(Fd);
                auto C = std::make_unique<TConn>();
                C->Client = Fd;
                C->Server = S;
                C->Up.From = Fd;
                C->Up.To = S;
                C->Down.From = S;
                C->Down.To = Fd;
                Conns.push_back(std::move(C));
            }
        }
        for (size_t I = 0; I + 1 < Fds.size() && I / 2 < Conns.size(); I += 2) {
            TConn &C = *Conns[I / 2];
            for (int Side = 0; Side < 2; ++Side) {
                const pollfd &P = Fds[1 + I + static_cast<size_t>(Side)];
                TPipe &Pipe = Side == 0 ? C.Up : C.Down;
                if (!(P.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t N = recv(P.fd, Buf.data(), Buf.size(), 0);
                if (N > 0)
                    Pipe.Queue.push_back(
                        {ReadAt + Delay, std::string(Buf.data(), static_cast<size_t>(N)), 0});
                else if (N == 0)
                    Pipe.FromClosed = true;
                else if (errno != EAGAIN && errno != EWOULDBLOCK)
                    C.Dead = true;
            }
        }
    }
    WriteStats(O.StatsFile, DownBytes, UpBytes, 0, !GDown);
    for (auto &C : Conns) {
        close(C->Client);
        close(C->Server);
    }
    close(Listener);
    return 0;
}
