#pragma once

#include <string>

// A port on 127.0.0.1 that never answers, for calls that must fail or hang without a server: a dead
// port is bound but not listened on, so a connection is refused at once; a silent one listens, so
// the kernel completes the TCP handshake, and then says nothing, so a TLS handshake or a request
// waits for good. Closed with the object.
class TLoopbackPort
{
public:
    enum class TKind
    {
        Dead,
        Silent
    };
    explicit TLoopbackPort(TKind Kind);
    ~TLoopbackPort();
    TLoopbackPort(const TLoopbackPort &) = delete;
    TLoopbackPort &operator=(const TLoopbackPort &) = delete;

    int Port() const { return FPort; }
    std::string Url(const char *Scheme = "http") const;

    // Silent only: waits up to Ms for a client to connect and send its first bytes (a TLS client's
    // hello, say), taking the connection without answering it; true when they came.
    bool WaitForFirstBytes(int Ms);

private:
    int FFd = -1;
    int FTaken = -1;
    int FPort = 0;
};
