#pragma once

// How two version numbers compare: part by part as numbers, a missing part is 0, and a suffix after
// the numbers makes a version older than the same numbers without it. The server applies it to the
// client's version, the client to the server's. One row a case: A, B, the sign of A compared with B.
struct TVersionCase
{
    const char *A, *B;
    int Sign;
};

inline constexpr TVersionCase VersionCases[] = {
    {"0.4.4", "0.4.4", 0},   {"0.4.3", "0.4.4", -1},     {"0.10.0", "0.4.4", 1}, {"0.4", "0.4.0", 0},
    {"1", "0.9.9", 1},       {"0.4.4-rc1", "0.4.4", -1}, {"0.5", "0.4.4", 1},    {"0.4", "0.4.4", -1},
    {"0.4.4.9", "0.4.4", 1}, {"0.3.99", "0.4.4", -1},    {"1", "0.4.4", 1},
};
