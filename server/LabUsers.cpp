/*
 * Implements the "LabUsers" operations: listing roles, users and Ekovars, and creating, editing,
 * deleting users and setting their passwords. Every read filters rows through SeesCompany, so a
 * user bound to a company sees only that company's users and Ekovars. Writes hash any new password
 * before taking the write connection, then do their checks and changes in one transaction.
 * Disabling, resetting, deleting or changing a password ends the user's sessions in that same
 * transaction, and a self-service change keeps only the caller's own token.
 */
#include "Clock.h"
#include "LabServer.h"
#include "OperationTable.h"
#include "TextUtil.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace tavrin {

namespace {

// Permission flags of one role as stored in the roles table.
struct TRoleRow
{
    std::string Code, Name;
    bool CanTest = false, CanApprove = false, CanUsers = false;
};

// Returns nullopt when no role row matches Code.
std::optional<TRoleRow> FindRole(TDbConn &Db, const std::string &Code)
{
    auto Q = Db.Query("SELECT code, name, can_test, can_approve, can_users FROM roles WHERE code=?1");
    Q.Bind(1, Code);
    if (!Q.Step())
        return std::nullopt;
    return TRoleRow{Q.Text(0), Q.Text(1), Q.Bool(2), Q.Bool(3), Q.Bool(4)};
}

// True for any whitespace or NUL character; the unsigned char cast keeps negative char values out
// of isspace, where they would be undefined.
bool HasBlank(const std::string &S)
{
    return std::any_of(S.begin(), S.end(),
                       [](char C) { return std::isspace(static_cast<unsigned char>(C)) || C == 0; });
}

struct TUserRow
{
    std::string Name, FullName, Company, Role, Agents;
    bool Disabled = false;
};

std::optional<TUserRow> FindUser(TDbConn &Db, const std::string &Name)
{
    auto Q = Db.Query("SELECT name, full_name, company, role, agents, disabled FROM users WHERE name=?1");
    Q.Bind(1, Name);
    if (!Q.Step())
        return std::nullopt;
    return TUserRow{Q.Text(0), Q.Text(1), Q.Text(2), Q.Text(3), Q.Text(4), Q.Bool(5)};
}

// A user of a company the caller cannot see gets the same "no user" error as a missing one, so the
// two cases look alike.
TUserRow VisibleUser(TDbConn &Db, const TSession &S, const std::string &Name)
{
    auto U = FindUser(Db, Name);
    if (!U || !SeesCompany(S, U->Company))
        throw NotFound("There is no user " + Name + ".");
    return *U;
}

// Checks only the length; the unqualified name hides tavrin::CheckPassword, which is why
// ChangeMyPassword qualifies its call.
void CheckPassword(const std::string &P)
{
    if (P.size() < MinPasswordLength)
        throw BadRequest("A password needs at least " + std::to_string(MinPasswordLength) + " characters.");
}

void Roles(TLabContext &Ctx, TCall &C)
{
    auto Db = Ctx.Db->Read();
    // User counts per role code, gathered only over companies the caller sees.
    std::map<std::string, int> Count;
    {
        auto Q = Db->Query("SELECT role, company FROM users");
        while (Q.Step())
            if (SeesCompany(C.Session, Q.Text(1)))
                ++Count[Q.Text(0)];
    }
    auto Q = Db->Query(
        "SELECT code, name, can_test, can_approve, can_users, built_in FROM roles ORDER BY sort, code");
    TJson J;
    J.BeginArray();
    while (Q.Step()) {
        int N = 0;
        // Codes are matched with SameText, so counts under differing case add up, e.g.
        // {"qa":2,"QA":1} gives 3 for role QA; a role without users still appears with 0.
        for (auto &[Code, K] : Count)
            if (SameText(Code, Q.Text(0)))
                N += K;
        J.Begin()
            .Field("Code", Q.Text(0))
            .Field("Name", Q.Text(1))
            .Field("CanTest", Q.Bool(2))
            .Field("CanApprove", Q.Bool(3))
            .Field("CanUsers", Q.Bool(4))
            .Field("BuiltIn", Q.Bool(5))
            .Field("UserCount", N)
            .End();
    }
    J.EndArray();
    C.Value(J.Take());
}

void Users(TLabContext &Ctx, TCall &C)
{
    auto Db = Ctx.Db->Read();
    // The LEFT JOIN with IFNULL keeps users whose role row is missing and shows their role code as
    // the name.
    auto Q = Db->Query(
        "SELECT u.name, u.full_name, u.company, u.role, IFNULL(r.name, u.role), u.agents, u.disabled, "
        "u.created_utc, u.last_login_utc FROM users u LEFT JOIN roles r ON r.code=u.role "
        "ORDER BY u.company, u.name");
    TJson J;
    J.BeginArray();
    while (Q.Step()) {
        if (!SeesCompany(C.Session, Q.Text(2)))
            continue;
        J.Begin()
            .Field("Name", Q.Text(0))
            .Field("FullName", Q.Text(1))
            .Field("Company", Q.Text(2))
            .Field("Role", Q.Text(3))
            .Field("RoleName", Q.Text(4))
            .Field("Agents", Q.Text(5))
            .Field("Disabled", Q.Bool(6))
            .Field("CreatedUtc", Q.Text(7))
            .Field("LastLoginUtc", Q.Text(8))
            .End();
    }
    J.EndArray();
    C.Value(J.Take());
}

// The stored agents text: "*", or "in:" with the ids that exist and belong to the user's company.
std::string CheckAgents(TDbConn &Db, const std::string &Text, const std::string &Company)
{
    std::string T = Trim(Text);
    if (T.empty())
        return "";
    TAgentSet A = ParseAgents(T);
    // "*" stands for every Ekovar of the company.
    if (A.All)
        return "*";
    // Anything ParseAgents did not read as all must start with "in:", in any case.
    if (T.size() < 3 || !SameText(T.substr(0, 3), "in:"))
        throw BadRequest("Ekovars: write * for all of the company or in: followed by Ekovar ids.");
    std::string Out = "in:";
    for (int Id : A.Ids) {
        auto Q = Db.Query("SELECT company FROM agents WHERE id=?1");
        Q.Bind(1, Id);
        if (!Q.Step())
            throw BadRequest("There is no Ekovar " + std::to_string(Id) + ".");
        // A user without a company may name any existing Ekovar.
        if (!Company.empty() && !SameText(Q.Text(0), Company))
            throw BadRequest("Ekovar " + std::to_string(Id) + " belongs to " + Q.Text(0) + ", not to " +
                             Company + ".");
        // Out is longer than "in:" once an id is in it, so ids 3 and 7 give "in:3,7".
        if (Out.size() > 3)
            Out += ',';
        Out += std::to_string(Id);
    }
    return Out;
}

void SaveUser(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"IsNew", "Name", "FullName", "Company", "Role", "Agents", "Disabled", "Password"});
    bool IsNew = B.Bool("IsNew");
    std::string Name = B.Text("Name"), FullName = Trim(B.Text("FullName")), Company = Trim(B.Text("Company"));
    std::string RoleCode = Trim(B.Text("Role")), Password = B.Text("Password");
    bool Disabled = B.Bool("Disabled");
    // Name is not trimmed, so leading or trailing blanks are refused here as well.
    if (Name.empty() || HasBlank(Name))
        throw BadRequest("A user name must not be empty or contain blanks, e.g. jsmith.");
    if (Name.size() > 64)
        throw BadRequest("A user name has at most 64 characters.");
    if (FullName.empty())
        throw BadRequest("Give the user's full name as printed on reports.");

    // Hashing is slow on purpose: done before taking the write lock.
    TPasswordHash H;
    // Only new users get a password here; an edit keeps the stored hash, which SetPassword
    // changes.
    if (IsNew) {
        CheckPassword(Password);
        H = HashPassword(Password, Ctx.Options.PasswordIterations);
    }
    auto Db = Ctx.Db->Write();
    TTransaction Tx(*Db);
    auto Role = FindRole(*Db, RoleCode);
    if (!Role)
        throw BadRequest("There is no role \"" + RoleCode + "\".");
    // A user of one company manages only that company's users.
    if (!C.Session.Company.empty())
        Company = C.Session.Company;
    else if (!Company.empty()) {
        auto Q = Db->Query("SELECT name FROM companies WHERE name=?1");
        Q.Bind(1, Company);
        if (!Q.Step())
            throw BadRequest("There is no company \"" + Company + "\".");
        // The stored spelling of the company is kept.
        Company = Q.Text(0);
    }
    // Checked against the final company, after the session override.
    std::string Agents = CheckAgents(*Db, B.Text("Agents"), Company);
    // Without a company a user sees every company's tests; only an administrator may.
    auto RefuseAllCompanies = [&] {
        if (Company.empty() && !Role->CanUsers)
            throw BadRequest("Choose the company of user " + Name +
                             ": only an administrator may belong to all companies.");
    };

    if (IsNew) {
        // A duplicate name is a Conflict, not a BadRequest.
        if (FindUser(*Db, Name))
            throw Conflict("User " + Name + " exists already: choose another name.");
        RefuseAllCompanies();
        Db->Query("INSERT INTO users(name, full_name, company, role, agents, disabled, created_utc, pw_salt, "
                  "pw_hash, "
                  "pw_iter, must_change) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,0)")
            .Bind(1, Name)
            .Bind(2, FullName)
            .Bind(3, Company)
            .Bind(4, Role->Code)
            .Bind(5, Agents)
            .Bind(6, Disabled)
            .Bind(7, NowUtcText())
            .BindBlob(8, H.Salt)
            .BindBlob(9, H.Hash)
            .Bind(10, H.Iterations)
            .Run();
    } else {
        // Edits reach only users the caller can see, and the stored Old.Name is the key used
        // below; the name itself never changes.
        TUserRow Old = VisibleUser(*Db, C.Session, Name);
        // Compared with SameText, so a different spelling of one's own name is caught too.
        if (SameText(Old.Name, C.Session.User) && (!Role->CanUsers || Disabled))
            throw Conflict("You cannot take away your own right to manage users or disable yourself: "
                           "another administrator has to do that.");
        RefuseAllCompanies();
        Db->Query("UPDATE users SET full_name=?2, company=?3, role=?4, agents=?5, disabled=?6 WHERE name=?1")
            .Bind(1, Old.Name)
            .Bind(2, FullName)
            .Bind(3, Company)
            .Bind(4, Role->Code)
            .Bind(5, Agents)
            .Bind(6, Disabled)
            .Run();
        // Enabling the user again later must not bring these sessions back.
        if (Disabled)
            TAuth::EndSessions(*Db, Old.Name);
    }
    Tx.Commit();
    C.None();
}

void SetPassword(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"Name", "Password"});
    std::string Name = B.Text("Name"), Password = B.Text("Password");
    CheckPassword(Password);
    // Hashing before the write lock keeps the slow step from blocking other writers.
    TPasswordHash H = HashPassword(Password, Ctx.Options.PasswordIterations);
    auto Db = Ctx.Db->Write();
    TTransaction Tx(*Db);
    TUserRow U = VisibleUser(*Db, C.Session, Name);
    // must_change is set to 1 here, while ChangeMyPassword sets it back to 0.
    Db->Query("UPDATE users SET pw_salt=?2, pw_hash=?3, pw_iter=?4, must_change=1 WHERE name=?1")
        .Bind(1, U.Name)
        .BindBlob(2, H.Salt)
        .BindBlob(3, H.Hash)
        .Bind(4, H.Iterations)
        .Run();
    // A reset usually means the password is known to someone else: every session of the user ends,
    // the administrator's own too when it resets its own password.
    TAuth::EndSessions(*Db, U.Name);
    Tx.Commit();
    C.None();
}

void DeleteUser(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"Name"});
    std::string Name = B.Text("Name");
    auto Db = Ctx.Db->Write();
    // The visibility check and self-delete refusal come before the transaction, so a refused call
    // changes nothing.
    TUserRow U = VisibleUser(*Db, C.Session, Name);
    if (SameText(U.Name, C.Session.User))
        throw Conflict("You cannot delete yourself.");
    TTransaction Tx(*Db);
    // Sessions end in the same transaction as the row delete, so either both happen or neither.
    TAuth::EndSessions(*Db, U.Name);
    Db->Query("DELETE FROM users WHERE name=?1").Bind(1, U.Name).Run();
    Tx.Commit();
    C.None();
}

void ChangeMyPassword(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"OldPassword", "NewPassword"});
    std::string Old = B.Text("OldPassword"), New = B.Text("NewPassword");
    TPasswordHash Stored;
    {
        // The stored hash is read under a read connection and verified after it is released.
        auto Db = Ctx.Db->Read();
        auto Q = Db->Query("SELECT pw_salt, pw_hash, pw_iter FROM users WHERE name=?1");
        Q.Bind(1, C.Session.User);
        // The user row is gone, so the session no longer stands for anyone.
        if (!Q.Step())
            throw EWireError(401, "Unauthorized", "Your session has ended: sign in again.");
        Stored = {Q.Blob(0), Q.Blob(1), Q.Int(2)};
    }
    // Not 401: the client reads that as an ended session.
    if (!tavrin::CheckPassword(Old, Stored))
        throw BadRequest("The current password is not right.");
    CheckPassword(New);
    if (New == Old)
        throw BadRequest("Choose a new password that differs from the current one.");
    TPasswordHash H = HashPassword(New, Ctx.Options.PasswordIterations);
    auto Db = Ctx.Db->Write();
    TTransaction Tx(*Db);
    Db->Query("UPDATE users SET pw_salt=?2, pw_hash=?3, pw_iter=?4, must_change=0 WHERE name=?1")
        .Bind(1, C.Session.User)
        .BindBlob(2, H.Salt)
        .BindBlob(3, H.Hash)
        .Bind(4, H.Iterations)
        .Run();
    // The caller goes on; any other session (another machine, a stolen token) ends.
    std::string Auth = C.Header("Authorization");
    // The token after "Bearer " is the session spared, e.g. "Bearer abc" keeps "abc"; a header
    // without that prefix is passed whole.
    TAuth::EndSessions(*Db, C.Session.User, Auth.rfind("Bearer ", 0) == 0 ? Auth.substr(7) : Auth);
    Tx.Commit();
    C.None();
}

void AgentsDirectory(TLabContext &Ctx, TCall &C)
{
    auto Db = Ctx.Db->Read();
    auto Q = Db->Query("SELECT id, company, name FROM agents ORDER BY company, id");
    TJson J;
    J.BeginArray();
    // Directory of Ekovars visible to the caller, ordered by company and id.
    while (Q.Step())
        if (SeesCompany(C.Session, Q.Text(1)))
            J.Begin().Field("AgentId", Q.Int(0)).Field("Company", Q.Text(1)).Field("Name", Q.Text(2)).End();
    J.EndArray();
    C.Value(J.Take());
}

} // namespace

void RegisterUserOps(TRouter &R, TLabContext &Ctx)
{
    // Roles and ChangeMyPassword need only a signed-in session; the others need the Users scope.
    RegisterOps(R, Ctx, "LabUsers",
                {
                    {"Roles", "GET", TScope::SignedIn, Roles},
                    {"Users", "GET", TScope::Users, Users},
                    {"SaveUser", "POST", TScope::Users, SaveUser},
                    {"SetPassword", "POST", TScope::Users, SetPassword},
                    {"DeleteUser", "POST", TScope::Users, DeleteUser},
                    {"ChangeMyPassword", "POST", TScope::SignedIn, ChangeMyPassword, true},
                    {"AgentsDirectory", "GET", TScope::Users, AgentsDirectory},
                });
}

} // namespace tavrin
