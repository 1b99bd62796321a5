#pragma once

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
    double Uniform(double A, double B) { return std::uniform_real_distribution<double>(A, B)(FRng); }
    int Between(int A, int B) { return std::uniform_int_distribution<int>(A, B)(FRng); }

private:
    std::mt19937 FRng;
};

// Stores hits and keeps the test row's counters in step with them; the caller holds the write
// lock and a transaction.
void StoreHits(TDbConn &Db, int64_t TestId, const std::vector<THit> &Hits);

// The simulated Ekovars: every running test records hits in bursts while the server runs.
class TSimulation
{
public:
    TSimulation(TLabDb &Db, int MaxHitsPerTest)
        : FDb(Db), FMaxHits(MaxHitsPerTest), FMaker(std::random_device{}())
    {
    }
    ~TSimulation() { Stop(); }
    void Start();
    void Stop();
    void Tick(); // one round of recording; public so it can be driven directly

private:
    struct TBurst
    {
        int TicksLeft = 0;
        int PerTick = 0;
    };
    TLabDb &FDb;
    int FMaxHits;
    THitMaker FMaker;
    std::map<int64_t, TBurst> FBursts;
    std::thread FThread;
    std::mutex FM;
    std::condition_variable FCv;
    bool FStop = false;
    int FTicks = 0;
};

} // namespace tavrin
