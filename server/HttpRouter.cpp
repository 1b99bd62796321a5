#include "HttpRouter.h"

#include "ServerOptions.h"

#include <charconv>

namespace tavrin {

namespace {

const char *JsonType = "application/json";

const char *ScopeNeed(EScope S)
{
    switch (S) {
    case EScope::Write:
        return "the permission to run tests";
    case EScope::Approve:
        return "the permission to approve reports and keep the certificates";
    case EScope::Users:
        return "the permission to manage users";
    default:
        return "";
    }
}

bool Allowed(const TSession &S, EScope Scope)
{
    switch (Scope) {
    case EScope::Write:
        return S.CanTest;
    case EScope::Approve:
        return S.CanApprove;
    case EScope::Users:
        return S.CanUsers;
    default:
        return true;
    }
}

// The version in "Corvane/0.3.4": the text after the last "/" (all of it without one).
std::string ClientVersion(const std::string &Header)
{
    size_t Slash = Header.rfind('/');
    return Slash == std::string::npos ? Header : Header.substr(Slash + 1);
}

} // namespace

void SetError(httplib::Response &Res, int Status, const std::string &Code, const std::string &Message)
{
    Res.status = Status;
    Res.set_content(ErrorBody(Code, Message), JsonType);
}

std::string TCall::Param(const char *Name) const
{
    if (!FReq.has_param(Name))
        throw BadRequest(std::string("The query parameter ") + Name + " is missing.");
    return FReq.get_param_value(Name);
}

std::string TCall::QText(const char *Name) const
{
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
    auto [P, Ec] = std::from_chars(V.data(), V.data() + V.size(), N);
    if (V.empty() || Ec != std::errc() || P != V.data() + V.size())
        throw BadRequest(std::string("The query parameter ") + Name + " must be a whole number.");
    return N;
}

int32_t TCall::QInt32(const char *Name) const
{
    std::string V = Param(Name);
    int32_t N = 0;
    auto [P, Ec] = std::from_chars(V.data(), V.data() + V.size(), N);
    if (V.empty() || Ec != std::errc() || P != V.data() + V.size())
        throw BadRequest(std::string("The query parameter ") + Name + " must be a whole number (32-bit).");
    return N;
}

void TCall::Object(const std::string &Json)
{
    FRes.status = 200;
    FRes.set_content(Json, JsonType);
}

void TCall::Value(const std::string &JsonValue)
{
    FRes.status = 200;
    std::string Body;
    Body.reserve(JsonValue.size() + 12);
    Body += "{\"value\":";
    Body += JsonValue;
    Body += '}';
    FRes.set_content(std::move(Body), JsonType);
}

void TCall::None()
{
    FRes.status = 204;
}

void TRouter::Add(const std::string &Service, const std::string &Op, TOperation Operation)
{
    FOps[Service + "/" + Op] = std::move(Operation);
}

void TRouter::Dispatch(const httplib::Request &Req, httplib::Response &Res)
{
    try {
        std::string Client = Req.get_header_value("X-Vorn-Client");
        if (!Client.empty() && CompareVersions(ClientVersion(Client), FMinClient) < 0)
            throw EWireError(426, "UpgradeRequired",
                             "This Corvane (" + Client +
                                 ") is too old for this Tavrin: please update Corvane to " + FMinClient +
                                 " or newer.");

        // The last two path segments name the service and the operation, so a base address with
        // a path of its own ("/acme/lab") works as well.
        std::vector<std::string> Seg;
        size_t Start = 0;
        while (Start < Req.path.size()) {
            size_t Slash = Req.path.find('/', Start);
            std::string S =
                Req.path.substr(Start, Slash == std::string::npos ? std::string::npos : Slash - Start);
            if (!S.empty())
                Seg.push_back(S);
            if (Slash == std::string::npos)
                break;
            Start = Slash + 1;
        }
        std::string Key = Seg.size() >= 2 ? Seg[Seg.size() - 2] + "/" + Seg.back() : Req.path;
        auto It = FOps.find(Key);
        bool OldServer = CompareVersions(FVersion, UsersServiceVersion) < 0;
        if (It == FOps.end() || (OldServer && Key.rfind("LabUsers/", 0) == 0))
            throw EWireError(404, "UnknownOperation", "Tavrin has no operation " + Key + ".");
        const TOperation &Op = It->second;
        if (Req.method != Op.Method)
            throw EWireError(405, "MethodNotAllowed",
                             Key + " is called with " + Op.Method + ", not " + Req.method + ".");

        TCall Call(Req, Res);
        std::string Auth = Req.get_header_value("Authorization");
        if (Auth.rfind("Bearer ", 0) == 0) {
            if (auto S = FAuth.Authenticate(Auth.substr(7))) {
                Call.Session = *S;
                Call.SignedIn = true;
            }
        }
        if (Op.Scope != EScope::Public) {
            if (!Call.SignedIn)
                throw EWireError(401, "Unauthorized",
                                 Auth.empty() ? "Sign in first: this call needs a session."
                                              : "Your session has ended: sign in again.");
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
        SetError(Res, E.Status, E.Code, E.what());
    } catch (const std::exception &E) {
        SetError(Res, 500, "InternalError", std::string("Tavrin failed to answer this call: ") + E.what());
    }
}

void TRouter::Mount(httplib::Server &Svr)
{
    auto D = [this](const httplib::Request &Req, httplib::Response &Res) { Dispatch(Req, Res); };
    Svr.Get(".*", D);
    Svr.Post(".*", D);
    Svr.Put(".*", D);
    Svr.Patch(".*", D);
    Svr.Delete(".*", D);
    Svr.set_error_handler([](const httplib::Request &, httplib::Response &Res) {
        if (!Res.body.empty())
            return;
        if (Res.status == 413)
            SetError(Res, 413, "PayloadTooLarge", "The request is too large for Tavrin.");
        else
            SetError(Res, Res.status, "HttpError",
                     "Tavrin could not serve this request (HTTP " + std::to_string(Res.status) + ").");
    });
    Svr.set_exception_handler([](const httplib::Request &, httplib::Response &Res, std::exception_ptr) {
        SetError(Res, 500, "InternalError", "Tavrin failed to answer this call.");
    });
}

} // namespace tavrin
