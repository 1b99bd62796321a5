/*
 * Produces simulated hits for running tests and stores them together with each test's totals. A
 * background thread calls Tick about every 200 ms. Each tick runs in one write transaction under
 * FWork, which AddBurst also takes. Without a profile, TickFree draws random hits and occasional
 * bursts. With one, each test moves along the repeating load profile, step marks are written as
 * steps begin, and hit rates follow the pressure. FTests holds each profiled test's position and
 * is restored when a round fails.
 */
#include "Simulation.h"

#include "ServerLog.h"
#include "TestsService.h"
#include "WireJson.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

constexpr auto TickLength = std::chrono::milliseconds(200);

// Dividing by a power of ten gives the shortest decimal back ("61.3", not "61.300000000000007").
double Round(double V, int Decimals)
{
    double Scale = std::pow(10.0, Decimals);
    // For example, Round(61.2999, 1) scales to 612.999, rounds to 613, and 613 / 10 gives 61.3.
    return std::round(V * Scale) / Scale;
}

} // namespace

// The class is drawn with fixed shares: noise 52%, rub 30%, crack 9% and leak 9%. CrackCeilingDb
// caps crack amplitudes and is clamped to 56..100, so the range above 55 is never empty.
THit THitMaker::Make(const std::string &TimeUtc, double CrackCeilingDb)
{
    THit H;
    H.TimeUtc = TimeUtc;
    H.Channel = Between(1, 4);
    double P = Uniform(0, 1);
    H.Class = P < 0.52 ? "noise" : P < 0.82 ? "rub" : P < 0.91 ? "crack" : "leak";
    Fill(H, CrackCeilingDb);
    return H;
}

// A ceiling of 100 gives a crack the full 55..100 range. A positive AmplitudeDb replaces the drawn
// amplitude, and 0 keeps it.
THit THitMaker::MakeOf(const std::string &TimeUtc, const std::string &Class, int Channel, double AmplitudeDb)
{
    THit H;
    H.TimeUtc = TimeUtc;
    H.Channel = Channel;
    H.Class = Class;
    Fill(H, 100);
    if (AmplitudeDb > 0)
        H.AmplitudeDb = Round(AmplitudeDb, 1);
    return H;
}

// Any class other than noise, rub or crack gets the leak ranges. Values are rounded after drawing:
// probability to 2 decimals, amplitude and frequency to 1, and times to whole microseconds.
void THitMaker::Fill(THit &H, double CrackCeilingDb)
{
    if (H.Class == "noise") {
        H.AmplitudeDb = Uniform(35, 58);
        H.PeakKHz = Uniform(20, 90);
        H.RiseUs = Uniform(2, 60);
        H.DurationUs = Uniform(40, 900);
    } else if (H.Class == "rub") {
        H.AmplitudeDb = Uniform(40, 68);
        H.PeakKHz = Uniform(15, 70);
        H.RiseUs = Uniform(80, 600);
        H.DurationUs = Uniform(1500, 9000);
    } else if (H.Class == "crack") {
        H.AmplitudeDb = Uniform(55, std::clamp(CrackCeilingDb, 56.0, 100.0));
        H.PeakKHz = Uniform(120, 320);
        H.RiseUs = Uniform(5, 80);
        H.DurationUs = Uniform(200, 2500);
    } else {
        H.AmplitudeDb = Uniform(45, 80);
        H.PeakKHz = Uniform(25, 120);
        H.RiseUs = Uniform(300, 2000);
        H.DurationUs = Uniform(5000, 30000);
    }
    H.Probability = Round(Uniform(0.55, 0.99), 2);
    H.AmplitudeDb = Round(H.AmplitudeDb, 1);
    H.PeakKHz = Round(H.PeakKHz, 1);
    H.RiseUs = Round(H.RiseUs, 0);
    H.DurationUs = Round(H.DurationUs, 0);
}

bool IsHitClass(const std::string &Class)
{
    return Class == "noise" || Class == "rub" || Class == "crack" || Class == "leak";
}

// Inserts each hit, then adds the whole batch to the test's counters in one update. An empty batch
// touches nothing, and max_amp can only rise.
void StoreHits(TDbConn &Db, int64_t TestId, const std::vector<THit> &Hits)
{
    if (Hits.empty())
        return;
    int Cracks = 0, Leaks = 0;
    double Max = 0;
    for (const THit &H : Hits) {
        Db.Query("INSERT INTO hits(test_id, time_utc, channel, class, probability, amplitude, peak_khz, "
                 "rise_us, "
                 "duration_us) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)")
            .Bind(1, TestId)
            .Bind(2, H.TimeUtc)
            .Bind(3, H.Channel)
            .Bind(4, H.Class)
            .Bind(5, H.Probability)
            .Bind(6, H.AmplitudeDb)
            .Bind(7, H.PeakKHz)
            .Bind(8, H.RiseUs)
            .Bind(9, H.DurationUs)
            .Run();
        Cracks += H.Class == "crack";
        Leaks += H.Class == "leak";
        Max = std::max(Max, H.AmplitudeDb);
    }
    Db.Query("UPDATE tests SET hits=hits+?2, cracks=cracks+?3, leaks=leaks+?4, max_amp=MAX(max_amp, ?5) "
             "WHERE id=?1")
        .Bind(1, TestId)
        .Bind(2, static_cast<int>(Hits.size()))
        .Bind(3, Cracks)
        .Bind(4, Leaks)
        .Bind(5, Max)
        .Run();
}

void StoreMark(TDbConn &Db, int64_t TestId, const std::string &TimeUtc, const std::string &Text)
{
    Db.Query("INSERT INTO marks(test_id, time_utc, text) VALUES(?1,?2,?3)")
        .Bind(1, TestId)
        .Bind(2, TimeUtc)
        .Bind(3, Text)
        .Run();
    Db.Query("UPDATE tests SET marks=marks+1 WHERE id=?1").Bind(1, TestId).Run();
}

// One cycle lasts 4×60 + 4×180 + 60 = 1020 seconds and repeats. Each row holds the mark text, the
// pressure in bar, whether it is a hold, and its length in seconds.
const std::vector<TLoadStep> &LoadProfile()
{
    // A hold of three minutes outlasts the two a lab lets the vessel settle before it judges.
    static const std::vector<TLoadStep> Steps = {
        {"Pressure 25 bar", 25, false, 60},   {"Hold at 25 bar", 25, true, 180},
        {"Pressure 50 bar", 50, false, 60},   {"Hold at 50 bar", 50, true, 180},
        {"Pressure 75 bar", 75, false, 60},   {"Hold at 75 bar", 75, true, 180},
        {"Pressure 100 bar", 100, false, 60}, {"Hold at 100 bar", 100, true, 180},
        {"Pressure released", 0, false, 60},
    };
    return Steps;
}

namespace {

struct TSpan
{
    size_t Index;
    TTime Begin, End;
};

// The step of the profile that begun at Origin in force at T (not before Origin).
TSpan SpanAt(TTime Origin, TTime T)
{
    const auto &Steps = LoadProfile();
    int64_t Cycle = 0;
    for (const TLoadStep &S : Steps)
        Cycle += S.Seconds * 1000;
    // The offset is rounded down to whole cycles, then steps are walked from there. For example,
    // at 1100 s past Origin the cycle began at 1020 s and the first step ended at 1080 s. So index
    // 1, the 25 bar hold ending at 1260 s, is returned.
    const int64_t Offset = (T - Origin).count();
    TTime Begin = Origin + std::chrono::milliseconds(Offset - Offset % Cycle);
    for (size_t I = 0;; I = (I + 1) % Steps.size()) {
        TTime End = Begin + std::chrono::seconds(Steps[I].Seconds);
        if (T < End)
            return {I, Begin, End};
        Begin = End;
    }
}

} // namespace

void TSimulation::Start()
{
    // FM is held only around the stop flag and is released while Tick runs. wait_for wakes early
    // when Stop sets FStop, otherwise after one tick length.
    FThread = std::thread([this] {
        std::unique_lock<std::mutex> L(FM);
        while (!FStop) {
            L.unlock();
            try {
                Tick(NowTime());
            } catch (const std::exception &E) {
                // A busy or failing database only costs this round's hits.
                Log(TLogLevel::Error, "simulation tick failed", {{"error", E.what()}});
            }
            L.lock();
            FCv.wait_for(L, TickLength, [this] { return FStop; });
        }
    });
}

// Setting the flag under FM before notifying means the thread cannot miss the wake-up between its
// check and its wait.
void TSimulation::Stop()
{
    {
        std::lock_guard<std::mutex> L(FM);
        FStop = true;
    }
    FCv.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TSimulation::Tick(TTime Now)
{
    std::lock_guard<std::mutex> W(FWork);
    auto Db = FDb.Write();
    // One transaction holds the whole round, the agents update included. The agents are touched
    // once in 300 ticks, about once a minute at 200 ms a tick.
    TTransaction Tx(*Db);
    // The agents are alive while the demo runs.
    if (FTicks++ % 300 == 0)
        Db->Query("UPDATE agents SET last_seen_utc=?1").Bind(1, UtcText(Now)).Run();
    if (!FProfiled) {
        TickFree(*Db, Now);
        Tx.Commit();
        return;
    }
    // Where the tests stood stays in force unless the round is stored: a failed round is recorded
    // again, marks and all.
    const std::map<int64_t, TProfiledTest> Kept = FTests;
    try {
        std::map<int64_t, TProfiledTest> Running;
        // Ordered by id because each newly seen test starts one step further along the profile, so
        // the assignment is repeatable.
        auto Q = Db->Query("SELECT id, hits FROM tests WHERE status='running' ORDER BY id");
        while (Q.Step()) {
            const int64_t Id = Q.Int64(0);
            TProfiledTest &P = Profile(Id, Now);
            Record(*Db, Id, Q.Int(1), P, Now);
            // A copy is kept. FTests is replaced only after the commit, by the tests still
            // running.
            Running.emplace(Id, P);
        }
        Tx.Commit();
        // A stopped test is forgotten; one started again later begins the profile afresh.
        FTests = std::move(Running);
    } catch (...) {
        FTests = Kept;
        throw;
    }
}

void TSimulation::TickFree(TDbConn &Db, TTime Now)
{
    std::vector<std::pair<int64_t, int>> Running;
    {
        auto Q = Db.Query("SELECT id, hits FROM tests WHERE status='running'");
        while (Q.Step())
            Running.emplace_back(Q.Int64(0), Q.Int(1));
    }
    std::map<int64_t, TBurst> Bursts;
    for (auto [Id, Count] : Running) {
        // operator[] yields an empty burst for a test not seen before. Only tests still running
        // are carried into the new map.
        TBurst B = FBursts[Id];
        // A 5% chance per tick starts a burst of 5 to 30 ticks at up to 2 to 8 hits each.
        // Otherwise a tick has one hit with a 60% chance.
        if (B.TicksLeft <= 0 && FMaker.Uniform(0, 1) < 0.05) {
            B.TicksLeft = FMaker.Between(5, 30);
            B.PerTick = FMaker.Between(2, 8);
        }
        int N;
        if (B.TicksLeft > 0) {
            N = FMaker.Between(B.PerTick / 2, B.PerTick);
            --B.TicksLeft;
        } else {
            N = FMaker.Uniform(0, 1) < 0.6 ? 1 : 0;
        }
        Bursts[Id] = B;
        // The bound keeps a test left running for days from filling the disk.
        N = std::min(N, std::max(0, FMaxHits - Count));
        std::vector<int> Offsets;
        for (int I = 0; I < N; ++I)
            Offsets.push_back(FMaker.Between(0, 199));
        std::sort(Offsets.begin(), Offsets.end());
        std::vector<THit> Hits;
        for (int Off : Offsets)
            Hits.push_back(FMaker.Make(UtcTextMs(Now - TickLength + std::chrono::milliseconds(Off))));
        StoreHits(Db, Id, Hits);
    }
    FBursts = std::move(Bursts);
}

TSimulation::TProfiledTest &TSimulation::Profile(int64_t Id, TTime Now)
{
    if (auto It = FTests.find(Id); It != FTests.end())
        return It->second;
    // The profile begins at the next whole second, so that every mark is a whole second (as marks
    // are stored) and the hits recorded so far all come before the first one.
    const auto &Steps = LoadProfile();
    // Each new test starts one step later than the one before, cycling through the steps, so
    // several running tests are not all in the same step.
    const size_t First = static_cast<size_t>(FJoined++) % Steps.size();
    const TTime Start = std::chrono::ceil<std::chrono::seconds>(Now);
    TTime Origin = Start;
    // Origin is moved back by the skipped steps, so the profile counted from Origin begins step
    // First at Start. For example, First 2 puts Origin 240 s before Start.
    for (size_t I = 0; I < First; ++I)
        Origin -= std::chrono::seconds(Steps[I].Seconds);
    return FTests.emplace(Id, TProfiledTest{Origin, Start, {}}).first->second;
}

void TSimulation::Record(TDbConn &Db, int64_t Id, int Count, TProfiledTest &P, TTime Now)
{
    using std::chrono::milliseconds;
    const auto &Steps = LoadProfile();
    std::vector<THit> Hits;
    // Walks one step span at a time, from where the test was last recorded up to Now. A span that
    // begins inside that range writes the step's mark and may schedule a burst.
    for (TTime From = P.Until; From < Now;) {
        const TSpan S = SpanAt(P.Origin, From);
        const TLoadStep &Step = Steps[S.Index];
        if (From == S.Begin) {
            StoreMark(Db, Id, UtcText(From), Step.Mark);
            // Cracks grow with the pressure: the higher the hold, the likelier a burst.
            P.Burst.clear();
            // The chance of a burst equals bar/100, for example 75% on the 75 bar hold. The burst
            // places 8 to 20 cracks on one channel within Spread of a point 20% to 70% into the
            // hold.
            if (Step.Hold && FMaker.Uniform(0, 1) < Step.Bar / 100.0) {
                const int64_t Length = (S.End - S.Begin).count();
                const TTime At =
                    S.Begin + milliseconds(static_cast<int64_t>(Length * FMaker.Uniform(0.2, 0.7)));
                const int Spread = static_cast<int>(std::min<int64_t>(2000, Length / 4));
                const int Channel = FMaker.Between(1, 4);
                for (int I = FMaker.Between(8, 20); I > 0; --I)
                    P.Burst.emplace_back(At + milliseconds(FMaker.Between(0, Spread - 1)), Channel);
            }
        }
        const TTime To = std::min(Now, S.End);
        const int64_t Ms = (To - From).count();
        // For example, a ramp to 100 bar gives 0.5 + 3.0 = 3.5 hits a second and the 100 bar hold
        // gives 0.8. The span's count is Poisson with the rate times its length.
        const double PerSecond = Step.Hold ? 0.3 + 0.5 * Step.Bar / 100.0 : 0.5 + 3.0 * Step.Bar / 100.0;
        std::vector<THit> Part;
        for (int I = FMaker.Poisson(PerSecond * static_cast<double>(Ms) / 1000.0); I > 0; --I)
            Part.push_back(
                FMaker.Make(UtcTextMs(From + milliseconds(FMaker.Between(0, static_cast<int>(Ms) - 1)))));
        // Burst hits are taken only in the span whose range holds them, so a burst split across
        // rounds is stored once.
        for (auto [When, Channel] : P.Burst)
            if (When >= From && When < To)
                Part.push_back(FMaker.MakeOf(UtcTextMs(When), "crack", Channel, FMaker.Uniform(65, 99)));
        // The texts have one width: their order is the time order.
        std::stable_sort(Part.begin(), Part.end(),
                         [](const THit &A, const THit &B) { return A.TimeUtc < B.TimeUtc; });
        Hits.insert(Hits.end(), Part.begin(), Part.end());
        From = To;
    }
    P.Until = std::max(P.Until, Now);
    // Hits beyond FMaxHits minus the stored count are cut from the end, but marks and Until still
    // advance.
    Hits.resize(std::min<size_t>(Hits.size(), static_cast<size_t>(std::max(0, FMaxHits - Count))));
    StoreHits(Db, Id, Hits);
}

// The request is checked before FWork is taken. In profiled mode the test is first recorded up to
// Now, so the limit check sees current counts and the burst follows the regular hits. Every hit of
// the burst shares one time. On any exception the profile position is put back.
TBurstDone TSimulation::AddBurst(const TBurstAsk &Ask, TTime Now)
{
    const std::string Id = std::to_string(Ask.TestId);
    if (Ask.Count < 1 || Ask.Count > MaxBurst)
        throw BadRequest("A burst has 1 to " + std::to_string(MaxBurst) + " hits, not " +
                         std::to_string(Ask.Count) + ".");
    if (!IsHitClass(Ask.Class))
        throw BadRequest("\"" + Ask.Class + "\" is not a hit class: use noise, rub, crack or leak.");
    if (Ask.Channel < 0 || Ask.Channel > MaxChannel)
        throw BadRequest("The channel must be 0 (any) or 1 to " + std::to_string(MaxChannel) + ".");
    if (!(Ask.AmplitudeDb >= 0 && Ask.AmplitudeDb <= 120))
        throw BadRequest("The amplitude must be 0 (drawn for the class) or up to 120 dB.");
    std::lock_guard<std::mutex> W(FWork);
    auto Db = FDb.Write();
    TTransaction Tx(*Db);
    auto T = ReadTest(*Db, Ask.TestId);
    if (!T)
        throw NotFound("Test " + Id + " does not exist.");
    if (!T->Running())
        throw Conflict("Test " + Id + " is not running: a burst goes only into a running test.");
    TProfiledTest *P = FProfiled ? &Profile(Ask.TestId, Now) : nullptr;
    const TProfiledTest Kept = P ? *P : TProfiledTest{};
    try {
        if (P) {
            Record(*Db, Ask.TestId, T->Hits, *P, Now);
            T = ReadTest(*Db, Ask.TestId);
        }
        if (T->Hits + Ask.Count > FMaxHits)
            throw Conflict("Test " + Id + " holds " + std::to_string(T->Hits) +
                           " hits: " + std::to_string(Ask.Count) + " more would pass the " +
                           std::to_string(FMaxHits) + " a test may hold (--max-hits).");
        TBurstDone Done{T->Hits, T->Hits + Ask.Count, UtcTextMs(Now)};
        std::vector<THit> Hits;
        Hits.reserve(static_cast<size_t>(Ask.Count));
        for (int I = 0; I < Ask.Count; ++I)
            Hits.push_back(FMaker.MakeOf(Done.TimeUtc, Ask.Class,
                                         Ask.Channel > 0 ? Ask.Channel : FMaker.Between(1, 4),
                                         Ask.AmplitudeDb));
        StoreHits(*Db, Ask.TestId, Hits);
        Tx.Commit();
        return Done;
    } catch (...) {
        if (P)
            *P = Kept;
        throw;
    }
}

} // namespace tavrin
