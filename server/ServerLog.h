#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin {

// What the server tells its operator on stderr, one line per event, for a terminal or the journal:
// "<UTC time> <level> <what> key=value ...". Values are quoted when they hold spaces and stripped of
// control bytes; no request bodies, tokens or passwords are ever passed in.
enum class TLogLevel
{
    Error,
    Warn, // the default
    Info  // and one line per request
};

// Throws std::invalid_argument for anything but "error", "warn" and "info".
TLogLevel ParseLogLevel(const std::string &Text);
void SetLogLevel(TLogLevel Level);
bool Logs(TLogLevel Level);

using TLogFields = std::initializer_list<std::pair<std::string_view, std::string_view>>;
// A flood of the same event (a refused connection a thousand times a second) is cut to a few lines
// a second; the next line of that event says how many were left out.
void Log(TLogLevel Level, std::string_view What, TLogFields Fields = {});

} // namespace tavrin
