#pragma once

#include <string>

namespace tavrin {

// Standard Base64 with padding; Decode refuses anything else.
std::string Base64Encode(const std::string &Bytes);
bool Base64Decode(const std::string &Text, std::string &Bytes);

} // namespace tavrin
