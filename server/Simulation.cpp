#include "Simulation.h"

#include "Clock.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

constexpr auto TickLength = std::chrono::milliseconds(200);

// Dividing by a power of ten gives the shortest decimal back ("61.3", not "61.300000000000007").
double Round(double V, int Decimals)
{
    double Scale = std::pow(10.0, Decimals);
    return std::round(V * Scale) / Scale;
}

} // namespace

THit THitMaker::Make(const std::string &TimeUtc, double CrackCeilingDb)
{
    THit H;
    H.TimeUtc = TimeUtc;
    H.Channel = Between(1, 4);
    double P = Uniform(0, 1);
    if (P < 0.52) {
        H.Class = "noise";
        H.AmplitudeDb = Uniform(35, 58);
        H.PeakKHz = Uniform(20, 90);
        H.RiseUs = Uniform(2, 60);
        H.DurationUs = Uniform(40, 900);
    } else if (P < 0.82) {
        H.Class = "rub";
        H.AmplitudeDb = Uniform(40, 68);
        H.PeakKHz = Uniform(15, 70);
        H.RiseUs = Uniform(80, 600);
        H.DurationUs = Uniform(1500, 9000);
    } else if (P < 0.91) {
        H.Class = "crack";
        H.AmplitudeDb = Uniform(55, std::clamp(CrackCeilingDb, 56.0, 100.0));
        H.PeakKHz = Uniform(120, 320);
        H.RiseUs = Uniform(5, 80);
        H.DurationUs = Uniform(200, 2500);
    } else {
        H.Class = "leak";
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
    return H;
}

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

void TSimulation::Start()
{
    FThread = std::thread([this] {
        std::unique_lock<std::mutex> L(FM);
        while (!FStop) {
            L.unlock();
            try {
                Tick();
            } catch (const std::exception &) {
                // A busy or failing database only costs this round's hits.
            }
            L.lock();
            FCv.wait_for(L, TickLength, [this] { return FStop; });
        }
    });
}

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

void TSimulation::Tick()
{
    const TTime Now = NowTime();
    auto Db = FDb.Write();
    TTransaction Tx(*Db);
    // The agents are alive while the demo runs.
    if (FTicks++ % 300 == 0)
        Db->Query("UPDATE agents SET last_seen_utc=?1").Bind(1, UtcText(Now)).Run();
    std::vector<std::pair<int64_t, int>> Running;
    {
        auto Q = Db->Query("SELECT id, hits FROM tests WHERE status='running'");
        while (Q.Step())
            Running.emplace_back(Q.Int64(0), Q.Int(1));
    }
    std::map<int64_t, TBurst> Bursts;
    for (auto [Id, Count] : Running) {
        TBurst B = FBursts[Id];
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
        StoreHits(*Db, Id, Hits);
    }
    FBursts = std::move(Bursts);
    Tx.Commit();
}

} // namespace tavrin
