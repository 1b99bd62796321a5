// One whole laboratory day, driven through the real corvane window. This library is preloaded into
// the unmodified program (see run-lab-day.sh); it starts with the application object and acts only
// through the window's widgets, the message boxes, the file dialog and the desktop's open service.
#include "GuiDriver.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsSimpleTextItem>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

namespace {

// Settings taken from the environment by StartLabDay. Screens is handed to the driver's
// constructor, SeedPassword is the first password of both seeded accounts, and ScanPdf is the full
// path of the file attached as a certificate scan.
struct TDayConfig
{
    QString Screens;
    QString SeedPassword;
    // A full path: the attach step types only the part after its last '/', and the open step
    // compares the stored scan with this file byte for byte.
    QString ScanPdf;
};

// ---- reading the window, on the user-interface thread ----

// The total number of hits that the live view's caption reports for the shown test; -1 for none.
qint64 LiveHits()
{
    // Group 1 is always the total: the optional part skips a shown count. A caption "Test 7:
    // newest 500 of 1234 hits" yields 1234, just as "Test 7: 1234 hits" does. Static, so the
    // pattern is compiled once.
    static const QRegularExpression Total(QStringLiteral("^Test \\d+: (?:newest \\d+ of )?(\\d+) hits"));
    const QRegularExpressionMatch M = Total.match(LabelText("lblLive"));
    // Any other caption, such as one for no shown test, gives -1. Every caller compares with > 0
    // or with a count read earlier, so -1 never passes for hits.
    return M.hasMatch() ? M.captured(1).toLongLong() : -1;
}

// The approval history dialog while it is open, and its list.
QWidget *HistoryDialog()
{
    // Only the modal widget on top counts. If another box is open above the history dialog, or the
    // dialog is hidden, this returns null.
    QWidget *M = QApplication::activeModalWidget();
    return M && M->objectName() == QLatin1String("dlgApprovalHistory") && M->isVisible() ? M : nullptr;
}

QTreeWidget *HistoryList()
{
    // Null while the dialog is not open, so a wait condition can poll it without checking the
    // dialog first.
    QWidget *Dialog = HistoryDialog();
    return Dialog ? Dialog->findChild<QTreeWidget *>(QStringLiteral("lvApprovals")) : nullptr;
}

// Throws rather than returning empty bytes, so a file that cannot be read fails the current step
// with its path and the system's reason instead of a misleading content comparison.
QByteArray ReadAll(const QString &Path)
{
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        throw EStepFailed(QStringLiteral("%1 cannot be read: %2").arg(Path, F.errorString()));
    return F.readAll();
}

// ---- the day ----

class TLabDay : public QThread
{
public:
    // Opened is not owned here. StartLabDay parents it to the application object, so it outlives
    // this thread.
    TLabDay(TDayConfig Config, TOpenedFiles *Opened) : FConfig(std::move(Config)), FOpened(Opened) {}
    // Set only as run's last act, after every step has returned. The check handed to StartDriving
    // reads it.
    bool Passed = false;

protected:
    void run() override;

private:
    void SignIn(const QString &User, const QString &Password);
    QString WaitForOpened(const QString &FileName, int Before);

    TDayConfig FConfig;
    TOpenedFiles *FOpened;
    // Points at the driver on run's stack, so it is valid only while run executes. SignIn and
    // WaitForOpened must be called from run alone.
    TGuiDriver *D = nullptr;
};

// Waits for the sign-in form and checks the address it offers before typing anything, so
// credentials go only to the demo's local server. It then waits for the confirm button to enable
// and confirms with Enter from the password box.
void TLabDay::SignIn(const QString &User, const QString &Password)
{
    D->WaitForForm(QStringLiteral("frmSignIn"));
    const QString Url = D->Gui([] {
        const auto *Address = qobject_cast<QLineEdit *>(InForm(QStringLiteral("field0")));
        return Address ? Address->text() : QString();
    });
    // Only a loopback address with a port is accepted. Any other prefilled address stops the day
    // before the user name is typed.
    if (!Url.startsWith(QLatin1String("http://127.0.0.1:")))
        throw EStepFailed(
            QStringLiteral("the sign-in dialog offers the address \"%1\", not the demo's").arg(Url));
    D->Type(QStringLiteral("the user name"), Field(1), User);
    D->Type(QStringLiteral("the password"), Field(2), Password);
    // The form enables its confirm button only once both entries are in. Waiting for that first
    // makes the Enter below land on a form that can confirm.
    D->WaitFor(QStringLiteral("enabled Sign in button"), [] {
        QWidget *Ok = InForm(QStringLiteral("ok"));
        return Ok && Ok->isEnabled();
    });
    // Enter in the password box, as most people confirm it.
    D->PressEnter(QStringLiteral("the password"), Field(2));
}

// Looks only at paths recorded from index Before on, so a report of the same name opened by an
// earlier step is not taken for this one. Matching on '/' plus the name keeps a file such as
// "Copy_LabReport_12.html" from passing for "LabReport_12.html".
QString TLabDay::WaitForOpened(const QString &FileName, int Before)
{
    QString Path;
    // The condition records the matching path in Path by reference, so the path returned is the
    // one that made the wait succeed.
    D->WaitFor(QStringLiteral("file %1 handed to the desktop").arg(FileName), [&] {
        const QStringList Paths = FOpened->Paths();
        for (int I = Before; I < Paths.size(); ++I)
            if (Paths[I].endsWith(QLatin1Char('/') + FileName)) {
                Path = Paths[I];
                return true;
            }
        return false;
    });
    return Path;
}

// Runs the day's steps in order on this thread, each building on what the last one left. The
// seeded password is replaced in the second step. TestId and TestNo are set while starting the new
// test and used by every later step. The certificate added later is selected, given a scan and
// then retired.
void TLabDay::run()
{
    // The driver lives only for this call. D is pointed at it so the helper methods can reach it.
    TGuiDriver Driver(FConfig.Screens);
    D = &Driver;
    const QString TraineePassword = QStringLiteral("Trainee-own-2024");
    const QString Title = QStringLiteral("Druckprüfung of vessel V-310");
    const QString MarkText = QStringLiteral("Pressure 60 bar, hold");
    // Zero until the start step reads the new test's number from the status bar.
    qint64 TestId = 0;
    QString TestNo;
    const QString CertNo = QStringLiteral("E2E-CERT-7");
    const QString NewUser = QStringLiteral("nstone");
    const QString Acme = QStringLiteral("ACME Pressure Testing");

    D->Step(QStringLiteral("sign in as trainee with the temporary password"), [&] {
        // This library starts with the application object, so the main window may not exist yet
        // when the first step begins.
        D->WaitFor(QStringLiteral("main window"), [] { return MainWindow() != nullptr; });
        SignIn(QStringLiteral("trainee"), FConfig.SeedPassword);
        // The seeded password is temporary, so a successful sign-in leads straight to the form
        // that replaces it.
        D->WaitForForm(QStringLiteral("frmTemporaryPassword"));
    });

    D->Step(QStringLiteral("choose a new password"), [&] {
        D->Type(QStringLiteral("the new password"), Field(0), TraineePassword);
        D->Type(QStringLiteral("its repeat"), Field(1), TraineePassword);
        D->Click(QStringLiteral("Set password"), FormOk());
        D->WaitFormClosed(QStringLiteral("frmTemporaryPassword"));
        // The status bar's " tests, read " text appears only once the tests list has loaded. It is
        // required together with the session caption and a non-empty list.
        D->WaitFor(QStringLiteral("trainee's session with the tests list"), [] {
            return LabelText("lblSession").startsWith(QLatin1String("Terry Trainee (trainee)")) &&
                   RowCount("lvTests") > 0 && StatusText().contains(QLatin1String(" tests, read "));
        });
    });

    D->Step(QStringLiteral("watch the running test"), [&] {
        // The running test must be selected, its events listed and its hits counted before the
        // count can be watched rising.
        D->WaitFor(QStringLiteral("running test selected with hits in the live view"), [] {
            return SelectedTestCell(QStringLiteral("Status")).startsWith(QLatin1String("RUNNING")) &&
                   MainControl<QTreeWidget>("lvEvents")->topLevelItemCount() > 0 && LiveHits() > 0;
        });
        // The count and the caption are read in two separate trips to the user-interface thread.
        // The check below needs only the caption's ending.
        const qint64 First = D->Gui([] { return LiveHits(); });
        const QString Shown = D->Gui([] { return LabelText("lblLive"); });
        // The ", live" ending tells the live view of a running test apart from the view of a
        // finished one.
        if (!Shown.endsWith(QLatin1String(", live")))
            throw EStepFailed(QStringLiteral("the live view reads \"%1\"").arg(Shown));
        // The poll timer reloads the running test every 2 s while the demo records hits into it.
        D->WaitFor(
            QStringLiteral("rise of the hit count above %1").arg(First),
            [First] { return LiveHits() > First; }, 30000);
    });

    D->Step(QStringLiteral("sign out as trainee"), [&] {
        // The same button toggles between signing out and signing in. The next step clicks it
        // again under its other caption.
        D->Click(QStringLiteral("Sign out"), Main("btnSignIn"));
        D->WaitFor(QStringLiteral("signed-out window"), [] {
            return LabelText("lblSession") == QLatin1String("Not signed in") && RowCount("lvTests") == 0 &&
                   !Enabled("btnNewTest");
        });
    });

    D->Step(QStringLiteral("sign in as admin"), [&] {
        D->Click(QStringLiteral("Sign in..."), Main("btnSignIn"));
        SignIn(QStringLiteral("admin"), FConfig.SeedPassword);
        D->WaitFor(QStringLiteral("admin's session with the Users tab"), [] {
            const auto *Tabs = MainControl<QTabWidget>("pcMain");
            // The Users page's visibility is looked up through its index in the tab widget. For
            // the trainee that tab is hidden, as the final sign-out step also checks.
            return LabelText("lblSession").startsWith(QLatin1String("Ada Admin (admin)")) &&
                   Tabs->isTabVisible(Tabs->indexOf(InMain(QStringLiteral("tsUsers")))) &&
                   RowCount("lvTests") > 0 && Enabled("btnNewTest");
        });
    });

    D->Step(QStringLiteral("start a new test"), [&] {
        D->Click(QStringLiteral("New test..."), Main("btnNewTest"));
        D->WaitForForm(QStringLiteral("frmNewTest"));
        // 101 records the seeded running test; an agent records one test at a time.
        D->Choose(QStringLiteral("the Ekovar"), Field(0), QStringLiteral("102"));
        D->Type(QStringLiteral("the title"), Field(1), Title);
        D->Type(QStringLiteral("the object"), Field(2), QStringLiteral("V-310 / S/N 77120"));
        D->Type(QStringLiteral("the operator"), Field(3), QStringLiteral("Ada Admin"));
        D->Click(QStringLiteral("Start"), FormOk());
        D->WaitFormClosed(QStringLiteral("frmNewTest"));
        // Matches the whole status text, for example "Test 57 started.", and captures the test
        // number.
        static const QRegularExpression Started(QStringLiteral("^Test (\\d+) started\\.$"));
        D->WaitFor(QStringLiteral("\"Test N started.\" with the new test selected"), [&] {
            const QRegularExpressionMatch M = Started.match(StatusText());
            // The status text alone could come from another test. The selected row's Test and
            // Title cells must name the same test.
            if (!M.hasMatch() || SelectedTestCell(QStringLiteral("Test")) != M.captured(1) ||
                SelectedTestCell(QStringLiteral("Title")) != Title)
                return false;
            // Set inside the condition, so TestId holds the number from the evaluation that
            // finally succeeded. The live caption must then already show that test.
            TestId = M.captured(1).toLongLong();
            return LabelText("lblLive").startsWith(QStringLiteral("Test %1:").arg(TestId));
        });
        // A precision on an integer pads with zeros to at least four digits. Test 57 gives
        // "TR-0057", while test 12345 gives "TR-12345".
        TestNo = QString::asprintf("TR-%.4lld", static_cast<long long>(TestId));
        const QString Agent = D->Gui([] { return SelectedTestCell(QStringLiteral("Ekovar")); });
        // Confirms that the choice made in the form reached the new test rather than a default
        // agent.
        if (Agent != QLatin1String("102"))
            throw EStepFailed(QStringLiteral("the new test runs on Ekovar %1").arg(Agent));
    });

    D->Step(QStringLiteral("mark the test"), [&] {
        D->WaitFor(QStringLiteral("enabled Mark button"), [] { return Enabled("btnMark"); });
        D->Click(QStringLiteral("Mark..."), Main("btnMark"));
        // A mark form prefilled with "Mark 1" shows it opened for a test that has no marks yet,
        // which is the new one.
        D->WaitFor(QStringLiteral("mark dialog for the new test"), [&] {
            QWidget *Form = OpenForm(QStringLiteral("frmMark"));
            return Form && qobject_cast<QLineEdit *>(InForm(QStringLiteral("field0")))->text() ==
                               QLatin1String("Mark 1");
        });
        D->Type(QStringLiteral("the mark"), Field(0), MarkText);
        D->Click(QStringLiteral("Add mark"), FormOk());
        D->WaitFormClosed(QStringLiteral("frmMark"));
        // The mark must appear as a label on the chart, not only in the test's data.
        D->WaitFor(QStringLiteral("mark on the chart"), [&] { return ChartShowsLabel(MarkText); });
    });

    D->Step(QStringLiteral("stop the test"), [&] {
        D->Click(QStringLiteral("Stop"), Main("btnStop"));
        D->WaitForBox(QStringLiteral("Stop test %1 on Ekovar 102?").arg(TestId));
        D->AnswerBox(QStringLiteral("Yes"));
        // The second box carries the counts. Its full text is returned for the format check below.
        const QString Counts = D->WaitForBox(QStringLiteral("Test %1 stopped: ").arg(TestId));
        // Counts may hold thousands separators and be singular. "Test 57 stopped: 1,204 hits, 1
        // waveform kept." matches.
        static const QRegularExpression Form(
            QStringLiteral("^Test \\d+ stopped: [\\d,]+ hits?, [\\d,]+ waveforms? kept\\."));
        if (!Form.match(Counts).hasMatch())
            throw EStepFailed(QStringLiteral("the stop report reads \"%1\"").arg(Counts));
        D->Extra(QStringLiteral("stop counts"));
        D->AnswerBox(QStringLiteral("OK"));
        // Stopping turns the test into a draft that counts its one mark, disables Stop and offers
        // Report and Approve.
        D->WaitFor(QStringLiteral("stopped test with its mark counted"), [] {
            return SelectedTestCell(QStringLiteral("Status")) == QLatin1String("stopped - draft") &&
                   SelectedTestCell(QStringLiteral("Marks")) == QLatin1String("1") && !Enabled("btnStop") &&
                   Enabled("btnReport") && Enabled("btnApprove");
        });
    });

    D->Step(QStringLiteral("open the report"), [&] {
        // Counted before the click, so only a path handed over by this click can satisfy the wait.
        const int Before = int(FOpened->Paths().size());
        D->Click(QStringLiteral("Report"), Main("btnReport"));
        const QString Path = WaitForOpened(QStringLiteral("LabReport_%1.html").arg(TestId), Before);
        const QByteArray Bytes = ReadAll(Path);
        // The report must begin with the three UTF-8 byte order mark bytes. mid(3) drops them
        // before decoding, so the text checks see only the HTML.
        if (!Bytes.startsWith("\xEF\xBB\xBF"))
            throw EStepFailed(QStringLiteral("%1 does not start with the UTF-8 byte order mark").arg(Path));
        const QString Html = QString::fromUtf8(Bytes.mid(3));
        if (!Html.contains(Title) || !Html.contains(MarkText))
            throw EStepFailed(
                QStringLiteral("%1 names neither the title nor the mark of the test").arg(Path));
    });

    D->Step(QStringLiteral("approve the report under a certificate"), [&] {
        D->Click(QStringLiteral("Approve..."), Main("btnApprove"));
        D->WaitForForm(QStringLiteral("frmApprove"));
        const QString Title = D->Gui([] { return OpenForm()->windowTitle(); });
        if (Title != QStringLiteral("Approve report %1 Rev 0").arg(TestNo))
            throw EStepFailed(QStringLiteral("the approval form is titled \"%1\"").arg(Title));
        // The certificate list shows descriptive entries. The first one containing the
        // accreditation number is taken whole, so Choose gets the exact text of an entry. Empty
        // means none is offered.
        const QString Cert = D->Gui([] {
            const auto *Combo = qobject_cast<QComboBox *>(InForm(QStringLiteral("field0")));
            for (int I = 0; I < Combo->count(); ++I)
                if (Combo->itemText(I).contains(QLatin1String("1234.01")))
                    return Combo->itemText(I);
            return QString();
        });
        if (Cert.isEmpty())
            throw EStepFailed(QStringLiteral("the accreditation 1234.01 is not offered"));
        D->Choose(QStringLiteral("the certificate"), Field(0), Cert);
        D->Type(QStringLiteral("the conclusion"), Field(1),
                QStringLiteral("No active AE sources. Vessel V-310 passed the proof test."));
        D->Type(QStringLiteral("the note"), Field(2), QStringLiteral("Driven end to end."));
        // Taken before the confirm click, because the approved report is handed to the desktop
        // only after two message boxes have been answered.
        const int Before = int(FOpened->Paths().size());
        D->Click(QStringLiteral("Approve"), FormOk());
        D->WaitForBox(QStringLiteral("Approve the report of test %1?").arg(TestId));
        D->AnswerBox(QStringLiteral("Yes"));
        D->WaitForBox(QStringLiteral("Report %1 Rev 0 approved. Open it?").arg(TestNo));
        D->Extra(QStringLiteral("approved, open it"));
        D->AnswerBox(QStringLiteral("Yes"));
        const QString Path = WaitForOpened(QStringLiteral("LabReport_%1.html").arg(TestId), Before);
        // The approved copy must name the chosen certificate. The draft report read earlier was
        // checked only for the title and the mark.
        if (!QString::fromUtf8(ReadAll(Path)).contains(QLatin1String("1234.01")))
            throw EStepFailed(QStringLiteral("the approved report does not name certificate 1234.01"));
        // After approval the row reads Rev 0, Revise becomes available and Approve is withdrawn.
        D->WaitFor(QStringLiteral("approved report in the list"), [] {
            return SelectedTestCell(QStringLiteral("Status")) == QLatin1String("approved (Rev 0)") &&
                   Enabled("btnRevise") && !Enabled("btnApprove");
        });
    });

    D->Step(QStringLiteral("revise the report"), [&] {
        D->Click(QStringLiteral("Revise..."), Main("btnRevise"));
        D->WaitForForm(QStringLiteral("frmRevise"));
        D->Type(QStringLiteral("the reason"), Field(0),
                QStringLiteral("The customer asked for the hold pressure in the conclusion."));
        D->Click(QStringLiteral("Revise"), FormOk());
        // Revising asks first to take back the existing approval of Rev 0. The form closes only
        // after that answer.
        D->WaitForBox(QStringLiteral("Take back the approval of %1 Rev 0?").arg(TestNo));
        D->AnswerBox(QStringLiteral("Yes"));
        D->WaitFormClosed(QStringLiteral("frmRevise"));
        // Taking back the approval leaves a draft of the next revision, which can be approved
        // again.
        D->WaitFor(QStringLiteral("draft Rev 1 in the list"), [] {
            return SelectedTestCell(QStringLiteral("Status")) == QLatin1String("stopped - draft Rev 1") &&
                   Enabled("btnApprove");
        });
    });

    D->Step(QStringLiteral("read the approval history"), [&] {
        D->Click(QStringLiteral("History..."), Main("btnHistory"));
        // Exactly one row: the Rev 0 approval, now taken back, is the only approval so far.
        D->WaitFor(QStringLiteral("the history of the report"), [] {
            const auto *List = HistoryList();
            return List && List->topLevelItemCount() == 1;
        });
        // Each cell's text and tooltip are joined with '|', so the checks below find a value
        // whether it is shown in the cell or only in its tooltip.
        const QString Row = D->Gui([] {
            QStringList Cells;
            const QTreeWidgetItem *Item = HistoryList()->topLevelItem(0);
            for (int C = 0; C < Item->columnCount(); ++C)
                Cells << Item->text(C) << Item->toolTip(C);
            return Cells.join(QLatin1Char('|'));
        });
        // The one row must carry the certificate, the approval's conclusion and the reason given
        // when revising.
        for (const QString &Want : {QStringLiteral("1234.01"), QStringLiteral("No active AE sources"),
                                    QStringLiteral("The customer asked for the hold pressure")})
            if (!Row.contains(Want))
                throw EStepFailed(
                    QStringLiteral("the history's row does not read \"%1\": %2").arg(Want, Row));
        D->Extra(QStringLiteral("the history of the report"));
        // The Close button is found by its text with the '&' mnemonic marker removed. The locator
        // yields null while the dialog is not open.
        D->Click(QStringLiteral("Close"), [] {
            QWidget *Dialog = HistoryDialog();
            for (auto *Button : Dialog ? Dialog->findChildren<QPushButton *>() : QList<QPushButton *>())
                if (Button->text().remove(QLatin1Char('&')) == QLatin1String("Close"))
                    return static_cast<QWidget *>(Button);
            return static_cast<QWidget *>(nullptr);
        });
        D->WaitFor(QStringLiteral("the history closed"), [] { return !HistoryDialog(); });
    });

    D->Step(QStringLiteral("find the test by its title"), [&] {
        // The full row count is noted before filtering, so clearing the search can be checked
        // against it.
        const int All = D->Gui([] { return RowCount("lvTests"); });
        // Typed without the umlaut: the search ignores accents.
        D->Type(QStringLiteral("the search"), Main("edTestsFilter"), QStringLiteral("druckprufung v-310"));
        D->WaitFor(QStringLiteral("only the test found"), [&] {
            // Exactly one row must remain, and it must be the new test under its accented title.
            return RowCount("lvTests") == 1 && Cell("lvTests", 0, QStringLiteral("Title")) == Title;
        });
        D->Extra(QStringLiteral("the test found"));
        // The filter is cleared the way a user would, by selecting all and deleting, on the
        // user-interface thread.
        D->Gui([] {
            auto *Search = MainControl<QLineEdit>("edTestsFilter");
            QTest::keyClick(Search, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(Search, Qt::Key_Backspace);
        });
        D->WaitFor(QStringLiteral("every test listed again"), [&] { return RowCount("lvTests") == All; });
    });

    D->Step(QStringLiteral("add a certificate"), [&] {
        D->ClickTab(Main("pcMain"), QStringLiteral("Certificates"));
        // The status bar's " certificates" ending shows the tab's list has loaded, not just that
        // the tab is visible.
        D->WaitFor(QStringLiteral("certificates list"), [] {
            return RowCount("lvCerts") > 0 && StatusText().endsWith(QLatin1String(" certificates"));
        });
        D->Click(QStringLiteral("Add..."), Main("btnCertAdd"));
        D->WaitForForm(QStringLiteral("frmCertificate"));
        D->Type(QStringLiteral("the certificate number"), Field(0), CertNo);
        D->Type(QStringLiteral("the certificate"), Field(1),
                QStringLiteral("Customer approval for proof tests"));
        D->Type(QStringLiteral("the issuer"), Field(2), QStringLiteral("Northwind Refining"));
        D->Type(QStringLiteral("the scope"), Field(3),
                QStringLiteral("Proof tests of refinery vessels with AE"));
        // SetDay returns the day text it set. Both texts are compared with the list's Issued and
        // Valid until cells below.
        const QString Issued = D->SetDay(QStringLiteral("Issued"), Field(4), 0);
        const QString Until = D->SetDay(QStringLiteral("Valid until"), Field(5), 2);
        D->Type(QStringLiteral("the notes"), Field(6), QStringLiteral("Added end to end."));
        // An administrator of all companies names the company the certificate belongs to.
        D->Type(QStringLiteral("the company"), Field(7), Acme);
        D->Click(QStringLiteral("Save"), FormOk());
        D->WaitFormClosed(QStringLiteral("frmCertificate"));
        // The new certificate is found by its number wherever it sorts. It must show as active
        // with the two days and the company entered.
        D->WaitFor(QStringLiteral("new certificate in the list, active"), [&] {
            const int Row = RowWhere("lvCerts", QStringLiteral("Certificate No."), CertNo);
            return Row >= 0 && Cell("lvCerts", Row, QStringLiteral("State")) == QLatin1String("Active") &&
                   Cell("lvCerts", Row, QStringLiteral("Issued")) == Issued &&
                   Cell("lvCerts", Row, QStringLiteral("Valid until")) == Until &&
                   Cell("lvCerts", Row, QStringLiteral("Company")) == Acme;
        });
    });

    D->Step(QStringLiteral("attach a scan to the certificate"), [&] {
        // Selects the row whose first column holds the new certificate's number. The attach button
        // is enabled only for a selected certificate.
        D->ClickRow(QStringLiteral("the certificates list"), Main("lvCerts"), 0, CertNo);
        D->WaitFor(QStringLiteral("enabled Attach scan button"), [] { return Enabled("btnScanAttach"); });
        D->Click(QStringLiteral("Attach scan..."), Main("btnScanAttach"));
        D->WaitFor(QStringLiteral("file dialog"), [] {
            auto *Dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            return Dialog && Dialog->isVisible();
        });
        // Looked up anew on each use, so the locator finds the name box in whichever file dialog
        // is on top, and yields null once it is gone.
        const TLocator FileName = []() -> QWidget * {
            QWidget *Dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            return Dialog ? Dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        };
        // The dialog opens in the folder of the scan; a typed full path would race the dialog's own
        // completion, which puts the name of the file it finds in the folder over the typed text.
        const QString ScanName = FConfig.ScanPdf.mid(FConfig.ScanPdf.lastIndexOf(QLatin1Char('/')) + 1);
        D->Type(QStringLiteral("the file name"), FileName, ScanName);
        D->Extra(QStringLiteral("file dialog"));
        D->PressEnter(QStringLiteral("the file name"), FileName);
        // Both conditions are needed: the dialog must be gone and the certificate's Scan cell must
        // show the attached file's name.
        D->WaitFor(QStringLiteral("scan named in the certificates list"), [&] {
            const int Row = RowWhere("lvCerts", QStringLiteral("Certificate No."), CertNo);
            return !qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) && Row >= 0 &&
                   Cell("lvCerts", Row, QStringLiteral("Scan")) == ScanName;
        });
        // The stored scan comes back byte for byte through "Open scan".
        D->ClickRow(QStringLiteral("the certificates list"), Main("lvCerts"), 0, CertNo);
        D->WaitFor(QStringLiteral("enabled Open scan button"), [] { return Enabled("btnScanOpen"); });
        // Only a path added after this count can be the opened scan.
        const int Before = int(FOpened->Paths().size());
        D->Click(QStringLiteral("Open scan"), Main("btnScanOpen"));
        QString Opened;
        // The stored scan's file name is not known beforehand, so the newest path handed over is
        // taken.
        D->WaitFor(QStringLiteral("scan handed to the desktop"), [&] {
            const QStringList Paths = FOpened->Paths();
            if (Paths.size() <= Before)
                return false;
            Opened = Paths.last();
            return true;
        });
        // The scan comes back as a PDF under a "Cert_" name rather than under the attached file's
        // own name, and its bytes must equal the attached file.
        if (!Opened.contains(QLatin1String("/Cert_")) || !Opened.endsWith(QLatin1String(".pdf")))
            throw EStepFailed(QStringLiteral("the scan was opened as %1").arg(Opened));
        if (ReadAll(Opened) != ReadAll(FConfig.ScanPdf))
            throw EStepFailed(QStringLiteral("the opened scan differs from the attached file"));
    });

    D->Step(QStringLiteral("retire the certificate"), [&] {
        // An enabled Retire button shows the certificate selected in the scan step is still
        // selected.
        D->WaitFor(QStringLiteral("certificate still selected"), [] { return Enabled("btnCertRetire"); });
        // The button's caption must read Retire for the selected certificate, with its '&' marker
        // removed. Any other caption fails the step before clicking.
        if (D->Gui([] {
                return MainControl<QPushButton>("btnCertRetire")->text().remove(QLatin1Char('&'));
            }) != QLatin1String("Retire"))
            throw EStepFailed(QStringLiteral("the selected certificate offers no Retire"));
        D->Click(QStringLiteral("Retire"), Main("btnCertRetire"));
        D->WaitForBox(QStringLiteral("Retire certificate %1?").arg(CertNo));
        D->AnswerBox(QStringLiteral("Yes"));
        // The retired certificate stays listed, now in the Retired state.
        D->WaitFor(QStringLiteral("certificate shown as Retired"), [&] {
            const int Row = RowWhere("lvCerts", QStringLiteral("Certificate No."), CertNo);
            return Row >= 0 && Cell("lvCerts", Row, QStringLiteral("State")) == QLatin1String("Retired");
        });
    });

    D->Step(QStringLiteral("add a user"), [&] {
        D->ClickTab(Main("pcMain"), QStringLiteral("Users"));
        D->WaitFor(QStringLiteral("users list"),
                   [] { return RowCount("lvUsers") > 0 && StatusText().endsWith(QLatin1String(" users")); });
        D->Click(QStringLiteral("Add..."), Main("btnUserAdd"));
        D->WaitForForm(QStringLiteral("frmUser"));
        D->Type(QStringLiteral("the user name"), Field(0), NewUser);
        D->Type(QStringLiteral("the full name"), Field(1), QStringLiteral("Nora Stone"));
        D->Choose(QStringLiteral("the role"), Field(2), QStringLiteral("Lab technician"));
        // Rows 1 and 2 of the check list are Ekovars 101 and 102 (row 0 is the whole company).
        D->Tick(QStringLiteral("the Ekovars"), Field(3), 1);
        D->Tick(QStringLiteral("the Ekovars"), Field(3), 2);
        D->Type(QStringLiteral("the password"), Field(4), QStringLiteral("First-pass-41"));
        D->Type(QStringLiteral("its repeat"), Field(5), QStringLiteral("First-pass-41"));
        // The administrator of all companies names the new user's company.
        D->Type(QStringLiteral("the company"), Field(6), QStringLiteral("ACME Pressure Testing"));
        D->Click(QStringLiteral("Save"), FormOk());
        D->WaitFormClosed(QStringLiteral("frmUser"));
        // The Ekovars cell lists both ticked agents by number, comma separated, which confirms
        // rows 1 and 2 of the check list were the intended ones.
        D->WaitFor(QStringLiteral("new user in the list"), [&] {
            const int Row = RowWhere("lvUsers", QStringLiteral("User"), NewUser);
            return Row >= 0 &&
                   Cell("lvUsers", Row, QStringLiteral("Role")) == QLatin1String("Lab technician") &&
                   Cell("lvUsers", Row, QStringLiteral("Ekovars")) == QLatin1String("101, 102") &&
                   Cell("lvUsers", Row, QStringLiteral("State")) == QLatin1String("active");
        });
    });

    D->Step(QStringLiteral("reset the new user's password"), [&] {
        D->ClickRow(QStringLiteral("the users list"), Main("lvUsers"), 0, NewUser);
        D->WaitFor(QStringLiteral("enabled Reset password button"),
                   [] { return Enabled("btnUserPassword"); });
        D->Click(QStringLiteral("Reset password..."), Main("btnUserPassword"));
        D->WaitForForm(QStringLiteral("frmResetPassword"));
        D->Type(QStringLiteral("the new password"), Field(0), QStringLiteral("Second-pass-42"));
        D->Type(QStringLiteral("its repeat"), Field(1), QStringLiteral("Second-pass-42"));
        D->Click(QStringLiteral("Set password"), FormOk());
        // Resetting another user's password is confirmed by a box naming the user, which must be
        // answered before the step ends.
        D->WaitForBox(QStringLiteral("The temporary password of %1 is set.").arg(NewUser));
        D->Extra(QStringLiteral("password set"));
        D->AnswerBox(QStringLiteral("OK"));
    });

    D->Step(QStringLiteral("sign out"), [&] {
        D->Click(QStringLiteral("Sign out"), Main("btnSignIn"));
        D->WaitFor(QStringLiteral("signed-out window"), [] {
            const auto *Tabs = MainControl<QTabWidget>("pcMain");
            // Signing out hides the Users tab again and returns the tab widget to the tests page.
            return LabelText("lblSession") == QLatin1String("Not signed in") && RowCount("lvTests") == 0 &&
                   !Tabs->isTabVisible(Tabs->indexOf(InMain(QStringLiteral("tsUsers")))) &&
                   Tabs->currentWidget() == InMain(QStringLiteral("tsTests"));
        });
    });

    // Printed only after every step has returned. StepsDone gives the count in the pass line.
    std::fprintf(stdout, "E2E PASSED: %d steps\n", D->StepsDone());
    std::fflush(stdout);
    Passed = true;
}

// Reads the three settings from the environment. If any is empty, the day stops before driving
// anything.
void StartLabDay()
{
    const QByteArray Screens = qgetenv("CORVANE_E2E_SCREENS");
    const QByteArray Password = qgetenv("CORVANE_E2E_PASSWORD");
    const QByteArray Scan = qgetenv("CORVANE_E2E_SCAN");
    if (Screens.isEmpty() || Password.isEmpty() || Scan.isEmpty()) {
        // Uses the same "E2E FAILED at step" form as a failed step, with step 0 standing for
        // setup.
        std::fprintf(stdout, "E2E FAILED at step 0: setup: CORVANE_E2E_SCREENS, CORVANE_E2E_PASSWORD and "
                             "CORVANE_E2E_SCAN must be set\n");
        // _exit ends the process without running exit handlers or flushing stdio, so the line is
        // flushed first.
        std::fflush(stdout);
        ::_exit(2);
    }
    // Parented to the application object, so it lives as long as the application.
    auto *Opened = new TOpenedFiles(qApp);
    // Registers Opened's Open method for every file URL given to QDesktopServices::openUrl.
    // Reports and scans the program hands to the desktop are recorded instead of opened.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), Opened, "Open");
    // The handler is removed when the application is about to quit, so no handler is left
    // registered for an object that is destroyed with the application.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                     [] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    // The day thread gets the three settings, decoded from the local 8-bit encoding, and the
    // shared record of opened files.
    auto *Day = new TLabDay(
        {QString::fromLocal8Bit(Screens), QString::fromLocal8Bit(Password), QString::fromLocal8Bit(Scan)},
        Opened);
    // The pass check reads Passed through the captured pointer, which is set only when run reached
    // its end.
    StartDriving(Day, [Day] { return Day->Passed; });
}

} // namespace

CORVANE_DRIVE_ON_START(StartLabDay)
