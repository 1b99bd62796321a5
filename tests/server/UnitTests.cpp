// The server's own rules that need no running server.
#include "LabAuth.h"
#include "LabQms.h"
#include "ServerOptions.h"

#include <gtest/gtest.h>

namespace {

using namespace tavrin;

TEST(CertStateRule, BoundariesAroundTodayAndThirtyDays)
{
    const std::string Today = "2025-03-01";
    struct
    {
        bool Retired;
        const char *Until, *State;
    } Cases[] = {
        {false, "2025-03-01", "Review"},  {false, "2025-02-28", "Expired"}, {false, "2025-03-31", "Review"},
        {false, "2025-04-01", "Active"},  {true, "2099-01-01", "Retired"},  {true, "2000-01-01", "Retired"},
        {false, "2024-03-01", "Expired"}, {false, "2026-03-01", "Active"},
    };
    for (auto &C : Cases) {
        EXPECT_EQ(CertState(C.Retired, C.Until, Today), C.State) << C.Until;
    }
}

TEST(Base64Codec, RoundTripsAndRefusesMalformedText)
{
    for (std::string Bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                              std::string("\0\xff\x10 binary", 10)}) {
        std::string Back;
        ASSERT_TRUE(Base64Decode(Base64Encode(Bytes), Back));
        EXPECT_EQ(Back, Bytes);
    }
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    std::string Out;
    for (const char *Bad : {"Zm8", "Zm8=Zm8=", "Zm=8", "Z===", "Zm 8", "Zm8\n"}) {
        EXPECT_FALSE(Base64Decode(Bad, Out)) << Bad;
    }
}

TEST(AgentsText, ReadLeniently)
{
    EXPECT_TRUE(ParseAgents(" * ").All);
    EXPECT_EQ(ParseAgents("IN: 3, x ,5").Ids, (std::vector<int>{3, 5}));
    EXPECT_TRUE(ParseAgents("3,5").Ids.empty());
    EXPECT_FALSE(ParseAgents("").All);

    TSession S;
    S.Company = "ACME";
    S.Agents = "in:7";
    EXPECT_TRUE(MayUseAgent(S, 7, "acme"));
    EXPECT_FALSE(MayUseAgent(S, 8, "ACME"));
    EXPECT_FALSE(MayUseAgent(S, 7, "BETA"));
    S.Company.clear();
    S.Agents = "*";
    EXPECT_TRUE(MayUseAgent(S, 7, "BETA")) << "a user of all companies with * may use every agent";
}

TEST(Versions, ComparedAsNumbers)
{
    struct
    {
        const char *A, *B;
        int Sign;
    } Cases[] = {{"0.4.4", "0.4.4", 0}, {"0.4.3", "0.4.4", -1}, {"0.10.0", "0.4.4", 1},
                 {"0.4", "0.4.0", 0},   {"1", "0.9.9", 1},      {"0.4.4-rc1", "0.4.4", -1}};
    for (auto &C : Cases) {
        EXPECT_EQ(CompareVersions(C.A, C.B), C.Sign) << C.A << " vs " << C.B;
    }
}

TEST(Options, DefaultsAndRefusals)
{
    TServerOptions O = ParseOptions({"--listen", "127.0.0.1:0", "--session-hours", "0.5"});
    EXPECT_EQ(O.Port, 0);
    EXPECT_DOUBLE_EQ(O.SessionHours, 0.5);
    EXPECT_EQ(O.Version, "0.4.4");
    EXPECT_EQ(O.MinClient, "0.3.0");
    EXPECT_EQ(ParseOptions({}).Port, 8470);
    for (std::vector<std::string> Bad : {std::vector<std::string>{"--listen", "8470"},
                                         {"--listen", "h:99999"},
                                         {"--session-hours", "abc"},
                                         {"--tls-cert", "c.pem"},
                                         {"--bogus", "1"},
                                         {"--seed-password", "short"},
                                         {"--version", "x.y"},
                                         {"--data"}})
        EXPECT_THROW(ParseOptions(Bad), std::invalid_argument) << Bad[0];
}

} // namespace
