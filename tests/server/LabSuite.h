#pragma once

#include "LabApi.h"

#include <gtest/gtest.h>

#include <string>

// The password every seeded demo user has in these tests.
inline const std::string Pw = "Demo-pass-2026";

// One demo server shared by the tests of a suite; each suite has its own, so that what one
// suite changes never shows in another.
template <class TSuite> class TLabSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Server = new TDemoServer(TDemoServer::TOptions{Pw, {}}); }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    static inline TDemoServer *Server = nullptr;
};
