/*
 * Opens a loopback TCP socket on a port chosen by the kernel and listens on it only for the silent
 * kind. WaitForFirstBytes later accepts one client on that socket and checks whether it sent
 * anything. The destructor closes both descriptors.
 */
#include "LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool Readable(int Fd, int Ms)
{
    pollfd P{Fd, POLLIN, 0};
    // A timeout or a poll error gives false.
    return ::poll(&P, 1, Ms) == 1 && (P.revents & POLLIN) != 0;
}

} // namespace

TLoopbackPort::TLoopbackPort(TKind Kind)
{
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    // If any step fails, FPort stays 0.
    if (::bind(FFd, reinterpret_cast<sockaddr *>(&A), sizeof A) == 0 &&
        (Kind == TKind::Dead || ::listen(FFd, 4) == 0) &&
        ::getsockname(FFd, reinterpret_cast<sockaddr *>(&A), &Len) == 0)
        FPort = ntohs(A.sin_port);
}

TLoopbackPort::~TLoopbackPort()
{
    if (FTaken >= 0)
        ::close(FTaken);
    ::close(FFd);
}

std::string TLoopbackPort::Url(const char *Scheme) const
{
    return std::string(Scheme) + "://127.0.0.1:" + std::to_string(FPort);
}

bool TLoopbackPort::WaitForFirstBytes(int Ms)
{
    if (FTaken < 0) {
        if (!Readable(FFd, Ms))
            return false;
        // The accepted socket is kept in FTaken, so later calls only wait for its bytes.
        FTaken = ::accept(FFd, nullptr, nullptr);
    }
    return FTaken >= 0 && Readable(FTaken, Ms);
}
