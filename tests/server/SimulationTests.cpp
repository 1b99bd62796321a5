// The simulated Ekovars: the load profile that --running tests go through, and the bursts tests add.
#include "LabSuite.h"

#include "Clock.h"
#include "LabServer.h"
#include "ServerOptions.h"
#include "Simulation.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tavrin;

// One hit as the Events call reports it; the tests compare TimeUtc as text, so they rely on the
// text sorting in the same order as the times.
struct THitRow
{
    std::string TimeUtc, Class;
    int Channel = 0;
    double AmplitudeDb = 0;
};

struct TMarkRow
{
    std::string TimeUtc, Text;
};

// A whole server in this process on a fresh data folder, called through its router; the
// simulation is not started, so a test moves its clock by hand.
class TInProcessLab
{
public:
    // The data folder is named by Name and the process id and cleared first, so files left by an
    // earlier run do not count.
    explicit TInProcessLab(TServerOptions O, const std::string &Name)
    {
        FDir = std::filesystem::temp_directory_path() / ("tavrin-" + Name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(FDir);
        O.DataDir = FDir;
        O.SeedPassword = Pw;
        O.PasswordIterations = 1;
        FServer = std::make_unique<TLabServer>(O);
    }
    // The server is destroyed before its folder is removed.
    ~TInProcessLab()
    {
        FServer.reset();
        std::filesystem::remove_all(FDir);
    }
    TLabServer &Server() { return *FServer; }

    // Dispatches straight through the server's router, with no network; an empty User sends no
    // Authorization header, which is how the refusal test asks for a call without a session.
    THttpResponse Call(const std::string &Method, const std::string &Target, const std::string &Body = "",
                       const std::string &User = "admin")
    {
        THttpRequest Req;
        Req.Method = Method;
        Req.SetTarget(Target);
        Req.Body = Body;
        if (!User.empty())
            Req.Headers.emplace_back("Authorization", "Bearer " + Token(User));
        THttpResponse Res;
        FServer->Router().Dispatch(Req, Res);
        TakeWhole(Res);
        return Res;
    }
    // Full-precision parsing lets doubles such as 91.5 dB compare exactly with ==.
    rapidjson::Document Get(const std::string &Target)
    {
        rapidjson::Document D;
        D.Parse<rapidjson::kParseFullPrecisionFlag>(Call("GET", Target).Body.c_str());
        return D;
    }
    // Sorted by Id, so callers can pick a running test by position.
    std::vector<int64_t> RunningTests()
    {
        std::vector<int64_t> Ids;
        rapidjson::Document D = Get("/LabTests/Tests/");
        for (auto &T : D["value"].GetArray())
            if (Str(T, "Status") == "running")
                Ids.push_back(T["Id"].GetInt64());
        std::sort(Ids.begin(), Ids.end());
        return Ids;
    }
    int HitCount(int64_t Id) { return Get("/LabTests/Test/?TestId=" + std::to_string(Id))["Hits"].GetInt(); }
    // In the order they were stored.
    std::vector<THitRow> Hits(int64_t Id, int Limit = 1000000)
    {
        rapidjson::Document D =
            Get("/LabTests/Events/?TestId=" + std::to_string(Id) + "&Limit=" + std::to_string(Limit));
        std::vector<THitRow> Out;
        for (auto &H : D["value"].GetArray())
            Out.push_back({Str(H, "TimeUtc"), Str(H, "ClassText"), H["Channel"].GetInt(),
                           H["AmplitudeDb"].GetDouble()});
        std::reverse(Out.begin(), Out.end());
        return Out;
    }
    std::vector<TMarkRow> Marks(int64_t Id)
    {
        rapidjson::Document D = Get("/LabTests/Marks/?TestId=" + std::to_string(Id));
        std::vector<TMarkRow> Out;
        for (auto &M : D["value"].GetArray())
            Out.push_back({Str(M, "TimeUtc"), Str(M, "Text")});
        return Out;
    }

private:
    // One login per user, cached in FTokens through the reference T; a failed login leaves T
    // empty, so the next call tries again.
    std::string Token(const std::string &User)
    {
        std::string &T = FTokens[User];
        if (T.empty()) {
            THttpRequest Req;
            Req.Method = "POST";
            Req.SetTarget("/LabAuth/Login/");
            Req.Body = "{\"User\":\"" + User + "\",\"Password\":\"" + Pw + "\"}";
            THttpResponse Res;
            FServer->Router().Dispatch(Req, Res);
            rapidjson::Document D;
            D.Parse(Res.Body.c_str());
            T = D.IsObject() && D.HasMember("Token") ? D["Token"].GetString() : "";
        }
        return T;
    }
    std::filesystem::path FDir;
    std::unique_ptr<TLabServer> FServer;
    std::map<std::string, std::string> FTokens;
};

// Returns Steps.size() when no step has this mark; callers that check treat that value as not
// found.
size_t StepIndex(const std::string &Mark)
{
    const auto &Steps = LoadProfile();
    for (size_t I = 0; I < Steps.size(); ++I)
        if (Mark == Steps[I].Mark)
            return I;
    return Steps.size();
}

// The sum of every step's Seconds, the length of one full pass through the profile.
std::chrono::seconds CycleLength()
{
    std::chrono::seconds L(0);
    for (const TLoadStep &S : LoadProfile())
        L += std::chrono::seconds(S.Seconds);
    return L;
}

// Three tests kept running, recorded for two whole cycles of the profile.
class ProfiledDemo : public ::testing::Test
{
protected:
    // Runs once for the whole suite: three running tests, test hooks on, a cap of 50000 hits per
    // test, and the hit counts taken before any tick. Ticks 1.7 s apart then run from Start
    // through two whole cycles. Later tests share Lab and Now, and the burst test moves Now
    // further on.
    static void SetUpTestSuite()
    {
        TServerOptions O;
        O.Running = 3;
        O.TestHooks = true;
        O.MaxHitsPerTest = 50000;
        Lab = new TInProcessLab(O, "profiled");
        Start = NowTime();
        for (int64_t Id : Lab->RunningTests())
            HitsBefore[Id] = Lab->HitCount(Id);
        // Ticks further apart than a second, as when the database keeps the simulation waiting:
        // a step's mark must still carry the second the step began.
        for (Now = Start; Now <= Start + 2 * CycleLength(); Now += std::chrono::milliseconds(1700))
            Lab->Server().Simulation().Tick(Now);
    }
    static void TearDownTestSuite()
    {
        delete Lab;
        Lab = nullptr;
    }
    // The marks the simulation wrote (not those of the seeded demo data).
    static std::vector<TMarkRow> ProfileMarks(int64_t Id)
    {
        std::vector<TMarkRow> Out;
        for (const TMarkRow &M : Lab->Marks(Id))
            if (M.TimeUtc >= UtcText(Start))
                Out.push_back(M);
        return Out;
    }
    // Lab, Now and HitsBefore are static, so every ProfiledDemo test reads the same server and
    // clock.
    static inline TInProcessLab *Lab = nullptr;
    static inline TTime Start, Now;
    static inline std::map<int64_t, int> HitsBefore;
};

// The three tests must begin at three different steps, and their first marks must be in this
// order.
TEST_F(ProfiledDemo, KeepsTheAskedNumberOfTestsRunningEachBeginningAtAnotherStep)
{
    const std::vector<int64_t> Ids = Lab->RunningTests();
    ASSERT_EQ(Ids.size(), 3u);
    std::vector<std::string> FirstMarks;
    for (int64_t Id : Ids) {
        const std::vector<TMarkRow> Marks = ProfileMarks(Id);
        ASSERT_FALSE(Marks.empty()) << "test " << Id;
        FirstMarks.push_back(Marks.front().Text);
    }
    EXPECT_EQ(FirstMarks, (std::vector<std::string>{"Pressure 25 bar", "Hold at 25 bar", "Pressure 50 bar"}));
}

// Even with ticks 1.7 s apart, consecutive marks must be exactly the previous step's Seconds
// apart. A tick can land up to 1.7 s after a step begins, so the mark must carry the step's start,
// not the tick's time.
TEST_F(ProfiledDemo, MarksEveryStepInOrderAtTheSecondItBegins)
{
    const auto &Steps = LoadProfile();
    for (int64_t Id : Lab->RunningTests()) {
        const std::vector<TMarkRow> Marks = ProfileMarks(Id);
        // Two cycles hold every step twice, give or take the step a test began in.
        ASSERT_GE(Marks.size(), 2 * Steps.size()) << "test " << Id;
        for (size_t I = 1; I < Marks.size(); ++I) {
            const size_t Prev = StepIndex(Marks[I - 1].Text), Cur = StepIndex(Marks[I].Text);
            ASSERT_LT(Prev, Steps.size()) << Marks[I - 1].Text;
            // Steps follow each other in a ring: after the last step comes step 0 again.
            EXPECT_EQ(Cur, (Prev + 1) % Steps.size())
                << "test " << Id << ": " << Marks[I - 1].Text << " then " << Marks[I].Text;
            EXPECT_EQ(*ParseUtc(Marks[I].TimeUtc) - *ParseUtc(Marks[I - 1].TimeUtc),
                      std::chrono::seconds(Steps[Prev].Seconds))
                << "test " << Id << ": " << Marks[I - 1].Text << " at " << Marks[I - 1].TimeUtc << ", "
                << Marks[I].Text << " at " << Marks[I].TimeUtc;
        }
    }
}

// Stored hits never go back in time, exactly the HitsBefore hits come before the first mark, and
// more than 1000 were recorded after it.
TEST_F(ProfiledDemo, RecordsHitsInTimeOrderAndEachAfterTheMarkOfItsStep)
{
    for (int64_t Id : Lab->RunningTests()) {
        const std::vector<THitRow> Hits = Lab->Hits(Id);
        const std::vector<TMarkRow> Marks = ProfileMarks(Id);
        ASSERT_FALSE(Marks.empty());
        for (size_t I = 1; I < Hits.size(); ++I)
            ASSERT_LE(Hits[I - 1].TimeUtc, Hits[I].TimeUtc) << "test " << Id << ", hit " << I;
        // The hits stored before the simulation ran all come before its first mark, and every hit
        // it recorded at or after it.
        const auto FirstRecorded = std::find_if(
            Hits.begin(), Hits.end(), [&](const THitRow &H) { return H.TimeUtc >= Marks[0].TimeUtc; });
        // The distance to the first hit at or after the first mark is how many hits came before
        // it.
        EXPECT_EQ(FirstRecorded - Hits.begin(), HitsBefore[Id]) << "test " << Id;
        EXPECT_GT(Hits.end() - FirstRecorded, 1000) << "test " << Id;
    }
}

// Steps are judged by the hits between their mark and the next one.
TEST_F(ProfiledDemo, RampsAreBusierThanHoldsAndEveryHoldAtTheTopHasACrackBurstOnOneChannel)
{
    const auto &Steps = LoadProfile();
    for (int64_t Id : Lab->RunningTests()) {
        const std::vector<THitRow> Hits = Lab->Hits(Id);
        const std::vector<TMarkRow> Marks = ProfileMarks(Id);
        double RampHits = 0, RampSeconds = 0, HoldHits = 0, HoldSeconds = 0;
        int TopHolds = 0;
        for (size_t I = 0; I + 1 < Marks.size(); ++I) {
            const TLoadStep &Step = Steps[StepIndex(Marks[I].Text)];
            std::map<int, int> CracksOn;
            int Count = 0;
            for (const THitRow &H : Hits) {
                if (H.TimeUtc < Marks[I].TimeUtc || H.TimeUtc >= Marks[I + 1].TimeUtc)
                    continue;
                ++Count;
                // A true comparison adds 1, so CracksOn counts only crack hits per channel.
                CracksOn[H.Channel] += H.Class == "crack";
            }
            (Step.Hold ? HoldHits : RampHits) += Count;
            (Step.Hold ? HoldSeconds : RampSeconds) += Step.Seconds;
            // A hold at 100 bar needs at least 8 crack hits on a single channel, not spread across
            // channels.
            if (Step.Hold && Step.Bar == 100) {
                ++TopHolds;
                int Most = 0;
                for (auto [Channel, N] : CracksOn)
                    Most = std::max(Most, N);
                EXPECT_GE(Most, 8) << "test " << Id << ", hold from " << Marks[I].TimeUtc;
            }
        }
        EXPECT_GE(TopHolds, 1) << "test " << Id;
        ASSERT_GT(RampSeconds, 0);
        ASSERT_GT(HoldSeconds, 0);
        // Rates per second: the ramps must average more than twice the hits per second of the
        // holds.
        EXPECT_GT(RampHits / RampSeconds, 2 * HoldHits / HoldSeconds) << "test " << Id;
    }
}

// A burst of 5000 identical crack hits is stored at the burst time after everything recorded
// before it, and the next tick adds only hits at or after that time.
TEST_F(ProfiledDemo, ABurstArrivesWholeAtOnceAfterEverythingRecordedBefore)
{
    const int64_t Id = Lab->RunningTests().back();
    // 4321 ms puts the burst between ticks with a millisecond part that UtcTextMs must show.
    Now += std::chrono::milliseconds(4321);
    TBurstAsk Ask;
    Ask.TestId = Id;
    Ask.Count = 5000;
    Ask.Channel = 3;
    Ask.AmplitudeDb = 91.5;
    const TBurstDone Done = Lab->Server().Simulation().AddBurst(Ask, Now);
    EXPECT_EQ(Done.Hits - Done.HitsBefore, 5000);
    EXPECT_EQ(Done.TimeUtc, UtcTextMs(Now));
    EXPECT_EQ(Lab->HitCount(Id), Done.Hits);
    const std::vector<THitRow> Hits = Lab->Hits(Id);
    ASSERT_EQ(static_cast<int>(Hits.size()), Done.Hits);
    for (size_t I = static_cast<size_t>(Done.HitsBefore); I < Hits.size(); ++I) {
        const THitRow &H = Hits[I];
        ASSERT_TRUE(H.TimeUtc == Done.TimeUtc && H.Class == "crack" && H.Channel == 3 &&
                    H.AmplitudeDb == 91.5)
            << "hit " << I << ": " << H.TimeUtc << " " << H.Class << " ch" << H.Channel << " "
            << H.AmplitudeDb;
    }
    // The profile was recorded up to the burst first: the hits before it are all older.
    ASSERT_GT(Done.HitsBefore, 0);
    EXPECT_LE(Hits[static_cast<size_t>(Done.HitsBefore) - 1].TimeUtc, Done.TimeUtc);
    // The profile was recorded up to the burst: more than 1000 hits were added since setup before
    // the burst began.
    EXPECT_GT(Done.HitsBefore, HitsBefore[Id] + 1000);
    // And the next tick goes on after it.
    Now += std::chrono::seconds(5);
    Lab->Server().Simulation().Tick(Now);
    // Limit is the number of hits added by this tick, so only those newest hits are read.
    const std::vector<THitRow> After = Lab->Hits(Id, Lab->HitCount(Id) - Done.Hits);
    for (const THitRow &H : After)
        EXPECT_GE(H.TimeUtc, Done.TimeUtc);
}

// Every refusal answers with its status and a "message", and none of them stores a hit, neither in
// the running test nor in the stopped test 1.
TEST_F(ProfiledDemo, RefusesABurstItCannotMeetAndSaysWhy)
{
    const std::string Running = std::to_string(Lab->RunningTests().front());
    struct
    {
        const char *What;
        std::string Body, User;
        int Status;
    } Cases[] = {
        {"no session", "{\"TestId\":" + Running + ",\"Count\":5}", "", 401},
        {"an approver", "{\"TestId\":" + Running + ",\"Count\":5}", "approver", 403},
        {"a lab technician", "{\"TestId\":" + Running + ",\"Count\":5}", "lab", 403},
        {"no hits", "{\"TestId\":" + Running + ",\"Count\":0}", "admin", 400},
        {"too many at once", "{\"TestId\":" + Running + ",\"Count\":100001}", "admin", 400},
        {"past the test's cap", "{\"TestId\":" + Running + ",\"Count\":50000}", "admin", 409},
        {"no such class", "{\"TestId\":" + Running + ",\"Count\":5,\"ClassText\":\"spark\"}", "admin", 400},
        {"no such channel", "{\"TestId\":" + Running + ",\"Count\":5,\"Channel\":17}", "admin", 400},
        {"amplitude too high", "{\"TestId\":" + Running + ",\"Count\":5,\"AmplitudeDb\":130}", "admin", 400},
        {"amplitude not a number", "{\"TestId\":" + Running + ",\"Count\":5,\"AmplitudeDb\":\"80\"}", "admin",
         400},
        {"unknown member", "{\"TestId\":" + Running + ",\"Count\":5,\"Hits\":5}", "admin", 400},
        {"no such test", "{\"TestId\":987654,\"Count\":5}", "admin", 404},
        {"a stopped test", "{\"TestId\":1,\"Count\":5}", "admin", 409},
    };
    const int Before = Lab->HitCount(std::stoll(Running));
    const int StoppedBefore = Lab->HitCount(1);
    for (auto &C : Cases) {
        THttpResponse R = Lab->Call("POST", "/LabDemo/AddBurst/", C.Body, C.User);
        EXPECT_EQ(R.Status, C.Status) << C.What << ": " << R.Body;
        EXPECT_NE(R.Body.find("\"message\""), std::string::npos) << C.What;
    }
    EXPECT_EQ(Lab->HitCount(std::stoll(Running)), Before) << "a refused burst stores nothing";
    EXPECT_EQ(Lab->HitCount(1), StoppedBefore) << "nor into a stopped test";
    EXPECT_EQ(Lab->Hits(1).size(), static_cast<size_t>(StoppedBefore));
}

// What every test of the client relies on: a default start keeps the one seeded running test,
// recording without marks, and has no test operation.
TEST(DefaultDemo, KeepsOneRunningTestThatMarksNothingAndAddsNoOperation)
{
    // Default options: one running test. 100 ticks of 200 ms (20 s) add hits but no marks, and
    // AddBurst is 404 because test hooks are off.
    TInProcessLab Lab(TServerOptions{}, "default");
    const std::vector<int64_t> Running = Lab.RunningTests();
    ASSERT_EQ(Running.size(), 1u);
    const size_t Marks = Lab.Marks(Running[0]).size();
    const int Hits = Lab.HitCount(Running[0]);
    TTime T = NowTime();
    for (int I = 0; I < 100; ++I)
        Lab.Server().Simulation().Tick(T += std::chrono::milliseconds(200));
    EXPECT_EQ(Lab.Marks(Running[0]).size(), Marks);
    EXPECT_GT(Lab.HitCount(Running[0]), Hits);
    THttpResponse R =
        Lab.Call("POST", "/LabDemo/AddBurst/", "{\"TestId\":" + std::to_string(Running[0]) + ",\"Count\":5}");
    EXPECT_EQ(R.Status, 404) << R.Body;
    // The count reported for the test must match the number of events listed.
    EXPECT_EQ(static_cast<size_t>(Lab.HitCount(Running[0])), Lab.Hits(Running[0]).size());
}

// The real program as the client's tests start it.
class RunningDemo : public ::testing::Test
{
protected:
    // Starts the real program with two running tests and test hooks; every RunningDemo test shares
    // it.
    static void SetUpTestSuite()
    {
        Server = new TDemoServer(TDemoServer::TOptions{Pw, {"--running", "2", "--test-hooks"}});
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    static std::vector<int64_t> RunningTests(TLabApi &Api)
    {
        std::vector<int64_t> Ids;
        const TReply R = Api.Get("/LabTests/Tests/");
        for (auto &T : R.Value().GetArray())
            if (Str(T, "Status") == "running")
                Ids.push_back(T["Id"].GetInt64());
        std::sort(Ids.begin(), Ids.end());
        return Ids;
    }
    static inline TDemoServer *Server = nullptr;
};

// Polls up to 50 times, 100 ms apart, about 5 s, until a test's latest mark is the one expected.
// The first test begins at "Pressure 25 bar" and the second at "Hold at 25 bar".
TEST_F(RunningDemo, TwoTestsRunAndMarkTheirFirstStepsWithinSeconds)
{
    TLabApi Api(*Server);
    ASSERT_EQ(Api.Login("lab", Pw).Status, 200);
    const std::vector<int64_t> Ids = RunningTests(Api);
    ASSERT_EQ(Ids.size(), 2u) << "both on the first company's Ekovars, so its users see them";
    const std::vector<std::string> Expected = {"Pressure 25 bar", "Hold at 25 bar"};
    for (size_t I = 0; I < Ids.size(); ++I) {
        std::string Last;
        for (int Try = 0; Try < 50 && Last != Expected[I]; ++Try) {
            const TReply R = Api.Get("/LabTests/Marks/?TestId=" + std::to_string(Ids[I]));
            if (!R.Value().Empty())
                Last = Str(R.Value()[R.Value().Size() - 1], "Text");
            if (Last != Expected[I])
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(Last, Expected[I]) << "test " << Ids[I];
    }
}

// The burst is asked through TDemoServer. Since counts every hit from HitsBefore on, so its Limit
// covers the burst plus any hits ticks added since, and exactly 5000 of them must match the burst.
TEST_F(RunningDemo, ABurstFromATestArrivesWithTheAskedCountAndOnlyForAnAdministrator)
{
    TLabApi Api(*Server);
    ASSERT_EQ(Api.Login("lab", Pw).Status, 200);
    const int64_t Id = RunningTests(Api).front();
    const TDemoServer::TBurstResult Done = Server->AddBurst({Id, 5000, "crack", 2, 90});
    EXPECT_EQ(Done.Hits - Done.HitsBefore, 5000);
    const TReply Test = Api.Get("/LabTests/Test/?TestId=" + std::to_string(Id));
    const int Since = Test.Json["Hits"].GetInt() - Done.HitsBefore;
    ASSERT_GE(Since, 5000);
    const TReply Events =
        Api.Get("/LabTests/Events/?TestId=" + std::to_string(Id) + "&Limit=" + std::to_string(Since));
    int Burst = 0;
    for (auto &H : Events.Value().GetArray())
        Burst += Str(H, "TimeUtc") == Done.TimeUtc && Str(H, "ClassText") == "crack" &&
                 H["Channel"].GetInt() == 2 && H["AmplitudeDb"].GetDouble() == 90;
    EXPECT_EQ(Burst, 5000);

    const std::string Body = "{\"TestId\":" + std::to_string(Id) + ",\"Count\":5}";
    // The lab user holds write but not the administrator's right, so a burst asked with that
    // session is refused.
    EXPECT_EQ(Api.Post("/LabDemo/AddBurst/", Body).Status, 403);
    // A count of 0 makes AddBurst throw std::runtime_error.
    EXPECT_THROW(Server->AddBurst({Id, 0}), std::runtime_error);
}

} // namespace
