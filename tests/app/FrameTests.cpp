// The window's frame: its skeleton, the button rules by role, Guarded and ErrorText.
#include "AppFixture.h"
#include "Accessible.h"
#include "AlarmList.h"
#include "WatchPage.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include <stdexcept>

namespace {

using TBoxKind = TUserSeam::TBoxKind;

class FrameTest : public TAppFixture
{
protected:
    // Every button that needs the server; SkeletonAtStart expects each one disabled before
    // sign-in.
    QList<QPushButton *> ServerButtons() const
    {
        TfrmCorvane &W = *Window;
        return {W.btnPassword,
                W.tsTests->btnRefresh,
                W.tsTests->btnNewTest,
                W.tsTests->btnMark,
                W.tsTests->btnStop,
                W.tsTests->btnReport,
                W.tsTests->btnApprove,
                W.tsTests->btnRevise,
                W.tsQms->btnCertRefresh,
                W.tsQms->btnCertAdd,
                W.tsQms->btnCertEdit,
                W.tsQms->btnCertRetire,
                W.tsQms->btnCertDelete,
                W.tsQms->btnScanAttach,
                W.tsQms->btnScanOpen,
                W.tsUsers->btnUsersRefresh,
                W.tsUsers->btnUserAdd,
                W.tsUsers->btnUserEdit,
                W.tsUsers->btnUserPassword,
                W.tsUsers->btnUserDisable,
                W.tsUsers->btnUserDelete,
                W.tsUsers->btnRolesRefresh};
    }
    // A hidden tab keeps its page and index in pcMain; only isTabVisible tells that it is hidden.
    bool TabVisible(QWidget *Page) const
    {
        return Window->pcMain->isTabVisible(Window->pcMain->indexOf(Page));
    }
};

} // namespace

TEST_F(FrameTest, SkeletonAtStart)
{
    TfrmCorvane &W = *Window;
    // The title and the client id must carry the same version.
    EXPECT_EQ(W.windowTitle(), "VORN Corvane 0.3.4");
    EXPECT_EQ(ClientId(), "Corvane/0.3.4");
    // Wide enough for every column of the tests list on a screen that has the room.
    EXPECT_EQ(W.size(), QSize(std::max(1180, W.tsTests->ColumnsWidth() + 40), 720));

    // The layout's sizes at least, grown where the desktop's font needs more; the buttons on the right.
    EXPECT_EQ(W.pnlTop->height(), 38);
    // 12 px from the left edge; the buttons keep the same margin on the right.
    EXPECT_EQ(W.lblSession->x(), 12);
    EXPECT_EQ(W.lblSession->text(), "Not signed in");
    EXPECT_EQ(a11y::PlainCaption(W.btnPassword->text()), "Change password...");
    // 124 px at least, wider when the button's size hint asks for more.
    EXPECT_GE(W.btnPassword->width(), std::max(124, W.btnPassword->sizeHint().width()));
    EXPECT_EQ(W.btnPassword->height(), 26);
    EXPECT_EQ(a11y::PlainCaption(W.btnSignIn->text()), "Sign in...");
    EXPECT_GE(W.btnSignIn->width(), std::max(104, W.btnSignIn->sizeHint().width()));
    EXPECT_EQ(W.btnSignIn->height(), 26);
    // The sign-in button ends 12 px short of the top panel's right edge, and the password button
    // ends 6 px before the sign-in button.
    EXPECT_EQ(W.btnSignIn->x() + W.btnSignIn->width(), W.pnlTop->width() - 12);
    EXPECT_EQ(W.btnPassword->x() + W.btnPassword->width(), W.btnSignIn->x() - 6);

    // Pages are checked by index as well as caption, so a reordered tab fails here.
    ASSERT_EQ(W.pcMain->count(), 6);
    const QStringList Tabs{"Tests", "Watch", "Alarms", "Certificates", "Users", "Roles"};
    const QList<QWidget *> Pages{W.tsTests, W.tsWatch, W.tsAlarms, W.tsQms, W.tsUsers, W.tsRoles};
    for (int I = 0; I < 6; ++I) {
        EXPECT_EQ(W.pcMain->tabText(I), Tabs[I]);
        EXPECT_EQ(W.pcMain->widget(I), Pages[I]);
    }
    EXPECT_EQ(W.pcMain->currentWidget(), W.tsTests);
    EXPECT_TRUE(TabVisible(W.tsTests));
    EXPECT_TRUE(TabVisible(W.tsWatch));
    EXPECT_TRUE(TabVisible(W.tsQms));
    // Users and Roles stay hidden until a signed-in role may manage users.
    EXPECT_FALSE(TabVisible(W.tsUsers));
    EXPECT_FALSE(TabVisible(W.tsRoles));

    // The poll interval is 2000 ms, but the timer stays idle until something starts it.
    EXPECT_EQ(W.tmPoll->interval(), 2000);
    EXPECT_FALSE(W.tmPoll->isActive());
    ASSERT_NE(W.tsQms->cbState, nullptr);
    QStringList States;
    for (int I = 0; I < W.tsQms->cbState->count(); ++I)
        States << W.tsQms->cbState->itemText(I);
    EXPECT_EQ(States, (QStringList{"All", "Active", "Review", "Expired", "Retired"}));
    EXPECT_EQ(W.tsQms->cbState->currentText(), "All");
    EXPECT_EQ(W.tsTests->pnlLive->lblLive->text(), "Sign in to see the tests.");
    EXPECT_EQ(W.statusBar(), W.sbMain);

    for (QPushButton *B : ServerButtons()) {
        // ASSERT_NE stops the test at a null button before its text is read.
        ASSERT_NE(B, nullptr);
        EXPECT_FALSE(B->isEnabled()) << B->text().toStdString();
    }
    EXPECT_TRUE(W.btnSignIn->isEnabled());
}

TEST_F(FrameTest, TopBarButtonsFollowTheRightEdge)
{
    Window->resize(1500, 720);
    // Pump lets the layout handle the resize before the edges are measured.
    Pump();
    EXPECT_EQ(Window->btnSignIn->x() + Window->btnSignIn->width(), Window->pnlTop->width() - 12);
    EXPECT_EQ(Window->btnPassword->x() + Window->btnPassword->width(), Window->btnSignIn->x() - 6);
}

// What a role may do decides the buttons that need no selection, and the Users and Roles tabs.
TEST_F(FrameTest, ButtonsAndTabsByRole)
{
    struct TCase
    {
        const char *User;
        bool NewTest, CertAdd, UserAdd;
    };
    // One role per row: whether it may start tests, add certificates and add users; the last also
    // decides the Users and Roles tabs.
    const TCase Cases[] = {
        {"admin", true, true, true},
        {"approver", true, true, false},
        {"lab", true, false, false},
        {"viewer", false, false, false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.User);
        // Each row signs in as its user before the checks; SCOPED_TRACE names the row in any
        // failure.
        ASSERT_TRUE(SignInAs(C.User));
        TfrmCorvane &W = *Window;
        EXPECT_EQ(W.tsTests->btnNewTest->isEnabled(), C.NewTest);
        EXPECT_EQ(W.tsQms->btnCertAdd->isEnabled(), C.CertAdd);
        EXPECT_EQ(W.tsUsers->btnUserAdd->isEnabled(), C.UserAdd);
        EXPECT_EQ(TabVisible(W.tsUsers), C.UserAdd);
        EXPECT_EQ(TabVisible(W.tsRoles), C.UserAdd);
        // Refreshing and changing one's own password are open to every role.
        for (QPushButton *B : {W.tsTests->btnRefresh, W.tsQms->btnCertRefresh, W.tsUsers->btnUsersRefresh,
                               W.tsUsers->btnRolesRefresh, W.btnPassword})
            EXPECT_TRUE(B->isEnabled()) << B->text().toStdString();
        // A role that may not start tests may not mark or stop one either.
        if (!C.NewTest) {
            EXPECT_FALSE(W.tsTests->btnMark->isEnabled());
            EXPECT_FALSE(W.tsTests->btnStop->isEnabled());
        }
        // Nothing is selected in the certificate or user lists yet.
        for (QPushButton *B :
             {W.tsQms->btnCertEdit, W.tsQms->btnCertRetire, W.tsQms->btnCertDelete, W.tsQms->btnScanAttach,
              W.tsQms->btnScanOpen, W.tsUsers->btnUserEdit, W.tsUsers->btnUserPassword,
              W.tsUsers->btnUserDisable, W.tsUsers->btnUserDelete})
            EXPECT_FALSE(B->isEnabled()) << B->text().toStdString();
        EXPECT_EQ(a11y::PlainCaption(W.tsUsers->btnUserDisable->text()), "Disable");
        EXPECT_EQ(a11y::PlainCaption(W.tsQms->btnCertRetire->text()), "Retire");
        EXPECT_TRUE(Seam.Texts(TBoxKind::Warning).isEmpty()) << "a current server gives no version warning";
    }
}

TEST_F(FrameTest, SessionLine)
{
    struct TCase
    {
        const char *User;
        bool AllCompanies;
    };
    // admin has no company and sees all companies; lab2 belongs to one company.
    for (const TCase &C : {TCase{"admin", true}, TCase{"lab2", false}}) {
        SCOPED_TRACE(C.User);
        ASSERT_TRUE(SignInAs(C.User));
        const TLabSession S = Window->Conn()->Session();
        ASSERT_FALSE(S.FullName.isEmpty());
        ASSERT_FALSE(S.RoleName.isEmpty());
        EXPECT_EQ(S.Company.isEmpty(), C.AllCompanies);
        // A separate connection to the same server fetches the info text the session line must end
        // with.
        TLabConnection Probe(BaseUrl());
        const QString Info = Probe.ServerInfo();
        const QString Company = C.AllCompanies ? QString("all companies") : S.Company;
        // Full name, user in brackets, company, role and address, each separated by two spaces, a
        // bar and two spaces, then the server info in brackets.
        EXPECT_EQ(Window->lblSession->text(), S.FullName + " (" + C.User + ")  |  " + Company + "  |  " +
                                                  S.RoleName + "  |  " + S.Url + "  (" + Info + ")");
        // The address is shown without a trailing slash.
        EXPECT_FALSE(S.Url.endsWith('/'));
    }
}

TEST_F(FrameTest, SwitchingTabsWhileSignedOutLoadsNothing)
{
    // Signed out, making the certificates tab current must show no box and no status.
    Window->pcMain->setCurrentWidget(Window->tsQms);
    Settle();
    Pump();
    EXPECT_TRUE(Seam.Boxes.isEmpty());
    EXPECT_TRUE(Window->sbMain->currentMessage().isEmpty());
    EXPECT_EQ(Window->Conn(), nullptr);
}

// Guarded turns each kind of failure into its own report; the action is scripted to fail.
TEST_F(FrameTest, GuardedReportsEachFailureItsWay)
{
    ASSERT_TRUE(SignInAs("lab"));
    enum class TReport
    {
        None,
        Status,
        WarningBox,
        ErrorBox
    };
    struct TCase
    {
        const char *Name;
        std::function<void()> Fail;
        bool Quiet;
        TReport Report;
        QString Text;
    };
    // 403 and 404 with reporting give a warning box; no answer goes to the status bar either way;
    // any other exception gives an error box unless quiet, where it goes to the status bar.
    const QList<TCase> Cases{
        {"403 reporting", [] { throw ELabError(403, "Not for your role."); }, false, TReport::WarningBox,
         "Not for your role."},
        {"403 quiet", [] { throw ELabError(403, "Not for your role."); }, true, TReport::Status,
         "Not for your role."},
        {"404 reporting", [] { throw ELabError(404, "No such test."); }, false, TReport::WarningBox,
         "No such test."},
        {"no answer reporting", [] { throw ELabError(0, "Tavrin does not answer: refused"); }, false,
         TReport::Status, "Tavrin does not answer: refused"},
        {"no answer quiet", [] { throw ELabError(0, "Tavrin does not answer: refused"); }, true,
         TReport::Status, "Tavrin does not answer: refused"},
        {"other error reporting", [] { throw std::runtime_error("disk full"); }, false, TReport::ErrorBox,
         "disk full"},
        {"other error quiet", [] { throw std::runtime_error("disk full"); }, true, TReport::Status,
         "disk full"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Seam.Clear();
        // A known status text lets the box cases prove the status bar was left alone.
        Window->SetStatus("before");
        const bool Ok = Guarded(C.Fail, C.Quiet);
        EXPECT_FALSE(Ok);
        // After any failure the window is idle, still signed in and still polling.
        EXPECT_FALSE(Window->Busy());
        EXPECT_TRUE(SignedIn());
        EXPECT_TRUE(Window->tmPoll->isActive());
        switch (C.Report) {
        case TReport::Status:
            EXPECT_EQ(Window->sbMain->currentMessage(), C.Text);
            EXPECT_TRUE(Seam.Boxes.isEmpty());
            break;
        case TReport::WarningBox:
        case TReport::ErrorBox:
            EXPECT_EQ(Window->sbMain->currentMessage(), "before");
            ASSERT_EQ(Seam.Boxes.size(), 1);
            EXPECT_EQ(Seam.Boxes[0].Kind,
                      C.Report == TReport::WarningBox ? TBoxKind::Warning : TBoxKind::Error);
            EXPECT_EQ(Seam.Boxes[0].Text, C.Text);
            // Every box here offers only OK.
            EXPECT_EQ(Seam.Boxes[0].Buttons, TUserSeam::TButtons::Ok);
            break;
        case TReport::None:
            break;
        }
    }

    // A real refusal by the server, end to end: "lab" may not list users.
    Seam.Clear();
    EXPECT_FALSE(Guarded([&] { Window->Conn()->Users(); }, false));
    ASSERT_EQ(Seam.Boxes.size(), 1);
    EXPECT_EQ(Seam.Boxes[0].Kind, TBoxKind::Warning);
    EXPECT_FALSE(Seam.Boxes[0].Text.isEmpty());
}

// Calls never overlap and are never lost: one given while another runs, or while a failure is on
// screen, runs after it, once.
TEST_F(FrameTest, GuardedRunsOneCallAtATimeAndLosesNone)
{
    int Runs = 0;
    // Without a connection Guarded refuses and the action never runs.
    EXPECT_FALSE(Guarded([&] { ++Runs; }, false)) << "no connection";
    EXPECT_EQ(Runs, 0);

    ASSERT_TRUE(SignInAs("lab"));
    EXPECT_TRUE(Guarded([&] { ++Runs; }, false));
    EXPECT_EQ(Runs, 1);

    // Each call takes the next number, so the three stamps show the order they ran in.
    std::atomic<int> Order{0};
    int FirstAt = -1, SecondAt = -1, NestedAt = -1;
    bool BusyInBox = false;
    // Runs while the error box for the first call is up: records whether the window is still busy
    // and queues a call from inside the box.
    Seam.OnBox = [&](const TScriptedSeam::TShownBox &) {
        BusyInBox = Window->Busy();
        Window->Call(
            TCallKind::Command, [&](TLabConnection &) { NestedAt = Order++; }, [] {});
    };
    // The first call fails with 500, which brings up the box while the second call is already
    // waiting.
    Window->Call(
        TCallKind::Command,
        [&](TLabConnection &) {
            FirstAt = Order++;
            throw ELabError(500, "Broken.");
        },
        [] {});
    Window->Call(
        TCallKind::Command, [&](TLabConnection &) { SecondAt = Order++; }, [] {});
    // Settle runs the queue dry: the first call stamps 0, the second 1, the one queued from the
    // box 2; only one box is shown.
    Settle();
    EXPECT_TRUE(BusyInBox);
    EXPECT_EQ(FirstAt, 0);
    EXPECT_EQ(SecondAt, 1);
    EXPECT_EQ(NestedAt, 2);
    EXPECT_EQ(Order.load(), 3);
    EXPECT_EQ(Seam.Texts(), QStringList{"Broken."});
    EXPECT_FALSE(Window->Busy());
}

TEST(ErrorText, ByStatus)
{
    struct TCase
    {
        int Status;
        QString Expected;
    };
    // 401 and 403 get texts of their own; every other status keeps the error's message.
    const TCase Cases[] = {
        {401, "The session has ended: press Cancel and sign in again (what you typed is lost only then)."},
        {403, "Your role may not do this."},
        {426, "Please update."},
        {0, "Please update."},
        {404, "Please update."},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(TfrmCorvane::ErrorText(ELabError(C.Status, "Please update.")), C.Expected) << C.Status;
    // A refusal that is not about the role keeps its own reason.
    const TCase Reasons[] = {
        {403, "You may not use Ekovar 101: ask an administrator to add it to your Ekovars."},
        {403, "Your password is temporary: choose your own password before anything else."},
    };
    for (const TCase &C : Reasons)
        EXPECT_EQ(TfrmCorvane::ErrorText(ELabError(C.Status, C.Expected)), C.Expected);
    // A 403 that names the role is replaced by the generic text, reason and all.
    EXPECT_EQ(TfrmCorvane::ErrorText(ELabError(403, "Your role (Trainee) may not do this: it needs write.")),
              "Your role may not do this.");
    // A plain exception shows its what() text unchanged.
    EXPECT_EQ(TfrmCorvane::ErrorText(std::runtime_error("plain failure")), "plain failure");
}

namespace {
// The per-user config folder cannot be created: XDG_CONFIG_HOME names a regular file.
class UnwritableSettingsTest : public TAppFixture
{
protected:
    // No window in SetUp, so the test can block the config folder before the window reads its
    // settings.
    bool OpenWindowInSetUp() const override { return false; }
};
} // namespace

TEST_F(UnwritableSettingsTest, AreIgnoredSilently)
{
    // A regular file where the config folder would go makes creating that folder fail.
    const QString Blocker = ConfigHome() + "/not-a-folder";
    QFile F(Blocker);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.close();
    qputenv("XDG_CONFIG_HOME", Blocker.toLocal8Bit());

    QList<TField> Offered;
    ScriptForm([&](TFieldsForm &Form) {
        Offered = Form.CurrentFields();
        // Fields 0 to 2 take the address, user and password; OK then signs in.
        FillAndOk({{0, BaseUrl()}, {1, "lab"}, {2, SeedPassword()}})(Form);
        WaitForCommit(Form);
    });
    OpenWindow(/*WithSettings=*/false);
    ASSERT_EQ(Offered.size(), 3);
    EXPECT_EQ(Offered[0].Value, "https://tavrin.lab.example/");
    EXPECT_TRUE(SignedIn());
    Window->close();
    // Closed and destroyed before the checks, so anything written at shutdown is already on disk.
    Window.reset();
    // The failed settings write is not reported to the user.
    EXPECT_TRUE(Seam.Boxes.isEmpty());
    // No settings file appears under the blocking file's path.
    EXPECT_FALSE(QFile::exists(Blocker + "/VORN/Corvane.ini"));
}
