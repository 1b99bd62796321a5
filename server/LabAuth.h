#pragma once

#include "Clock.h"
#include "LabDatabase.h"
#include "TextUtil.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct TSession
{
    std::string User, FullName, Company, Role, RoleName, Agents, ExpiresUtc;
    bool CanTest = false, CanApprove = false, CanUsers = false, MustChange = false;
};

struct TPasswordHash
{
    std::string Salt, Hash;
    int Iterations = 0;
};

constexpr size_t MinPasswordLength = 8;

TPasswordHash HashPassword(const std::string &Password, int Iterations);
bool CheckPassword(const std::string &Password, const TPasswordHash &Stored);
std::string RandomPassword();
std::string NewToken();
std::string TokenKey(const std::string &Token);

// An empty company means all of them.
bool SeesCompany(const TSession &S, const std::string &Company);

// The agents text of a user: "*" (all of the company) or "in:" and ids; anything else allows none.
struct TAgentSet
{
    bool All = false;
    std::vector<int> Ids;
};
TAgentSet ParseAgents(const std::string &Text);
bool MayUseAgent(const TSession &S, int AgentId, const std::string &AgentCompany);

struct TLoginResult
{
    std::string Token;
    TSession Session;
};

// How quickly failed sign-ins of one kind are forgiven: the first FreeFailures cost nothing,
// each further one doubles the wait from BaseDelay up to MaxDelay, and every DecayStep without
// a failure forgives one.
struct TBackOffPolicy
{
    int FreeFailures;
    std::chrono::milliseconds BaseDelay, MaxDelay, DecayStep;
};

struct TSignInPolicy
{
    // One address guessing one account's password.
    TBackOffPolicy Pair{3, std::chrono::seconds(2), std::chrono::minutes(15), std::chrono::minutes(5)};
    // One address trying many accounts.
    TBackOffPolicy Address{10, std::chrono::seconds(2), std::chrono::minutes(15), std::chrono::minutes(5)};
    // Many addresses guessing one account.
    TBackOffPolicy Account{10, std::chrono::seconds(2), std::chrono::minutes(15), std::chrono::minutes(5)};
};

// Slows down password guessing without locking the real user out. A sign-in is refused at once,
// without looking at the password, while its address is in back-off for the account or for all
// accounts. The account's own back-off (a guess spread over many addresses) refuses only the
// addresses that have failed on that account themselves, so an attacker cannot keep the account
// closed to its user, who signs in from elsewhere. Nothing sleeps: the caller answers 429.
// Once a key has failed, the attempts still being checked count as failures too, so a burst of
// parallel guesses cannot all slip past the check; many parallel sign-ins of a key that has not
// failed (an office behind one address) all go ahead.
class TSignInGuard
{
public:
    explicit TSignInGuard(TSignInPolicy Policy = {}) : FPolicy(Policy) {}
    // Zero when the attempt may go ahead, and then exactly one of Succeeded or Failed must follow;
    // else how long to wait.
    std::chrono::milliseconds Begin(const std::string &Account, const std::string &Address, TTime Now);
    void Succeeded(const std::string &Account, const std::string &Address, TTime Now);
    void Failed(const std::string &Account, const std::string &Address, TTime Now);

private:
    struct TEntry
    {
        int Failures = 0, Pending = 0;
        TTime Last;
    };
    using TTable = std::map<std::string, TEntry>;
    static int Current(const TEntry &E, const TBackOffPolicy &P, TTime Now);
    static std::chrono::milliseconds Wait(const TTable &T, const std::string &Key, const TBackOffPolicy &P,
                                          TTime Now);
    static void Finish(TTable &T, const std::string &Key, const TBackOffPolicy &P, TTime Now, bool Ok);
    void Prune(TTime Now);

    TSignInPolicy FPolicy;
    std::mutex FM;
    TTable FPairs, FAddresses, FAccounts;
};

class TAuth
{
public:
    // Iterations: the PBKDF2 rounds an unknown user's sign-in spends, as a known one's would.
    TAuth(TLabDb &Db, double SessionHours, int Iterations)
        : FDb(Db), FHours(SessionHours), FIterations(Iterations)
    {
    }
    // Throws EWireError 401 for a wrong name or password or a disabled user, 429 while the
    // address is in back-off after failed sign-ins.
    TLoginResult Login(const std::string &User, const std::string &Password, const std::string &Address = "");
    // Nothing for a missing, unknown or expired token, or a user disabled or deleted since.
    std::optional<TSession> Authenticate(const std::string &Token);
    // Ends the user's sessions, all of them or all but the one of KeepToken.
    static void EndSessions(TDbConn &Db, const std::string &User, const std::string &KeepToken = "");

private:
    TLabDb &FDb;
    double FHours;
    int FIterations;
    TSignInGuard FGuard;
};

} // namespace tavrin
