#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// HTTP/1.1 at the byte level over loopback sockets, for checks that need what a well-behaved
// client library never does: half-sent headers, pipelined writes, raw bytes, idle connections.
namespace rawhttp {

using TClock = std::chrono::steady_clock;

// A blocking connection to 127.0.0.1:Port with TCP_NODELAY; -1 when it fails. From, when given,
// is the loopback address it comes from (any of 127.0.0.0/8), as if from another client machine.
int Connect(int Port, const std::string &From = "");
// The I-th of many client addresses on the loopback network, Per to each address.
std::string ClientAddress(int I, int Per = 200);
bool SendAll(int Fd, const std::string &Bytes);

struct TAnswer
{
    int Status = 0;
    std::string Reason, Headers, Body;
    std::string Header(const std::string &Name) const; // case-insensitive, "" when absent
};

// Reads answers from one connection, keeping what arrives beyond one answer for the next.
class TReader
{
public:
    explicit TReader(int Fd) : FFd(Fd) {}
    // False when the connection closes or TimeoutMs passes before a whole answer arrives.
    bool Next(TAnswer &Out, int TimeoutMs, bool HeadRequest = false);
    // True when the server closed the connection (EOF or reset) within TimeoutMs.
    bool ClosedWithin(int TimeoutMs);

private:
    bool Fill(TClock::time_point Deadline);
    int FFd;
    std::string FBuf;
};

// One request on a fresh connection; Status 0 when no answer came within TimeoutMs.
TAnswer Call(int Port, const std::string &Request, int TimeoutMs, double *Ms = nullptr);
std::string Get(const std::string &Path, const std::string &Extra = "");
std::string Post(const std::string &Path, const std::string &Body, const std::string &Extra = "");

bool IsUtf8(const std::string &Text);

// A tavrin-demo process with its output in a file.
class TServerProcess
{
public:
    TServerProcess(std::string Program, std::string WorkDir);
    ~TServerProcess(); // stops it
    TServerProcess(const TServerProcess &) = delete;
    TServerProcess &operator=(const TServerProcess &) = delete;

    void Start(const std::vector<std::string> &Args);
    // The port from the "listening" line; 0 when the process ended or TimeoutMs passed first.
    int WaitListening(int TimeoutMs);
    // The exit code; -1 when still running after TimeoutMs (it is then killed).
    int WaitExit(int TimeoutMs);
    void Stop();
    pid_t Pid() const { return FPid; }
    std::string Output() const;
    long RssKb() const; // VmRSS from /proc; -1 when unreadable

private:
    std::string FProgram, FLog;
    pid_t FPid = -1;
};

} // namespace rawhttp
