// Answers compressed as the request allows, and validators that spare a client an unchanged answer.
#include "ContentDecode.h"
#include "HttpCodec.h"
#include "LabSuite.h"

#include <string>
#include <vector>

namespace {

using namespace tavrin;

// Names match without regard to case, and x-gzip counts as gzip. Among the codings allowed, the
// cases show zstd chosen over br and br over gzip. A q of 0 (also when written 0.000) rules a
// coding out, and a q that does not parse or is above 1 leaves that entry unused. The * allows
// every coding not ruled out, empty items are skipped, and names that only resemble a coding do
// not count.
TEST(AnswerCoding, TheCodingFollowsWhatTheRequestAccepts)
{
    const struct
    {
        const char *Accept;
        TCoding Coding;
    } Cases[] = {
        {"", TCoding::Identity},
        {"identity", TCoding::Identity},
        {"deflate", TCoding::Identity}, // a coding this server does not make
        {"gzip", TCoding::Gzip},
        {"GZip", TCoding::Gzip},
        {"x-gzip", TCoding::Gzip},
        {"gzip, br", TCoding::Brotli},
        {"deflate, gzip, br, zstd", TCoding::Zstd}, // what libcurl offers
        {"zstd;q=0, br", TCoding::Brotli},
        {"zstd; q=0.000, gzip;q=0.1", TCoding::Gzip},
        {"br;q=0.5", TCoding::Brotli},
        {"br;q=abc", TCoding::Identity},
        {"br;q=2", TCoding::Identity},
        {"*", TCoding::Zstd},
        {"*;q=0", TCoding::Identity},
        {"*, zstd;q=0", TCoding::Brotli},
        {" , ,gzip ,", TCoding::Gzip},
        {"gzipx, brotli, zst", TCoding::Identity},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(ChooseCoding(C.Accept), C.Coding) << '"' << C.Accept << '"';
}

// The tag is weak, with a W/" prefix, and changes with the body. Matching is weak, so the tag
// without W/ matches. A list matches if any member does and * matches anything, while an empty
// header, a truncated tag or only commas match nothing.
TEST(AnswerCoding, ValidatorsMatchWeaklyAndInLists)
{
    const std::string Tag = WeakETag("{\"value\":[]}");
    EXPECT_EQ(Tag.rfind("W/\"", 0), 0u);
    EXPECT_NE(WeakETag("{\"value\":[1]}"), Tag);
    const std::string Strong = Tag.substr(2);
    const struct
    {
        std::string IfNoneMatch;
        bool Match;
    } Cases[] = {
        {"", false},
        {Tag, true},
        {Strong, true},
        {"\"other\", " + Tag, true},
        {"*", true},
        {"\"other\"", false},
        {Tag.substr(0, Tag.size() - 1), false},
        {",,", false},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(ETagMatches(C.IfNoneMatch, Tag), C.Match) << C.IfNoneMatch;
}

// 2000 short, alike objects make a body that every coding must bring under a quarter of its size
// at level 1, the default and 9, then decode back exactly.
TEST(AnswerCoding, EveryCodingAndLevelRoundTrips)
{
    std::string Body;
    for (int I = 0; I < 2000; ++I)
        Body +=
            "{\"Id\":" + std::to_string(I) + ",\"Title\":\"Hydrotest V-" + std::to_string(I % 37) + "\"},";
    for (TCoding C : {TCoding::Gzip, TCoding::Brotli, TCoding::Zstd})
        for (int Level : {1, DefaultLevel(C), 9}) {
            const std::string Packed = Compress(C, Body, Level);
            EXPECT_LT(Packed.size(), Body.size() / 4) << CodingName(C) << Level;
            EXPECT_EQ(ContentDecode(CodingName(C), Packed), Body) << CodingName(C) << Level;
        }
    // Nothing at all compresses too.
    for (TCoding C : {TCoding::Gzip, TCoding::Brotli, TCoding::Zstd})
        EXPECT_EQ(ContentDecode(CodingName(C), Compress(C, "", DefaultLevel(C))), "") << CodingName(C);
}

// Holds a client on the suite's server with its own decoding off, plus a token from a fresh admin
// login before each test.
class Coding : public TLabSuite<Coding>
{
protected:
    Coding() : Cli("127.0.0.1", Server->Port())
    {
        Cli.set_keep_alive(true);
        Cli.set_decompress(false); // the bytes as they came, decoded by the test itself
    }
    void SetUp() override
    {
        TLabApi Api(*Server);
        ASSERT_EQ(Api.Login("admin", Pw).Status, 200);
        Token = Api.Token;
    }
    // Adds the token and the client header. A caller's Accept-Encoding is kept, and without one
    // identity is asked for, so a plain read asks for no coding.
    httplib::Result Get(const std::string &Path, httplib::Headers Extra)
    {
        Extra.emplace("Authorization", "Bearer " + Token);
        Extra.emplace("X-Vorn-Client", "Corvane/0.3.4");
        if (!Extra.count("Accept-Encoding"))
            Extra.emplace("Accept-Encoding", "identity");
        return Cli.Get(Path.c_str(), Extra);
    }
    httplib::Client Cli;
    std::string Token;
};

TEST_F(Coding, LargeAnswersComeInTheAcceptedCodingAndDecodeToThePlainAnswer)
{
    // The hits of a stopped test: an answer the running simulation cannot change between two reads.
    const std::string Path = "/LabTests/Events/?TestId=1&Limit=1000";
    // Plain is the reference: it is above CompressFrom and uncoded, yet it carries Vary because
    // its coding depended on that header.
    auto Plain = Get(Path, {});
    ASSERT_TRUE(Plain);
    ASSERT_EQ(Plain->status, 200);
    ASSERT_GT(Plain->body.size(), CompressFrom);
    EXPECT_FALSE(Plain->has_header("Content-Encoding"));
    EXPECT_EQ(Plain->get_header_value("Vary"), "Accept-Encoding");
    const struct
    {
        const char *Accept, *Coding;
    } Cases[] = {{"gzip", "gzip"}, {"br", "br"},    {"zstd", "zstd"}, {"deflate, gzip, br, zstd", "zstd"},
                 {"identity", ""}, {"gzip;q=0", ""}};
    // For identity and gzip;q=0 no Content-Encoding is sent, which get_header_value gives as
    // empty, and ContentDecode with an empty name must return the body as it is.
    for (const auto &C : Cases) {
        auto R = Get(Path, {{"Accept-Encoding", C.Accept}});
        ASSERT_TRUE(R) << C.Accept;
        EXPECT_EQ(R->status, 200) << C.Accept;
        EXPECT_EQ(R->get_header_value("Content-Encoding"), C.Coding) << C.Accept;
        EXPECT_EQ(R->get_header_value("Content-Type"), "application/json") << C.Accept;
        EXPECT_EQ(ContentDecode(C.Coding, R->body), Plain->body) << C.Accept;
        // Coded answers must come under half the plain size.
        if (*C.Coding) {
            EXPECT_LT(R->body.size(), Plain->body.size() / 2) << C.Accept;
        }
    }
}

TEST_F(Coding, SmallAnswersAndErrorsGoAsTheyAre)
{
    // Offering every coding is not enough: an answer under CompressFrom goes uncoded.
    auto Info = Get("/LabInfo/Info/", {{"Accept-Encoding", "gzip, br, zstd"}});
    ASSERT_TRUE(Info);
    EXPECT_EQ(Info->status, 200);
    EXPECT_LT(Info->body.size(), CompressFrom);
    EXPECT_FALSE(Info->has_header("Content-Encoding"));
    // An error answer gets neither a coding nor an ETag.
    auto Missing = Get("/LabTests/Test/?TestId=987654321", {{"Accept-Encoding", "gzip, br, zstd"}});
    ASSERT_TRUE(Missing);
    EXPECT_EQ(Missing->status, 404);
    EXPECT_FALSE(Missing->has_header("Content-Encoding"));
    EXPECT_FALSE(Missing->has_header("ETag"));
}

TEST_F(Coding, AnUnchangedAnswerIsNotSentAgain)
{
    // A list the simulation cannot change between two reads: no test records.
    TLabApi Admin(*Server);
    ASSERT_EQ(Admin.Login("admin", Pw).Status, 200);
    const TReply Listed = Admin.Get("/LabTests/Tests/");
    // Each running test is stopped by id through the admin session before the list is read.
    for (const auto &T : Listed.Value().GetArray())
        if (Str(T, "Status") == "running") {
            const std::string Id = std::to_string(T["Id"].GetInt64());
            ASSERT_EQ(Admin.Post("/LabTests/Stop/", "{\"TestId\":" + Id + "}").Status, 200);
        }

    auto First = Get("/LabTests/Tests/", {{"Accept-Encoding", "zstd"}});
    ASSERT_TRUE(First);
    const std::string Tag = First->get_header_value("ETag");
    ASSERT_FALSE(Tag.empty());
    // The validator is the content's, whatever coding carried it.
    auto Plain = Get("/LabTests/Tests/", {});
    EXPECT_EQ(Plain->get_header_value("ETag"), Tag);

    // This HTTP library reads a 304 on a kept-alive connection as if a body of unknown length followed:
    // each of these asks the server to close instead.
    httplib::Client Once("127.0.0.1", Server->Port());
    Once.set_keep_alive(false);
    Once.set_decompress(false);
    // An exact tag, a list holding it, and * each get a 304 with no body, the same tag and no
    // coding.
    for (const std::string &Known : {Tag, "\"x\", " + Tag, std::string("*")}) {
        auto Again = Once.Get(
            "/LabTests/Tests/",
            {{"Authorization", "Bearer " + Token}, {"Accept-Encoding", "zstd"}, {"If-None-Match", Known}});
        ASSERT_TRUE(Again) << Known;
        EXPECT_EQ(Again->status, 304) << Known;
        EXPECT_EQ(Again->body, "") << Known;
        EXPECT_EQ(Again->get_header_value("ETag"), Tag) << Known;
        EXPECT_FALSE(Again->has_header("Content-Encoding")) << Known;
    }
    // A tag of the right form that matches nothing gets the full 200 answer again.
    auto Other = Get("/LabTests/Tests/", {{"If-None-Match", "W/\"0-0000000000000000\""}});
    EXPECT_EQ(Other->status, 200);
    EXPECT_EQ(Other->body, Plain->body);

    // Another user sees other tests, and so another validator; the connection still serves after a 304.
    TLabApi Lab(*Server);
    ASSERT_EQ(Lab.Login("lab2", Pw).Status, 200);
    httplib::Client LabCli("127.0.0.1", Server->Port());
    LabCli.set_decompress(false);
    auto Theirs = LabCli.Get(
        "/LabTests/Tests/",
        {{"Authorization", "Bearer " + Lab.Token}, {"If-None-Match", Tag}, {"Accept-Encoding", "identity"}});
    ASSERT_TRUE(Theirs);
    EXPECT_EQ(Theirs->status, 200);
    EXPECT_NE(Theirs->get_header_value("ETag"), Tag);

    // A change makes a new validator.
    ASSERT_EQ(Admin.Post("/LabTests/Start/", R"({"AgentText":"102","Title":"etag"})").Status, 200);
    // The tag from before the new test no longer matches, so a full answer comes with a new tag.
    auto Changed = Get("/LabTests/Tests/", {{"If-None-Match", Tag}});
    EXPECT_EQ(Changed->status, 200);
    EXPECT_NE(Changed->get_header_value("ETag"), Tag);
}

TEST_F(Coding, PostAnswersCarryNoValidator)
{
    // An If-None-Match of * would match any GET answer, yet this POST still gets its normal reply
    // and no ETag.
    httplib::Headers H = {{"Authorization", "Bearer " + Token}, {"If-None-Match", "*"}};
    auto R = Cli.Post("/LabQms/SetRetired/", H, R"({"CertId":987654321,"Retired":false})", "");
    ASSERT_TRUE(R);
    EXPECT_NE(R->status, 304);
    EXPECT_FALSE(R->has_header("ETag"));
}

// A whole test of tens of thousands of hits: answered in chunks as its hits are read, in any coding.
class Streamed : public ::testing::Test
{
protected:
    // Runs once for the suite on a server of its own, started with --test-hooks so AddBurst can
    // add hits. It starts a test, adds 12000 hits on channel 2 at 61.5 dB and 9000 leak hits on
    // channel 3 at 72.5 dB, stops the test and reads its final Hits.
    static void SetUpTestSuite()
    {
        Server = new TDemoServer(TDemoServer::TOptions{Pw, {"--test-hooks"}});
        TLabApi Admin(*Server);
        ASSERT_EQ(Admin.Login("admin", Pw).Status, 200);
        const TReply Started = Admin.Post("/LabTests/Start/", R"({"AgentText":"102","Title":"Whole"})");
        ASSERT_EQ(Started.Status, 200) << Started.Body;
        TestId = Started.Value().GetInt64();
        const std::string Q = std::to_string(TestId);
        // Two bursts of other channels and amplitudes, so that neighbouring rows differ.
        for (const char *Burst : {R"(,"Count":12000,"Channel":2,"AmplitudeDb":61.5})",
                                  R"(,"Count":9000,"ClassText":"leak","Channel":3,"AmplitudeDb":72.5})"})
            ASSERT_EQ(Admin.Post("/LabDemo/AddBurst/", "{\"TestId\":" + Q + Burst).Status, 200);
        ASSERT_EQ(Admin.Post("/LabTests/Stop/", "{\"TestId\":" + Q + "}").Status, 200);
        // Hits also counts what the simulation recorded around the bursts.
        Hits = Admin.Get("/LabTests/Test/?TestId=" + Q).Json["Hits"].GetInt();
    }
    static void TearDownTestSuite()
    {
        // The shared server is deleted once every test of the suite has run.
        delete Server;
        Server = nullptr;
    }
    Streamed() : Cli("127.0.0.1", Server->Port())
    {
        Cli.set_keep_alive(true);
        Cli.set_decompress(false);
    }
    void SetUp() override
    {
        TLabApi Api(*Server);
        ASSERT_EQ(Api.Login("admin", Pw).Status, 200);
        Token = Api.Token;
    }
    httplib::Result Events(int Limit, const std::string &Accept)
    {
        return Cli.Get(
            ("/LabTests/Events/?TestId=" + std::to_string(TestId) + "&Limit=" + std::to_string(Limit))
                .c_str(),
            httplib::Headers{{"Authorization", "Bearer " + Token}, {"Accept-Encoding", Accept}});
    }
    // Parses with the explicit length; callers check HasParseError.
    static rapidjson::Document Parsed(const std::string &Body)
    {
        rapidjson::Document D;
        D.Parse(Body.c_str(), Body.size());
        return D;
    }
    // Shared by every test of the suite and set once in SetUpTestSuite.
    static inline TDemoServer *Server = nullptr;
    static inline int64_t TestId = 0;
    static inline int Hits = 0;
    httplib::Client Cli;
    std::string Token;
};

TEST_F(Streamed, AWholeTestGoesInChunksAndDecodesToEveryHitInEveryCoding)
{
    // At least the 21000 burst hits must be there.
    ASSERT_GE(Hits, 21000);
    // A Limit of 1000000 is above any count here, so every hit comes back.
    auto Whole = Events(1000000, "identity");
    ASSERT_TRUE(Whole);
    ASSERT_EQ(Whole->status, 200);
    EXPECT_EQ(Whole->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(Whole->has_header("Content-Length"));
    EXPECT_FALSE(Whole->has_header("ETag")) << "a validator needs the whole body first";
    ASSERT_GT(Whole->body.size(), StreamFrom);
    const rapidjson::Document All = Parsed(Whole->body);
    ASSERT_FALSE(All.HasParseError());
    ASSERT_EQ(All["value"].Size(), rapidjson::SizeType(Hits));
    // Each part goes on where the last one ended: the bursts' rows come newest first (after what the
    // test recorded until it stopped), one burst after the other, with neither a gap nor a repeat at
    // the parts' seams.
    struct TRow
    {
        std::string Class;
        int Channel;
        double Db;
    };
    std::vector<TRow> Rows;
    for (const auto &H : All["value"].GetArray())
        Rows.push_back({H["ClassText"].GetString(), H["Channel"].GetInt(), H["AmplitudeDb"].GetDouble()});
    const auto Leak = [&](size_t I) {
        return Rows[I].Class == "leak" && Rows[I].Channel == 3 && Rows[I].Db == 72.5;
    };
    const auto Crack = [&](size_t I) {
        return Rows[I].Class == "crack" && Rows[I].Channel == 2 && Rows[I].Db == 61.5;
    };
    // The simulation may record a few hits before, between and after the bursts.
    size_t First = 0;
    // Newest rows come first, so the leak burst, added last, is met before the crack burst.
    while (First < Rows.size() && !Leak(First))
        ++First;
    ASSERT_LE(First + 9000, Rows.size());
    for (size_t I = First; I < First + 9000; ++I)
        ASSERT_TRUE(Leak(I)) << I;
    size_t Next = First + 9000;
    while (Next < Rows.size() && !Crack(Next))
        ++Next;
    // Fewer than 100 simulated rows may lie between the two bursts.
    ASSERT_LT(Next - (First + 9000), 100u);
    ASSERT_LE(Next + 12000, Rows.size());
    for (size_t I = Next; I < Next + 12000; ++I)
        ASSERT_TRUE(Crack(I)) << I;
    // If rows follow the crack burst, the first of them must not belong to it, so no burst row was
    // repeated.
    if (Next + 12000 < Rows.size()) {
        EXPECT_FALSE(Crack(Next + 12000));
    }

    // Each coding is also sent chunked, comes under a quarter of the plain size, and decodes to
    // exactly the plain bytes.
    for (const char *Coding : {"gzip", "br", "zstd"}) {
        auto R = Events(1000000, Coding);
        ASSERT_TRUE(R) << Coding;
        EXPECT_EQ(R->get_header_value("Content-Encoding"), Coding);
        EXPECT_EQ(R->get_header_value("Transfer-Encoding"), "chunked") << Coding;
        EXPECT_LT(R->body.size(), Whole->body.size() / 4) << Coding;
        EXPECT_EQ(ContentDecode(Coding, R->body), Whole->body) << Coding;
    }
}

TEST_F(Streamed, TheLimitHoldsAcrossPartsAndShortAnswersStayWhole)
{
    auto Whole = Events(1000000, "identity");
    ASSERT_TRUE(Whole);
    const rapidjson::Document All = Parsed(Whole->body);
    // 5 000 hits a part: 7 000 hits end under the mark while their second part is made.
    for (const int Limit : {12000, 15000, 7000, 1000}) {
        auto R = Events(Limit, "identity");
        ASSERT_TRUE(R) << Limit;
        const rapidjson::Document Some = Parsed(R->body);
        ASSERT_FALSE(Some.HasParseError()) << Limit;
        ASSERT_EQ(Some["value"].Size(), rapidjson::SizeType(Limit));
        // Each limited answer must be the first Limit rows of the whole one, in the same order.
        for (rapidjson::SizeType I = 0; I < rapidjson::SizeType(Limit); ++I)
            ASSERT_EQ(Some["value"][I], All["value"][I]) << "row " << I << " of " << Limit;
        // An answer that stays under the mark is sent as before: with its length and a validator.
        const bool Short = Limit < 10000;
        EXPECT_EQ(R->has_header("Content-Length"), Short) << Limit;
        EXPECT_EQ(R->has_header("ETag"), Short) << Limit;
        EXPECT_EQ(R->get_header_value("Transfer-Encoding") == "chunked", !Short) << Limit;
    }
    // The connection goes on after a chunked answer.
    EXPECT_EQ(Events(10, "identity")->status, 200);
}

} // namespace
