/*
 * Each transfer object is a plain struct whose numbers and flags start at zero or false and whose
 * static DtoType() is defined in TavrinApi.cpp. Members are declared in the same order as the
 * DTO_TYPE field lists there, and brace initializations such as TStartTestDto Req{AgentText,
 * Title, ObjectName, OperatorName} rely on that order. The Ops structs hold one TOperation per
 * server operation, filled by position in the matching accessor. Callers pass a member such as
 * LabTests().Test, with its arguments, to a TServiceClient call.
 */
#pragma once

#include "ServiceClient.h"

#include <QString>

#include <vector>

// The lab server's transfer objects and the operations of its five services, as they travel on the
// wire: the one place where field names and order, paths, parameters and result kinds are written.
namespace TavrinApi {

// ---- LabInfo, LabAuth -------------------------------------------------------------------------

struct TLabInfoDto
{
    QString Name;
    QString Version;
    QString ServerTimeUtc;
    QString TestsFile;
    QString GatewayFile;
    QString User;
    QString Company;
    QString Role;
    // Returns the same TDtoType on every call, so operations and parameters can keep its address.
    static const TDtoType &DtoType();
};

struct TLoginDto
{
    QString Token;
    QString ExpiresUtc;
    QString User;
    QString Company;
    QString Role;
    QString FullName;
    QString RoleName;
    bool CanTest = false;
    bool CanApprove = false;
    bool CanUsers = false;
    bool MustChange = false;
    static const TDtoType &DtoType();
};

// ---- LabTests ---------------------------------------------------------------------------------

struct TAgentDto
{
    qint32 AgentId = 0;
    static const TDtoType &DtoType();
};

struct TTestDto
{
    // Id is 64-bit and AgentId 32-bit, matching the Int64 and Int32 kinds in the field list and
    // the Int64 TestId parameters of the LabTests operations.
    qint64 Id = 0;
    QString Company;
    qint32 AgentId = 0;
    QString Title;
    QString ObjectName;
    QString OperatorName;
    QString Notes;
    QString StartedUtc;
    QString StoppedUtc;
    QString Status;
    // Received from the server, but ToTestRow does not copy it into TTestRow.
    QString StatusText;
    qint32 Hits = 0;
    qint32 Cracks = 0;
    qint32 Leaks = 0;
    qint32 Marks = 0;
    double MaxAmpDb = 0;
    QString Conclusion;
    QString ReportStatus;
    qint32 ReportRev = 0;
    QString ApprovedBy;
    static const TDtoType &DtoType();
};

struct TStartTestDto
{
    // The agent is sent as text, not as an AgentId number.
    QString AgentText;
    QString Title;
    QString ObjectName;
    QString OperatorName;
    static const TDtoType &DtoType();
};

struct TMarkDto
{
    qint64 Id = 0;
    QString TimeUtc;
    QString Text;
    static const TDtoType &DtoType();
};

struct TMarkRequestDto
{
    // Member order matters here: AddMark builds this as {TestId, Text, TimeUtc}.
    qint64 TestId = 0;
    QString Text;
    QString TimeUtc;
    static const TDtoType &DtoType();
};

struct TEventDto
{
    QString TimeUtc;
    qint32 Channel = 0;
    QString ClassText;
    double Probability = 0;
    double AmplitudeDb = 0;
    double PeakKHz = 0;
    double RiseUs = 0;
    double DurationUs = 0;
    static const TDtoType &DtoType();
};

struct TStopResultDto
{
    // TRemoteTestService::Stop ignores this value and reports the TestId it asked for.
    qint64 TestId = 0;
    qint32 Hits = 0;
    qint32 WavesKept = 0;
    QString Note;
    static const TDtoType &DtoType();
};

// ---- LabQms -----------------------------------------------------------------------------------

struct TLabCertDto
{
    qint64 Id = 0;
    QString Company;
    QString CertNo;
    QString Title;
    QString Issuer;
    QString Scope;
    QString IssuedDate;
    QString ValidUntil;
    QString Notes;
    QString FileName;
    bool Retired = false;
    qint32 UsedBy = 0;
    QString State;
    static const TDtoType &DtoType();
};

struct TApprovalDto
{
    qint64 TestId = 0;
    qint32 Rev = 0;
    QString ApprovedBy;
    QString ApprovedRole;
    QString ApprovedUtc;
    qint64 LabCertId = 0;
    QString CertText;
    QString Note;
    QString RevisedUtc;
    QString RevisedBy;
    QString RevisedReason;
    QString Conclusion;
    static const TDtoType &DtoType();
};

struct TApproveDto
{
    qint64 TestId = 0;
    qint64 LabCertId = 0;
    QString Conclusion;
    QString Note;
    static const TDtoType &DtoType();
};

struct TReviseDto
{
    qint64 TestId = 0;
    QString Reason;
    static const TDtoType &DtoType();
};

struct TRetireDto
{
    qint64 CertId = 0;
    bool Retired = false;
    static const TDtoType &DtoType();
};

struct TScanDto
{
    qint64 CertId = 0;
    QString FileName;
    // The file's contents as base64 text, sent in a Text field alongside FileName.
    QString DataBase64;
    static const TDtoType &DtoType();
};

// ---- LabUsers ---------------------------------------------------------------------------------

struct TRoleDto
{
    QString Code;
    QString Name;
    bool CanTest = false;
    bool CanApprove = false;
    bool CanUsers = false;
    bool BuiltIn = false;
    qint32 UserCount = 0;
    static const TDtoType &DtoType();
};

struct TUserDto
{
    QString Name;
    QString FullName;
    QString Company;
    QString Role;
    QString RoleName;
    // One text field here and in TUserSaveDto, not a list of agents.
    QString Agents;
    bool Disabled = false;
    QString CreatedUtc;
    QString LastLoginUtc;
    static const TDtoType &DtoType();
};

struct TUserSaveDto
{
    // Sent as a field of the request, with Password beside it, to the single SaveUser operation.
    bool IsNew = false;
    QString Name;
    QString FullName;
    QString Company;
    QString Role;
    QString Agents;
    bool Disabled = false;
    QString Password;
    static const TDtoType &DtoType();
};

struct TSetPasswordDto
{
    QString Name;
    QString Password;
    static const TDtoType &DtoType();
};

struct TChangePasswordDto
{
    QString OldPassword;
    QString NewPassword;
    static const TDtoType &DtoType();
};

struct TAgentInfoDto
{
    qint32 AgentId = 0;
    QString Company;
    QString Name;
    static const TDtoType &DtoType();
};

// ---- Operations -------------------------------------------------------------------------------
// Arguments go in the order of each operation's parameters; a DTO parameter is always named "Req".

struct TLabInfoOps
{
    TOperation Info;
};

struct TLabAuthOps
{
    TOperation Login;
};

struct TLabTestsOps
{
    // Member order must match the order of entries in LabTests(), which fills this struct by
    // position.
    TOperation Agents;
    TOperation Tests;
    TOperation Test;
    TOperation Start;
    TOperation AddMark;
    TOperation Marks;
    TOperation Events;
    TOperation Stop;
    TOperation Report;
};

struct TLabQmsOps
{
    // Must match the order of entries in LabQms(), which fills this struct by position.
    TOperation MayApprove;
    TOperation LabCertificates;
    TOperation SaveLabCertificate;
    TOperation SetRetired;
    TOperation DeleteLabCertificate;
    TOperation SetScan;
    TOperation Scan;
    TOperation CertificatesFor;
    TOperation Approve;
    TOperation Revise;
    TOperation Approvals;
    TOperation ApprovedReport;
};

struct TLabUsersOps
{
    // Must match the order of entries in LabUsers(), which fills this struct by position.
    TOperation Roles;
    TOperation Users;
    TOperation SaveUser;
    TOperation SetPassword;
    TOperation DeleteUser;
    TOperation ChangeMyPassword;
    TOperation AgentsDirectory;
};

// Each returns a reference to a table built once, on its first call.
const TLabInfoOps &LabInfo();
const TLabAuthOps &LabAuth();
const TLabTestsOps &LabTests();
const TLabQmsOps &LabQms();
const TLabUsersOps &LabUsers();

// Every operation of the five services, in the order above.
const std::vector<const TOperation *> &AllOperations();

} // namespace TavrinApi
