/*
 * The test actions of the Tests tab. Each button handler first checks the selected row. Where
 * needed it reads from the server through FHost.Call, then opens a fields form whose commit step
 * builds the server command from the entered values. After a change the list is reloaded with
 * LoadTests, and any follow-up message runs from its After callback, so it comes once the fresh
 * list is in. Reports are written to private temp files and handed to OpenWritten. Approve is
 * offered only for a Draft report of a stopped test, and Revise only for an Approved one.
 */
#include "TestsPage.h"

#include "ApprovalHistory.h"
#include "CorvaneDialogs.h"
#include "CountText.h"
#include "ExportFile.h"
#include "PageHost.h"
#include "TempFiles.h"
#include "TestView.h"
#include "UserSeam.h"
#include "UtcText.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace {

QString ReportNo(qint64 Id)
{
    // The precision pads the id to at least four digits: 7 gives "TR-0007", 12345 gives
    // "TR-12345".
    return QString::asprintf("TR-%.4lld", static_cast<long long>(Id));
}

QString OutsideScope()
{
    // Translated in the "TTestsPage" context, so it shares the class's tr strings. It is the last
    // choice of the approve form's certificate pick. It matches no certificate unless one has the
    // same caption, so picking it leaves LabCertId as TApproveRequest starts it.
    return QCoreApplication::translate("TTestsPage", "Outside the scope of the laboratory's certificates");
}

} // namespace

void TTestsPage::btnNewTestClick()
{
    // The form opens only once the Agents call has returned, in NewTestWith.
    FHost.Call(
        TCallKind::Command, [](TLabConnection &C) { return C.TestService().Agents(); },
        [this](QList<qint32> Agents) { NewTestWith(Agents); });
}

void TTestsPage::NewTestWith(const QList<qint32> &Agents)
{
    // With no active Ekovar there is nothing to pick, so no form opens.
    if (Agents.isEmpty()) {
        Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Information,
                          tr("None of your Ekovars was active in the last day."), TUserSeam::TButtons::Ok);
        return;
    }
    QStringList Picks;
    for (qint32 A : Agents)
        Picks << QString::number(A);
    // Tavrin refuses a second test on an Ekovar that records one: an idle one is offered first.
    QSet<qint32> Busy;
    for (const TTestRow &T : std::as_const(FTests))
        if (T.Running())
            Busy.insert(T.AgentId);
    // Example: Agents [3, 5] with a running test on 3 presets 5. If every agent is busy, the first
    // one, 3, is preset anyway.
    const auto Idle =
        std::find_if(Agents.begin(), Agents.end(), [&Busy](qint32 A) { return !Busy.contains(A); });
    const QString Preset = QString::number(Idle != Agents.end() ? *Idle : Agents.first());
    // Reports print the operator: the person's full name, as every other row of the list has it.
    const TLabSession &S = FHost.Session();
    // A blank or whitespace-only full name falls back to the user name.
    const QString Operator = S.FullName.trimmed().isEmpty() ? S.User : S.FullName;
    QList<TField> Fields = {
        TField::Pick(tr("Ekovar ID"), Preset, Picks, true, true).Named(QStringLiteral("agent")),
        TField::Edit(tr("Title"), QString(), tr("e.g. Hydrotest of vessel V-101"), true)
            .Named(QStringLiteral("title")),
        TField::Edit(tr("Object"), QString(), tr("what is tested: tag, serial number"), false)
            .Named(QStringLiteral("object")),
        TField::Edit(tr("Operator"), Operator, tr("who runs the test"), false)
            .Named(QStringLiteral("operator")),
    };
    qint64 NewId = 0;
    // The work lambda captures the four field values by copy, so it does not need F once the
    // commit step has returned. NewId is filled by the result callback, before ExecuteAsync
    // returns.
    const auto Commit = FHost.CommitStep<qint64>(
        [](const QList<TField> &F, QString &) -> std::function<qint64(TLabConnection &)> {
            return [Agent = FieldValue(F, QStringLiteral("agent")),
                    Title = FieldValue(F, QStringLiteral("title")),
                    Object = FieldValue(F, QStringLiteral("object")),
                    Operator = FieldValue(F, QStringLiteral("operator"))](TLabConnection &C) {
                return C.TestService().Start(Agent, Title, Object, Operator);
            };
        },
        [&NewId](qint64 Id) { NewId = Id; });
    // On a false return nothing is selected or reloaded.
    if (!TFieldsForm::ExecuteAsync({"frmNewTest", tr("New test")}, Fields, tr("Start"), {}, Commit,
                                   FHost.DialogParent()))
        return;
    // The new id becomes FSelectedId before the reload. The status line is set only after the list
    // read.
    FSelectedId = NewId;
    LoadTests([this, NewId] { FHost.SetStatus(tr("Test %1 started.").arg(NewId)); });
}

void TTestsPage::btnMarkClick()
{
    if (!FHost.SignedIn())
        return;
    TTestRow T;
    // MarkTarget fills T from FTests and FSelectedId. When it finds no row, the user is asked to
    // select the running test.
    if (!MarkTarget(FTests, FSelectedId, T)) {
        Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Information,
                          tr("Select the running test the mark is for."), TUserSeam::TButtons::Ok);
        return;
    }
    // The mark is for the moment the dialog opened, however long the user then types.
    const QString When = NowUtcText();
    // The default text counts on from the test's marks: with 2 marks it is "Mark 3".
    TField Text =
        TField::Edit(tr("Mark for test %1 (Ekovar %2), at %3 UTC").arg(T.Id).arg(T.AgentId).arg(When),
                     tr("Mark %1").arg(T.Marks + 1), tr("e.g. PLB ch1 before, pressure 50 bar"), true)
            .Named(QStringLiteral("text"));
    Text.ShortName = tr("the mark's text");
    QList<TField> Fields = {Text};
    // Given stays Sent unless the commit's result callback sets another value.
    TMarkGiven Given = TMarkGiven::Sent;
    const auto Commit = FHost.CommitStep<TMarkGiven>(
        [this, Id = T.Id, When](const QList<TField> &F, QString &) {
            return FHost.MarkWork(Id, When, FieldValue(F, QStringLiteral("text")));
        },
        [&Given](TMarkGiven G) { Given = G; });
    if (!TFieldsForm::ExecuteAsync({"frmMark", tr("Mark")}, Fields, tr("Add mark"), {}, Commit,
                                   FHost.DialogParent()))
        return;
    FHost.MarkGiven(T.Id, Given);
    // The view is reloaded for every outcome but Kept.
    if (Given != TMarkGiven::Kept)
        LoadLive();
}

void TTestsPage::btnStopClick()
{
    TTestRow T;
    // Without a running selected test the button does nothing, and no box appears.
    if (!FindSelected(T) || !T.Running())
        return;
    if (!FHost.Confirm(tr("Stop test %1 on Ekovar %2? Its hits are copied and the key waveforms kept.")
                           .arg(T.Id)
                           .arg(T.AgentId)))
        return;

    // The busy cursor belongs to the call alone: it is gone before any box below appears.
    FHost.Call(
        TCallKind::Command, [Id = T.Id](TLabConnection &C) { return C.TestService().Stop(Id); },
        [this](TStopResult R) {
            // The box waits for the reload, so it appears over the updated list. A non-empty Note
            // goes on its own line after the counts.
            LoadTests([this, R] {
                const QString Note = R.Note.isEmpty() ? QString() : QStringLiteral("\r\n") + R.Note;
                Seam().MessageBox(
                    FHost.DialogParent(), TUserSeam::TBoxKind::Information,
                    tr("Test %1 stopped: %2, %3 kept.%4")
                        .arg(R.TestId)
                        .arg(CountText(R.Hits, tr("%n hit(s)", nullptr, CountForm(R.Hits))),
                             CountText(R.WavesKept, tr("%n waveform(s)", nullptr, CountForm(R.WavesKept))),
                             Note),
                    TUserSeam::TButtons::Ok);
            });
        });
}

void TTestsPage::ShowUnexpected(const std::exception &E)
{
    // what() is read as UTF-8.
    Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Error, QString::fromUtf8(E.what()),
                      TUserSeam::TButtons::Ok);
}

void TTestsPage::btnReportClick()
{
    TTestRow T;
    if (!FindSelected(T))
        return;
    // The report is built on the server. Its file is named after the test, e.g. LabReport_42.html.
    FHost.Call(
        TCallKind::Read, [Id = T.Id](TLabConnection &C) { return C.TestService().BuildReport(Id); },
        [this, Id = T.Id](QString Html) { OpenReport(QStringLiteral("LabReport_%1.html").arg(Id), Html); });
}

void TTestsPage::OpenReport(const QString &FileName, const QString &Html)
{
    QString Path;
    try {
        // The UTF-8 byte-order mark lets a viewer read the page as UTF-8. If writing fails, the
        // error is shown and nothing is opened.
        QByteArray bytes("\xEF\xBB\xBF");
        bytes += Html.toUtf8();
        Path = WritePrivateTempFile(FileName, bytes);
    } catch (const std::exception &E) {
        ShowUnexpected(E);
        return;
    }
    // When the user saves the file, the saved path goes to SetConfirmation.
    OpenWritten(FHost.DialogParent(), Path, tr("the report"), tr("Web pages (*.html);;All files (*)"),
                [this](const QString &Saved) { FHost.SetConfirmation(Saved); });
}

void TTestsPage::btnApproveClick()
{
    TTestRow T;
    // A running test has no report to approve yet.
    if (!FindSelected(T) || T.Running() || T.ReportStatus != QLatin1String("Draft"))
        return;
    FHost.Call(
        TCallKind::Command, [Id = T.Id](TLabConnection &C) { return C.QmsService().CertificatesFor(Id); },
        [this, T](QList<TLabCert> Certs) { ApproveWith(T, Certs); });
}

void TTestsPage::ApproveWith(const TTestRow &T, const QList<TLabCert> &Certs)
{
    // Choices are every certificate's caption, then OutsideScope. The first is preset, so with no
    // certificates OutsideScope is the preset.
    QStringList choices;
    for (const TLabCert &c : Certs)
        choices << c.Caption();
    choices << OutsideScope();

    // A stop time that cannot be read shows as the zero date, as the server's own clients do.
    const QDateTime stopped = UtcToDateTime(T.StoppedUtc);
    // UtcToDateTime may give an invalid value; the date then shown is 1899-12-30.
    const QDate day = stopped.isValid() ? stopped.date() : QDate(1899, 12, 30);
    const QString dateText = ShownDay(day.toString(Qt::ISODate));

    QList<TField> fields;
    fields << TField::Pick(tr("Performed under (lab certificates valid on %1)").arg(dateText),
                           choices.first(), choices, true, true)
                  .Named(QStringLiteral("cert"));
    // The conclusion starts from the test's stored one. It is a multi-line field and needs at
    // least 10 characters.
    TField conclusion = TField::Edit(tr("Conclusion"), T.Conclusion,
                                     tr("printed in the report: the result and what follows from it"), true);
    conclusion.Memo = true;
    conclusion.MinLen = 10;
    fields << conclusion.Named(QStringLiteral("conclusion"));
    fields << TField::Edit(tr("Note"), QString(),
                           tr("optional: anything the reader of the report should know"), false)
                  .Named(QStringLiteral("note"));

    qint32 Rev = 0;
    const auto commit = FHost.CommitStep<qint32>(
        [this, T, Certs](const QList<TField> &F,
                         QString &Refusal) -> std::function<qint32(TLabConnection &)> {
            TApproveRequest Req;
            Req.TestId = T.Id;
            // Every certificate is compared, so of two with the same caption the later one wins.
            for (const TLabCert &c : Certs)
                if (c.Caption().trimmed() == FieldValue(F, QStringLiteral("cert")).trimmed())
                    Req.LabCertId = c.Id;
            Req.Conclusion = FieldValue(F, QStringLiteral("conclusion"));
            Req.Note = FieldValue(F, QStringLiteral("note"));
            // The confirmation runs inside the commit step. On a no, the returned work is empty,
            // so no Approve call is made, and Refusal carries the text for the user.
            if (!FHost.Confirm(tr("Approve the report of test %1? After approval it does not change; a "
                                  "correction needs a new revision with a reason.")
                                   .arg(T.Id))) {
                Refusal = tr("Not approved yet: press Approve when ready, or Cancel.");
                return {};
            }
            return [Req](TLabConnection &C) { return C.QmsService().Approve(Req); };
        },
        [&Rev](qint32 Approved) { Rev = Approved; });
    // E.g. "Approve report TR-0042 Rev 1", with the revision as the row has it.
    const QString title = tr("Approve report %1 Rev %2").arg(ReportNo(T.Id)).arg(T.ReportRev);
    if (!TFieldsForm::ExecuteAsync({"frmApprove", title}, fields, tr("Approve"), {}, commit,
                                   FHost.DialogParent()))
        return;

    // Rev is the revision the Approve call returned. Answering Yes runs btnReportClick, which
    // reads whatever test is selected after the reload.
    LoadTests([this, Id = T.Id, Rev] {
        const QString done = tr("Report %1 Rev %2 approved. Open it?").arg(ReportNo(Id)).arg(Rev);
        if (Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Information, done,
                              TUserSeam::TButtons::YesNo) == TUserSeam::TAnswer::Yes)
            btnReportClick();
    });
}

void TTestsPage::btnReviseClick()
{
    TTestRow T;
    if (!FindSelected(T) || T.ReportStatus != QLatin1String("Approved"))
        return;

    // The reason is a multi-line field of at least 10 characters, sent with the Revise call.
    TField reason = TField::Edit(tr("Why is report %1 Rev %2 revised?").arg(ReportNo(T.Id)).arg(T.ReportRev),
                                 QString(), tr("kept in the record and printed in the next revision"), true);
    reason.Memo = true;
    reason.MinLen = 10;
    QList<TField> fields{reason.Named(QStringLiteral("reason"))};

    const auto commit =
        FHost.CommitStep([this, T](const QList<TField> &F, QString &Refusal) -> IPageHost::TWork {
            // The text names the current and the next revision: Rev 2 becomes a draft of Rev 3.
            if (!FHost.Confirm(tr("Take back the approval of %1 Rev %2? It stays in the record; the "
                                  "report becomes a draft of Rev %3.")
                                   .arg(ReportNo(T.Id))
                                   .arg(T.ReportRev)
                                   .arg(T.ReportRev + 1))) {
                Refusal = tr("Not revised: press Revise when ready, or Cancel.");
                return {};
            }
            return [Id = T.Id, Reason = FieldValue(F, QStringLiteral("reason"))](TLabConnection &C) {
                C.QmsService().Revise(Id, Reason);
            };
        });
    // The list is reloaded only when the form went through.
    if (TFieldsForm::ExecuteAsync({"frmRevise", tr("Revise approved report")}, fields, tr("Revise"), {},
                                  commit, FHost.DialogParent()))
        LoadTests();
}

void TTestsPage::btnHistoryClick()
{
    TTestRow T;
    if (!FindSelected(T))
        return;
    FHost.Call(
        TCallKind::Read, [Id = T.Id](TLabConnection &C) { return C.QmsService().Approvals(Id); },
        [this, Id = T.Id](QList<TApproval> History) {
            // History is captured by copy for the pick callback. Every entry with the chosen Rev
            // is opened, so two entries with one Rev would open two reports.
            TApprovalHistory::Show(
                Id, History,
                [this, Id, History](qint32 Rev) {
                    for (const TApproval &A : History)
                        if (A.Rev == Rev)
                            OpenApprovedReport(Id, A);
                },
                FHost.DialogParent());
        });
}

void TTestsPage::OpenApprovedReport(qint64 TestId, const TApproval &A)
{
    FHost.Call(
        TCallKind::Read,
        [TestId, Rev = A.Rev](TLabConnection &C) { return C.QmsService().ApprovedReport(TestId, Rev); },
        [this, TestId, A](QString Html) {
            // The stored page is passed through AsItStands with its approval entry and saved under
            // its revision, e.g. LabReport_42_Rev2.html.
            OpenReport(QStringLiteral("LabReport_%1_Rev%2.html").arg(TestId).arg(A.Rev),
                       TApprovalHistory::AsItStands(Html, A));
        });
}
