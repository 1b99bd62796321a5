#pragma once

#include "Clock.h"
#include "LabDatabase.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tavrin {

struct THit
{
    std::string TimeUtc;
    int Channel = 1;
    std::string Class;
    double Probability = 0, AmplitudeDb = 0, PeakKHz = 0, RiseUs = 0, DurationUs = 0;
};

// Makes plausible AE hits: mostly noise and rub, some cracks and leaks, 35 to 100 dB.
class THitMaker
{
public:
    explicit THitMaker(unsigned Seed) : FRng(Seed) {}
    // CrackCeilingDb caps the amplitude of crack-class hits (a test whose cracks stay small).
    THit Make(const std::string &TimeUtc, double CrackCeilingDb = 100);
    // A hit of one of the four classes on Channel; an amplitude above 0 replaces the drawn one.
    THit MakeOf(const std::string &TimeUtc, const std::string &Class, int Channel, double AmplitudeDb = 0);
    double Uniform(double A, double B) { return std::uniform_real_distribution<double>(A, B)(FRng); }
    int Between(int A, int B) { return std::uniform_int_distribution<int>(A, B)(FRng); }
    int Poisson(double Mean) { return Mean > 0 ? std::poisson_distribution<int>(Mean)(FRng) : 0; }

private:
    // Draws the class's values in a fixed order: the seeded demo data depends on it.
    void Fill(THit &H, double CrackCeilingDb);
    std::mt19937 FRng;
};

bool IsHitClass(const std::string &Class);

// Stores hits and keeps the test row's counters in step with them; the caller holds the write
// lock and a transaction.
void StoreHits(TDbConn &Db, int64_t TestId, const std::vector<THit> &Hits);
// The same for one mark.
void StoreMark(TDbConn &Db, int64_t TestId, const std::string &TimeUtc, const std::string &Text);

// One step of the load profile a simulated pressure test goes through; the test is marked with
// Mark as the step begins.
struct TLoadStep
{
    const char *Mark;
    int Bar;
    bool Hold;
    int Seconds;
};
// Up to 25, 50, 75 and 100 bar with a hold after each, then the pressure let off, and again.
const std::vector<TLoadStep> &LoadProfile();

// A burst of hits added to a running test at once, for tests of what watches the test.
struct TBurstAsk
{
    int64_t TestId = 0;
    int Count = 0;
    std::string Class = "crack";
    int Channel = 0;        // 0: any of 1 to 4
    double AmplitudeDb = 0; // 0: drawn for the class
};
constexpr int MaxBurst = 100000;
constexpr int MaxChannel = 16;

struct TBurstDone
{
    int HitsBefore = 0, Hits = 0; // the test's count before and after, in the same transaction
    std::string TimeUtc;          // every hit of the burst carries this time
};

// The simulated Ekovars: every running test records hits while the server runs. Without a
// profile, in bursts at random; with one, each test goes through the load profile, marks every
// step and now and then records a burst of crack-class hits during a hold.
class TSimulation
{
public:
    TSimulation(TLabDb &Db, int MaxHitsPerTest, bool Profiled)
        : FDb(Db), FMaxHits(MaxHitsPerTest), FProfiled(Profiled), FMaker(std::random_device{}())
    {
    }
    ~TSimulation() { Stop(); }
    void Start();
    void Stop();
    // One round of recording up to Now; public so that a test can drive the clock itself.
    void Tick(TTime Now);
    // Stores Ask.Count hits in one transaction, all at Now; a profiled test is recorded up to Now
    // first, so its hits stay in time order. Throws EWireError for a request it cannot meet.
    TBurstDone AddBurst(const TBurstAsk &Ask, TTime Now);

private:
    struct TBurst
    {
        int TicksLeft = 0;
        int PerTick = 0;
    };
    // Where a profiled test stands: the profile's start (a whole second), how far it has recorded,
    // and the crack-class burst planned for the hold it is in.
    struct TProfiledTest
    {
        TTime Origin, Until;
        std::vector<std::pair<TTime, int>> Burst; // time, channel
    };
    void TickFree(TDbConn &Db, TTime Now);
    void Record(TDbConn &Db, int64_t Id, int Count, TProfiledTest &P, TTime Now);
    TProfiledTest &Profile(int64_t Id, TTime Now);

    TLabDb &FDb;
    int FMaxHits;
    bool FProfiled;
    std::mutex FWork; // the maker and the state below, between the ticks and the bursts
    THitMaker FMaker;
    std::map<int64_t, TBurst> FBursts;
    std::map<int64_t, TProfiledTest> FTests;
    int FJoined = 0; // profiled tests seen so far: each begins at another step
    std::thread FThread;
    std::mutex FM;
    std::condition_variable FCv;
    bool FStop = false;
    int FTicks = 0;
};

} // namespace tavrin
