/*
 * Small text helpers for trimming and case-free comparison. Each byte is cast to unsigned char
 * before std::tolower, because tolower accepts only unsigned char values or EOF, and bytes of
 * UTF-8 text would otherwise be negative.
 */
#include "TextUtil.h"

#include <algorithm>
#include <cctype>

namespace tavrin {

std::string Trim(const std::string &S)
{
    // Empty or all-whitespace input finds no B and returns empty.
    size_t B = S.find_first_not_of(" \t\r\n\v\f");
    if (B == std::string::npos)
        return {};
    size_t E = S.find_last_not_of(" \t\r\n\v\f");
    return S.substr(B, E - B + 1);
}

std::string Lower(std::string S)
{
    for (char &C : S)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return S;
}

bool SameText(const std::string &A, const std::string &B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) ==
                      std::tolower(static_cast<unsigned char>(Y));
           });
}

} // namespace tavrin
