#pragma once

#include <sys/types.h>

#include <string>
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

private:
    bool Launch(int Port); // false when the server ended before listening
    void Stop();

    TOptions FOptions;
    std::string FRoot, FDataDir, FLog;
    pid_t FPid = -1;
    int FPort = 0;
};
