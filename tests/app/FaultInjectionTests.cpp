// Server faults seen through the window: every situation meets every fault once, then the server
// recovers and the same action must work again in the same window.
#include "RecordedWindow.h"
#include "ServiceClient.h"
#include "TempFiles.h"
#include "TextColors.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <ostream>

namespace {

using TBox = TScriptedSeam::TBoxKind;
using TMode = TScriptedAnswer::TMode;

// Only the faulty call runs with it: long enough for a loopback answer on a loaded machine, short
// enough that a stall costs the suite little.
constexpr int ShortTimeoutMs = 1000;
// No request may ever target this path; ExpectUsable checks that, which proves the 302 fault's
// Location was not followed.
const QString MovedPath = QStringLiteral("/moved");

// One server fault per test instance: how to build it from the good answer, and what the window
// must then show.
struct TFault
{
    const char *Name;
    int Status;      // the status the window sees; 0 when no readable answer came
    QString Message; // the text the user sees
    // The faulty answer, given the answer the call would have had and the server's base address.
    std::function<TScriptedAnswer(const std::string &Good, const std::string &Base)> Make;
    // GarbageBytes shares Status 0 with the stall and the cut connection but leaves this false: an
    // unreadable answer is not a lost link.
    bool Network = false; // the link failed: a quiet call's failure brings up the offline band
};

// gtest finds this overload by argument-dependent lookup and prints only the name, keeping the
// std::function member out of failure output.
void PrintTo(const TFault &F, std::ostream *Out)
{
    *Out << F.Name;
}

// The stall, cut and garbage faults carry the same JSON body the call would have got; only the
// delivery Mode spoils it.
TScriptedAnswer WithMode(const std::string &Good, TMode Mode)
{
    TScriptedAnswer A = TRecordingServer::Json(Good);
    A.Mode = Mode;
    return A;
}

// Every TEST_P below runs once per entry. The stall text's 1 s matches ShortTimeoutMs, the timeout
// each faulty call runs with.
const TFault Faults[] = {
    {"StallPastTheTimeout", 0,
     QStringLiteral("Tavrin does not answer: no answer within 1 s. Try again later."),
     [](const std::string &Good, const std::string &) { return WithMode(Good, TMode::Stall); }, true},
    {"ClosedMidAnswer", 0, QStringLiteral("Tavrin does not answer: the connection was cut. Try again."),
     [](const std::string &Good, const std::string &) { return WithMode(Good, TMode::CloseMidBody); }, true},
    {"GarbageBytes", 0,
     QStringLiteral("The answer from Tavrin was refused: it cannot be read. Tell your administrator."),
     [](const std::string &Good, const std::string &) { return WithMode(Good, TMode::Garbage); }},
    {"Html500", 500, QStringLiteral("Internal Server Error"),
     [](const std::string &, const std::string &) {
         // The expected message is the reason phrase, not the HTML body, so an error page that is
         // not JSON must not reach the user as markup.
         return TRecordingServer::Answer(
             500, "Internal Server Error", "text/html; charset=utf-8",
             "<html><body><h1>500</h1><p>upstream \"tavrin\" failed</p></body></html>");
     }},
    {"Redirect302", 302, QStringLiteral("Found"),
     [](const std::string &, const std::string &Base) {
         // An absolute target such as <base>/moved/, built from the server's own base address, so
         // a client that followed it would send a request ExpectUsable catches.
         const std::string To = Base + MovedPath.toStdString() + "/";
         TScriptedAnswer A =
             TRecordingServer::Answer(302, "Found", "text/html", "<a href=\"" + To + "\">moved</a>");
         A.Headers.emplace_back("Location", To);
         return A;
     }},
    {"JsonError", 409, QStringLiteral("The archive is being rebuilt; try again in a minute."),
     [](const std::string &, const std::string &) {
         // The JSON error's message field equals the expected text: for a 409 the window shows the
         // server's own wording.
         return TRecordingServer::Answer(
             409, "Conflict", "application/json",
             R"({"error":{"code":"Busy","message":"The archive is being rebuilt; try again in a minute."}})");
     }},
};

// One object per id, each holding only AgentId; Agents({7, 12}) gives two entries.
QJsonArray Agents(std::initializer_list<int> Ids)
{
    QJsonArray A;
    for (int Id : Ids)
        A.append(QJsonObject{{"AgentId", Id}});
    return A;
}

// An Active, unretired certificate used by nothing; only Id and CertNo vary between calls.
QJsonObject Cert(qint64 Id, const QString &No)
{
    return QJsonObject{{"Id", Id},
                       {"Company", "ACME"},
                       {"CertNo", No},
                       {"Title", "Accreditation"},
                       {"Issuer", "A2LA"},
                       {"Scope", "AE of vessels"},
                       {"IssuedDate", "2024-01-15"},
                       {"ValidUntil", "2099-01-14"},
                       {"Notes", ""},
                       {"FileName", ""},
                       {"Retired", false},
                       {"UsedBy", 0},
                       {"State", "Active"}};
}

// The values in field order, so what the form shows before and after a failure compare as plain
// string lists.
QStringList Values(const QList<TField> &Fields)
{
    QStringList V;
    for (const TField &F : Fields)
        V << F.Value;
    return V;
}

class TFaultInjection : public TRecordedWindow, public ::testing::WithParamInterface<TFault>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        // Set before the window starts, so a report opened during the test lands in this test's
        // directory; TearDown clears it only after the window is gone.
        SetTempFilesPlace({FTemp.path(), {}});
        TRecordedWindow::SetUp();
    }

    void TearDown() override
    {
        TRecordedWindow::TearDown();
        SetTempFilesPlace({});
    }

    // After sign-in: a clean record of boxes and requests.
    void Arm()
    {
        // Must run after sign-in: it records the client's normal timeout for NormalTimeout and
        // clears boxes and requests, so later checks see only the action under test.
        ASSERT_TRUE(Window && Window->Conn());
        FNormalTimeoutMs = Window->Conn()->Client().TimeoutMs;
        Seam.Clear();
        ClearRequests();
    }
    // Tests set the short timeout right before the faulty action and restore it right after
    // Settle, so only that call can time out quickly.
    void ShortTimeout() { Window->Conn()->Client().TimeoutMs = ShortTimeoutMs; }
    void NormalTimeout() { Window->Conn()->Client().TimeoutMs = FNormalTimeoutMs; }

    // Passes the recorder's base address so the redirect fault can point back at the same server.
    TScriptedAnswer Fault(const std::string &Good) const { return GetParam().Make(Good, Rec.BaseUrl()); }

    // One tick of the poll timer, as the timer itself would deliver it.
    void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(Window->tmPoll, "timeout")); }

    void ExpectMessage(const QString &Shown) const { EXPECT_EQ(Shown, GetParam().Message); }

    // A failure of a user-started action outside a dialog: no answer goes to the status bar, a
    // refusal to a warning box that leaves the status bar as it was.
    void ExpectReported(const QString &StatusBefore) const
    {
        // Status 0 means no readable answer: no box, the expected text on the status bar, and the
        // detail in its tooltip.
        if (GetParam().Status == 0) {
            EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
            ExpectMessage(StatusBar());
            // The library's own account of it, for whoever helps the person.
            EXPECT_FALSE(Window->sbMain->toolTip().isEmpty());
        } else {
            // A readable refusal shows exactly one warning box and leaves the status bar at
            // StatusBefore.
            ASSERT_EQ(Seam.Boxes.size(), 1) << Seam.Texts().join(" | ").toStdString();
            EXPECT_EQ(Seam.Boxes[0].Kind, TBox::Warning);
            ExpectMessage(Seam.Boxes[0].Text);
            EXPECT_EQ(StatusBar(), StatusBefore);
        }
    }

    // Still signed in, not busy, no hourglass left behind, and the redirect was never followed.
    void ExpectUsable() const
    {
        EXPECT_FALSE(Window->Busy());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_TRUE(Window->Conn() && Window->Conn()->SignedIn());
        EXPECT_TRUE(Window->tsTests->btnRefresh->isEnabled());
        for (const TRecordedRequest &R : Rec.Requests())
            EXPECT_FALSE(QString::fromStdString(R.Target).startsWith(MovedPath)) << R.Target;
    }

    // Bodies of requests with exactly this target, in recorded order; the dialog tests compare the
    // retry's body with the first attempt's.
    std::vector<std::string> BodiesOf(const std::string &Target) const
    {
        std::vector<std::string> Out;
        for (const TRecordedRequest &R : Requests())
            if (R.Target == Target)
                Out.push_back(R.Body);
        return Out;
    }

private:
    QTemporaryDir FTemp;
    int FNormalTimeoutMs = 0;
};

TEST_P(TFaultInjection, QuietTestsReloadReportsOnTheStatusBarAndKeepsTheList)
{
    const QJsonObject T5 = wire::Test(5, "stopped", 10, 60);
    const QJsonObject T6 = wire::Test(6, "stopped", 3, 55);
    PushList({T5}, T5);
    Open();
    Arm();

    // The good answer given to Fault holds two tests, so a list that stays at one proves nothing
    // from it was applied.
    Push(Fault(wire::List({T5, T6})));
    ShortTimeout();
    Window->tsTests->btnRefresh->click();
    Settle();
    NormalTimeout();

    ExpectUsable();
    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
    ExpectMessage(StatusBar());
    EXPECT_EQ(Window->tsTests->Tests().size(), 1);
    EXPECT_EQ(Window->tsTests->SelectedId(), 5);
    EXPECT_EQ(Calls(), QStringList({"GET /LabTests/Tests/"})); // no live view after a failed list
    // The offline band follows the fault kind: shown only for the stall and the cut connection.
    EXPECT_EQ(Window->lblOffline->isVisible(), GetParam().Network);

    // The server recovers: the same button in the same window must now load both tests.
    PushList({T5, T6}, T5);
    Window->tsTests->btnRefresh->click();
    Settle();
    EXPECT_EQ(Window->tsTests->Tests().size(), 2);
    // After a lost link the return is said first; the count follows with the next reloads.
    const QString Expected =
        GetParam().Network ? QStringLiteral("Back online after ") : QStringLiteral("2 tests, read ");
    EXPECT_TRUE(StatusBar().startsWith(Expected)) << StatusBar().toStdString();
    EXPECT_FALSE(Window->lblOffline->isVisible());
    EXPECT_TRUE(Seam.Boxes.isEmpty());
}

TEST_P(TFaultInjection, PollTickLiveReloadReportsOnTheStatusBarAndKeepsTheHits)
{
    const QJsonObject Run = wire::Test(5, "running", 1, 60);
    PushList({Run}, Run, {wire::Hit("2025-05-01 10:00:01.000", "Crack", 61.5)});
    Open();
    ASSERT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 1);
    const QString LiveBefore = Window->tsTests->pnlLive->lblLive->text();
    Arm();
    // Running, but never due within the test: only whether a fault stops the polling is of interest.
    Window->tmPoll->start(3600 * 1000);

    Push(Fault(wire::Object(wire::Test(5, "running", 2, 62))));
    ShortTimeout();
    // Tick emits tmPoll's timeout signal directly, so the poll runs now even though its interval
    // is an hour.
    Tick();
    Settle();
    NormalTimeout();

    ExpectUsable();
    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
    ExpectMessage(StatusBar());
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 1);
    // After a lost link the caption says how old what it shows is.
    if (GetParam().Network)
        EXPECT_TRUE(Window->tsTests->pnlLive->lblLive->text().startsWith(LiveBefore + " as of "))
            << Window->tsTests->pnlLive->lblLive->text().toStdString();
    else
        EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), LiveBefore);
    // Exactly one request: the faulty poll was sent once and not retried.
    EXPECT_EQ(Calls(), QStringList({"GET /LabTests/Test/?TestId=5"}));
    EXPECT_TRUE(Window->tmPoll->isActive());
    // Stopped so that only manual ticks drive the rest of the test.
    Window->tmPoll->stop();
    if (GetParam().Network) {
        // Offline: the poll sends nothing until a retry is answered (the return is tested on its own).
        EXPECT_TRUE(Window->lblOffline->isVisible());
        Tick();
        Settle();
        EXPECT_EQ(Calls(), QStringList({"GET /LabTests/Test/?TestId=5"}));
        return;
    }

    // Recovery: newest hit first, and the caption counts two.
    PushLive(wire::Test(5, "running", 2, 62), {wire::Hit("2025-05-01 10:00:02.000", "Leak", 62.0),
                                               wire::Hit("2025-05-01 10:00:01.000", "Crack", 61.5)});
    Tick();
    Settle();
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 2);
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), "Test 5: 2 hits, live");
}

TEST_P(TFaultInjection, CertificatesRefreshReportsByKindAndKeepsTheList)
{
    PushList({wire::Test(5, "stopped")}, wire::Test(5, "stopped"));
    Open(true, true);
    // Answers the certificate list that loads when the tab becomes current.
    Push(TRecordingServer::Json(wire::List({Cert(1, "1234.01")})));
    Window->pcMain->setCurrentWidget(Window->tsQms);
    Settle();
    ASSERT_EQ(Window->tsQms->lvCerts->topLevelItemCount(), 1);
    Arm();
    // Taken after Arm; ExpectReported must find it unchanged when the fault gives a box.
    const QString StatusBefore = StatusBar();

    Push(Fault(wire::List({Cert(1, "1234.01"), Cert(2, "1234.02")})));
    ShortTimeout();
    Window->tsQms->btnCertRefresh->click();
    Settle();
    NormalTimeout();

    ExpectUsable();
    ExpectReported(StatusBefore);
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItemCount(), 1);

    Seam.Clear();
    Push(TRecordingServer::Json(wire::List({Cert(1, "1234.01"), Cert(2, "1234.02")})));
    Window->tsQms->btnCertRefresh->click();
    Settle();
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItemCount(), 2);
    EXPECT_TRUE(Seam.Boxes.isEmpty());
}

TEST_P(TFaultInjection, ReportReportsByKindAndOpensNothing)
{
    PushList({wire::Test(5, "stopped")}, wire::Test(5, "stopped"));
    Open();
    Arm();
    const QString StatusBefore = StatusBar();
    // The report comes back as a JSON scalar holding HTML; its marker text lets the opened file be
    // checked.
    const std::string Html = wire::Scalar(QStringLiteral("<html><body>TR-0005</body></html>"));

    Push(Fault(Html));
    ShortTimeout();
    Window->tsTests->btnReport->click();
    Settle();
    NormalTimeout();

    ExpectUsable();
    ExpectReported(StatusBefore);
    // A failed report opens no file at all.
    EXPECT_TRUE(Seam.OpenedFiles.isEmpty());

    Seam.Clear();
    Push(TRecordingServer::Json(Html));
    Window->tsTests->btnReport->click();
    Settle();
    ASSERT_EQ(Seam.OpenedFiles.size(), 1);
    // The reopened report is read from disk and must contain the marker text.
    QFile Opened(Seam.OpenedFiles[0]);
    ASSERT_TRUE(Opened.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Opened.readAll().contains("TR-0005"));
}

TEST_P(TFaultInjection, NewTestDialogKeepsWhatWasTypedAndStartsOnTheSecondPress)
{
    const QJsonObject T5 = wire::Test(5, "stopped");
    const QJsonObject T77 = wire::Test(77, "running", 0, 0, 12);
    PushList({T5}, T5);
    Open();
    Arm();
    // Answers are queued in the order the dialog asks: the agent list first, then the Start call,
    // which fails.
    Push(TRecordingServer::Json(wire::List(Agents({7, 12}))));
    Push(Fault(wire::Scalar(77)));

    QStringList Typed, AfterFailure;
    QString Red;
    QColor RedColor;
    bool OkAgain = false, Closed = false;
    // Runs while the dialog is open: types four fields, presses OK under the short timeout,
    // records the form after the failure, and only if the dialog stayed open queues good answers
    // and presses OK again.
    ScriptForm([&](TFieldsForm &Form) {
        Form.SetInputText(0, "12");
        Form.SetInputText(1, "Hydrotest of V-9");
        Form.SetInputText(2, "V-9 / SN 4411");
        Form.SetInputText(3, "Bea");
        Typed = Values(Form.CurrentFields());
        ShortTimeout();
        Form.PressOk();
        WaitForCommit(Form);
        NormalTimeout();
        AfterFailure = Values(Form.CurrentFields());
        Red = Form.StatusText();
        RedColor = Form.StatusColor();
        OkAgain = Form.OkEnabled();
        if (!Form.isVisible())
            return;
        // The second press is answered with the new id 77, then with the list refresh that holds
        // test 77.
        Push(TRecordingServer::Json(wire::Scalar(77)));
        PushList({T5, T77}, T77);
        Form.PressOk();
        WaitForCommit(Form);
        Closed = !Form.isVisible();
    });
    Window->tsTests->btnNewTest->click();
    Settle();

    ASSERT_EQ(Typed, QStringList({"12", "Hydrotest of V-9", "V-9 / SN 4411", "Bea"}));
    EXPECT_EQ(AfterFailure, Typed);
    ExpectMessage(Red);
    // The status line must be drawn in the palette's error color, not only worded as the fault.
    EXPECT_EQ(RedColor, textcolors::ErrorColor(QApplication::palette()));
    EXPECT_TRUE(OkAgain);
    EXPECT_TRUE(Closed);
    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
    ExpectUsable();

    // Two Start calls with identical bodies: the retry sent exactly what was typed, not an emptied
    // form.
    const std::vector<std::string> Starts = BodiesOf("/LabTests/Start/");
    ASSERT_EQ(Starts.size(), 2u);
    EXPECT_EQ(Starts[1], Starts[0]);
    EXPECT_NE(Starts[1].find(R"("Title":"Hydrotest of V-9")"), std::string::npos) << Starts[1];
    EXPECT_EQ(Window->tsTests->SelectedId(), 77);
    EXPECT_EQ(StatusBar(), "Test 77 started.");
}

TEST_P(TFaultInjection, AddCertificateDialogKeepsWhatWasTypedAndSavesOnTheSecondPress)
{
    PushList({wire::Test(5, "stopped")}, wire::Test(5, "stopped"));
    Open(true, true);
    Push(TRecordingServer::Json(wire::List({})));
    Window->pcMain->setCurrentWidget(Window->tsQms);
    Settle();
    Arm();
    Push(Fault(wire::Scalar(31)));

    // The Scope value holds a line break, which must reach the request body escaped as \n.
    const QStringList Wanted = {"1234.01",
                                "ISO/IEC 17025 accreditation",
                                "A2LA",
                                "AE of pressure vessels\nper ASME V Art. 12",
                                "2024-01-15",
                                "2026-01-14",
                                "renewal due in December"};
    QStringList Typed, AfterFailure;
    QString Red;
    bool Closed = false;
    ScriptForm([&](TFieldsForm &Form) {
        for (int I = 0; I < Wanted.size(); ++I)
            Form.SetInputText(I, Wanted[I]);
        Typed = Values(Form.CurrentFields());
        ShortTimeout();
        Form.PressOk();
        WaitForCommit(Form);
        NormalTimeout();
        AfterFailure = Values(Form.CurrentFields());
        Red = Form.StatusText();
        if (!Form.isVisible())
            return;
        Push(TRecordingServer::Json(wire::Scalar(31)));
        // After the save the certificate list is reloaded, now with the new record 31.
        Push(TRecordingServer::Json(wire::List({Cert(31, "1234.01")})));
        Form.PressOk();
        WaitForCommit(Form);
        Closed = !Form.isVisible();
    });
    Window->tsQms->btnCertAdd->click();
    Settle();

    ASSERT_EQ(Typed, Wanted);
    EXPECT_EQ(AfterFailure, Wanted);
    ExpectMessage(Red);
    EXPECT_TRUE(Closed);
    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
    ExpectUsable();

    const std::vector<std::string> Saves = BodiesOf("/LabQms/SaveLabCertificate/");
    ASSERT_EQ(Saves.size(), 2u);
    EXPECT_EQ(Saves[1], Saves[0]);
    EXPECT_NE(Saves[1].find(R"("Scope":"AE of pressure vessels\nper ASME V Art. 12")"), std::string::npos)
        << Saves[1];
    // One certificate: the list reloaded after the second, successful save.
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItemCount(), 1);
}

// Names each instance after its fault, so a failure reads as the fault's name instead of an index.
INSTANTIATE_TEST_SUITE_P(Faults, TFaultInjection, ::testing::ValuesIn(Faults),
                         [](const ::testing::TestParamInfo<TFault> &I) { return std::string(I.param.Name); });

} // namespace
