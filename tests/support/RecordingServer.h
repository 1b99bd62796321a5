#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for tests: it records every request exactly as it arrived and
// answers what the test scripted, including faults a real server rarely shows on demand.

struct TRecordedRequest
{
    std::string Method, Target, Version;
    std::vector<std::pair<std::string, std::string>> Headers; // in arrival order, names as sent
    std::string Body;
    int Connection = 0;                                // index of the TCP connection it came on, from 0
    std::string Header(const std::string &Name) const; // case-insensitive, "" if absent
    bool HasHeader(const std::string &Name) const;
    // What else than If-None-Match tells this request from Plain (method, target, headers in order,
    // body), in words; "" when it is Plain with only a validator added or changed.
    std::string BesidesTheValidator(const TRecordedRequest &Plain) const;
};

struct TScriptedAnswer
{
    int Status = 200;
    std::string Reason = "OK";
    std::string ContentType = "application/json"; // empty: no Content-Type header
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
    // "gzip", "deflate", "br" or "zstd": Body goes out compressed so, with that Content-Encoding.
    std::string Encoding;
    enum class TMode
    {
        Normal,
        Stall,          // wait StallMs (0: until the client goes away or the server stops), then answer
        CloseMidBody,   // announce the whole body, send half of it, close the connection
        Garbage,        // bytes that are no HTTP at all, then close
        NoReasonPhrase, // status line "HTTP/1.1 <status> " with an empty reason
        Trickle, // the head and TrickleBytes of the body at once, then the next TrickleBytes every StallMs
        TrickleHead, // as Trickle, the head included: TrickleBytes of the whole answer every StallMs
    } Mode = TMode::Normal;
    int StallMs = 0;
    int TrickleBytes = 1;
};

class TRecordingServer
{
public:
    TRecordingServer();                                                              // plain HTTP
    TRecordingServer(const std::string &CertPemFile, const std::string &KeyPemFile); // TLS
    ~TRecordingServer();
    TRecordingServer(const TRecordingServer &) = delete;
    TRecordingServer &operator=(const TRecordingServer &) = delete;

    int Port() const;
    std::string BaseUrl() const;        // "http://127.0.0.1:<port>" or "https://..."
    void Push(TScriptedAnswer A);       // answers in order
    void SetDefault(TScriptedAnswer A); // when the queue is empty (initially 200 with {"value":null})
    std::vector<TRecordedRequest> Requests() const;
    TRecordedRequest Last() const; // throws std::runtime_error when nothing arrived
    int ConnectionCount() const;   // accepted TCP connections so far
    void Clear();                  // forgets requests and queued answers (not the default, not the count)

    static TScriptedAnswer Json(const std::string &Body, int Status = 200);
    // Any answer with its status line, content type (empty: none) and body.
    static TScriptedAnswer Answer(int Status, const std::string &Reason, const std::string &ContentType,
                                  const std::string &Body);
    // Body compressed with Coding (as for TScriptedAnswer::Encoding); throws std::runtime_error for
    // a coding it does not know.
    static std::string Encode(const std::string &Coding, const std::string &Body);

private:
    struct TConn;
    void Start();
    void AcceptLoop();
    void Serve(TConn &C);
    TScriptedAnswer NextAnswer();
    bool Stall(TConn &C, int Ms);

    int FListenFd = -1;
    int FPort = 0;
    void *FSslCtx = nullptr; // SSL_CTX, kept opaque so users need no OpenSSL headers
    std::atomic<bool> FStop{false};
    std::thread FAcceptThread;

    mutable std::mutex FMutex;
    std::condition_variable FStopCv;
    std::deque<TScriptedAnswer> FQueue;
    TScriptedAnswer FDefault;
    std::vector<TRecordedRequest> FRequests;
    std::vector<std::shared_ptr<TConn>> FConns;
    int FConnCount = 0;
};
