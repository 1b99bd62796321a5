/*
 * Sends the tests' HTTP calls to the demo server and turns each answer into a TReply. Get and Post
 * both attach the headers from Headers and hand the result to Read, which throws when no answer
 * came and parses a non-empty body as JSON. Login clears the token, posts the credentials and
 * keeps the returned token only on status 200, so later calls carry it as a bearer header.
 */
#include "LabApi.h"

#include <stdexcept>

std::string TReply::ErrorCode() const
{
    // Any body that is not an object with an "error" member gives an empty string, including an
    // empty body.
    return Json.IsObject() && Json.HasMember("error") ? Json["error"]["code"].GetString() : "";
}

std::string TReply::ErrorMessage() const
{
    return Json.IsObject() && Json.HasMember("error") ? Json["error"]["message"].GetString() : "";
}

httplib::Headers TLabApi::Headers() const
{
    httplib::Headers H = {{"XData-ExpandLevel", "3"}};
    if (!Token.empty())
        H.emplace("Authorization", "Bearer " + Token);
    if (!ClientId.empty())
        H.emplace("X-Vorn-Client", ClientId);
    return H;
}

TReply TLabApi::Read(const httplib::Result &R)
{
    // A failed connection has no status to check, so it becomes an exception that fails the test.
    if (!R)
        throw std::runtime_error("no answer from the server: " + httplib::to_string(R.error()));
    TReply Out;
    Out.Status = R->status;
    Out.ContentType = R->get_header_value("Content-Type");
    Out.Body = R->body;
    // An empty body, as on a 204, leaves Json null, so IsObject is false and the error getters
    // return empty.
    if (!Out.Body.empty())
        Out.Json.Parse<rapidjson::kParseFullPrecisionFlag>(Out.Body.c_str());
    return Out;
}

TReply TLabApi::Get(const std::string &PathAndQuery)
{
    return Read(FCli.Get(PathAndQuery.c_str(), Headers()));
}

TReply TLabApi::Post(const std::string &Path, const std::string &Body)
{
    return Read(FCli.Post(Path.c_str(), Headers(), Body, ""));
}

TReply TLabApi::Login(const std::string &User, const std::string &Password)
{
    // Cleared first, so the login call goes out without a bearer header and a failed login leaves
    // none behind.
    Token.clear();
    TReply R = Post("/LabAuth/Login/", "{\"User\":\"" + User + "\",\"Password\":\"" + Password + "\"}");
    if (R.Status == 200)
        Token = R.Json["Token"].GetString();
    return R;
}

std::string Enc(const std::string &Literal)
{
    static const char *Hex = "0123456789ABCDEF";
    std::string Out;
    for (unsigned char C : Literal) {
        // Every other byte becomes % and two upper-case hex digits: a blank (0x20) gives C >> 4 =
        // 2 and C & 15 = 0, so "'a b'" becomes "'a%20b'".
        if (std::isalnum(C) || std::string("-._~!'()*").find(static_cast<char>(C)) != std::string::npos) {
            Out += static_cast<char>(C);
        } else {
            Out += '%';
            Out += Hex[C >> 4];
            Out += Hex[C & 15];
        }
    }
    return Out;
}

std::string Str(const rapidjson::Value &V, const char *Member)
{
    return V[Member].GetString();
}
