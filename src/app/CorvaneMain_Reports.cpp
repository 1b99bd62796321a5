/*
 * Runs the report actions of the Tests tab: opening a test's report, approving a draft, revising
 * an approved report and browsing the approval history. Each action first takes the selected row
 * through FindSelected. It then calls Guarded with a connection lambda that stores its result in a
 * shared_ptr and a follow-up lambda that consumes it. Fetched HTML goes to OpenReport, which
 * writes a temp file. OpenWritten offers OfferSaveAs when no program opens that file. Approve and
 * Revise open field forms whose commit step asks for confirmation and returns the server call, and
 * then reload the tests.
 */
#include "CorvaneMain.h"

#include "ApprovalHistory.h"
#include "CorvaneDialogs.h"
#include "TempFiles.h"
#include "UserSeam.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString ReportNo(qint64 Id)
{
    // The precision pads the number to at least four digits: Id 7 gives "TR-0007", and Id 12345
    // gives "TR-12345".
    return QString::asprintf("TR-%.4lld", static_cast<long long>(Id));
}

// Appended after every certificate caption. If chosen, no certificate's caption matches it, unless
// one has the same text, so Req.LabCertId keeps the value TApproveRequest starts with.
const QString OutsideScope = QStringLiteral("Outside the scope of the laboratory's certificates");

} // namespace

void TfrmCorvane::ShowUnexpected(const std::exception &E)
{
    // The exception text is decoded as UTF-8 and shown in an error box with only an OK button.
    Seam().MessageBox(this, TUserSeam::TBoxKind::Error, QString::fromUtf8(E.what()), TUserSeam::TButtons::Ok);
}

void TfrmCorvane::btnReportClick()
{
    TTestRow T;
    if (!FindSelected(T))
        return;
    // Both lambdas hold a copy of this pointer, so the HTML written by the connection lambda is
    // still there when the follow-up reads it; Id is captured by value and ignores later selection
    // changes.
    auto Html = std::make_shared<QString>();
    Guarded([Html, Id = T.Id](TLabConnection &C) { *Html = C.TestService().BuildReport(Id); },
            [this, Html, Id = T.Id] { OpenReport(QStringLiteral("LabReport_%1.html").arg(Id), *Html); },
            TCallKind::Read);
}

void TfrmCorvane::OpenReport(const QString &FileName, const QString &Html)
{
    QString Path;
    // Only the write is guarded here: if it throws, the error is shown and nothing is opened.
    try {
        // A UTF-8 byte order mark goes before the UTF-8 HTML, so a program opening the file reads
        // it as UTF-8.
        QByteArray bytes("\xEF\xBB\xBF");
        bytes += Html.toUtf8();
        Path = WritePrivateTempFile(FileName, bytes);
    } catch (const std::exception &E) {
        ShowUnexpected(E);
        return;
    }
    OpenWritten(Path, QStringLiteral("the report"), QStringLiteral("Web pages (*.html);;All files (*)"));
}

void TfrmCorvane::OpenWritten(const QString &Path, const QString &What, const QString &Filter)
{
    // Success ends here. Otherwise the person is asked to save a copy, and the file's native path
    // appears in the question.
    if (Seam().OpenWithDesktop(Path))
        return;
    OfferSaveAs(
        Path,
        QStringLiteral("No program on this computer opened %1. The file is at %2.\n\nSave a copy with "
                       "\"Save as...\"?")
            .arg(What, QDir::toNativeSeparators(Path)),
        What, Filter);
}

void TfrmCorvane::OfferSaveAs(const QString &Path, const QString &Question, const QString &What,
                              const QString &Filter)
{
    // Any answer but Yes leaves the temp file where it is.
    if (Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, Question, TUserSeam::TButtons::YesNo) !=
        TUserSeam::TAnswer::Yes)
        return;
    // The suggested name is the temp file's own name; an empty result means the dialog was
    // cancelled.
    const QString To =
        Seam().SaveFileName(this, QStringLiteral("Save as"), QFileInfo(Path).fileName(), Filter);
    if (To.isEmpty())
        return;
    QFile From(Path);
    // If the temp file can't be read, an error box names the path and the reason, and nothing is
    // saved.
    if (!From.open(QIODevice::ReadOnly)) {
        Seam().MessageBox(
            this, TUserSeam::TBoxKind::Error,
            QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(Path), From.errorString()),
            TUserSeam::TButtons::Ok);
        return;
    }
    // The confirmation appears only when SaveExport reports success.
    if (SaveExport(To, From.readAll()))
        SetConfirmation(QStringLiteral("Saved %1 to %2").arg(What, QDir::toNativeSeparators(To)));
}

void TfrmCorvane::btnApproveClick()
{
    // The action continues only for a test that is not running and whose status is exactly
    // "Draft". Certificates are fetched as a Command call before the form opens, and T is copied
    // into the follow-up.
    TTestRow T;
    // A running test has no report to approve yet.
    if (!FindSelected(T) || T.Running() || T.ReportStatus != QLatin1String("Draft"))
        return;
    auto Certs = std::make_shared<QList<TLabCert>>();
    Guarded([Certs, Id = T.Id](TLabConnection &C) { *Certs = C.QmsService().CertificatesFor(Id); },
            [this, Certs, T] { ApproveWith(T, *Certs); }, TCallKind::Command);
}

void TfrmCorvane::ApproveWith(const TTestRow &T, const QList<TLabCert> &Certs)
{
    QStringList choices;
    // Choices are the certificate captions in server order, with OutsideScope last. That makes
    // choices.first() the first certificate, or OutsideScope when Certs is empty.
    for (const TLabCert &c : Certs)
        choices << c.Caption();
    choices << OutsideScope;

    // A stop time that cannot be read shows as the zero date, as the server's own clients do.
    const QDateTime stopped = UtcToDateTime(T.StoppedUtc);
    const QDate day = stopped.isValid() ? stopped.date() : QDate(1899, 12, 30);
    // ISO form, so the zero date shows as 1899-12-30 in the caption.
    const QString dateText = day.toString(Qt::ISODate);

    QList<TField> fields;
    fields << TField::Pick(QStringLiteral("Performed under (lab certificates valid on %1)").arg(dateText),
                           choices.first(), choices, true, true)
                  .Named(QStringLiteral("cert"));
    TField conclusion =
        TField::Edit(QStringLiteral("Conclusion"), T.Conclusion,
                     QStringLiteral("printed in the report: the result and what follows from it"), true);
    conclusion.Memo = true;
    // The conclusion is a multi-line field with MinLen 10, set on the copy before it is named and
    // added.
    conclusion.MinLen = 10;
    fields << conclusion.Named(QStringLiteral("conclusion"));
    fields << TField::Edit(QStringLiteral("Note"), QString(),
                           QStringLiteral("optional: anything the reader of the report should know"), false)
                  .Named(QStringLiteral("note"));

    // Holds the revision number that Approve returns. The work lambda writes it after the commit,
    // and the after-reload message reads it; it stays 0 until then.
    auto Rev = std::make_shared<qint32>(0);
    // Builds the request from the form's values on each commit. If the person declines the
    // confirmation, it returns an empty TWork with Refusal text instead of a server call.
    const auto commit = CommitStep([this, T, Certs, Rev](const QList<TField> &F, QString &Refusal) -> TWork {
        TApproveRequest Req;
        Req.TestId = T.Id;
        // Every certificate is compared, so of two with the same caption the later one wins.
        for (const TLabCert &c : Certs)
            if (c.Caption().trimmed() == FieldValue(F, QStringLiteral("cert")).trimmed())
                Req.LabCertId = c.Id;
        // The certificate match above trims both sides, so stray spaces in a caption or in the
        // picked value don't stop the match.
        Req.Conclusion = FieldValue(F, QStringLiteral("conclusion"));
        Req.Note = FieldValue(F, QStringLiteral("note"));
        if (!Confirm(QStringLiteral("Approve the report of test %1? After approval it does not change; a "
                                    "correction needs a new revision with a reason.")
                         .arg(T.Id))) {
            Refusal = QStringLiteral("Not approved yet: press Approve when ready, or Cancel.");
            return {};
        }
        // Req is copied into the work, so later form edits can't change what is sent.
        return [Req, Rev](TLabConnection &C) { *Rev = C.QmsService().Approve(Req); };
    });
    const QString title = QStringLiteral("Approve report %1 Rev %2").arg(ReportNo(T.Id)).arg(T.ReportRev);
    // If the form returns false, no reload follows.
    if (!TFieldsForm::ExecuteAsync(title, fields, QStringLiteral("Approve"), {}, commit, this))
        return;

    // The callback runs after the reload, so *Rev already holds the new revision. Yes calls
    // btnReportClick, which opens the report of whichever row FindSelected returns then.
    LoadTests([this, Id = T.Id, Rev] {
        const QString done =
            QStringLiteral("Report %1 Rev %2 approved. Open it?").arg(ReportNo(Id)).arg(*Rev);
        if (Seam().MessageBox(this, TUserSeam::TBoxKind::Information, done, TUserSeam::TButtons::YesNo) ==
            TUserSeam::TAnswer::Yes)
            btnReportClick();
    });
}

void TfrmCorvane::btnReviseClick()
{
    TTestRow T;
    // Only a report whose status is exactly "Approved" can be revised.
    if (!FindSelected(T) || T.ReportStatus != QLatin1String("Approved"))
        return;

    TField reason =
        TField::Edit(QStringLiteral("Why is report %1 Rev %2 revised?").arg(ReportNo(T.Id)).arg(T.ReportRev),
                     QString(), QStringLiteral("kept in the record and printed in the next revision"), true);
    reason.Memo = true;
    reason.MinLen = 10;
    QList<TField> fields{reason.Named(QStringLiteral("reason"))};

    // The question names the next revision: for Rev 2 it reads "becomes a draft of Rev 3".
    const auto commit = CommitStep([this, T](const QList<TField> &F, QString &Refusal) -> TWork {
        if (!Confirm(QStringLiteral("Take back the approval of %1 Rev %2? It stays in the record; the "
                                    "report becomes a draft of Rev %3.")
                         .arg(ReportNo(T.Id))
                         .arg(T.ReportRev)
                         .arg(T.ReportRev + 1))) {
            Refusal = QStringLiteral("Not revised: press Revise when ready, or Cancel.");
            return {};
        }
        // The reason is read from the form when the commit runs and captured by value with the
        // test id.
        return [Id = T.Id, Reason = FieldValue(F, QStringLiteral("reason"))](TLabConnection &C) {
            C.QmsService().Revise(Id, Reason);
        };
    });
    // The tests are reloaded only when the form reports that the revision was committed.
    if (TFieldsForm::ExecuteAsync(QStringLiteral("Revise approved report"), fields, QStringLiteral("Revise"),
                                  {}, commit, this))
        LoadTests();
}

void TfrmCorvane::btnHistoryClick()
{
    TTestRow T;
    if (!FindSelected(T))
        return;
    auto History = std::make_shared<QList<TApproval>>();
    // Approvals are fetched as a Read call, then shown in the history dialog. The dialog's
    // callback receives a revision number.
    Guarded([History, Id = T.Id](TLabConnection &C) { *History = C.QmsService().Approvals(Id); },
            [this, History, Id = T.Id] {
                TApprovalHistory::Show(
                    Id, *History,
                    [this, Id, History](qint32 Rev) {
                        // Every approval with that revision is opened, so duplicate entries open
                        // one report each.
                        for (const TApproval &A : *History)
                            if (A.Rev == Rev)
                                OpenApprovedReport(Id, A);
                    },
                    this);
            },
            TCallKind::Read);
}

// The file name carries both numbers, for example LabReport_42_Rev3.html. The HTML passes through
// TApprovalHistory::AsItStands with the approval before it is written.
void TfrmCorvane::OpenApprovedReport(qint64 TestId, const TApproval &A)
{
    auto Html = std::make_shared<QString>();
    Guarded([Html, TestId,
             Rev = A.Rev](TLabConnection &C) { *Html = C.QmsService().ApprovedReport(TestId, Rev); },
            [this, Html, TestId, A] {
                OpenReport(QStringLiteral("LabReport_%1_Rev%2.html").arg(TestId).arg(A.Rev),
                           TApprovalHistory::AsItStands(*Html, A));
            },
            TCallKind::Read);
}
