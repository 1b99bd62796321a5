/*
 * GUI tests of report approval, revision, approval history and report files, run on TQmsFixture. A
 * user seam records message boxes and opened files and hands out queued answers. Each test signs
 * in as a role, creates or picks a test and selects it. It scripts the next form with ScriptForm
 * and queues Yes/No answers on Seam before clicking a button, then settles. It then checks the
 * seam's texts, the approvals stored on the server and the files written under TempVorn. The
 * fixture class adds ShowHistory, and the last test calls TApprovalHistory::AsItStands directly.
 */
#include "QmsFixture.h"

#include "ApprovalHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <functional>
#include <vector>

namespace {

using TAnswer = TUserSeam::TAnswer;
using TKind = TUserSeam::TBoxKind;

// The last pick in the certificate list; approving with it stores LabCertId 0, as the second test
// checks.
const QString Outside = "Outside the scope of the laboratory's certificates";

QString No(qint64 Id)
{
    // Pads the id to at least four digits: 7 gives "TR-0007" and 12345 gives "TR-12345".
    return QString::asprintf("TR-%.4lld", static_cast<long long>(Id));
}

QByteArray FileBytes(const QString &Path)
{
    QFile F(Path);
    // A file that cannot be opened yields empty bytes, so the comparisons that follow fail.
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

class Reports : public TQmsFixture
{
protected:
    // Opens the selected test's approval history and closes it again: Look sees the dialog as it
    // opens, then, with OpenFirst, its first row is opened.
    void ShowHistory(const std::function<void(TApprovalHistory &)> &Look, bool OpenFirst)
    {
        // The hook captures Look and OpenFirst by reference; it is cleared before ShowHistory
        // returns, so the references are never used after the call.
        TApprovalHistory::SetOpenedHook([&](TApprovalHistory &H) {
            if (Look)
                Look(H);
            if (OpenFirst) {
                // Selects the first row and opens it, then closes the dialog so the button's click
                // handler can return.
                H.List()->setCurrentItem(H.List()->topLevelItem(0));
                H.OpenSelected();
            }
            H.close();
        });
        Window->tsTests->btnHistory->click();
        Settle();
        TApprovalHistory::SetOpenedHook({});
    }
};

TEST_F(Reports, ApproveUnderACertificateAfterSayingNoOnce)
{
    ASSERT_TRUE(SignInAs("approver"));
    const qint64 CertId = AddCert("QA-APPROVE-1");
    TLabCert Cert;
    // Finds the certificate by id among the search results to learn the caption that the form
    // lists.
    for (const TLabCert &C : Window->Conn()->QmsService().LabCertificates("All", "QA-APPROVE-1"))
        if (C.Id == CertId)
            Cert = C;
    ASSERT_EQ(Cert.Id, CertId);
    const qint64 Id = NewStoppedTest();
    ASSERT_TRUE(SelectTest(Id));
    const TTestRow Before = *TestRow(Id);
    ASSERT_EQ(Before.ReportStatus, "Draft");
    ASSERT_TRUE(Window->tsTests->btnApprove->isEnabled());

    const QString Question =
        QString("Approve the report of test %1? After approval it does not change; a correction "
                "needs a new revision with a reason.")
            .arg(Id);
    QStringList StatusAfterNo;
    bool OpenAfterNo = false;
    // First a 9-character conclusion is rejected with OK disabled. Then a valid conclusion and an
    // empty note are entered. The first OK meets the queued No, which leaves the form open with a
    // status line; the second OK meets Yes.
    ScriptForm([&](TFieldsForm &Form) {
        EXPECT_EQ(Form.windowTitle(), QString("Approve report %1 Rev %2").arg(No(Id)).arg(Before.ReportRev));
        const QList<TField> F = Form.CurrentFields();
        EXPECT_TRUE(F[0].Caption.startsWith("Performed under (lab certificates valid on "))
            << F[0].Caption.toStdString();
        EXPECT_TRUE(F[0].Picks.contains(Cert.Caption()));
        EXPECT_EQ(F[0].Picks.last(), Outside);
        EXPECT_EQ(F[0].Value, F[0].Picks.first());
        Form.SetInputText(0, Cert.Caption());
        Form.SetInputText(1, "too short"); // 9 characters
        EXPECT_EQ(Form.StatusText(), "Conclusion: at least 10 characters.");
        EXPECT_FALSE(Form.OkEnabled());
        Form.SetInputText(1, "No active sources above the acceptance level.");
        Form.SetInputText(2, "");
        Form.PressOk(); // answered No
        StatusAfterNo << Form.StatusText();
        OpenAfterNo = Form.isVisible();
        Form.PressOk(); // answered Yes
    });
    // The answers are used in order: No to the first confirmation, Yes to the second, and Yes to
    // the "Open it?" question after approval.
    Seam.QueueAnswer(TAnswer::No);
    Seam.QueueAnswer(TAnswer::Yes);
    Seam.QueueAnswer(TAnswer::Yes); // open the approved report
    Window->tsTests->btnApprove->click();
    Settle();

    EXPECT_TRUE(LeftOpen.isEmpty());
    EXPECT_EQ(StatusAfterNo, QStringList{"Not approved yet: press Approve when ready, or Cancel."});
    EXPECT_TRUE(OpenAfterNo);
    // The same question is asked once for each OK press.
    EXPECT_EQ(Seam.Texts(TKind::Confirmation), (QStringList{Question, Question}));

    const QList<TApproval> History = Window->Conn()->QmsService().Approvals(Id);
    ASSERT_FALSE(History.isEmpty());
    const TApproval &Last = History.last();
    EXPECT_EQ(Last.LabCertId, CertId);
    // The information text uses the revision stored with the newest approval.
    EXPECT_EQ(Seam.Texts(TKind::Information),
              QStringList{QString("Report %1 Rev %2 approved. Open it?").arg(No(Id)).arg(Last.Rev)});

    // The row follows the server, and the report opened is the one written just now.
    ASSERT_NE(TestRow(Id), nullptr);
    EXPECT_EQ(TestRow(Id)->ReportStatus, "Approved");
    // The report is written to TempVorn as LabReport_<id>.html and opened from there.
    const QString ReportFile = TempVorn() + QString("/LabReport_%1.html").arg(Id);
    EXPECT_EQ(Seam.OpenedFiles, QStringList{ReportFile});
    const QByteArray Bytes = FileBytes(ReportFile);
    // The file must start with the byte order mark; on failure its first 16 bytes are printed in
    // hex.
    EXPECT_TRUE(Bytes.startsWith("\xEF\xBB\xBF")) << Bytes.left(16).toHex().toStdString();
    EXPECT_NE(Bytes.indexOf(No(Id).toUtf8()), -1);
    // Once approved, Approve turns off and Revise turns on.
    EXPECT_FALSE(Window->tsTests->btnApprove->isEnabled());
    EXPECT_TRUE(Window->tsTests->btnRevise->isEnabled());
}

TEST_F(Reports, ApproveOutsideAnyCertificateThenRevise)
{
    ASSERT_TRUE(SignInAs("approver"));
    const qint64 Id = NewStoppedTest();
    ASSERT_TRUE(SelectTest(Id));
    // The revision before approval, compared with the approved one at the end.
    const qint32 Rev = TestRow(Id)->ReportRev;

    ScriptForm([&](TFieldsForm &Form) {
        Form.SetInputText(0, Outside);
        Form.SetInputText(1, "Vessel accepted without further testing.");
        Form.SetInputText(2, "Customer witness present");
        Form.PressOk();
        WaitForCommit(Form);
    });
    Seam.QueueAnswer(TAnswer::Yes);
    // The second answer declines opening the report, so no file is opened.
    Seam.QueueAnswer(TAnswer::No); // do not open it
    Window->tsTests->btnApprove->click();
    Settle();
    const QList<TApproval> History = Window->Conn()->QmsService().Approvals(Id);
    ASSERT_FALSE(History.isEmpty());
    // Approving under Outside stores no certificate id (0), and the third field becomes the
    // approval's note.
    EXPECT_EQ(History.last().LabCertId, 0);
    EXPECT_EQ(History.last().Note, "Customer witness present");
    EXPECT_TRUE(Seam.OpenedFiles.isEmpty());
    ASSERT_EQ(TestRow(Id)->ReportStatus, "Approved");
    const qint32 Approved = TestRow(Id)->ReportRev;
    EXPECT_EQ(Approved, History.last().Rev);

    // Clears the seam so only the revision's dialogs are counted below.
    Seam.Clear();
    const QString Caption = QString("Why is report %1 Rev %2 revised?").arg(No(Id)).arg(Approved);
    QStringList Seen;
    // "typo" has 4 characters, under the 10 required, so the status names the field caption and
    // the rule.
    ScriptForm([&](TFieldsForm &Form) {
        EXPECT_EQ(Form.windowTitle(), "Revise approved report");
        Form.SetInputText(0, "typo");
        Seen << Form.StatusText();
        Form.SetInputText(0, "The vessel number was wrong.");
        Form.PressOk(); // No
        Seen << Form.StatusText();
        Form.PressOk(); // Yes
    });
    Seam.QueueAnswer(TAnswer::No);
    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsTests->btnRevise->click();
    Settle();

    EXPECT_EQ(Seen, (QStringList{Caption + ": at least 10 characters.",
                                 "Not revised: press Revise when ready, or Cancel."}));
    // The question names the approved revision and the next one; for example, Approved 1 means the
    // draft becomes Rev 2.
    const QString Question =
        QString("Take back the approval of %1 Rev %2? It stays in the record; the report becomes "
                "a draft of Rev %3.")
            .arg(No(Id))
            .arg(Approved)
            .arg(Approved + 1);
    EXPECT_EQ(Seam.Texts(TKind::Confirmation), (QStringList{Question, Question}));
    EXPECT_TRUE(Seam.Texts(TKind::Information).isEmpty());
    ASSERT_NE(TestRow(Id), nullptr);
    EXPECT_EQ(TestRow(Id)->ReportStatus, "Draft");
    EXPECT_EQ(TestRow(Id)->ReportRev, Approved + 1);
    EXPECT_GE(Approved, Rev);
    EXPECT_EQ(Window->Conn()->QmsService().Approvals(Id).last().RevisedReason,
              "The vessel number was wrong.");
}

// A test that still records has no report to approve: nothing is offered and nothing opens.
TEST_F(Reports, ARunningTestCannotBeApproved)
{
    ASSERT_TRUE(SignInAs("approver"));
    const TTestRow *Running = nullptr;
    // Keeps the last test in the list that is still running with a draft report.
    for (const TTestRow &T : Window->tsTests->Tests())
        if (T.Running() && T.ReportStatus == "Draft")
            Running = &T;
    ASSERT_NE(Running, nullptr) << "the demo keeps one test running";
    ASSERT_TRUE(SelectTest(Running->Id));
    EXPECT_FALSE(Window->tsTests->btnApprove->isEnabled());

    const int Forms = int(FormTitles.size());
    // Emits clicked directly, bypassing the disabled button; an unchanged form count shows the
    // handler itself opens nothing.
    QMetaObject::invokeMethod(Window->tsTests->btnApprove, "clicked"); // even if the click got through
    Settle();
    EXPECT_EQ(FormTitles.size(), Forms);
}

TEST_F(Reports, ARefusedApprovalKeepsTheDialogOpenWithTheServersReason)
{
    ASSERT_TRUE(SignInAs("approver"));
    const qint64 Cert = AddCert("QA-REFUSE-1");
    QString Caption;
    for (const TLabCert &C : Window->Conn()->QmsService().LabCertificates("All", "QA-REFUSE-1"))
        Caption = C.Caption();
    ASSERT_FALSE(Caption.isEmpty());
    const qint64 Id = NewStoppedTest();
    ASSERT_TRUE(SelectTest(Id));

    QString Shown;
    // Retires the certificate through a second connection between filling the form and pressing
    // OK, so the server refuses the approval.
    ScriptForm([&](TFieldsForm &Form) {
        Form.SetInputText(0, Caption);
        Form.SetInputText(1, "Accepted as tested, no indications.");
        // Behind the dialog, another desk retires the certificate it names.
        TLabConnection Other(BaseUrl());
        Other.Login("approver", SeedPassword());
        Other.QmsService().SetRetired(Cert, true);
        Form.PressOk();
        WaitForCommit(Form);
        Shown = Form.StatusText();
        // After the refusal the form stays visible with the server's reason, and Cancel then
        // closes it.
        EXPECT_TRUE(Form.isVisible());
        Form.PressCancel();
    });
    // One Yes, for the single confirmation before the refused request.
    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsTests->btnApprove->click();
    Settle();
    EXPECT_TRUE(Shown.startsWith("Certificate QA-REFUSE-1 cannot be named for test " + QString::number(Id) +
                                 ": it is retired"))
        << Shown.toStdString();
    EXPECT_TRUE(Seam.Texts(TKind::Information).isEmpty()); // no "approved" question after a cancel
    EXPECT_EQ(TestRow(Id)->ReportStatus, "Draft");
}

TEST_F(Reports, ReportIsWrittenWithAByteOrderMarkAndOverwritten)
{
    ASSERT_TRUE(SignInAs("viewer"));
    const TTestRow *Stopped = nullptr;
    // Keeps the last stopped test in the list; a viewer can still build its report.
    for (const TTestRow &T : Window->tsTests->Tests())
        if (!T.Running())
            Stopped = &T;
    ASSERT_NE(Stopped, nullptr);
    const qint64 Id = Stopped->Id;
    ASSERT_TRUE(SelectTest(Id));
    const QString Path = TempVorn() + QString("/LabReport_%1.html").arg(Id);
    {
        QDir().mkpath(TempVorn());
        QFile Old(Path);
        ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
        // Fills the old file with 200000 'x' bytes; if the file were not truncated, its tail would
        // remain and the exact comparison below would fail.
        Old.write(QByteArray(200000, 'x')); // longer than any report: a leftover tail would show
    }

    Window->tsTests->btnReport->click();
    Settle();
    EXPECT_EQ(Seam.OpenedFiles, QStringList{Path});
    const QByteArray Bytes = FileBytes(Path);
    const QString Html = Window->Conn()->TestService().BuildReport(Id);
    // The file holds exactly the byte order mark followed by the UTF-8 of the report the server
    // builds.
    EXPECT_EQ(Bytes, QByteArray("\xEF\xBB\xBF") + Html.toUtf8());
    // The folder must not be readable by group or others.
    EXPECT_EQ(QFileInfo(TempVorn()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(Reports, ReportIntoAFolderThatIsALinkShowsTheErrorAndOpensNothing)
{
    ASSERT_TRUE(SignInAs("viewer"));
    QTemporaryDir Elsewhere;
    // Makes TempVorn a symbolic link to another temporary folder before any report is written.
    ASSERT_TRUE(QFile::link(Elsewhere.path(), TempVorn()));
    const TTestRow *Stopped = nullptr;
    for (const TTestRow &T : Window->tsTests->Tests())
        if (!T.Running())
            Stopped = &T;
    ASSERT_NE(Stopped, nullptr);
    ASSERT_TRUE(SelectTest(Stopped->Id));

    Window->tsTests->btnReport->click();
    Settle();
    EXPECT_TRUE(Seam.OpenedFiles.isEmpty());
    const QStringList Errors = Seam.Texts(TKind::Error);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_NE(Errors[0].indexOf("is a link"), -1) << Errors[0].toStdString();
    // Nothing, hidden files included, may have been written through the link.
    EXPECT_TRUE(QDir(Elsewhere.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace

// The history of a report approved, taken back and approved again: one row a revision, the one
// taken back says by whom and why, and opening a row shows that revision's own document.
TEST_F(Reports, HistoryShowsEveryRevisionAndOpensItsDocument)
{
    ASSERT_TRUE(SignInAs("approver"));
    const qint64 Id = NewStoppedTest();
    ASSERT_TRUE(SelectTest(Id));

    // No approvals yet: the dialog says so.
    QString EmptyText;
    // -1 tells a hook that never ran apart from an empty list.
    int EmptyRows = -1;
    ShowHistory(
        [&](TApprovalHistory &H) {
            // Empty() may be null; its text is taken only when the label exists and is shown.
            EmptyText = H.Empty() && H.Empty()->isVisible() ? H.Empty()->text() : QString();
            EmptyRows = H.List()->topLevelItemCount();
        },
        false);
    EXPECT_FALSE(EmptyText.isEmpty());
    EXPECT_EQ(EmptyRows, 0);

    // A second connection approves, takes back and approves again through the service; Refresh
    // then makes the window reload.
    TLabConnection Desk(BaseUrl());
    Desk.Login("approver", SeedPassword());
    TApproveRequest Req;
    Req.TestId = Id;
    Req.Conclusion = "Accepted as tested, no indications.";
    const qint32 First = Desk.QmsService().Approve(Req);
    Desk.QmsService().Revise(Id, "The vessel number was wrong.");
    // The multi-line conclusion checks that the cell joins it onto one line while the tooltip
    // keeps it whole.
    const QString Again = "Accepted after the vessel number was corrected.\nNo indications above the "
                          "evaluation threshold on any of the eight channels during the final hold.";
    Req.Conclusion = Again;
    const qint32 Second = Desk.QmsService().Approve(Req);
    Window->tsTests->btnRefresh->click();
    Settle();

    QStringList Rows, Conclusions, Tips;
    ShowHistory(
        [&](TApprovalHistory &H) {
            for (int Row = 0; Row < H.List()->topLevelItemCount(); ++Row) {
                QStringList Cells;
                for (int C = 0; C < H.List()->columnCount(); ++C) {
                    const QTreeWidgetItem *Item = H.List()->topLevelItem(Row);
                    Cells << Item->text(C);
                    // The Conclusion column is found by its header text, not by position.
                    if (H.List()->headerItem()->text(C) == "Conclusion") {
                        Conclusions << Item->text(C);
                        Tips << Item->toolTip(C);
                    }
                }
                Rows << Cells.join(" | ");
            }
        },
        true);

    // Two approvals, the first taken back, give exactly two rows.
    ASSERT_EQ(Rows.size(), 2) << Rows.join("\n").toStdString();
    EXPECT_TRUE(Rows.join("\n").contains("The vessel number was wrong.")) << Rows.join("\n").toStdString();
    // Each revision shows what it was approved with: on one line in the cell, whole in its tooltip.
    EXPECT_EQ(Conclusions,
              (QStringList{"Accepted as tested, no indications.", QString(Again).replace('\n', ' ')}));
    EXPECT_EQ(Tips, (QStringList{"Accepted as tested, no indications.", Again}));
    ASSERT_EQ(Seam.OpenedFiles.size(), 1);
    const QString Opened = Seam.OpenedFiles[0];
    // The first row is the first revision (its conclusion above), so its document is the one opened.
    ASSERT_NE(First, Second);
    // Opening the first row writes that revision's own file, named with its revision number.
    EXPECT_TRUE(Opened.endsWith(QString("LabReport_%1_Rev%2.html").arg(Id).arg(First)))
        << Opened.toStdString();
    QFile File(Opened);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    EXPECT_TRUE(File.readAll().startsWith("\xEF\xBB\xBF"));
}

// When no program opens a file just written, the person is told where it is and may save a copy.
TEST_F(Reports, AFileNoProgramOpensIsNamedAndCanBeSavedElsewhere)
{
    ASSERT_TRUE(SignInAs("approver"));
    const qint64 Id = NewStoppedTest();
    const qint64 CertId = AddCert("QA-NOPROG-1");
    // Attaches a small PDF scan to the certificate so the scan case has a file to open.
    Window->Conn()->QmsService().SetScan(CertId, "scan.pdf", QByteArray("%PDF-1.4 scan"));
    TApproveRequest Req;
    Req.TestId = Id;
    Req.Conclusion = "Accepted as tested, no indications.";
    // Approves directly so that the history case has a revision to open.
    const qint32 Rev = Window->Conn()->QmsService().Approve(Req);
    Window->tsTests->btnRefresh->click();
    Settle();

    // Each case opens one kind of file and names the file expected in the private folder.
    struct TCase
    {
        const char *Name;
        std::function<void()> Open;
        QString Written; // the file's name in the private folder
    };
    const std::vector<TCase> Cases = {
        {"report",
         [&] {
             ASSERT_TRUE(SelectTest(Id));
             Window->tsTests->btnReport->click();
         },
         QString("LabReport_%1.html").arg(Id)},
        {"approved revision",
         [&] {
             ASSERT_TRUE(SelectTest(Id));
             ShowHistory({}, true);
         },
         QString("LabReport_%1_Rev%2.html").arg(Id).arg(Rev)},
        {"scan",
         [&] {
             ShowTab(Window->tsQms);
             Settle();
             ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-NOPROG-1"));
             Window->tsQms->btnScanOpen->click();
         },
         QString("Cert_%1.pdf").arg(CertId)},
    };
    QTemporaryDir Out;
    // Each case runs twice, declining and then accepting a copy, six runs in all.
    for (const TCase &C : Cases)
        for (const bool SaveCopy : {false, true}) {
            SCOPED_TRACE(std::string(C.Name) + (SaveCopy ? ", saved" : ", not saved"));
            Seam.Clear();
            // With OpenResult false the seam reports that no program opened the file, which brings
            // up the warning.
            Seam.OpenResult = false;
            const QString Copy = Out.filePath(QString("%1-%2").arg(SaveCopy).arg(C.Written));
            Seam.QueueAnswer(SaveCopy ? TAnswer::Yes : TAnswer::No);
            if (SaveCopy)
                Seam.QueueFileName(Copy);
            C.Open();
            Settle();
            const QString Path = TempVorn() + "/" + C.Written;
            ASSERT_EQ(Seam.OpenedFiles, QStringList{Path});
            const QStringList Said = Seam.Texts(TKind::Warning);
            ASSERT_EQ(Said.size(), 1);
            EXPECT_TRUE(Said[0].startsWith("No program on this computer opened")) << Said[0].toStdString();
            EXPECT_NE(Said[0].indexOf(Path), -1) << Said[0].toStdString();
            EXPECT_TRUE(Said[0].endsWith("Save a copy with \"Save as...\"?")) << Said[0].toStdString();
            // Every queued answer, and the queued file name when saving, must have been used.
            EXPECT_EQ(Seam.PendingAnswers(), 0);
            EXPECT_EQ(QFileInfo::exists(Copy), SaveCopy);
            if (SaveCopy) {
                // The save dialog suggests the written file's own name, and the copy matches its
                // bytes.
                EXPECT_EQ(Seam.SaveDefaults, QStringList{C.Written});
                EXPECT_EQ(FileBytes(Copy), FileBytes(Path));
                EXPECT_NE(StatusLine().indexOf(Copy), -1) << StatusLine().toStdString();
            }
        }
    // Puts opening back to succeeding for whatever runs after this test.
    Seam.OpenResult = true;
}

TEST(ApprovedRevision, OneTakenBackSaysSoAtItsTopInsteadOfApproved)
{
    // AsItStands leaves an in-force revision unchanged. For one taken back, it puts the banner
    // right after <main> and swaps the APPROVED badge for TAKEN BACK. Without <main> the banner
    // goes after <body>, and a bare fragment gets it in front.
    const QString Stored = "<html><head><title>TR-0007 Rev 1</title></head><body><main><h1>Acoustic emission "
                           "test report TR-0007 Rev 1 <span class=\"badge approved\">APPROVED</span></h1>"
                           "<p>rest</p></main></body></html>";
    TApproval InForce;
    InForce.Rev = 1;
    InForce.ApprovedBy = "Approver";
    TApproval Back = InForce;
    Back.RevisedUtc = "2026-12-13 19:02:45";
    // The angle brackets in the name must come out escaped in the banner as &lt; and &gt;.
    Back.RevisedBy = "Quality <Manager>";
    Back.RevisedReason = "The vessel number was wrong.";
    const QString Banner = "<p class=\"banner\">Taken back on 2026-12-13 19:02:45 UTC by Quality "
                           "&lt;Manager&gt;: The vessel number was wrong.</p>";
    struct TCase
    {
        const char *Name;
        QString Html;
        TApproval A;
        QString Expected;
    };
    const std::vector<TCase> Cases = {
        {"in force", Stored, InForce, Stored},
        {"taken back", Stored, Back,
         QString(Stored)
             .replace("<main>", "<main>" + Banner)
             .replace("<span class=\"badge approved\">APPROVED</span>",
                      "<span class=\"badge draft\">TAKEN BACK</span>")},
        {"a page without main", "<body><p>x</p></body>", Back, "<body>" + Banner + "<p>x</p></body>"},
        {"a bare fragment", "<p>x</p>", Back, Banner + "<p>x</p>"},
    };
    for (const TCase &C : Cases) {
        const QString Got = TApprovalHistory::AsItStands(C.Html, C.A);
        EXPECT_EQ(Got, C.Expected) << C.Name;
        // The in-force case keeps its APPROVED badge, so only taken-back cases check that it is
        // gone.
        if (C.A.RevisedBy.isEmpty())
            continue;
        EXPECT_EQ(Got.indexOf(">APPROVED<"), -1) << C.Name;
    }
}
