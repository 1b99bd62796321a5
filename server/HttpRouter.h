#pragma once

#include "LabAuth.h"
#include "WireJson.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

enum class TScope
{
    Public,
    SignedIn,
    Write,
    Approve,
    Users
};

// A request as the router sees it: the path and query already percent-decoded.
struct THttpRequest
{
    std::string Method, Path;
    std::vector<std::pair<std::string, std::string>> Params, Headers;
    std::string Body;
    std::string RemoteAddr; // the peer's IP address, as the socket reports it

    // The first header of that name (compared without regard to ASCII case), or "".
    std::string HeaderValue(const std::string &Name) const;
    const std::string *Param(const std::string &Name) const;
    // Splits "/path?query" into the decoded path and parameters; '+' in the query is a space.
    void SetTarget(const std::string &Target);
};

struct THttpResponse
{
    int Status = 0;
    std::string Body, ContentType;
    std::vector<std::pair<std::string, std::string>> Headers; // added to the answer's own
    // A body too long to make before sending: each call appends the next part to the text given and
    // returns false once that was the last. Body holds the start.
    std::function<bool(std::string &)> More;
    void SetContent(std::string Content, const char *Type)
    {
        Body = std::move(Content);
        ContentType = Type;
    }
};

// Makes more of a body made in parts until it holds Limit bytes or is whole (Res.More then empty).
void TakeUpTo(THttpResponse &Res, size_t Limit);
// The rest of it, for a caller that wants the whole answer at once.
void TakeWhole(THttpResponse &Res);

std::string PercentDecoded(const std::string &Text, bool PlusIsSpace);

// Request bodies: a caller that has not signed in can send only what a sign-in needs; a signed-in
// user sends at most a form's worth, except to the operations that take files.
constexpr size_t PublicBodyLimit = 64u * 1024u;
constexpr size_t SignedInBodyLimit = 1024u * 1024u;
constexpr size_t FileBodyLimit = 32u * 1024u * 1024u;

// One operation call: the request, the caller's session and the answer being built.
class TCall
{
public:
    TCall(const THttpRequest &Req, THttpResponse &Res) : FReq(Req), FRes(Res) {}

    TSession Session;
    bool SignedIn = false;

    // Query parameters in the quoted-literal form: 'text', bare numbers, true/false.
    std::string QText(const char *Name) const;
    int64_t QInt64(const char *Name) const;
    int32_t QInt32(const char *Name) const;
    TBody Body() const { return TBody(FReq.Body); }
    std::string Header(const char *Name) const { return FReq.HeaderValue(Name); }
    std::string Peer() const { return FReq.RemoteAddr; } // the caller's IP address

    void Object(std::string Json);            // one DTO, bare (or an envelope written in place)
    void Value(const std::string &JsonValue); // a list or scalar in the "value" envelope
    void Stream(std::string Start, std::function<bool(std::string &)> More); // a body made in parts
    void None();                                                             // no result

private:
    std::string Param(const char *Name) const;
    const THttpRequest &FReq;
    THttpResponse &FRes;
};

using THandler = std::function<void(TCall &)>;

struct TOperation
{
    std::string Method; // "GET" or "POST"
    TScope Scope = TScope::SignedIn;
    THandler Fn;
    bool AllowedWhileTemporary = false;
    bool TakesFiles = false; // its body may be up to FileBodyLimit
};

void SetError(THttpResponse &Res, int Status, const std::string &Code, const std::string &Message);

class TRouter
{
public:
    TRouter(TAuth &Auth, std::string MinClient, std::string Version)
        : FAuth(Auth), FMinClient(std::move(MinClient)), FVersion(std::move(Version))
    {
    }
    void Add(const std::string &Service, const std::string &Op, TOperation Operation);
    void AllowFiles(const std::string &Service, const std::string &Op);
    // The whole path from the request line through the answer; public for in-process checks.
    void Dispatch(const THttpRequest &Req, THttpResponse &Res);
    // The largest body this request may carry, judged from its method, path and headers alone,
    // before any of the body is read. Reads the session when the request names a token.
    size_t BodyLimit(const THttpRequest &Head);
    // Whether BodyLimit could allow more than PublicBodyLimit (without reading the session).
    bool MayTakeMoreThanPublic(const THttpRequest &Head) const;

private:
    TAuth &FAuth;
    std::string FMinClient, FVersion;
    const TOperation *Find(const std::string &Path, std::string &Key) const;
    std::map<std::string, TOperation> FOps; // "Service/Op"
};

} // namespace tavrin
