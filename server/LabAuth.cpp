/*
 * Checks passwords, issues sessions and slows down repeated wrong guesses for the lab server.
 * Passwords are stored as salted PBKDF2-SHA256 hashes. Login first asks TSignInGuard whether this
 * account and address may try at all, then checks the stored hash. On success it writes a session
 * row keyed by the SHA-256 of a new random token. Authenticate turns a token back into a TSession
 * by joining sessions, users and roles, and the two registered operations expose server
 * information and sign-in through the router.
 */
#include "LabAuth.h"

#include "Clock.h"
#include "LabServer.h"
#include "OperationTable.h"
#include "ServerOptions.h"
#include "WireJson.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tavrin {

namespace {

std::string RandomBytes(size_t N)
{
    std::string B(N, '\0');
    // A failed draw throws, so no caller ever gets a salt, token or password from a buffer still
    // full of zeros.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(B.data()), static_cast<int>(N)) != 1)
        throw std::runtime_error("The system's random source failed.");
    return B;
}

std::string Hex(const std::string &Bytes)
{
    static const char *D = "0123456789abcdef";
    std::string H;
    for (unsigned char C : Bytes) {
        // High nibble first, so byte 0xA7 becomes "a7" and the text is twice the input's length.
        H += D[C >> 4];
        H += D[C & 15];
    }
    return H;
}

std::string Derive(const std::string &Password, const std::string &Salt, int Iterations)
{
    // PBKDF2 with HMAC-SHA256 and 32 bytes out; CheckPassword treats a stored hash of any other
    // length as no match.
    std::string Out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(Password.data(), static_cast<int>(Password.size()),
                          reinterpret_cast<const unsigned char *>(Salt.data()), static_cast<int>(Salt.size()),
                          Iterations, EVP_sha256(), static_cast<int>(Out.size()),
                          reinterpret_cast<unsigned char *>(Out.data())) != 1)
        throw std::runtime_error("Password hashing failed.");
    return Out;
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch()).count();
}

} // namespace

TPasswordHash HashPassword(const std::string &Password, int Iterations)
{
    TPasswordHash H;
    // Each hash gets a fresh 16-byte salt, so the same password hashed twice gives different Hash
    // values. The iteration count is stored beside it, and CheckPassword reads it back, so new
    // hashes can use another count without breaking old ones.
    H.Salt = RandomBytes(16);
    H.Iterations = Iterations;
    H.Hash = Derive(Password, H.Salt, H.Iterations);
    return H;
}

bool CheckPassword(const std::string &Password, const TPasswordHash &Stored)
{
    // A malformed row, with the wrong hash length or no iterations, never matches and never
    // reaches PBKDF2 with a zero count.
    if (Stored.Hash.size() != 32 || Stored.Iterations <= 0)
        return false;
    std::string H = Derive(Password, Stored.Salt, Stored.Iterations);
    // CRYPTO_memcmp takes the same time whatever byte differs first, so timing does not show how
    // much of the hash matched.
    return CRYPTO_memcmp(H.data(), Stored.Hash.data(), H.size()) == 0;
}

std::string RandomPassword()
{
    // No look-alike characters: people type these from the printed list.
    static const std::string Alphabet = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // 14 random bytes give 14 characters, each byte taken modulo the alphabet size.
    std::string Bytes = RandomBytes(14), P;
    for (unsigned char C : Bytes)
        P += Alphabet[C % Alphabet.size()];
    // Grouped 4-5-5 with dashes, so 14 characters become a 16-character text such as
    // "abcd-efghj-kmnpq".
    return P.substr(0, 4) + "-" + P.substr(4, 5) + "-" + P.substr(9, 5);
}

std::string NewToken()
{
    // 32 random bytes become 64 lowercase hex characters; only TokenKey of the token is ever
    // stored.
    return Hex(RandomBytes(32));
}

std::string TokenKey(const std::string &Token)
{
    unsigned char D[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(Token.data()), Token.size(), D);
    // The raw 32-byte digest, bound as a blob: sessions rows key on this, so the token itself is
    // never written to the database.
    return std::string(reinterpret_cast<const char *>(D), sizeof D);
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
    // Each comma-separated piece is trimmed and kept only if it is a whole decimal int. "in: 4, x,
    // 7,," gives Ids {4, 7}, and a piece such as "7a" or an empty one is skipped.
    size_t Start = 3;
    // The <= lets the loop see the empty piece after a trailing comma or a bare "in:"; that piece
    // is skipped, and having no further comma ends the loop.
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
    // The company check comes first, so even "*" allows only agents of a company the session sees.
    TAgentSet A = ParseAgents(S.Agents);
    return A.All || std::find(A.Ids.begin(), A.Ids.end(), AgentId) != A.Ids.end();
}

int TSignInGuard::Current(const TEntry &E, const TBackOffPolicy &P, TTime Now)
{
    auto Quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Now - E.Last);
    // Every whole DecayStep since the last failure forgives one. With 4 failures, 12 quiet minutes
    // and a 5-minute step, 4 - 2 = 2 remain. A zero step, or a Now not after Last, forgives none.
    int64_t Forgiven = Quiet.count() > 0 && P.DecayStep.count() > 0 ? Quiet / P.DecayStep : 0;
    return static_cast<int>(std::max<int64_t>(0, E.Failures - Forgiven));
}

std::chrono::milliseconds TSignInGuard::Wait(const TTable &T, const std::string &Key, const TBackOffPolicy &P,
                                             TTime Now)
{
    auto It = T.find(Key);
    if (It == T.end())
        return {};
    int Failed = Current(It->second, P, Now);
    // Attempts still in flight count as failures only once the key has failed: 2 failures and 3
    // pending give N = 5, while no failures give 0 however many are pending.
    int N = Failed > 0 ? Failed + It->second.Pending : 0;
    if (N < P.FreeFailures)
        return {};
    auto Delay = P.BaseDelay;
    // One doubling per failure past the free ones, stopping once MaxDelay is reached. With
    // FreeFailures 3 and BaseDelay 2 s, N = 3 waits 2 s, N = 4 waits 4 s and N = 5 waits 8 s.
    for (int I = P.FreeFailures; I < N && Delay < P.MaxDelay; ++I)
        Delay *= 2;
    Delay = std::min(Delay, P.MaxDelay);
    // The wait runs from the last failure, so time already passed since then counts toward it.
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(It->second.Last + Delay - Now);
    return std::max(Left, std::chrono::milliseconds(0));
}

void TSignInGuard::Finish(TTable &T, const std::string &Key, const TBackOffPolicy &P, TTime Now, bool Ok)
{
    auto It = T.find(Key);
    if (It == T.end())
        return;
    TEntry &E = It->second;
    // This ends the attempt Begin counted; the clamp keeps Pending from going below zero.
    E.Pending = std::max(0, E.Pending - 1);
    // The decayed count is written back before this failure is added, and a failure restarts the
    // decay clock from Now.
    E.Failures = Current(E, P, Now);
    if (!Ok) {
        ++E.Failures;
        E.Last = Now;
    }
    // Entries with nothing left to remember are dropped, so the tables hold only keys with live
    // failures or attempts.
    if (E.Failures == 0 && E.Pending == 0)
        T.erase(It);
}

void TSignInGuard::Prune(TTime Now)
{
    // Bounds the memory a flood of made-up names or addresses can take.
    constexpr size_t Limit = 20000;
    // Each table is pruned with its own policy's decay, and only once it holds Limit entries, so
    // the full scan is not paid on every sign-in.
    for (auto [Table, Policy] : {std::pair{&FPairs, &FPolicy.Pair}, std::pair{&FAddresses, &FPolicy.Address},
                                 std::pair{&FAccounts, &FPolicy.Account}}) {
        if (Table->size() < Limit)
            continue;
        for (auto It = Table->begin(); It != Table->end();)
            It = It->second.Pending == 0 && Current(It->second, *Policy, Now) == 0 ? Table->erase(It)
                                                                                   : std::next(It);
    }
}

std::chrono::milliseconds TSignInGuard::Begin(const std::string &Account, const std::string &Address,
                                              TTime Now)
{
    // One mutex guards all three tables, so the checks and the Pending increments below happen as
    // one step.
    std::lock_guard<std::mutex> L(FM);
    Prune(Now);
    std::string Pair = Account + '\n' + Address;
    // The pair and address limits always apply. The account's own limit is added below only when
    // this address still has undecayed failures on this account.
    auto W = std::max(Wait(FPairs, Pair, FPolicy.Pair, Now), Wait(FAddresses, Address, FPolicy.Address, Now));
    auto Own = FPairs.find(Pair);
    if (Own != FPairs.end() && Current(Own->second, FPolicy.Pair, Now) > 0)
        W = std::max(W, Wait(FAccounts, Account, FPolicy.Account, Now));
    // A refused attempt is not counted anywhere, so neither Succeeded nor Failed may follow it.
    if (W.count() > 0)
        return W;
    // operator[] creates missing entries, and all three keys now hold one pending attempt that
    // Finish will release.
    ++FPairs[Pair].Pending;
    ++FAddresses[Address].Pending;
    ++FAccounts[Account].Pending;
    return {};
}

void TSignInGuard::Succeeded(const std::string &Account, const std::string &Address, TTime Now)
{
    std::lock_guard<std::mutex> L(FM);
    // The right password clears what this address got wrong on the account, and nothing else:
    // an attacker's own account must not reset its address's count.
    std::string Pair = Account + '\n' + Address;
    if (auto It = FPairs.find(Pair); It != FPairs.end())
        It->second.Failures = 0;
    // The address and account tables only release the pending attempt here; their failure counts
    // keep decaying as before.
    Finish(FPairs, Pair, FPolicy.Pair, Now, true);
    Finish(FAddresses, Address, FPolicy.Address, Now, true);
    Finish(FAccounts, Account, FPolicy.Account, Now, true);
}

void TSignInGuard::Failed(const std::string &Account, const std::string &Address, TTime Now)
{
    std::lock_guard<std::mutex> L(FM);
    // A failure is recorded against the pair, the address and the account alike, and each restarts
    // its decay clock.
    Finish(FPairs, Account + '\n' + Address, FPolicy.Pair, Now, false);
    Finish(FAddresses, Address, FPolicy.Address, Now, false);
    Finish(FAccounts, Account, FPolicy.Account, Now, false);
}

namespace {

// Ends a sign-in attempt that went ahead: as failed unless the password proved right.
class TAttemptEnd
{
public:
    // Keeps references to the caller's strings, which must outlive this object; in Login they are
    // locals declared before it.
    TAttemptEnd(TSignInGuard &G, const std::string &Account, const std::string &Address)
        : FG(G), FAccount(Account), FAddress(Address)
    {
    }
    ~TAttemptEnd()
    {
        // Any exit without Succeeded records a failure, including a database exception or the
        // wrong-password throw, so every attempt Begin let through is ended exactly once.
        if (!FDone)
            FG.Failed(FAccount, FAddress, NowTime());
    }
    void Succeeded()
    {
        FDone = true;
        FG.Succeeded(FAccount, FAddress, NowTime());
    }

private:
    TSignInGuard &FG;
    const std::string &FAccount, &FAddress;
    bool FDone = false;
};

} // namespace

TLoginResult TAuth::Login(const std::string &User, const std::string &Password, const std::string &Address)
{
    // The guard keys on the lower-cased name, so "Ann" and "ann" share one back-off. The query
    // below binds User as typed and matches because users.name is COLLATE NOCASE.
    const std::string Account = Lower(User);
    if (auto W = FGuard.Begin(Account, Address, NowTime()); W.count() > 0) {
        // Rounds up to whole seconds: 1500 ms left is reported as 2 seconds, and 1 ms as 1 second.
        int64_t Seconds = (W.count() + 999) / 1000;
        throw EWireError(429, "TooManySignIns",
                         "Too many failed sign-ins: wait " + std::to_string(Seconds) +
                             (Seconds == 1 ? " second" : " seconds") + " and try again.");
    }
    // From here on the attempt is pending in the guard, and Attempt ends it on every path out of
    // Login.
    TAttemptEnd Attempt(FGuard, Account, Address);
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
        Derive(Password, std::string(16, 'x'), FIterations);
    // Both cases give the same message, so the answer does not reveal whether the name exists.
    if (!Found || !CheckPassword(Password, Stored))
        throw EWireError(401, "Unauthorized", "Wrong user name or password.");
    // The pair's failures are cleared as soon as the password is right, before the disabled check,
    // so only someone who knows the password learns the account is disabled.
    Attempt.Succeeded();
    if (Disabled)
        throw EWireError(401, "Unauthorized",
                         "User " + Name + " is disabled: ask an administrator to enable it.");

    TLoginResult R;
    R.Token = NewToken();
    // Session length in milliseconds: 8 hours gives 28,800,000 ms.
    auto Expires = NowTime() + std::chrono::milliseconds(static_cast<int64_t>(FHours * 3600.0 * 1000.0));
    {
        auto Db = FDb.Write();
        TTransaction Tx(*Db);
        // Expired sessions of all users are purged on each sign-in, in the same transaction as the
        // new row.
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
    // The session is read back through Authenticate, so role and permission fields come from the
    // same join later requests use. A user disabled in between gets 401.
    auto S = Authenticate(R.Token);
    if (!S)
        throw EWireError(401, "Unauthorized", "Wrong user name or password.");
    R.Session = *S;
    return R;
}

void TAuth::EndSessions(TDbConn &Db, const std::string &User, const std::string &KeepToken)
{
    if (KeepToken.empty())
        Db.Query("DELETE FROM sessions WHERE user_name=?1").Bind(1, User).Run();
    else
        Db.Query("DELETE FROM sessions WHERE user_name=?1 AND token_key<>?2")
            .Bind(1, User)
            .BindBlob(2, TokenKey(KeepToken))
            .Run();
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
    // The lookup is by TokenKey, and expiry is compared in epoch milliseconds against the
    // expires_at value Login stored.
    Q.BindBlob(1, TokenKey(Token)).Bind(2, NowMs());
    if (!Q.Step())
        return std::nullopt;
    // Columns are read by position, in the order of the SELECT above.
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

namespace {

void Info(TLabContext &Ctx, TCall &C)
{
    // For a caller that has not signed in, the user, company and role fields are empty strings.
    TJson J;
    J.Begin()
        .Field("Name", "Tavrin")
        .Field("Version", Ctx.Options.Version)
        .Field("ServerTimeUtc", NowUtcText())
        .Field("TestsFile", "tavrin-demo.db")
        .Field("GatewayFile", "")
        .Field("User", C.SignedIn ? C.Session.User : "")
        .Field("Company", C.SignedIn ? C.Session.Company : "")
        .Field("Role", C.SignedIn ? C.Session.Role : "")
        .End();
    C.Object(J.Take());
}

void Login(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"User", "Password"});
    TLoginResult L = Ctx.Auth->Login(B.Text("User"), B.Text("Password"), C.Peer());
    const TSession &S = L.Session;
    TJson J;
    J.Begin()
        .Field("Token", L.Token)
        .Field("ExpiresUtc", S.ExpiresUtc)
        .Field("User", S.User)
        .Field("Company", S.Company)
        .Field("Role", S.Role)
        .Field("FullName", S.FullName)
        .Field("RoleName", S.RoleName)
        .Field("CanTest", S.CanTest)
        .Field("CanApprove", S.CanApprove);
    // Older servers knew neither user management nor temporary passwords.
    if (CompareVersions(Ctx.Options.Version, UsersServiceVersion) >= 0)
        J.Field("CanUsers", S.CanUsers).Field("MustChange", S.MustChange);
    J.End();
    C.Object(J.Take());
}

} // namespace

void RegisterSessionOps(TRouter &R, TLabContext &Ctx)
{
    // Both operations are public, since a caller must reach them before holding a token.
    RegisterOps(R, Ctx, "LabInfo", {{"Info", "GET", TScope::Public, Info, true}});
    RegisterOps(R, Ctx, "LabAuth", {{"Login", "POST", TScope::Public, Login, true}});
}

} // namespace tavrin
