// The window across a link that drops: lists not resent when unchanged, the offline band, the
// retries and the return.
#include "DataFolderLock.h"
#include "LabLink.h"
#include "MarkJournal.h"
#include "RecordedWindow.h"
#include "LiveChart.h"
#include "TestView.h"

#include <QGraphicsSimpleTextItem>
#include <QFile>
#include <QJsonDocument>

#include <QChartView>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QRegularExpression>
#include <QMetaObject>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QItemSelectionModel>
#include <QSysInfo>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>

namespace {

using TMode = TScriptedAnswer::TMode;

TScriptedAnswer WithETag(TScriptedAnswer A, const std::string &Tag)
{
    A.Headers.emplace_back("ETag", Tag);
    return A;
}

TScriptedAnswer NotModified(const std::string &Tag)
{
    return WithETag(TRecordingServer::Answer(304, "Not Modified", "", ""), Tag);
}

TScriptedAnswer Cut()
{
    TScriptedAnswer A = TRecordingServer::Json(wire::List({wire::Test(5, "stopped")}));
    A.Mode = TMode::CloseMidBody;
    return A;
}

TScriptedAnswer Info()
{
    return TRecordingServer::Json(wire::Object(QJsonObject{{"Name", "Tavrin"}, {"Version", "0.4.4"}}));
}

const QDate Day(2026, 3, 2);

class TOfflineTest : public TRecordedWindow
{
protected:
    void SetUp() override
    {
        TRecordedWindow::SetUp();
        Now = QDateTime(Day, QTime(14, 5, 56));
        SetClock([this] { return Now; });
    }
    void TearDown() override
    {
        TRecordedWindow::TearDown();
        SetClock({});
    }

    // Signed in at 14:05:56 with test 5 listed and shown; the poll "runs" but never comes due by
    // itself, so that only the test decides when it ticks. Retries take no jitter.
    void OpenFollowing()
    {
        const QJsonObject T5 = wire::Test(5, "running", 1, 60);
        PushList({T5}, T5, {wire::Hit("2025-05-01 10:00:01.000", "Crack", 61.5)});
        Open();
        Window->RetryRandom = [] { return 0.0; };
        Window->tmPoll->start(3600 * 1000);
        Seam.Clear();
        ClearRequests();
    }
    void Later(int Ms) { Now = Now.addMSecs(Ms); }
    void OfflineTick() { ASSERT_TRUE(QMetaObject::invokeMethod(Window->tmOffline, "timeout")); }
    QString Band() const
    {
        return Window->lblOffline->isVisibleTo(Window.get()) ? Window->lblOffline->text() : QString();
    }
    // The list refresh that finds the link cut, at 14:05:59.
    void LoseTheLink()
    {
        Later(3000);
        Push(Cut());
        Window->tsTests->btnRefresh->click();
        Settle();
    }
    int InfoCalls() const
    {
        int N = 0;
        for (const QString &C : Calls())
            N += C.startsWith("GET /LabInfo/") || C.contains("Info");
        return N;
    }

    // A command of the person's that reads the server's name.
    void Command()
    {
        Window->Call(
            TCallKind::Command, [](TLabConnection &C) { C.ServerInfo(); }, [] {});
        Settle();
    }

    // Gives a mark through the mark dialog, as the person types it.
    void GiveMark(const QString &Text)
    {
        ScriptForm([Text](TFieldsForm &Form) {
            Form.SetInputText(0, Text);
            Form.PressOk();
            WaitForCommit(Form);
        });
        Window->tsTests->btnMark->click();
        Settle();
    }
    QStringList MarkLabels() const
    {
        QStringList Out;
        for (const QGraphicsSimpleTextItem *L : Window->tsTests->pnlLive->LiveChart()->MarkLabels())
            Out.append(L->text());
        return Out;
    }
    // Whether the chart shows Text's mark as waiting: the label says so in what it shows, however
    // short it is cut (its tooltip is whole).
    bool ShownWaiting(const QString &Text) const
    {
        for (const QGraphicsSimpleTextItem *L : Window->tsTests->pnlLive->LiveChart()->MarkLabels())
            if (L->text().startsWith("Waiting: ") && (L->text() + L->toolTip()).contains(Text))
                return true;
        return false;
    }
    // The status bar's count of marks waiting or refused, empty when hidden.
    QString MarksButton() const
    {
        return Window->btnMarksWaiting->isVisibleTo(Window.get()) ? Window->btnMarksWaiting->text()
                                                                  : QString();
    }
    // Runs the action What of the status bar's menu entry for the mark Text.
    void MarkAction(const QString &Text, const QString &What)
    {
        QMenu *Menu = Window->btnMarksWaiting->menu();
        ASSERT_TRUE(QMetaObject::invokeMethod(Menu, "aboutToShow"));
        for (QAction *Entry : Menu->actions())
            if (Entry->menu() && Entry->text().contains(Text))
                for (QAction *A : Entry->menu()->actions())
                    if (A->text() == What) {
                        A->trigger();
                        Settle();
                        return;
                    }
        ADD_FAILURE() << "no " << What.toStdString() << " for " << Text.toStdString();
    }
    // The journal as a client started now would read it.
    QList<TJournalMark> OnDisk() const { return TMarkJournal(Window->MarkJournal().Path()).Marks(); }
    int CallsTo(const QString &Call) const { return int(Calls().count(Call)); }
    QJsonObject AddMarkBody() const
    {
        for (const TRecordedRequest &R : Requests())
            if (R.Target == "/LabTests/AddMark/")
                return QJsonDocument::fromJson(QByteArray::fromStdString(R.Body)).object();
        return {};
    }

    QDateTime Now;
};

TEST_F(TOfflineTest, NotModifiedListKeepsTheRowsTheSelectionAndRunsTheAfterReadSteps)
{
    const QJsonObject T5 = wire::Test(5, "stopped", 10, 60);
    const QJsonObject T6 = wire::Test(6, "running", 3, 55);
    Push(WithETag(TRecordingServer::Json(wire::List({T5, T6})), "\"v1\""));
    PushLive(T6);
    Open();
    ASSERT_EQ(Window->tsTests->SelectedId(), 6);
    // A reload of the view found test 6 further on than the list said.
    PushLive(wire::Test(6, "running", 12, 55));
    Window->tsTests->LoadLive();
    Settle();
    ASSERT_EQ(Window->tsTests->Tests()[1].Hits, 12);

    QList<int> HitsAtListRead;
    Window->tsTests->OnListRead = [&](const QList<TTestRow> &Rows) {
        for (const TTestRow &R : Rows)
            HitsAtListRead << R.Hits;
    };
    const QModelIndex CurrentBefore = Window->tsTests->lvTests->selectionModel()->currentIndex();
    ClearRequests();
    Push(NotModified("\"v1\""));
    PushLive(wire::Test(6, "running", 14, 55));
    Later(4000);
    Window->tsTests->btnRefresh->click();
    Settle();

    const std::vector<TRecordedRequest> Sent = Requests();
    ASSERT_FALSE(Sent.empty());
    EXPECT_EQ(Sent[0].Target, "/LabTests/Tests/");
    EXPECT_EQ(Sent[0].Header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(HitsAtListRead, QList<int>({10, 12})) << "the rows shown were replaced by the older ones";
    EXPECT_EQ(Window->tsTests->SelectedId(), 6);
    EXPECT_EQ(Window->tsTests->lvTests->selectionModel()->currentIndex(), CurrentBefore);
    EXPECT_EQ(Sent.size(), 4u) << "the view of the selected test follows the list";
    EXPECT_TRUE(StatusBar().startsWith("2 tests, read ")) << StatusBar().toStdString();
    EXPECT_EQ(Window->tsTests->Tests()[1].Hits, 14);
}

TEST_F(TOfflineTest, BandComesOnACutRefreshSaysTheLastAnswerAndCountsDown)
{
    OpenFollowing();
    LoseTheLink();
    ClearRequests();

    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
    EXPECT_TRUE(Window->Offline());
    EXPECT_EQ(Band(), "No answer from Tavrin since 14:05:56. Retrying in 2 s.");
    TTestView *Live = Window->tsTests->pnlLive;
    EXPECT_EQ(Live->lblLive->text(), "Test 5: 1 hit, live as of 14:05:56");
    EXPECT_FALSE(Live->lvEvents->isEnabled());
    EXPECT_FALSE(Live->FChartView->isEnabled());

    Later(1000);
    OfflineTick();
    EXPECT_EQ(Band(), "No answer from Tavrin since 14:05:56. Retrying in 1 s.");
    // The poll sends nothing of its own while Tavrin is away.
    for (int I = 0; I < 5; ++I)
        ASSERT_TRUE(QMetaObject::invokeMethod(Window->tmPoll, "timeout"));
    EXPECT_EQ(Calls(), QStringList());
}

// The retries leave on TRetrySchedule's cadence (no jitter here), one at a time, and the first answer
// ends the outage.
TEST_F(TOfflineTest, RetriesFollowTheScheduleOneAtATimeAndTheFirstAnswerEndsTheOutage)
{
    OpenFollowing();
    LoseTheLink(); // at 14:05:59
    ClearRequests();

    struct TStep
    {
        int WaitMs;      // after the previous failure
        int NextDelayMs; // the failure's delay to the next retry
    };
    // Every 2 s for the first 15 s of the outage, then longer.
    const TStep Steps[] = {{2000, 2000}, {2000, 2000}, {2000, 2000}, {2000, 2000}, {2000, 2000},
                           {2000, 2000}, {2000, 2000}, {2000, 3000}, {3000, 4167}, {4167, 4167}};
    for (const TStep &S : Steps) {
        SCOPED_TRACE(S.WaitMs);
        Later(S.WaitMs - 1);
        OfflineTick();
        Settle();
        EXPECT_EQ(Calls(), QStringList()) << "a retry left early";
        Later(1);
        Push(Cut());
        OfflineTick();
        Settle();
        const QStringList Sent = Calls();
        ASSERT_EQ(Sent.size(), 1) << Sent.join(" | ").toStdString();
        ClearRequests();
        EXPECT_EQ(Band(), QStringLiteral("No answer from Tavrin since 14:05:56. Retrying in %1 s.")
                              .arg((S.NextDelayMs + 999) / 1000));
    }
    EXPECT_TRUE(Seam.Boxes.isEmpty());

    // The next retry is answered late; the ticks meanwhile add none.
    Later(4167);
    TScriptedAnswer Late = Info();
    Late.Mode = TMode::Stall;
    Late.StallMs = 400;
    Push(Late);
    // Once back, the poll resumes with the list and the view.
    const QJsonObject T5 = wire::Test(5, "running", 1, 60);
    PushList({T5}, T5, {wire::Hit("2025-05-01 10:00:01.000", "Crack", 61.5)});
    OfflineTick();
    for (int I = 0; I < 5; ++I) {
        Later(5000);
        OfflineTick();
        Pump(1);
    }
    const QStringList Sent = Calls();
    EXPECT_EQ(Sent.filter("/LabInfo/").size(), 1) << Sent.join(" | ").toStdString();

    EXPECT_FALSE(Window->Offline());
    EXPECT_EQ(Band(), QString());
    // From 14:05:59 to the answer, which came during the ticks: at least the 27 s to the last retry.
    const QRegularExpressionMatch Said =
        QRegularExpression("^Back online after (\\d+) s\\.$").match(StatusBar());
    ASSERT_TRUE(Said.hasMatch()) << StatusBar().toStdString();
    EXPECT_GE(Said.captured(1).toInt(), 27);
    EXPECT_LE(Said.captured(1).toInt(), 52);
}

TEST_F(TOfflineTest, ReturnResumesThePollAtOnceAndTheViewIsCurrentAgain)
{
    OpenFollowing();
    LoseTheLink();
    ClearRequests();
    Later(12000);
    const QJsonObject T5 = wire::Test(5, "running", 2, 62);
    Push(Info());
    PushList({T5}, T5,
             {wire::Hit("2025-05-01 10:00:02.000", "Leak", 62.0),
              wire::Hit("2025-05-01 10:00:01.000", "Crack", 61.5)});
    OfflineTick();
    Settle();
    Pump();

    const QStringList Sent = Calls();
    ASSERT_EQ(Sent.size(), 5) << Sent.join(" | ").toStdString();
    EXPECT_EQ(Sent[1], "GET /LabTests/Tests/");
    EXPECT_FALSE(Window->Offline());
    EXPECT_EQ(Band(), QString());
    EXPECT_EQ(StatusBar(), "Back online after 12 s.");
    TTestView *Live = Window->tsTests->pnlLive;
    EXPECT_EQ(Live->lblLive->text(), "Test 5: 2 hits, live");
    EXPECT_TRUE(Live->lvEvents->isEnabled());
    EXPECT_TRUE(Live->FChartView->isEnabled());
}

// Quiet calls go offline without a box; the person's own commands keep their reports.
TEST_F(TOfflineTest, CommandsKeepTheirReportsAndNeverGoOffline)
{
    OpenFollowing();
    struct TCase
    {
        const char *Name;
        TScriptedAnswer Answer;
        int Boxes;
        const char *Status; // what the status bar then says; null: the box says it
    };
    TScriptedAnswer CutReport = Cut();
    const TCase Cases[] = {
        {"refused", wire::Error(409, "The archive is being rebuilt."), 1, nullptr},
        {"cut", CutReport, 0,
         "Tavrin does not answer: the connection was cut. Try again."},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Seam.Clear();
        Push(C.Answer);
        Command();
        EXPECT_EQ(Seam.Boxes.size(), C.Boxes) << Seam.Texts().join(" | ").toStdString();
        if (C.Status) {
            EXPECT_EQ(StatusBar(), QString::fromUtf8(C.Status));
        }
        EXPECT_FALSE(Window->Offline());
    }

    // Offline, a refused command still says so in its box, and the refusal is an answer.
    LoseTheLink();
    ASSERT_TRUE(Window->Offline());
    Seam.Clear();
    Push(wire::Error(409, "The archive is being rebuilt."));
    Command();
    ASSERT_EQ(Seam.Boxes.size(), 1);
    EXPECT_EQ(Seam.Boxes[0].Text, "The archive is being rebuilt.");
    EXPECT_FALSE(Window->Offline());
}

// A mark given while Tavrin is away waits in the journal and in the chart, and goes once, with the time
// the person gave it, when Tavrin answers again.
TEST_F(TOfflineTest, AMarkGivenOfflineWaitsInTheChartAndGoesOnceOnReturn)
{
    OpenFollowing();
    LoseTheLink();
    ClearRequests();
    GiveMark("valve opened");

    EXPECT_TRUE(Calls().isEmpty()) << Calls().join(" | ").toStdString();
    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
    EXPECT_EQ(StatusBar(),
              "Tavrin cannot be reached: the mark for test 5 is kept and will be sent when Tavrin answers.");
    EXPECT_TRUE(ShownWaiting("valve opened")) << MarkLabels().join(" | ").toStdString();
    const QList<TJournalMark> Kept = OnDisk();
    ASSERT_EQ(Kept.size(), 1);
    EXPECT_EQ(Kept[0].TestId, 5);
    EXPECT_EQ(Kept[0].User, "ann");
    EXPECT_FALSE(Kept[0].Attempted);

    // Tavrin answers again: the list and view reload, the mark goes, the view shows the server's mark.
    Later(12000);
    const QJsonObject T5 = wire::Test(5, "running", 1, 60, 7, 1);
    const QJsonArray Hits = {wire::Hit("2025-05-01 10:00:01.000", "Crack", 61.5)};
    const QJsonArray Stored = {wire::Mark(1, Kept[0].TimeUtc, "valve opened")};
    Push(Info());
    Push(TRecordingServer::Json(wire::List({T5})));
    Push(TRecordingServer::Json(wire::Scalar(QJsonValue())));
    PushLive(T5, Hits, Stored);
    PushLive(T5, Hits, Stored);
    OfflineTick();
    Settle();
    Pump();

    EXPECT_EQ(CallsTo("POST /LabTests/AddMark/"), 1) << Calls().join(" | ").toStdString();
    const QJsonObject Body = AddMarkBody();
    EXPECT_EQ(Body.value("TestId").toInt(), 5);
    EXPECT_EQ(Body.value("Text").toString(), "valve opened");
    EXPECT_EQ(Body.value("TimeUtc").toString(), Kept[0].TimeUtc);
    EXPECT_TRUE(OnDisk().isEmpty());
    EXPECT_EQ(StatusBar(), "1 waiting mark sent to Tavrin.");
    EXPECT_EQ(MarkLabels(), QStringList({"valve opened"}));
    EXPECT_FALSE(ShownWaiting("valve opened"));

    // Nothing more is sent at the next ticks.
    ClearRequests();
    Push(TRecordingServer::Json(wire::List({T5})));
    PushLive(T5, Hits, Stored);
    Later(20000);
    ASSERT_TRUE(QMetaObject::invokeMethod(Window->tmPoll, "timeout"));
    Settle();
    EXPECT_EQ(CallsTo("POST /LabTests/AddMark/"), 0) << Calls().join(" | ").toStdString();
}

// The answer to a mark is lost after it left: the mark is kept as perhaps stored, and the window
// started afterwards looks among the test's marks before it sends it, so it is there once.
TEST_F(TOfflineTest, AMarkWhoseAnswerWasLostIsLookedForAfterARestartAndNotSentTwice)
{
    OpenFollowing();
    ClearRequests();
    Push(Cut());
    GiveMark("pressure 50 bar");
    EXPECT_EQ(CallsTo("POST /LabTests/AddMark/"), 1);
    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
    EXPECT_EQ(StatusBar(),
              "Tavrin cannot be reached: the mark for test 5 is kept and will be sent when Tavrin answers.");
    const QList<TJournalMark> Kept = OnDisk();
    ASSERT_EQ(Kept.size(), 1);
    EXPECT_TRUE(Kept[0].Attempted);

    // A new window: the list, then the journal's look at test 5's marks, then the view.
    Window.reset();
    FormTitles.clear();
    const QJsonObject T5 = wire::Test(5, "running", 1, 60, 7, 1);
    const QJsonArray Stored = {wire::Mark(1, Kept[0].TimeUtc, "pressure 50 bar")};
    Push(TRecordingServer::Json(wire::List({T5})));
    Push(TRecordingServer::Json(wire::List(Stored)));
    PushLive(T5, {wire::Hit("2025-05-01 10:00:01.000", "Crack", 61.5)}, Stored);
    ClearRequests();
    Open();
    Settle();

    EXPECT_EQ(CallsTo("GET /LabTests/Marks/?TestId=5"), 2) << Calls().join(" | ").toStdString();
    EXPECT_EQ(CallsTo("POST /LabTests/AddMark/"), 0) << Calls().join(" | ").toStdString();
    EXPECT_TRUE(OnDisk().isEmpty());
    EXPECT_EQ(StatusBar(), "1 waiting mark sent to Tavrin.");
    EXPECT_EQ(MarkLabels(), QStringList({"pressure 50 bar"}));
}

// A mark the server refuses on return is not lost: the person is told once, with its text, it stays in
// the journal without being sent again, and the marks behind it still go. From the status bar it can be
// sent again.
namespace {

struct TMarkRefusalRow
{
    int Status;
    const char *Reason;
};

void PrintTo(const TMarkRefusalRow &Row, std::ostream *Out)
{
    *Out << Row.Status << " " << Row.Reason;
}

class TRefusedMarkTest : public TOfflineTest, public ::testing::WithParamInterface<TMarkRefusalRow>
{
};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    , TRefusedMarkTest,
    ::testing::Values(TMarkRefusalRow{409, "Test 5 is not running: marks go only into a running test."},
                      TMarkRefusalRow{403, "Ekovar 1 is not assigned to you."}),
    [](const auto &Info) { return "Status" + std::to_string(Info.param.Status); });

TEST_P(TRefusedMarkTest, AWaitingMarkTheServerRefusesIsToldAndKept)
{
    const TMarkRefusalRow C = GetParam();
    {
        OpenFollowing();
        LoseTheLink();
        GiveMark("too late");
        GiveMark("in time");
        ASSERT_TRUE(ShownWaiting("too late"));
        EXPECT_EQ(MarksButton(), "2 marks waiting for Tavrin");
        Later(12000);
        const QJsonObject T5 = wire::Test(5, "running", 1, 60);
        Push(Info());
        Push(TRecordingServer::Json(wire::List({T5})));
        Push(wire::Error(C.Status, C.Reason));
        Push(TRecordingServer::Json(wire::Scalar(QJsonValue())));
        PushLive(T5);
        PushLive(T5);
        Seam.Clear();
        ClearRequests();
        OfflineTick();
        Settle();
        Pump();

        EXPECT_EQ(CallsTo("POST /LabTests/AddMark/"), 2) << Calls().join(" | ").toStdString();
        ASSERT_EQ(Seam.Boxes.size(), 1) << Seam.Texts().join(" | ").toStdString();
        EXPECT_TRUE(Seam.Boxes[0].Text.contains(QString("\"too late\": ") + C.Reason))
            << Seam.Boxes[0].Text.toStdString();
        EXPECT_TRUE(Seam.Boxes[0].Text.contains(Window->MarkJournal().Path()))
            << Seam.Boxes[0].Text.toStdString();
        const QList<TJournalMark> Kept = OnDisk();
        ASSERT_EQ(Kept.size(), 1);
        EXPECT_EQ(Kept[0].Text, "too late");
        EXPECT_EQ(Kept[0].Refusal, C.Reason);
        EXPECT_FALSE(ShownWaiting("too late"));
        EXPECT_EQ(Window->MarkJournal().ToSend(Window->Session().Url, "ann"), 0);
        EXPECT_EQ(MarksButton(), "1 mark not sent");

        // Said once: the next sendings leave it alone, until the person sends it again.
        Seam.Clear();
        ClearRequests();
        Window->SendWaitingMarks(true);
        Settle();
        EXPECT_EQ(CallsTo("POST /LabTests/AddMark/"), 0) << Calls().join(" | ").toStdString();
        EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
        Push(TRecordingServer::Json(wire::Scalar(QJsonValue())));
        PushLive(T5);
        MarkAction("too late", "Send again");
        Pump();
        EXPECT_EQ(CallsTo("POST /LabTests/AddMark/"), 1) << Calls().join(" | ").toStdString();
        EXPECT_TRUE(OnDisk().isEmpty());
        EXPECT_EQ(MarksButton(), "");
    }
}

// The person sees how many marks wait, can discard one, and is told on closing that the rest go at
// the next sign-in; a waiting mark's label says "waiting" even when its text is cut short.
TEST_F(TOfflineTest, TheWindowCountsTheWaitingMarksAndLetsThePersonDiscardOne)
{
    OpenFollowing();
    LoseTheLink();
    const QString Long = "PLB at channel 1 before the hold at 50 bar, sensor re-seated and coupled again";
    GiveMark(Long);
    GiveMark("typo");
    EXPECT_TRUE(ShownWaiting(Long)) << MarkLabels().join(" | ").toStdString();
    EXPECT_EQ(MarksButton(), "2 marks waiting for Tavrin");

    // Asked first; No keeps it.
    Seam.Clear();
    MarkAction("typo", "Discard...");
    ASSERT_EQ(Seam.Boxes.size(), 1);
    EXPECT_EQ(OnDisk().size(), 2);
    Seam.QueueAnswer(TUserSeam::TAnswer::Yes);
    MarkAction("typo", "Discard...");
    const QList<TJournalMark> Kept = OnDisk();
    ASSERT_EQ(Kept.size(), 1);
    EXPECT_EQ(Kept[0].Text, Long);
    EXPECT_EQ(MarksButton(), "1 mark waiting for Tavrin");
    EXPECT_FALSE(ShownWaiting("typo"));

    Seam.Clear();
    Window->close();
    ASSERT_EQ(Seam.Boxes.size(), 1) << Seam.Texts().join(" | ").toStdString();
    EXPECT_EQ(Seam.Boxes[0].Text, "Marks still wait for Tavrin: 1 mark for " + Window->Session().Url +
                                      ". They are sent at the next sign-in to that server.");
}

// A large list costs hundreds of KB even compressed: it comes whole only every third list tick, and
// the other running tests' rows (what changes between two reads) are read alone in between.
TEST_F(TOfflineTest, ALargeListComesWholeEveryThirdListTickWithItsRunningRowsBetween)
{
    const QJsonObject T5 = wire::Test(5, "running", 1, 60);
    const QJsonObject T6 = wire::Test(6, "running", 4, 50);
    const struct
    {
        const char *What;
        int Stopped; // stopped tests listed besides 5 and 6
        int Tick;
        QStringList First; // the calls before the view's reload
    } Cases[] = {
        {"small list", 10, 5, {"GET /LabTests/Tests/"}},
        {"large list", TTestsPage::LargeList, 5, {"GET /LabTests/Test/?TestId=6"}},
        {"large list, third tick", TTestsPage::LargeList, 5 * 3, {"GET /LabTests/Tests/"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        QJsonArray Rows = {T5, T6};
        for (int I = 0; I < C.Stopped; ++I)
            Rows.append(wire::Test(100 + I, "stopped"));
        PushList(Rows, T5);
        Open();
        ASSERT_EQ(Window->tsTests->SelectedId(), 5);
        ClearRequests();
        const QJsonObject Later6 = wire::Test(6, "running", 9, 50);
        if (C.First[0] == "GET /LabTests/Tests/") {
            Rows[1] = Later6;
            PushList(Rows, T5);
        } else {
            Push(TRecordingServer::Json(wire::Object(Later6)));
            PushLive(T5);
        }
        Window->tsTests->ListTick(C.Tick);
        Settle();
        const QStringList Sent = Calls();
        ASSERT_GE(Sent.size(), 4) << Sent.join(" | ").toStdString();
        EXPECT_EQ(Sent.mid(0, 1), C.First);
        EXPECT_EQ(Sent.mid(1),
                  QStringList({"GET /LabTests/Test/?TestId=5", "GET /LabTests/Events/?TestId=5&Limit=300",
                               "GET /LabTests/Marks/?TestId=5"}));
        // Either way the list shows test 6 as it is now.
        const QList<TTestRow> &Now = Window->tsTests->Tests();
        const auto Six = std::find_if(Now.begin(), Now.end(), [](const TTestRow &R) { return R.Id == 6; });
        ASSERT_NE(Six, Now.end());
        EXPECT_EQ(Six->Hits, 9);
        EXPECT_EQ(Now.size(), C.Stopped + 2);
        Window.reset();
        FormTitles.clear();
    }
}

} // namespace

// A second Corvane on the same data folder is turned away with a plain reason; a lock left by a
// Corvane that is gone does not stand in the way.
TEST(DataFolderLockTest, OneCorvanePerDataFolder)
{
    QTemporaryDir Dir;
    const struct
    {
        const char *What;
        std::function<std::unique_ptr<TDataFolderLock>(const QString &Folder)> Before;
        bool Held;
    } Cases[] = {
        {"no other Corvane", [](const QString &) { return nullptr; }, true},
        {"another Corvane holds it",
         [](const QString &Folder) { return std::make_unique<TDataFolderLock>(Folder); }, false},
        {"left by a Corvane that is gone",
         [](const QString &Folder) {
             QDir().mkpath(Folder);
             QFile F(Folder + "/corvane.lock");
             EXPECT_TRUE(F.open(QIODevice::WriteOnly));
             // A process id above the system's limit: never running.
             F.write("4194305\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
                     QSysInfo::machineHostName().toUtf8() + "\n");
             return nullptr;
         },
         true},
    };
    int Row = 0;
    for (const auto &C : Cases) {
        const QString Folder = Dir.filePath(QString::number(++Row) + "/data");
        const auto First = C.Before(Folder);
        const TDataFolderLock Second(Folder);
        EXPECT_EQ(Second.Held(), C.Held) << C.What;
        if (!C.Held) {
            EXPECT_TRUE(Second.Refusal().startsWith("Corvane is already open on this computer with the data "
                                                    "folder " +
                                                    Folder))
                << C.What << ": " << Second.Refusal().toStdString();
            EXPECT_TRUE(Second.Refusal().contains(QString::number(QCoreApplication::applicationPid())))
                << C.What;
        }
    }
}

// A later Corvane asks the one that holds the folder to bring its window forward; with nobody
// listening it is told so at once rather than waiting.
TEST(DataFolderLockTest, ALaterCorvaneAsksTheFirstToComeForward)
{
    const struct
    {
        const char *What;
        bool Listening;
    } Cases[] = {{"the first listens", true}, {"the first does not listen", false}};
    QTemporaryDir Dir;
    for (const auto &C : Cases) {
        const QString Folder = Dir.filePath(QString::fromUtf8(C.What));
        TDataFolderLock First(Folder);
        ASSERT_TRUE(First.Held()) << C.What;
        int Raised = 0;
        if (C.Listening)
            First.OnAsked([&Raised] { ++Raised; });
        const TDataFolderLock Second(Folder);
        ASSERT_FALSE(Second.Held()) << C.What;
        // The asking blocks; the first answers from this thread's events meanwhile.
        std::future<bool> Asked = std::async(std::launch::async, [&Second] { return Second.AskHolder(); });
        for (int Pass = 0;
             Pass < 1000 && Asked.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready;
             ++Pass)
            QCoreApplication::processEvents();
        ASSERT_EQ(Asked.wait_for(std::chrono::seconds(0)), std::future_status::ready) << C.What;
        EXPECT_EQ(Asked.get(), C.Listening) << C.What;
        EXPECT_EQ(Raised, C.Listening ? 1 : 0) << C.What;
    }
}

// A link being retired requests the stop of the work on its worker before it aborts the call on the
// wire: a work between two calls sees the stop even when the abort finds no call to end.
TEST(LabLinkTest, ARetiredLinkStopsTheWorkOnItsWorker)
{
    struct TShared
    {
        std::promise<void> Started;
        std::promise<bool> SawStop;
    };
    auto Shared = std::make_shared<TShared>();
    auto Link = std::make_unique<TLabLink>("http://127.0.0.1:9");
    std::future<void> Started = Shared->Started.get_future();
    std::future<bool> SawStop = Shared->SawStop.get_future();
    Link->Post(
        [Shared, Stop = Link->StopToken()](TLabConnection &) {
            std::mutex Lock;
            std::condition_variable Wake;
            std::stop_callback OnStop(Stop, [&] {
                std::lock_guard Guard(Lock);
                Wake.notify_all();
            });
            Shared->Started.set_value();
            std::unique_lock Guard(Lock);
            // Bounded, so that a link that never asks lets the test end.
            Wake.wait_for(Guard, std::chrono::seconds(5), [&] { return Stop.stop_requested(); });
            Shared->SawStop.set_value(Stop.stop_requested());
        },
        {});
    Started.wait();
    Link.reset();
    ASSERT_EQ(SawStop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(SawStop.get());
}
