// Answers compressed as the request allows, and validators that spare a client an unchanged answer.
#include "ContentDecode.h"
#include "HttpCodec.h"
#include "LabSuite.h"

namespace {

using namespace tavrin;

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
    for (const auto &C : Cases) {
        auto R = Get(Path, {{"Accept-Encoding", C.Accept}});
        ASSERT_TRUE(R) << C.Accept;
        EXPECT_EQ(R->status, 200) << C.Accept;
        EXPECT_EQ(R->get_header_value("Content-Encoding"), C.Coding) << C.Accept;
        EXPECT_EQ(R->get_header_value("Content-Type"), "application/json") << C.Accept;
        EXPECT_EQ(ContentDecode(C.Coding, R->body), Plain->body) << C.Accept;
        if (*C.Coding) {
            EXPECT_LT(R->body.size(), Plain->body.size() / 2) << C.Accept;
        }
    }
}

TEST_F(Coding, SmallAnswersAndErrorsGoAsTheyAre)
{
    auto Info = Get("/LabInfo/Info/", {{"Accept-Encoding", "gzip, br, zstd"}});
    ASSERT_TRUE(Info);
    EXPECT_EQ(Info->status, 200);
    EXPECT_LT(Info->body.size(), CompressFrom);
    EXPECT_FALSE(Info->has_header("Content-Encoding"));
    auto Missing = Get("/LabTests/Test/?TestId=987654321", {{"Accept-Encoding", "gzip, br, zstd"}});
    ASSERT_TRUE(Missing);
    EXPECT_EQ(Missing->status, 404);
    EXPECT_FALSE(Missing->has_header("Content-Encoding"));
    EXPECT_FALSE(Missing->has_header("ETag"));
}

TEST_F(Coding, AnUnchangedAnswerIsNotSentAgain)
{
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
    TLabApi Admin(*Server);
    ASSERT_EQ(Admin.Login("admin", Pw).Status, 200);
    int64_t Running = 0;
    {
        TReply L = Admin.Get("/LabTests/Tests/");
        for (const auto &T : L.Value().GetArray())
            if (Str(T, "Status") == "running")
                Running = T["Id"].GetInt64();
    }
    ASSERT_GT(Running, 0);
    const TReply Marked = Admin.Post("/LabTests/AddMark/", "{\"TestId\":" + std::to_string(Running) +
                                                               R"(,"Text":"etag","TimeUtc":""})");
    ASSERT_EQ(Marked.Status, 204);
    auto Changed = Get("/LabTests/Tests/", {{"If-None-Match", Tag}});
    EXPECT_EQ(Changed->status, 200);
    EXPECT_NE(Changed->get_header_value("ETag"), Tag);
}

TEST_F(Coding, PostAnswersCarryNoValidator)
{
    httplib::Headers H = {{"Authorization", "Bearer " + Token}, {"If-None-Match", "*"}};
    auto R = Cli.Post("/LabQms/SetRetired/", H, R"({"CertId":987654321,"Retired":false})", "");
    ASSERT_TRUE(R);
    EXPECT_NE(R->status, 304);
    EXPECT_FALSE(R->has_header("ETag"));
}

} // namespace
