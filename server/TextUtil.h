#pragma once

#include <string>

namespace tavrin {

// Blanks, tabs and line breaks cut from both ends.
std::string Trim(const std::string &S);
// ASCII letters only: names and search texts compare without regard to case.
std::string Lower(std::string S);
// Company and user names compare without regard to ASCII letter case.
bool SameText(const std::string &A, const std::string &B);

} // namespace tavrin
