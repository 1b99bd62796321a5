#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Runs the real tavrin-demo on a free loopback port with a fresh data folder, for tests and
// benchmarks that need a whole lab server.
class TDemoServer
{
public:
    struct TOptions
    {
        std::string SeedPassword = "Demo-pass-2026";
        std::vector<std::string> ExtraArgs;
    };

    TDemoServer();
    explicit TDemoServer(TOptions Options);
    ~TDemoServer();
    TDemoServer(const TDemoServer &) = delete;
    TDemoServer &operator=(const TDemoServer &) = delete;

    std::string BaseUrl() const; // "http://127.0.0.1:<port>/"
    int Port() const { return FPort; }
    std::string DataDir() const { return FDataDir; }
    std::string SeedPassword() const { return FOptions.SeedPassword; }
    std::string TemporaryUser() const { return "trainee"; } // seeded with a password that must be changed
    std::string Output() const;                             // what the server printed so far
    // Stops and starts again on the same data folder, on the same port when it is still free.
    void Restart();

    // A burst of hits added to a running test at once (LabDemo/AddBurst, as the demo's admin). The
    // server must run with "--test-hooks" in ExtraArgs; "--running N" keeps N tests running.
    struct TBurst
    {
        int64_t TestId = 0;
        int Count = 0;
        std::string ClassText = "crack"; // noise, rub, crack or leak
        int Channel = 0;                 // 0: any of 1 to 4
        double AmplitudeDb = 0;          // 0: drawn for the class
    };
    struct TBurstResult
    {
        int HitsBefore = 0, Hits = 0; // the test's count just before and after, with nothing between
        std::string TimeUtc;          // every hit of the burst carries this time
    };
    // Returns once the hits are stored; throws std::runtime_error with the server's answer when it
    // refuses the burst.
    TBurstResult AddBurst(const TBurst &Burst);

private:
    bool Launch(int Port); // false when the server ended before listening
    void Stop();
    // One request on a connection of its own: the status and the body.
    std::pair<int, std::string> Call(const std::string &Path, const std::string &Body,
                                     const std::string &Token) const;

    TOptions FOptions;
    std::string FRoot, FDataDir, FLog;
    pid_t FPid = -1;
    int FPort = 0;
    std::string FAdminToken;
};
