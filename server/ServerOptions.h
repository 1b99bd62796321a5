#pragma once

#include "ServerLog.h"

#include <string>
#include <vector>

namespace tavrin {

constexpr int DefaultPasswordIterations = 100000;
// The most tests --running keeps going; each records on an Ekovar of its own.
constexpr int MaxRunning = 90;

struct TServerOptions
{
    std::string Host = "127.0.0.1";
    int Port = 8470;
    std::string DataDir;
    std::string TlsCert;
    std::string TlsKey;
    double SessionHours = 8;
    std::string MinClient = "0.3.0";
    std::string Version = TAVRIN_VERSION;
    std::string SeedPassword;
    int Threads = 32; // the handler pool; the engine uses at most http_limits::MaxHandlerThreads
    int MaxHitsPerTest = 200000;
    int DelayMs = 0;   // every answer waits this long: a server far away
    int SeedTests = 0; // finished tests added to the demo laboratory at first start
    // Tests kept running, each going through the load profile that it marks itself. 0: the seeded
    // running test alone, recording without a profile, as the demo always did.
    int Running = 0;
    // Memory for answers sent in parts while they are made, all together, and the least rate at
    // which a client must take such an answer.
    int StreamMemoryMb = 256;
    int LeastReadRateKb = 16;
    TLogLevel LogLevel = TLogLevel::Warn;
    // The operations only tests may call (LabDemo); never on in a normal run.
    bool TestHooks = false;
    // PBKDF2 rounds of every password hashed from now on (stored hashes keep their own). No option
    // sets it: only an in-process harness that signs in thousands of times lowers it.
    int PasswordIterations = DefaultPasswordIterations;
};

// The first server version with the user service and temporary passwords.
inline const char *const UsersServiceVersion = "0.4.4";

// Where the demo users' password may come from instead of the command line, which every local
// user can read in the process list.
inline const char *const SeedPasswordVariable = "TAVRIN_SEED_PASSWORD";

// Throws std::invalid_argument with a message for the user; "--help" throws with the usage text.
// The seed password is taken from --seed-password, else --seed-password-file, else the
// environment variable named above.
TServerOptions ParseOptions(const std::vector<std::string> &Args);
std::string Usage();
std::string DefaultDataDir();

// Numeric, part by part; a missing or non-numeric part counts as 0 ("0.4" == "0.4.0").
int CompareVersions(const std::string &A, const std::string &B);

} // namespace tavrin
