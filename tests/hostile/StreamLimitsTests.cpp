// The demo server against clients that hold its long answers: many at once, read slowly or not at
// all, over HTTP/1.0 or as HEAD, and against request heads it must not take at their word.
#include "DemoServer.h"
#include "HttpCodec.h"
#include "HttpEngine.h"
#include "RawHttp.h"
#include "ServerOptions.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <thread>

using namespace tavrin;
using namespace tavrin::http_limits;
using namespace rawhttp;

namespace {

TEST(AddressShare, IPv6ClientsCountPerSlash64AndIPv4PerAddress)
{
    struct
    {
        const char *Address, *Share;
    } Cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"::ffff:203.0.113.7", "203.0.113.7"}, // an IPv4 client of a dual-stack listener
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(AddressShare(C.Address), C.Share) << C.Address;
}

// Each row gives the arguments and the values they should yield: 256 MB and 16 KB when nothing is
// given, 16 MB as the least stream memory taken (15 is refused), and a throw for a value that is
// not a number, is zero or negative, or is missing. Usage must name both options.
TEST(StreamOptions, MemoryAndLeastReadRateAreReadWithinTheirRanges)
{
    struct
    {
        std::vector<std::string> Args;
        // A MemoryMb of 0 marks a row that must throw std::invalid_argument; RateKb is not read
        // for such a row.
        int MemoryMb, RateKb; // 0: refused
    } Cases[] = {
        {{}, 256, 16},
        {{"--stream-memory", "1024", "--least-read-rate", "64"}, 1024, 64},
        {{"--stream-memory", "16"}, 16, 16},
        {{"--stream-memory", "15"}, 0, 0}, // less than a few answers need
        {{"--stream-memory", "lots"}, 0, 0},
        {{"--least-read-rate", "0"}, 0, 0},
        {{"--least-read-rate", "-4"}, 0, 0},
        {{"--least-read-rate"}, 0, 0},
    };
    for (const auto &C : Cases) {
        // The label joins the first and last argument, so the four-argument row shows as
        // "--stream-memory 64" and the row with no arguments shows as "(none)".
        const std::string What = C.Args.empty() ? "(none)" : C.Args.front() + " " + C.Args.back();
        if (C.MemoryMb == 0) {
            EXPECT_THROW(ParseOptions(C.Args), std::invalid_argument) << What;
            continue;
        }
        const TServerOptions O = ParseOptions(C.Args);
        EXPECT_EQ(O.StreamMemoryMb, C.MemoryMb) << What;
        EXPECT_EQ(O.LeastReadRateKb, C.RateKb) << What;
    }
    EXPECT_NE(Usage().find("--stream-memory"), std::string::npos);
    EXPECT_NE(Usage().find("--least-read-rate"), std::string::npos);
}

// Rows of hits as the Events answer writes them, each different, about a megabyte a part.
std::string HitRows(std::mt19937 &Rng)
{
    // Appends one JSON object and a comma per row until at least StreamFrom bytes are there. The
    // field names repeat, so coders find repeats, while the random times, channels and numbers
    // keep any two rows from being the same.
    std::string Rows;
    // Ms draws 0 to 999 and is reused: Ms % 50 + 10 gives minutes and seconds 10 to 59, and Ms /
    // 3.0 gives a PeakKHz of 0 to 333. Db / 10.0 gives 30.0 to 90.0.
    std::uniform_int_distribution<int> Ms(0, 999), Ch(1, 4), Db(300, 900);
    while (Rows.size() < StreamFrom)
        Rows += "{\"TimeUtc\":\"2026-12-14T18:" + std::to_string(10 + Ms(Rng) % 50) + ":" +
                std::to_string(10 + Ms(Rng) % 50) + "." + std::to_string(Ms(Rng)) +
                "Z\",\"Channel\":" + std::to_string(Ch(Rng)) + ",\"ClassText\":\"crack\",\"Probability\":0." +
                std::to_string(Ms(Rng)) + ",\"AmplitudeDb\":" + std::to_string(Db(Rng) / 10.0) +
                ",\"PeakKHz\":" + std::to_string(Ms(Rng) / 3.0) + ",\"RiseUs\":" + std::to_string(Ms(Rng)) +
                "},";
    return Rows;
}

// The glibc heap in use by this process: uordblks counts bytes handed out from the arenas and
// hblkhd counts bytes in blocks mapped on their own. This lets a large coder window show up
// whichever way it was allocated.
size_t HeapInUse()
{
    const auto M = mallinfo2();
    return M.uordblks + M.hblkhd;
}

// For each coding, the peak heap growth while three parts of at least StreamFrom bytes go through
// one coder must stay within StreamCoderState, the amount the stream memory counts for that coder.
TEST(StreamCoder, HoldsNoMoreThanTheStreamMemoryCountsForIt)
{
    std::mt19937 Rng(7);
    const std::string First = HitRows(Rng), Second = HitRows(Rng), Third = HitRows(Rng);
    for (TCoding Coding : {TCoding::Gzip, TCoding::Brotli, TCoding::Zstd}) {
        // Taken before the coder is built, so the growth includes the coder's own state as well as
        // what each Push holds.
        const size_t Before = HeapInUse();
        TStreamCoder Coder(Coding);
        size_t Held = 0, Packed = 0;
        for (const std::string *Part : {&First, &Second, &Third}) {
            Packed += Coder.Push(*Part, false).size(); // the coded part is let go, as once it is sent
            Held = std::max(Held, HeapInUse() - Before);
        }
        // Since the three parts hold at least 3 * StreamFrom bytes, output below 3 * StreamFrom /
        // 5 means a ratio better than five to one.
        EXPECT_LE(Held, StreamCoderState(Coding)) << CodingName(Coding);
        // The smaller window still finds the rows' repeats.
        EXPECT_LT(Packed, 3 * StreamFrom / 5) << CodingName(Coding);
    }
}

// A connection whose receive buffer is small, so that a client that stops reading holds the server's
// writes at once instead of after the kernel's megabytes.
int ConnectNarrow(int Port, int ReceiveBuffer)
{
    // SO_RCVBUF is set before connect so the small buffer is in place when the handshake takes
    // place. Unlike Connect, this socket does not set TCP_NODELAY.
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        return -1;
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

// Reads up to MaxBytes within TimeoutMs; false once the connection is closed (or reset).
bool ReadSome(int Fd, std::string &Into, size_t MaxBytes, int TimeoutMs)
{
    // A poll that times out (or fails) returns true with nothing read. A quiet connection
    // therefore counts as open, and callers bound their loops by time instead.
    pollfd P{Fd, POLLIN, 0};
    if (::poll(&P, 1, TimeoutMs) <= 0)
        return true;
    // At least one byte, so a MaxBytes of 0 still reads and can still notice a close.
    std::string Buf(std::max<size_t>(MaxBytes, 1), '\0');
    const ssize_t N = ::recv(Fd, Buf.data(), Buf.size(), 0);
    // recv gives 0 on an orderly close and -1 on a reset; both count as closed.
    if (N <= 0)
        return false;
    Into.append(Buf.data(), static_cast<size_t>(N));
    return true;
}

// The head of an answer (status line and fields), leaving what follows it in Rest; "" when none came.
std::string ReadHead(int Fd, std::string &Rest, int TimeoutMs = 10000)
{
    // Reads in steps of up to 16 KB, polling 100 ms each, until a blank line arrives, the deadline
    // passes or the peer closes.
    const auto Until = rawhttp::TClock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Rest.find("\r\n\r\n") == std::string::npos && rawhttp::TClock::now() < Until)
        if (!ReadSome(Fd, Rest, 16384, 100))
            break;
    const size_t End = Rest.find("\r\n\r\n");
    if (End == std::string::npos)
        return "";
    // The head keeps the CRLF that ends its last field, which HasField needs. Rest drops
    // everything through the blank line. For example, "HTTP/1.1 200 OK\r\nA: b\r\n\r\nxy" gives
    // the head "HTTP/1.1 200 OK\r\nA: b\r\n" and leaves "xy" in Rest.
    std::string Head = Rest.substr(0, End + 2);
    Rest.erase(0, End + 4);
    return Head;
}

// Matches Field only at the start of a line after a CRLF, so the status line is never matched.
// Field must be passed in lower case, and it matches as a prefix: "content-encoding: br" would
// also match a longer value.
bool HasField(const std::string &Head, const std::string &Field)
{
    std::string Lower = Head;
    for (char &C : Lower)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Lower.find("\r\n" + Field) != std::string::npos;
}

int StatusOf(const std::string &Head)
{
    // The three digits after "HTTP/1.1 " start at offset 9, so "HTTP/1.1 503 Service Unavailable"
    // gives 503. A head of 12 characters or fewer, including "", gives 0.
    return Head.size() > 12 ? std::atoi(Head.c_str() + 9) : 0;
}

// The body of a chunked answer; "" unless it ends with the last chunk.
std::string Unchunked(const std::string &Chunks)
{
    // Each size line is hex: "1a\r\n" takes the next 26 bytes, then skips their trailing CRLF. A
    // zero size returns the body, and any trailer fields after it are ignored. Input that ends
    // before that returns "".
    std::string Body;
    size_t P = 0;
    while (P < Chunks.size()) {
        const size_t Line = Chunks.find("\r\n", P);
        if (Line == std::string::npos)
            return "";
        const size_t Size = std::stoul(Chunks.substr(P, Line - P), nullptr, 16);
        if (Size == 0)
            return Body;
        Body += Chunks.substr(Line + 2, Size);
        P = Line + 2 + Size + 2;
    }
    return "";
}

// One server for the suite, holding a test of some 36 000 hits (over 5 MB as JSON), with room for
// only a few long answers at once and a least read rate that a test can miss in seconds.
class LongAnswers : public ::testing::Test
{
protected:
    // 16 MB is the least stream memory ParseOptions accepts. 64 KB/s is well above the 4 KB/s of
    // the slow reader in AClientTakingOneTooSlowlyIsCutOff.
    static constexpr int StreamMemoryMb = 16, LeastRateKb = 64;

    // Runs once for every test in the suite. It signs in, starts a lab test, fills it and stops
    // it, so the Events answers the tests ask for all come from the same data.
    static void SetUpTestSuite()
    {
        TDemoServer::TOptions O;
        O.ExtraArgs = {"--test-hooks", "--stream-memory", std::to_string(StreamMemoryMb), "--least-read-rate",
                       std::to_string(LeastRateKb)};
        Server = new TDemoServer(O);
        const std::string Admin = SignIn();
        TAnswer Started = Call(Port(),
                               Post("/LabTests/Start/", R"({"AgentText":"102","Title":"Long"})",
                                    "Authorization: Bearer " + Admin + "\r\n"),
                               5000);
        ASSERT_EQ(Started.Status, 200) << Started.Body;
        // The id is read as the number after the first colon in the Start answer, so it must be
        // the answer's first field.
        TestId = std::atoll(Started.Body.c_str() + Started.Body.find(':') + 1);
        // Three bursts of 12 000 hits give the 36 000 the suite comment counts on.
        for (int I = 0; I < 3; ++I)
            Server->AddBurst({TestId, 12000, "crack", 0, 0});
        ASSERT_EQ(Call(Port(),
                       Post("/LabTests/Stop/", "{\"TestId\":" + std::to_string(TestId) + "}",
                            "Authorization: Bearer " + Admin + "\r\n"),
                       5000)
                      .Status,
                  200);
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    static int Port() { return Server->Port(); }
    static std::string SignIn()
    {
        TAnswer A =
            Call(Port(), Post("/LabAuth/Login/", R"({"User":"admin","Password":"Demo-pass-2026"})"), 5000);
        const size_t P = A.Body.find("\"Token\":\"");
        return P == std::string::npos ? "" : A.Body.substr(P + 9, A.Body.find('"', P + 9) - P - 9);
    }
    // Builds the raw Events request for the suite's lab test. Limit=1000000 asks for every hit in
    // one answer, and Extra is placed just before the blank line. For example, Events(T, "",
    // "GET", "1.0") begins "GET /LabTests/Events/?TestId=<id>&Limit=1000000 HTTP/1.0\r\n".
    static std::string Events(const std::string &Token, const std::string &Extra = "",
                              const std::string &Method = "GET", const std::string &Version = "1.1")
    {
        return Method + " /LabTests/Events/?TestId=" + std::to_string(TestId) + "&Limit=1000000 HTTP/" +
               Version + "\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + Token + "\r\n" + Extra + "\r\n";
    }
    static inline TDemoServer *Server = nullptr;
    static inline int64_t TestId = 0;
};

// A comma in Host is refused with 400, with or without a space, while a port is accepted. Any
// Content-Encoding other than identity is refused with 415, even when identity is listed too, and
// identity is matched in any case and with spaces around it.
TEST_F(LongAnswers, HeadsThatNameTwoHostsOrACodedBodyAreRefused)
{
    const std::string Login = R"({"User":"admin","Password":"Demo-pass-2026"})";
    auto Coded = [&](const std::string &Coding) {
        return "POST /LabAuth/Login/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
               "application/json\r\nContent-Encoding: " +
               Coding + "\r\nContent-Length: " + std::to_string(Login.size()) + "\r\n\r\n" + Login;
    };
    struct
    {
        const char *Name;
        std::string Request;
        int Status;
    } Cases[] = {
        {"two hosts in one field", "GET /LabInfo/Info/ HTTP/1.1\r\nHost: a, b\r\n\r\n", 400},
        {"two hosts without a space", "GET /LabInfo/Info/ HTTP/1.1\r\nHost: a,b\r\n\r\n", 400},
        {"a host with a port", "GET /LabInfo/Info/ HTTP/1.1\r\nHost: a:8470\r\n\r\n", 200},
        {"a body in zstd", Coded("zstd"), 415},
        {"a body in gzip", Coded("gzip"), 415},
        {"a body in gzip, then identity", Coded("identity, gzip"), 415},
        {"a body said to be as it is", Coded("identity"), 200},
        {"the same, in capitals", Coded(" IDENTITY "), 200},
    };
    for (const auto &C : Cases) {
        int Fd = Connect(Port());
        ASSERT_GE(Fd, 0);
        ASSERT_TRUE(SendAll(Fd, C.Request));
        TReader R(Fd);
        TAnswer A;
        ASSERT_TRUE(R.Next(A, 5000)) << C.Name;
        EXPECT_EQ(A.Status, C.Status) << C.Name << "\n" << A.Body;
        // A 415 must advertise identity as the only coding it takes and must name the field at
        // fault in its body.
        if (C.Status == 415) {
            EXPECT_EQ(A.Header("Accept-Encoding"), "identity") << C.Name;
            EXPECT_NE(A.Body.find("Content-Encoding"), std::string::npos) << A.Body;
        }
        // Every refusal must announce the close and then carry it out, within DrainTime's count
        // times 1000 ms plus 2000 ms.
        if (C.Status >= 400) {
            EXPECT_EQ(A.Header("Connection"), "close") << C.Name;
            EXPECT_TRUE(R.ClosedWithin(DrainTime.count() * 1000 + 2000)) << C.Name;
        }
        ::close(Fd);
    }
}

TEST_F(LongAnswers, OnlyAsManyAreSentAtOnceAsTheMemoryAndTheSessionAllow)
{
    // Each answer holds 3 MB of parts, and its coder's state beside them: 16 MB take five answers as
    // they are, but fewer coded, the fewest in brotli, whose coder holds the most.
    static_assert(StreamMemoryMb == 16);
    struct
    {
        const char *Coding;
        TCoding Made;
        bool OneSession;
        size_t Admitted;
    } Cases[] = {
        {"identity", TCoding::Identity, false, 5},
        {"br", TCoding::Brotli, false, 2},
        {"zstd", TCoding::Zstd, false, 3},
        {"gzip", TCoding::Gzip, false, 4},
        {"identity", TCoding::Identity, true, StreamsPerSession},
    };
    const std::string Shared = SignIn();
    for (const auto &C : Cases) {
        const std::string Row = std::string(C.Coding) + (C.OneSession ? ", one session" : "");
        // At least two admissions and fewer than MaxStreams, so that the limit met in each row is
        // the memory or the session and never the global cap.
        ASSERT_GE(C.Admitted, 2u) << Row;
        ASSERT_LT(C.Admitted, MaxStreams) << Row;
        const std::string Accept = "Accept-Encoding: " + std::string(C.Coding) + "\r\n";
        // The clients read nothing: each answer stays in progress, holding its share.
        std::vector<int> Held;
        // Each stream uses a 4 KB receive buffer and is never read, so its answer stays in
        // progress. Each ask signs in afresh unless OneSession is set, so only the last row meets
        // the per-session limit. The descriptor is returned even when no head came, and -1 gives
        // an empty head.
        auto Ask = [&](std::string &Head) {
            int Fd = ConnectNarrow(Port(), 4096);
            std::string Rest;
            Head = Fd >= 0 && SendAll(Fd, Events(C.OneSession ? Shared : SignIn(), Accept))
                       ? ReadHead(Fd, Rest)
                       : "";
            return Fd;
        };
        // The last row's streams may still be letting go of their shares.
        std::string Head;
        // The first admission is retried for up to 5 s, since the streams held in the previous row
        // may still be giving back their memory.
        for (auto Until = rawhttp::TClock::now() + std::chrono::seconds(5); rawhttp::TClock::now() < Until;) {
            int Fd = Ask(Head);
            if (StatusOf(Head) == 200) {
                Held.push_back(Fd);
                break;
            }
            ::close(Fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(Held.size(), 1u) << Row << ": no long answer admitted";
        for (size_t I = 1; I < C.Admitted; ++I) {
            Held.push_back(Ask(Head));
            EXPECT_EQ(StatusOf(Head), 200) << Row << ", answer " << I + 1 << "\n" << Head;
            EXPECT_TRUE(HasField(Head, "transfer-encoding: chunked")) << Row;
            if (C.Made != TCoding::Identity) {
                EXPECT_TRUE(HasField(Head, std::string("content-encoding: ") + C.Coding)) << Row;
            }
        }
        // One more than the row admits must get a 503 and be closed within 3 s, while the admitted
        // streams stay held.
        int Over = Ask(Head);
        EXPECT_EQ(StatusOf(Head), 503) << Row << ": one more than " << C.Admitted << "\n" << Head;
        EXPECT_TRUE(HasField(Head, "connection: close")) << Row;
        EXPECT_TRUE(TReader(Over).ClosedWithin(3000)) << Row;
        ::close(Over);
        // Short answers of the same operation are served meanwhile.
        TAnswer Short =
            Call(Port(),
                 "GET /LabTests/Events/?TestId=" + std::to_string(TestId) +
                     "&Limit=300 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + Shared + "\r\n\r\n",
                 5000);
        EXPECT_EQ(Short.Status, 200) << Row << "\n" << Short.Body.substr(0, 200);
        // A client that goes away gives its share back.
        ::close(Held.back());
        Held.pop_back();
        bool Again = false;
        for (auto Until = rawhttp::TClock::now() + std::chrono::seconds(5);
             !Again && rawhttp::TClock::now() < Until;) {
            int Fd = Ask(Head);
            if (StatusOf(Head) == 200) {
                Held.push_back(Fd);
                Again = true;
            } else {
                ::close(Fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        EXPECT_TRUE(Again) << Row << ": the share of a closed connection was not given back";
        for (int Fd : Held)
            ::close(Fd);
    }
}

TEST_F(LongAnswers, HttpOneZeroGetsThemWithoutTheWholeBodyMadeFirst)
{
    // The answer is first fetched over HTTP/1.1 as chunks and decoded; that decoded body is the
    // reference that the HTTP/1.0 bodies must match byte for byte.
    const std::string Token = SignIn();
    int Fd = Connect(Port());
    ASSERT_GE(Fd, 0);
    std::string Chunks, Rest;
    ASSERT_TRUE(SendAll(Fd, Events(Token, "Connection: close\r\n")));
    const std::string Head11 = ReadHead(Fd, Rest);
    ASSERT_EQ(StatusOf(Head11), 200) << Head11;
    // Reads up to 1 MB a step until the server closes or 20 s pass; the loop body is empty by
    // design.
    for (auto Until = rawhttp::TClock::now() + std::chrono::seconds(20);
         rawhttp::TClock::now() < Until && ReadSome(Fd, Rest, 1 << 20, 1000);)
        ;
    ::close(Fd);
    const std::string Whole = Unchunked(Rest);
    // More than three times StreamFrom, so the answer spans several parts rather than one.
    ASSERT_GT(Whole.size(), 3 * StreamFrom);

    struct
    {
        const char *Name;
        std::string Request;
    } Cases[] = {
        {"HTTP/1.0", Events(Token, "", "GET", "1.0")},
        {"HTTP/1.0 asking to keep the connection", Events(Token, "Connection: keep-alive\r\n", "GET", "1.0")},
    };
    for (const auto &C : Cases) {
        Fd = Connect(Port());
        ASSERT_GE(Fd, 0);
        ASSERT_TRUE(SendAll(Fd, C.Request));
        // Rest still holds the HTTP/1.1 answer's chunks, which must not count toward this body.
        Rest.clear();
        const std::string Head = ReadHead(Fd, Rest);
        EXPECT_EQ(StatusOf(Head), 200) << C.Name << "\n" << Head;
        // A length would need the whole body made before its first byte goes; chunks are unknown to
        // HTTP/1.0. The end of the connection ends the answer.
        EXPECT_FALSE(HasField(Head, "content-length")) << C.Name << "\n" << Head;
        EXPECT_FALSE(HasField(Head, "transfer-encoding")) << C.Name << "\n" << Head;
        EXPECT_FALSE(HasField(Head, "connection: keep-alive")) << C.Name << "\n" << Head;
        bool Open = true;
        for (auto Until = rawhttp::TClock::now() + std::chrono::seconds(20);
             Open && rawhttp::TClock::now() < Until;)
            Open = ReadSome(Fd, Rest, 1 << 20, 1000);
        EXPECT_FALSE(Open) << C.Name << ": not closed after the answer";
        // Without chunking, the raw bytes after the head are the body itself, so they must equal
        // the decoded reference exactly.
        EXPECT_EQ(Rest.size(), Whole.size()) << C.Name;
        EXPECT_TRUE(Rest == Whole) << C.Name;
        ::close(Fd);
    }
}

TEST_F(LongAnswers, AClientTakingOneTooSlowlyIsCutOff)
{
    // Closed, Whole and Seconds are written by the reader's thread and read only after it is
    // joined.
    struct TReaderCase
    {
        const char *Name;
        int ReceiveBuffer;    // 0: the system's
        size_t BytesPerTenth; // 0: as fast as it can
        bool Cut;
        // What happened
        bool Closed = false, Whole = false;
        double Seconds = 0;
    };
    // Three readers run at once. The first reads at full speed. The second reads 40 KB per tenth
    // of a second, about 400 KB/s. The third reads 400 bytes per tenth, about 4 KB/s, through an 8
    // KB buffer, well below the 64 KB/s least rate.
    std::vector<TReaderCase> Cases = {
        {"as fast as it can", 0, 0, false},
        {"at 400 KB/s", 0, 40 * 1024, false},
        {"at 4 KB/s", 8192, 400, true},
    };
    // Without a least rate the slow reader would hold its answer for about fifteen minutes.
    const auto Bound = ReadGrace + std::chrono::seconds(20);
    std::vector<std::thread> Readers;
    for (auto &C : Cases)
        Readers.emplace_back([&C, Bound, Token = SignIn()] {
            const int Fd = C.ReceiveBuffer ? ConnectNarrow(Port(), C.ReceiveBuffer) : Connect(Port());
            if (Fd < 0 || !SendAll(Fd, Events(Token)))
                return;
            const auto Start = rawhttp::TClock::now();
            std::string Got;
            // The last chunk, "\r\n0\r\n\r\n", means the whole answer has arrived.
            while (rawhttp::TClock::now() - Start < Bound && Got.find("\r\n0\r\n\r\n") == std::string::npos) {
                // MaxBytes caps each read at BytesPerTenth, and the 100 ms sleep that follows sets
                // the pace.
                if (!ReadSome(Fd, Got, C.BytesPerTenth ? C.BytesPerTenth : 1 << 20, 100)) {
                    C.Closed = true;
                    break;
                }
                if (C.BytesPerTenth)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            C.Seconds = std::chrono::duration<double>(rawhttp::TClock::now() - Start).count();
            C.Whole = Got.find("\r\n0\r\n\r\n") != std::string::npos;
            ::close(Fd);
        });
    for (auto &T : Readers)
        T.join();
    for (const auto &C : Cases) {
        // The slow reader must be closed before the whole answer arrives, and not before ReadGrace
        // has passed. The other two readers must get the whole answer.
        if (C.Cut) {
            EXPECT_TRUE(C.Closed) << C.Name << ": still open after " << C.Seconds << " s";
            EXPECT_FALSE(C.Whole) << C.Name;
            EXPECT_GE(C.Seconds, double(ReadGrace.count())) << C.Name << ": cut within the grace";
        } else {
            EXPECT_TRUE(C.Whole) << C.Name << ": " << (C.Closed ? "cut" : "unfinished") << " after "
                                 << C.Seconds << " s";
        }
    }
}

} // namespace
