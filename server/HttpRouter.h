#pragma once

#include "LabAuth.h"
#include "WireJson.h"

#include <httplib.h>

#include <functional>
#include <map>
#include <string>

namespace tavrin {

enum class EScope
{
    Public,
    SignedIn,
    Write,
    Approve,
    Users
};

// One operation call: the request, the caller's session and the answer being built.
class TCall
{
public:
    TCall(const httplib::Request &Req, httplib::Response &Res) : FReq(Req), FRes(Res) {}

    TSession Session;
    bool SignedIn = false;

    // Query parameters in the quoted-literal form: 'text', bare numbers, true/false.
    std::string QText(const char *Name) const;
    int64_t QInt64(const char *Name) const;
    int32_t QInt32(const char *Name) const;
    TBody Body() const { return TBody(FReq.body); }
    std::string Header(const char *Name) const { return FReq.get_header_value(Name); }
    std::string Peer() const { return FReq.remote_addr; } // the caller's IP address

    void Object(const std::string &Json);     // one DTO, bare
    void Value(const std::string &JsonValue); // a list or scalar in the "value" envelope
    void None();                              // no result

private:
    std::string Param(const char *Name) const;
    const httplib::Request &FReq;
    httplib::Response &FRes;
};

using THandler = std::function<void(TCall &)>;

struct TOperation
{
    std::string Method; // "GET" or "POST"
    EScope Scope = EScope::SignedIn;
    THandler Fn;
    bool AllowedWhileTemporary = false;
};

void SetError(httplib::Response &Res, int Status, const std::string &Code, const std::string &Message);

class TRouter
{
public:
    TRouter(TAuth &Auth, std::string MinClient, std::string Version)
        : FAuth(Auth), FMinClient(std::move(MinClient)), FVersion(std::move(Version))
    {
    }
    void Add(const std::string &Service, const std::string &Op, TOperation Operation);
    void Mount(httplib::Server &Svr);
    // The whole path from the request line through the answer; public for in-process checks.
    void Dispatch(const httplib::Request &Req, httplib::Response &Res);

private:
    TAuth &FAuth;
    std::string FMinClient, FVersion;
    std::map<std::string, TOperation> FOps; // "Service/Op"
};

} // namespace tavrin
