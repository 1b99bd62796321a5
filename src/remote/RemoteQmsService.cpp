/*
 * Client side of the lab quality service: each method makes one server call through RemoteCall on
 * the shared connection FConn and converts between the server's DTOs and the client's row types.
 * Certificate lists go through RemoteListIfChanged, so a repeated read the server reports as not
 * modified hands back the remembered rows without decoding. Scans travel as Base64 text: SetScan
 * encodes the bytes and Scan decodes them strictly. Call failures, and a scan that does not
 * decode, leave as ELabError.
 */
#include "LabRemote.h"

#include "RemoteCall.h"
#include "TavrinApi.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

using namespace TavrinApi;

namespace {

// Copies every field of the DTO; the list read and the per-test read both convert through here.
TLabCert ToCert(const TLabCertDto &D)
{
    TLabCert C;
    C.Id = D.Id;
    C.Company = D.Company;
    C.CertNo = D.CertNo;
    C.Title = D.Title;
    C.Issuer = D.Issuer;
    C.Scope = D.Scope;
    C.IssuedDate = D.IssuedDate;
    C.ValidUntil = D.ValidUntil;
    C.Notes = D.Notes;
    C.FileName = D.FileName;
    C.Retired = D.Retired;
    C.UsedBy = D.UsedBy;
    return C;
}

QList<TLabCert> ToCerts(const QList<TLabCertDto> &A)
{
    QList<TLabCert> Out;
    Out.reserve(A.size());
    for (const TLabCertDto &D : A)
        Out.append(ToCert(D));
    return Out;
}

// The name without any folder; both separators count, since a name may come from another system.
QString NamePart(const QString &FileName)
{
    // Example: "C:\scans/a.pdf" has its last '\' at 2 and its last '/' at 8, so the cut is 8 and
    // mid(9) gives "a.pdf"; with no separator both are -1 and mid(0) keeps the whole name.
    const qsizetype Cut =
        std::max(FileName.lastIndexOf(QLatin1Char('/')), FileName.lastIndexOf(QLatin1Char('\\')));
    return FileName.mid(Cut + 1);
}

// Standard alphabet with "=" padding only: unpadded or broken text is refused rather than guessed at.
QByteArray DecodeScan(const QString &Text)
{
    const QByteArray Ascii = Text.toLatin1();
    const auto R = QByteArray::fromBase64Encoding(Ascii, QByteArray::AbortOnBase64DecodingErrors);
    // The length check refuses unpadded text even where the decoder might accept it: for example,
    // three characters leave 3 % 4 = 3, so the text is refused.
    if (Ascii.size() % 4 != 0 || R.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw ELabError(0, NoAnswer(QCoreApplication::translate("TRemoteQmsService",
                                                                "the scan's data is not valid Base64.")));
    return R.decoded;
}

} // namespace

bool TRemoteQmsService::MayApprove()
{
    return RemoteCall(FConn, [](TServiceClient &C) { return C.CallBool(LabQms().MayApprove); });
}

QList<TLabCert> TRemoteQmsService::LabCertificates(const QString &State, const QString &Search)
{
    // The not-modified flag is dropped: a caller of the plain read gets the same rows either way.
    return LabCertificatesIfChanged(State, Search).Rows;
}

TListRead<TLabCert> TRemoteQmsService::LabCertificatesIfChanged(const QString &State, const QString &Search)
{
    // The remembered rows are keyed by the built URL, so each State and Search pair keeps its own
    // rows and validator.
    return RemoteListIfChanged<TLabCertDto, TLabCert>(FConn, LabQms().LabCertificates, {State, Search},
                                                      [](QList<TLabCertDto> &&A) { return ToCerts(A); });
}

qint64 TRemoteQmsService::SaveLabCertificate(const TLabCert &C)
{
    // The scan, the retired flag and the derived members have operations of their own.
    TLabCertDto Req;
    Req.Id = C.Id;
    Req.Company = C.Company;
    Req.CertNo = C.CertNo;
    Req.Title = C.Title;
    Req.Issuer = C.Issuer;
    Req.Scope = C.Scope;
    Req.IssuedDate = C.IssuedDate;
    Req.ValidUntil = C.ValidUntil;
    Req.Notes = C.Notes;
    // Returns the server's 64-bit answer unchanged.
    return RemoteCall(
        FConn, [&](TServiceClient &S) { return S.CallInt64(LabQms().SaveLabCertificate, {DtoArg(Req)}); });
}

void TRemoteQmsService::SetRetired(qint64 CertId, bool Retired)
{
    const TRetireDto Req{CertId, Retired};
    RemoteCall(FConn, [&](TServiceClient &C) { C.CallNone(LabQms().SetRetired, {DtoArg(Req)}); });
}

void TRemoteQmsService::DeleteLabCertificate(qint64 CertId)
{
    RemoteCall(FConn, [&](TServiceClient &C) { C.CallNone(LabQms().DeleteLabCertificate, {CertId}); });
}

void TRemoteQmsService::SetScan(qint64 CertId, const QString &FileName, const QByteArray &Data)
{
    TScanDto Req;
    Req.CertId = CertId;
    // Only the bare name is sent, so a local folder path does not reach the server.
    Req.FileName = NamePart(FileName);
    // With empty Data, DataBase64 stays empty and no Base64 text is sent.
    if (!Data.isEmpty())
        Req.DataBase64 = QString::fromLatin1(Data.toBase64());
    RemoteCall(FConn, [&](TServiceClient &C) { C.CallNone(LabQms().SetScan, {DtoArg(Req)}); });
}

QByteArray TRemoteQmsService::Scan(qint64 CertId, QString &FileName)
{
    // Cleared first, so when there is no scan or decoding throws, the caller is not left with a
    // name from an earlier call.
    FileName.clear();
    const std::optional<TScanDto> A =
        RemoteCall(FConn, [&](TServiceClient &C) { return C.CallObject<TScanDto>(LabQms().Scan, {CertId}); });
    if (!A)
        return {};
    QByteArray Data;
    if (!A->DataBase64.isEmpty())
        Data = DecodeScan(A->DataBase64);
    FileName = A->FileName;
    return Data;
}

QList<TLabCert> TRemoteQmsService::CertificatesFor(qint64 TestId)
{
    return ToCerts(RemoteCall(FConn, [&](TServiceClient &C) {
        return C.CallList<TLabCertDto>(LabQms().CertificatesFor, {TestId});
    }));
}

qint32 TRemoteQmsService::Approve(const TApproveRequest &Req)
{
    const TApproveDto D{Req.TestId, Req.LabCertId, Req.Conclusion, Req.Note};
    return RemoteCall(FConn, [&](TServiceClient &C) { return C.CallInt32(LabQms().Approve, {DtoArg(D)}); });
}

void TRemoteQmsService::Revise(qint64 TestId, const QString &Reason)
{
    const TReviseDto Req{TestId, Reason};
    RemoteCall(FConn, [&](TServiceClient &C) { C.CallNone(LabQms().Revise, {DtoArg(Req)}); });
}

QList<TApproval> TRemoteQmsService::Approvals(qint64 TestId)
{
    const QList<TApprovalDto> A = RemoteCall(
        FConn, [&](TServiceClient &C) { return C.CallList<TApprovalDto>(LabQms().Approvals, {TestId}); });
    QList<TApproval> Out;
    Out.reserve(A.size());
    for (const TApprovalDto &D : A)
        Out.append({D.TestId, D.Rev, D.ApprovedBy, D.ApprovedRole, D.ApprovedUtc, D.LabCertId, D.CertText,
                    D.Note, D.RevisedUtc, D.RevisedBy, D.RevisedReason, D.Conclusion});
    return Out;
}

QString TRemoteQmsService::ApprovedReport(qint64 TestId, qint32 Rev)
{
    return RemoteCall(FConn, [&](TServiceClient &C) {
        return C.CallText(LabQms().ApprovedReport, {TestId, Rev});
    });
}
