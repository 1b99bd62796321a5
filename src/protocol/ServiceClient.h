#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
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

// Any other failure: no answer, an unreadable answer, a transport fault. Its text describes it.
class ETransportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// No answer for want of the network: no connection could be made, the connection was reset or cut
// off, or nothing moved for the time-out. MayHaveArrived is false only when no byte of the request
// was sent, so the server cannot have acted on it.
class ENetworkError : public ETransportError
{
public:
    ENetworkError(const std::string &Text, bool MayHaveArrived)
        : ETransportError(Text), MayHaveArrived(MayHaveArrived)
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
    // long. A slow answer that keeps arriving is not cut off, however long it takes in all.
    int TimeoutMs = 60000;
    // An extra trust anchor (PEM file) for tests with their own CA; verification always stays on.
    QString TrustedCaFile;
    // Answers longer than this fail as unreadable; the download stops as soon as it passes the limit.
    qint64 MaxAnswerBytes = qint64(256) << 20;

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
// A "value" envelope with an array of DTO objects. Throws ETransportError when unreadable.
// Reserve gets the exact count first; objects handed out by NewObject must then stay in place until the
// read returns, since a "$ref" copies from an earlier one.
void ReadList(const QByteArray &Body, const TDtoType &Type, bool IgnoreUnknown,
              const std::function<void(qsizetype)> &Reserve, const std::function<void *()> &NewObject);
// One DTO object, or null (returns false and creates nothing).
bool ReadObject(const QByteArray &Body, const TDtoType &Type, bool IgnoreUnknown,
                const std::function<void *()> &NewObject);
} // namespace AnswerReader
