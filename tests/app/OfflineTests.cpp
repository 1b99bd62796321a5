// The window across a link that drops: lists not resent when unchanged, the offline band, the
// retries and the return.
#include "RecordedWindow.h"

#include <QChartView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QMetaObject>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QItemSelectionModel>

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
    const TStep Steps[] = {{2000, 3000}, {3000, 4167}, {4167, 4167}};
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
    // From 14:05:59 to the answer, which came during the ticks: at least the 17 s to the last retry.
    const QRegularExpressionMatch Said =
        QRegularExpression("^Back online after (\\d+) s\\.$").match(StatusBar());
    ASSERT_TRUE(Said.hasMatch()) << StatusBar().toStdString();
    EXPECT_GE(Said.captured(1).toInt(), 17);
    EXPECT_LE(Said.captured(1).toInt(), 42);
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
    };
    TScriptedAnswer CutReport = Cut();
    const TCase Cases[] = {
        {"refused", wire::Error(409, "The archive is being rebuilt."), 1},
        {"cut", CutReport, 0},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        Seam.Clear();
        Push(C.Answer);
        Command();
        EXPECT_EQ(Seam.Boxes.size(), C.Boxes) << Seam.Texts().join(" | ").toStdString();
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

} // namespace
