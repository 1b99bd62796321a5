#pragma once

#include "DemoServer.h"

#include <httplib.h>
#include <rapidjson/document.h>

#include <string>

// A minimal caller of the lab server for tests: one kept-alive connection, the headers the
// client sends, and the answer as status, content type and parsed JSON.
struct TReply
{
    int Status = 0;
    std::string ContentType, Body;
    rapidjson::Document Json;

    // Only on a reply that outlives the use: a loop over a temporary reply's array would dangle.
    const rapidjson::Value &Value() const & { return Json["value"]; }
    const rapidjson::Value &Value() const && = delete;
    std::string ErrorCode() const;
    std::string ErrorMessage() const;
};

class TLabApi
{
public:
    // From names the loopback address the calls come from (127.0.0.2, say), as if from another
    // machine; by default the system picks 127.0.0.1.
    explicit TLabApi(const TDemoServer &Server, const std::string &From = "")
        : FCli("127.0.0.1", Server.Port())
    {
        FCli.set_keep_alive(true);
        if (!From.empty())
            FCli.set_interface(From);
    }

    std::string Token;
    std::string ClientId = "Corvane/0.3.4";

    TReply Get(const std::string &PathAndQuery);
    TReply Post(const std::string &Path, const std::string &Body);
    // Signs in and keeps the token; the answer of Login either way.
    TReply Login(const std::string &User, const std::string &Password);

private:
    TReply Read(const httplib::Result &R);
    httplib::Headers Headers() const;
    httplib::Client FCli;
};

// Percent-encodes a query literal the way the client does (quote and a few marks stay).
std::string Enc(const std::string &Literal);
std::string Str(const rapidjson::Value &V, const char *Member);
