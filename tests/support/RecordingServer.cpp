/*
 * Runs a scripted HTTP/1.1 server on loopback, plain or TLS, that records each request and answers
 * it from a queue, falling back to a default answer. An accept thread gives each connection its
 * own thread running Serve. Serve parses requests one after another on a kept-alive connection,
 * stores each under FMutex, then writes the next answer, which may be compressed, stalled,
 * trickled, cut short or garbled according to its mode. Tests read copies of the requests under
 * the lock. The destructor sets FStop, shuts down every socket to wake blocked calls, and joins
 * all threads before freeing the TLS context.
 */
#include "RecordingServer.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

bool EqualNoCase(const std::string &A, const std::string &B)
{
    // Strings of different lengths never match. Equal lengths are compared byte by byte, ignoring
    // case.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string &S)
{
    // Spaces and tabs are stripped at both ends, so an all-blank value becomes empty.
    const auto b = S.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = S.find_last_not_of(" \t");
    return S.substr(b, e - b + 1);
}

// When a head grows past 1 MiB without a blank line, the connection is closed instead of buffering
// more.
const std::size_t MaxHeadBytes = 1 << 20;

} // namespace

std::string TRecordedRequest::Header(const std::string &Name) const
{
    // The first match in any case wins. A missing header and an empty value both give an empty
    // string; HasHeader tells them apart.
    for (const auto &[n, v] : Headers)
        if (EqualNoCase(n, Name))
            return v;
    return {};
}

bool TRecordedRequest::HasHeader(const std::string &Name) const
{
    return std::any_of(Headers.begin(), Headers.end(),
                       [&](const auto &h) { return EqualNoCase(h.first, Name); });
}

// Describes every way this request differs from Plain other than If-None-Match headers, and
// returns an empty string when there is none. The header lists are compared as vectors, so order
// and duplicates count.
std::string TRecordedRequest::BesidesTheValidator(const TRecordedRequest &Plain) const
{
    const auto WithoutValidator = [](std::vector<std::pair<std::string, std::string>> H) {
        std::erase_if(H, [](const auto &h) { return EqualNoCase(h.first, "If-None-Match"); });
        return H;
    };
    std::string Out;
    if (Method != Plain.Method || Target != Plain.Target)
        Out += "request line " + Method + " " + Target + " instead of " + Plain.Method + " " + Plain.Target +
               "; ";
    const auto Lines = [](const std::vector<std::pair<std::string, std::string>> &H) {
        std::string L;
        for (const auto &[n, v] : H)
            L += n + ": " + v + "\n";
        return L;
    };
    if (WithoutValidator(Headers) != WithoutValidator(Plain.Headers))
        Out += "headers\n" + Lines(WithoutValidator(Headers)) + "instead of\n" +
               Lines(WithoutValidator(Plain.Headers));
    if (Body != Plain.Body)
        Out += "another body; ";
    return Out;
}

// Each connection is shared between FConns and its own thread. Done is set after Serve returns, so
// that the accept loop can join the thread and drop the connection.
struct TRecordingServer::TConn
{
    int Fd = -1;
    SSL *Ssl = nullptr;
    int Index = 0;
    std::atomic<bool> Done{false};
    std::thread Thread;
    std::string Pending; // bytes read past the previous request

    ~TConn()
    {
        if (Ssl)
            SSL_free(Ssl);
        if (Fd >= 0)
            ::close(Fd);
    }
    // -1 on error or end of stream
    long Read(char *Buf, std::size_t N)
    {
        // For TLS, any non-positive result, including a clean close, becomes -1. A plain read is
        // retried after a signal.
        if (Ssl) {
            const int r = SSL_read(Ssl, Buf, static_cast<int>(N));
            return r > 0 ? r : -1;
        }
        for (;;) {
            const ssize_t r = ::recv(Fd, Buf, N, 0);
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0 ? r : -1;
        }
    }
    // A partial write resumes at off. A failed or empty write returns false and leaves the rest
    // unsent.
    bool WriteAll(const std::string &Data)
    {
        std::size_t off = 0;
        while (off < Data.size()) {
            long w;
            if (Ssl) {
                const int r = SSL_write(Ssl, Data.data() + off, static_cast<int>(Data.size() - off));
                w = r > 0 ? r : -1;
            } else {
                w = ::send(Fd, Data.data() + off, Data.size() - off, MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR)
                    continue;
            }
            if (w <= 0)
                return false;
            off += static_cast<std::size_t>(w);
        }
        return true;
    }
};

TRecordingServer::TRecordingServer()
{
    Start();
}

TRecordingServer::TRecordingServer(const std::string &CertPemFile, const std::string &KeyPemFile)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        throw std::runtime_error("TRecordingServer: SSL_CTX_new failed");
    // The chain and key are loaded and checked against each other here, so a bad pair makes the
    // constructor throw instead of every handshake failing.
    if (SSL_CTX_use_certificate_chain_file(ctx, CertPemFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, KeyPemFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("TRecordingServer: cannot load certificate or key");
    }
    FSslCtx = ctx;
    Start();
}

void TRecordingServer::Start()
{
    // SSL_write and a client that hung up would otherwise kill the test process.
    ::signal(SIGPIPE, SIG_IGN);
    // Until SetDefault is called, a request that finds the queue empty is answered with 200 and
    // {"value":null}.
    FDefault = Json(R"({"value":null})");
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListenFd < 0)
        throw std::runtime_error("TRecordingServer: socket failed");
    const int one = 1;
    ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reads the chosen port back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(FListenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(FListenFd, 64) != 0 ||
        ::getsockname(FListenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(FListenFd);
        if (FSslCtx)
            SSL_CTX_free(static_cast<SSL_CTX *>(FSslCtx));
        throw std::runtime_error("TRecordingServer: cannot listen on 127.0.0.1");
    }
    FPort = ntohs(addr.sin_port);
    // The thread starts only after FPort is set, so BaseUrl is valid once the constructor returns.
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TRecordingServer::~TRecordingServer()
{
    // Shutting down the listening socket wakes accept, and shutting down each connection makes its
    // Read see end of stream. With FStop set, both loops then end.
    FStop = true;
    ::shutdown(FListenFd, SHUT_RDWR);
    {
        std::lock_guard lock(FMutex);
        for (auto &c : FConns)
            ::shutdown(c->Fd, SHUT_RDWR);
    }
    FStopCv.notify_all();
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    // The accept thread is gone, so the list of connections no longer grows.
    for (auto &c : FConns)
        c->Thread.join();
    ::close(FListenFd);
    if (FSslCtx)
        SSL_CTX_free(static_cast<SSL_CTX *>(FSslCtx));
}

int TRecordingServer::Port() const
{
    return FPort;
}

std::string TRecordingServer::BaseUrl() const
{
    return std::string(FSslCtx ? "https" : "http") + "://127.0.0.1:" + std::to_string(FPort);
}

void TRecordingServer::Push(TScriptedAnswer A)
{
    std::lock_guard lock(FMutex);
    FQueue.push_back(std::move(A));
}

void TRecordingServer::SetDefault(TScriptedAnswer A)
{
    std::lock_guard lock(FMutex);
    FDefault = std::move(A);
}

std::vector<TRecordedRequest> TRecordingServer::Requests() const
{
    std::lock_guard lock(FMutex);
    return FRequests;
}

TRecordedRequest TRecordingServer::Last() const
{
    std::lock_guard lock(FMutex);
    if (FRequests.empty())
        throw std::runtime_error("TRecordingServer: no request arrived");
    return FRequests.back();
}

int TRecordingServer::ConnectionCount() const
{
    std::lock_guard lock(FMutex);
    return FConnCount;
}

void TRecordingServer::Clear()
{
    std::lock_guard lock(FMutex);
    FRequests.clear();
    FQueue.clear();
}

TScriptedAnswer TRecordingServer::Answer(int Status, const std::string &Reason,
                                         const std::string &ContentType, const std::string &Body)
{
    TScriptedAnswer A;
    A.Status = Status;
    A.Reason = Reason;
    A.ContentType = ContentType;
    A.Body = Body;
    return A;
}

TScriptedAnswer TRecordingServer::Json(const std::string &Body, int Status)
{
    TScriptedAnswer a;
    a.Status = Status;
    a.Reason = Status == 200 ? "OK" : "Status";
    a.Body = Body;
    return a;
}

TScriptedAnswer TRecordingServer::NextAnswer()
{
    std::lock_guard lock(FMutex);
    // Answers are used in the order they were pushed, one per request, across all connections.
    // When the queue is empty, each request gets a copy of the default.
    if (FQueue.empty())
        return FDefault;
    TScriptedAnswer a = std::move(FQueue.front());
    FQueue.pop_front();
    return a;
}

void TRecordingServer::AcceptLoop()
{
    while (!FStop) {
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (FStop)
                break;
            // EINTR and ECONNABORTED are retried; any other error ends the loop.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        // TCP_NODELAY sends small trickled pieces at once instead of holding them back.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_shared<TConn>();
        c->Fd = fd;
        std::lock_guard lock(FMutex);
        // The destructor shuts connections down under this same lock, so a connection added after
        // that would never be woken and its join would hang.
        if (FStop) {
            break; // c closes the socket
        }
        // Reap finished connections so that many short ones do not pile up threads and descriptors.
        std::erase_if(FConns, [](const std::shared_ptr<TConn> &old) {
            if (!old->Done)
                return false;
            old->Thread.join();
            return true;
        });
        // Index counts every accepted connection, including reaped ones, so each request carries
        // the accept order of its connection.
        c->Index = FConnCount++;
        FConns.push_back(c);
        c->Thread = std::thread([this, c] {
            Serve(*c);
            c->Done = true;
        });
    }
}

// Waits Ms milliseconds (0: without limit) unless the server stops or the client goes away; true when
// the connection is still worth answering.
bool TRecordingServer::Stall(TConn &C, int Ms)
{
    // With Ms of 0 the wait never times out; the loop checks for stop or hang-up every 20 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (!FStop) {
        if (Ms > 0 && std::chrono::steady_clock::now() >= until)
            return true;
        pollfd p{C.Fd, POLLIN, 0};
        // The client sends nothing while it waits for an answer, so readability means it hung up.
        if (::poll(&p, 1, 20) > 0)
            return false;
    }
    return false;
}

void TRecordingServer::Serve(TConn &Conn)
{
    TConn *C = &Conn;
    if (FSslCtx) {
        C->Ssl = SSL_new(static_cast<SSL_CTX *>(FSslCtx));
        SSL_set_fd(C->Ssl, C->Fd);
        if (SSL_accept(C->Ssl) != 1) {
            // Clears this thread's OpenSSL error queue so a failed handshake does not show up in
            // later calls.
            ERR_clear_error();
            ::shutdown(C->Fd, SHUT_RDWR);
            return;
        }
    }
    char buf[65536];
    std::string &data = C->Pending;
    while (!FStop) {
        // Head
        std::size_t headEnd;
        // Any bytes read past the blank line stay in data, for the body or for the next request.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (data.size() > MaxHeadBytes)
                return;
            const long n = C->Read(buf, sizeof buf);
            if (n <= 0)
                return;
            data.append(buf, static_cast<std::size_t>(n));
        }
        TRecordedRequest req;
        req.Connection = C->Index;
        const std::string head = data.substr(0, headEnd);
        data.erase(0, headEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        {
            const auto s1 = requestLine.find(' ');
            // "GET /a?b=1 HTTP/1.1" gives Method GET, Target /a?b=1 and Version HTTP/1.1. A line
            // without two spaces closes the connection.
            const auto s2 = requestLine.find(' ', s1 == std::string::npos ? s1 : s1 + 1);
            if (s1 == std::string::npos || s2 == std::string::npos)
                return;
            req.Method = requestLine.substr(0, s1);
            req.Target = requestLine.substr(s1 + 1, s2 - s1 - 1);
            req.Version = requestLine.substr(s2 + 1);
        }
        // Lines without a colon are skipped, and duplicate headers are kept in order.
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            req.Headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
        // Body: only Content-Length bodies; the clients under test never chunk a request.
        std::size_t length = 0;
        // Without a Content-Length header the body is empty.
        if (const std::string cl = req.Header("Content-Length"); !cl.empty())
            length = std::stoul(cl);
        while (data.size() < length) {
            const long n = C->Read(buf, sizeof buf);
            if (n <= 0)
                return;
            data.append(buf, static_cast<std::size_t>(n));
        }
        req.Body = data.substr(0, length);
        data.erase(0, length);
        const bool closeAfter = EqualNoCase(req.Header("Connection"), "close") || req.Version == "HTTP/1.0";
        {
            std::lock_guard lock(FMutex);
            // The request is recorded before the answer is chosen, so tests see it even when the
            // answer stalls or breaks the connection.
            FRequests.push_back(req);
        }

        TScriptedAnswer a = NextAnswer();
        // The body is compressed before the head is built, so Content-Length gives the compressed
        // size.
        if (!a.Encoding.empty()) {
            a.Body = Encode(a.Encoding, a.Body);
            a.Headers.emplace_back("Content-Encoding", a.Encoding);
        }
        using M = TScriptedAnswer::TMode;
        // Sends bytes that are not an HTTP status line, then closes without reading anything more.
        if (a.Mode == M::Garbage) {
            static const char garbage[] = "\x16\x03\x01 this is not HTTP at all \x00\xff\xfe\r\n\r\n";
            C->WriteAll(std::string(garbage, sizeof garbage - 1));
            ::shutdown(C->Fd, SHUT_RDWR);
            return;
        }
        // Nothing is sent when the client hung up during the stall or the server is stopping.
        if (a.Mode == M::Stall && !Stall(*C, a.StallMs))
            return;
        std::string out = "HTTP/1.1 " + std::to_string(a.Status) + " " +
                          (a.Mode == M::NoReasonPhrase ? "" : a.Reason) + "\r\n";
        if (!a.ContentType.empty())
            out += "Content-Type: " + a.ContentType + "\r\n";
        out += "Content-Length: " + std::to_string(a.Body.size()) + "\r\n";
        for (const auto &[n, v] : a.Headers)
            out += n + ": " + v + "\r\n";
        if (closeAfter)
            out += "Connection: close\r\n";
        out += "\r\n";
        // The head announces the full length but only half the body follows, for example 5 of 11
        // bytes, before the connection closes.
        if (a.Mode == M::CloseMidBody) {
            out += a.Body.substr(0, a.Body.size() / 2);
            C->WriteAll(out);
            ::shutdown(C->Fd, SHUT_RDWR);
            return;
        }
        // TrickleHead moves the head into the trickled data, so even the status line arrives in
        // pieces.
        if (a.Mode == M::TrickleHead) {
            a.Body = out + a.Body;
            out.clear();
        }
        if (a.Mode == M::Trickle || a.Mode == M::TrickleHead) {
            if (!C->WriteAll(out))
                return;
            // Pieces are TrickleBytes long (at least 1), with a pause of at least 1 ms between
            // them and none before the first. For example, 10 bytes sent 4 at a time go out as 4,
            // 4 and 2. A hang-up during a pause ends the connection.
            const std::size_t piece = static_cast<std::size_t>(std::max(a.TrickleBytes, 1));
            for (std::size_t off = 0; off < a.Body.size(); off += piece) {
                if ((off > 0 && !Stall(*C, std::max(a.StallMs, 1))) ||
                    !C->WriteAll(a.Body.substr(off, piece)))
                    return;
            }
            out.clear();
        } else if (req.Method != "HEAD") {
            out += a.Body;
        }
        // After a trickle, out is empty and this only decides whether to close. Otherwise the
        // connection stays open for the next request.
        if (!C->WriteAll(out) || closeAfter) {
            ::shutdown(C->Fd, SHUT_RDWR);
            return;
        }
    }
}

// Each coding compresses in a single call into a buffer sized to that library's bound for the
// input, then the buffer is trimmed to the bytes written. zlib uses level 6, brotli quality 5 and
// zstd level 3.
std::string TRecordingServer::Encode(const std::string &Coding, const std::string &Body)
{
    if (Coding == "gzip" || Coding == "deflate") {
        // gzip: its own wrapper (window bits + 16); deflate: the zlib wrapper, as HTTP names it.
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, Coding == "gzip" ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zlib failed to start");
        std::string out(deflateBound(&z, static_cast<uLong>(Body.size())), '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Body.data()));
        z.avail_in = static_cast<uInt>(Body.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        if (rc != Z_STREAM_END)
            throw std::runtime_error("zlib failed");
        return out;
    }
    if (Coding == "br") {
        size_t size = BrotliEncoderMaxCompressedSize(Body.size());
        std::string out(size, '\0');
        // size goes in as the buffer's capacity and comes back as the number of bytes written.
        if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, Body.size(),
                                   reinterpret_cast<const uint8_t *>(Body.data()), &size,
                                   reinterpret_cast<uint8_t *>(out.data())))
            throw std::runtime_error("brotli failed");
        out.resize(size);
        return out;
    }
    if (Coding == "zstd") {
        std::string out(ZSTD_compressBound(Body.size()), '\0');
        const size_t size = ZSTD_compress(out.data(), out.size(), Body.data(), Body.size(), 3);
        if (ZSTD_isError(size))
            throw std::runtime_error("zstd failed");
        out.resize(size);
        return out;
    }
    throw std::runtime_error("no such coding: " + Coding);
}
