#include "HttpEngine.h"

#include "HttpCodec.h"
#include "ServerLog.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <linux/sockios.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tavrin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace http_limits;

namespace {

const char *JsonType = "application/json";

// Admits a bounded number of large bodies at once; the rest wait in arrival order.
class TBodyGate
{
public:
    explicit TBodyGate(int Slots) : FFree(Slots) {}

    // Runs Go (now or when a slot frees up); the slot is held until Release().
    void Acquire(std::function<void()> Go)
    {
        {
            std::lock_guard<std::mutex> L(FM);
            if (FFree == 0) {
                FWaiting.push_back(std::move(Go));
                return;
            }
            --FFree;
        }
        Go();
    }
    void Release()
    {
        std::function<void()> Next;
        {
            std::lock_guard<std::mutex> L(FM);
            if (FWaiting.empty() || FClosed) {
                ++FFree;
                return;
            }
            Next = std::move(FWaiting.front());
            FWaiting.pop_front();
        }
        Next();
    }
    // Drops the waiters (and the connections they keep alive) when the server stops.
    void Close()
    {
        std::deque<std::function<void()>> Dropped;
        std::lock_guard<std::mutex> L(FM);
        FClosed = true;
        Dropped.swap(FWaiting);
    }

private:
    std::mutex FM;
    int FFree;
    bool FClosed = false;
    std::deque<std::function<void()>> FWaiting;
};

std::string Reason(int Status)
{
    auto R = http::obsolete_reason(static_cast<http::status>(Status));
    std::string Text(R.data(), R.size());
    return Text == "<unknown-status>" ? "Unknown" : Text;
}

bool Served(const std::string &Method)
{
    for (const char *M : {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"})
        if (Method == M)
            return true;
    return false;
}

std::string HttpErrorBody(int Status)
{
    if (Status == 413)
        return ErrorBody("PayloadTooLarge", "The request is too large for Tavrin.");
    if (Status == 415)
        return ErrorBody("UnsupportedMediaType",
                         "Tavrin takes request bodies as they are, not compressed: send them without "
                         "Content-Encoding.");
    if (Status == 501)
        return ErrorBody("NotImplemented",
                         "Tavrin takes request bodies as they are or in chunks, not encoded.");
    if (Status == 503)
        return ErrorBody("TooManyConnections",
                         "Tavrin has too many connections open: close some, or try again in a moment.");
    return ErrorBody("HttpError",
                     "Tavrin could not serve this request (HTTP " + std::to_string(Status) + ").");
}

// A client that went away or stopped sending; nothing is left to answer.
bool Gone(const beast::error_code &Ec)
{
    return Ec == http::error::end_of_stream || Ec == http::error::partial_message ||
           Ec == beast::error::timeout || Ec == asio::error::eof || Ec == asio::error::connection_reset ||
           Ec == asio::error::broken_pipe || Ec == asio::error::operation_aborted;
}

std::string LowerAscii(std::string_view Text)
{
    std::string Out(Text);
    for (char &C : Out)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Out;
}

// The status that refuses a request by its head alone, or 0. The parser frames a body by its
// length, by a final "chunked", or else as no body at all: then the bytes of a body announced any
// other way would be read as the next request, which a proxy in front may have passed as part of
// this one. Such a request is refused and its connection closed.
int RefusedHead(const http::fields &Head, unsigned Version)
{
    if ((Version >= 11 && Head.count(http::field::host) == 0) || Head.count(http::field::host) > 1)
        return 400;
    // A list of hosts is as ambiguous as two Host fields: a proxy may route by either.
    if (auto Host = Head.find(http::field::host);
        Host != Head.end() && Host->value().find(',') != beast::string_view::npos)
        return 400;
    // A body this server would read as plain bytes although it is coded.
    for (const auto &F : Head) {
        if (F.name() != http::field::content_encoding)
            continue;
        std::string Codings = LowerAscii(std::string_view(F.value().data(), F.value().size()));
        std::erase_if(Codings, [](char C) { return C == ' ' || C == '\t'; });
        for (size_t Start = 0; Start <= Codings.size();) {
            const size_t End = std::min(Codings.find(',', Start), Codings.size());
            const std::string_view Item = std::string_view(Codings).substr(Start, End - Start);
            if (!Item.empty() && Item != "identity")
                return 415;
            Start = End + 1;
        }
    }
    if (Head.count(http::field::transfer_encoding) == 0)
        return 0;
    std::vector<std::string> Codings;
    for (const auto &F : Head) {
        if (F.name() != http::field::transfer_encoding)
            continue;
        const std::string_view V(F.value().data(), F.value().size());
        for (size_t Start = 0; Start <= V.size();) {
            size_t End = std::min(V.find(',', Start), V.size());
            std::string_view Item = V.substr(Start, End - Start);
            while (!Item.empty() && (Item.front() == ' ' || Item.front() == '\t'))
                Item.remove_prefix(1);
            while (!Item.empty() && (Item.back() == ' ' || Item.back() == '\t'))
                Item.remove_suffix(1);
            if (!Item.empty())
                Codings.push_back(LowerAscii(Item));
            Start = End + 1;
        }
    }
    if (Version < 11 || Codings.empty() || Codings.back() != "chunked" ||
        std::count(Codings.begin(), Codings.end(), "chunked") > 1 || Head.count(http::field::content_length))
        return 400;
    // Framed as chunks, but coded in a way this server does not undo.
    return Codings.size() > 1 ? 501 : 0;
}

// The descriptors this process may open, as far as connections may take them.
size_t ConnectionLimit()
{
    rlimit L{};
    if (getrlimit(RLIMIT_NOFILE, &L) != 0 || L.rlim_cur == RLIM_INFINITY)
        return MaxConnections;
    size_t Descriptors = static_cast<size_t>(L.rlim_cur);
    return Descriptors <= 2 * DescriptorReserve ? Descriptors / 2
                                                : std::min(MaxConnections, Descriptors - DescriptorReserve);
}

} // namespace

std::string AddressShare(const std::string &Address)
{
    beast::error_code Ec;
    const auto A = asio::ip::make_address(Address, Ec);
    if (Ec || !A.is_v6())
        return Address;
    const auto V6 = A.to_v6();
    if (V6.is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, V6).to_string();
    auto Bytes = V6.to_bytes();
    std::fill(Bytes.begin() + 8, Bytes.end(), 0);
    return asio::ip::address_v6(Bytes).to_string() + "/64";
}

namespace {

// Forward-secret AEAD suites only, in the server's order (TLS 1.3 has nothing else).
const char *Tls12Ciphers = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                           "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                           "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
const char *StrictTransport = "max-age=31536000";

} // namespace

struct THttpEngine::TCore
{
    TCore(TRouter &R, THttpEngineOptions O) : Router(R), Options(std::move(O)), Limit(ConnectionLimit()) {}

    // Connections left in the loop's queue end when Io does: what they use is declared before it.
    TRouter &Router;
    THttpEngineOptions Options;
    std::atomic<size_t> Open{0};
    std::atomic<bool> Stopped{false};
    const size_t Limit; // connections at once, all addresses together
    std::mutex CountM;
    std::unordered_map<std::string, size_t> PerAddress;
    size_t Admitted = 0;
    std::atomic<size_t> Refusing{0};
    TBodyGate Gate{LargeBodiesAtOnce};
    std::mutex StreamM;
    size_t Streams = 0, StreamBytes = 0;
    std::unordered_map<size_t, size_t> StreamsPerKey;
    std::optional<asio::ssl::context> Ssl;
    asio::io_context Io;
    tcp::acceptor Acceptor{Io};
    asio::steady_timer AcceptRetry{Io};
    std::optional<asio::thread_pool> Pool;
    // Parts of long answers are made here, by threads of their own below the operations' priority.
    asio::io_context PartIo;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> PartWork;
    std::vector<std::thread> PartThreads;

    std::chrono::seconds IdleLimit() const
    {
        return Open.load() > IdlePressure ? KeepAliveIdleUnderPressure : KeepAliveIdle;
    }
    // Counts a connection from Address in, or says no when that address or the server holds too
    // many; every admitted connection is counted out by Leave.
    bool Admit(const std::string &Share)
    {
        std::lock_guard<std::mutex> L(CountM);
        size_t &Mine = PerAddress[Share];
        if (Admitted >= Limit || Mine >= ConnectionsPerAddress) {
            if (Mine == 0)
                PerAddress.erase(Share);
            return false;
        }
        ++Mine;
        ++Admitted;
        return true;
    }
    void Leave(const std::string &Share)
    {
        std::lock_guard<std::mutex> L(CountM);
        auto It = PerAddress.find(Share);
        if (It != PerAddress.end() && --It->second == 0)
            PerAddress.erase(It);
        --Admitted;
    }
    // A stream slot for a session, holding Share bytes of the stream memory until it is let go; null
    // when the session, the server or the memory has no room for another.
    std::shared_ptr<void> AdmitStream(size_t Session, size_t Share)
    {
        {
            std::lock_guard<std::mutex> L(StreamM);
            size_t &Mine = StreamsPerKey[Session];
            if (Mine >= StreamsPerSession || Streams >= MaxStreams ||
                StreamBytes + Share > Options.StreamMemory) {
                if (Mine == 0)
                    StreamsPerKey.erase(Session);
                return nullptr;
            }
            ++Mine;
            ++Streams;
            StreamBytes += Share;
        }
        return std::shared_ptr<void>(this, [this, Session, Share](void *) {
            std::lock_guard<std::mutex> L(StreamM);
            if (auto It = StreamsPerKey.find(Session); It != StreamsPerKey.end() && --It->second == 0)
                StreamsPerKey.erase(It);
            --Streams;
            StreamBytes -= Share;
        });
    }
    void Accept();
    template <class TStream> void Serve(TStream &&Stream, std::string Address, bool Admitted);
};

namespace {

// One client connection; TStream is beast::tcp_stream or an SSL stream over one. Every step runs
// on the connection's strand; only Dispatch and the session check run on the handler pool.
template <class TStream> class TConnection : public std::enable_shared_from_this<TConnection<TStream>>
{
public:
    // A connection not Admitted is only told that the server is full.
    TConnection(THttpEngine::TCore &Core, TStream &&Stream, std::string Peer, bool Admitted)
        : FCore(Core), FStream(std::move(Stream)), FPeer(std::move(Peer)), FShare(AddressShare(FPeer)),
          FAdmitted(Admitted)
    {
        ++FCore.Open;
        if (!FAdmitted)
            ++FCore.Refusing;
    }
    ~TConnection()
    {
        ReleaseSlot();
        --FCore.Open;
        if (FAdmitted)
            FCore.Leave(FShare);
        else
            --FCore.Refusing;
    }

    void Start()
    {
        auto Begin = [Self = this->shared_from_this()] {
            if (Self->FAdmitted)
                Self->WaitRequest(true);
            else
                Self->Refuse(503, RefusalLinger);
        };
        if constexpr (IsTls) {
            Lowest().expires_after(HeaderDeadline);
            FStream.async_handshake(asio::ssl::stream_base::server,
                                    [Begin, Self = this->shared_from_this()](beast::error_code Ec) {
                                        if (!Ec)
                                            return Begin();
                                        Log(TLogLevel::Warn, "TLS handshake failed",
                                            {{"client", Self->FPeer}, {"error", Ec.message()}});
                                    });
        } else {
            Begin();
        }
    }

private:
    static constexpr bool IsTls = !std::is_same_v<TStream, beast::tcp_stream>;
    using TParser = http::request_parser<http::string_body>;

    beast::tcp_stream &Lowest() { return beast::get_lowest_layer(FStream); }
    auto Self() { return this->shared_from_this(); }

    // Between requests the connection costs a socket and a timer; the header deadline starts
    // with the first byte of the next request.
    void WaitRequest(bool First)
    {
        if (FBuffer.size() > 0)
            return ReadHeader();
        Lowest().expires_after(First ? HeaderDeadline : FCore.IdleLimit());
        FStream.async_read_some(FBuffer.prepare(4096), [Self = Self()](beast::error_code Ec, size_t N) {
            if (Ec)
                return Self->Close();
            Self->FBuffer.commit(N);
            Self->ReadHeader();
        });
    }

    void ReadHeader()
    {
        FParser.emplace();
        FParser->header_limit(HeaderBytes);
        // The limit is chosen once the headers are known; until then any declared length parses
        // (not with boost::none: this Beast compares a length with "none" as larger).
        FParser->body_limit(std::numeric_limits<uint64_t>::max());
        Lowest().expires_after(HeaderDeadline);
        http::async_read_header(FStream, FBuffer, *FParser,
                                [Self = Self()](beast::error_code Ec, size_t) { Self->OnHeader(Ec); });
    }

    void OnHeader(beast::error_code Ec)
    {
        if (Gone(Ec))
            return Close();
        if (Ec == http::error::header_limit)
            return Refuse(431);
        if (Ec)
            return Refuse(400);
        auto &Req = FParser->get();
        FHead = THttpRequest();
        FHead.Method = std::string(Req.method_string());
        FHead.SetTarget(std::string(Req.target()));
        FHead.RemoteAddr = FPeer;
        for (const auto &H : Req)
            FHead.Headers.emplace_back(std::string(H.name_string()), std::string(H.value()));
        FLogMethod = FHead.Method;
        FLogTarget = std::string(Req.target());
        FBegan = std::chrono::steady_clock::now();
        FKeepAlive = FParser->keep_alive();
        FHeadOnly = Req.method() == http::verb::head;
        FVersion = Req.version();
        if (int Status = RefusedHead(Req, FVersion))
            return Refuse(Status);
        if (FParser->is_done())
            return Handle();
        std::optional<uint64_t> Declared;
        if (auto L = FParser->content_length())
            Declared = *L;
        if ((Declared && *Declared <= PublicBodyLimit) || !FCore.Router.MayTakeMoreThanPublic(FHead))
            return StartBody(PublicBodyLimit, Declared);
        // Whether a large body is allowed depends on the session: look it up on the pool, as the
        // database may make it wait, before any of the body is read.
        asio::post(*FCore.Pool, [Self = Self(), Declared] {
            size_t Limit = PublicBodyLimit;
            try {
                Limit = Self->FCore.Router.BodyLimit(Self->FHead);
            } catch (const std::exception &) {
            }
            asio::post(Self->FStream.get_executor(),
                       [Self, Limit, Declared] { Self->StartBody(Limit, Declared); });
        });
    }

    void StartBody(size_t Limit, std::optional<uint64_t> Declared)
    {
        if (Declared && *Declared > Limit)
            return Refuse(413);
        FParser->body_limit(Limit);
        FBodyLimit = Limit;
        bool Large = Limit > SignedInBodyLimit && (!Declared || *Declared > SignedInBodyLimit);
        if (!Large)
            return ContinueBody(Declared);
        FCore.Gate.Acquire([Self = Self(), Declared] {
            asio::post(Self->FStream.get_executor(), [Self, Declared] {
                Self->FHasSlot = true;
                Self->ContinueBody(Declared);
            });
        });
    }

    void ContinueBody(std::optional<uint64_t> Declared)
    {
        auto Expect = FParser->get()[http::field::expect];
        if (beast::iequals(Expect, "100-continue")) {
            auto Continue =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, FVersion);
            Lowest().expires_after(WriteDeadline);
            http::async_write(FStream, *Continue,
                              [Self = Self(), Continue, Declared](beast::error_code Ec, size_t) {
                                  if (Ec)
                                      return Self->Close();
                                  Self->ReadBody(Declared);
                              });
            return;
        }
        ReadBody(Declared);
    }

    void ReadBody(std::optional<uint64_t> Declared)
    {
        // A body in chunks declares no length: it gets the time of the most this caller may send.
        size_t Expected = Declared ? static_cast<size_t>(*Declared) : FBodyLimit;
        Lowest().expires_after(BodyGrace + std::chrono::seconds(Expected / BodyBytesPerSecond));
        http::async_read(FStream, FBuffer, *FParser, [Self = Self()](beast::error_code Ec, size_t) {
            if (Ec == http::error::body_limit)
                return Self->Refuse(413);
            if (Gone(Ec))
                return Self->Close();
            if (Ec)
                return Self->Refuse(400); // a malformed chunk: say so before closing
            Self->FHead.Body = std::move(Self->FParser->get().body());
            Self->Handle();
        });
    }

    void Handle()
    {
        if (!Served(FHead.Method)) {
            THttpResponse Res;
            Res.Status = 404;
            Res.SetContent(HttpErrorBody(404), JsonType);
            return Write(std::move(Res));
        }
        asio::post(*FCore.Pool, [Self = Self()] {
            THttpResponse Res;
            try {
                Self->FCore.Router.Dispatch(Self->FHead, Res);
                if (!Res.More)
                    FinishAnswer(Self->FHead, Res);
            } catch (const std::exception &) {
                Res = THttpResponse();
                SetError(Res, 500, "InternalError", "Tavrin failed to answer this call.");
            }
            if (Res.More)
                return Self->StartParts(std::move(Res));
            asio::post(Self->FStream.get_executor(),
                       [Self, R = std::move(Res)]() mutable { Self->Write(std::move(R)); });
        });
    }

    // ---- An answer sent in parts as it is made ----
    // Parts are made on the engine's part threads, which run below the operations' priority, one
    // part at a time per answer and only once the last part was handed to the socket; writing runs on
    // the strand. An answer that turns out long holds a stream slot: its coder's state and a few parts
    // are counted against the server's stream memory, and a client that takes its bytes slower than
    // the least read rate is cut off.
    struct TStreamed
    {
        TStreamed(TCoding Coding, std::shared_ptr<void> Slot) : Coder(Coding), Slot(std::move(Slot)) {}
        std::function<bool(std::string &)> More;
        TStreamCoder Coder;
        std::shared_ptr<void> Slot; // given back when the answer's last holder lets go
    };
    enum class TStreamEnd
    {
        None,
        Last, // the last part is made: the final chunk follows the queue
        Cut   // a part could not be made: the client must not take what it got for the whole
    };

    // Called on the operation pool with an answer whose body is still to be made.
    void StartParts(THttpResponse Res)
    {
        asio::post(FCore.PartIo, [Self = Self(), Res = std::move(Res)]() mutable {
            std::shared_ptr<TStreamed> Parts;
            try {
                // Most such answers are short (a live view's newest hits): one part tells.
                if (!Res.More(Res.Body))
                    Res.More = nullptr;
                if (Res.More) {
                    const TCoding Coding = ChooseStreamCoding(Self->FHead);
                    auto Slot = Self->FCore.AdmitStream(Self->SessionKey(), StreamShare(Coding));
                    if (!Slot) {
                        Log(TLogLevel::Warn, "long answer refused: no room",
                            {{"method", Self->FLogMethod},
                             {"target", Self->FLogTarget},
                             {"client", Self->FPeer}});
                        Res = THttpResponse();
                        SetError(Res, 503, "TooManyAnswers",
                                 "Tavrin is sending too many large answers at once: try again in a moment.");
                        Res.Headers.emplace_back("Retry-After", "5");
                    } else {
                        TakeUpTo(Res, StreamFrom);
                        if (Res.More) {
                            Parts = std::make_shared<TStreamed>(StartStreamedAnswer(Self->FHead, Res),
                                                                std::move(Slot));
                            Parts->More = std::move(Res.More);
                            Res.More = nullptr;
                            Res.Body = Parts->Coder.Push(Res.Body, false);
                        }
                    }
                }
                if (!Parts && Res.Status != 503)
                    FinishAnswer(Self->FHead, Res);
            } catch (const std::exception &) {
                Parts.reset();
                Res = THttpResponse();
                SetError(Res, 500, "InternalError", "Tavrin failed to answer this call.");
            }
            asio::post(Self->FStream.get_executor(), [Self, R = std::move(Res), Parts]() mutable {
                if (R.Status == 503)
                    Self->FKeepAlive = false;
                if (Parts)
                    Self->WriteStreamHead(std::move(R), std::move(Parts));
                else
                    Self->Write(std::move(R));
            });
        });
    }

    // Streams are counted per session (the bearer token it was asked with), else per address.
    size_t SessionKey() const
    {
        const std::string Auth = FHead.HeaderValue("Authorization");
        return std::hash<std::string>{}(Auth.empty() ? "address " + FShare : Auth);
    }

    void WriteStreamHead(THttpResponse Res, std::shared_ptr<TStreamed> Parts)
    {
        FHead = THttpRequest();
        FParser.reset();
        ReleaseSlot();
        // HTTP/1.0 knows no chunks: its answer ends where the connection does.
        FChunked = FVersion >= 11;
        if (!FChunked)
            FKeepAlive = false;
        auto Out = Answer<http::empty_body>(Res.Status, Res.ContentType, FKeepAlive);
        for (const auto &[Name, Value] : Res.Headers)
            Out->insert(Name, Value);
        Out->chunked(FChunked);
        LogAnswer(Res.Status);
        auto Sr = std::make_shared<http::response_serializer<http::empty_body>>(*Out);
        Lowest().expires_after(WriteDeadline);
        beast::error_code Ignored;
        Lowest().socket().set_option(asio::socket_base::send_buffer_size(StreamSendBuffer), Ignored);
        FStreamed = std::move(Parts);
        FStreamEnd = TStreamEnd::None;
        Queue(std::move(Res.Body));
        FWritingPart = true;
        FTaken = FClientSeconds = FClientTaken = 0;
        FSent = FInFlight = 0;
        WatchRate();
        http::async_write_header(FStream, *Sr, [Self = Self(), Out, Sr](beast::error_code Ec, size_t) {
            Self->FWritingPart = false;
            if (Ec) {
                Self->EndStream();
                return Self->Close();
            }
            Self->WriteNextPart();
            Self->MakeNextPart();
        });
    }

    void MakeNextPart()
    {
        // Only for a client that took the last part: the others get no CPU and no more memory.
        if (FMaking || !FStreamed || FStreamEnd != TStreamEnd::None || FQueued > 0 || FWritingPart)
            return;
        FMaking = true;
        asio::post(FCore.PartIo, [Self = Self(), Parts = FStreamed] {
            std::string Coded;
            bool Last = false, Failed = false;
            try {
                std::string Json;
                Last = !Parts->More(Json);
                Coded = Parts->Coder.Push(Json, Last);
            } catch (const std::exception &) {
                Failed = true;
            }
            asio::post(Self->FStream.get_executor(), [Self, C = std::move(Coded), Last, Failed]() mutable {
                Self->FMaking = false;
                if (!Self->FStreamed)
                    return; // the connection ended meanwhile
                Self->Queue(std::move(C));
                if (Failed || Last)
                    Self->FStreamEnd = Failed ? TStreamEnd::Cut : TStreamEnd::Last;
                Self->WriteNextPart();
                Self->MakeNextPart();
            });
        });
    }

    // Every second of a stream: when the client held the server waiting (bytes not yet taken), that
    // second counts, and what it took in it; past the grace, too little taken cuts it off.
    void WatchRate()
    {
        FRateTimer.expires_after(std::chrono::seconds(1));
        FRateTimer.async_wait([Self = Self()](beast::error_code Ec) {
            if (Ec || !Self->FStreamed)
                return;
            int Unsent = 0;
            if (::ioctl(Self->Lowest().socket().native_handle(), SIOCOUTQ, &Unsent) != 0)
                Unsent = 0;
            const size_t Handed = Self->FSent + Self->FInFlight;
            const size_t Taken = std::max(Self->FTaken, Handed - std::min(Handed, size_t(Unsent)));
            if (Unsent > 0 || Self->FWritingPart) {
                ++Self->FClientSeconds;
                Self->FClientTaken += Taken - Self->FTaken;
            }
            Self->FTaken = Taken;
            const size_t Graced = Self->FClientSeconds > size_t(ReadGrace.count())
                                      ? Self->FClientSeconds - size_t(ReadGrace.count())
                                      : 0;
            if (Graced > 0 && Self->FClientTaken < Graced * Self->FCore.Options.LeastReadRate) {
                Log(TLogLevel::Warn, "slow reader cut off",
                    {{"target", Self->FLogTarget},
                     {"client", Self->FPeer},
                     {"taken", std::to_string(Self->FClientTaken)},
                     {"seconds", std::to_string(Self->FClientSeconds)}});
                Self->EndStream();
                return Self->Reset();
            }
            Self->WatchRate();
        });
    }

    void Queue(std::string Part)
    {
        // An empty chunk would read as the last one.
        if (Part.empty())
            return;
        FQueued += Part.size();
        FParts.push_back(std::move(Part));
    }

    void WriteNextPart()
    {
        if (FWritingPart || !FStreamed)
            return;
        if (!FParts.empty()) {
            auto Part = std::make_shared<std::string>(std::move(FParts.front()));
            FParts.pop_front();
            FWritingPart = true;
            Lowest().expires_after(WriteDeadline);
            auto Done = [Self = Self(), Part](beast::error_code Ec, size_t N) {
                Self->FWritingPart = false;
                Self->FQueued -= Part->size();
                Self->FSent += N;
                Self->FInFlight = 0;
                if (Ec) {
                    Self->EndStream();
                    return Self->Close();
                }
                Self->WriteNextPart();
                Self->MakeNextPart();
            };
            // What the socket took so far, for the read rate.
            auto Progress = [Self = Self()](const beast::error_code &Ec, size_t N) -> size_t {
                Self->FInFlight = N;
                return Ec ? 0 : 64 * 1024;
            };
            if (FChunked)
                asio::async_write(FStream, http::make_chunk(asio::buffer(*Part)), Progress, std::move(Done));
            else
                asio::async_write(FStream, asio::buffer(*Part), Progress, std::move(Done));
            return;
        }
        if (FStreamEnd == TStreamEnd::Cut) {
            EndStream();
            // Without chunks a close would read as the whole answer.
            return FChunked ? Close() : Reset();
        }
        if (FStreamEnd != TStreamEnd::Last)
            return;
        if (!FChunked) {
            EndStream();
            return Shutdown();
        }
        FWritingPart = true;
        Lowest().expires_after(WriteDeadline);
        asio::async_write(FStream, http::make_chunk_last(), [Self = Self()](beast::error_code Ec, size_t) {
            Self->FWritingPart = false;
            Self->EndStream();
            if (Ec)
                return Self->Close();
            if (!Self->FKeepAlive)
                return Self->Shutdown();
            Self->WaitRequest(false);
        });
    }

    void EndStream()
    {
        FRateTimer.cancel();
        FStreamed.reset();
        FParts.clear();
        FQueued = 0;
        FStreamEnd = TStreamEnd::None;
    }

    void Write(THttpResponse Res)
    {
        // The body and the large-body turn are no longer needed once the answer is made.
        FHead = THttpRequest();
        FParser.reset();
        ReleaseSlot();
        LogAnswer(Res.Status);
        auto Out = Answer(Res.Status, Res.ContentType, FKeepAlive);
        for (const auto &[Name, Value] : Res.Headers)
            Out->insert(Name, Value);
        if (FHeadOnly) {
            Out->content_length(Res.Body.size());
        } else if (Res.Status != 204 && Res.Status != 304 && Res.Status >= 200) {
            Out->body() = std::move(Res.Body);
            Out->prepare_payload();
        }
        Lowest().expires_after(WriteDeadline);
        http::async_write(FStream, *Out, [Self = Self(), Out](beast::error_code Ec, size_t) {
            if (Ec)
                return Self->Close();
            if (!Self->FKeepAlive)
                return Self->Shutdown();
            Self->WaitRequest(false);
        });
    }

    // The head of every answer, the operations' and the refusals' alike.
    template <class TBody = http::string_body>
    std::shared_ptr<http::response<TBody>> Answer(int Status, const std::string &ContentType, bool KeepAlive)
    {
        auto Out = std::make_shared<http::response<TBody>>();
        Out->version(FVersion);
        Out->result(static_cast<unsigned>(Status));
        Out->reason(Reason(Status));
        if (!ContentType.empty())
            Out->set(http::field::content_type, ContentType);
        if (KeepAlive)
            Out->set("Keep-Alive", "timeout=" + std::to_string(KeepAliveIdle.count()));
        if constexpr (IsTls)
            Out->set(http::field::strict_transport_security, StrictTransport);
        Out->keep_alive(KeepAlive);
        return Out;
    }

    // Answers an HTTP-level refusal and ends the connection, reading what the client still sends
    // for a while (Linger) so that it sees the answer.
    void Refuse(int Status, std::chrono::seconds Linger = DrainTime)
    {
        if (FAdmitted)
            Log(TLogLevel::Warn, "request refused",
                {{"method", FLogMethod},
                 {"target", FLogTarget},
                 {"status", std::to_string(Status)},
                 {"client", FPeer}});
        else
            Log(TLogLevel::Warn, "connection over the cap", {{"status", "503"}, {"client", FPeer}});
        ReleaseSlot();
        FParser.reset();
        FHead = THttpRequest();
        auto Out = Answer(Status, JsonType, false);
        if (Status == 415)
            Out->set(http::field::accept_encoding, "identity");
        Out->body() = HttpErrorBody(Status);
        Out->prepare_payload();
        Lowest().expires_after(WriteDeadline);
        http::async_write(FStream, *Out, [Self = Self(), Out, Linger](beast::error_code Ec, size_t) {
            if (Ec)
                return Self->Close();
            if constexpr (!IsTls) {
                beast::error_code Ignored;
                Self->Lowest().socket().shutdown(tcp::socket::shutdown_send, Ignored);
            }
            Self->FBuffer.clear();
            Self->FDrained = 0;
            Self->Lowest().expires_after(Linger);
            Self->Drain();
        });
    }

    void Drain()
    {
        FBuffer.clear();
        FStream.async_read_some(FBuffer.prepare(64 * 1024), [Self = Self()](beast::error_code Ec, size_t N) {
            Self->FDrained += N;
            if (Ec || Self->FDrained > DrainBytes)
                return Self->Close();
            Self->Drain();
        });
    }

    void Shutdown()
    {
        if constexpr (IsTls) {
            Lowest().expires_after(std::chrono::seconds(1));
            FStream.async_shutdown([Self = Self()](beast::error_code) { Self->Close(); });
        } else {
            beast::error_code Ignored;
            Lowest().socket().shutdown(tcp::socket::shutdown_send, Ignored);
            Close();
        }
    }

    void Close()
    {
        beast::error_code Ignored;
        Lowest().socket().close(Ignored);
    }

    // A failed answer always leaves a line; with --log-level info, every answer does.
    void LogAnswer(int Status)
    {
        const bool Failed = Status >= 500 && Status != 503;
        const TLogLevel Level = Failed ? TLogLevel::Error : TLogLevel::Info;
        if (!Logs(Level))
            return;
        const auto Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FBegan);
        char Took[32];
        std::snprintf(Took, sizeof Took, "%.1f", Ms.count());
        Log(Level, Failed ? "answer failed" : "answered",
            {{"method", FLogMethod},
             {"target", FLogTarget},
             {"status", std::to_string(Status)},
             {"ms", Took},
             {"client", FPeer}});
    }

    // Closes at once, dropping what the socket still holds to send (a plain close would send it first).
    void Reset()
    {
        beast::error_code Ignored;
        Lowest().socket().set_option(asio::socket_base::linger(true, 0), Ignored);
        Close();
    }

    void ReleaseSlot()
    {
        if (FHasSlot) {
            FHasSlot = false;
            FCore.Gate.Release();
        }
    }

    THttpEngine::TCore &FCore;
    TStream FStream;
    const std::string FPeer;  // the client's IP address
    const std::string FShare; // what the per-address cap counts it under
    // The request being answered, for the log only.
    std::string FLogMethod, FLogTarget;
    std::chrono::steady_clock::time_point FBegan = std::chrono::steady_clock::now();
    const bool FAdmitted;
    beast::flat_buffer FBuffer;
    std::optional<TParser> FParser;
    THttpRequest FHead;
    unsigned FVersion = 11;
    bool FKeepAlive = false, FHeadOnly = false, FHasSlot = false;
    size_t FDrained = 0, FBodyLimit = PublicBodyLimit;
    // An answer in chunks (strand only).
    std::shared_ptr<TStreamed> FStreamed;
    std::deque<std::string> FParts;
    size_t FQueued = 0;
    bool FWritingPart = false, FMaking = false, FChunked = true;
    TStreamEnd FStreamEnd = TStreamEnd::None;
    // The read rate: bytes the socket took of finished writes and of the one under way, bytes the
    // client took by the last check, and the seconds in which it kept the server waiting.
    size_t FSent = 0, FInFlight = 0, FTaken = 0, FClientSeconds = 0, FClientTaken = 0;
    asio::steady_timer FRateTimer{FStream.get_executor()};
};

} // namespace

template <class TStream> void THttpEngine::TCore::Serve(TStream &&Stream, std::string Address, bool Admitted)
{
    std::make_shared<TConnection<TStream>>(*this, std::move(Stream), std::move(Address), Admitted)->Start();
}

void THttpEngine::TCore::Accept()
{
    Acceptor.async_accept(asio::make_strand(Io), [this](beast::error_code Ec, tcp::socket Socket) {
        if (Stopped)
            return;
        if (Ec) {
            Log(TLogLevel::Error, "accept failed", {{"error", Ec.message()}});
            // Out of descriptors or memory: try again shortly instead of spinning.
            AcceptRetry.expires_after(std::chrono::milliseconds(50));
            AcceptRetry.async_wait([this](beast::error_code E) {
                if (!E && !Stopped)
                    Accept();
            });
            return;
        }
        beast::error_code PeerEc, Ignored;
        const auto Peer = Socket.remote_endpoint(PeerEc);
        std::string Address = PeerEc ? std::string() : Peer.address().to_string();
        bool Admitted = !PeerEc && Admit(AddressShare(Address));
        if (!Admitted && (PeerEc || Refusing.load() >= RefusalsAtOnce)) {
            Log(TLogLevel::Warn, "connection over the cap closed unanswered", {{"client", Address}});
            Socket.close(Ignored);
            return Accept();
        }
        Socket.set_option(tcp::no_delay(true), Ignored);
        beast::tcp_stream Stream(std::move(Socket));
        if (Ssl)
            Serve(beast::ssl_stream<beast::tcp_stream>(std::move(Stream), *Ssl), std::move(Address),
                  Admitted);
        else
            Serve(std::move(Stream), std::move(Address), Admitted);
        Accept();
    });
}

THttpEngine::THttpEngine(TRouter &Router, THttpEngineOptions Options)
    : F(std::make_unique<TCore>(Router, std::move(Options)))
{
    const auto &O = F->Options;
    if (O.TlsCert.empty())
        return;
    F->Ssl.emplace(asio::ssl::context::tls_server);
    auto &Ctx = *F->Ssl;
    Ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    SSL_CTX_set_min_proto_version(Ctx.native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_options(Ctx.native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_set_cipher_list(Ctx.native_handle(), Tls12Ciphers) != 1)
        throw std::runtime_error("This OpenSSL offers none of the TLS 1.2 suites Tavrin uses.");
    beast::error_code Ec;
    Ctx.use_certificate_chain_file(O.TlsCert, Ec);
    if (Ec)
        throw std::runtime_error("Cannot use the TLS certificate " + O.TlsCert + ": " + Ec.message() + ".");
    Ctx.use_private_key_file(O.TlsKey, asio::ssl::context::pem, Ec);
    if (Ec)
        throw std::runtime_error("Cannot use the TLS key " + O.TlsKey + ": " + Ec.message() + ".");
    if (SSL_CTX_check_private_key(Ctx.native_handle()) != 1)
        throw std::runtime_error("The TLS certificate " + O.TlsCert + " and the key " + O.TlsKey +
                                 " do not belong together.");
}

THttpEngine::~THttpEngine()
{
    Stop();
    if (F->Pool) {
        F->Pool->stop();
        F->Pool->join();
    }
    F->PartWork.reset();
    F->PartIo.stop();
    for (auto &T : F->PartThreads)
        T.join();
    F->Gate.Close();
}

bool THttpEngine::Tls() const
{
    return F->Ssl.has_value();
}

int THttpEngine::Bind(std::string &Error)
{
    beast::error_code Ec;
    tcp::resolver Resolver(F->Io);
    auto Found = Resolver.resolve(F->Options.Host, std::to_string(F->Options.Port),
                                  tcp::resolver::passive | tcp::resolver::numeric_service, Ec);
    if (Ec) {
        Error = Ec.message();
        return 0;
    }
    for (const auto &Entry : Found) {
        tcp::acceptor A(F->Io);
        A.open(Entry.endpoint().protocol(), Ec);
        if (Ec)
            continue;
        // SO_REUSEADDR only: it lets a restarted server bind while old connections linger, but
        // never lets two servers share the port as SO_REUSEPORT would.
        A.set_option(asio::socket_base::reuse_address(true), Ec);
        A.bind(Entry.endpoint(), Ec);
        if (Ec) {
            Error = Ec.message();
            continue;
        }
        A.listen(1024, Ec);
        if (Ec) {
            Error = Ec.message();
            continue;
        }
        int Port = A.local_endpoint().port();
        F->Acceptor = std::move(A);
        return Port;
    }
    if (Error.empty())
        Error = "no address to listen on";
    return 0;
}

void THttpEngine::Run()
{
    if (F->Stopped)
        return;
    int Handlers = std::clamp(F->Options.HandlerThreads, 1, MaxHandlerThreads);
    F->Pool.emplace(static_cast<size_t>(Handlers));
    F->PartWork.emplace(F->PartIo.get_executor());
    for (int I = 0; I < PartThreadCount; ++I)
        F->PartThreads.emplace_back([this] {
            // Lower than the operations: a short call goes ahead of any part.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), PartNice);
            F->PartIo.run();
        });
    F->Accept();
    // Two loop threads: TLS handshakes cost CPU, and one slow handshake should not hold the rest.
    std::vector<std::thread> Loops;
    for (int I = 0; I < 2; ++I)
        Loops.emplace_back([this] { F->Io.run(); });
    for (auto &T : Loops)
        T.join();
}

void THttpEngine::Stop()
{
    F->Stopped = true;
    asio::post(F->Io, [C = F.get()] {
        beast::error_code Ignored;
        C->Acceptor.close(Ignored);
        C->AcceptRetry.cancel();
    });
    F->Io.stop();
}

} // namespace tavrin
