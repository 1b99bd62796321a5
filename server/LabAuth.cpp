#include "LabAuth.h"

#include "Clock.h"
#include "WireJson.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace tavrin {

namespace {

constexpr int PasswordIterations = 100000;

std::string RandomBytes(size_t N)
{
    std::string B(N, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(B.data()), static_cast<int>(N)) != 1)
        throw std::runtime_error("The system's random source failed.");
    return B;
}

std::string Hex(const std::string &Bytes)
{
    static const char *D = "0123456789abcdef";
    std::string H;
    for (unsigned char C : Bytes) {
        H += D[C >> 4];
        H += D[C & 15];
    }
    return H;
}

std::string Derive(const std::string &Password, const std::string &Salt, int Iterations)
{
    std::string Out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(Password.data(), static_cast<int>(Password.size()),
                          reinterpret_cast<const unsigned char *>(Salt.data()), static_cast<int>(Salt.size()),
                          Iterations, EVP_sha256(), static_cast<int>(Out.size()),
                          reinterpret_cast<unsigned char *>(Out.data())) != 1)
        throw std::runtime_error("Password hashing failed.");
    return Out;
}

std::string Trim(const std::string &S)
{
    size_t B = 0, E = S.size();
    while (B < E && std::isspace(static_cast<unsigned char>(S[B])))
        ++B;
    while (E > B && std::isspace(static_cast<unsigned char>(S[E - 1])))
        --E;
    return S.substr(B, E - B);
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch()).count();
}

} // namespace

TPasswordHash HashPassword(const std::string &Password)
{
    TPasswordHash H;
    H.Salt = RandomBytes(16);
    H.Iterations = PasswordIterations;
    H.Hash = Derive(Password, H.Salt, H.Iterations);
    return H;
}

bool CheckPassword(const std::string &Password, const TPasswordHash &Stored)
{
    if (Stored.Hash.size() != 32 || Stored.Iterations <= 0)
        return false;
    std::string H = Derive(Password, Stored.Salt, Stored.Iterations);
    return CRYPTO_memcmp(H.data(), Stored.Hash.data(), H.size()) == 0;
}

std::string RandomPassword()
{
    // No look-alike characters: people type these from the printed list.
    static const std::string Alphabet = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string Bytes = RandomBytes(14), P;
    for (unsigned char C : Bytes)
        P += Alphabet[C % Alphabet.size()];
    return P.substr(0, 4) + "-" + P.substr(4, 5) + "-" + P.substr(9, 5);
}

std::string NewToken()
{
    return Hex(RandomBytes(32));
}

std::string TokenKey(const std::string &Token)
{
    unsigned char D[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(Token.data()), Token.size(), D);
    return std::string(reinterpret_cast<const char *>(D), sizeof D);
}

bool SameText(const std::string &A, const std::string &B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) ==
                      std::tolower(static_cast<unsigned char>(Y));
           });
}

bool SeesCompany(const TSession &S, const std::string &Company)
{
    return S.Company.empty() || SameText(S.Company, Company);
}

TAgentSet ParseAgents(const std::string &Text)
{
    TAgentSet R;
    std::string T = Trim(Text);
    if (T == "*") {
        R.All = true;
        return R;
    }
    if (T.size() < 3 || !SameText(T.substr(0, 3), "in:"))
        return R;
    size_t Start = 3;
    while (Start <= T.size()) {
        size_t Comma = T.find(',', Start);
        std::string Piece =
            Trim(T.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start));
        int Id = 0;
        auto [P, Ec] = std::from_chars(Piece.data(), Piece.data() + Piece.size(), Id);
        if (!Piece.empty() && Ec == std::errc() && P == Piece.data() + Piece.size())
            R.Ids.push_back(Id);
        if (Comma == std::string::npos)
            break;
        Start = Comma + 1;
    }
    return R;
}

bool MayUseAgent(const TSession &S, int AgentId, const std::string &AgentCompany)
{
    if (!SeesCompany(S, AgentCompany))
        return false;
    TAgentSet A = ParseAgents(S.Agents);
    return A.All || std::find(A.Ids.begin(), A.Ids.end(), AgentId) != A.Ids.end();
}

TLoginResult TAuth::Login(const std::string &User, const std::string &Password)
{
    TPasswordHash Stored;
    bool Found = false, Disabled = false;
    std::string Name;
    {
        auto Db = FDb.Read();
        auto Q = Db->Query("SELECT name, pw_salt, pw_hash, pw_iter, disabled FROM users WHERE name=?1");
        Q.Bind(1, User);
        if (Q.Step()) {
            Found = true;
            Name = Q.Text(0);
            Stored = {Q.Blob(1), Q.Blob(2), Q.Int(3)};
            Disabled = Q.Bool(4);
        }
    }
    // An unknown user costs the same hashing time as a known one.
    if (!Found)
        Derive(Password, std::string(16, 'x'), PasswordIterations);
    if (!Found || !CheckPassword(Password, Stored))
        throw EWireError(401, "Unauthorized", "Wrong user name or password.");
    if (Disabled)
        throw EWireError(401, "Unauthorized",
                         "User " + Name + " is disabled: ask an administrator to enable it.");

    TLoginResult R;
    R.Token = NewToken();
    auto Expires = TClock::now() + std::chrono::milliseconds(static_cast<int64_t>(FHours * 3600.0 * 1000.0));
    {
        auto Db = FDb.Write();
        TTransaction Tx(*Db);
        Db->Query("DELETE FROM sessions WHERE expires_at<=?1").Bind(1, NowMs()).Run();
        Db->Query("INSERT INTO sessions(token_key, user_name, expires_at, expires_utc) VALUES(?1,?2,?3,?4)")
            .BindBlob(1, TokenKey(R.Token))
            .Bind(2, Name)
            .Bind(3, static_cast<int64_t>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(Expires.time_since_epoch())
                             .count()))
            .Bind(4, UtcText(Expires))
            .Run();
        Db->Query("UPDATE users SET last_login_utc=?1 WHERE name=?2")
            .Bind(1, NowUtcText())
            .Bind(2, Name)
            .Run();
        Tx.Commit();
    }
    auto S = Authenticate(R.Token);
    if (!S)
        throw EWireError(401, "Unauthorized", "Wrong user name or password.");
    R.Session = *S;
    return R;
}

std::optional<TSession> TAuth::Authenticate(const std::string &Token)
{
    if (Token.empty())
        return std::nullopt;
    auto Db = FDb.Read();
    auto Q = Db->Query("SELECT u.name, u.full_name, u.company, u.role, r.name, u.agents, s.expires_utc, "
                       "r.can_test, r.can_approve, r.can_users, u.must_change "
                       "FROM sessions s JOIN users u ON u.name=s.user_name JOIN roles r ON r.code=u.role "
                       "WHERE s.token_key=?1 AND s.expires_at>?2 AND u.disabled=0");
    Q.BindBlob(1, TokenKey(Token)).Bind(2, NowMs());
    if (!Q.Step())
        return std::nullopt;
    TSession S;
    S.User = Q.Text(0);
    S.FullName = Q.Text(1);
    S.Company = Q.Text(2);
    S.Role = Q.Text(3);
    S.RoleName = Q.Text(4);
    S.Agents = Q.Text(5);
    S.ExpiresUtc = Q.Text(6);
    S.CanTest = Q.Bool(7);
    S.CanApprove = Q.Bool(8);
    S.CanUsers = Q.Bool(9);
    S.MustChange = Q.Bool(10);
    return S;
}

} // namespace tavrin
