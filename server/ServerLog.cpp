/*
 * Writes operator log lines to stderr, filtered by one process-wide level and limited per event.
 * Log checks the level first. Then, under one mutex, it counts lines per event name per wall-clock
 * second. Past the limit it only counts, and the next printed line of that event carries the
 * count. AppendValue formats each field value, escaping and shortening it.
 */
#include "ServerLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <time.h>

namespace tavrin {

namespace {

// Atomic, so SetLogLevel and Logs may run beside logging threads without the mutex. Lower numbers
// are more severe, so Logs keeps every level up to this one.
std::atomic<int> Level{static_cast<int>(TLogLevel::Warn)};
constexpr int LinesPerSecond = 20; // of one event

const char *Name(TLogLevel L)
{
    return L == TLogLevel::Error ? "error" : L == TLogLevel::Warn ? "warn" : "info";
}

void AppendValue(std::string &Line, std::string_view V)
{
    constexpr size_t Longest = 200;
    // A value is quoted when it is empty, so it still shows as "". It is also quoted when it holds
    // a space, quote or equals sign that would blur the key=value split.
    const bool Quoted = V.empty() || V.find_first_of(" \"=") != std::string_view::npos;
    if (Quoted)
        Line += '"';
    // At most 200 source bytes are copied and a longer value ends in "...". A control byte becomes
    // \xNN, so one kept byte can add four characters.
    for (size_t I = 0; I < V.size() && I < Longest; ++I) {
        const unsigned char C = static_cast<unsigned char>(V[I]);
        if (C < 0x20 || C == 0x7F) {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "\\x%02X", C);
            Line += Hex;
        } else {
            if (C == '"' || C == '\\')
                Line += '\\';
            Line += static_cast<char>(C);
        }
    }
    if (V.size() > Longest)
        Line += "...";
    if (Quoted)
        Line += '"';
}

} // namespace

TLogLevel ParseLogLevel(const std::string &Text)
{
    for (TLogLevel L : {TLogLevel::Error, TLogLevel::Warn, TLogLevel::Info})
        if (Text == Name(L))
            return L;
    throw std::invalid_argument("--log-level takes error, warn or info.");
}

void SetLogLevel(TLogLevel L)
{
    Level = static_cast<int>(L);
}

bool Logs(TLogLevel L)
{
    return static_cast<int>(L) <= Level.load();
}

void Log(TLogLevel L, std::string_view What, TLogFields Fields)
{
    if (!Logs(L))
        return;
    static std::mutex M;
    struct TFlood
    {
        int64_t Second = 0;
        int Lines = 0;
        long Left = 0;
    };
    // std::less<> lets find take the string_view without building a string. An entry stays for
    // every event name ever logged.
    static std::map<std::string, TFlood, std::less<>> Floods;
    const auto Now = std::chrono::system_clock::now();
    const int64_t Second = std::chrono::duration_cast<std::chrono::seconds>(Now.time_since_epoch()).count();
    std::lock_guard<std::mutex> Lock(M);
    auto It = Floods.find(What);
    if (It == Floods.end())
        It = Floods.emplace(std::string(What), TFlood()).first;
    TFlood &F = It->second;
    if (F.Second != Second) {
        F.Second = Second;
        F.Lines = 0;
    }
    // Lines restarts when the second changes, so at most 20 lines of one event print in each
    // second. For example, the 21st line in a second only raises Left.
    if (++F.Lines > LinesPerSecond) {
        ++F.Left;
        return;
    }
    const time_t Secs = static_cast<time_t>(Second);
    tm Utc{};
    gmtime_r(&Secs, &Utc);
    char Stamp[96];
    std::snprintf(
        Stamp, sizeof Stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", Utc.tm_year + 1900, Utc.tm_mon + 1,
        Utc.tm_mday, Utc.tm_hour, Utc.tm_min, Utc.tm_sec,
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count() % 1000));
    std::string Line = Stamp;
    Line += Name(L);
    Line += ' ';
    Line += What;
    for (const auto &[Key, Value] : Fields) {
        Line += ' ';
        Line += Key;
        Line += '=';
        AppendValue(Line, Value);
    }
    if (F.Left > 0) {
        Line += " left_out=" + std::to_string(F.Left);
        F.Left = 0;
    }
    Line += '\n';
    std::fwrite(Line.data(), 1, Line.size(), stderr);
    std::fflush(stderr);
}

} // namespace tavrin
