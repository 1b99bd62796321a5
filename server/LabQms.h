#pragma once

#include <string>

namespace tavrin {

// "Active", "Review" (at most 30 days left), "Expired" or "Retired", for the UTC day Today.
std::string CertState(bool Retired, const std::string &ValidUntil, const std::string &Today);

// Standard Base64 with padding; Decode refuses anything else.
std::string Base64Encode(const std::string &Bytes);
bool Base64Decode(const std::string &Text, std::string &Bytes);

constexpr size_t MaxScanBytes = 20u * 1024u * 1024u;

} // namespace tavrin
