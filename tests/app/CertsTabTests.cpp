/*
 * Drives the lab-certificate tab of the main window through the QMS fixture. Each test signs in
 * under a role, shows the tab, scripts the certificate form or queues answers and file names on
 * the scripted seam, clicks a button, and calls Settle before reading results. Results are read
 * through status text, the seam's recorded boxes and opened files, and tree cells addressed by the
 * column enum. The tests cover add and edit with date checks, the company field for a user without
 * a company, retire and restore, deletion guarded by report use, scan attach and open, refused
 * scan types, unreadable attachments, and search and state filtering.
 */
#include "QmsFixture.h"
#include "Accessible.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

namespace {

using TAnswer = TUserSeam::TAnswer;
using TKind = TUserSeam::TBoxKind;

// Column indexes of the certificate tree, as passed to Cell and to QTreeWidgetItem::text. cNo is 0
// and cCompany is 9.
enum
{
    cNo,
    cTitle,
    cIssuer,
    cScope,
    cIssued,
    cUntil,
    cState,
    cReports,
    cScan,
    cCompany
};

// Yields an empty array when the file cannot be opened, so a comparison with the expected bytes
// fails instead of reading nothing silently.
QByteArray FileBytes(const QString &Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// 768 bytes: each value from 0 to 255, three times in order. Any byte that is lost, altered or
// reordered on the round trip shows up in the comparison.
QByteArray EveryByte()
{
    QByteArray Data;
    for (int Round = 0; Round < 3; ++Round)
        for (int B = 0; B < 256; ++B)
            Data.append(char(B));
    return Data;
}

class Certificates : public TQmsFixture
{
protected:
    // Writes Data into the fixture's temporary folder and returns the path. A failed open is only
    // a non-fatal expectation, so the path is still returned.
    QString WriteFile(const QString &Name, const QByteArray &Data)
    {
        const QString Path = FFiles.filePath(Name);
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Data);
        return Path;
    }
    // The temporary folder is removed together with the fixture.
    QTemporaryDir FFiles;
};

TEST_F(Certificates, AddRefusesDatesOutOfOrderThenEdits)
{
    ASSERT_TRUE(SignInAs("approver"));
    ShowTab(Window->tsQms);
    Settle();
    // The status line gives the number of certificates listed.
    EXPECT_EQ(StatusLine(), QString("%1 certificates").arg(Window->tsQms->lvCerts->topLevelItemCount()));

    QStringList Seen;
    // The script runs when the form opens, so it is registered before the click that opens it.
    ScriptForm([&](TFieldsForm &Form) {
        EXPECT_EQ(Form.windowTitle(), "Add lab certificate");
        // Seven fields for a user who has a company. The company test below shows eight for one
        // who has none.
        EXPECT_EQ(Form.FieldCount(), 7);
        // Fields 0 to 5 are filled with issued and valid-until on the same day. That must be
        // refused, because valid-until has to come strictly after issued.
        const QMap<int, QString> Inputs{{0, "QA-ADD-1"},    {1, "Accreditation"}, {2, "ANAB"},
                                        {3, "AE of tanks"}, {4, "2024-05-01"},    {5, "2024-05-01"}};
        for (auto It = Inputs.begin(); It != Inputs.end(); ++It)
            Form.SetInputText(It.key(), It.value());
        // Records the status text and the OK state after the same-day dates, then the OK state
        // again after valid-until is moved one day later.
        Seen << Form.StatusText() << (Form.OkEnabled() ? "enabled" : "disabled");
        Form.SetInputText(5, "2024-05-02");
        Seen << (Form.OkEnabled() ? "enabled" : "disabled");
        Form.PressOk();
        // Waits for the form to commit before the script returns, so the click below returns only
        // after the save.
        WaitForCommit(Form);
    });
    Window->tsQms->btnCertAdd->click();
    Settle();
    EXPECT_EQ(Seen, (QStringList{"\"Valid until\" must be after \"Issued\".", "disabled", "enabled"}));
    ASSERT_GE(RowOf(Window->tsQms->lvCerts, "QA-ADD-1"), 0);
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-ADD-1", cIssued), "2024-05-01");
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-ADD-1", cUntil), "2024-05-02");
    // Valid-until already lies in the past, so the new certificate is listed as Expired. After the
    // edit moves it far ahead, it is Active.
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-ADD-1", cState), "Expired");
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-ADD-1", cReports), "0");
    // The company comes from the signed-in session and is not typed.
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-ADD-1", cCompany), Window->Conn()->Session().Company);

    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-ADD-1"));
    ScriptForm([&](TFieldsForm &Form) {
        EXPECT_EQ(Form.windowTitle(), "Edit certificate QA-ADD-1");
        // The edit form is filled from the selected certificate: title at index 1, issued at index
        // 4.
        const QList<TField> F = Form.CurrentFields();
        EXPECT_EQ(F[1].Value, "Accreditation");
        EXPECT_EQ(F[4].Value, "2024-05-01");
        Form.SetInputText(1, "Accreditation (renewed)");
        Form.SetInputText(5, "2099-01-31");
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsQms->btnCertEdit->click();
    Settle();
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-ADD-1", cTitle), "Accreditation (renewed)");
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-ADD-1", cState), "Active");
    // The reload after the edit updates the rows in place: the edited certificate stays selected.
    const QList<QTreeWidgetItem *> Selected = Window->tsQms->lvCerts->selectedItems();
    ASSERT_EQ(Selected.size(), 1);
    EXPECT_EQ(Selected[0]->text(0), "QA-ADD-1");
    EXPECT_TRUE(Window->tsQms->btnCertEdit->isEnabled());
}

TEST_F(Certificates, AUserWithoutACompanyNamesTheCompany)
{
    ASSERT_TRUE(SignInAs("admin"));
    // Precondition: this admin has no company, which is what adds the eighth, required Company
    // field.
    ASSERT_TRUE(Window->Conn()->Session().Company.isEmpty());
    ShowTab(Window->tsQms);
    Settle();
    ScriptForm([&](TFieldsForm &Form) {
        ASSERT_EQ(Form.FieldCount(), 8);
        const TField Company = Form.CurrentFields()[7];
        EXPECT_EQ(Company.Caption, "Company");
        EXPECT_TRUE(Company.Required);
        // The companies of the certificates listed, to choose from; a new one may still be typed.
        EXPECT_EQ(Company.Picks, QStringList({"ACME Pressure Testing", "Borealis Tanks"}));
        EXPECT_FALSE(Company.Fixed);
        const QMap<int, QString> Inputs{{0, "QA-CO-1"},      {1, "Customer approval"},
                                        {2, "the customer"}, {3, "AE of LPG spheres"},
                                        {4, "2025-01-01"},   {5, "2030-01-01"}};
        for (auto It = Inputs.begin(); It != Inputs.end(); ++It)
            Form.SetInputText(It.key(), It.value());
        // With every other field filled, Company is the only one named as missing.
        EXPECT_EQ(Form.StatusText(), "Still to fill in: Company.");
        // Typed in other letters, it is still the known company.
        Form.SetInputText(7, " borealis TANKS");
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsQms->btnCertAdd->click();
    Settle();
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-CO-1", cCompany), "Borealis Tanks");
}

TEST_F(Certificates, RetireAsksFirstRestoreAsksNothing)
{
    ASSERT_TRUE(SignInAs("approver"));
    AddCert("QA-RET-1");
    ShowTab(Window->tsQms);
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-RET-1"));
    EXPECT_EQ(a11y::PlainCaption(Window->tsQms->btnCertRetire->text()), "Retire");

    // Answering No to the confirmation leaves the certificate Active.
    Seam.QueueAnswer(TAnswer::No);
    Window->tsQms->btnCertRetire->click();
    Settle();
    EXPECT_EQ(
        Seam.Texts(TKind::Confirmation),
        QStringList{
            "Retire certificate QA-RET-1? Reports approved under it keep it; new reports cannot use it."});
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-RET-1", cState), "Active");

    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsQms->btnCertRetire->click();
    Settle();
    // Answering Yes retires it, and the button's caption turns to Restore for the retired row.
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-RET-1", cState), "Retired");

    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-RET-1"));
    EXPECT_EQ(a11y::PlainCaption(Window->tsQms->btnCertRetire->text()), "Restore");
    // Restore shows no box at all, so the number of boxes stays the same.
    const qsizetype Boxes = Seam.Boxes.size();
    Window->tsQms->btnCertRetire->click();
    Settle();
    EXPECT_EQ(Seam.Boxes.size(), Boxes);
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-RET-1", cState), "Active");
}

TEST_F(Certificates, DeleteOfACertificateReportsUseSaysSoBeforeAskingAndAsksWithNoTheDefault)
{
    ASSERT_TRUE(SignInAs("approver"));
    // The first certificate gets one approved report through a direct service call, before the tab
    // is shown, so its report count is loaded with the list.
    const qint64 Used = AddCert("QA-DEL-1");
    AddCert("QA-DEL-2");
    TApproveRequest Req;
    Req.TestId = NewStoppedTest();
    Req.LabCertId = Used;
    Req.Conclusion = "Accepted as tested, no indications.";
    Window->Conn()->QmsService().Approve(Req);
    ShowTab(Window->tsQms);
    Settle();
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-DEL-1", cReports), "1");

    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-DEL-1"));
    // Yes is queued but must stay unused: deletion of a certificate in use is refused with
    // information only, which leaves one pending answer.
    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsQms->btnCertDelete->click();
    Settle();
    // Nothing is asked that the server would then refuse.
    EXPECT_TRUE(Seam.Texts(TKind::Confirmation).isEmpty());
    EXPECT_EQ(
        Seam.Texts(TKind::Information),
        QStringList{"Certificate QA-DEL-1 is named in 1 approved report and cannot be deleted: retire it "
                    "instead."});
    EXPECT_TRUE(Seam.Texts(TKind::Warning).isEmpty());
    EXPECT_EQ(Seam.PendingAnswers(), 1);
    // Clears the recorded boxes and answers, so the two boxes checked below belong only to the
    // second certificate.
    Seam.Clear();
    EXPECT_GE(RowOf(Window->tsQms->lvCerts, "QA-DEL-1"), 0);

    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-DEL-2"));
    Seam.QueueAnswer(TAnswer::No);
    Window->tsQms->btnCertDelete->click();
    Settle();
    EXPECT_GE(RowOf(Window->tsQms->lvCerts, "QA-DEL-2"), 0);
    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsQms->btnCertDelete->click();
    Settle();
    EXPECT_EQ(RowOf(Window->tsQms->lvCerts, "QA-DEL-2"), -1);
    // Two confirmations: the first refused, the second accepted. Both carry the same text and the
    // No/Yes buttons.
    ASSERT_EQ(Seam.Boxes.size(), 2);
    for (const TScriptedSeam::TShownBox &B : Seam.Boxes) {
        EXPECT_EQ(B.Text, "Delete certificate QA-DEL-2 from the directory?");
        EXPECT_EQ(B.Buttons, TUserSeam::TButtons::NoYes); // No is the default
    }
}

TEST_F(Certificates, ScanRoundTripIsByteForByte)
{
    ASSERT_TRUE(SignInAs("approver"));
    const qint64 Id = AddCert("QA-SCAN-1");
    ShowTab(Window->tsQms);
    Settle();

    // Without a scan: a note, and nothing fetched or opened.
    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-SCAN-1"));
    Window->tsQms->btnScanOpen->click();
    Settle();
    EXPECT_EQ(Seam.Texts(TKind::Information),
              QStringList{"Certificate QA-SCAN-1 has no scan yet (\"Attach scan...\")."});
    EXPECT_TRUE(Seam.OpenedFiles.isEmpty());

    const QByteArray Data = EveryByte();
    // The upper-case extension is kept in the Scan column as chosen. Opening writes the scan as
    // Cert_<id> with a lower-case extension.
    Seam.QueueFileName(WriteFile("Audit.PDF", Data));
    Window->tsQms->btnScanAttach->click();
    Settle();
    EXPECT_EQ(Seam.FileDialogTitles, QStringList{"Scan of certificate QA-SCAN-1"});
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-SCAN-1", cScan), "Audit.PDF");

    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-SCAN-1"));
    Window->tsQms->btnScanOpen->click();
    Settle();
    // The opened copy lives in the folder TempVorn returns, named from the certificate id.
    const QString Path = TempVorn() + QString("/Cert_%1.pdf").arg(Id);
    EXPECT_EQ(Seam.OpenedFiles, QStringList{Path});
    EXPECT_EQ(FileBytes(Path), Data);
}

TEST_F(Certificates, OnlyScanTypesOfTheAttachFilterAreOpened)
{
    ASSERT_TRUE(SignInAs("approver"));
    const qint64 Id = AddCert("QA-SCAN-2");
    ShowTab(Window->tsQms);
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-SCAN-2"));
    // The attach dialog's filter does not decide what may be attached. A file of a non-scan type
    // is stored, and only opening it is refused.
    Seam.QueueFileName(WriteFile("launch.DESKTOP", "[Desktop Entry]\nExec=true\n"));
    Window->tsQms->btnScanAttach->click();
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-SCAN-2"));

    Window->tsQms->btnScanOpen->click();
    Settle();
    // The copy is written under its lower-case extension but not opened. The single warning names
    // that path, so the person can find the file.
    const QString Path = TempVorn() + QString("/Cert_%1.desktop").arg(Id);
    EXPECT_TRUE(Seam.OpenedFiles.isEmpty());
    const QStringList Notes = Seam.Texts(TKind::Warning);
    ASSERT_EQ(Notes.size(), 1);
    EXPECT_NE(Notes[0].indexOf(Path), -1) << Notes[0].toStdString();
    EXPECT_EQ(FileBytes(Path), QByteArray("[Desktop Entry]\nExec=true\n"));
}

TEST_F(Certificates, AttachCancelledOrUnreadableSendsNothing)
{
    ASSERT_TRUE(SignInAs("approver"));
    AddCert("QA-SCAN-3");
    ShowTab(Window->tsQms);
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "QA-SCAN-3"));
    Window->tsQms->btnScanAttach->click(); // nothing queued: the dialog is cancelled
    Settle();
    // A path to a file that does not exist gives one error box.
    Seam.QueueFileName(FFiles.filePath("gone.pdf"));
    Window->tsQms->btnScanAttach->click();
    Settle();
    EXPECT_EQ(Seam.Texts(TKind::Error).size(), 1);
    // A FIFO chosen as the scan is named at once, not waited on.
    const QString Fifo = FFiles.filePath("pipe.pdf");
    // Creates a named pipe with owner-only read and write. Reading it as a file would block, which
    // is why it must be refused at once.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    Seam.QueueFileName(Fifo);
    Window->tsQms->btnScanAttach->click();
    Settle();
    ASSERT_EQ(Seam.Texts(TKind::Error).size(), 2);
    EXPECT_EQ(Seam.Texts(TKind::Error).last(),
              "Cannot read " + Fifo + ": it is a named pipe (FIFO), not a file");
    // A 0-byte file is refused with a reason, not sent.
    const QString Empty = WriteFile("empty.pdf", QByteArray());
    Seam.QueueFileName(Empty);
    Window->tsQms->btnScanAttach->click();
    Settle();
    EXPECT_EQ(Seam.Texts(TKind::Warning),
              QStringList{Empty + " is empty (0 bytes) and was not attached: choose the scan itself."});
    // Refreshing confirms that none of the failed or refused attachments reached the stored
    // certificate: the Scan cell is still empty.
    Window->tsQms->btnCertRefresh->click();
    Settle();
    EXPECT_EQ(Cell(Window->tsQms->lvCerts, "QA-SCAN-3", cScan), "");
}

TEST_F(Certificates, TypingDoesNotReloadEnterDoesAndTheStateReloadsAtOnce)
{
    ASSERT_TRUE(SignInAs("approver"));
    AddCert("QA-FIND-1");
    ShowTab(Window->tsQms);
    Settle();
    const int All = Window->tsQms->lvCerts->topLevelItemCount();
    ASSERT_GT(All, 1);

    // Typed text with surrounding spaces does not reload by itself. Return does, and the trimmed
    // lower-case text then finds the upper-case number.
    QTest::keyClicks(Window->tsQms->edSearch, "  qa-find  ");
    Settle();
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItemCount(), All);
    QTest::keyClick(Window->tsQms->edSearch, Qt::Key_Return);
    Settle();
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItemCount(), 1);
    EXPECT_EQ(RowOf(Window->tsQms->lvCerts, "QA-FIND-1"), 0);
    EXPECT_EQ(StatusLine(), "1 certificate");

    Window->tsQms->edSearch->clear();
    // A change of state reloads the list at once, without Return. The search is cleared first, so
    // every retired certificate is listed.
    Window->tsQms->cbState->setCurrentText("Retired");
    Settle();
    ASSERT_GT(Window->tsQms->lvCerts->topLevelItemCount(), 0) << "the demo has a retired certificate";
    for (int Row = 0; Row < Window->tsQms->lvCerts->topLevelItemCount(); ++Row)
        EXPECT_EQ(Window->tsQms->lvCerts->topLevelItem(Row)->text(cState), "Retired");
}

} // namespace
