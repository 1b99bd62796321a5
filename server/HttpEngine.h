#pragma once

#include "HttpRouter.h"

#include <chrono>
#include <memory>
#include <string>

namespace tavrin {

// Limits of the HTTP layer, each named once.
namespace http_limits {
// A request's line and headers must arrive within this time of its first byte (or of the
// connection, for the first request), so clients that drip their headers cannot pile up.
constexpr std::chrono::seconds HeaderDeadline{5};
// A kept-alive connection may idle this long between requests...
constexpr std::chrono::seconds KeepAliveIdle{30};
// ...and only this long once the server holds more open connections than IdlePressure.
constexpr std::chrono::seconds KeepAliveIdleUnderPressure{2};
constexpr size_t IdlePressure = 2000;
constexpr uint32_t HeaderBytes = 32u * 1024u;
// A body must arrive at this rate at least, after a grace period.
constexpr std::chrono::seconds BodyGrace{10};
constexpr size_t BodyBytesPerSecond = 512u * 1024u;
constexpr std::chrono::seconds WriteDeadline{60};
// Bodies above SignedInBodyLimit read at once; more wait for a turn, so memory stays bounded.
constexpr int LargeBodiesAtOnce = 4;
// After refusing a body, what is still sent of it is read and dropped for this long (and this
// much at most), so that the client gets to read the refusal instead of a reset connection.
constexpr std::chrono::seconds DrainTime{10};
constexpr size_t DrainBytes = 64u * 1024u * 1024u;
// Handler threads run the operations (database work); a few suffice for two cores and six readers.
constexpr int MaxHandlerThreads = 32;
// Open connections: one address may hold only so many, so that it cannot lock the others out, and
// all together stay below the descriptors the process may open (less a reserve for the database
// and for refusing). Beyond either, a caller is answered 503 and the connection closed.
constexpr size_t ConnectionsPerAddress = 256;
constexpr size_t MaxConnections = 10000;
constexpr size_t DescriptorReserve = 256;
// Refusals in progress at once; beyond it a connection is closed unanswered. A refused client
// gets this long to read its answer.
constexpr size_t RefusalsAtOnce = 128;
constexpr std::chrono::seconds RefusalLinger{1};
// Answers sent in parts (a whole test's hits) while they are made: each holds its coder's state and
// a few parts, counted against the stream memory (THttpEngineOptions); a session may have so many at
// once, the server so many in all. Beyond any of these a caller is answered 503 and the connection
// closed.
constexpr size_t StreamsPerSession = 4;
constexpr size_t MaxStreams = 64;
constexpr size_t DefaultStreamMemory = 256u << 20;
// A client must take an answer in parts at this rate at least, over the seconds in which it kept the
// server waiting after the first ReadGrace of them; otherwise the connection is cut.
constexpr std::chrono::seconds ReadGrace{10};
constexpr size_t DefaultLeastReadRate = 16u * 1024u;
// The socket's own buffer for such an answer (the kernel doubles it): what a client that stops
// reading holds of the system's memory beyond the stream memory, and what counts as drained.
constexpr int StreamSendBuffer = 128 * 1024;
// The threads that make those parts, at this much lower a priority than the operations.
constexpr int PartThreadCount = 2;
constexpr int PartNice = 10;
} // namespace http_limits

// What a client's connections are counted under for ConnectionsPerAddress: an IPv4 address (also
// when mapped into IPv6) by itself, an IPv6 address by its /64, since one subscriber is usually given
// a whole /64 and could otherwise take one share per address in it. Text that is no address is
// its own share.
std::string AddressShare(const std::string &Address);

struct THttpEngineOptions
{
    std::string Host;
    int Port = 0;
    std::string TlsCert, TlsKey; // both empty: plain HTTP
    int HandlerThreads = 8;
    size_t StreamMemory = http_limits::DefaultStreamMemory;   // bytes
    size_t LeastReadRate = http_limits::DefaultLeastReadRate; // bytes a second
};

// HTTP/1.1 (plain or over TLS 1.2+) on an event loop: connections cost no thread while they
// idle or trickle, requests are answered in order (pipelining included), and the operations
// themselves run on a small pool of handler threads.
class THttpEngine
{
public:
    // Throws std::runtime_error when the TLS certificate or key cannot be used.
    THttpEngine(TRouter &Router, THttpEngineOptions Options);
    ~THttpEngine();
    THttpEngine(const THttpEngine &) = delete;
    THttpEngine &operator=(const THttpEngine &) = delete;

    // Binds exclusively (another listener on the port is refused) and listens. Returns the port,
    // or 0 with Error set.
    int Bind(std::string &Error);
    // Serves until Stop(); returns once every thread has ended.
    void Run();
    // Any thread, any time, more than once.
    void Stop();
    bool Tls() const;

    struct TCore; // the engine's state, shared with its connections

private:
    std::unique_ptr<TCore> F;
};

} // namespace tavrin
