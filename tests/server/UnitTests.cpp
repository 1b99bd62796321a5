// The server's own rules that need no running server.
#include "Base64.h"
#include "Clock.h"
#include "LabAuth.h"
#include "LabQms.h"
#include "ServerOptions.h"
#include "WireJson.h"

#include "AgentsTextCases.h"
#include "CertStateCases.h"
#include "VersionCases.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tavrin;

TEST(CertStateRule, BoundariesAroundTodayAndThirtyDays)
{
    // Each case gives the retired flag, issue date, expiry and today's date, with the state
    // expected at that boundary.
    for (const TCertStateCase &C : CertStateCases) {
        EXPECT_EQ(CertState(C.Retired, C.Issued, C.ValidUntil, C.Today), C.State)
            << C.ValidUntil << " issued " << C.Issued << " on " << C.Today;
    }
}

// Clients send any calendar day from year 1 to 9999; each must read back as itself, keep its order
// among the others and take days added to it, with no overflow on the way.
TEST(UtcClock, EveryYearFromOneTo9999ReadsBackInOrder)
{
    // Ascending dates spread across the range, so each can be checked against the one before it.
    const std::vector<std::string> Days = {"0001-01-01", "1013-06-15", "1677-09-20", "1970-01-01",
                                           "2026-12-13", "2263-01-01", "9999-12-30"};
    for (size_t I = 0; I < Days.size(); ++I) {
        const auto T = ParseUtc(Days[I]);
        ASSERT_TRUE(T.has_value()) << Days[I];
        EXPECT_EQ(UtcDate(*T), Days[I]);
        EXPECT_TRUE(IsDate(Days[I]));
        if (I > 0) {
            // Parsed values keep calendar order.
            EXPECT_LT(*ParseUtc(Days[I - 1]), *T) << Days[I - 1] << " < " << Days[I];
        }
    }
    // Adding days works at both ends of the range.
    EXPECT_EQ(AddDays("9999-12-30", 1), "9999-12-31");
    EXPECT_EQ(AddDays("0001-01-02", -1), "0001-01-01");
    const auto Late = ParseUtc("9999-12-31 23:59:59.999");
    ASSERT_TRUE(Late.has_value());
    EXPECT_EQ(UtcTextMs(*Late), "9999-12-31 23:59:59.999");
    // A T separator is read like a space and written back as a space.
    EXPECT_EQ(UtcTextMs(*ParseUtc("1013-06-15T08:09:10.042")), "1013-06-15 08:09:10.042");
}

TEST(Base64Codec, RoundTripsAndRefusesMalformedText)
{
    // Lengths 0 to 3 cover each padding case; the 10-byte binary string is built with its length
    // so the leading NUL is kept.
    for (std::string Bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                              std::string("\0\xff\x10 binary", 10)}) {
        std::string Back;
        ASSERT_TRUE(Base64Decode(Base64Encode(Bytes), Back));
        EXPECT_EQ(Back, Bytes);
    }
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    std::string Out;
    // Refused inputs: missing padding, padding mid-text, a misplaced =, too much padding, and
    // whitespace or a newline inside the text.
    for (const char *Bad : {"Zm8", "Zm8=Zm8=", "Zm=8", "Z===", "Zm 8", "Zm8\n"}) {
        EXPECT_FALSE(Base64Decode(Bad, Out)) << Bad;
    }
}

TEST(PasswordHash, KeepsItsOwnRoundsAndChecksOnlyTheRightPassword)
{
    // Round counts of 1 and 1000 keep the test quick; the count is stored in the hash, and
    // CheckPassword uses it.
    for (int Rounds : {1, 1000}) {
        const TPasswordHash H = HashPassword("Right-pass-1", Rounds);
        EXPECT_EQ(H.Iterations, Rounds);
        EXPECT_TRUE(CheckPassword("Right-pass-1", H)) << Rounds;
        EXPECT_FALSE(CheckPassword("Right-pass-2", H)) << Rounds;
        TPasswordHash Other = H;
        Other.Iterations = Rounds + 1;
        EXPECT_FALSE(CheckPassword("Right-pass-1", Other)) << "the stored rounds are the ones used";
    }
    // Two hashes of one password with equal rounds still differ.
    EXPECT_NE(HashPassword("same", 1).Hash, HashPassword("same", 1).Hash) << "each hash has its own salt";
}

TEST(AgentsText, ReadLeniently)
{
    for (const TAgentsTextCase &C : AgentsTextCases) {
        const TAgentSet Read = ParseAgents(C.Text);
        EXPECT_EQ(Read.All, C.All) << C.Text;
        EXPECT_EQ(Read.Ids, C.Ids) << C.Text;
    }

    TSession S;
    S.Company = "ACME";
    S.Agents = "in:7";
    // The company comparison ignores case: ACME matches acme. in:7 admits agent 7 and refuses 8.
    EXPECT_TRUE(MayUseAgent(S, 7, "acme"));
    EXPECT_FALSE(MayUseAgent(S, 8, "ACME"));
    EXPECT_FALSE(MayUseAgent(S, 7, "BETA"));
    // An empty company with * admits any agent of any company.
    S.Company.clear();
    S.Agents = "*";
    EXPECT_TRUE(MayUseAgent(S, 7, "BETA")) << "a user of all companies with * may use every agent";
}

TEST(Versions, ComparedAsNumbers)
{
    for (const TVersionCase &C : VersionCases) {
        // CompareVersions must return the case's sign.
        EXPECT_EQ(CompareVersions(C.A, C.B), C.Sign) << C.A << " vs " << C.B;
    }
}

TEST(Options, DefaultsAndRefusals)
{
    // --listen with port 0 parses, and --session-hours takes fractions.
    TServerOptions O = ParseOptions({"--listen", "127.0.0.1:0", "--session-hours", "0.5"});
    EXPECT_EQ(O.Port, 0);
    EXPECT_DOUBLE_EQ(O.SessionHours, 0.5);
    EXPECT_EQ(O.Version, TAVRIN_VERSION);
    EXPECT_EQ(O.MinClient, "0.3.0");
    EXPECT_EQ(O.PasswordIterations, 100000) << "only an in-process harness lowers the hashing cost";
    EXPECT_EQ(O.Threads, 32);
    EXPECT_EQ(ParseOptions({"--threads", "4"}).Threads, 4);
    EXPECT_NE(Usage().find("at most 32"), std::string::npos) << "--help names the cap of the handler pool";
    // Without --listen the port is 8470.
    EXPECT_EQ(ParseOptions({}).Port, 8470);
    // Each refused set throws invalid_argument: a listen value with no host, port 99999, a
    // non-numeric duration, a lone --tls-cert, an unknown flag, a too-short seed password, a
    // version that is not numeric, and a flag missing its value.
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

namespace {

using namespace std::chrono_literals;

// One sign-in attempt at a moment after the start, and the wait the guard must answer for it
// (0: it goes ahead). An attempt that goes ahead then fails, succeeds (the right password), or
// stays under way until a later step ends it as failed.
enum class EEnd
{
    // Begin, then Failed.
    Fails,
    // Begin, then Succeeded.
    Succeeds,
    // Begin only: the attempt stays under way.
    Open,
    // No Begin: only calls Failed, closing one attempt left open earlier.
    EndsOpenOneAsFailed
};

struct TAttempt
{
    // Offset from the start of the play, in ms.
    int AtMs;
    const char *Account, *Address;
    // Expected wait from Begin, in ms.
    int WaitMs;
    EEnd End = EEnd::Fails;
};

void Play(const std::vector<TAttempt> &Steps)
{
    TSignInPolicy P;
    // The plays below show these numbers at work: a pair of account and address waits after 3
    // failures, an address after 5, an account after 4. Waits start at 1 s and double up to 8 s,
    // and one failure is forgotten per 60 s of quiet.
    P.Pair = {3, 1s, 8s, 60s};
    P.Address = {5, 1s, 8s, 60s};
    P.Account = {4, 1s, 8s, 60s};
    TSignInGuard Guard(P);
    // Times are offsets from one real instant, so the guard sees exact gaps with no real waiting.
    const TTime Start = NowTime();
    int Step = 0;
    for (const TAttempt &A : Steps) {
        ++Step;
        TTime Now = Start + std::chrono::milliseconds(A.AtMs);
        // Closes one open attempt as failed without starting a new one.
        if (A.End == EEnd::EndsOpenOneAsFailed) {
            Guard.Failed(A.Account, A.Address, Now);
            continue;
        }
        auto Wait = Guard.Begin(A.Account, A.Address, Now);
        EXPECT_EQ(Wait.count(), A.WaitMs)
            << "step " << Step << ": " << A.Account << " from " << A.Address << " at " << A.AtMs << " ms";
        // A held-back attempt reaches neither Succeeded nor Failed, and an Open one is left under
        // way.
        if (Wait.count() > 0 || A.End == EEnd::Open)
            continue;
        if (A.End == EEnd::Succeeds)
            Guard.Succeeded(A.Account, A.Address, Now);
        else
            Guard.Failed(A.Account, A.Address, Now);
    }
}

TEST(SignInGuard, RepeatedFailuresOfOneAddressWaitLongerEachTimeUpToTheCap)
{
    // Three failures pass, and the fourth at 0 waits 1000; at 400 it waits the remaining 600. At
    // 1000 it goes ahead and fails, making 4, so the next waits 2000, then 4000, then 8000, and
    // 8000 again at the cap.
    Play({{0, "lab", "X", 0},
          {0, "lab", "X", 0},
          {0, "lab", "X", 0},
          {0, "lab", "X", 1000},
          {400, "lab", "X", 600},
          {1000, "lab", "X", 0},
          {1000, "lab", "X", 2000},
          {3000, "lab", "X", 0},
          {3000, "lab", "X", 4000},
          {7000, "lab", "X", 0},
          {7000, "lab", "X", 8000},
          {15000, "lab", "X", 0},
          {15000, "lab", "X", 8000}});
}

TEST(SignInGuard, AnotherAddressAndASuccessAreNotHeldBack)
{
    Play({{0, "lab", "X", 0},
          {0, "lab", "X", 0},
          {0, "lab", "X", 0},
          {0, "lab", "X", 1000},
          {0, "lab", "Y", 0, EEnd::Succeeds}, // the owner, elsewhere, with the right password
          {1000, "lab", "X", 0, EEnd::Succeeds},
          {1000, "lab", "X", 0}}); // a success clears the address's failures on the account
}

TEST(SignInGuard, ParallelSignInsGoAheadUntilOneFailsThenTheOpenOnesCountAsFailures)
{
    Play({{0, "lab", "X", 0, EEnd::Open}, // an office signing in at once from one address
          {0, "lab", "X", 0, EEnd::Open},
          {0, "lab", "X", 0, EEnd::Open},
          {0, "lab", "X", 0, EEnd::Open},
          {0, "lab", "X", 0, EEnd::EndsOpenOneAsFailed},
          {0, "lab", "X", 2000}, // 1 failed + 3 still under way: as if 4 had failed
          {0, "lab", "Y", 0, EEnd::Succeeds}});
}

TEST(SignInGuard, FailuresAreForgottenOneByOneWithTime)
{
    // At 59000 the failures from 0 are 59 s old, under the 60 s step, so none is forgotten yet.
    Play({{0, "lab", "X", 0},
          {0, "lab", "X", 0},
          {0, "lab", "X", 0},
          {0, "lab", "X", 1000},
          {59000, "lab", "X", 0},       // 3 failures: the back-off of 1 s is long over
          {59000, "lab", "X", 2000},    // 4 failures
          {181000, "lab", "X", 0},      // two steps of quiet forgave two: 2 + this one
          {181000, "lab", "X", 1000}}); // 3 failures again, not 5
}

TEST(SignInGuard, OneAddressTryingManyAccountsIsHeldBackOnAll)
{
    // Five accounts from X pass, and the sixth is held by X's address limit, while the same
    // account from Z succeeds.
    Play({{0, "a1", "X", 0},
          {0, "a2", "X", 0},
          {0, "a3", "X", 0},
          {0, "a4", "X", 0},
          {0, "a5", "X", 0},
          {0, "a6", "X", 1000},
          {0, "a6", "Z", 0, EEnd::Succeeds}});
}

TEST(SignInGuard, ManyAddressesGuessingOneAccountHoldBackOnlyThemselves)
{
    Play({{0, "boss", "A1", 0},
          {0, "boss", "A2", 0},
          {0, "boss", "A3", 0},
          {0, "boss", "A4", 0},
          {0, "boss", "A1", 1000}, // failed on the account before: waits for the account's back-off
          {0, "boss", "A9", 0, EEnd::Succeeds}, // a new address may try, so the owner is not locked out
          {0, "other", "A1", 0, EEnd::Succeeds}});
}

TEST(Options, TheSeedPasswordComesFromTheFlagTheFileOrTheEnvironment)
{
    std::string Dir = ::testing::TempDir();
    // Writes a file in the test temp directory and returns its path.
    auto Write = [&](const char *Name, const std::string &Text) {
        std::string Path = Dir + "/" + Name;
        FILE *F = std::fopen(Path.c_str(), "wb");
        std::fwrite(Text.data(), 1, Text.size(), F);
        std::fclose(F);
        return Path;
    };
    // The CRLF ending is stripped, so the file gives from-file-pass; the short file and a second
    // line are refused.
    const std::string Good = Write("seed-good.txt", "from-file-pass\r\n");
    const std::string Short = Write("seed-short.txt", "short\n");
    const std::string TwoLines = Write("seed-two.txt", "first-line-pass\nsecond-line\n");
    struct
    {
        const char *Env; // nullptr: not set
        std::vector<std::string> Args;
        const char *Expected; // nullptr: refused
    } Cases[] = {
        {nullptr, {}, ""},
        {"from-env-pass", {}, "from-env-pass"},
        {"from-env-pass", {"--seed-password-file", Good}, "from-file-pass"},
        {"from-env-pass",
         {"--seed-password", "from-flag-pass", "--seed-password-file", Good},
         "from-flag-pass"},
        {nullptr, {"--seed-password-file", Good}, "from-file-pass"},
        {nullptr, {"--seed-password-file", Dir + "/no-such-file"}, nullptr},
        {nullptr, {"--seed-password-file", Short}, nullptr},
        {nullptr, {"--seed-password-file", TwoLines}, nullptr},
        {"short", {}, nullptr},
    };
    for (auto &C : Cases) {
        // The variable is set or cleared before each parse, since ParseOptions reads it.
        if (C.Env)
            ::setenv(SeedPasswordVariable, C.Env, 1);
        else
            ::unsetenv(SeedPasswordVariable);
        std::string What =
            std::string(C.Env ? C.Env : "(no env)") + (C.Args.empty() ? "" : " " + C.Args.back());
        if (C.Expected) {
            EXPECT_EQ(ParseOptions(C.Args).SeedPassword, C.Expected) << What;
        } else {
            EXPECT_THROW(ParseOptions(C.Args), std::invalid_argument) << What;
        }
    }
    ::unsetenv(SeedPasswordVariable);
    // The help text names each of these options.
    for (const char *Option : {"--seed-password-file", SeedPasswordVariable, "--seed-tests", "--delay-ms",
                               "--running", "--test-hooks"}) {
        EXPECT_NE(Usage().find(Option), std::string::npos) << Option << " is missing from --help";
    }
    // Negative or non-numeric counts are refused, --running refuses 0 and 91, and a following flag
    // is not taken as its value.
    for (std::vector<std::string> Bad : {std::vector<std::string>{"--delay-ms", "-1"},
                                         {"--delay-ms", "soon"},
                                         {"--seed-tests", "-5"},
                                         {"--seed-tests", "many"},
                                         {"--running", "0"},
                                         {"--running", "91"},
                                         {"--running", "two"},
                                         {"--running", "--test-hooks"}})
        EXPECT_THROW(ParseOptions(Bad), std::invalid_argument) << Bad[0] << " " << Bad[1];
}

TEST(Options, RunningTestsAndTestHooksAreOffUnlessAsked)
{
    const TServerOptions Default = ParseOptions({});
    EXPECT_EQ(Default.Running, 0);
    EXPECT_FALSE(Default.TestHooks);
    const TServerOptions Asked = ParseOptions({"--test-hooks", "--running", "3", "--delay-ms", "5"});
    EXPECT_EQ(Asked.Running, 3);
    EXPECT_TRUE(Asked.TestHooks);
    EXPECT_EQ(Asked.DelayMs, 5) << "the flag takes no value: the options after it still count";
    // --test-hooks is also read as a flag when it comes last.
    EXPECT_TRUE(ParseOptions({"--running", "1", "--test-hooks"}).TestHooks);
}

} // namespace

namespace {

// rapidjson's Writer wrote every answer before TJson took over; clients compare answers across
// versions, so each value must come out byte for byte as it did.
template <class TWrite, class TReference>
void ExpectSameBytes(TWrite Write, TReference Reference, const std::string &What)
{
    // Both writers' output is wrapped in an array so a bare value is legal for rapidjson's Writer;
    // the full texts are compared, with What labelling a failure.
    TJson J;
    J.BeginArray();
    Write(J);
    J.EndArray();
    rapidjson::StringBuffer Buf;
    rapidjson::Writer<rapidjson::StringBuffer> W(Buf);
    W.StartArray();
    Reference(W);
    W.EndArray();
    EXPECT_EQ(J.Take(), std::string(Buf.GetString(), Buf.GetSize())) << What;
}

TEST(JsonWriter, TextsComeOutAsRapidjsonWroteThemAfterTheUtf8Repair)
{
    using namespace std::string_literals;
    std::vector<std::string> Texts = {
        "",
        "plain text",
        "\"quoted\" \\ back/slash",
        "nul\0inside"s,
        "\x7f",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E",
        "\xFF",
        "\xC3",
        "\xC3(",
        "\xE2\x82",
        "\xE2\x82(",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xC0\xAF",
        "\xE0\x80\xAF",
        "\xF0\x8F\xBF\xBF",
        "\xF8\x88\x80\x80\x80",
        "tail \xF0\x9D\x84",
    };
    // Each single byte between markers, including NUL, control bytes and bytes above 0x7F.
    for (int B = 0; B < 256; ++B)
        Texts.push_back("<"s + static_cast<char>(B) + ">");
    // Short random texts over bytes that matter to the escaper and the repair.
    const std::string Alphabet = "a\"\\/\n\x01\x1f\x7f\x80\xBF\xC2\xC3\xE0\xED\xEF\xF0\xF4\xFF"s + '\0';
    // A fixed seed gives the same random texts on each run.
    std::mt19937 Rng(7);
    for (int I = 0; I < 5000; ++I) {
        std::string T;
        for (size_t N = Rng() % 10; N > 0; --N)
            T += Alphabet[Rng() % Alphabet.size()];
        Texts.push_back(T);
    }
    for (const std::string &T : Texts) {
        // Each text is written as a value and as a key. The reference is fed the repaired text, so
        // TJson must make the same repair itself.
        ExpectSameBytes([&](TJson &J) { J.Str(T).Begin().Key(T).Null().End(); },
                        [&](auto &W) {
                            const std::string Fixed = ValidUtf8(T);
                            const auto N = static_cast<rapidjson::SizeType>(Fixed.size());
                            W.String(Fixed.data(), N);
                            W.StartObject();
                            W.Key(Fixed.data(), N);
                            W.Null();
                            W.EndObject();
                        },
                        T);
    }
}

TEST(JsonWriter, NumbersComeOutInRapidjsonsFormsAndDigits)
{
    // Edge values: signed zero, the form switches around 1e21 and 1e-7, subnormals, the largest
    // double, non-finite values, and a literal past 2^53.
    std::vector<double> Doubles = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   100.0,
                                   0.1,
                                   0.1 + 0.2,
                                   1e21,
                                   1e20,
                                   1e-7,
                                   1e-6,
                                   123456.789,
                                   5e-324,
                                   2.2250738585072014e-308,
                                   1.7976931348623157e308,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   87.5,
                                   9007199254740993.0};
    std::mt19937_64 Rng(11);
    for (int I = 0; I < 20000; ++I) {
        // Random bit patterns cover a wide spread of exponents, NaN payloads and subnormals.
        uint64_t Bits = Rng();
        double D;
        std::memcpy(&D, &Bits, sizeof D);
        Doubles.push_back(D);
        // And the values hits carry: a few decimals in a small range.
        Doubles.push_back(std::round(static_cast<double>(Rng() % 10000000) / 100.0) / 10.0);
    }
    for (double D : Doubles) {
        char Name[40];
        // %.17g names the value exactly in a failure message.
        std::snprintf(Name, sizeof Name, "%.17g", D);
        // The former writer refused NaN and infinities; they were written as 0.0 before it saw them.
        ExpectSameBytes([&](TJson &J) { J.Num(D); }, [&](auto &W) { W.Double(std::isfinite(D) ? D : 0.0); },
                        Name);
    }
    // Integers include both int64 limits.
    for (int64_t I : {int64_t{0}, int64_t{-1}, int64_t{42}, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max()})
        ExpectSameBytes([&](TJson &J) { J.Int(I); }, [&](auto &W) { W.Int64(I); }, std::to_string(I));
}

TEST(JsonWriter, SeparatesMembersAndElementsAtEveryDepthAndStartsAfreshAfterTake)
{
    TJson J;
    // Nested empty containers, values after closed containers and fields after nested ones test
    // where commas go.
    J.Begin()
        .Key("a")
        .BeginArray()
        .EndArray()
        .Key("b")
        .Begin()
        .End()
        .Key("c")
        .BeginArray()
        .Int(1)
        .Begin()
        .Field("d", true)
        .Key("e")
        .Null()
        .End()
        .BeginArray()
        .BeginArray()
        .EndArray()
        .EndArray()
        .Str("f")
        .EndArray()
        .Field("g", false)
        .End();
    EXPECT_EQ(J.Take(), R"({"a":[],"b":{},"c":[1,{"d":true,"e":null},[[]],"f"],"g":false})");
    J.BeginArray().Int(2).EndArray();
    EXPECT_EQ(J.Take(), "[2]") << "no comma left over from the taken text";
    // A second Take with nothing written gives empty text.
    EXPECT_EQ(J.Take(), "");
}

} // namespace
