/*
 * Turns a parsed HTTP request into a call of a registered operation and fills in its response.
 * SetTarget splits the target into a decoded path and query parameters, Find maps the last two
 * path segments to an operation, and Dispatch checks the client version, the method, the session,
 * a temporary password and the role before running the operation. The operation reads typed
 * parameters and writes a JSON, empty or streamed answer through TCall. BodyLimit lets the engine
 * pick a body limit from the request head alone, before the body is read.
 */
#include "HttpRouter.h"

#include "ServerOptions.h"

#include <charconv>
#include <limits>
#include <strings.h>

namespace tavrin {

namespace {

const char *JsonType = "application/json";
// Servers that report an older version have no user management and no temporary passwords.

const char *ScopeNeed(TScope S)
{
    // Public and any scope not listed give an empty phrase; Dispatch asks only for scopes other
    // than Public.
    switch (S) {
    case TScope::Write:
        return "the permission to run tests";
    case TScope::Approve:
        return "the permission to approve reports and keep the certificates";
    case TScope::Users:
        return "the permission to manage users";
    default:
        return "";
    }
}

bool Allowed(const TSession &S, TScope Scope)
{
    // Scopes other than these three, Public included, need no flag of the session.
    switch (Scope) {
    case TScope::Write:
        return S.CanTest;
    case TScope::Approve:
        return S.CanApprove;
    case TScope::Users:
        return S.CanUsers;
    default:
        return true;
    }
}

// The version in "Corvane/0.3.4": the text after the last "/" (all of it without one).
std::string ClientVersion(const std::string &Header)
{
    size_t Slash = Header.rfind('/');
    // A trailing slash gives an empty version: "Corvane/" yields "".
    return Slash == std::string::npos ? Header : Header.substr(Slash + 1);
}

// The -1 lets PercentDecoded copy a malformed escape as it stands.
int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

} // namespace

// Decoding never lengthens the text, so the reserve is enough. With PlusIsSpace, "a%2Fb+c" becomes
// "a/b c"; without it, "a/b+c".
std::string PercentDecoded(const std::string &Text, bool PlusIsSpace)
{
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        char C = Text[I];
        // An escape needs two hex digits after the %, so "%4" at the end or "%zz" is kept
        // literally.
        if (C == '%' && I + 2 < Text.size() && HexDigit(Text[I + 1]) >= 0 && HexDigit(Text[I + 2]) >= 0) {
            Out += static_cast<char>(HexDigit(Text[I + 1]) * 16 + HexDigit(Text[I + 2]));
            I += 2;
        } else {
            Out += PlusIsSpace && C == '+' ? ' ' : C;
        }
    }
    return Out;
}

// The path keeps "+" as it is, while parameters read it as a space. "/LabTests/Run?id=%277%27&x"
// gives Path "/LabTests/Run" and Params ("id","'7'"), ("x","").
void THttpRequest::SetTarget(const std::string &Target)
{
    size_t Q = Target.find('?');
    Path = PercentDecoded(Target.substr(0, Q), false);
    Params.clear();
    if (Q == std::string::npos)
        return;
    std::string Query = Target.substr(Q + 1);
    size_t Start = 0;
    // The <= lets a trailing "&" reach the end: its empty pair is skipped, like those from "&&",
    // and then the loop breaks.
    while (Start <= Query.size()) {
        size_t Amp = Query.find('&', Start);
        std::string Pair = Query.substr(Start, Amp == std::string::npos ? std::string::npos : Amp - Start);
        if (!Pair.empty()) {
            size_t Eq = Pair.find('=');
            // A name without "=" gets an empty value; repeated names are all kept in order.
            Params.emplace_back(PercentDecoded(Pair.substr(0, Eq), true),
                                Eq == std::string::npos ? std::string()
                                                        : PercentDecoded(Pair.substr(Eq + 1), true));
        }
        if (Amp == std::string::npos)
            break;
        Start = Amp + 1;
    }
}

// The match ignores case and takes the first header of that name. An absent header and an empty
// one both give "".
std::string THttpRequest::HeaderValue(const std::string &Name) const
{
    for (const auto &[K, V] : Headers)
        if (K.size() == Name.size() && ::strncasecmp(K.data(), Name.data(), K.size()) == 0)
            return V;
    return {};
}

// The first parameter of that name wins. The pointer points into Params and holds only until the
// next SetTarget.
const std::string *THttpRequest::Param(const std::string &Name) const
{
    for (const auto &[K, V] : Params)
        if (K == Name)
            return &V;
    return nullptr;
}

void SetError(THttpResponse &Res, int Status, const std::string &Code, const std::string &Message)
{
    Res.Status = Status;
    Res.SetContent(ErrorBody(Code, Message), JsonType);
}

// Throws BadRequest naming the parameter when it is absent, so callers never see a null.
std::string TCall::Param(const char *Name) const
{
    const std::string *V = FReq.Param(Name);
    if (!V)
        throw BadRequest(std::string("The query parameter ") + Name + " is missing.");
    return *V;
}

std::string TCall::QText(const char *Name) const
{
    // "'ab'" gives "ab"; a lone "'" fails the length check. Quotes inside the text are returned
    // unchanged.
    std::string V = Param(Name);
    // The client puts the text between single quotes and doubles nothing inside.
    if (V.size() < 2 || V.front() != '\'' || V.back() != '\'')
        throw BadRequest(std::string("The query parameter ") + Name + " must be a text in single quotes.");
    return V.substr(1, V.size() - 2);
}

int64_t TCall::QInt64(const char *Name) const
{
    std::string V = Param(Name);
    int64_t N = 0;
    // from_chars must use up the whole text, so "12x", "+5", " 5" and values out of range are all
    // refused.
    auto [P, Ec] = std::from_chars(V.data(), V.data() + V.size(), N);
    if (V.empty() || Ec != std::errc() || P != V.data() + V.size())
        throw BadRequest(std::string("The query parameter ") + Name + " must be a whole number.");
    return N;
}

int32_t TCall::QInt32(const char *Name) const
{
    std::string V = Param(Name);
    int32_t N = 0;
    // Values beyond 32 bits, such as "3000000000", come back as out of range and are refused.
    auto [P, Ec] = std::from_chars(V.data(), V.data() + V.size(), N);
    if (V.empty() || Ec != std::errc() || P != V.data() + V.size())
        throw BadRequest(std::string("The query parameter ") + Name + " must be a whole number (32-bit).");
    return N;
}

void TCall::Object(std::string Json)
{
    FRes.Status = 200;
    FRes.SetContent(std::move(Json), JsonType);
}

// Appends parts to the body until it reaches Limit or More reports the last part. More is then
// cleared, which marks the answer as complete. A single part may overshoot Limit.
void TakeUpTo(THttpResponse &Res, size_t Limit)
{
    while (Res.More && Res.Body.size() < Limit)
        if (!Res.More(Res.Body))
            Res.More = nullptr;
}

void TakeWhole(THttpResponse &Res)
{
    // Collects the entire streamed answer in memory.
    TakeUpTo(Res, std::numeric_limits<size_t>::max());
}

// Start is the body's opening. More appends a further part and returns false after the last one,
// as TakeUpTo expects.
void TCall::Stream(std::string Start, std::function<bool(std::string &)> More)
{
    FRes.Status = 200;
    FRes.SetContent(std::move(Start), JsonType);
    FRes.More = std::move(More);
}

void TCall::Value(const std::string &JsonValue)
{
    FRes.Status = 200;
    std::string Body;
    // "42" becomes {"value":42}.
    Body.reserve(JsonValue.size() + 12);
    Body += "{\"value\":";
    Body += JsonValue;
    Body += '}';
    FRes.SetContent(std::move(Body), JsonType);
}

void TCall::None()
{
    // The body is left as it is; only the status changes.
    FRes.Status = 204;
}

void TRouter::Add(const std::string &Service, const std::string &Op, TOperation Operation)
{
    // Adding the same service and operation again replaces the earlier entry.
    FOps[Service + "/" + Op] = std::move(Operation);
}

void TRouter::AllowFiles(const std::string &Service, const std::string &Op)
{
    // at() throws std::out_of_range unless Add registered the operation first.
    FOps.at(Service + "/" + Op).TakesFiles = true;
}

// Key is set even when nothing is found, so the 404 message can name it. "/acme/lab/LabTests/Run"
// gives "LabTests/Run"; a path with one segment, such as "/Run", keeps the whole path as Key.
const TOperation *TRouter::Find(const std::string &Path, std::string &Key) const
{
    // The last two path segments name the service and the operation, so a base address with
    // a path of its own ("/acme/lab") works as well.
    std::vector<std::string> Seg;
    size_t Start = 0;
    while (Start < Path.size()) {
        size_t Slash = Path.find('/', Start);
        std::string S = Path.substr(Start, Slash == std::string::npos ? std::string::npos : Slash - Start);
        if (!S.empty())
            Seg.push_back(S);
        if (Slash == std::string::npos)
            break;
        Start = Slash + 1;
    }
    Key = Seg.size() >= 2 ? Seg[Seg.size() - 2] + "/" + Seg.back() : Path;
    auto It = FOps.find(Key);
    bool OldServer = CompareVersions(FVersion, UsersServiceVersion) < 0;
    // LabUsers operations stay hidden while the reported version is older than
    // UsersServiceVersion.
    if (It == FOps.end() || (OldServer && Key.rfind("LabUsers/", 0) == 0))
        return nullptr;
    return &It->second;
}

bool TRouter::MayTakeMoreThanPublic(const THttpRequest &Head) const
{
    std::string Key;
    const TOperation *Op = Find(Head.Path, Key);
    // Only the Bearer prefix is checked here; whether the token is valid is left to BodyLimit.
    return Op && Op->Scope != TScope::Public && Head.HeaderValue("Authorization").rfind("Bearer ", 0) == 0;
}

size_t TRouter::BodyLimit(const THttpRequest &Head)
{
    std::string Key;
    const TOperation *Op = Find(Head.Path, Key);
    // This returns whenever no operation was found, so Op is not null below.
    if (!MayTakeMoreThanPublic(Head))
        return PublicBodyLimit;
    // substr(7) drops "Bearer ". A token that fails to authenticate gets only the public limit.
    if (!FAuth.Authenticate(Head.HeaderValue("Authorization").substr(7)))
        return PublicBodyLimit;
    return Op->TakesFiles ? FileBodyLimit : SignedInBodyLimit;
}

void TRouter::Dispatch(const THttpRequest &Req, THttpResponse &Res)
{
    try {
        std::string Client = Req.HeaderValue("X-Vorn-Client");
        // Without the header, no version is checked.
        if (!Client.empty() && CompareVersions(ClientVersion(Client), FMinClient) < 0)
            throw EWireError(426, "UpgradeRequired",
                             "This Corvane (" + Client +
                                 ") is too old for this Tavrin: please update Corvane to " + FMinClient +
                                 " or newer.");

        std::string Key;
        const TOperation *Found = Find(Req.Path, Key);
        if (!Found)
            throw EWireError(404, "UnknownOperation", "Tavrin has no operation " + Key + ".");
        const TOperation &Op = *Found;
        bool OldServer = CompareVersions(FVersion, UsersServiceVersion) < 0;
        if (Req.Method != Op.Method)
            throw EWireError(405, "MethodNotAllowed",
                             Key + " is called with " + Op.Method + ", not " + Req.Method + ".");

        TCall Call(Req, Res);
        std::string Auth = Req.HeaderValue("Authorization");
        if (Auth.rfind("Bearer ", 0) == 0) {
            // A token that does not authenticate leaves SignedIn false, and a public operation
            // still runs.
            if (auto S = FAuth.Authenticate(Auth.substr(7))) {
                Call.Session = *S;
                Call.SignedIn = true;
            }
        }
        if (Op.Scope != TScope::Public) {
            if (!Call.SignedIn)
                throw EWireError(401, "Unauthorized",
                                 Auth.empty() ? "Sign in first: this call needs a session."
                                              : "Your session has ended: sign in again.");
            // Servers older than UsersServiceVersion have no temporary passwords, so the check is
            // skipped for them.
            if (Call.Session.MustChange && !Op.AllowedWhileTemporary && !OldServer)
                throw EWireError(
                    403, "PasswordChangeRequired",
                    "Your password is temporary: choose your own password before anything else.");
            if (!Allowed(Call.Session, Op.Scope))
                throw Forbidden("Your role (" + Call.Session.RoleName + ") may not do this: it needs " +
                                ScopeNeed(Op.Scope) + ".");
        }
        Op.Fn(Call);
    } catch (const EWireError &E) {
        // An EWireError keeps its own status and code. Any other std::exception becomes a 500
        // carrying its message.
        SetError(Res, E.Status, E.Code, E.what());
    } catch (const std::exception &E) {
        SetError(Res, 500, "InternalError", std::string("Tavrin failed to answer this call: ") + E.what());
    }
}

} // namespace tavrin
