/*
 * Drives every operation of the five services through TLabConnection, each against one pushed
 * answer, and checks both directions. Cases builds a table of TWireCase entries, each holding a
 * call that performs the operation and flattens what it read into one string, the answer to push,
 * and the exact method, target and body the request must have. WireTable checks that the table
 * names the same operations as AllOperations. WireTest runs each entry by index: it signs in if
 * needed, pushes the answer, compares the flattened read, then checks the single recorded request
 * and its headers. Cases is rebuilt on every call, so its entries must keep their order for the
 * indices and test names.
 */
#include "RemoteFixture.h"
#include "TavrinApi.h"

#include <functional>
#include <set>

// Every operation of the five services, driven through the remote layer: the exact request it sends and
// what it makes of a full answer.

namespace {

struct TWireCase
{
    std::string Op; // "Service.Operation"
    // When true, the test signs in first and the request must carry the bearer token; when false,
    // it must carry no Authorization header.
    bool SignedIn;
    std::function<std::string(TLabConnection &)> Call; // performs the operation, flattens what it read
    // The one answer pushed before the call.
    TScriptedAnswer Reply;
    // What the request must be: Target is the path plus query, and Body is empty for every GET.
    std::string Method, Target, Body;
    // The flattened result the call must return.
    std::string Read;
};

// A success answer with the given JSON body.
TScriptedAnswer Ok(const std::string &Body)
{
    return TRecordingServer::Json(Body);
}

// A 204 with no body and no content type.
TScriptedAnswer NoContent()
{
    return Answer(204, "No Content", "", "");
}

// Flattens every field of a test row in declaration order. MaxAmpDb goes through Num, so the
// double read from 87.123456789012344 shows as 87.123456789012337.
std::string Row(const TTestRow &T)
{
    return Fields({QString::number(T.Id), T.Company, QString::number(T.AgentId), T.Title, T.ObjectName,
                   T.OperatorName, T.Notes, T.StartedUtc, T.StoppedUtc, T.Status, QString::number(T.Hits),
                   QString::number(T.Cracks), QString::number(T.Leaks), QString::number(T.Marks),
                   Num(T.MaxAmpDb), T.Conclusion, T.ReportStatus, QString::number(T.ReportRev),
                   T.ApprovedBy});
}

std::string Cert(const TLabCert &C)
{
    return Fields({QString::number(C.Id), C.Company, C.CertNo, C.Title, C.Issuer, C.Scope, C.IssuedDate,
                   C.ValidUntil, C.Notes, C.FileName, Flag(C.Retired), QString::number(C.UsedBy)});
}

// Holds fields a reader must skip: $id, @xdata.type, StatusText, and FromNewerServer with an array
// holding an object. It also holds values that test the reading: Id is 2^53 + 1, which a double
// cannot hold, AgentId is negative, and the strings carry an escaped quote, an escaped newline and
// a non-ASCII letter.
const std::string TestJson =
    R"({"$id":1,"@xdata.type":"TavrinApi.TTestDto","Id":9007199254740993,"Company":"ACME","AgentId":-3,)"
    R"("Title":"Tank \"4\"","ObjectName":"T-4","OperatorName":"Ånn","Notes":"line1\nline2",)"
    R"("StartedUtc":"2026-12-13 07:00:00","StoppedUtc":"","Status":"running","StatusText":"ignored",)"
    R"("Hits":1200,"Cracks":2,"Leaks":1,"Marks":4,"MaxAmpDb":87.123456789012344,"Conclusion":"",)"
    R"("ReportStatus":"Draft","ReportRev":0,"ApprovedBy":"","FromNewerServer":[1,{"x":2}]})";
// StatusText is not among the fields read, and the empty StoppedUtc and Conclusion stay empty
// fields.
const std::string TestRead =
    "9007199254740993|ACME|-3|Tank \"4\"|T-4|Ånn|line1\nline2|2026-12-13 07:00:00||running|"
    "1200|2|1|4|87.123456789012337||Draft|0|";

const std::string CertJson =
    R"({"Id":77,"Company":"ACME","CertNo":"C-1","Title":"AE testing","Issuer":"DAkkS","Scope":"tanks",)"
    R"("IssuedDate":"2025-01-01","ValidUntil":"2027-01-01","Notes":"n","FileName":"c.pdf","Retired":true,)"
    R"("UsedBy":3,"State":"Retired"})";
// State from the JSON is not among the fields Cert flattens.
const std::string CertRead = "77|ACME|C-1|AE testing|DAkkS|tanks|2025-01-01|2027-01-01|n|c.pdf|true|3";

std::vector<TWireCase> Cases()
{
    std::vector<TWireCase> C;
    // ---- LabInfo, LabAuth: signed out
    C.push_back({"LabInfo.Info", false, [](TLabConnection &L) { return S(L.ServerInfo()); },
                 Ok(R"({"Name":"Tavrin","Version":"0.4.4","ServerTimeUtc":"2026-12-13 08:00:00","User":""})"),
                 "GET", "/LabInfo/Info/", "", "Tavrin 0.4.4"});
    // The password holds a quote and a non-ASCII letter: the body shows the quote escaped and the
    // letter sent as it is. The answer's CanApprove is read into the session's MayApprove. This
    // body, like those of Stop, DeleteLabCertificate and DeleteUser, carries no $id or
    // @xdata.type, unlike the other POST bodies.
    C.push_back(
        {"LabAuth.Login", false,
         [](TLabConnection &L) {
             L.Login(QStringLiteral("ann"), QStringLiteral("p\"w é"));
             const TLabSession X = L.Session();
             return Fields({Flag(L.SignedIn()), X.User, X.Company, X.Role, X.ExpiresUtc, X.FullName,
                            X.RoleName, Flag(X.CanTest), Flag(X.MayApprove), Flag(X.CanUsers),
                            Flag(X.MustChange)});
         },
         Ok(R"({"Token":"t1","ExpiresUtc":"2026-12-13 20:00:00","User":"ann","Company":"ACME","Role":"op",)"
            R"("FullName":"Ann Lee","RoleName":"Operator","CanTest":true,"CanApprove":false,"CanUsers":true,)"
            R"("MustChange":true})"),
         "POST", "/LabAuth/Login/", R"({"User":"ann","Password":"p\"w é"})",
         "true|ann|ACME|op|2026-12-13 20:00:00|Ann Lee|Operator|true|false|true|true"});

    // ---- LabTests
    C.push_back({"LabTests.Agents", true,
                 [](TLabConnection &L) {
                     // The ids include the int32 maximum and a negative one, and each is kept as
                     // it came, in order.
                     QStringList Ids;
                     for (qint32 A : L.TestService().Agents())
                         Ids << QString::number(A);
                     return Fields(Ids);
                 },
                 Ok(R"({"value":[{"AgentId":3},{"AgentId":2147483647},{"AgentId":-1}]})"), "GET",
                 "/LabTests/Agents/", "", "3|2147483647|-1"});
    // The second row carries only Id and Status, so every field it lacks reads as 0 or empty.
    // @odata.count plays no part in the result.
    C.push_back({"LabTests.Tests", true,
                 [](TLabConnection &L) {
                     const QList<TTestRow> T = L.TestService().Tests();
                     return T.size() == 2 ? Row(T[0]) + "\n" + Row(T[1])
                                          : "count " + std::to_string(T.size());
                 },
                 Ok(R"({"@odata.count":2,"value":[)" + TestJson + R"(,{"Id":5,"Status":"stopped"}]})"), "GET",
                 "/LabTests/Tests/", "", TestRead + "\n5||0|||||||stopped|0|0|0|0|0|||0|"});
    // Get returns true and fills the whole row when the answer is a test object.
    C.push_back({"LabTests.Test", true,
                 [](TLabConnection &L) {
                     TTestRow T;
                     const bool Found = L.TestService().Get(12, T);
                     return S(Flag(Found)) + " " + Row(T);
                 },
                 Ok(TestJson), "GET", "/LabTests/Test/?TestId=12", "", "true " + TestRead});
    // The null QString for the object name goes out as "". The answer's value of 5000000000 needs
    // more than 32 bits, and Start returns it whole.
    C.push_back({"LabTests.Start", true,
                 [](TLabConnection &L) {
                     return std::to_string(L.TestService().Start(
                         QStringLiteral("7"), QStringLiteral("Tank 4"), QString(), QStringLiteral("Ann")));
                 },
                 Ok(R"({"value":5000000000})"), "POST", "/LabTests/Start/",
                 R"({"$id":1,"@xdata.type":"TavrinApi.TStartTestDto","AgentText":"7","Title":"Tank 4",)"
                 R"("ObjectName":"","OperatorName":"Ann"})",
                 "5000000000"});
    // The tab in the mark text is sent escaped as \t in the body.
    C.push_back({"LabTests.AddMark", true,
                 [](TLabConnection &L) {
                     L.TestService().AddMark(12, QStringLiteral("valve\topened"),
                                             QStringLiteral("2026-12-13 08:00:01"));
                     return std::string("done");
                 },
                 NoContent(), "POST", "/LabTests/AddMark/",
                 R"({"$id":1,"@xdata.type":"TavrinApi.TMarkRequestDto","TestId":12,"Text":"valve\topened",)"
                 R"("TimeUtc":"2026-12-13 08:00:01"})",
                 "done"});
    // A negative test id goes into the query as it is. A null TimeUtc reads as empty, and an Id of
    // 2^53 + 1 stays exact.
    C.push_back({"LabTests.Marks", true,
                 [](TLabConnection &L) {
                     QStringList Out;
                     for (const TTestMark &M : L.TestService().Marks(-12))
                         Out << QString::number(M.Id) + "/" + M.TimeUtc + "/" + M.Text;
                     return Fields(Out);
                 },
                 Ok(R"({"value":[{"Id":1,"TimeUtc":"2026-12-13 07:01:00","Text":"start"},)"
                    R"({"Id":9007199254740993,"TimeUtc":null,"Text":"b"}]})"),
                 "GET", "/LabTests/Marks/?TestId=-12", "",
                 "1/2026-12-13 07:01:00/start|9007199254740993//b"});
    // With Hits at 1 and two events returned, Total comes out as 2. The first event gives
    // DurationUs as 1e3, read as 1000, and a Probability of 0.93 that Num shows with 17 digits.
    // The second has only Channel, so its time and class are empty and its numbers 0.
    C.push_back(
        {"LabTests.Events", true,
         [](TLabConnection &L) {
             TTestRow T;
             T.Id = 12;
             T.Hits = 1;
             qint32 Total = -1;
             QStringList Out;
             for (const TEventView &E : L.TestService().Events(T, 300, Total))
                 Out << E.TimeUtc << QString::number(E.Channel) << E.ClassText << Num(E.Probability)
                     << Num(E.AmplitudeDb) << Num(E.PeakKHz) << Num(E.RiseUs) << Num(E.DurationUs);
             return Fields(Out) + " total " + std::to_string(Total);
         },
         Ok(R"({"value":[{"TimeUtc":"2026-12-13 07:02:03.250","Channel":2,"ClassText":"crack",)"
            R"("Probability":0.93,"AmplitudeDb":71.5,"PeakKHz":150.25,"RiseUs":12,"DurationUs":1e3},)"
            R"({"Channel":1}]})"),
         "GET", "/LabTests/Events/?TestId=12&Limit=300", "",
         "2026-12-13 07:02:03.250|2|crack|0.93000000000000005|71.5|150.25|12|1000||1||0|0|0|0|0 total 2"});
    // The answer names TestId 99, but the result keeps the 12 asked for; Hits, WavesKept and Note
    // come from the answer.
    C.push_back({"LabTests.Stop", true,
                 [](TLabConnection &L) {
                     const TStopResult R = L.TestService().Stop(12);
                     return Fields({QString::number(R.TestId), QString::number(R.Hits),
                                    QString::number(R.WavesKept), R.Note});
                 },
                 Ok(R"({"TestId":99,"Hits":40,"WavesKept":3,"Note":"3 key waveforms kept"})"), "POST",
                 "/LabTests/Stop/", R"({"TestId":12})", "12|40|3|3 key waveforms kept"});
    // The report arrives as a JSON string value, with its quotes and non-ASCII letter decoded.
    C.push_back({"LabTests.Report", true,
                 [](TLabConnection &L) { return S(L.TestService().BuildReport(12)); },
                 Ok(R"({"value":"<html><p>Prüfbericht \"TR-0012\"</p></html>"})"), "GET",
                 "/LabTests/Report/?TestId=12", "", "<html><p>Prüfbericht \"TR-0012\"</p></html>"});

    // ---- LabQms
    C.push_back({"LabQms.MayApprove", true,
                 [](TLabConnection &L) { return S(Flag(L.QmsService().MayApprove())); },
                 Ok(R"({"value":true})"), "GET", "/LabQms/MayApprove/", "", "true"});
    // Query strings put text in single quotes. Spaces and the non-ASCII letter are percent-encoded
    // as UTF-8, while the apostrophe inside the search text stays as it is.
    C.push_back({"LabQms.LabCertificates", true,
                 [](TLabConnection &L) {
                     const QList<TLabCert> A =
                         L.QmsService().LabCertificates(QStringLiteral("Active"), QStringLiteral("a b'c é"));
                     return A.size() == 1 ? Cert(A[0]) : "count " + std::to_string(A.size());
                 },
                 Ok(R"({"value":[)" + CertJson + "]}"), "GET",
                 "/LabQms/LabCertificates/?State='Active'&Search='a%20b'c%20%C3%A9'", "", CertRead});
    C.push_back(
        {"LabQms.SaveLabCertificate", true,
         [](TLabConnection &L) {
             TLabCert X;
             X.Company = "ACME";
             X.CertNo = "C-1";
             X.Title = "AE testing";
             X.Issuer = "DAkkS";
             X.Scope = "tanks";
             X.IssuedDate = "2025-01-01";
             X.ValidUntil = "2027-01-01";
             X.FileName = "old.pdf"; // never sent: the scan has its own operation
             // Retired and UsedBy are set here, yet the body carries false and 0, so saving sends
             // neither of them; Id, Notes and State go out as 0 and empty.
             X.Retired = true;
             X.UsedBy = 4;
             return std::to_string(L.QmsService().SaveLabCertificate(X));
         },
         Ok(R"({"value":77})"), "POST", "/LabQms/SaveLabCertificate/",
         R"({"$id":1,"@xdata.type":"TavrinApi.TLabCertDto","Id":0,"Company":"ACME","CertNo":"C-1",)"
         R"("Title":"AE testing","Issuer":"DAkkS","Scope":"tanks","IssuedDate":"2025-01-01",)"
         R"("ValidUntil":"2027-01-01","Notes":"","FileName":"","Retired":false,"UsedBy":0,"State":""})",
         "77"});
    // An empty JSON object with status 200 is accepted for a call that returns nothing.
    C.push_back({"LabQms.SetRetired", true,
                 [](TLabConnection &L) {
                     L.QmsService().SetRetired(77, true);
                     return std::string("done");
                 },
                 Ok("{}"), "POST", "/LabQms/SetRetired/",
                 R"({"$id":1,"@xdata.type":"TavrinApi.TRetireDto","CertId":77,"Retired":true})", "done"});
    C.push_back({"LabQms.DeleteLabCertificate", true,
                 [](TLabConnection &L) {
                     L.QmsService().DeleteLabCertificate(77);
                     return std::string("done");
                 },
                 NoContent(), "POST", "/LabQms/DeleteLabCertificate/", R"({"CertId":77})", "done"});
    // Only the file name of the path goes out, with the bytes base64-encoded in DataBase64.
    C.push_back({"LabQms.SetScan", true,
                 [](TLabConnection &L) {
                     L.QmsService().SetScan(77, QStringLiteral("/home/ann/scans/scan.pdf"),
                                            QByteArray::fromHex("000102ff"));
                     return std::string("done");
                 },
                 NoContent(), "POST", "/LabQms/SetScan/",
                 R"({"$id":1,"@xdata.type":"TavrinApi.TScanDto","CertId":77,"FileName":"scan.pdf",)"
                 R"("DataBase64":"AAEC/w=="})",
                 "done"});
    // Scan returns the decoded bytes and writes the answer's file name into Name.
    C.push_back({"LabQms.Scan", true,
                 [](TLabConnection &L) {
                     QString Name;
                     const QByteArray Data = L.QmsService().Scan(77, Name);
                     return Data.toHex().toStdString() + " " + S(Name);
                 },
                 Ok(R"({"CertId":77,"FileName":"scan.pdf","DataBase64":"AAEC/w=="})"), "GET",
                 "/LabQms/Scan/?CertId=77", "", "000102ff scan.pdf"});
    C.push_back({"LabQms.CertificatesFor", true,
                 [](TLabConnection &L) {
                     const QList<TLabCert> A = L.QmsService().CertificatesFor(12);
                     return A.size() == 1 ? Cert(A[0]) : "count " + std::to_string(A.size());
                 },
                 Ok(R"({"value":[)" + CertJson + "]}"), "GET", "/LabQms/CertificatesFor/?TestId=12", "",
                 CertRead});
    // LabCertId and Note, left unset, go out as 0 and empty; Approve returns the answer's value,
    // 2.
    C.push_back({"LabQms.Approve", true,
                 [](TLabConnection &L) {
                     TApproveRequest R;
                     R.TestId = 12;
                     R.Conclusion = "no active sources";
                     return std::to_string(L.QmsService().Approve(R));
                 },
                 Ok(R"({"value":2})"), "POST", "/LabQms/Approve/",
                 R"({"$id":1,"@xdata.type":"TavrinApi.TApproveDto","TestId":12,"LabCertId":0,)"
                 R"("Conclusion":"no active sources","Note":""})",
                 "2"});
    // The single backslash in the reason is sent escaped as two.
    C.push_back(
        {"LabQms.Revise", true,
         [](TLabConnection &L) {
             L.QmsService().Revise(12, QStringLiteral("wrong sensor \\ channel"));
             return std::string("done");
         },
         NoContent(), "POST", "/LabQms/Revise/",
         R"({"$id":1,"@xdata.type":"TavrinApi.TReviseDto","TestId":12,"Reason":"wrong sensor \\ channel"})",
         "done"});
    // Shared by both Approvals entries: it flattens twelve fields per approval, with Conclusion
    // last.
    const auto Approvals = [](TLabConnection &L) {
        QStringList Out;
        for (const TApproval &A : L.QmsService().Approvals(12))
            Out << QString::number(A.TestId) << QString::number(A.Rev) << A.ApprovedBy << A.ApprovedRole
                << A.ApprovedUtc << QString::number(A.LabCertId) << A.CertText << A.Note << A.RevisedUtc
                << A.RevisedBy << A.RevisedReason << A.Conclusion;
        return Fields(Out);
    };
    // Left unclosed, so each entry can append a Conclusion or close the object as it is.
    const std::string Approval =
        R"({"TestId":12,"Rev":1,"ApprovedBy":"ann","ApprovedRole":"Lead tester",)"
        R"("ApprovedUtc":"2026-12-12 10:00:00","LabCertId":77,"CertText":"C-1 AE testing",)"
        R"("Note":"ok","RevisedUtc":"2026-12-12 11:00:00","RevisedBy":"bob",)"
        R"("RevisedReason":"typo")";
    const std::string ApprovalRead =
        "12|1|ann|Lead tester|2026-12-12 10:00:00|77|C-1 AE testing|ok|2026-12-12 11:00:00|bob|typo|";
    C.push_back({"LabQms.Approvals", true, Approvals,
                 Ok(R"({"value":[)" + Approval + R"(,"Conclusion":"No leaks.\nAccepted."},)" +
                    R"({"TestId":12,"Rev":2,"ApprovedBy":"bob","Conclusion":"Accepted \u00e0 nouveau."}]})"),
                 "GET", "/LabQms/Approvals/?TestId=12", "",
                 ApprovalRead + "No leaks.\nAccepted.|12|2|bob|||0||||||Accepted \u00e0 nouveau."});
    // Other servers send no conclusion: the answer reads as before, with the conclusion empty.
    C.push_back({"LabQms.Approvals", true, Approvals, Ok(R"({"value":[)" + Approval + "}]}"), "GET",
                 "/LabQms/Approvals/?TestId=12", "", ApprovalRead});
    // The two query parameters are joined with &.
    C.push_back({"LabQms.ApprovedReport", true,
                 [](TLabConnection &L) { return S(L.QmsService().ApprovedReport(12, 2)); },
                 Ok(R"({"value":"<html>Rev 2</html>"})"), "GET", "/LabQms/ApprovedReport/?TestId=12&Rev=2",
                 "", "<html>Rev 2</html>"});

    // ---- LabUsers
    C.push_back({"LabUsers.Roles", true,
                 [](TLabConnection &L) {
                     QStringList Out;
                     for (const TClientRole &R : L.Roles())
                         Out << R.Code << R.Name << Flag(R.CanTest) << Flag(R.CanApprove) << Flag(R.CanUsers)
                             << Flag(R.BuiltIn) << QString::number(R.UserCount);
                     return Fields(Out);
                 },
                 Ok(R"({"value":[{"Code":"admin","Name":"Administrator","CanTest":false,"CanApprove":true,)"
                    R"("CanUsers":true,"BuiltIn":true,"UserCount":2}]})"),
                 "GET", "/LabUsers/Roles/", "", "admin|Administrator|false|true|true|true|2"});
    // A null LastLoginUtc reads as empty, and the Mfa field is not read.
    C.push_back(
        {"LabUsers.Users", true,
         [](TLabConnection &L) {
             QStringList Out;
             for (const TClientUser &U : L.Users())
                 Out << U.Name << U.FullName << U.Company << U.Role << U.RoleName << U.Agents
                     << Flag(U.Disabled) << U.CreatedUtc << U.LastLoginUtc;
             return Fields(Out);
         },
         Ok(R"({"value":[{"Name":"jsmith","FullName":"John Smith","Company":"","Role":"op",)"
            R"("RoleName":"Operator","Agents":"in:3,4","Disabled":true,"CreatedUtc":"2026-01-02 03:04:05",)"
            R"("LastLoginUtc":null,"Mfa":"new member"}]})"),
         "GET", "/LabUsers/Users/", "", "jsmith|John Smith||op|Operator|in:3,4|true|2026-01-02 03:04:05|"});
    // A new user: the password is sent, while RoleName, CreatedUtc and LastLoginUtc, though set
    // here, stay out of the body.
    C.push_back({"LabUsers.SaveUser", true,
                 [](TLabConnection &L) {
                     TClientUser U{"jsmith", "John Smith", "", "op", "Operator", "in:3,4", false, "x", "y"};
                     L.SaveUser(U, true, QStringLiteral("Init1!"));
                     return std::string("done");
                 },
                 NoContent(), "POST", "/LabUsers/SaveUser/",
                 R"({"$id":1,"@xdata.type":"TavrinApi.TUserSaveDto","IsNew":true,"Name":"jsmith",)"
                 R"("FullName":"John Smith","Company":"","Role":"op","Agents":"in:3,4","Disabled":false,)"
                 R"("Password":"Init1!"})",
                 "done"});
    // An existing user with no password: IsNew goes out false and Password as "".
    C.push_back({"LabUsers.SaveUser", true,
                 [](TLabConnection &L) {
                     TClientUser U{"jsmith", "John Smith", "ACME", "lead", "Lead tester",
                                   "*",      true,         "x",    "y"};
                     L.SaveUser(U, false, QString());
                     return std::string("done");
                 },
                 NoContent(), "POST", "/LabUsers/SaveUser/",
                 R"({"$id":1,"@xdata.type":"TavrinApi.TUserSaveDto","IsNew":false,"Name":"jsmith",)"
                 R"("FullName":"John Smith","Company":"ACME","Role":"lead","Agents":"*","Disabled":true,)"
                 R"("Password":""})",
                 "done"});
    C.push_back({"LabUsers.SetPassword", true,
                 [](TLabConnection &L) {
                     L.SetPassword(QStringLiteral("jsmith"), QStringLiteral("Temp2!"));
                     return std::string("done");
                 },
                 NoContent(), "POST", "/LabUsers/SetPassword/",
                 R"({"$id":1,"@xdata.type":"TavrinApi.TSetPasswordDto","Name":"jsmith","Password":"Temp2!"})",
                 "done"});
    C.push_back({"LabUsers.DeleteUser", true,
                 [](TLabConnection &L) {
                     L.DeleteUser(QStringLiteral("jsmith"));
                     return std::string("done");
                 },
                 NoContent(), "POST", "/LabUsers/DeleteUser/", R"({"Name":"jsmith"})", "done"});
    C.push_back(
        {"LabUsers.ChangeMyPassword", true,
         [](TLabConnection &L) {
             L.ChangeMyPassword(QStringLiteral("old"), QStringLiteral("n€w"));
             return std::string("done");
         },
         NoContent(), "POST", "/LabUsers/ChangeMyPassword/",
         R"({"$id":1,"@xdata.type":"TavrinApi.TChangePasswordDto","OldPassword":"old","NewPassword":"n€w"})",
         "done"});
    // The second agent carries only its id, so its company and name read as empty.
    C.push_back({"LabUsers.AgentsDirectory", true,
                 [](TLabConnection &L) {
                     QStringList Out;
                     for (const TClientAgent &A : L.AgentsDirectory())
                         Out << QString::number(A.AgentId) << A.Company << A.Name;
                     return Fields(Out);
                 },
                 Ok(R"({"value":[{"AgentId":3,"Company":"ACME","Name":"Ekovar 3"},{"AgentId":4}]})"), "GET",
                 "/LabUsers/AgentsDirectory/", "", "3|ACME|Ekovar 3|4||"});
    return C;
}

// The parameter is an index into Cases().
class WireTest : public RemoteTest, public ::testing::WithParamInterface<std::size_t>
{
};

// Test names may hold only letters, digits and underscores, so dots become underscores. The index
// is appended because SaveUser and Approvals each have two entries.
std::string CaseName(const ::testing::TestParamInfo<std::size_t> &I)
{
    std::string N = Cases()[I.param].Op + "_" + std::to_string(I.param);
    for (char &C : N)
        if (C == '.')
            C = '_';
    return N;
}

} // namespace

// Both sides go into sets, so the two entries for one operation count once; the 30 distinct
// operations must match exactly.
TEST(WireTable, CoversEveryOperationOfTheFiveServices)
{
    std::set<std::string> Listed, Tested;
    for (const TOperation *Op : TavrinApi::AllOperations())
        Listed.insert(std::string(Op->Service) + "." + Op->Name);
    for (const TWireCase &C : Cases())
        Tested.insert(C.Op);
    EXPECT_EQ(Listed.size(), 30u);
    EXPECT_EQ(Listed, Tested);
}

TEST_P(WireTest, SendsExactRequestAndReadsAnswer)
{
    // Cases() is rebuilt here, and the entry is copied by its index.
    const TWireCase Case = Cases()[GetParam()];
    if (Case.SignedIn)
        SignIn();
    Server.Push(Case.Reply);

    EXPECT_EQ(Case.Call(*Conn), Case.Read);

    const auto Requests = Server.Requests();
    // Only one request is recorded even when SignIn ran, so the operation sent exactly one.
    ASSERT_EQ(Requests.size(), 1u);
    const TRecordedRequest &R = Requests[0];
    EXPECT_EQ(R.Method, Case.Method);
    EXPECT_EQ(R.Target, Case.Target);
    EXPECT_EQ(R.Body, Case.Body);
    // Every request asks for expand level 3 and names the client.
    EXPECT_EQ(R.Header("XData-ExpandLevel"), "3");
    EXPECT_EQ(R.Header("X-Vorn-Client"), "Corvane/0.3.4");
    if (Case.SignedIn) {
        EXPECT_EQ(R.Header("Authorization"), "Bearer tok-8f2a91c4e7");
    } else {
        EXPECT_FALSE(R.HasHeader("Authorization"));
    }
    // No request declares a Content-Type, not even a POST with a body.
    EXPECT_FALSE(R.HasHeader("Content-Type"));
}

// One instance for each index from 0 to the table's size, named by CaseName.
INSTANTIATE_TEST_SUITE_P(AllOperations, WireTest, ::testing::Range<std::size_t>(0, Cases().size()), CaseName);
