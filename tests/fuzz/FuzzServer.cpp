// libFuzzer over the demo server's whole request path: any bytes as one request to the router with every
// real operation registered, over a scratch laboratory (seeded once per process; a fresh copy of it when
// inputs have changed a seeded user or written a lot). Every answer has a status, and a JSON answer is
// well-formed JSON in valid UTF-8; an error answer names its code. The answer is then finished as the
// engine finishes it (validator, 304, compression in whatever coding the input accepts): a compressed
// body decodes to the answer, and only a request that named the validator gets a 304.
//
// Input: the first byte chooses the caller (no session, a session of one of the seeded users, or an
// unknown token); then, one per line, the method, the target (path and query) and headers
// ("Name: value") up to an empty line; the rest is the body.
#include "ContentDecode.h"
#include "FuzzCheck.h"
#include "HttpCodec.h"
#include "HttpRouter.h"
#include "LabServer.h"
#include "ServerOptions.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <sqlite3.h>

#include <stdlib.h>
#include <strings.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace tavrin;

const char *const SeedPassword = "Fuzz-seed-pass-2026";
// The seeded users, one of each role and company, and the one whose password is temporary.
const std::array<const char *, 6> SeedUsers = {"admin", "approver", "lab", "viewer", "lab2", "trainee"};
const std::string UnknownToken(64, 'f');
// Writes pile up in the database (tests started, users added); a fresh one keeps every call as quick.
constexpr int WritesPerLab = 2000;
constexpr int MaxHeaders = 16;

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), written here rather than
// taken from the server so that the check does not share the code it checks.
bool IsUtf8(std::string_view S)
{
    static const unsigned Least[] = {0, 0, 0x80, 0x800, 0x10000};
    size_t I = 0;
    while (I < S.size()) {
        const auto B = static_cast<unsigned char>(S[I]);
        size_t Len = 1;
        unsigned Cp = B;
        if (B >= 0x80) {
            if ((B & 0xE0) == 0xC0)
                Len = 2, Cp = B & 0x1Fu;
            else if ((B & 0xF0) == 0xE0)
                Len = 3, Cp = B & 0x0Fu;
            else if ((B & 0xF8) == 0xF0)
                Len = 4, Cp = B & 0x07u;
            else
                return false;
            if (S.size() - I < Len)
                return false;
            for (size_t K = 1; K < Len; ++K) {
                const auto C = static_cast<unsigned char>(S[I + K]);
                if ((C & 0xC0) != 0x80)
                    return false;
                Cp = Cp << 6 | (C & 0x3Fu);
            }
            if (Cp < Least[Len] || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF))
                return false;
        }
        I += Len;
    }
    return true;
}

bool IsJsonType(const std::string &Type)
{
    return Type.rfind("application/json", 0) == 0;
}

// In constant stack, whatever the nesting.
rapidjson::Document Parsed(const std::string &Body)
{
    rapidjson::Document D;
    D.Parse<rapidjson::kParseIterativeFlag>(Body.data(), Body.size());
    return D;
}

// Whether Body is one well-formed JSON text, read without building a document: most answers need
// no more, and a document of a large one costs more than the call that made it.
bool WellFormed(const std::string &Body)
{
    rapidjson::MemoryStream Bytes(Body.data(), Body.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> In(Bytes);
    rapidjson::BaseReaderHandler<> Ignore;
    rapidjson::Reader R;
    return !R.Parse<rapidjson::kParseIterativeFlag>(In, Ignore).IsError();
}

std::string Member(const rapidjson::Value &V, const char *Name)
{
    if (!V.IsObject())
        return {};
    auto It = V.FindMember(Name);
    return It != V.MemberEnd() && It->value.IsString() ? It->value.GetString() : std::string();
}

// A fresh folder for a scratch laboratory: in memory where the system offers it, since the
// database's writes and syncs are a good part of what an input costs, and nothing needs to last.
std::string ScratchFolder()
{
    std::error_code Ec;
    const std::filesystem::path Root =
        std::filesystem::is_directory("/dev/shm", Ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string Path = (Root / "tavrin-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(Path.data()) != nullptr);
    return Path;
}

// Seeding a laboratory (its tests with their hits, certificates and approvals) costs more than
// hundreds of inputs: the first one seeded is kept, and every later laboratory starts as a copy.
class TSeededCopy
{
public:
    ~TSeededCopy()
    {
        std::error_code Ec;
        if (!FDir.empty())
            std::filesystem::remove_all(FDir, Ec);
    }
    // Whether there is a copy to start from; if so, it is now the database in DataDir.
    bool CopyInto(const std::string &DataDir) const
    {
        return !FFile.empty() && std::filesystem::copy_file(FFile, DataDir + "/tavrin-demo.db");
    }
    // Keeps the database of a laboratory just seeded (before anyone signed in: no sessions in it).
    void Keep(const std::string &DataDir)
    {
        FDir = ScratchFolder();
        const std::string File = FDir + "/seeded.db";
        sqlite3 *Db = nullptr;
        FUZZ_CHECK(sqlite3_open((DataDir + "/tavrin-demo.db").c_str(), &Db) == SQLITE_OK);
        FUZZ_CHECK(sqlite3_exec(Db, ("VACUUM INTO '" + File + "'").c_str(), nullptr, nullptr, nullptr) ==
                   SQLITE_OK);
        sqlite3_close(Db);
        FFile = File;
    }

private:
    std::string FDir, FFile;
};

TSeededCopy Seeded;

// A laboratory of its own in a fresh temporary folder: the server without its listener or simulation,
// and a session of every seeded user, signed in the way a client does.
class TLab
{
public:
    TLab()
    {
        FDir = ScratchFolder();
        const bool Copied = Seeded.CopyInto(FDir);
        TServerOptions O;
        O.DataDir = FDir;
        O.SeedPassword = SeedPassword;
        // Sign-ins and password changes are among the inputs: at the real cost (PBKDF2 with its
        // allocations under the sanitizers) they would take nearly all of the time.
        O.PasswordIterations = 1;
        FServer = std::make_unique<TLabServer>(O);
        if (!Copied)
            Seeded.Keep(FDir);
        for (size_t I = 0; I < SeedUsers.size(); ++I) {
            FTokens[I] = SignIn(I, FRoles[I]);
            if (FTokens[I].empty()) {
                std::fprintf(stderr, "signing in %s failed\n", SeedUsers[I]);
                std::abort();
            }
        }
    }
    ~TLab()
    {
        FServer.reset();
        std::error_code Ec;
        std::filesystem::remove_all(FDir, Ec);
    }

    TRouter &Router() { return FServer->Router(); }
    const std::string &Token(size_t I) const { return FTokens[I]; }

    // Whether every session signs in its user with the role it began with, once the sessions an
    // operation ended (a sign-out, say) are signed in again. An operation may also have disabled or
    // deleted a user, changed its password or given it another role: then the inputs that choose it
    // would no longer test what they say, and only a fresh laboratory will do.
    bool Repair()
    {
        for (size_t I = 0; I < SeedUsers.size(); ++I) {
            THttpResponse Res = Call("GET", "/LabInfo/Info/", "", FTokens[I]);
            const rapidjson::Document D = Parsed(Res.Body);
            if (Member(D, "User") == SeedUsers[I] && Member(D, "Role") == FRoles[I])
                continue;
            std::string Role;
            std::string Token = SignIn(I, Role);
            if (Token.empty() || Role != FRoles[I])
                return false;
            FTokens[I] = Token;
        }
        return true;
    }

    int Writes = 0;

private:
    // The token of a new session of the seeded user I ("" when the sign-in fails), and its role.
    std::string SignIn(size_t I, std::string &Role)
    {
        THttpResponse Res = Call(
            "POST", "/LabAuth/Login/",
            std::string("{\"User\":\"") + SeedUsers[I] + "\",\"Password\":\"" + SeedPassword + "\"}", "");
        const rapidjson::Document D = Parsed(Res.Body);
        Role = Member(D, "Role");
        return Res.Status == 200 ? Member(D, "Token") : std::string();
    }

    THttpResponse Call(const std::string &Method, const std::string &Target, const std::string &Body,
                       const std::string &Token)
    {
        THttpRequest Req;
        Req.Method = Method;
        Req.SetTarget(Target);
        Req.Body = Body;
        Req.RemoteAddr = "127.0.0.1";
        if (!Token.empty())
            Req.Headers.emplace_back("Authorization", "Bearer " + Token);
        THttpResponse Res;
        Router().Dispatch(Req, Res);
        TakeWhole(Res);
        return Res;
    }

    std::string FDir;
    std::unique_ptr<TLabServer> FServer;
    std::array<std::string, SeedUsers.size()> FTokens, FRoles;
};

// Destroyed at exit, which takes the scratch folder with it.
std::unique_ptr<TLab> Lab;

// The next line of the input, without its '\n'; the rest of the input when there is no more '\n'.
std::string_view Line(std::string_view &Rest)
{
    const size_t N = Rest.find('\n');
    const std::string_view L = Rest.substr(0, N);
    Rest.remove_prefix(N == std::string_view::npos ? Rest.size() : N + 1);
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (!Lab)
        Lab = std::make_unique<TLab>();

    std::string_view Rest(reinterpret_cast<const char *>(Data), Size);
    const unsigned Caller = Rest.empty() ? 0 : static_cast<unsigned char>(Rest.front()) % 8;
    Rest.remove_prefix(Rest.empty() ? 0 : 1);

    THttpRequest Req;
    Req.RemoteAddr = "127.0.0.1";
    // First, so that it is the one the router reads even when the input names an Authorization too.
    if (Caller >= 1 && Caller <= SeedUsers.size())
        Req.Headers.emplace_back("Authorization", "Bearer " + Lab->Token(Caller - 1));
    else if (Caller == 7)
        Req.Headers.emplace_back("Authorization", "Bearer " + UnknownToken);
    Req.Method = Line(Rest);
    Req.SetTarget(std::string(Line(Rest)));
    for (int I = 0; I < MaxHeaders && !Rest.empty(); ++I) {
        const std::string_view H = Line(Rest);
        if (H.empty())
            break;
        const size_t Colon = H.find(':');
        std::string_view Value = Colon == std::string_view::npos ? std::string_view() : H.substr(Colon + 1);
        while (!Value.empty() && Value.front() == ' ')
            Value.remove_prefix(1);
        Req.Headers.emplace_back(std::string(H.substr(0, Colon)), std::string(Value));
    }
    Req.Body = std::string(Rest);

    THttpResponse Res;
    Lab->Router().Dispatch(Req, Res);
    TakeWhole(Res);

    FUZZ_CHECK(Res.Status >= 100 && Res.Status <= 599);
    FUZZ_CHECK(Res.Status != 204 || Res.Body.empty());
    if (IsJsonType(Res.ContentType) && !Res.Body.empty()) {
        FUZZ_CHECK(IsUtf8(Res.Body));
        FUZZ_CHECK(WellFormed(Res.Body));
    }
    if (Res.Status >= 400) {
        // The client reads every failure from this shape; anything else reaches the user as noise.
        FUZZ_CHECK(IsJsonType(Res.ContentType));
        const rapidjson::Document D = Parsed(Res.Body);
        FUZZ_CHECK(D.IsObject() && D.HasMember("error"));
        FUZZ_CHECK(!Member(D["error"], "code").empty());
    }

    THttpResponse Sent = Res;
    FinishAnswer(Req, Sent);
    std::string Coding, Tag;
    for (const auto &[Name, Value] : Sent.Headers) {
        if (Name == "Content-Encoding")
            Coding = Value;
        else if (Name == "ETag")
            Tag = Value;
    }
    FUZZ_CHECK(Tag.empty() == !(Req.Method == "GET" && Res.Status == 200));
    if (Sent.Status == 304) {
        FUZZ_CHECK(!Tag.empty() && Sent.Body.empty() && Coding.empty());
        bool Named = false;
        for (const auto &[Name, Value] : Req.Headers)
            Named = Named || (Name.size() == 13 && ::strncasecmp(Name.c_str(), "If-None-Match", 13) == 0 &&
                              Value.find_first_not_of(" \t,") != std::string::npos);
        FUZZ_CHECK(Named);
    } else {
        FUZZ_CHECK(Sent.Status == Res.Status);
        FUZZ_CHECK(Coding.empty() || Res.Body.size() >= CompressFrom);
        FUZZ_CHECK(ContentDecode(Coding, Sent.Body) == Res.Body);
    }

    if (Req.Method == "POST" && Res.Status < 300 && (++Lab->Writes >= WritesPerLab || !Lab->Repair())) {
        Lab.reset();
        Lab = std::make_unique<TLab>();
    }
    return 0;
}
