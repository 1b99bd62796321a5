/*
 * TLabConnection's role and user management: each method runs one LabUsers operation through
 * RemoteCall on this connection. Reads turn DTOs into client types, either through
 * RemoteListIfChanged or, for the agents directory, on every call. Writes build a request DTO,
 * except DeleteUser, which sends a plain name. ChangeMyPassword also updates the session state
 * this connection keeps.
 */
#include "LabRemote.h"

#include "RemoteCall.h"
#include "TavrinApi.h"

using namespace TavrinApi;

QList<TClientRole> TLabConnection::Roles()
{
    return RolesIfChanged().Rows;
}

TListRead<TClientRole> TLabConnection::RolesIfChanged()
{
    // The converter copies each role's fields by position into TClientRole; a change in that
    // struct's member order must be matched here.
    return RemoteListIfChanged<TRoleDto, TClientRole>(*this, LabUsers().Roles, {}, [](QList<TRoleDto> &&A) {
        QList<TClientRole> Out;
        Out.reserve(A.size());
        for (const TRoleDto &D : A)
            Out.append({D.Code, D.Name, D.CanTest, D.CanApprove, D.CanUsers, D.BuiltIn, D.UserCount});
        return Out;
    });
}

QList<TClientUser> TLabConnection::Users()
{
    return UsersIfChanged().Rows;
}

TListRead<TClientUser> TLabConnection::UsersIfChanged()
{
    return RemoteListIfChanged<TUserDto, TClientUser>(*this, LabUsers().Users, {}, [](QList<TUserDto> &&A) {
        QList<TClientUser> Out;
        Out.reserve(A.size());
        for (const TUserDto &D : A)
            Out.append({D.Name, D.FullName, D.Company, D.Role, D.RoleName, D.Agents, D.Disabled, D.CreatedUtc,
                        D.LastLoginUtc});
        return Out;
    });
}

void TLabConnection::SaveUser(const TClientUser &U, bool IsNew, const QString &Password)
{
    TUserSaveDto Req;
    Req.IsNew = IsNew;
    Req.Name = U.Name;
    Req.FullName = U.FullName;
    Req.Company = U.Company;
    Req.Role = U.Role;
    Req.Agents = U.Agents;
    Req.Disabled = U.Disabled;
    Req.Password = Password;
    // Password travels with the record in the same request.
    RemoteCall(*this, [&](TServiceClient &C) { C.CallNone(LabUsers().SaveUser, {DtoArg(Req)}); });
}

void TLabConnection::SetPassword(const QString &Name, const QString &Password)
{
    const TSetPasswordDto Req{Name, Password};
    RemoteCall(*this, [&](TServiceClient &C) { C.CallNone(LabUsers().SetPassword, {DtoArg(Req)}); });
}

void TLabConnection::DeleteUser(const QString &Name)
{
    // The name goes as the Text parameter "Name", not inside a DTO.
    RemoteCall(*this, [&](TServiceClient &C) { C.CallNone(LabUsers().DeleteUser, {Name}); });
}

void TLabConnection::ChangeMyPassword(const QString &OldPassword, const QString &NewPassword)
{
    const TChangePasswordDto Req{OldPassword, NewPassword};
    RemoteCall(*this, [&](TServiceClient &C) { C.CallNone(LabUsers().ChangeMyPassword, {DtoArg(Req)}); });
    // Cleared only after RemoteCall returns, so a call that does not return normally leaves the
    // flag set.
    FSession.MustChange = false;
}

QList<TClientAgent> TLabConnection::AgentsDirectory()
{
    const QList<TAgentInfoDto> A = RemoteCall(
        *this, [](TServiceClient &C) { return C.CallList<TAgentInfoDto>(LabUsers().AgentsDirectory); });
    QList<TClientAgent> Out;
    Out.reserve(A.size());
    for (const TAgentInfoDto &D : A)
        Out.append({D.AgentId, D.Company, D.Name});
    return Out;
}
