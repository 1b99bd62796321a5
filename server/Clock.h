#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

using TClock = std::chrono::system_clock;
using TTime = TClock::time_point;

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
