#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

// The transport of every server call: one operation, one HTTP exchange. It knows nothing of the
// laboratory; the operation tables and the transfer objects live in the remote layer (TavrinApi).

// ---- Transfer objects -------------------------------------------------------------------------

enum class TFieldKind
{
    Int64,
    Int32,
    Double,
    Bool,
    Text
};

struct TDtoField
{
    const char *Name; // JSON member name, case-sensitive
    TFieldKind Kind;
    std::size_t Offset; // of the member inside the DTO struct (see DTO_FIELD)
};

// A DTO class as the wire sees it: its JSON type name and its fields in declaration order.
struct TDtoType
{
    const char *TypeName; // "TavrinApi.TTestDto"
    std::vector<TDtoField> Fields;
    std::size_t Size;
    void (*Construct)(void *Place);
    void (*Destroy)(void *Place);
};

// Each DTO struct declares `static const TDtoType &DtoType();` built with these helpers.
#define DTO_FIELD(Class, Member, Kind)                                                                       \
    TDtoField                                                                                                \
    {                                                                                                        \
#Member, TFieldKind::Kind, offsetof(Class, Member)                                                   \
    }
template <class T> TDtoType MakeDtoType(const char *TypeName, std::vector<TDtoField> Fields)
{
    return TDtoType{TypeName, std::move(Fields), sizeof(T), [](void *p) { new (p) T(); },
                    [](void *p) { static_cast<T *>(p)->~T(); }};
}

// ---- Operations -------------------------------------------------------------------------------

enum class TParamKind
{
    Int64,
    Int32,
    Bool,
    Text,
    Dto
};
enum class TResultKind
{
    None,
    Dto,
    DtoList,
    Int64,
    Int32,
    Bool,
    Text
};

struct TParam
{
    const char *Name;
    TParamKind Kind;
    const TDtoType *Dto = nullptr; // for TParamKind::Dto
};

struct TOperation
{
    const char *Service; // "LabTests": the contract name without its leading "I"
    const char *Name;    // "Events", as declared
    bool Post;           // false: GET
    std::vector<TParam> Params;
    TResultKind Result;
    const TDtoType *ResultDto = nullptr; // for Dto and DtoList results
    // For a Dto result: 404 means "no object". An operation whose 404 can only mean a wrong address or
    // a vanished target (sign-in, stopping a test) turns this off so that 404 fails like other errors.
    bool NoObjectOn404 = true;
    // For a list result: the integer parameter that caps its rows (an answer with more is refused), or
    // none.
    const char *RowsAtMost = nullptr;
    // How long the whole call may take in all (TServiceClient::TDeadlines).
    enum class TLength
    {
        ByResult, // a list's deadline for a list, else one object's
        WholeTest,
        Report // a report, or a scan's file
    } Length = TLength::ByResult;
};

// One argument value, in the order of TOperation::Params. A DTO argument points at the caller's struct.
struct TDtoArg
{
    const TDtoType *Type;
    const void *Data;
};
using TArg = std::variant<qint64, qint32, bool, QString, TDtoArg>;
using TArgList = std::vector<TArg>;

template <class T> TArg DtoArg(const T &Dto)
{
    return TDtoArg{&T::DtoType(), &Dto};
}

// ---- Requests and errors ----------------------------------------------------------------------

// What the sending hook sees and may change before the request leaves.
struct THttpRequest
{
    QByteArray Method; // "GET" or "POST"
    QByteArray Url;
    QList<QPair<QByteArray, QByteArray>> Headers; // in sending order
    QByteArray Body;

    void SetHeader(const QByteArray &Name, const QByteArray &Value); // replaces one of the same name
};

// An error answer of the server (a status the operation does not count as success).
class ERequestError : public std::runtime_error
{
public:
    ERequestError(int StatusCode, QString ErrorCode, QString ErrorMessage, const QString &Url);
    int StatusCode;
    QString ErrorCode;
    QString ErrorMessage;
    QString Text() const; // the composite text, CR LF between lines (also what what() returns, UTF-8)
};

// What went wrong with a call that got no usable answer; the upper layers put it in the person's words.
enum class TFault
{
    Other,
    // The network: nothing usable came.
    Refused,      // the connection was refused
    Cut,          // the connection was reset or closed before the answer was whole
    Silent,       // nothing moved for the stall time-out (Figure: its milliseconds)
    NameNotFound, // the server's name could not be resolved
    // The link worked, but too slowly.
    Deadline, // the whole call took longer than its kind may (Figure: the milliseconds; Length: the kind)
    TooSlow,  // less than the least rate arrived over a stretch (Figure: the bytes a second)
    // The server's certificate failed verification.
    Untrusted,
    // An answer came and was refused.
    TooLarge,    // more decoded bytes than the cap (Figure: the cap)
    TooManyRows, // more rows than its bytes or the memory allow (Figure: the rows)
    OverLimit,   // more rows than the call asked for (Figure: the rows asked for)
    BadCoding,   // a content coding that does not decode
    OutOfMemory, // memory ran out while it was read
    Unreadable   // not the JSON the operation answers
};

// Any other failure: no answer, an unreadable answer, a transport fault. Its text describes it in the
// words of the HTTP or JSON library; Fault says which case it was.
class ETransportError : public std::runtime_error
{
public:
    explicit ETransportError(const std::string &Text, TFault Fault = TFault::Other, qint64 Figure = 0)
        : std::runtime_error(Text), Fault(Fault), Figure(Figure)
    {
    }
    TFault Fault;
    qint64 Figure;
    TOperation::TLength Length = TOperation::TLength::ByResult;
    bool List = false; // the call reads a list (for Deadline)
};

// No answer for want of the network: no connection could be made, the connection was reset or cut
// off, nothing moved for the time-out, or the answer came too slowly. MayHaveArrived is false only
// when no byte of the request was sent, so the server cannot have acted on it.
class ENetworkError : public ETransportError
{
public:
    ENetworkError(const std::string &Text, bool MayHaveArrived, TFault Fault = TFault::Other,
                  qint64 Figure = 0)
        : ETransportError(Text, Fault, Figure), MayHaveArrived(MayHaveArrived)
    {
    }
    bool MayHaveArrived;
};

// The call was ended by TServiceClient::Abort.
class ECancelledError : public ETransportError
{
public:
    ECancelledError();
};

// ---- The client -------------------------------------------------------------------------------

class TServiceClient
{
public:
    TServiceClient();
    ~TServiceClient();
    TServiceClient(const TServiceClient &) = delete;
    TServiceClient &operator=(const TServiceClient &) = delete;

    QString Uri;
    bool IgnoreUnknownProperties = false;
    std::function<void(THttpRequest &)> OnSendingRequest;
    // The limit for connecting, and for a stall: a call fails when no byte has moved either way for this
    // long.
    int TimeoutMs = 60000;
    // The longest a whole call may take, by what it reads, so that an answer dripped just faster than
    // the stall limit cannot hold a call (and the calls queued behind it) for good.
    struct TDeadlines
    {
        int OneMs = 120000;       // one object, a scalar, a change
        int ListMs = 300000;      // a list
        int WholeTestMs = 900000; // every hit of a test
        int ReportMs = 600000;    // a report or a scan's file
    } DeadlinesMs;
    // Once the answer has begun, at least this many bytes a second must move over every stretch of
    // RateWindowMs, or the call fails as too slow.
    qint64 LeastBytesPerSecond = 64;
    int RateWindowMs = 30000;
    // An extra trust anchor (PEM file) for tests with their own CA; verification always stays on.
    QString TrustedCaFile;
    // Answers longer than this fail as unreadable; the download stops as soon as it passes the limit.
    qint64 MaxAnswerBytes = qint64(256) << 20;
    // The memory one list answer may take while it is read: half of it for the rows it builds, the rest
    // left to its bytes and the parser's work. By default a share of this machine's memory.
    qint64 MaxReadBytes = DefaultMaxReadBytes();
    static qint64 DefaultMaxReadBytes();

    // One exchange each. Errors: ERequestError for an error answer, ETransportError for the rest.
    void CallNone(const TOperation &Op, const TArgList &Args = {});
    qint64 CallInt64(const TOperation &Op, const TArgList &Args = {});
    qint32 CallInt32(const TOperation &Op, const TArgList &Args = {});
    bool CallBool(const TOperation &Op, const TArgList &Args = {});
    QString CallText(const TOperation &Op, const TArgList &Args = {});

    // An object result: std::nullopt for JSON null, 204 or 404.
    template <class T> std::optional<T> CallObject(const TOperation &Op, const TArgList &Args = {})
    {
        std::optional<T> out;
        CallObjectInto(Op, Args, [&]() -> void * { return &out.emplace(); });
        return out;
    }
    template <class T> QList<T> CallList(const TOperation &Op, const TArgList &Args = {})
    {
        QList<T> out;
        CallListInto(
            Op, Args, [&](qsizetype n) { out.reserve(n); }, [&]() -> void * { return &out.emplace_back(); });
        return out;
    }
    // A list read that the server may answer "not modified" (304). ETag holds the validator of the rows
    // the caller already has (empty: none, and nothing extra is sent); after a changed answer it holds the
    // answer's validator (empty when the server gave none) and Out the new rows. Returns false on 304,
    // leaving Out and ETag as they were, so the caller keeps its rows without decoding anything.
    template <class T>
    bool CallListIfChanged(const TOperation &Op, const TArgList &Args, QByteArray &ETag, QList<T> &Out)
    {
        QList<T> fresh;
        if (!CallListIntoIfChanged(
                Op, Args, ETag, [&](qsizetype n) { fresh.reserve(n); },
                [&]() -> void * { return &fresh.emplace_back(); }))
            return false;
        Out = std::move(fresh);
        return true;
    }

    // How many TCP connections the kept-alive handle has opened so far.
    long ConnectionCount() const;

    // These three may be called from any thread while a call runs on another.
    // Ends the call in progress with ECancelledError within moments, in whatever phase it is. With no call
    // in progress, the next call fails that way without sending anything, unless ClearAbort comes first.
    // An abort that arrives after the call got its whole answer is dropped: the answer stands. An answer
    // cut short leaves its connection unusable, so the call after an abort in flight opens a new one.
    void Abort();
    void ClearAbort();
    // Bytes of the answer body received so far by the call in progress (0 when each call starts).
    qint64 BytesReceived() const;
    // The answers (of any status) this client has received over its life.
    quint64 Answers() const;

    // Pure pieces of the wire format, exposed for tests and benchmarks.
    static QByteArray BuildUrl(const QString &Uri, const TOperation &Op, const TArgList &Args);
    static QByteArray BuildBody(const TOperation &Op, const TArgList &Args);
    static QString ReasonPhrase(int Status); // the standard phrase, for answers that carry none

private:
    void CallObjectInto(const TOperation &Op, const TArgList &Args, const std::function<void *()> &NewObject);
    void CallListInto(const TOperation &Op, const TArgList &Args,
                      const std::function<void(qsizetype)> &Reserve,
                      const std::function<void *()> &NewObject);
    bool CallListIntoIfChanged(const TOperation &Op, const TArgList &Args, QByteArray &ETag,
                               const std::function<void(qsizetype)> &Reserve,
                               const std::function<void *()> &NewObject);
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Decodes answer bodies into DTOs; separate so that the fuzzer and the benchmark reach it without a socket.
namespace AnswerReader {
// What one list answer may build. A tiny answer must not build millions of rows: the rows, at the size
// of their object, may take PerByte times the answer's bytes (and FloorBytes however small it is), all
// of it within MostBytes; and never more rows than the call asked for.
struct TListBudget
{
    qint64 MostRows = -1; // -1: the call set no bound
    qint64 MostBytes = std::numeric_limits<qint64>::max();
    static constexpr qint64 PerByte = 4;
    static constexpr qint64 FloorBytes = qint64(4) << 20;
    // Throws the refusal (ETransportError: OverLimit, TooManyRows) when Rows of Type cannot come from
    // Bytes of answer.
    void Check(const TDtoType &Type, qint64 Rows, qint64 Bytes) const;
};
// A "value" envelope with an array of DTO objects. Throws ETransportError when unreadable.
// Reserve gets the exact count first; objects handed out by NewObject must then stay in place until the
// read returns, since a "$ref" copies from an earlier one.
void ReadList(const QByteArray &Body, const TDtoType &Type, bool IgnoreUnknown,
              const std::function<void(qsizetype)> &Reserve, const std::function<void *()> &NewObject,
              const TListBudget &Budget = {});
// One DTO object, or null (returns false and creates nothing).
bool ReadObject(const QByteArray &Body, const TDtoType &Type, bool IgnoreUnknown,
                const std::function<void *()> &NewObject);
} // namespace AnswerReader
