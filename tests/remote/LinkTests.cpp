#include "DemoRemoteFixture.h"
#include "LinkRetry.h"
#include "MarkJournal.h"
#include "RemoteFixture.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stop_token>

#include <sys/stat.h>
#include <unistd.h>

// The groundwork of working across an unreliable link: lists not sent again when unchanged, failures
// told apart, the retry schedule, and the journal that keeps marks until they reach the server.

// ---- Lists answered "not modified" ------------------------------------------------------------

namespace {

struct TListCase
{
    const char *What;
    std::string Body; // a list answer of two rows
    // Reads the list through the connection; returns its rows flattened and whether unchanged.
    std::function<std::pair<std::string, bool>(TLabConnection &)> Read;
};

template <class T, class F> std::pair<std::string, bool> Flat(const TListRead<T> &R, F &&Key)
{
    QStringList Keys;
    for (const T &Row : R.Rows)
        Keys.append(Key(Row));
    return {Fields(Keys), R.NotModified};
}

std::vector<TListCase> ListCases()
{
    return {
        {"tests", R"({"value":[{"Id":7,"Title":"Tank 1"},{"Id":9,"Title":"Tank 2"}]})",
         [](TLabConnection &L) {
             return Flat(L.TestService().TestsIfChanged(),
                         [](const TTestRow &R) { return QString::number(R.Id) + R.Title; });
         }},
        {"certificates", R"({"value":[{"Id":1,"CertNo":"C-1"},{"Id":2,"CertNo":"C-2"}]})",
         [](TLabConnection &L) {
             return Flat(L.QmsService().LabCertificatesIfChanged(QStringLiteral("All"), QString()),
                         [](const TLabCert &C) { return C.CertNo; });
         }},
        {"users", R"({"value":[{"Name":"ann"},{"Name":"bob"}]})",
         [](TLabConnection &L) {
             return Flat(L.UsersIfChanged(), [](const TClientUser &U) { return U.Name; });
         }},
        {"roles", R"({"value":[{"Code":"lab"},{"Code":"admin"}]})",
         [](TLabConnection &L) {
             return Flat(L.RolesIfChanged(), [](const TClientRole &R) { return R.Code; });
         }},
    };
}

} // namespace

TEST_F(RemoteTest, AListNotModifiedGivesTheSameRowsAndTheRequestOnlyGainsTheValidator)
{
    for (const TListCase &C : ListCases()) {
        SignIn();
        TScriptedAnswer First = TRecordingServer::Json(C.Body);
        First.Headers.emplace_back("ETag", R"(W/"a1")");
        Server.Push(First);
        const auto Read1 = C.Read(*Conn);
        EXPECT_FALSE(Read1.second) << C.What;
        EXPECT_FALSE(Read1.first.empty()) << C.What;

        Server.Push(Answer(304, "Not Modified", "", ""));
        const auto Read2 = C.Read(*Conn);
        EXPECT_TRUE(Read2.second) << C.What;
        EXPECT_EQ(Read2.first, Read1.first) << C.What;

        const auto R = Server.Requests();
        ASSERT_EQ(R.size(), 2u) << C.What;
        EXPECT_FALSE(R[0].HasHeader("If-None-Match")) << C.What;
        EXPECT_EQ(R[1].Header("If-None-Match"), R"(W/"a1")") << C.What;
        EXPECT_EQ(R[1].BesidesTheValidator(R[0]), "") << C.What;

        // Signing in again (perhaps as someone else) forgets the rows: nothing is offered as known.
        SignIn();
        Server.Push(TRecordingServer::Json(C.Body));
        EXPECT_FALSE(C.Read(*Conn).second) << C.What;
        EXPECT_FALSE(Server.Last().HasHeader("If-None-Match")) << C.What;
        Server.Clear();
    }
}

TEST_F(RemoteTest, TheValidatorIsSentOnlyForTheRowsItBelongsTo)
{
    SignIn();
    TScriptedAnswer First = TRecordingServer::Json(R"({"value":[{"Id":7,"Title":"Tank 1"}]})");
    First.Headers.emplace_back("ETag", R"(W/"t1")");
    Server.Push(First);
    ASSERT_EQ(Conn->TestService().Tests().size(), 1);
    Server.Push(Answer(304, "Not Modified", "", ""));
    const TListRead<TTestRow> Again = Conn->TestService().TestsIfChanged();
    ASSERT_TRUE(Again.NotModified);
    ASSERT_EQ(Again.Rows.size(), 1);
    EXPECT_EQ(Again.Rows[0].Title, QStringLiteral("Tank 1"));

    // Certificates of another state are another list: no validator of the first goes with them.
    TScriptedAnswer Certs = TRecordingServer::Json(R"({"value":[]})");
    Certs.Headers.emplace_back("ETag", R"(W/"c-active")");
    Server.Push(Certs);
    Conn->QmsService().LabCertificates(QStringLiteral("active"), QString());
    Server.Push(TRecordingServer::Json(R"({"value":[]})"));
    Conn->QmsService().LabCertificates(QStringLiteral("expired"), QString());

    const auto R = Server.Requests();
    ASSERT_EQ(R.size(), 4u);
    EXPECT_FALSE(R[0].HasHeader("If-None-Match"));
    EXPECT_EQ(R[1].Header("If-None-Match"), R"(W/"t1")");
    EXPECT_FALSE(R[2].HasHeader("If-None-Match"));
    EXPECT_FALSE(R[3].HasHeader("If-None-Match"));
    // Apart from the validator, the second request is the first one.
    EXPECT_EQ(R[1].BesidesTheValidator(R[0]), "");
}

// ---- Failures and the retry schedule ----------------------------------------------------------

TEST(FailureKinds, ANetworkFailureIsToldFromAServerAnswer)
{
    ELabError Net(0, QStringLiteral("Tavrin does not answer: reset"));
    Net.NetworkFailure = true;
    ELabError Cancel(0, QStringLiteral("Cancelled."));
    Cancel.Cancelled = true;
    const struct
    {
        const char *What;
        ELabError Error;
        TFailureKind Kind;
    } Cases[] = {
        {"reset", Net, TFailureKind::Network},
        {"refusal", ELabError(409, QStringLiteral("not running")), TFailureKind::ServerAnswer},
        {"server fault", ELabError(500, QStringLiteral("failed")), TFailureKind::ServerAnswer},
        {"unreadable", ELabError(0, QStringLiteral("Tavrin does not answer: bad JSON")),
         TFailureKind::Unreadable},
        {"cancelled", Cancel, TFailureKind::Cancelled},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(ClassifyFailure(C.Error), C.Kind) << C.What;
}

TEST_F(RemoteTest, ARefusedConnectionIsANetworkFailureThatSentNothing)
{
    int Port = 0;
    {
        TRecordingServer Gone;
        Port = Gone.Port();
    }
    TLabConnection L(QStringLiteral("http://127.0.0.1:%1").arg(Port));
    const ELabError E = Failure([&] { L.ServerInfo(); });
    EXPECT_EQ(ClassifyFailure(E), TFailureKind::Network);
    EXPECT_TRUE(E.NotSent);

    Server.Push(Answer(503, "Service Unavailable", "", ""));
    const ELabError Busy = Failure([&] { Conn->ServerInfo(); });
    EXPECT_EQ(ClassifyFailure(Busy), TFailureKind::ServerAnswer);
}

TEST(RetrySchedule, RetriesEveryTwoSecondsAtFirstThenBacksOffToAtMostFiveWithJitter)
{
    // Rows: the random number for the delay, then the delay expected after that many failures in a row.
    const struct
    {
        double Random;
        qint64 DelayMs;
    } Rows[] = {
        {0.0, 2000}, {1.0, 2400}, // every 2 s, lengthened by up to a fifth
        {0.0, 2000}, {0.0, 2000},      {0.0, 2000},
        {0.0, 2000}, {0.0, 2000},      {0.0, 2000}, // the eighth failure, 14.4 s into the outage: still 2 s
        {0.0, 3000},                                // past 15 s: half as long again
        {0.0, 4167},                   // capped so that the largest jitter still keeps within 5 s
        {0.0, 4167}, {0.999999, 5000}, // the longest delay there is
        {0.5, 4583}, {1.0, 5000},
    };
    double Next = 0;
    TRetrySchedule R([&] { return Next; });
    qint64 Now = 1000;
    for (std::size_t I = 0; I < std::size(Rows); ++I) {
        ASSERT_TRUE(R.TryBegin(Now)) << I;
        EXPECT_FALSE(R.TryBegin(Now)) << "a second call while one is on its way, row " << I;
        Next = Rows[I].Random;
        const qint64 Due = R.Failed(Now);
        EXPECT_EQ(Due - Now, Rows[I].DelayMs) << "row " << I;
        EXPECT_FALSE(R.TryBegin(Due - 1)) << "before its time, row " << I;
        EXPECT_EQ(R.Failures(), int(I + 1));
        Now = Due;
    }
    // An answer resets the schedule: the next outage starts again at 2 s, and a call may begin at once.
    ASSERT_TRUE(R.TryBegin(Now));
    R.Succeeded();
    EXPECT_TRUE(R.TryBegin(Now));
    Next = 0;
    EXPECT_EQ(R.Failed(Now) - Now, 2000);
    for (int I = 0; I < 7; ++I) {
        Now += 2000;
        EXPECT_EQ(R.Failed(Now) - Now, 2000) << "a new outage is steady for its own first 15 s, " << I;
    }

    // With a random source of its own every delay stays in its band, and the bands are not one value.
    qint64 Shortest = 5000, Longest = 0;
    for (int Run = 0; Run < 50; ++Run) {
        TRetrySchedule Own;
        qint64 T = 0;
        for (int I = 0; I < 4; ++I) {
            ASSERT_TRUE(Own.TryBegin(T));
            const qint64 Delay = Own.Failed(T) - T;
            EXPECT_GE(Delay, 2000) << "failure " << I + 1;
            EXPECT_LE(Delay, 2400) << "failure " << I + 1;
            Shortest = std::min(Shortest, Delay);
            Longest = std::max(Longest, Delay);
            T += Delay;
        }
    }
    EXPECT_GT(Longest - Shortest, 200);
}

// ---- The mark journal -------------------------------------------------------------------------

namespace {

const QString Lab = QStringLiteral("https://lab.example");
const QString Tech = QStringLiteral("tech");

// A test service that keeps marks as the server does and fails on demand: Store says whether a failing
// AddMark stored the mark first (the answer was lost on the way back) or not (the request was lost).
class TFakeTests : public ITestService
{
public:
    QList<TTestMark> Stored;
    int AddCalls = 0, MarksCalls = 0;
    struct TFault
    {
        ELabError Error;
        bool Store;
    };
    std::vector<TFault> Faults;          // for the next AddMark calls, in order
    std::function<void()> DuringAdd;     // runs inside AddMark, before it stores or fails
    std::function<void()> DuringMarks;   // runs inside Marks, before it answers or fails
    std::optional<ELabError> MarksFault; // for the next Marks call

    QList<qint32> Agents() override { return {}; }
    QList<TTestRow> Tests() override { return {}; }
    bool Get(qint64, TTestRow &) override { return false; }
    qint64 Start(const QString &, const QString &, const QString &, const QString &) override { return 0; }
    void AddMark(qint64 TestId, const QString &Text, const QString &TimeUtc) override
    {
        ++AddCalls;
        if (DuringAdd)
            DuringAdd();
        std::optional<TFault> Fault;
        if (!Faults.empty()) {
            Fault = Faults.front();
            Faults.erase(Faults.begin());
        }
        if (!Fault || Fault->Store)
            Stored.append({TestId * 1000 + Stored.size(), TimeUtc.trimmed(), Text.trimmed()});
        if (Fault)
            throw Fault->Error;
    }
    QList<TTestMark> Marks(qint64 TestId) override
    {
        ++MarksCalls;
        if (DuringMarks)
            DuringMarks();
        if (MarksFault) {
            const ELabError E = *MarksFault;
            MarksFault.reset();
            throw E;
        }
        QList<TTestMark> Out;
        for (const TTestMark &M : Stored)
            if (M.Id / 1000 == TestId)
                Out.append(M);
        return Out;
    }
    QList<TEventView> Events(const TTestRow &, qint32, qint32 &) override { return {}; }
    TStopResult Stop(qint64) override { return {}; }
    qint32 BackupWaves(qint64, QString &) override { return 0; }
    QString BuildReport(qint64) override { return {}; }
};

ELabError NetworkFailure(bool NotSent)
{
    ELabError E(0, QStringLiteral("Tavrin does not answer: Recv failure: Connection reset by peer"));
    E.NetworkFailure = true;
    E.NotSent = NotSent;
    return E;
}

// What a call cut by a sign-out or a closing window ends with.
ELabError Cancelled()
{
    ELabError E(0, QStringLiteral("Cancelled."));
    E.Cancelled = true;
    return E;
}

// From now on every rename of the file writer fails as on a full disk; restored when it goes.
class TJournalBreaks
{
public:
    TJournalBreaks()
    {
        TWholeFileCalls Calls;
        Calls.Rename = [](int, const char *, const char *) {
            errno = ENOSPC;
            return -1;
        };
        FOld = SetWholeFileCalls(Calls);
    }
    ~TJournalBreaks() { SetWholeFileCalls(FOld); }

private:
    TWholeFileCalls FOld;
};

std::string Flat(const QList<TTestMark> &Marks)
{
    QStringList Out;
    for (const TTestMark &M : Marks)
        Out.append(M.TimeUtc + QLatin1Char(' ') + M.Text);
    return Fields(Out);
}

class JournalTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Path() const { return Dir.filePath(QStringLiteral("data/marks-journal.json")); }
    TFakeTests Tests;
};

} // namespace

TEST_F(JournalTest, MarksSurviveARestartAndAreSentWithTheirOwnTimeInOrder)
{
    {
        TMarkJournal J(Path());
        EXPECT_TRUE(J.Problem().isEmpty());
        J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("valve opened"));
        J.Add(Lab, Tech, 6, QStringLiteral("2026-12-13 14:06:01"), QStringLiteral("pressure 50 bar"));
        J.Add(QStringLiteral("https://other.example"), Tech, 5, QStringLiteral("2026-12-13 14:06:02"),
              QStringLiteral("for another server"));
        J.Add(Lab, QStringLiteral("supervisor"), 5, QStringLiteral("2026-12-13 14:06:03"),
              QStringLiteral("given by someone else"));
    }
    TMarkJournal After(Path());
    EXPECT_TRUE(After.Problem().isEmpty());
    ASSERT_EQ(After.Waiting(Lab, 5).size(), 2);
    EXPECT_EQ(After.Waiting(Lab, 5)[0].Text, QStringLiteral("valve opened"));
    EXPECT_EQ(After.ToSend(Lab, Tech), 2);

    const TJournalSendResult R = After.SendWaiting(Lab, Tech, Tests);
    EXPECT_EQ(R.Sent, 2);
    EXPECT_TRUE(R.StoppedBy.isEmpty());
    EXPECT_EQ(Flat(Tests.Stored), "2026-12-13 14:05:58 valve opened|2026-12-13 14:06:01 pressure 50 bar");
    EXPECT_EQ(Tests.MarksCalls, 0); // nothing had been tried: no need to look first
    // Sent marks are gone from the file too; the other server's mark waits, and so does the mark of
    // another person: it goes only in their own session.
    TMarkJournal Again(Path());
    ASSERT_EQ(Again.Marks().size(), 2);
    EXPECT_EQ(Again.Marks()[0].Server, QStringLiteral("https://other.example"));
    EXPECT_EQ(Again.Marks()[1].User, QStringLiteral("supervisor"));
    EXPECT_EQ(Again.ToSend(Lab, Tech), 0);
}

// Each row: what the first sending meets; then a second sending runs without faults. Every mark must
// end on the server exactly once.
TEST_F(JournalTest, AMarkReachesTheServerExactlyOnceWhateverTheFirstSendingMet)
{
    const struct
    {
        const char *What;
        ELabError Error;
        bool StoredBeforeFailing;
        int MarksReadOnRetry; // looked for first only when the server may have stored it
    } Cases[] = {
        {"answer lost after the server stored it", NetworkFailure(false), true, 1},
        {"request lost on the way", NetworkFailure(false), false, 1},
        {"no connection at all", NetworkFailure(true), false, 0},
        {"unreadable answer after storing", ELabError(0, QStringLiteral("Tavrin does not answer: bad JSON")),
         true, 1},
        {"session ended", ELabError(401, QStringLiteral("Your session has ended: sign in again.")), false, 0},
        {"server fault after storing", ELabError(500, QStringLiteral("Tavrin failed: disk I/O error")), true,
         1},
        {"cut by a sign-out after storing", Cancelled(), true, 1},
    };
    for (const auto &C : Cases) {
        QFile::remove(Path());
        Tests = TFakeTests();
        TMarkJournal J(Path());
        J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("valve opened"));
        Tests.Faults.push_back({C.Error, C.StoredBeforeFailing});
        const TJournalSendResult First = J.SendWaiting(Lab, Tech, Tests);
        EXPECT_EQ(First.Sent, 0) << C.What;
        EXPECT_FALSE(First.StoppedBy.isEmpty()) << C.What;
        EXPECT_EQ(First.NetworkFailure, C.Error.NetworkFailure) << C.What;
        EXPECT_EQ(J.Marks().size(), 1) << C.What;

        // The retry may come from a restarted client.
        TMarkJournal Restarted(Path());
        const TJournalSendResult Second = Restarted.SendWaiting(Lab, Tech, Tests);
        EXPECT_EQ(Second.Sent + Second.AlreadyThere, 1) << C.What;
        EXPECT_EQ(Second.AlreadyThere, C.StoredBeforeFailing ? 1 : 0) << C.What;
        EXPECT_EQ(Tests.MarksCalls, C.MarksReadOnRetry) << C.What;
        EXPECT_EQ(Flat(Tests.Stored), "2026-12-13 14:05:58 valve opened") << C.What;
        EXPECT_TRUE(Restarted.Marks().isEmpty()) << C.What;
    }
}

// A crash in the middle of the call: what is on disk at that moment must already say that the mark
// may have gone, so that the client started afterwards looks before sending it again.
TEST_F(JournalTest, ACrashDuringTheCallDoesNotSendTheMarkTwice)
{
    TMarkJournal J(Path());
    J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("valve opened"));
    const QString AtCrash = Dir.filePath(QStringLiteral("at-crash.json"));
    Tests.DuringAdd = [&] { ASSERT_TRUE(QFile::copy(Path(), AtCrash)); };
    J.SendWaiting(Lab, Tech, Tests);
    Tests.DuringAdd = nullptr;
    ASSERT_EQ(Tests.Stored.size(), 1);

    TMarkJournal AfterCrash(AtCrash);
    ASSERT_EQ(AfterCrash.Marks().size(), 1);
    EXPECT_TRUE(AfterCrash.Marks()[0].Attempted);
    const TJournalSendResult R = AfterCrash.SendWaiting(Lab, Tech, Tests);
    EXPECT_EQ(R.AlreadyThere, 1);
    EXPECT_EQ(Tests.AddCalls, 1);
    EXPECT_EQ(Tests.Stored.size(), 1);
}

// A mark given in the window: kept only when Tavrin cannot be reached or its answer is lost; any
// answer the person must read is thrown as before and leaves nothing behind.
TEST_F(JournalTest, AGivenMarkIsSentOrKeptOrRefusedAsTheServerAnswered)
{
    const ELabError Conflict(409,
                             QStringLiteral("Test 5 is not running: marks go only into a running test."));
    const ELabError Broken(500, QStringLiteral("Tavrin failed: database is locked"));
    const struct
    {
        const char *What;
        bool Offline;
        std::optional<ELabError> Error;
        bool StoredBeforeFailing;
        std::optional<TMarkGiven> Given; // nullopt: the server's error is thrown
        int Kept;                        // marks left in the journal
        bool Attempted;                  // of the kept mark
        bool JournalBreaksDuringPost = false;
    } Cases[] = {
        {"answered", false, std::nullopt, false, TMarkGiven::Sent, 0, false},
        {"window offline", true, std::nullopt, false, TMarkGiven::Kept, 1, false},
        {"no connection", false, NetworkFailure(true), false, TMarkGiven::Kept, 1, false},
        {"answer lost after storing", false, NetworkFailure(false), true, TMarkGiven::Kept, 1, true},
        {"refused", false, Conflict, false, std::nullopt, 0, false},
        {"server fault", false, Broken, false, std::nullopt, 0, false},
        // The server may have it: the mark waits as attempted, to be looked for.
        {"cut by a sign-out after storing", false, Cancelled(), true, TMarkGiven::Kept, 1, true},
        // Said apart, and never a reason to post it again: the entry left on disk is looked for.
        {"journal full once the server took it", false, std::nullopt, false, TMarkGiven::SentUnnoted, 1, true,
         true},
    };
    for (const auto &C : Cases) {
        QFile::remove(Path());
        Tests = TFakeTests();
        if (C.Error)
            Tests.Faults.push_back({*C.Error, C.StoredBeforeFailing});
        std::optional<TJournalBreaks> Breaks;
        if (C.JournalBreaksDuringPost)
            Tests.DuringAdd = [&] { Breaks.emplace(); };
        TMarkJournal J(Path());
        std::optional<TMarkGiven> Given;
        try {
            Given = J.Give(Lab, Tech, Tests, 5, QStringLiteral("2026-12-13 14:05:58"),
                           QStringLiteral("valve opened"), C.Offline);
        } catch (const ELabError &E) {
            EXPECT_EQ(E.Message(), C.Error->Message()) << C.What;
        }
        Breaks.reset();
        EXPECT_EQ(Given, C.Given) << C.What;
        EXPECT_EQ(J.UnnotedWhy().contains(QStringLiteral("the disk is full")), C.JournalBreaksDuringPost)
            << C.What << ": " << S(J.UnnotedWhy());
        // The window no longer shows it as waiting once the server has it.
        EXPECT_EQ(J.ToSend(Lab, Tech), C.Given == TMarkGiven::Kept ? 1 : 0) << C.What;
        EXPECT_EQ(Tests.AddCalls, C.Offline ? 0 : 1) << C.What;
        const QList<TJournalMark> Kept = TMarkJournal(Path()).Marks();
        ASSERT_EQ(Kept.size(), C.Kept) << C.What;
        if (C.Kept == 0)
            continue;
        EXPECT_EQ(Kept[0].Attempted, C.Attempted) << C.What;
        // Sent later, once.
        TMarkJournal Restarted(Path());
        Restarted.SendWaiting(Lab, Tech, Tests);
        EXPECT_EQ(Flat(Tests.Stored), "2026-12-13 14:05:58 valve opened") << C.What;
        EXPECT_TRUE(Restarted.Marks().isEmpty()) << C.What;
    }
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenStandsAsideWhileTavrinAnswers)
{
    QFile Blocker(Dir.filePath(QStringLiteral("data")));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    TMarkJournal J(Path());
    EXPECT_EQ(J.Give(Lab, Tech, Tests, 5, QString(), QStringLiteral("valve opened"), false),
              TMarkGiven::Sent);
    EXPECT_EQ(Tests.Stored.size(), 1);
    // Offline, the mark has nowhere to wait: the person is told, and the dialog keeps the text.
    EXPECT_THROW(J.Give(Lab, Tech, Tests, 5, QString(), QStringLiteral("valve closed"), true), EJournalError);
    EXPECT_EQ(Tests.AddCalls, 1);
}

TEST_F(JournalTest, TheSameTextAtAnotherTimeIsAnotherMark)
{
    TMarkJournal J(Path());
    Tests.Stored.append({5000, QStringLiteral("2026-12-13 14:00:00"), QStringLiteral("valve opened")});
    J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("valve opened"));
    Tests.Faults.push_back({NetworkFailure(false), false});
    J.SendWaiting(Lab, Tech, Tests);
    EXPECT_EQ(J.SendWaiting(Lab, Tech, Tests).Sent, 1);
    EXPECT_EQ(Tests.Stored.size(), 2);
}

// A refusal is the mark's own: said once, set apart with the reason, and the marks behind it still go.
TEST_F(JournalTest, ARefusedMarkIsKeptWithItsReasonAndNotResent)
{
    const ELabError Refusals[] = {
        ELabError(409, QStringLiteral("Test 5 is not running: marks go only into a running test.")),
        ELabError(403, QStringLiteral("Ekovar 12 is not assigned to you.")),
        ELabError(400, QStringLiteral("The mark's text is too long.")),
    };
    for (const ELabError &Refusal : Refusals) {
        const std::string What = S(Refusal.Message());
        QFile::remove(Path());
        Tests = TFakeTests();
        TMarkJournal J(Path());
        J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("too late"));
        J.Add(Lab, Tech, 6, QStringLiteral("2026-12-13 14:05:59"), QStringLiteral("in time"));
        Tests.Faults.push_back({Refusal, false});
        const TJournalSendResult R = J.SendWaiting(Lab, Tech, Tests);
        EXPECT_EQ(R.Refused, 1) << What;
        EXPECT_EQ(R.Sent, 1) << What;
        EXPECT_TRUE(R.StoppedBy.isEmpty()) << What;
        ASSERT_EQ(R.Refusals.size(), 1) << What;
        EXPECT_EQ(R.Refusals[0].Refusal, Refusal.Message()) << What;
        ASSERT_EQ(J.Marks().size(), 1) << What;
        EXPECT_EQ(J.Marks()[0].Refusal, Refusal.Message()) << What;
        EXPECT_EQ(J.ToSend(Lab, Tech), 0) << What;

        // Said once: the next sendings leave it alone.
        const TJournalSendResult Again = J.SendWaiting(Lab, Tech, Tests);
        EXPECT_EQ(Again.Sent + Again.Refused, 0) << What;
        EXPECT_EQ(Tests.AddCalls, 2) << What;
        TMarkJournal Restarted(Path());
        ASSERT_EQ(Restarted.Marks().size(), 1) << What;
        EXPECT_FALSE(Restarted.Marks()[0].Refusal.isEmpty()) << What;
        // At the person's word it goes again, once.
        Restarted.Retry(Restarted.Marks()[0].Key);
        EXPECT_EQ(Restarted.ToSend(Lab, Tech), 1) << What;
        EXPECT_EQ(Restarted.SendWaiting(Lab, Tech, Tests).Sent, 1) << What;
        EXPECT_EQ(Flat(Tests.Stored), "2026-12-13 14:05:59 in time|2026-12-13 14:05:58 too late") << What;
        EXPECT_TRUE(TMarkJournal(Path()).Marks().isEmpty()) << What;
    }
}

TEST_F(JournalTest, ThePersonDiscardsARefusedOrAWaitingMark)
{
    TMarkJournal J(Path());
    J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("too late"));
    J.Add(Lab, Tech, 6, QStringLiteral("2026-12-13 14:05:59"), QStringLiteral("typo"));
    Tests.Faults.push_back({ELabError(409, QStringLiteral("Test 5 is not running.")), false});
    Tests.Faults.push_back({NetworkFailure(true), false});
    J.SendWaiting(Lab, Tech, Tests);
    ASSERT_EQ(J.Marks(Lab, Tech).size(), 2);
    for (const TJournalMark &M : J.Marks(Lab, Tech))
        J.Discard(M.Key);
    EXPECT_TRUE(TMarkJournal(Path()).Marks().isEmpty());
    EXPECT_EQ(J.SendWaiting(Lab, Tech, Tests).Sent, 0);
    EXPECT_TRUE(Tests.Stored.isEmpty());
}

// The earlier sending reached the server and its answer was lost; the look-up that follows fails.
// Whatever it met, the mark must still be looked for, never posted blindly: it ends on the server once.
TEST_F(JournalTest, WhatIsKnownOfAnEarlierSendingSurvivesAFailedLookUp)
{
    const struct
    {
        const char *What;
        ELabError Error;
    } Cases[] = {
        {"no connection for the look-up", NetworkFailure(true)},
        {"look-up's answer lost", NetworkFailure(false)},
        {"session expired", ELabError(401, QStringLiteral("Your session has ended: sign in again."))},
        {"server fault", ELabError(503, QStringLiteral("Tavrin is busy."))},
        {"cut by a sign-out", Cancelled()},
    };
    for (const auto &C : Cases) {
        QFile::remove(Path());
        Tests = TFakeTests();
        TMarkJournal J(Path());
        J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("valve opened"));
        Tests.Faults.push_back({NetworkFailure(false), true});
        J.SendWaiting(Lab, Tech, Tests);
        ASSERT_EQ(Tests.Stored.size(), 1) << C.What;

        Tests.MarksFault = C.Error;
        const TJournalSendResult Failed = J.SendWaiting(Lab, Tech, Tests);
        EXPECT_FALSE(Failed.StoppedBy.isEmpty()) << C.What;
        EXPECT_EQ(Tests.AddCalls, 1) << C.What;
        ASSERT_EQ(TMarkJournal(Path()).Marks().size(), 1) << C.What;
        EXPECT_TRUE(TMarkJournal(Path()).Marks()[0].Attempted) << C.What;

        TMarkJournal Restarted(Path());
        const TJournalSendResult Then = Restarted.SendWaiting(Lab, Tech, Tests);
        EXPECT_EQ(Then.AlreadyThere, 1) << C.What;
        EXPECT_EQ(Flat(Tests.Stored), "2026-12-13 14:05:58 valve opened") << C.What;
        EXPECT_TRUE(Restarted.Marks().isEmpty()) << C.What;
    }
}

// A link being retired asks its sending to stop; the abort may miss the call on the wire (it had just
// answered). No server call may start after the request.
TEST_F(JournalTest, NoCallStartsOnceTheSendingIsAskedToStop)
{
    const struct
    {
        const char *What;
        bool FirstAttempted; // the first mark's earlier sending is unanswered: it is looked up first
        int AddCalls;        // posts made in all
    } Cases[] = {
        {"stop during the look-up of an earlier sending", true, 0},
        {"stop during a post with another mark behind it", false, 1},
    };
    for (const auto &C : Cases) {
        QFile::remove(Path());
        Tests = TFakeTests();
        TMarkJournal J(Path());
        J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("valve opened"));
        J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:06:30"), QStringLiteral("valve closed"));
        if (C.FirstAttempted) {
            Tests.Faults.push_back({NetworkFailure(false), false});
            J.SendWaiting(Lab, Tech, Tests);
            Tests = TFakeTests();
        }
        std::stop_source Retire;
        Tests.DuringMarks = [&] { Retire.request_stop(); };
        Tests.DuringAdd = [&] { Retire.request_stop(); };
        const TJournalSendResult R = J.SendWaiting(Lab, Tech, Tests, Retire.get_token());
        EXPECT_TRUE(R.Stopped) << C.What;
        EXPECT_EQ(Tests.AddCalls, C.AddCalls) << C.What;
        EXPECT_EQ(Tests.MarksCalls, C.FirstAttempted ? 1 : 0) << C.What;
        // What was not sent waits; the first mark is still looked for before any new post.
        ASSERT_EQ(J.Marks().size(), 2 - C.AddCalls) << C.What;
        EXPECT_EQ(J.Marks()[0].Attempted, C.FirstAttempted) << C.What;
    }
}

// The worker of a retired link may still be inside its sending when the next link's worker starts one:
// the second waits, and no mark is posted twice.
TEST_F(JournalTest, ASecondSendingWaitsUntilTheFirstHasEnded)
{
    TMarkJournal J(Path());
    J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("valve opened"));
    J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:06:30"), QStringLiteral("valve closed"));
    TFakeTests Second;
    std::future<TJournalSendResult> Other;
    bool OtherEndedMeanwhile = false;
    Tests.DuringAdd = [&] {
        if (Other.valid())
            return;
        Other = std::async(std::launch::async, [&] { return J.SendWaiting(Lab, Tech, Second); });
        // Bounded: the second sending, were it not held back, ends within this wait.
        OtherEndedMeanwhile = Other.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
    };
    const TJournalSendResult First = J.SendWaiting(Lab, Tech, Tests);
    ASSERT_TRUE(Other.valid());
    const TJournalSendResult Then = Other.get();
    EXPECT_FALSE(OtherEndedMeanwhile);
    EXPECT_EQ(First.Sent, 2);
    EXPECT_EQ(Then.Sent + Then.AlreadyThere, 0);
    EXPECT_EQ(Second.AddCalls + Second.MarksCalls, 0);
    EXPECT_EQ(Tests.Stored.size(), 2);
}

TEST_F(JournalTest, ADamagedJournalIsKeptAsideWithAClearMessageAndLosesNothing)
{
    const QByteArray Good =
        R"({"Version":1,"Marks":[{"Key":"k1","Server":"https://lab.example","User":"tech","TestId":"5",)"
        R"("TimeUtc":"2026-12-13 14:05:58","Text":"valve opened","Attempted":false},)"
        R"({"Key":"k2","Server":"https://lab.example","TestId":"five","TimeUtc":"x","Text":"?"}]})";
    const QByteArray Earlier = "an earlier damaged journal";
    const struct
    {
        const char *What;
        QByteArray Bytes;
        int Readable;
        bool EarlierKept; // a copy of an earlier damage lies aside already
    } Cases[] = {
        {"cut short", Good.left(Good.size() / 2), 0, false},
        {"not a journal", "[1,2,3]", 0, false},
        {"binary", QByteArray("\x00\xff\x10garbage", 10), 0, false},
        {"one damaged entry", Good, 1, false},
        {"cut short, beside an earlier damage", Good.left(Good.size() / 2), 0, true},
        {"one damaged entry, beside an earlier damage", Good, 1, true},
    };
    for (const auto &C : Cases) {
        QDir(Dir.path()).removeRecursively();
        QDir().mkpath(Dir.filePath(QStringLiteral("data")));
        {
            QFile F(Path());
            ASSERT_TRUE(F.open(QIODevice::WriteOnly));
            F.write(C.Bytes);
        }
        const QString First = Path() + QStringLiteral(".damaged");
        if (C.EarlierKept) {
            QFile F(First);
            ASSERT_TRUE(F.open(QIODevice::WriteOnly));
            F.write(Earlier);
        }
        TMarkJournal J(Path());
        const QString Aside = C.EarlierKept ? First + QStringLiteral("-2") : First;
        EXPECT_TRUE(J.Problem().contains(QDir::toNativeSeparators(Aside)))
            << C.What << ": " << S(J.Problem());
        QFile Kept(Aside);
        ASSERT_TRUE(Kept.open(QIODevice::ReadOnly)) << C.What;
        EXPECT_EQ(Kept.readAll(), C.Bytes) << C.What;
        if (C.EarlierKept) {
            QFile KeptBefore(First);
            ASSERT_TRUE(KeptBefore.open(QIODevice::ReadOnly)) << C.What;
            EXPECT_EQ(KeptBefore.readAll(), Earlier) << C.What << ": the earlier copy stays as it was";
        }
        EXPECT_EQ(J.Marks().size(), C.Readable) << C.What;
        // The journal goes on working, and a second damage is kept beside the first, not over it.
        J.Add(Lab, Tech, 7, QString(), QStringLiteral("after the damage"));
        EXPECT_EQ(TMarkJournal(Path()).Marks().size(), C.Readable + 1) << C.What;
    }
}

// A journal Corvane wrote stays small (marks leave it once the server has them); anything larger, or
// not a file at all, is moved aside unread instead of holding the start or filling the memory.
TEST_F(JournalTest, WhatStandsInTheJournalsPlaceIsMovedAsideUnread)
{
    const struct
    {
        const char *What;
        std::function<void(const QString &)> Make;
        const char *Said;
    } Cases[] = {
        {"larger than any journal",
         [](const QString &P) {
             QFile F(P);
             ASSERT_TRUE(F.open(QIODevice::WriteOnly));
             ASSERT_TRUE(F.resize(TMarkJournal::MaxBytes + 1));
         },
         "larger than"},
        {"a named pipe",
         [](const QString &P) { ASSERT_EQ(::mkfifo(QFile::encodeName(P).constData(), 0600), 0); },
         "named pipe"},
        // A link to something that is not a file; to a pipe of its own rather than a device of the
        // system, which a faulty save through the link would replace.
        {"a link to a named pipe",
         [](const QString &P) {
             const QString Pipe = P + QStringLiteral(".pipe");
             ASSERT_EQ(::mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
             ASSERT_TRUE(QFile::link(Pipe, P));
         },
         "link to a named pipe"},
    };
    for (const auto &C : Cases) {
        QDir(Dir.path()).removeRecursively();
        QDir().mkpath(Dir.filePath(QStringLiteral("data")));
        C.Make(Path());
        TMarkJournal J(Path());
        const QString Aside = Path() + QStringLiteral(".damaged");
        EXPECT_TRUE(J.Problem().contains(QString::fromUtf8(C.Said))) << C.What << ": " << S(J.Problem());
        EXPECT_TRUE(J.Problem().contains(QDir::toNativeSeparators(Aside)))
            << C.What << ": " << S(J.Problem());
        EXPECT_TRUE(QFileInfo(Aside).isSymLink() || QFileInfo::exists(Aside)) << C.What;
        EXPECT_TRUE(J.Marks().isEmpty()) << C.What;
        J.Add(Lab, Tech, 7, QString(), QStringLiteral("after it"));
        EXPECT_TRUE(QFileInfo(Path()).isFile() && !QFileInfo(Path()).isSymLink()) << C.What;
        EXPECT_EQ(TMarkJournal(Path()).Marks().size(), 1) << C.What;
    }
}

TEST_F(JournalTest, AFullJournalRefusesANewMarkAndKeepsTheWaitingOnes)
{
    {
        TMarkJournal J(Path());
        J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("first"));
    }
    // The file as the journal writes it, grown to its limit.
    QFile F(Path());
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QByteArray One = F.readAll();
    F.close();
    const qsizetype From = One.indexOf('{', One.indexOf('[')),
                    To = One.lastIndexOf('}', One.lastIndexOf(']'));
    const QByteArray Entry = One.mid(From, To - From + 1);
    QByteArray Full = One.left(From);
    for (int I = 0; I < TMarkJournal::MaxMarks; ++I) {
        QByteArray E = Entry;
        Full +=
            E.replace(QByteArray("\"Text\": \"first\""), "\"Text\": \"mark " + QByteArray::number(I) + '"');
        Full += I + 1 < TMarkJournal::MaxMarks ? ",\n" : "";
    }
    Full += One.mid(To + 1);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(Full);
    F.close();
    ASSERT_LE(Full.size(), TMarkJournal::MaxBytes);

    TMarkJournal J(Path());
    ASSERT_TRUE(J.Problem().isEmpty()) << S(J.Problem());
    ASSERT_EQ(J.Marks().size(), TMarkJournal::MaxMarks);
    try {
        J.Add(Lab, Tech, 5, QString(), QStringLiteral("one too many"));
        ADD_FAILURE() << "no error";
    } catch (const EJournalError &E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("already wait"))) << S(E.Message());
    }
    EXPECT_EQ(TMarkJournal(Path()).Marks().size(), TMarkJournal::MaxMarks);
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenRefusesTheMarkAndKeepsTheRest)
{
    // A file where the journal's folder should be: the folder can never be made.
    QFile Blocker(Dir.filePath(QStringLiteral("data")));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    TMarkJournal J(Path());
    try {
        J.Add(Lab, Tech, 5, QString(), QStringLiteral("valve opened"));
        ADD_FAILURE() << "no error";
    } catch (const EJournalError &E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("cannot be written"))) << S(E.Message());
    }
    EXPECT_TRUE(J.Marks().isEmpty());
}

// ---- Against the demo server ------------------------------------------------------------------

// Its running test records no more hits than it holds: the lists change only when a call changes them.
class DemoLinkTest : public TDemoRemoteTest
{
protected:
    static void SetUpTestSuite()
    {
        Demo = std::make_unique<TDemoServer>(TDemoServer::TOptions{"Demo-pass-2026", {"--max-hits", "1"}});
    }
};

TEST_F(DemoLinkTest, UnchangedListsComeBackNotModifiedAndAChangeComesThrough)
{
    auto L = SignedIn("admin");
    // The lists of the recorded cases, read from the demo (their scripted bodies unused).
    for (const TListCase &List : ListCases()) {
        const auto First = List.Read(*L);
        EXPECT_FALSE(First.second) << List.What;
        // The running simulation may change the tests list between two reads (a slow machine makes it
        // likely): then the next pair is read, a few times at most.
        auto Before = First;
        bool Unchanged = false;
        for (int Try = 0; Try < 5 && !Unchanged; ++Try) {
            const auto Next = List.Read(*L);
            Unchanged = Next.second;
            if (Unchanged) {
                EXPECT_EQ(Next.first, Before.first) << List.What;
            }
            Before = Next;
        }
        EXPECT_TRUE(Unchanged) << List.What << " never came back not modified";
    }
    // A mark changes the running test's row: the list comes again, whole.
    const QList<TTestRow> Rows = L->TestService().Tests();
    const auto Running =
        std::find_if(Rows.begin(), Rows.end(), [](const TTestRow &R) { return R.Running(); });
    ASSERT_NE(Running, Rows.end());
    EXPECT_TRUE(L->TestService().TestsIfChanged().NotModified) << "nothing else changes the list";
    L->TestService().AddMark(Running->Id, QStringLiteral("etag check"), NowUtcText());
    const TListRead<TTestRow> After = L->TestService().TestsIfChanged();
    EXPECT_FALSE(After.NotModified);
    EXPECT_EQ(After.Rows.size(), Rows.size());
    const auto Marked = std::find_if(After.Rows.begin(), After.Rows.end(),
                                     [&](const TTestRow &R) { return R.Id == Running->Id; });
    ASSERT_NE(Marked, After.Rows.end());
    EXPECT_EQ(Marked->Marks, Running->Marks + 1);
}

TEST_F(DemoLinkTest, TheJournalSendsAMarkWithItsOwnTimeAndOnlyOnce)
{
    auto L = SignedIn("lab");
    const QList<TTestRow> Rows = L->TestService().Tests();
    const auto Running =
        std::find_if(Rows.begin(), Rows.end(), [](const TTestRow &R) { return R.Running(); });
    ASSERT_NE(Running, Rows.end());
    const qint64 Id = Running->Id;
    // A time well before now: the server keeps the time the person gave, not the time it arrived.
    const QString When = NowUtc().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("marks-journal.json"));
    const QString Server = L->Session().Url;
    {
        TMarkJournal J(Path);
        J.Add(Server, QStringLiteral("lab"), Id, When, QStringLiteral("typed while away"));
    }
    // The first sending reached the server, and the client went down before it could note so: the
    // journal still holds the mark as attempted.
    L->TestService().AddMark(Id, QStringLiteral("typed while away"), When);
    {
        QFile F(Path);
        ASSERT_TRUE(F.open(QIODevice::ReadOnly));
        QByteArray Bytes = F.readAll();
        F.close();
        Bytes.replace("\"Attempted\": false", "\"Attempted\": true");
        ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(Bytes);
    }
    TMarkJournal J(Path);
    ASSERT_TRUE(J.Marks()[0].Attempted);
    const TJournalSendResult R = J.SendWaiting(Server, QStringLiteral("lab"), L->TestService());
    EXPECT_EQ(R.AlreadyThere, 1);
    EXPECT_EQ(R.Sent, 0);
    const QList<TTestMark> Marks = L->TestService().Marks(Id);
    EXPECT_EQ(std::count_if(Marks.begin(), Marks.end(),
                            [&](const TTestMark &M) {
                                return M.Text == QStringLiteral("typed while away") && M.TimeUtc == When;
                            }),
              1);

    // A mark never tried is sent with its own time.
    const QString Later = NowUtc().addSecs(-1800).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    J.Add(Server, QStringLiteral("lab"), Id, Later, QStringLiteral("second mark"));
    EXPECT_EQ(J.SendWaiting(Server, QStringLiteral("lab"), L->TestService()).Sent, 1);
    const QList<TTestMark> Now = L->TestService().Marks(Id);
    EXPECT_TRUE(std::any_of(Now.begin(), Now.end(), [&](const TTestMark &M) {
        return M.Text == QStringLiteral("second mark") && M.TimeUtc == Later;
    }));
}

// A mark the disk cannot take is refused with the reason, and the journal keeps the marks it had,
// byte for byte.
TEST_F(JournalTest, AMarkTheDiskCannotTakeLeavesTheJournalAsItWas)
{
    TMarkJournal J(Path());
    J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:05:58"), QStringLiteral("valve opened"));
    J.Add(Lab, Tech, 5, QStringLiteral("2026-12-13 14:06:01"), QStringLiteral("pressure 50 bar"));
    QFile F(Path());
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QByteArray Before = F.readAll();
    F.close();
    TWholeFileCalls Full;
    Full.Write = [](int, const char *, size_t) -> qint64 {
        errno = ENOSPC;
        return -1;
    };
    const TWholeFileCalls Old = SetWholeFileCalls(Full);
    QString Said;
    try {
        J.Add(Lab, Tech, 5, QString(), QStringLiteral("hold at 75 bar"));
    } catch (const EJournalError &E) {
        Said = E.Message();
    }
    SetWholeFileCalls(Old);
    EXPECT_TRUE(Said.contains(QStringLiteral("cannot be written (the disk is full)"))) << S(Said);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    EXPECT_EQ(F.readAll(), Before);
    EXPECT_EQ(J.Marks().size(), 2);
    EXPECT_EQ(TMarkJournal(Path()).Marks().size(), 2);
}
