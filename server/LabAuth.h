#pragma once

#include "LabDatabase.h"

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

TPasswordHash HashPassword(const std::string &Password);
bool CheckPassword(const std::string &Password, const TPasswordHash &Stored);
std::string RandomPassword();
std::string NewToken();
std::string TokenKey(const std::string &Token);

// Company names compare without regard to ASCII letter case; an empty company means all of them.
bool SameText(const std::string &A, const std::string &B);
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

class TAuth
{
public:
    TAuth(TLabDb &Db, double SessionHours) : FDb(Db), FHours(SessionHours) {}
    // Throws EWireError 401 for a wrong name or password or a disabled user.
    TLoginResult Login(const std::string &User, const std::string &Password);
    // Nothing for a missing, unknown or expired token, or a user disabled or deleted since.
    std::optional<TSession> Authenticate(const std::string &Token);

private:
    TLabDb &FDb;
    double FHours;
};

} // namespace tavrin
