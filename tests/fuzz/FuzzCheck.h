#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property: say which and stop, so that the fuzzer keeps the input as a crash.
#define FUZZ_CHECK(Cond)                                                                                     \
    do {                                                                                                     \
        if (!(Cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #Cond);                 \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
