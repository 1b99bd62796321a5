#pragma once

#include <cstdio>
#include <cstring>

// Every benchmark answers --help (or -h) with its usage and runs nothing: call this first in main,
// before a server, a window or a workload is made, and return 0 when it answered.
inline bool AnsweredHelp(int Argc, char **Argv, const char *Name, const char *Usage)
{
    for (int I = 1; I < Argc; ++I)
        if (std::strcmp(Argv[I], "--help") == 0 || std::strcmp(Argv[I], "-h") == 0) {
            std::printf("usage: %s%s%s", Name, *Usage == '\n' ? "" : " ", Usage);
            return true;
        }
    return false;
}
