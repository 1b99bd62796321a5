// The window keeps answering while its calls are on the wire: calls run on the connection's worker,
// commands wait their turn, long reads can be cancelled and a dialog never commits under another
// session.
#include "RecordedWindow.h"
#include "TestsModel.h"

#include <QApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

TScriptedAnswer Slow(const std::string &Body, int Ms)
{
    TScriptedAnswer A = TRecordingServer::Json(Body);
    A.Mode = TScriptedAnswer::TMode::Stall;
    A.StallMs = Ms;
    return A;
}

class TResponsive : public TRecordedWindow
{
protected:
    // Requests for Path that reached the server since Mark, read without waiting for the window.
    int Arrived(const std::string &Path) const
    {
        const std::vector<TRecordedRequest> All = Rec.Requests();
        int N = 0;
        for (size_t I = FBase; I < All.size(); ++I)
            N += All[I].Target.rfind(Path, 0) == 0 ? 1 : 0;
        return N;
    }
    void Mark()
    {
        FBase = Rec.Requests().size();
        ClearRequests();
    }
    size_t FBase = 0;
};

} // namespace

// While a slow list reload is on the wire, the window's own timers keep firing, and a command the
// person gives meanwhile runs once, after the reload, never beside it.
TEST_F(TResponsive, ACommandGivenDuringARefreshRunsAfterItOnce)
{
    const QJsonObject T = wire::Test(41, "stopped", 0, 0);
    PushList({T}, T);
    Open();
    Mark();
    Push(Slow(wire::List({T}), 700));
    // The command goes right after the call that was on the wire, before the reload's live view.
    Push(TRecordingServer::Json(wire::Scalar("<html>report</html>")));
    PushLive(T);

    Window->tsTests->btnRefresh->click();
    ASSERT_TRUE(WaitUntil([&] { return Arrived("/LabTests/Tests/") == 1; }));
    // The window's thread is free: a short timer fires while the answer is still held back.
    bool Fired = false;
    QTimer::singleShot(20, [&] { Fired = true; });
    ASSERT_TRUE(WaitUntil([&] { return Fired; }, 500)) << "the window's thread was held";
    EXPECT_EQ(Arrived("/LabTests/Tests/"), 1);
    EXPECT_EQ(Arrived("/LabTests/Report/"), 0);

    Window->tsTests->btnReport->click();
    EXPECT_EQ(Arrived("/LabTests/Report/"), 0) << "no second call beside the one on the wire";
    Settle();
    EXPECT_EQ(Calls(),
              QStringList({"GET /LabTests/Tests/", "GET /LabTests/Report/?TestId=41",
                           "GET /LabTests/Test/?TestId=41", "GET /LabTests/Events/?TestId=41&Limit=300",
                           "GET /LabTests/Marks/?TestId=41"}));
    EXPECT_EQ(Seam.OpenedFiles.size(), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A long read can be cancelled with Esc or the status bar's Cancel: nothing changes, the status bar
// says so, the window goes on. With a second read queued behind it, the read on the wire is the one
// that stops, at once, and the queued one is never sent.
struct TCancelCase
{
    const char *Name;
    int Reads;     // report reads given, the first one hanging on the wire
    bool ByButton; // the status bar's Cancel rather than Esc
};

class TCancelRead : public TResponsive, public ::testing::WithParamInterface<TCancelCase>
{
};

TEST_P(TCancelRead, ALongReadIsCancelledAndChangesNothing)
{
    const TCancelCase &Case = GetParam();
    const QJsonObject T = wire::Test(41, "stopped", 0, 0);
    PushList({T}, T);
    Open();
    Mark();
    Push(Slow(wire::Scalar("<html>late</html>"), 0)); // never answers by itself
    Push(TRecordingServer::Json(wire::Scalar("<html>second</html>")));

    for (int I = 0; I < Case.Reads; ++I)
        Window->tsTests->btnReport->click();
    ASSERT_TRUE(WaitUntil([&] { return Arrived("/LabTests/Report/") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return Window->btnCancelCall->isVisible(); }, 3000))
        << "a read that runs long offers its Cancel";
    EXPECT_TRUE(Window->sbMain->currentMessage().startsWith("Waiting for Tavrin"))
        << Window->sbMain->currentMessage().toStdString();
    if (Case.ByButton) {
        Window->btnCancelCall->click();
    } else {
        QApplication::setActiveWindow(Window.get());
        QTest::keyClick(Window.get(), Qt::Key_Escape);
    }
    // Bounded far above a cancel's own time: the read left on the wire would never end.
    ASSERT_TRUE(WaitUntil([&] { return Window->Idle(); }, 5000)) << "the read on the wire went on";
    Settle();

    EXPECT_EQ(Arrived("/LabTests/Report/"), 1) << "a cancelled read queued behind is never sent";
    EXPECT_EQ(StatusBar(), "Cancelled: nothing was changed.");
    EXPECT_TRUE(Seam.OpenedFiles.isEmpty());
    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
    EXPECT_FALSE(Window->Busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Window->btnCancelCall->isVisible());
    ASSERT_TRUE(Window->Conn() && Window->Conn()->SignedIn());
}

INSTANTIATE_TEST_SUITE_P(Reads, TCancelRead,
                         ::testing::Values(TCancelCase{"OneByEsc", 1, false},
                                           TCancelCase{"TwoByEsc", 2, false},
                                           TCancelCase{"TwoByTheCancelButton", 2, true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A save queued behind a refresh that meets an ended session is still answered: the dialog gets the
// ended-session text and its buttons back, and the new sign-in follows once it is closed.
TEST_F(TResponsive, ASaveQueuedBehindARefreshThatEndsTheSessionIsAnswered)
{
    const QJsonObject T = wire::Test(41, "stopped", 0, 0);
    PushList({T}, T);
    Open();
    Mark();
    TScriptedAnswer Ended = wire::Error(401, "Session expired.");
    Ended.Mode = TScriptedAnswer::TMode::Stall;
    Ended.StallMs = 1500;
    Push(Ended);
    Window->tsTests->btnRefresh->click();
    ASSERT_TRUE(WaitUntil([&] { return Arrived("/LabTests/Tests/") == 1; }));

    bool Behind = false, Answered = false;
    QString Shown;
    ScriptForm([&](TFieldsForm &Form) {
        Form.SetInputText(0, "old-password-1");
        Form.SetInputText(1, "new-password-1");
        Form.SetInputText(2, "new-password-1");
        // The refresh is still held back: the save waits behind it on the same link.
        Behind = Window->HasConnection() && Arrived("/LabTests/Tests/") == 1;
        Form.PressOk();
        Answered = WaitUntil([&] { return !Form.Committing(); }, 8000);
        Shown = Form.StatusText();
        if (Form.Committing())
            Form.done(QDialog::Rejected); // the fault: nothing would ever close it
        else
            Form.PressCancel();
    });
    Window->btnPassword->click();
    ASSERT_TRUE(WaitUntil([&] { return FormTitles.size() >= 3; }))
        << "forms: " << FormTitles.join(" | ").toStdString();
    Settle();

    EXPECT_TRUE(Behind);
    EXPECT_TRUE(Answered) << "the dialog kept OK and Cancel held";
    EXPECT_EQ(Shown, TfrmCorvane::ErrorText(ELabError(401, QString())));
    EXPECT_EQ(FormTitles.mid(1), QStringList({"Change my password", "Sign in to Tavrin"}));
    EXPECT_EQ(Seam.Texts(), QStringList{"The session has ended. Sign in again."});
}

// A sign-in on a slow server says that it waits and can be given up at once; the answer that comes
// later signs nobody in.
TEST_F(TResponsive, ASlowSignInSaysItWaitsAndCanBeCancelled)
{
    Rec.Push(Slow(wire::Object(QJsonObject{{"Token", "tok-1"},
                                           {"User", "ann"},
                                           {"Company", "ACME"},
                                           {"Role", "operator"},
                                           {"CanTest", true},
                                           {"CanApprove", false},
                                           {"CanUsers", false},
                                           {"MustChange", false}}),
                  3000));
    WriteSettings(QString::fromStdString(Rec.BaseUrl()) + "/", "ann");
    QString Waiting;
    bool Closed = false;
    ScriptForm([&](TFieldsForm &Form) {
        Form.SetInputText(2, "secret-pass");
        Form.PressOk();
        WaitUntil([&] { return Form.StatusText() == QString::fromUtf8(TFieldsForm::WaitingText); }, 2500);
        Waiting = Form.StatusText();
        Form.PressCancel();
        Closed = !Form.isVisible();
    });
    Window = std::make_unique<TfrmCorvane>();
    Window->show();
    ASSERT_TRUE(WaitUntil([&] { return !FormTitles.isEmpty() && PendingFormSteps() == 0; }));
    EXPECT_EQ(Waiting, QString::fromUtf8(TFieldsForm::WaitingText));
    EXPECT_TRUE(Closed);
    EXPECT_TRUE(LeftOpen.isEmpty());
    // Past the slow answer: still signed out.
    WaitUntil([] { return false; }, 3500);
    EXPECT_FALSE(Window->HasConnection());
    EXPECT_EQ(Rec.Requests().size(), 1u);
}

// The session ends behind an open dialog: its commit sends nothing and says so, and the new
// sign-in waits until that dialog is closed.
TEST_F(TResponsive, ADialogNeverCommitsUnderAnotherSession)
{
    const QJsonObject T = wire::Test(42, "running", 1, 60);
    PushList({T}, T);
    Open();
    Push(TRecordingServer::Json(wire::List({QJsonObject{{"AgentId", 7}}})));

    QString Shown;
    bool SignInWhileOpen = false;
    ScriptForm([&](TFieldsForm &Form) {
        Form.SetInputText(1, "Hydrotest of V-9");
        // A poll tick behind the dialog meets an ended session.
        Push(wire::Error(401, "Session expired."));
        QMetaObject::invokeMethod(Window->tmPoll, "timeout");
        if (!WaitUntil([&] { return !Window->HasConnection(); }))
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
        SignInWhileOpen = FormTitles.size() > 2;
        const int Before = int(Rec.Requests().size());
        Form.PressOk();
        WaitForCommit(Form);
        Shown = Form.StatusText();
        EXPECT_EQ(int(Rec.Requests().size()), Before) << "nothing is sent for the old session";
        Form.PressCancel();
    });
    Window->tsTests->btnNewTest->click();
    ASSERT_TRUE(WaitUntil([&] { return FormTitles.size() >= 3; }))
        << "the sign-in follows the dialog; forms: " << FormTitles.join(" | ").toStdString()
        << "; boxes: " << Seam.Texts().join(" | ").toStdString() << "; shown: " << Shown.toStdString();

    EXPECT_EQ(Shown, TfrmCorvane::ErrorText(ELabError(401, QString())));
    EXPECT_FALSE(SignInWhileOpen);
    EXPECT_EQ(FormTitles.mid(1), QStringList({"New test", "Sign in to Tavrin"}));
    EXPECT_EQ(Seam.Texts(), QStringList{"The session has ended. Sign in again."});
}

// A reload that brings the same rows changes nothing the view can see; a new row is inserted
// without a reset, and the selected test stays selected.
TEST_F(TResponsive, AReloadChangesTheListByRowIdentity)
{
    const QJsonArray Two = {wire::Test(41, "stopped"), wire::Test(40, "stopped")};
    PushList(Two, wire::Test(41, "stopped"));
    Open();
    QAbstractItemModel *M = Window->tsTests->lvTests->model();
    QSignalSpy Resets(M, &QAbstractItemModel::modelReset);
    QSignalSpy Inserts(M, &QAbstractItemModel::rowsInserted);
    QSignalSpy Removes(M, &QAbstractItemModel::rowsRemoved);
    QSignalSpy Changes(M, &QAbstractItemModel::dataChanged);
    QSignalSpy Layouts(M, &QAbstractItemModel::layoutChanged);

    PushList(Two, wire::Test(41, "stopped"));
    Window->tsTests->LoadTests();
    Settle();
    EXPECT_EQ(Resets.count() + Inserts.count() + Removes.count() + Layouts.count(), 0);
    EXPECT_EQ(Changes.count(), 1) << "only the live view's refresh of the selected row";

    PushList({wire::Test(42, "running"), wire::Test(41, "stopped", 5), wire::Test(40, "stopped")},
             wire::Test(41, "stopped", 5));
    Window->tsTests->LoadTests();
    Settle();
    EXPECT_EQ(Resets.count(), 0);
    ASSERT_EQ(Inserts.count(), 1);
    EXPECT_EQ(Inserts[0][1].toInt(), 0);
    EXPECT_EQ(Window->tsTests->SelectedId(), 41);
    EXPECT_EQ(Cell(1, TTestsModel::colHits), "5");

    PushList({wire::Test(42, "running"), wire::Test(41, "stopped", 5)}, wire::Test(41, "stopped", 5));
    Window->tsTests->LoadTests();
    Settle();
    EXPECT_EQ(Resets.count(), 0);
    EXPECT_EQ(Removes.count(), 1);
    EXPECT_EQ(M->rowCount(), 2);
    EXPECT_EQ(Window->tsTests->SelectedId(), 41);
}

// Closing the window while a call hangs ends at once: the call is abandoned, the settings written.
TEST_F(TResponsive, ClosingDuringAHangingCallEndsCleanly)
{
    const QJsonObject T = wire::Test(41, "stopped", 0, 0);
    PushList({T}, T);
    Open();
    Mark();
    Push(Slow(wire::Scalar("<html>late</html>"), 0));
    Window->tsTests->btnReport->click();
    ASSERT_TRUE(WaitUntil([&] { return Arrived("/LabTests/Report/") == 1; }));

    QElapsedTimer Clock;
    Clock.start();
    Window->close();
    Window.reset();
    // A sanity bound, far above the link's own wait: a hang would be the fault.
    EXPECT_LT(Clock.elapsed(), 10000);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Seam.OpenedFiles.isEmpty());
}
