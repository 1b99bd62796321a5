#include "CorvaneMain.h"

#include "CorvaneDialogs.h"
#include "TempFiles.h"
#include "UserSeam.h"

#include <QDate>
#include <QDateTime>

namespace {

QString ReportNo(qint64 Id)
{
    return QString::asprintf("TR-%.4lld", static_cast<long long>(Id));
}

const QString OutsideScope = QStringLiteral("Outside the scope of the laboratory's certificates");

// A commit step can run after a poll tick inside the dialog's loop has ended the session.
QString NoConnectionText()
{
    return TfrmCorvane::ErrorText(ELabError(401, QStringLiteral("The session has ended.")));
}

} // namespace

void TfrmCorvane::ShowUnexpected(const std::exception &E)
{
    Seam().MessageBox(this, TUserSeam::TBoxKind::Error, QString::fromUtf8(E.what()), TUserSeam::TButtons::Ok);
}

void TfrmCorvane::btnReportClick()
{
    TTestRow T;
    if (!FindSelected(T))
        return;
    QString Html;
    if (!Guarded([&] { Html = FConn->TestService().BuildReport(T.Id); }, false))
        return;
    try {
        QByteArray bytes("\xEF\xBB\xBF");
        bytes += Html.toUtf8();
        const QString path = WritePrivateTempFile(QStringLiteral("LabReport_%1.html").arg(T.Id), bytes);
        Seam().OpenWithDesktop(path);
    } catch (const std::exception &E) {
        ShowUnexpected(E);
    }
}

void TfrmCorvane::btnApproveClick()
{
    TTestRow T;
    if (!FindSelected(T) || T.ReportStatus != QLatin1String("Draft"))
        return;
    QList<TLabCert> Certs;
    if (!Guarded([&] { Certs = FConn->QmsService().CertificatesFor(T.Id); }, false))
        return;

    QStringList choices;
    for (const TLabCert &c : Certs)
        choices << c.Caption();
    choices << OutsideScope;

    // A stop time that cannot be read shows as the zero date, as the server's own clients do.
    const QDateTime stopped = UtcToDateTime(T.StoppedUtc);
    const QDate day = stopped.isValid() ? stopped.date() : QDate(1899, 12, 30);
    const QString dateText = day.toString(QStringLiteral("MM'/'dd'/'yyyy"));

    QList<TField> fields;
    fields << TField::Pick(QStringLiteral("Performed under (lab certificates valid on %1)").arg(dateText),
                           choices.first(), choices, true, true);
    TField conclusion =
        TField::Edit(QStringLiteral("Conclusion"), T.Conclusion,
                     QStringLiteral("printed in the report: the result and what follows from it"), true);
    conclusion.Memo = true;
    conclusion.MinLen = 10;
    fields << conclusion;
    fields << TField::Edit(QStringLiteral("Note"), QString(),
                           QStringLiteral("optional: anything the reader of the report should know"), false);

    qint32 Rev = 0;
    const TFieldsCommit commit = [&](const QList<TField> &F) -> QString {
        TApproveRequest Req;
        Req.TestId = T.Id;
        // Every certificate is compared, so of two with the same caption the later one wins.
        for (const TLabCert &c : Certs)
            if (c.Caption().trimmed() == F[0].Value.trimmed())
                Req.LabCertId = c.Id;
        Req.Conclusion = F[1].Value;
        Req.Note = F[2].Value;
        const QString question =
            QStringLiteral("Approve the report of test %1? After approval it does not change; a "
                           "correction needs a new revision with a reason.")
                .arg(T.Id);
        if (Seam().MessageBox(this, TUserSeam::TBoxKind::Confirmation, question,
                              TUserSeam::TButtons::YesNo) != TUserSeam::TAnswer::Yes)
            return QStringLiteral("Not approved yet: press Approve when ready, or Cancel.");
        if (!FConn)
            return NoConnectionText();
        try {
            Rev = FConn->QmsService().Approve(Req);
            return QString();
        } catch (const std::exception &E) {
            return ErrorText(E);
        }
    };
    const QString title = QStringLiteral("Approve report %1 Rev %2").arg(ReportNo(T.Id)).arg(T.ReportRev);
    if (!TFieldsForm::Execute(title, fields, QStringLiteral("Approve"), {}, commit, this))
        return;

    LoadTests();
    const QString done = QStringLiteral("Report %1 Rev %2 approved. Open it?").arg(ReportNo(T.Id)).arg(Rev);
    if (Seam().MessageBox(this, TUserSeam::TBoxKind::Information, done, TUserSeam::TButtons::YesNo) ==
        TUserSeam::TAnswer::Yes)
        btnReportClick();
}

void TfrmCorvane::btnReviseClick()
{
    TTestRow T;
    if (!FindSelected(T) || T.ReportStatus != QLatin1String("Approved"))
        return;

    TField reason =
        TField::Edit(QStringLiteral("Why is report %1 Rev %2 revised?").arg(ReportNo(T.Id)).arg(T.ReportRev),
                     QString(), QStringLiteral("kept in the record and printed in the next revision"), true);
    reason.Memo = true;
    reason.MinLen = 10;
    QList<TField> fields{reason};

    const TFieldsCommit commit = [&](const QList<TField> &F) -> QString {
        const QString question =
            QStringLiteral("Take back the approval of %1 Rev %2? It stays in the record; the "
                           "report becomes a draft of Rev %3.")
                .arg(ReportNo(T.Id))
                .arg(T.ReportRev)
                .arg(T.ReportRev + 1);
        if (Seam().MessageBox(this, TUserSeam::TBoxKind::Confirmation, question,
                              TUserSeam::TButtons::YesNo) != TUserSeam::TAnswer::Yes)
            return QStringLiteral("Not revised: press Revise when ready, or Cancel.");
        if (!FConn)
            return NoConnectionText();
        try {
            FConn->QmsService().Revise(T.Id, F[0].Value);
            return QString();
        } catch (const std::exception &E) {
            return ErrorText(E);
        }
    };
    if (TFieldsForm::Execute(QStringLiteral("Revise approved report"), fields, QStringLiteral("Revise"), {},
                             commit, this))
        LoadTests();
}
