/*
 * Speaks HTTP over plain TCP sockets for tests that need byte-exact requests, and runs server
 * binaries as child processes. Connect opens a loopback connection, optionally from a chosen local
 * address, and SendAll writes the raw bytes. TReader keeps one receive buffer per connection, so
 * Next can split answers that arrive together, as with pipelining, and bytes read by ClosedWithin
 * are kept. Call puts these together for one request on a fresh connection. TServerProcess starts
 * a program with its output in a log, reads the listening port from that log, and stops it with
 * SIGTERM, then SIGKILL.
 */
#include "RawHttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace rawhttp {

// Returns -1, with the socket closed, if any step fails. A non-empty From is bound as the local
// address with port 0, so the system picks the port and the server sees the connection coming from
// From. A From that is not a dotted IPv4 address fails.
int Connect(int Port, const std::string &From)
{
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        return -1;
    if (!From.empty()) {
        sockaddr_in Local{};
        Local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, From.c_str(), &Local.sin_addr) != 1 ||
            ::bind(Fd, reinterpret_cast<sockaddr *>(&Local), sizeof Local) != 0) {
            ::close(Fd);
            return -1;
        }
    }
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0) {
        ::close(Fd);
        return -1;
    }
    // Nagle's algorithm is turned off so that small writes go out at once; a failure to set the
    // option is ignored.
    int One = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    return Fd;
}

std::string ClientAddress(int I, int Per)
{
    // Groups of Per consecutive indices share one address in 127.0.1.x. With I = 120 and Per = 50,
    // 120 / 50 = 2, giving 127.0.1.3. The % 250 applies to I / Per, so after 250 groups the
    // addresses start again at 127.0.1.1.
    return "127.0.1." + std::to_string(1 + I / Per % 250);
}

bool SendAll(int Fd, const std::string &Bytes)
{
    // send may write less than asked, so it is repeated from where it stopped. MSG_NOSIGNAL makes
    // a closed peer return an error instead of raising SIGPIPE, and an error or a zero write
    // returns false.
    size_t Sent = 0;
    while (Sent < Bytes.size()) {
        ssize_t N = ::send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
        if (N <= 0)
            return false;
        Sent += static_cast<size_t>(N);
    }
    return true;
}

std::string TAnswer::Header(const std::string &Name) const
{
    std::istringstream In(Headers);
    std::string Line;
    while (std::getline(In, Line)) {
        size_t Colon = Line.find(':');
        // The name must end right at the colon and match regardless of case, so Content-Type does
        // not match a Content-Type-Options line. The first match wins, and an absent header and an
        // empty one both give an empty string.
        if (Colon == Name.size() && ::strncasecmp(Line.data(), Name.data(), Name.size()) == 0) {
            std::string V = Line.substr(Colon + 1);
            while (!V.empty() && (V.front() == ' ' || V.front() == '\t'))
                V.erase(0, 1);
            while (!V.empty() && (V.back() == '\r' || V.back() == ' '))
                V.pop_back();
            return V;
        }
    }
    return {};
}

bool TReader::Fill(TClock::time_point Deadline)
{
    // Fails when the deadline has passed, when poll times out or errs, or when the peer has closed
    // or recv errs; otherwise it appends up to 16 KB to the buffer.
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    if (Left <= 0)
        return false;
    pollfd P{FFd, POLLIN, 0};
    if (::poll(&P, 1, static_cast<int>(Left)) <= 0)
        return false;
    char Chunk[16384];
    ssize_t N = ::recv(FFd, Chunk, sizeof Chunk, 0);
    if (N <= 0)
        return false;
    FBuf.append(Chunk, static_cast<size_t>(N));
    return true;
}

bool TReader::Next(TAnswer &Out, int TimeoutMs, bool HeadRequest)
{
    auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    size_t End;
    // One deadline covers the whole answer, head and body.
    while ((End = FBuf.find("\r\n\r\n")) == std::string::npos)
        if (!Fill(Deadline))
            return false;
    // Head keeps the CRLF of the last header, so Headers is a list of complete lines.
    std::string Head = FBuf.substr(0, End + 2);
    size_t LineEnd = Head.find("\r\n");
    std::string StatusLine = Head.substr(0, LineEnd);
    Out = TAnswer();
    Out.Headers = Head.substr(LineEnd + 2);
    // For "HTTP/1.1 404 Not Found", Sp1 is 8 and Status is 404; Reason is everything after the
    // second space, "Not Found".
    size_t Sp1 = StatusLine.find(' '), Sp2 = StatusLine.find(' ', Sp1 + 1);
    if (Sp1 == std::string::npos)
        return false;
    Out.Status = std::atoi(StatusLine.c_str() + Sp1 + 1);
    Out.Reason = Sp2 == std::string::npos ? "" : StatusLine.substr(Sp2 + 1);
    // Only this answer's head is removed; the bytes after it stay for the body and for later
    // answers.
    FBuf.erase(0, End + 4);
    // An interim answer such as 100 Continue is dropped and the next one read, with a fresh
    // timeout.
    if (Out.Status < 200)
        return Next(Out, TimeoutMs, HeadRequest); // an interim answer (100 Continue)
    std::string Cl = Out.Header("Content-Length");
    // A HEAD answer, or one without Content-Length, has no body read. Chunked answers are not
    // decoded, and a Content-Length that is not a number makes stoul throw.
    size_t Length = HeadRequest || Cl.empty() ? 0 : std::stoul(Cl);
    while (FBuf.size() < Length)
        if (!Fill(Deadline))
            return false;
    Out.Body = FBuf.substr(0, Length);
    FBuf.erase(0, Length);
    return true;
}

bool TReader::ClosedWithin(int TimeoutMs)
{
    // Data that arrives is kept in the buffer and the wait goes on; only end of stream or a
    // receive error counts as closed. poll gets at least 1 ms so the last moments do not spin.
    auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    while (TClock::now() < Deadline) {
        auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
        pollfd P{FFd, POLLIN, 0};
        if (::poll(&P, 1, static_cast<int>(std::max<long long>(Left, 1))) <= 0)
            continue;
        char Chunk[4096];
        ssize_t N = ::recv(FFd, Chunk, sizeof Chunk, 0);
        if (N <= 0)
            return true;
        FBuf.append(Chunk, static_cast<size_t>(N));
    }
    return false;
}

TAnswer Call(int Port, const std::string &Request, int TimeoutMs, double *Ms)
{
    // Status keeps its default when no connection is made, and is set to 0 when sending or reading
    // fails. A request starting with HEAD is read without a body. Ms, when given, is the whole
    // time, connect included.
    auto T0 = TClock::now();
    TAnswer A;
    int Fd = Connect(Port);
    if (Fd >= 0) {
        TReader R(Fd);
        if (!SendAll(Fd, Request) || !R.Next(A, TimeoutMs, Request.rfind("HEAD ", 0) == 0))
            A.Status = 0;
        ::close(Fd);
    }
    if (Ms)
        *Ms = std::chrono::duration<double, std::milli>(TClock::now() - T0).count();
    return A;
}

// Extra must be complete header lines, each ending in CRLF, since the blank line is added after
// it.
std::string Get(const std::string &Path, const std::string &Extra)
{
    return "GET " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Extra + "\r\n";
}

std::string Post(const std::string &Path, const std::string &Body, const std::string &Extra)
{
    // Content-Length is taken from Body, so the declared length always matches what is sent.
    return "POST " + Path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(Body.size()) + "\r\n" + Extra + "\r\n" + Body;
}

bool IsUtf8(const std::string &Text)
{
    auto *P = reinterpret_cast<const unsigned char *>(Text.data());
    auto *End = P + Text.size();
    while (P < End) {
        unsigned char B = *P;
        // The lead byte sets the length, and C0, C1 and F5 to FF are never leads. The second
        // byte's range is narrowed after E0 and F0 to refuse overlong forms, after ED to refuse
        // surrogates, and after F4 to stop above U+10FFFF. So ED A0 80 fails, as A0 is above 9F.
        size_t Len = B < 0x80                 ? 1
                     : B >= 0xC2 && B <= 0xDF ? 2
                     : B >= 0xE0 && B <= 0xEF ? 3
                     : B >= 0xF0 && B <= 0xF4 ? 4
                                              : 0;
        if (Len == 0 || static_cast<size_t>(End - P) < Len)
            return false;
        unsigned char Lo = B == 0xE0 ? 0xA0 : B == 0xF0 ? 0x90 : 0x80;
        unsigned char Hi = B == 0xED ? 0x9F : B == 0xF4 ? 0x8F : 0xBF;
        for (size_t I = 1; I < Len; ++I)
            if (P[I] < (I == 1 ? Lo : 0x80) || P[I] > (I == 1 ? Hi : 0xBF))
                return false;
        P += Len;
    }
    return true;
}

// The log goes to WorkDir/server.log, so WorkDir must exist before Start.
TServerProcess::TServerProcess(std::string Program, std::string WorkDir)
    : FProgram(std::move(Program)), FLog(std::move(WorkDir) + "/server.log")
{
}

TServerProcess::~TServerProcess()
{
    Stop();
}

void TServerProcess::Start(const std::vector<std::string> &Args)
{
    std::vector<std::string> All = {FProgram};
    All.insert(All.end(), Args.begin(), Args.end());
    // Argv points into the strings of All, which live until the spawn returns.
    std::vector<char *> Argv;
    for (auto &A : All)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Fa;
    posix_spawn_file_actions_init(&Fa);
    // Standard input is /dev/null, standard output is the truncated log, and standard error is a
    // copy of it. posix_spawn does not search PATH, so the program must be given as a path.
    posix_spawn_file_actions_addopen(&Fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Fa, 1, FLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&Fa, 1, 2);
    int Rc = posix_spawn(&FPid, Argv[0], &Fa, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Fa);
    if (Rc != 0) {
        FPid = -1;
        throw std::runtime_error("Cannot run " + FProgram + ": " + std::strerror(Rc));
    }
}

// Rereads the whole log on each call; the result is empty when the log cannot be opened.
std::string TServerProcess::Output() const
{
    std::ifstream In(FLog, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

int TServerProcess::WaitListening(int TimeoutMs)
{
    auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    while (TClock::now() < Deadline && FPid > 0) {
        std::string Out = Output();
        size_t Pos = Out.find("listening on http");
        size_t Colon = Pos == std::string::npos ? std::string::npos : Out.find(':', Out.find("://", Pos) + 3);
        size_t End = Colon == std::string::npos ? std::string::npos : Out.find('/', Colon);
        if (End != std::string::npos)
            return std::stoi(Out.substr(Colon + 1, End - Colon - 1));
        int Status = 0;
        if (waitpid(FPid, &Status, WNOHANG) == FPid) {
            FPid = -1;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

int TServerProcess::WaitExit(int TimeoutMs)
{
    auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    // Gives the exit code, or 128 plus the signal for a process killed by one. It gives -1 when
    // the deadline passes, after stopping the process, or when none is running.
    while (FPid > 0) {
        int Status = 0;
        if (waitpid(FPid, &Status, WNOHANG) == FPid) {
            FPid = -1;
            return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        }
        if (TClock::now() > Deadline) {
            Stop();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void TServerProcess::Stop()
{
    // FPid is -1 after any stop or reaped exit, so a second Stop, as the destructor makes, does
    // nothing.
    if (FPid <= 0)
        return;
    ::kill(FPid, SIGTERM);
    auto Deadline = TClock::now() + std::chrono::seconds(5);
    int Status = 0;
    // SIGTERM gets 5 s to end the process before SIGKILL and a blocking wait.
    while (waitpid(FPid, &Status, WNOHANG) == 0) {
        if (TClock::now() > Deadline) {
            ::kill(FPid, SIGKILL);
            waitpid(FPid, &Status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FPid = -1;
}

long TServerProcess::RssKb() const
{
    // Resident memory in kB, as VmRSS in /proc reports it; -1 when the line or the process is not
    // found. atol stops at the " kB" after the number.
    std::ifstream In("/proc/" + std::to_string(FPid) + "/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind("VmRSS:", 0) == 0)
            return std::atol(Line.c_str() + 6);
    return -1;
}

} // namespace rawhttp
