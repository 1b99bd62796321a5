/*
 * Sends malformed, misrouted and oversized requests to the HTTP layer as the "approver" user. It
 * checks that each gets a JSON error with a code and a message, and that the server still answers
 * afterwards. ResultForms checks the shapes of successful replies: a bare object, a "value"
 * wrapper, or an empty 204.
 */
#include "LabSuite.h"

namespace {

class Wire : public TLabSuite<Wire>
{
protected:
    void SetUp() override { ASSERT_EQ(Api.Login("approver", Pw).Status, 200); }
    TLabApi Api{*Server};
};

TEST_F(Wire, BadRequestsGetAJsonErrorAndTheServerLivesOn)
{
    // The rows cover truncated, non-object, empty and trailing JSON, members of the wrong type,
    // non-integer numbers, the unknown member "Force", invalid UTF-8, missing or out-of-range
    // query parameters, unknown paths (404) and wrong methods (405).
    struct
    {
        const char *Method, *Path, *Body;
        int Status;
    } Cases[] = {
        {"POST", "/LabTests/Stop/", "{\"TestId\":", 400},
        {"POST", "/LabTests/Stop/", "[1,2]", 400},
        {"POST", "/LabTests/Stop/", "", 400},
        {"POST", "/LabTests/Stop/", "{\"TestId\":1} trailing", 400},
        {"POST", "/LabTests/Stop/", "{\"TestId\":\"5\"}", 400},
        {"POST", "/LabTests/Stop/", "{\"TestId\":1.5}", 400},
        // Decimals that a full-precision reader handles badly are no whole numbers either.
        {"POST", "/LabTests/Stop/", "{\"TestId\":0.000000000000000000000000000000e10}", 400},
        {"POST", "/LabTests/Stop/", "{\"TestId\":1e-400}", 400},
        {"POST", "/LabTests/Stop/", "{\"TestId\":123456789012345678901234567890.123456789e-9999}", 400},
        {"POST", "/LabTests/Stop/", "{\"TestId\":9.9e99999}", 400},
        {"POST", "/LabTests/Stop/", "{\"TestId\":5,\"Force\":true}", 400},
        {"POST", "/LabQms/SetRetired/", "{\"CertId\":1,\"Retired\":\"yes\"}", 400},
        {"POST", "/LabQms/SaveLabCertificate/", "{\"CertNo\":42}", 400},
        {"POST", "/LabTests/AddMark/", "{\"TestId\":1,\"Text\":\"\xff\xfe\"}", 400},
        {"GET", "/LabTests/Events/?TestId=1", nullptr, 400},
        {"GET", "/LabTests/Events/?TestId=abc&Limit=5", nullptr, 400},
        {"GET", "/LabTests/Events/?TestId=1&Limit=99999999999", nullptr, 400},
        {"GET", "/LabQms/LabCertificates/?State=All&Search=''", nullptr, 400},
        {"GET", "/LabQms/LabCertificates/?State='All&Search=''", nullptr, 400},
        {"GET", "/LabTests/Nothing/", nullptr, 404},
        {"GET", "/NoService/Tests/", nullptr, 404},
        {"GET", "/", nullptr, 404},
        {"GET", "/LabTests/Stop/", nullptr, 405},
        {"POST", "/LabTests/Tests/", "{}", 405},
    };
    for (auto &C : Cases) {
        // Only GET rows carry a null Body, and Get never reads it.
        TReply R = std::string(C.Method) == "GET" ? Api.Get(C.Path) : Api.Post(C.Path, C.Body);
        EXPECT_EQ(R.Status, C.Status) << C.Method << " " << C.Path << " " << (C.Body ? C.Body : "") << "\n"
                                      << R.Body;
        // Every error reply is JSON, whatever its status.
        EXPECT_EQ(R.ContentType, "application/json") << C.Path;
        EXPECT_FALSE(R.ErrorCode().empty()) << R.Body;
        EXPECT_FALSE(R.ErrorMessage().empty()) << R.Body;
    }
    // A plain request after all the bad ones shows the server is still serving.
    EXPECT_EQ(Api.Get("/LabTests/Tests/").Status, 200);
}

TEST_F(Wire, AnOversizedBodyIs413)
{
    // 33 × 1024 × 1024 = 34,603,008 bytes of spaces.
    std::string Huge(33u * 1024u * 1024u, ' ');
    TReply R = Api.Post("/LabTests/Stop/", Huge);
    EXPECT_EQ(R.Status, 413);
    EXPECT_EQ(R.ContentType, "application/json");
    // A new client, not Api, checks that the server still serves after refusing the body.
    TLabApi Fresh(*Server);
    EXPECT_EQ(Fresh.Get("/LabInfo/Info/").Status, 200);
}

TEST_F(Wire, ResultForms)
{
    // One DTO bare, lists and scalars in "value", no result as an empty 204.
    TReply Info = Api.Get("/LabInfo/Info/");
    // A single DTO comes back as the top-level object itself.
    EXPECT_EQ(Str(Info.Json, "Name"), "Tavrin");
    EXPECT_FALSE(Info.Json.HasMember("value"));
    const TReply Tests = Api.Get("/LabTests/Tests/");
    EXPECT_TRUE(Tests.Value().IsArray());
    const TReply May = Api.Get("/LabQms/MayApprove/");
    EXPECT_TRUE(May.Value().GetBool());
    TReply None = Api.Post("/LabQms/SetRetired/", R"({"CertId":1,"Retired":false})");
    // No result gives a 204 with an empty body, not an empty JSON object.
    EXPECT_EQ(None.Status, 204);
    EXPECT_TRUE(None.Body.empty());
    // Null members keep their defaults, as the client's reader does.
    EXPECT_EQ(Api.Post("/LabQms/SetRetired/", R"({"CertId":1,"Retired":null})").Status, 204);
    // The base address may carry a path of its own.
    EXPECT_EQ(Api.Get("/acme/lab/LabTests/Tests/").Status, 200);
}

} // namespace
