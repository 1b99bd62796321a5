/*
 * Describes every transfer object and server operation as data that TServiceClient calls consume.
 * DTO_TYPE gives each DTO struct a DtoType() that builds its TDtoType once, on first call, and
 * returns that same object afterwards, so parameters and operations can keep pointers to it. Small
 * builders in the anonymous namespace make TParam and TOperation values; NotFoundFails, AtMost and
 * Lasting take an operation by value and return it with one setting changed, so they nest around a
 * builder call. Each service accessor builds its operation table once, and AllOperations gathers
 * pointers into those tables.
 */
#include "TavrinApi.h"

namespace TavrinApi {

// The qualified name is made by stringizing, so TTestDto registers as "TavrinApi.TTestDto". Fields
// go to MakeDtoType in the order written, one DTO_FIELD per member with its wire kind; a member
// left out of the list is not part of the type's description.
#define DTO_TYPE(Class, ...)                                                                                 \
    const TDtoType &Class::DtoType()                                                                         \
    {                                                                                                        \
        static const TDtoType Type = MakeDtoType<Class>("TavrinApi." #Class, {__VA_ARGS__});                 \
        return Type;                                                                                         \
    }

// These lists follow each struct's member order in TavrinApi.h; TTestDto's includes StatusText,
// which ToTestRow does not copy.
DTO_TYPE(TLabInfoDto, DTO_FIELD(TLabInfoDto, Name, Text), DTO_FIELD(TLabInfoDto, Version, Text),
         DTO_FIELD(TLabInfoDto, ServerTimeUtc, Text), DTO_FIELD(TLabInfoDto, TestsFile, Text),
         DTO_FIELD(TLabInfoDto, GatewayFile, Text), DTO_FIELD(TLabInfoDto, User, Text),
         DTO_FIELD(TLabInfoDto, Company, Text), DTO_FIELD(TLabInfoDto, Role, Text))

DTO_TYPE(TLoginDto, DTO_FIELD(TLoginDto, Token, Text), DTO_FIELD(TLoginDto, ExpiresUtc, Text),
         DTO_FIELD(TLoginDto, User, Text), DTO_FIELD(TLoginDto, Company, Text),
         DTO_FIELD(TLoginDto, Role, Text), DTO_FIELD(TLoginDto, FullName, Text),
         DTO_FIELD(TLoginDto, RoleName, Text), DTO_FIELD(TLoginDto, CanTest, Bool),
         DTO_FIELD(TLoginDto, CanApprove, Bool), DTO_FIELD(TLoginDto, CanUsers, Bool),
         DTO_FIELD(TLoginDto, MustChange, Bool))

DTO_TYPE(TAgentDto, DTO_FIELD(TAgentDto, AgentId, Int32))

DTO_TYPE(TTestDto, DTO_FIELD(TTestDto, Id, Int64), DTO_FIELD(TTestDto, Company, Text),
         DTO_FIELD(TTestDto, AgentId, Int32), DTO_FIELD(TTestDto, Title, Text),
         DTO_FIELD(TTestDto, ObjectName, Text), DTO_FIELD(TTestDto, OperatorName, Text),
         DTO_FIELD(TTestDto, Notes, Text), DTO_FIELD(TTestDto, StartedUtc, Text),
         DTO_FIELD(TTestDto, StoppedUtc, Text), DTO_FIELD(TTestDto, Status, Text),
         DTO_FIELD(TTestDto, StatusText, Text), DTO_FIELD(TTestDto, Hits, Int32),
         DTO_FIELD(TTestDto, Cracks, Int32), DTO_FIELD(TTestDto, Leaks, Int32),
         DTO_FIELD(TTestDto, Marks, Int32), DTO_FIELD(TTestDto, MaxAmpDb, Double),
         DTO_FIELD(TTestDto, Conclusion, Text), DTO_FIELD(TTestDto, ReportStatus, Text),
         DTO_FIELD(TTestDto, ReportRev, Int32), DTO_FIELD(TTestDto, ApprovedBy, Text))

DTO_TYPE(TStartTestDto, DTO_FIELD(TStartTestDto, AgentText, Text), DTO_FIELD(TStartTestDto, Title, Text),
         DTO_FIELD(TStartTestDto, ObjectName, Text), DTO_FIELD(TStartTestDto, OperatorName, Text))

DTO_TYPE(TMarkDto, DTO_FIELD(TMarkDto, Id, Int64), DTO_FIELD(TMarkDto, TimeUtc, Text),
         DTO_FIELD(TMarkDto, Text, Text))

DTO_TYPE(TMarkRequestDto, DTO_FIELD(TMarkRequestDto, TestId, Int64), DTO_FIELD(TMarkRequestDto, Text, Text),
         DTO_FIELD(TMarkRequestDto, TimeUtc, Text))

DTO_TYPE(TEventDto, DTO_FIELD(TEventDto, TimeUtc, Text), DTO_FIELD(TEventDto, Channel, Int32),
         DTO_FIELD(TEventDto, ClassText, Text), DTO_FIELD(TEventDto, Probability, Double),
         DTO_FIELD(TEventDto, AmplitudeDb, Double), DTO_FIELD(TEventDto, PeakKHz, Double),
         DTO_FIELD(TEventDto, RiseUs, Double), DTO_FIELD(TEventDto, DurationUs, Double))

DTO_TYPE(TStopResultDto, DTO_FIELD(TStopResultDto, TestId, Int64), DTO_FIELD(TStopResultDto, Hits, Int32),
         DTO_FIELD(TStopResultDto, WavesKept, Int32), DTO_FIELD(TStopResultDto, Note, Text))

DTO_TYPE(TLabCertDto, DTO_FIELD(TLabCertDto, Id, Int64), DTO_FIELD(TLabCertDto, Company, Text),
         DTO_FIELD(TLabCertDto, CertNo, Text), DTO_FIELD(TLabCertDto, Title, Text),
         DTO_FIELD(TLabCertDto, Issuer, Text), DTO_FIELD(TLabCertDto, Scope, Text),
         DTO_FIELD(TLabCertDto, IssuedDate, Text), DTO_FIELD(TLabCertDto, ValidUntil, Text),
         DTO_FIELD(TLabCertDto, Notes, Text), DTO_FIELD(TLabCertDto, FileName, Text),
         DTO_FIELD(TLabCertDto, Retired, Bool), DTO_FIELD(TLabCertDto, UsedBy, Int32),
         DTO_FIELD(TLabCertDto, State, Text))

DTO_TYPE(TApprovalDto, DTO_FIELD(TApprovalDto, TestId, Int64), DTO_FIELD(TApprovalDto, Rev, Int32),
         DTO_FIELD(TApprovalDto, ApprovedBy, Text), DTO_FIELD(TApprovalDto, ApprovedRole, Text),
         DTO_FIELD(TApprovalDto, ApprovedUtc, Text), DTO_FIELD(TApprovalDto, LabCertId, Int64),
         DTO_FIELD(TApprovalDto, CertText, Text), DTO_FIELD(TApprovalDto, Note, Text),
         DTO_FIELD(TApprovalDto, RevisedUtc, Text), DTO_FIELD(TApprovalDto, RevisedBy, Text),
         DTO_FIELD(TApprovalDto, RevisedReason, Text), DTO_FIELD(TApprovalDto, Conclusion, Text))

DTO_TYPE(TApproveDto, DTO_FIELD(TApproveDto, TestId, Int64), DTO_FIELD(TApproveDto, LabCertId, Int64),
         DTO_FIELD(TApproveDto, Conclusion, Text), DTO_FIELD(TApproveDto, Note, Text))

DTO_TYPE(TReviseDto, DTO_FIELD(TReviseDto, TestId, Int64), DTO_FIELD(TReviseDto, Reason, Text))

DTO_TYPE(TRetireDto, DTO_FIELD(TRetireDto, CertId, Int64), DTO_FIELD(TRetireDto, Retired, Bool))

DTO_TYPE(TScanDto, DTO_FIELD(TScanDto, CertId, Int64), DTO_FIELD(TScanDto, FileName, Text),
         DTO_FIELD(TScanDto, DataBase64, Text))

DTO_TYPE(TRoleDto, DTO_FIELD(TRoleDto, Code, Text), DTO_FIELD(TRoleDto, Name, Text),
         DTO_FIELD(TRoleDto, CanTest, Bool), DTO_FIELD(TRoleDto, CanApprove, Bool),
         DTO_FIELD(TRoleDto, CanUsers, Bool), DTO_FIELD(TRoleDto, BuiltIn, Bool),
         DTO_FIELD(TRoleDto, UserCount, Int32))

DTO_TYPE(TUserDto, DTO_FIELD(TUserDto, Name, Text), DTO_FIELD(TUserDto, FullName, Text),
         DTO_FIELD(TUserDto, Company, Text), DTO_FIELD(TUserDto, Role, Text),
         DTO_FIELD(TUserDto, RoleName, Text), DTO_FIELD(TUserDto, Agents, Text),
         DTO_FIELD(TUserDto, Disabled, Bool), DTO_FIELD(TUserDto, CreatedUtc, Text),
         DTO_FIELD(TUserDto, LastLoginUtc, Text))

DTO_TYPE(TUserSaveDto, DTO_FIELD(TUserSaveDto, IsNew, Bool), DTO_FIELD(TUserSaveDto, Name, Text),
         DTO_FIELD(TUserSaveDto, FullName, Text), DTO_FIELD(TUserSaveDto, Company, Text),
         DTO_FIELD(TUserSaveDto, Role, Text), DTO_FIELD(TUserSaveDto, Agents, Text),
         DTO_FIELD(TUserSaveDto, Disabled, Bool), DTO_FIELD(TUserSaveDto, Password, Text))

DTO_TYPE(TSetPasswordDto, DTO_FIELD(TSetPasswordDto, Name, Text), DTO_FIELD(TSetPasswordDto, Password, Text))

DTO_TYPE(TChangePasswordDto, DTO_FIELD(TChangePasswordDto, OldPassword, Text),
         DTO_FIELD(TChangePasswordDto, NewPassword, Text))

DTO_TYPE(TAgentInfoDto, DTO_FIELD(TAgentInfoDto, AgentId, Int32), DTO_FIELD(TAgentInfoDto, Company, Text),
         DTO_FIELD(TAgentInfoDto, Name, Text))

#undef DTO_TYPE

namespace {

// TOperation keeps the request method as a bool; these two names make each builder call read as
// Get or Post.
constexpr bool Get = false;
constexpr bool Post = true;

// A scalar parameter pairs its name with its kind; AtMost refers to a parameter by this name, as
// "Limit" for Events.
TParam Int64(const char *Name)
{
    return {Name, TParamKind::Int64};
}
TParam Int32(const char *Name)
{
    return {Name, TParamKind::Int32};
}
TParam Text(const char *Name)
{
    return {Name, TParamKind::Text};
}
// A DTO parameter is always named "Req" and points at T's TDtoType, which lives as long as the
// program because DtoType() returns a function-local static.
template <class T> TParam Req()
{
    return {"Req", TParamKind::Dto, &T::DtoType()};
}

// No result: callers use CallNone, as AddMark and SaveUser do.
TOperation None(const char *Service, const char *Name, bool Method, std::vector<TParam> Params)
{
    return {Service, Name, Method, std::move(Params), TResultKind::None};
}
// The caller picks the result kind; the tables use Int64, Int32, Text and Bool.
TOperation Scalar(const char *Service, const char *Name, bool Method, std::vector<TParam> Params,
                  TResultKind Kind)
{
    return {Service, Name, Method, std::move(Params), Kind};
}
template <class T>
TOperation Object(const char *Service, const char *Name, bool Method, std::vector<TParam> Params)
{
    // The DTO type says what the answer is read into, as CallObject<TTestDto> does for
    // LabTests().Test.
    return {Service, Name, Method, std::move(Params), TResultKind::Dto, &T::DtoType()};
}
// For an object result whose 404 cannot mean "none": a wrong address answers sign-in with 404, and a
// stop of a test that is gone has stopped nothing.
TOperation NotFoundFails(TOperation Op)
{
    // Op is taken and returned by value, so this wraps a builder call directly, as for Login and
    // Stop.
    Op.NoObjectOn404 = false;
    return Op;
}
template <class T> TOperation List(const char *Service, const char *Name, std::vector<TParam> Params = {})
{
    // Lists always go by Get, and most take no parameters, hence the empty default.
    return {Service, Name, Get, std::move(Params), TResultKind::DtoList, &T::DtoType()};
}
// A list whose parameter Param caps its rows: an answer with more is refused, not built.
TOperation AtMost(const char *Param, TOperation Op)
{
    // Stores the parameter's name, not a number: for Events it is "Limit", so the cap is whatever
    // Limit each call passes.
    Op.RowsAtMost = Param;
    return Op;
}
// A call that may rightly take longer in all than one object or a list.
TOperation Lasting(TOperation::TLength Length, TOperation Op)
{
    // The tables use WholeTest for Events and Report for the report, scan and approved-report
    // calls.
    Op.Length = Length;
    return Op;
}

} // namespace

const TLabInfoOps &LabInfo()
{
    // Built on the first call and kept for the program's life, so the references handed out stay
    // valid.
    static const TLabInfoOps Ops{Object<TLabInfoDto>("LabInfo", "Info", Get, {})};
    return Ops;
}

const TLabAuthOps &LabAuth()
{
    // Login posts the user and password as two text parameters and returns a TLoginDto.
    static const TLabAuthOps Ops{
        NotFoundFails(Object<TLoginDto>("LabAuth", "Login", Post, {Text("User"), Text("Password")}))};
    return Ops;
}

const TLabTestsOps &LabTests()
{
    static const char *const S = "LabTests";
    // Entries bind to TLabTestsOps members by position, and every member is a TOperation, so
    // swapping two entries still compiles and gives a member the wrong operation. Events carries
    // two modifiers: capped by its Limit argument and marked as lasting a whole test.
    static const TLabTestsOps Ops{
        List<TAgentDto>(S, "Agents"),
        List<TTestDto>(S, "Tests"),
        Object<TTestDto>(S, "Test", Get, {Int64("TestId")}),
        Scalar(S, "Start", Post, {Req<TStartTestDto>()}, TResultKind::Int64),
        None(S, "AddMark", Post, {Req<TMarkRequestDto>()}),
        List<TMarkDto>(S, "Marks", {Int64("TestId")}),
        Lasting(TOperation::TLength::WholeTest,
                AtMost("Limit", List<TEventDto>(S, "Events", {Int64("TestId"), Int32("Limit")}))),
        NotFoundFails(Object<TStopResultDto>(S, "Stop", Post, {Int64("TestId")})),
        Lasting(TOperation::TLength::Report, Scalar(S, "Report", Get, {Int64("TestId")}, TResultKind::Text)),
    };
    return Ops;
}

const TLabQmsOps &LabQms()
{
    static const char *const S = "LabQms";
    // Bound by position to TLabQmsOps as above; SetScan and Scan get the Report length, since they
    // carry a scan's base64 data.
    static const TLabQmsOps Ops{
        Scalar(S, "MayApprove", Get, {}, TResultKind::Bool),
        List<TLabCertDto>(S, "LabCertificates", {Text("State"), Text("Search")}),
        Scalar(S, "SaveLabCertificate", Post, {Req<TLabCertDto>()}, TResultKind::Int64),
        None(S, "SetRetired", Post, {Req<TRetireDto>()}),
        None(S, "DeleteLabCertificate", Post, {Int64("CertId")}),
        Lasting(TOperation::TLength::Report, None(S, "SetScan", Post, {Req<TScanDto>()})),
        Lasting(TOperation::TLength::Report, Object<TScanDto>(S, "Scan", Get, {Int64("CertId")})),
        List<TLabCertDto>(S, "CertificatesFor", {Int64("TestId")}),
        Scalar(S, "Approve", Post, {Req<TApproveDto>()}, TResultKind::Int32),
        None(S, "Revise", Post, {Req<TReviseDto>()}),
        List<TApprovalDto>(S, "Approvals", {Int64("TestId")}),
        Lasting(TOperation::TLength::Report,
                Scalar(S, "ApprovedReport", Get, {Int64("TestId"), Int32("Rev")}, TResultKind::Text)),
    };
    return Ops;
}

const TLabUsersOps &LabUsers()
{
    static const char *const S = "LabUsers";
    // Bound by position to TLabUsersOps; DeleteUser takes the user's name as a plain text
    // parameter, not a DTO.
    static const TLabUsersOps Ops{
        List<TRoleDto>(S, "Roles"),
        List<TUserDto>(S, "Users"),
        None(S, "SaveUser", Post, {Req<TUserSaveDto>()}),
        None(S, "SetPassword", Post, {Req<TSetPasswordDto>()}),
        None(S, "DeleteUser", Post, {Text("Name")}),
        None(S, "ChangeMyPassword", Post, {Req<TChangePasswordDto>()}),
        List<TAgentInfoDto>(S, "AgentsDirectory"),
    };
    return Ops;
}

// Returns 30 pointers, one for each member of the five tables.
const std::vector<const TOperation *> &AllOperations()
{
    // The lambda runs once, on the first call; later calls return the same vector.
    static const std::vector<const TOperation *> All = [] {
        // Each accessor call builds its table if needed, so the addresses taken below point into
        // statics that are already initialized.
        const auto &I = LabInfo();
        const auto &A = LabAuth();
        const auto &T = LabTests();
        const auto &Q = LabQms();
        const auto &U = LabUsers();
        // Written by hand: an operation added to an Ops struct and its accessor must also be added
        // here, in the header's order, to appear in AllOperations.
        return std::vector<const TOperation *>{
            &I.Info,
            &A.Login,
            &T.Agents,
            &T.Tests,
            &T.Test,
            &T.Start,
            &T.AddMark,
            &T.Marks,
            &T.Events,
            &T.Stop,
            &T.Report,
            &Q.MayApprove,
            &Q.LabCertificates,
            &Q.SaveLabCertificate,
            &Q.SetRetired,
            &Q.DeleteLabCertificate,
            &Q.SetScan,
            &Q.Scan,
            &Q.CertificatesFor,
            &Q.Approve,
            &Q.Revise,
            &Q.Approvals,
            &Q.ApprovedReport,
            &U.Roles,
            &U.Users,
            &U.SaveUser,
            &U.SetPassword,
            &U.DeleteUser,
            &U.ChangeMyPassword,
            &U.AgentsDirectory,
        };
    }();
    return All;
}

} // namespace TavrinApi
