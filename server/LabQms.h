#pragma once

#include <cstddef>
#include <string>

namespace tavrin {

// "Active", "Review" (at most 30 days left, or not yet in force), "Expired" or "Retired", for the
// UTC day Today.
std::string CertState(bool Retired, const std::string &IssuedDate, const std::string &ValidUntil,
                      const std::string &Today);

constexpr size_t MaxScanBytes = 20u * 1024u * 1024u;

} // namespace tavrin
