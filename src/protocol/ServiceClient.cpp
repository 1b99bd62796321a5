/*
 * Turns operation calls into HTTP exchanges through libcurl, and their answers into results or
 * exceptions. Arguments are checked against the operation's parameters and become query literals
 * for GET or a JSON body for POST. Exchange then builds the headers, sets up the single reused
 * easy handle and lets Run drive it inside a multi handle, so that Abort from another thread can
 * wake the wait. OnBody and OnHeader collect the answer under a size limit and can feed a list
 * stream as bytes arrive. Each Call method checks the result kind, runs Exchange, lets CheckStatus
 * map the status to success, no object or ERequestError, and reads the body.
 */
#include "ServiceClient.h"

#include "AnswerDetail.h"
#include "JsonWriter.h"

#include <QCoreApplication>

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>

// ---- Requests and errors ----------------------------------------------------------------------

void THttpRequest::SetHeader(const QByteArray &Name, const QByteArray &Value)
{
    // Names compare case-insensitively, so setting "content-type" replaces an existing
    // "Content-Type" value in place and keeps its position. Only a name not present yet is
    // appended.
    for (auto &h : Headers) {
        if (h.first.compare(Name, Qt::CaseInsensitive) == 0) {
            h.second = Value;
            return;
        }
    }
    Headers.append(qMakePair(Name, Value));
}

namespace {

QString CompositeText(int StatusCode, const QString &ErrorCode, const QString &ErrorMessage,
                      const QString &Url)
{
    // Lines are joined with CRLF, and an empty code or message drops its line. For example, status
    // 500 with neither gives the heading, the Uri line and the status line only.
    QString t = QStringLiteral("XData server request error.\r\nUri: ") + Url +
                QStringLiteral("\r\nStatus code: ") + QString::number(StatusCode);
    if (!ErrorCode.isEmpty())
        t += QStringLiteral("\r\nError Code: ") + ErrorCode;
    if (!ErrorMessage.isEmpty())
        t += QStringLiteral("\r\n") + ErrorMessage;
    return t;
}

} // namespace

// The base std::runtime_error is built before the members, so CompositeText reads ErrorCode and
// ErrorMessage before they are moved into the members.
ERequestError::ERequestError(int StatusCode, QString ErrorCode, QString ErrorMessage, const QString &Url)
    : std::runtime_error(CompositeText(StatusCode, ErrorCode, ErrorMessage, Url).toStdString()),
      StatusCode(StatusCode), ErrorCode(std::move(ErrorCode)), ErrorMessage(std::move(ErrorMessage))
{
}

QString ERequestError::Text() const
{
    // what() was built with toStdString, which produces UTF-8, so decoding it as UTF-8 gives back
    // the composed text.
    return QString::fromUtf8(what());
}

// ---- Wire format ------------------------------------------------------------------------------

namespace {

[[noreturn]] void BadCall(const TOperation &Op, const std::string &Why)
{
    throw ETransportError(std::string("The request for ") + Op.Service + "/" + Op.Name +
                          " cannot be built: " + Why + ".");
}

void CheckArgCount(const TOperation &Op, const TArgList &Args)
{
    // Both lists are positional, so a count mismatch fails here before any argument is looked at
    // by index.
    if (Args.size() != Op.Params.size())
        BadCall(Op, std::to_string(Op.Params.size()) + " arguments expected, " + std::to_string(Args.size()) +
                        " given");
}

// Either integer alternative serves either integer parameter, so that literals need no casts.
qint64 IntArg(const TOperation &Op, const TParam &P, const TArg &A)
{
    qint64 v;
    if (const auto *i64 = std::get_if<qint64>(&A))
        v = *i64;
    else if (const auto *i32 = std::get_if<qint32>(&A))
        v = *i32;
    else
        BadCall(Op, std::string("parameter ") + P.Name + " needs an integer");
    // Only an Int32 parameter is range-checked. For example, 3000000000 fails for an Int32
    // parameter but passes for an Int64 one.
    if (P.Kind == TParamKind::Int32 &&
        (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()))
        BadCall(Op, std::string("parameter ") + P.Name + " is beyond the 32-bit range");
    return v;
}

template <class T> const T &ArgOf(const TOperation &Op, const TParam &P, const TArg &A, const char *What)
{
    const T *v = std::get_if<T>(&A);
    if (!v)
        BadCall(Op, std::string("parameter ") + P.Name + " needs " + What);
    return *v;
}

const TDtoArg &DtoArgOf(const TOperation &Op, const TParam &P, const TArg &A)
{
    const TDtoArg &d = ArgOf<TDtoArg>(Op, P, A, "a transfer object");
    // A null type or null data fails. So does a type other than the parameter's declared one, when
    // the parameter declares one. The types are compared by pointer, so two distinct TDtoType
    // objects with equal names do not match.
    if (!d.Type || !d.Data || (P.Dto && P.Dto != d.Type))
        BadCall(Op, std::string("parameter ") + P.Name + " needs a transfer object of type " +
                        (P.Dto ? P.Dto->TypeName : "?"));
    return d;
}

void WriteValue(TJsonWriter &W, const TOperation &Op, const TParam &P, const TArg &A)
{
    switch (P.Kind) {
    case TParamKind::Int64:
    case TParamKind::Int32:
        W.Int(IntArg(Op, P, A));
        break;
    case TParamKind::Bool:
        W.Bool(ArgOf<bool>(Op, P, A, "a Boolean"));
        break;
    case TParamKind::Text:
        W.String(ArgOf<QString>(Op, P, A, "a text"));
        break;
    case TParamKind::Dto: {
        const TDtoArg &d = DtoArgOf(Op, P, A);
        W.Dto(*d.Type, d.Data);
        break;
    }
    }
}

std::string QueryLiteral(const TOperation &Op, const TParam &P, const TArg &A)
{
    switch (P.Kind) {
    case TParamKind::Int64:
    case TParamKind::Int32:
        return std::to_string(IntArg(Op, P, A));
    case TParamKind::Bool:
        return ArgOf<bool>(Op, P, A, "a Boolean") ? "true" : "false";
    case TParamKind::Text: {
        // Text is wrapped in single quotes, and BuildUrl then percent-encodes the whole literal.
        // The quotes themselves stay unencoded, so "x y" ends up as 'x%20y'.
        std::string quoted(1, '\'');
        quoted += ArgOf<QString>(Op, P, A, "a text").toStdString();
        quoted += '\'';
        return quoted;
    }
    case TParamKind::Dto:
        break;
    }
    // A Dto parameter leaves the switch and fails here. BadCall never returns, so no return
    // statement follows.
    BadCall(Op, std::string("parameter ") + P.Name + " is an object, which a GET request cannot carry");
}

} // namespace

QByteArray TServiceClient::BuildUrl(const QString &Uri, const TOperation &Op, const TArgList &Args)
{
    CheckArgCount(Op, Args);
    std::string url = Uri.toStdString();
    // An empty Uri gets no slash, so the URL then begins with the service name.
    if (!url.empty() && url.back() != '/')
        url += '/';
    url += Op.Service;
    url += '/';
    url += Op.Name;
    url += '/';
    if (!Op.Post) {
        for (std::size_t i = 0; i < Op.Params.size(); ++i) {
            url += i == 0 ? '?' : '&';
            AppendPercentEncoded(url, Op.Params[i].Name);
            url += '=';
            AppendPercentEncoded(url, QueryLiteral(Op, Op.Params[i], Args[i]));
        }
    }
    return QByteArray(url.data(), static_cast<qsizetype>(url.size()));
}

QByteArray TServiceClient::BuildBody(const TOperation &Op, const TArgList &Args)
{
    CheckArgCount(Op, Args);
    if (!Op.Post)
        return {};
    std::string body;
    TJsonWriter w(body);
    // A sole Dto parameter is sent as the object itself, with no wrapper. Every other POST sends
    // one object keyed by parameter names, and an operation with no parameters sends "{}".
    if (Op.Params.size() == 1 && Op.Params[0].Kind == TParamKind::Dto) {
        WriteValue(w, Op, Op.Params[0], Args[0]);
    } else {
        w.BeginObject();
        for (std::size_t i = 0; i < Op.Params.size(); ++i) {
            w.Key(Op.Params[i].Name);
            WriteValue(w, Op, Op.Params[i], Args[i]);
        }
        w.EndObject();
    }
    return QByteArray(body.data(), static_cast<qsizetype>(body.size()));
}

QString TServiceClient::ReasonPhrase(int Status)
{
    switch (Status) {
    case 100:
        return QStringLiteral("Continue");
    case 101:
        return QStringLiteral("Switching Protocols");
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 202:
        return QStringLiteral("Accepted");
    case 203:
        return QStringLiteral("Non-Authoritative Information");
    case 204:
        return QStringLiteral("No Content");
    case 205:
        return QStringLiteral("Reset Content");
    case 206:
        return QStringLiteral("Partial Content");
    case 300:
        return QStringLiteral("Multiple Choices");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 305:
        return QStringLiteral("Use Proxy");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 402:
        return QStringLiteral("Payment Required");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 406:
        return QStringLiteral("Not Acceptable");
    case 407:
        return QStringLiteral("Proxy Authentication Required");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 410:
        return QStringLiteral("Gone");
    case 411:
        return QStringLiteral("Length Required");
    case 412:
        return QStringLiteral("Precondition Failed");
    case 413:
        return QStringLiteral("Content Too Large");
    case 414:
        return QStringLiteral("URI Too Long");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 416:
        return QStringLiteral("Range Not Satisfiable");
    case 417:
        return QStringLiteral("Expectation Failed");
    case 421:
        return QStringLiteral("Misdirected Request");
    case 422:
        return QStringLiteral("Unprocessable Content");
    case 423:
        return QStringLiteral("Locked");
    case 424:
        return QStringLiteral("Failed Dependency");
    case 425:
        return QStringLiteral("Too Early");
    case 426:
        return QStringLiteral("Upgrade Required");
    case 428:
        return QStringLiteral("Precondition Required");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 431:
        return QStringLiteral("Request Header Fields Too Large");
    case 451:
        return QStringLiteral("Unavailable For Legal Reasons");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    case 505:
        return QStringLiteral("HTTP Version Not Supported");
    case 506:
        return QStringLiteral("Variant Also Negotiates");
    case 507:
        return QStringLiteral("Insufficient Storage");
    case 508:
        return QStringLiteral("Loop Detected");
    case 511:
        return QStringLiteral("Network Authentication Required");
    // Codes not listed give an empty string. CheckStatus only uses this when the status line
    // carried no reason.
    default:
        return {};
    }
}

// ---- The exchange -----------------------------------------------------------------------------

namespace {

// Filled by OnHeader, OnBody and Exchange during one call. Reason and ETag come from the last
// status block received, and Body holds the decoded answer bytes.
struct TAnswer
{
    long Status = 0;
    QByteArray Body;
    QByteArray ContentType;
    QByteArray Reason; // from the status line; empty when it had none (HTTP/2)
    QByteArray ETag;
    QString Url;
};

// State shared by Exchange, both callbacks and Run through the user pointer handed to libcurl. It
// lives on Exchange's stack for exactly one call.
struct TTransfer
{
    CURL *Handle = nullptr;
    TAnswer *Answer = nullptr;
    // The most body bytes accepted; a limit of 0 refuses the first body byte.
    qint64 Limit = 0;
    bool TooLarge = false;
    // Counts every header byte. Run uses this both as movement and as the sign that the answer has
    // begun.
    qint64 HeaderBytes = 0;
    std::atomic<qint64> *Received = nullptr;
    AnswerReader::TListStream *Stream = nullptr; // a list read as it arrives, for list operations
    bool OutOfMemory = false;
};

size_t OnBody(char *Data, size_t Size, size_t Count, void *User)
{
    auto *t = static_cast<TTransfer *>(User);
    const auto n = static_cast<qint64>(Size * Count);
    QByteArray &body = t->Answer->Body;
    // Checked before anything is appended. Example: with Limit 1000, a body of 990 bytes and a
    // chunk of 20, 1010 exceeds the limit, so TooLarge is set and the body stays at 990.
    if (body.size() + n > t->Limit) {
        t->TooLarge = true;
        return 0; // curl ends the transfer with a write error
    }
    try {
        // Room for the parser's padding, grown in large steps so that big answers are not copied often.
        const qsizetype need = body.size() + n + AnswerReader::Padding;
        if (body.capacity() < need) {
            curl_off_t announced = -1;
            curl_easy_getinfo(t->Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            // The buffer at least doubles. When the server announced a length within the limit,
            // the first growth reserves that length plus Padding at once, so the rest of the
            // answer needs no further copy.
            qsizetype want = std::max<qsizetype>(need, body.capacity() * 2);
            if (announced > 0 && announced <= t->Limit)
                want = std::max<qsizetype>(want, static_cast<qsizetype>(announced) + AnswerReader::Padding);
            body.reserve(want);
        }
        body.append(Data, static_cast<qsizetype>(n));
    } catch (const std::bad_alloc &) {
        // No exception may cross libcurl's C frames.
        t->OutOfMemory = true;
        return 0;
    }
    // Other threads read this through BytesReceived. Only the number itself is shared, so relaxed
    // ordering publishes nothing else with it.
    t->Received->store(body.size(), std::memory_order_relaxed);
    if (t->Stream) {
        // Only a successful answer holds the list; an error's body is read whole as before.
        long status = 0;
        curl_easy_getinfo(t->Handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200 || status == 201) {
            // Feed is given the whole body received so far each time, not just the new chunk.
            t->Stream->Feed(body.constData(), body.size());
            // Returning less than Size * Count makes libcurl end the transfer with a write error.
            // Exchange checks the stream's refusal before the libcurl code and rethrows the
            // refusal instead.
            if (t->Stream->Refusal())
                return 0; // the rest would only be refused too
        }
    }
    return Size * Count;
}

size_t OnHeader(char *Data, size_t Size, size_t Count, void *User)
{
    auto *t = static_cast<TTransfer *>(User);
    t->HeaderBytes += static_cast<qint64>(Size * Count);
    // The line still ends in its CRLF, which trimmed removes from the values taken below.
    const QByteArray line(Data, static_cast<qsizetype>(Size * Count));
    // Several status lines may arrive (1xx answers); the last one is the answer's.
    if (line.startsWith("HTTP/")) {
        const qsizetype s1 = line.indexOf(' ');
        const qsizetype s2 = s1 < 0 ? -1 : line.indexOf(' ', s1 + 1);
        // "HTTP/1.1 404 Not Found" gives the reason "Not Found". "HTTP/2 200" has only one space,
        // so the reason is empty. The ETag is cleared so that one from an earlier status block
        // does not carry into the final answer.
        t->Answer->Reason = s2 < 0 ? QByteArray() : line.mid(s2 + 1).trimmed();
        t->Answer->ETag.clear();
    } else if (line.size() > 5 && line.first(5).compare("ETag:", Qt::CaseInsensitive) == 0) {
        // The value is trimmed but keeps its quotes: ETag: "abc" stores "abc" with the quote
        // marks.
        t->Answer->ETag = line.mid(5).trimmed();
    }
    return Size * Count;
}

bool HeaderSafe(const QByteArray &Text)
{
    // A NUL would cut the C string handed to curl_slist_append, and CR or LF would split the
    // header line, so Exchange refuses all three.
    return !Text.contains('\r') && !Text.contains('\n') && !Text.contains('\0');
}

// Failures of the link rather than of the server or of this client: a later call may well succeed.
// A TLS handshake failure is not among them, as it usually lasts (a wrong certificate or protocol).
bool IsNetworkFailure(CURLcode Rc)
{
    switch (Rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

TFault FaultOf(CURLcode Rc)
{
    // The codes that IsNetworkFailure accepts map to NameNotFound, Refused, Silent or Cut. Any
    // code not listed maps to Other.
    switch (Rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return TFault::NameNotFound;
    case CURLE_COULDNT_CONNECT:
        return TFault::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return TFault::Silent;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return TFault::Cut;
    case CURLE_PEER_FAILED_VERIFICATION:
        return TFault::Untrusted;
    case CURLE_BAD_CONTENT_ENCODING:
        return TFault::BadCoding;
    case CURLE_OUT_OF_MEMORY:
        return TFault::OutOfMemory;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return TFault::Unreadable;
    default:
        return TFault::Other;
    }
}

// How a call ended when Run ended it itself; Fault stays Other when libcurl did.
struct TRunEnd
{
    TFault Fault = TFault::Other;
    qint64 Figure = 0;
    std::string Text;
};

void CurlGlobalInit()
{
    static std::once_flag once;
    // call_once runs curl_global_init once per process, even when clients are constructed on
    // several threads at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

struct TServiceClient::TImpl
{
    CURL *Handle = nullptr;
    // The easy handle runs inside this multi handle only so that another thread can wake the wait
    // (curl_multi_wakeup is the one call libcurl allows from another thread). The multi handle keeps
    // the connection between calls.
    CURLM *Multi = nullptr;
    // A running total of connections opened over all calls, taken from CURLINFO_NUM_CONNECTS after
    // each exchange.
    long Connections = 0;
    // Set by Abort from any thread. It is consumed with exchange(false) by Run and at the start of
    // Exchange, and cleared after every transfer.
    std::atomic<bool> AbortRequested{false};
    std::atomic<qint64> Received{0};
    // Counts exchanges that ended with an HTTP status; a call that failed at the transport level
    // is not counted.
    std::atomic<quint64> Answers{0};

    TAnswer Exchange(TServiceClient &C, const TOperation &Op, const TArgList &Args,
                     const QByteArray &IfNoneMatch = {}, AnswerReader::TListStream *Stream = nullptr);
    CURLcode Run(CURL *H, const TTransfer &Transfer, int TimeoutMs, int DeadlineMs, qint64 LeastRate,
                 int RateWindowMs, TRunEnd &End);
};

qint64 TServiceClient::DefaultMaxReadBytes()
{
    // A quarter of the memory, within bounds that suit a desktop: a small machine still reads the
    // largest real lists, a large one does not give a hostile answer gigabytes.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // If sysconf fails, 4 GiB is assumed. Worked figures: 16 GiB gives 4 GiB, clamped to 2 GiB;
    // 512 MiB gives 128 MiB, raised to 256 MiB; the fallback gives 1 GiB.
    const qint64 physical = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : qint64(4) << 30;
    return std::clamp(physical / 4, qint64(256) << 20, qint64(2) << 30);
}

ECancelledError::ECancelledError()
    : ETransportError(QCoreApplication::translate("TServiceClient", "The call was cancelled.").toStdString())
{
}

TServiceClient::TServiceClient() : FImpl(std::make_unique<TImpl>())
{
    CurlGlobalInit();
    // Either init may return null. Exchange checks both and throws before any use, so a client
    // whose handles failed to start still constructs.
    FImpl->Handle = curl_easy_init();
    FImpl->Multi = curl_multi_init();
}

TServiceClient::~TServiceClient()
{
    if (FImpl->Handle)
        curl_easy_cleanup(FImpl->Handle);
    if (FImpl->Multi)
        curl_multi_cleanup(FImpl->Multi);
}

long TServiceClient::ConnectionCount() const
{
    return FImpl->Connections;
}

void TServiceClient::Abort()
{
    // The flag is set before the wakeup, so the Run loop woken from curl_multi_poll already sees
    // it.
    FImpl->AbortRequested = true;
    if (FImpl->Multi)
        curl_multi_wakeup(FImpl->Multi);
}

void TServiceClient::ClearAbort()
{
    FImpl->AbortRequested = false;
}

qint64 TServiceClient::BytesReceived() const
{
    return FImpl->Received.load(std::memory_order_relaxed);
}

quint64 TServiceClient::Answers() const
{
    return FImpl->Answers.load(std::memory_order_relaxed);
}

// Drives the transfer until it ends, an abort arrives, no byte has moved for TimeoutMs, the whole call
// has taken DeadlineMs, or, once the answer has begun, less than LeastRate bytes a second moved over
// a stretch of RateWindowMs. Those three return CURLE_OPERATION_TIMEDOUT with End saying which; an
// abort returns CURLE_ABORTED_BY_CALLBACK.
CURLcode TServiceClient::TImpl::Run(CURL *H, const TTransfer &Transfer, int TimeoutMs, int DeadlineMs,
                                    qint64 LeastRate, int RateWindowMs, TRunEnd &End)
{
    using TClock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto start = TClock::now();
    auto lastMove = start;
    qint64 moved = 0;
    // Uploaded, downloaded and header bytes together. Any change counts as movement, so even a
    // slow trickle resets the stall clock.
    const auto movedNow = [&] {
        curl_off_t up = 0, down = 0;
        curl_easy_getinfo(H, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(H, CURLINFO_SIZE_DOWNLOAD_T, &down);
        return static_cast<qint64>(up) + static_cast<qint64>(down) + Transfer.HeaderBytes;
    };
    // Zero or negative limits become 1 ms, so none of the three periods can be negative.
    const auto limit = milliseconds(std::max(TimeoutMs, 1));
    const auto deadline = start + milliseconds(std::max(DeadlineMs, 1));
    const auto window = milliseconds(std::max(RateWindowMs, 1));
    // The stretch over which the rate is measured; it begins with the answer's first byte, since a
    // server may think a while before it answers (the stall limit bounds that).
    std::optional<TClock::time_point> stretchStart;
    qint64 stretchMoved = 0;
    const auto ms = [](TClock::duration D) { return std::chrono::duration_cast<milliseconds>(D).count(); };
    for (;;) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(Multi, &running);
        if (mc != CURLM_OK) {
            End.Text = curl_multi_strerror(mc);
            return CURLE_FAILED_INIT;
        }
        // Completion is checked before the abort flag, so a transfer that has just finished still
        // returns its result. Exchange then drops the pending abort.
        if (running == 0)
            break;
        if (AbortRequested.exchange(false))
            return CURLE_ABORTED_BY_CALLBACK;
        const auto now = TClock::now();
        if (const qint64 m = movedNow(); m != moved) {
            moved = m;
            lastMove = now;
        }
        const std::string received = std::to_string(Transfer.Answer->Body.size()) + " bytes received";
        // Example: with TimeoutMs 30000 and the last movement at 10 s into the call, the call ends
        // at 40 s.
        if (now - lastMove >= limit) {
            End = {TFault::Silent, TimeoutMs,
                   "Operation timed out after " + std::to_string(ms(now - start)) + " milliseconds with " +
                       received};
            return CURLE_OPERATION_TIMEDOUT;
        }
        if (now >= deadline) {
            End = {TFault::Deadline, DeadlineMs,
                   "The call was not complete within its limit of " + std::to_string(DeadlineMs) +
                       " milliseconds; " + received};
            return CURLE_OPERATION_TIMEDOUT;
        }
        // The rate stretch opens on the first pass after any header byte has arrived, and it
        // counts from the bytes moved at that moment.
        if (!stretchStart && Transfer.HeaderBytes > 0) {
            stretchStart = now;
            stretchMoved = moved;
        }
        if (stretchStart && now - *stretchStart >= window) {
            // Example: LeastRate 1000 and a window of 5000 ms require 5000 bytes per stretch; 4000
            // bytes end the call as TooSlow. Otherwise a new stretch starts from now.
            const qint64 least = LeastRate * ms(window) / 1000;
            if (moved - stretchMoved < least) {
                End = {TFault::TooSlow, LeastRate,
                       "Transfer too slow: " + std::to_string(moved - stretchMoved) + " bytes in " +
                           std::to_string(ms(now - *stretchStart)) + " milliseconds, less than " +
                           std::to_string(LeastRate) + " bytes a second; " + received};
                return CURLE_OPERATION_TIMEDOUT;
            }
            stretchStart = now;
            stretchMoved = moved;
        }
        auto next = std::min(lastMove + limit, deadline);
        if (stretchStart)
            next = std::min(next, *stretchStart + window);
        // The wait lasts until the earliest of the stall point, the deadline and the end of the
        // stretch, plus 1 ms so the check after waking sees it passed. It is clamped to 1 to 1000
        // ms, and socket activity or Abort wakes it sooner.
        const int waitMs = static_cast<int>(std::clamp<qint64>(ms(next - now) + 1, 1, 1000));
        curl_multi_poll(Multi, nullptr, 0, waitMs, nullptr);
    }
    int queued = 0;
    // After running reaches zero, the result is taken from this handle's DONE message. If no such
    // message is queued, the result is CURLE_OK.
    while (CURLMsg *msg = curl_multi_info_read(Multi, &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == H)
            return msg->data.result;
    return CURLE_OK;
}

TAnswer TServiceClient::TImpl::Exchange(TServiceClient &C, const TOperation &Op, const TArgList &Args,
                                        const QByteArray &IfNoneMatch, AnswerReader::TListStream *Stream)
{
    if (!Handle || !Multi)
        throw ETransportError(
            QCoreApplication::translate("TServiceClient", "The HTTP library could not be started.")
                .toStdString());
    // Reset so that BytesReceived reports this call only.
    Received = 0;
    // A pending abort was meant for this call: it fails before anything is sent.
    if (AbortRequested.exchange(false))
        throw ECancelledError();
    THttpRequest req;
    req.Method = Op.Post ? "POST" : "GET";
    req.Url = BuildUrl(C.Uri, Op, Args);
    req.Body = BuildBody(Op, Args);
    req.Headers.append(qMakePair(QByteArray("XData-ExpandLevel"), QByteArray("3")));
    if (!IfNoneMatch.isEmpty())
        req.Headers.append(qMakePair(QByteArray("If-None-Match"), IfNoneMatch));
    // Everything below reads req after the hook has run. This is why the method is later compared
    // as text instead of being taken from Op.Post.
    if (C.OnSendingRequest)
        C.OnSendingRequest(req);

    curl_slist *headers = nullptr;
    bool ownContentType = false;
    for (const auto &[name, value] : req.Headers) {
        // An empty name or one containing a colon is refused. The list built so far is freed
        // before throwing.
        if (name.isEmpty() || name.contains(':') || !HeaderSafe(name) || !HeaderSafe(value)) {
            curl_slist_free_all(headers);
            throw ETransportError(
                QCoreApplication::translate(
                    "TServiceClient",
                    "The request cannot be sent: the header \"%1\" has a forbidden character.")
                    .arg(QString::fromUtf8(name))
                    .toStdString());
        }
        ownContentType = ownContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
        const QByteArray line = value.isEmpty() ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.constData());
    }
    // curl would add a form content type to a POST and an Expect to a large one; the server gets neither.
    if (!ownContentType)
        headers = curl_slist_append(headers, "Content-Type:");
    headers = curl_slist_append(headers, "Expect:");

    TAnswer answer;
    answer.Url = QString::fromUtf8(req.Url);
    // A negative MaxAnswerBytes becomes 0, which refuses any body. OutOfMemory starts as false.
    TTransfer transfer{Handle, &answer, std::max<qint64>(C.MaxAnswerBytes, 0), false, 0, &Received, Stream};
    // libcurl writes details of a failure here. Zero-filling it means an empty first byte says no
    // detail was written.
    char errorText[CURL_ERROR_SIZE] = {};

    CURL *h = Handle;
    // A reset keeps the live connection and the TLS session cache, so the next call reuses them.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, req.Url.constData());
    // Only http and https are allowed. Any other scheme fails as CURLE_UNSUPPORTED_PROTOCOL, which
    // FaultOf reports as Unreadable.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Timeouts are handled without signals, which a program with several threads requires.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // Redirects are not followed, so a 3xx status reaches CheckStatus and fails as an
    // ERequestError. The one exception is 304 for a list sent with an ETag.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // "": every coding this libcurl decodes; the body arrives decoded, and MaxAnswerBytes counts decoded
    // bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Peer and host name verification are always on. A non-empty TrustedCaFile replaces libcurl's
    // default CA bundle.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = C.TrustedCaFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // Loopback never goes through a proxy from the environment: the demo server and tests live there.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    // No limit on the whole call: Run ends it when it stalls.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(C.TimeoutMs));
    // Lets libcurl refuse an announced size beyond the limit before any body arrives. Its error
    // code is reported as TooLarge, just like OnBody's own check.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.Limit));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // A GET sends no body. Any other method sends Body as POST data, and CUSTOMREQUEST swaps in
    // the verb when it is not POST.
    if (req.Method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.Body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.Body.constData());
        if (req.Method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.Method.constData());
    }

    const bool list = Op.Result == TResultKind::DtoList;
    // The deadline is chosen in this order: a whole test, then a report, then any list, and
    // otherwise a single object.
    const int deadlineMs = Op.Length == TOperation::TLength::WholeTest ? C.DeadlinesMs.WholeTestMs
                           : Op.Length == TOperation::TLength::Report  ? C.DeadlinesMs.ReportMs
                           : list                                      ? C.DeadlinesMs.ListMs
                                                                       : C.DeadlinesMs.OneMs;
    TRunEnd end;
    // If adding the handle fails, the call ends with CURLE_FAILED_INIT and Run never starts.
    CURLcode rc = curl_multi_add_handle(Multi, h) == CURLM_OK
                      ? Run(h, transfer, C.TimeoutMs, deadlineMs, C.LeastBytesPerSecond, C.RateWindowMs, end)
                      : CURLE_FAILED_INIT;
    // Taking the handle out hands a finished connection back to the cache; one cut off mid-answer is closed.
    curl_multi_remove_handle(Multi, h);
    // An abort that came after the answer was complete is dropped with the call it was meant for.
    AbortRequested = false;
    curl_slist_free_all(headers);
    long opened = 0;
    // Adds the connections opened for this call, which is zero when a cached connection was
    // reused.
    if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK)
        Connections += opened;
    // The buffer lives on this stack frame; curl must not keep it past the call.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

    // The order matters. An abort, TooLarge, a stream refusal and OutOfMemory can each leave a
    // write error in rc, so they are reported first; otherwise the general branch below would
    // describe them as a plain write error.
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw ECancelledError();
    if (transfer.TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw ETransportError(
            QCoreApplication::translate("TServiceClient", "The answer is larger than the limit of %1 bytes.")
                .arg(transfer.Limit)
                .toStdString(),
            TFault::TooLarge, transfer.Limit);
    if (Stream && Stream->Refusal())
        std::rethrow_exception(Stream->Refusal());
    if (transfer.OutOfMemory)
        throw ETransportError(std::string("Out of memory after ") + std::to_string(answer.Body.size()) +
                                  " bytes of the answer",
                              TFault::OutOfMemory);
    if (rc != CURLE_OK) {
        // libcurl's text comes first. Run's own explanation is appended if there is one, and
        // otherwise the detail libcurl left in the error buffer.
        std::string text = curl_easy_strerror(rc);
        if (!end.Text.empty())
            text += ": " + end.Text;
        else if (errorText[0])
            text += std::string(": ") + errorText;
        // Run's reason wins when it set one. Otherwise a libcurl timeout reports Silent with
        // TimeoutMs as its figure, and every other fault carries 0.
        const TFault fault = end.Fault != TFault::Other ? end.Fault : FaultOf(rc);
        const qint64 figure = end.Fault != TFault::Other ? end.Figure
                              : fault == TFault::Silent  ? C.TimeoutMs
                                                         : 0;
        if (IsNetworkFailure(rc)) {
            long sent = 0;
            curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
            // The second argument says whether any request bytes went out, based on
            // CURLINFO_REQUEST_SIZE being above zero.
            ENetworkError failure(text, sent > 0, fault, figure);
            failure.Length = Op.Length;
            failure.List = list;
            throw failure;
        }
        throw ETransportError(text, fault, figure);
    }
    // The status is read only after the transfer succeeded, which is why Answers counts only these
    // calls.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.Status);
    Answers.fetch_add(1, std::memory_order_relaxed);
    const char *type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        answer.ContentType = type;
    return answer;
}

namespace {

enum class TStatusVerdict
{
    Success,
    NoObject
};

// Errors leave as ERequestError; 204 and (unless the operation says otherwise) 404 of a one-object
// operation mean no object.
TStatusVerdict CheckStatus(const TAnswer &A, const TOperation &Op)
{
    // A 204 means no object for a Dto operation. For any other kind it means success with an empty
    // body, and the Call methods skip reading when the status is 204.
    const bool objectResult = Op.Result == TResultKind::Dto;
    if (A.Status == 200 || A.Status == 201)
        return TStatusVerdict::Success;
    if (A.Status == 204)
        return objectResult ? TStatusVerdict::NoObject : TStatusVerdict::Success;
    // A 404 means no object only for a Dto operation whose NoObjectOn404 is set; every other 404
    // becomes an ERequestError.
    if (A.Status == 404 && objectResult && Op.NoObjectOn404)
        return TStatusVerdict::NoObject;

    QString code, message;
    // The content type must equal the given text after trimming, so a value with parameters such
    // as "; charset=utf-8" takes the other branch. For example, a non-JSON 503 over HTTP/2 gets
    // the message "Service Unavailable".
    if (A.ContentType.trimmed().compare("application/json", Qt::CaseInsensitive) == 0) {
        AnswerReader::ReadError(A.Body, code, message);
    } else {
        message = A.Reason.isEmpty() ? TServiceClient::ReasonPhrase(static_cast<int>(A.Status))
                                     : QString::fromUtf8(A.Reason);
    }
    throw ERequestError(static_cast<int>(A.Status), code, message, A.Url);
}

void CheckResultKind(const TOperation &Op, TResultKind Kind)
{
    // Guards against calling the Call method that does not match the operation's declared result,
    // for example CallInt32 on an Int64 operation.
    if (Op.Result != Kind)
        throw ETransportError(std::string("The operation ") + Op.Service + "/" + Op.Name +
                              " was called for another kind of result than it has.");
}

} // namespace

void TServiceClient::CallNone(const TOperation &Op, const TArgList &Args)
{
    CheckResultKind(Op, TResultKind::None);
    // The body of a successful answer is not read at all.
    CheckStatus(FImpl->Exchange(*this, Op, Args), Op);
}

qint64 TServiceClient::CallInt64(const TOperation &Op, const TArgList &Args)
{
    CheckResultKind(Op, TResultKind::Int64);
    const TAnswer a = FImpl->Exchange(*this, Op, Args);
    qint64 v = 0;
    // A 204 leaves the default value of 0.
    if (CheckStatus(a, Op) == TStatusVerdict::Success && a.Status != 204)
        AnswerReader::ReadInt64(a.Body, v);
    return v;
}

qint32 TServiceClient::CallInt32(const TOperation &Op, const TArgList &Args)
{
    CheckResultKind(Op, TResultKind::Int32);
    const TAnswer a = FImpl->Exchange(*this, Op, Args);
    qint32 v = 0;
    if (CheckStatus(a, Op) == TStatusVerdict::Success && a.Status != 204)
        AnswerReader::ReadInt32(a.Body, v);
    return v;
}

bool TServiceClient::CallBool(const TOperation &Op, const TArgList &Args)
{
    CheckResultKind(Op, TResultKind::Bool);
    const TAnswer a = FImpl->Exchange(*this, Op, Args);
    bool v = false;
    if (CheckStatus(a, Op) == TStatusVerdict::Success && a.Status != 204)
        AnswerReader::ReadBool(a.Body, v);
    return v;
}

QString TServiceClient::CallText(const TOperation &Op, const TArgList &Args)
{
    CheckResultKind(Op, TResultKind::Text);
    const TAnswer a = FImpl->Exchange(*this, Op, Args);
    QString v;
    if (CheckStatus(a, Op) == TStatusVerdict::Success && a.Status != 204)
        AnswerReader::ReadText(a.Body, v);
    return v;
}

void TServiceClient::CallObjectInto(const TOperation &Op, const TArgList &Args,
                                    const std::function<void *()> &NewObject)
{
    CheckResultKind(Op, TResultKind::Dto);
    if (!Op.ResultDto)
        throw ETransportError(std::string("The operation ") + Op.Service + "/" + Op.Name +
                              " names no result type.");
    const TAnswer a = FImpl->Exchange(*this, Op, Args);
    // For no object, NewObject is never called, so the caller's target stays as it was.
    if (CheckStatus(a, Op) == TStatusVerdict::NoObject)
        return;
    AnswerReader::ReadObject(a.Body, *Op.ResultDto, IgnoreUnknownProperties, NewObject);
}

void TServiceClient::CallListInto(const TOperation &Op, const TArgList &Args,
                                  const std::function<void(qsizetype)> &Reserve,
                                  const std::function<void *()> &NewObject)
{
    QByteArray none;
    // Passing an empty ETag means no If-None-Match header is sent and the 304 shortcut never
    // applies.
    CallListIntoIfChanged(Op, Args, none, Reserve, NewObject);
}

bool TServiceClient::CallListIntoIfChanged(const TOperation &Op, const TArgList &Args, QByteArray &ETag,
                                           const std::function<void(qsizetype)> &Reserve,
                                           const std::function<void *()> &NewObject)
{
    CheckResultKind(Op, TResultKind::DtoList);
    if (!Op.ResultDto)
        throw ETransportError(std::string("The operation ") + Op.Service + "/" + Op.Name +
                              " names no result type.");
    AnswerReader::TListBudget budget;
    // Half for the rows: the answer's bytes and the parser's work take the rest.
    budget.MostBytes = MaxReadBytes / 2;
    if (Op.RowsAtMost) {
        // The counts are checked first so that Args[i] exists for the parameter that RowsAtMost
        // names. That parameter's integer argument caps the row count, and a negative value
        // becomes 0.
        CheckArgCount(Op, Args);
        for (std::size_t i = 0; i < Op.Params.size(); ++i)
            if (std::strcmp(Op.Params[i].Name, Op.RowsAtMost) == 0)
                budget.MostRows = std::max<qint64>(IntArg(Op, Op.Params[i], Args[i]), 0);
    }
    // A long list is decoded while the rest of it is still on its way.
    AnswerReader::TListStream stream(*Op.ResultDto, IgnoreUnknownProperties);
    stream.SetBudget(budget);
    const TAnswer a = FImpl->Exchange(*this, Op, Args, ETag, &stream);
    // 304 only answers a validator that was sent; otherwise it fails as any unexpected status.
    if (a.Status == 304 && !ETag.isEmpty())
        return false;
    CheckStatus(a, Op);
    // When Finish returns false, ReadList parses the whole body again under the same budget.
    if (!stream.Finish(a.Body.constData(), a.Body.size(), Reserve, NewObject))
        AnswerReader::ReadList(a.Body, *Op.ResultDto, IgnoreUnknownProperties, Reserve, NewObject, budget);
    // The answer's ETag replaces the caller's, even when it is empty because the server sent none.
    // In that case the next call sends no If-None-Match.
    ETag = a.ETag;
    return true;
}
