#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

using TClock = std::chrono::system_clock;
// Milliseconds, not the clock's nanoseconds: those span only the years 1678-2262, and a date a client
// sends ("9999-12-31", "0001-01-01") must neither overflow nor compare wrongly.
using TTime = std::chrono::time_point<TClock, std::chrono::milliseconds>;
TTime NowTime();

// Server times travel as UTC texts: "yyyy-mm-dd hh:nn:ss" for instants, with ".zzz" for hits.
std::string UtcText(TTime T);
std::string UtcTextMs(TTime T);
std::string UtcDate(TTime T);
std::string TodayUtc();
std::string NowUtcText();

// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" or with "T" and ".zzz"; nothing for anything else.
std::optional<TTime> ParseUtc(const std::string &Text);
// Exactly "yyyy-mm-dd" naming a real calendar day.
bool IsDate(const std::string &Text);
std::string AddDays(const std::string &Date, int Days);

} // namespace tavrin
