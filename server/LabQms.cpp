/*
 * Serves the lab's quality-management operations: the register of lab certificates and the
 * approval and revision of test reports. Certificate rows are always read through CertColumns and
 * turned into TCert by CertFromRow; handlers check that the caller may see the named test or
 * certificate before they read or change it. Writes use the single write connection, inside a
 * TTransaction where several statements must hold together, and reads use a reader connection. A
 * report goes from Draft to Approved through Approve, which also stores an HTML snapshot of that
 * revision, and back to Draft at the next revision number through Revise.
 */
#include "LabQms.h"

#include "Base64.h"
#include "Clock.h"
#include "LabReport.h"
#include "LabServer.h"
#include "OperationTable.h"
#include "TestsService.h"
#include "TextUtil.h"

#include <algorithm>
#include <vector>

namespace tavrin {

namespace {

struct TCert
{
    int64_t Id = 0;
    // Dates are kept as text in the form IsDate accepts, such as 2025-05-01, so the plain string
    // comparisons below order them by day.
    std::string Company, CertNo, Title, Issuer, Scope, IssuedDate, ValidUntil, Notes, FileName;
    bool Retired = false;
    // Number of approvals naming this certificate whose revised_utc is empty, that is, approvals
    // not yet revised; it is computed by the subquery in CertColumns.
    int UsedBy = 0;
};

// The column order here is the index order CertFromRow reads, so a column added or moved must be
// changed in both; callers append their own WHERE and ORDER BY.
const char *CertColumns = "SELECT c.id, c.company, c.cert_no, c.title, c.issuer, c.scope, c.issued_date, "
                          "c.valid_until, c.notes, c.file_name, c.retired, "
                          "(SELECT COUNT(*) FROM approvals a WHERE a.lab_cert_id=c.id AND a.revised_utc='') "
                          "FROM certs c";

TCert CertFromRow(const TStmt &Q)
{
    TCert C;
    C.Id = Q.Int64(0);
    C.Company = Q.Text(1);
    C.CertNo = Q.Text(2);
    C.Title = Q.Text(3);
    C.Issuer = Q.Text(4);
    C.Scope = Q.Text(5);
    C.IssuedDate = Q.Text(6);
    C.ValidUntil = Q.Text(7);
    C.Notes = Q.Text(8);
    C.FileName = Q.Text(9);
    C.Retired = Q.Bool(10);
    C.UsedBy = Q.Int(11);
    return C;
}

void WriteCert(TJson &J, const TCert &C, const std::string &Today)
{
    J.Begin()
        .Field("Id", C.Id)
        .Field("Company", C.Company)
        .Field("CertNo", C.CertNo)
        .Field("Title", C.Title)
        .Field("Issuer", C.Issuer)
        .Field("Scope", C.Scope)
        .Field("IssuedDate", C.IssuedDate)
        .Field("ValidUntil", C.ValidUntil)
        .Field("Notes", C.Notes)
        .Field("FileName", C.FileName)
        .Field("Retired", C.Retired)
        .Field("UsedBy", C.UsedBy)
        .Field("State", CertState(C.Retired, C.IssuedDate, C.ValidUntil, Today))
        .End();
}

// Every certificate is read and filtered here by SeesCompany, so the company rule lives in one
// place; the result is ordered by company, newest expiry first.
std::vector<TCert> CompanyCerts(TDbConn &Db, const TSession &S)
{
    std::vector<TCert> R;
    auto Q = Db.Query(std::string(CertColumns) + " ORDER BY c.company, c.valid_until DESC, c.id");
    while (Q.Step()) {
        TCert C = CertFromRow(Q);
        if (SeesCompany(S, C.Company))
            R.push_back(std::move(C));
    }
    return R;
}

// A certificate that exists but belongs to a company the caller cannot see gives the same NotFound
// as one that does not exist, so callers can use this as their visibility check.
TCert VisibleCert(TDbConn &Db, const TSession &S, int64_t Id)
{
    auto Q = Db.Query(std::string(CertColumns) + " WHERE c.id=?1");
    Q.Bind(1, Id);
    if (!Q.Step())
        throw NotFound("Certificate " + std::to_string(Id) + " does not exist.");
    TCert C = CertFromRow(Q);
    if (!SeesCompany(S, C.Company))
        throw NotFound("Certificate " + std::to_string(Id) + " does not exist.");
    return C;
}

std::string CertText(const TCert &C)
{
    // Trim drops the leading space when Issuer is empty; the result is the text stored in an
    // approval, for example "TÜV 123 - Pressure testing (valid 2025-05-01 to 2026-04-30)".
    std::string Head = Trim(C.Issuer + " " + C.CertNo);
    return Head + " - " + C.Title + " (valid " + C.IssuedDate + " to " + C.ValidUntil + ")";
}

// The day a test is judged on: the day it stopped, or today while it still runs.
std::string TestDay(const TTestRecord &T)
{
    // StoppedUtc begins with the date, so its first ten characters are the stop day; anything
    // shorter counts as not stopped.
    return T.StoppedUtc.size() >= 10 ? T.StoppedUtc.substr(0, 10) : TodayUtc();
}

bool ValidOn(const TCert &C, const std::string &Day)
{
    // Both ends are inclusive: a certificate valid until 2026-04-30 still covers a test that
    // stopped on that day.
    return !C.Retired && Day >= C.IssuedDate && Day <= C.ValidUntil;
}

void MayApprove(TLabContext &, TCall &C)
{
    // The reply is a bare JSON boolean, not an object.
    C.Value(C.Session.CanApprove ? "true" : "false");
}

void LabCertificates(TLabContext &Ctx, TCall &C)
{
    std::string State = C.QText("State");
    std::string Search = Lower(Trim(C.QText("Search")));
    // An empty State is treated the same as "All": no filtering by state.
    static const std::vector<std::string> States = {"All", "Active", "Review", "Expired", "Retired"};
    if (!State.empty() && std::find(States.begin(), States.end(), State) == States.end())
        throw BadRequest("Unknown certificate state \"" + State +
                         "\": use All, Active, Review, Expired or Retired.");
    // Today is taken once so every certificate in one reply is judged against the same day.
    std::string Today = TodayUtc();
    std::vector<TCert> Certs;
    {
        // The reader connection is held only while the rows are read; filtering and JSON building
        // happen after it is released.
        auto Db = Ctx.Db->Read();
        Certs = CompanyCerts(*Db, C.Session);
    }
    TJson J;
    J.BeginArray();
    for (const TCert &X : Certs) {
        if (!State.empty() && State != "All" &&
            CertState(X.Retired, X.IssuedDate, X.ValidUntil, Today) != State)
            continue;
        // The search is a case-insensitive substring match on number, title, issuer and scope
        // only; company and notes are not searched.
        if (!Search.empty()) {
            bool Hit = false;
            for (const std::string *F : {&X.CertNo, &X.Title, &X.Issuer, &X.Scope})
                Hit = Hit || Lower(*F).find(Search) != std::string::npos;
            if (!Hit)
                continue;
        }
        WriteCert(J, X, Today);
    }
    J.EndArray();
    C.Value(J.Take());
}

void SaveLabCertificate(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    // The listing's own fields are accepted so a client can send back a row it received, but only
    // the fields read below are stored; retired state, scan and file name change through their own
    // operations.
    B.Only({"Id", "Company", "CertNo", "Title", "Issuer", "Scope", "IssuedDate", "ValidUntil", "Notes",
            "FileName", "Retired", "UsedBy", "State"});
    int64_t Id = B.Int64("Id");
    TCert N;
    N.CertNo = Trim(B.Text("CertNo"));
    N.Title = Trim(B.Text("Title"));
    N.Issuer = Trim(B.Text("Issuer"));
    N.Scope = Trim(B.Text("Scope"));
    N.IssuedDate = Trim(B.Text("IssuedDate"));
    N.ValidUntil = Trim(B.Text("ValidUntil"));
    N.Notes = B.Text("Notes");
    std::string Company = Trim(B.Text("Company"));
    // Notes and Company may be empty; the four fields here may not.
    for (auto [Value, Caption] : {std::pair{&N.CertNo, "Certificate No."}, std::pair{&N.Title, "Certificate"},
                                  std::pair{&N.Issuer, "Issued by"}, std::pair{&N.Scope, "Scope"}})
        if (Value->empty())
            throw BadRequest(std::string("\"") + Caption + "\" is required.");
    if (!IsDate(N.IssuedDate))
        throw BadRequest("\"Issued\" must be a date such as 2025-05-01.");
    if (!IsDate(N.ValidUntil))
        throw BadRequest("\"Valid until\" must be a date such as 2026-04-30.");
    // An equal day is rejected too: a certificate must be valid for more than its issue day.
    if (N.ValidUntil <= N.IssuedDate)
        throw BadRequest("\"Valid until\" must be after \"Issued\".");

    auto Db = Ctx.Db->Write();
    TTransaction Tx(*Db);
    // A caller bound to a company always saves for that company, whatever the body says; only a
    // caller without one may name a company, and it must match a companies row.
    if (!C.Session.Company.empty()) {
        Company = C.Session.Company;
    } else if (!Company.empty()) {
        auto Q = Db->Query("SELECT name FROM companies WHERE name=?1");
        Q.Bind(1, Company);
        if (!Q.Step())
            throw BadRequest("There is no company \"" + Company +
                             "\": write it exactly as in the users list.");
        // The stored name is used from here on rather than the text the caller sent.
        Company = Q.Text(0);
    }
    // Id 0 means a new certificate; it needs a company, because a caller without one and no
    // company in the body has nothing to file it under.
    if (Id == 0) {
        if (Company.empty())
            throw BadRequest("Name the company whose certificate this is.");
        Db->Query(
              "INSERT INTO certs(company, cert_no, title, issuer, scope, issued_date, valid_until, notes) "
              "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)")
            .Bind(1, Company)
            .Bind(2, N.CertNo)
            .Bind(3, N.Title)
            .Bind(4, N.Issuer)
            .Bind(5, N.Scope)
            .Bind(6, N.IssuedDate)
            .Bind(7, N.ValidUntil)
            .Bind(8, N.Notes)
            .Run();
        Id = Db->LastId();
    } else {
        // Updating needs the existing row to be visible; an empty company keeps the one already
        // stored.
        TCert Old = VisibleCert(*Db, C.Session, Id);
        if (Company.empty())
            Company = Old.Company;
        Db->Query("UPDATE certs SET company=?2, cert_no=?3, title=?4, issuer=?5, scope=?6, issued_date=?7, "
                  "valid_until=?8, notes=?9 WHERE id=?1")
            .Bind(1, Id)
            .Bind(2, Company)
            .Bind(3, N.CertNo)
            .Bind(4, N.Title)
            .Bind(5, N.Issuer)
            .Bind(6, N.Scope)
            .Bind(7, N.IssuedDate)
            .Bind(8, N.ValidUntil)
            .Bind(9, N.Notes)
            .Run();
    }
    Tx.Commit();
    // The reply is the certificate's id, the new one after an insert.
    C.Value(std::to_string(Id));
}

void SetRetired(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"CertId", "Retired"});
    int64_t Id = B.Int64("CertId");
    bool Retired = B.Bool("Retired");
    auto Db = Ctx.Db->Write();
    // Called only for its NotFound check; the row itself is not needed.
    VisibleCert(*Db, C.Session, Id);
    Db->Query("UPDATE certs SET retired=?2 WHERE id=?1").Bind(1, Id).Bind(2, Retired).Run();
    C.None();
}

void DeleteLabCertificate(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"CertId"});
    int64_t Id = B.Int64("CertId");
    auto Db = Ctx.Db->Write();
    TCert X = VisibleCert(*Db, C.Session, Id);
    // UsedBy counts approvals still in force, so a certificate named only in revised approvals can
    // still be deleted.
    if (X.UsedBy > 0)
        throw Conflict("Certificate " + X.CertNo + " is named in " + std::to_string(X.UsedBy) +
                       " approved report(s) and cannot be deleted: retire it instead.");
    TTransaction Tx(*Db);
    // Approvals taken back keep the certificate's text as they recorded it.
    Db->Query("UPDATE approvals SET lab_cert_id=NULL WHERE lab_cert_id=?1").Bind(1, Id).Run();
    Db->Query("DELETE FROM certs WHERE id=?1").Bind(1, Id).Run();
    Tx.Commit();
    C.None();
}

void SetScan(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"CertId", "FileName", "DataBase64"});
    int64_t Id = B.Int64("CertId");
    std::string Name = B.Text("FileName");
    size_t Slash = Name.find_last_of("/\\");
    if (Slash != std::string::npos)
        Name = Name.substr(Slash + 1);
    std::string Text = B.Text("DataBase64");
    // Rejects oversized input before decoding: Base64 of 20971520 bytes is at most (20971520 + 2)
    // / 3 * 4 = 27962028 characters. The decoded size is checked again below.
    if (Text.size() > (MaxScanBytes + 2) / 3 * 4)
        throw EWireError(413, "PayloadTooLarge", "The scan is larger than 20 MB: attach a smaller file.");
    std::string Bytes;
    if (!Base64Decode(Text, Bytes))
        throw BadRequest("The scan's data is not valid Base64.");
    if (Bytes.size() > MaxScanBytes)
        throw EWireError(413, "PayloadTooLarge", "The scan is larger than 20 MB: attach a smaller file.");
    // An empty scan clears the stored scan and file name, so it needs no name; a non-empty one
    // does.
    if (!Bytes.empty() && Trim(Name).empty())
        throw BadRequest("A scan needs a file name.");
    auto Db = Ctx.Db->Write();
    VisibleCert(*Db, C.Session, Id);
    auto Q = Db->Query("UPDATE certs SET file_name=?2, scan=?3 WHERE id=?1");
    // With no bytes the name is stored as empty and the scan column as NULL.
    Q.Bind(1, Id).Bind(2, Bytes.empty() ? std::string() : Name);
    if (Bytes.empty())
        Q.BindNull(3);
    else
        Q.BindBlob(3, Bytes);
    Q.Run();
    C.None();
}

void Scan(TLabContext &Ctx, TCall &C)
{
    int64_t Id = C.QInt64("CertId");
    std::string Name, Bytes;
    {
        auto Db = Ctx.Db->Read();
        VisibleCert(*Db, C.Session, Id);
        auto Q = Db->Query("SELECT file_name, scan FROM certs WHERE id=?1");
        Q.Bind(1, Id);
        // If the row has gone between the check and this read, an empty name and empty data are
        // returned rather than an error.
        if (Q.Step()) {
            Name = Q.Text(0);
            Bytes = Q.Blob(1);
        }
    }
    TJson J;
    // Without a scan the reply carries an empty FileName and an empty DataBase64.
    J.Begin().Field("CertId", Id).Field("FileName", Name).Field("DataBase64", Base64Encode(Bytes)).End();
    C.Object(J.Take());
}

void CertificatesFor(TLabContext &Ctx, TCall &C)
{
    int64_t TestId = C.QInt64("TestId");
    auto Db = Ctx.Db->Read();
    TTestRecord T = VisibleTest(*Db, C.Session, TestId);
    std::string Day = TestDay(T), Today = TodayUtc();
    TJson J;
    J.BeginArray();
    // Company is matched without regard to case here, as SameText does in Approve.
    auto Q = Db->Query(std::string(CertColumns) +
                       " WHERE c.company=?1 COLLATE NOCASE ORDER BY c.valid_until DESC, c.id");
    Q.Bind(1, T.Company);
    while (Q.Step()) {
        TCert X = CertFromRow(Q);
        // Only certificates in force on the test's day are offered: retired ones, ones not yet
        // issued and ones already expired on that day are left out.
        if (ValidOn(X, Day))
            WriteCert(J, X, Today);
    }
    J.EndArray();
    C.Value(J.Take());
}

void Approve(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"TestId", "LabCertId", "Conclusion", "Note"});
    int64_t TestId = B.Int64("TestId"), CertId = B.Int64("LabCertId");
    std::string Conclusion = Trim(B.Text("Conclusion")), Note = Trim(B.Text("Note"));
    if (Conclusion.empty())
        throw BadRequest("An approval needs a conclusion.");
    auto Db = Ctx.Db->Write();
    TTransaction Tx(*Db);
    // The test is read inside the transaction, so its status and revision cannot change between
    // these checks and the writes below.
    TTestRecord T = VisibleTest(*Db, C.Session, TestId);
    std::string Number = ReportNumber(TestId) + " Rev " + std::to_string(T.ReportRev);
    if (T.Running())
        throw Conflict("Test " + std::to_string(TestId) +
                       " is still recording: stop it before approving its report.");
    if (T.ReportStatus != "Draft")
        throw Conflict("Report " + Number + " is already approved: revise it to make a new draft.");
    std::string Text;
    // CertId 0 approves without a certificate; the approval then stores NULL and empty cert text,
    // which the report shows as outside the scope of the lab's certificates.
    if (CertId != 0) {
        auto Q = Db->Query(std::string(CertColumns) + " WHERE c.id=?1");
        Q.Bind(1, CertId);
        if (!Q.Step())
            throw BadRequest("Certificate " + std::to_string(CertId) + " does not exist.");
        TCert X = CertFromRow(Q);
        // The certificate must belong to the test's company and be valid on the day the test
        // stopped; this check replaces VisibleCert for the certificate.
        if (!SameText(X.Company, T.Company) || !ValidOn(X, TestDay(T)))
            throw BadRequest("Certificate " + X.CertNo + " cannot be named for test " +
                             std::to_string(TestId) + ": it is retired, of another company or not valid on " +
                             TestDay(T) + ".");
        Text = CertText(X);
    }
    // The approver is named by full name, or by user name when the session has none.
    std::string Who = C.Session.FullName.empty() ? C.Session.User : C.Session.FullName;
    auto Ins = Db->Query(
        "INSERT INTO approvals(test_id, rev, approved_by, approved_role, approved_utc, lab_cert_id, "
        "cert_text, conclusion, note) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    Ins.Bind(1, TestId).Bind(2, T.ReportRev).Bind(3, Who).Bind(4, C.Session.RoleName).Bind(5, NowUtcText());
    if (CertId != 0)
        Ins.Bind(6, CertId);
    else
        Ins.BindNull(6);
    Ins.Bind(7, Text).Bind(8, Conclusion).Bind(9, Note).Run();
    Db->Query("UPDATE tests SET report_status='Approved', conclusion=?2, approved_by=?3 WHERE id=?1")
        .Bind(1, TestId)
        .Bind(2, Conclusion)
        .Bind(3, Who)
        .Run();
    // The test is read again after its status changed so the stored HTML is built as approved and
    // shows this approval; with T the snapshot would still read Draft.
    auto Fresh = ReadTest(*Db, TestId);
    Db->Query("UPDATE approvals SET html=?3 WHERE test_id=?1 AND rev=?2")
        .Bind(1, TestId)
        .Bind(2, T.ReportRev)
        .Bind(3, BuildReportHtml(*Db, *Fresh))
        .Run();
    Tx.Commit();
    C.Value(std::to_string(T.ReportRev));
}

void Revise(TLabContext &Ctx, TCall &C)
{
    TBody B = C.Body();
    B.Only({"TestId", "Reason"});
    int64_t TestId = B.Int64("TestId");
    std::string Reason = Trim(B.Text("Reason"));
    if (Reason.empty())
        throw BadRequest("A revision needs a reason.");
    auto Db = Ctx.Db->Write();
    TTransaction Tx(*Db);
    TTestRecord T = VisibleTest(*Db, C.Session, TestId);
    // Only an approved report can be revised; a draft must be approved first.
    if (T.ReportStatus != "Approved")
        throw Conflict("Report " + ReportNumber(TestId) + " Rev " + std::to_string(T.ReportRev) +
                       " is a draft: only an approved report can be revised.");
    // The approval of the current revision is kept and marked revised, not deleted, so it moves to
    // the report's earlier revisions.
    Db->Query(
          "UPDATE approvals SET revised_utc=?3, revised_by=?4, revised_reason=?5 WHERE test_id=?1 AND rev=?2")
        .Bind(1, TestId)
        .Bind(2, T.ReportRev)
        .Bind(3, NowUtcText())
        .Bind(4, C.Session.FullName.empty() ? C.Session.User : C.Session.FullName)
        .Bind(5, Reason)
        .Run();
    // The new draft gets the next revision number, and the next Approve adds a new approvals row
    // for it.
    Db->Query("UPDATE tests SET report_status='Draft', report_rev=report_rev+1, approved_by='' WHERE id=?1")
        .Bind(1, TestId)
        .Run();
    Tx.Commit();
    C.None();
}

void Approvals(TLabContext &Ctx, TCall &C)
{
    int64_t TestId = C.QInt64("TestId");
    auto Db = Ctx.Db->Read();
    VisibleTest(*Db, C.Session, TestId);
    // IFNULL turns an approval without a certificate, or one whose certificate was deleted, into
    // LabCertId 0.
    auto Q = Db->Query(
        "SELECT rev, approved_by, approved_role, approved_utc, IFNULL(lab_cert_id, 0), cert_text, note, "
        "revised_utc, revised_by, revised_reason, conclusion FROM approvals WHERE test_id=?1 ORDER BY rev");
    Q.Bind(1, TestId);
    TJson J;
    J.BeginArray();
    while (Q.Step())
        J.Begin()
            .Field("TestId", TestId)
            .Field("Rev", Q.Int(0))
            .Field("ApprovedBy", Q.Text(1))
            .Field("ApprovedRole", Q.Text(2))
            .Field("ApprovedUtc", Q.Text(3))
            .Field("LabCertId", Q.Int64(4))
            .Field("CertText", Q.Text(5))
            .Field("Note", Q.Text(6))
            .Field("RevisedUtc", Q.Text(7))
            .Field("RevisedBy", Q.Text(8))
            .Field("RevisedReason", Q.Text(9))
            .Field("Conclusion", Q.Text(10))
            .End();
    J.EndArray();
    C.Value(J.Take());
}

void ApprovedReport(TLabContext &Ctx, TCall &C)
{
    int64_t TestId = C.QInt64("TestId");
    int Rev = C.QInt32("Rev");
    auto Db = Ctx.Db->Read();
    VisibleTest(*Db, C.Session, TestId);
    auto Q = Db->Query("SELECT html FROM approvals WHERE test_id=?1 AND rev=?2");
    Q.Bind(1, TestId).Bind(2, Rev);
    if (!Q.Step())
        throw NotFound("Report " + ReportNumber(TestId) + " Rev " + std::to_string(Rev) +
                       " was never approved.");
    TJson J;
    // The stored HTML of that revision is returned as one JSON string, exactly as it was built at
    // approval.
    J.Str(Q.Text(0));
    C.Value(J.Take());
}

} // namespace

std::string CertState(bool Retired, const std::string &IssuedDate, const std::string &ValidUntil,
                      const std::string &Today)
{
    if (Retired)
        return "Retired";
    // Expiry is checked before the not-yet-issued case, so a row with both in the past reads
    // Expired.
    if (ValidUntil < Today)
        return "Expired";
    // Issued for a later day: nobody may work under it yet, so it is not shown as in force.
    if (IssuedDate > Today)
        return "Review";
    // Review when at most 30 days remain: with Today 2025-05-01, valid until 2025-05-31 gives
    // Review and 2025-06-01 gives Active.
    return AddDays(Today, 30) >= ValidUntil ? "Review" : "Active";
}

void RegisterQmsOps(TRouter &R, TLabContext &Ctx)
{
    // SignedIn operations only read; every one that changes certificates or approvals needs the
    // Approve scope.
    RegisterOps(R, Ctx, "LabQms",
                {
                    {"MayApprove", "GET", TScope::SignedIn, MayApprove},
                    {"LabCertificates", "GET", TScope::SignedIn, LabCertificates},
                    {"SaveLabCertificate", "POST", TScope::Approve, SaveLabCertificate},
                    {"SetRetired", "POST", TScope::Approve, SetRetired},
                    {"DeleteLabCertificate", "POST", TScope::Approve, DeleteLabCertificate},
                    {"SetScan", "POST", TScope::Approve, SetScan},
                    {"Scan", "GET", TScope::SignedIn, Scan},
                    {"CertificatesFor", "GET", TScope::SignedIn, CertificatesFor},
                    {"Approve", "POST", TScope::Approve, Approve},
                    {"Revise", "POST", TScope::Approve, Revise},
                    {"Approvals", "GET", TScope::SignedIn, Approvals},
                    {"ApprovedReport", "GET", TScope::SignedIn, ApprovedReport},
                });
}

} // namespace tavrin
