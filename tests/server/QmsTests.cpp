/*
 * Checks the certificate calls of the lab server: listing by state and search, save validation,
 * retire and restore, refused deletes, scan uploads and use counts through approval and revision.
 * Each test signs in as the approver in SetUp and goes through Numbers, Save and IdOf, which build
 * the query strings and JSON bodies. Certificates and SeededCertificates get separate servers, so
 * what Certificates' tests add never reaches the exact sets SeededCertificates expects. Tests
 * within Certificates share one server and so each saves certificates under numbers of its own.
 */
#include "LabSuite.h"

#include <set>

namespace {

// Signed in as the approver, with helpers to save and list certificates; each suite that uses it
// has a server of its own.
template <class TSuite> class TCertificateSuite : public TLabSuite<TSuite>
{
protected:
    // An assertion in SetUp skips the test body when sign-in fails.
    void SetUp() override { ASSERT_EQ(Api.Login("approver", Pw).Status, 200); }

    // Both values go out as quoted literals, percent-encoded, so State "Active" is sent as
    // 'Active'. Unless State is "All", every returned row must also carry that state.
    std::set<std::string> Numbers(const std::string &State, const std::string &Search)
    {
        TReply R = Api.Get("/LabQms/LabCertificates/?State=" + Enc("'" + State + "'") +
                           "&Search=" + Enc("'" + Search + "'"));
        EXPECT_EQ(R.Status, 200) << R.Body;
        std::set<std::string> N;
        // On a failed status the body is not read, so the caller gets an empty set plus the failed
        // expectation instead of a crash on a missing "value".
        if (R.Status == 200)
            for (auto &C : R.Value().GetArray()) {
                N.insert(Str(C, "CertNo"));
                if (State != "All") {
                    EXPECT_EQ(Str(C, "State"), State) << Str(C, "CertNo");
                }
            }
        return N;
    }
    int64_t Save(const std::string &Fields)
    {
        // Fields gives the id and the editable columns, and the fixed members close the object.
        // The result is the id from "value", or 0 when the save failed.
        TReply R = Api.Post("/LabQms/SaveLabCertificate/",
                            R"({"$id":1,"@xdata.type":"TavrinApi.TLabCertDto",)" + Fields +
                                R"(,"FileName":"","Retired":false,"UsedBy":0,"State":""})");
        EXPECT_EQ(R.Status, 200) << R.Body;
        return R.Status == 200 ? R.Value().GetInt64() : 0;
    }
    int64_t IdOf(const std::string &No)
    {
        // Lists all states with no search and picks the exact number; 0 means no such certificate.
        // The reply is a named const, so the array the loop walks outlives the loop.
        const TReply List47 = Api.Get("/LabQms/LabCertificates/?State='All'&Search=''");
        for (auto &C : List47.Value().GetArray())
            if (Str(C, "CertNo") == No)
                return C["Id"].GetInt64();
        return 0;
    }

    // Built for each test on the suite's server, so every test starts with its own connection and
    // token.
    TLabApi Api{*TLabSuite<TSuite>::Server};
};

class Certificates : public TCertificateSuite<Certificates>
{
};

// Only the seeded certificates: the other suite's tests add their own.
class SeededCertificates : public TCertificateSuite<SeededCertificates>
{
};

// The expected sets are exact, so they hold only while this suite's server has just the seeded
// certificates.
TEST_F(SeededCertificates, StateFilterAndCaseInsensitiveSearch)
{
    struct
    {
        const char *State, *Search;
        std::set<std::string> Expected;
    } Cases[] = {
        {"All", "", {"1234.01", "ASNT-L3-0457", "CU-2023-118", "ISO9001-77"}},
        {"Active", "", {"1234.01"}},
        {"Review", "", {"ASNT-L3-0457"}},
        {"Expired", "", {"CU-2023-118"}},
        {"Retired", "", {"ISO9001-77"}},
        {"All", "a2la", {"1234.01"}},           // issuer
        {"All", "LEVEL iii", {"ASNT-L3-0457"}}, // title
        {"All", "refinery", {"CU-2023-118"}},   // scope
        {"All", "-0457", {"ASNT-L3-0457"}},     // number
        {"All", "  a2la  ", {"1234.01"}},       // blanks around
        {"Active", "northwind", {}},
    };
    // Each case reports its state and search text on failure, so a mismatch names the row.
    for (auto &C : Cases) {
        EXPECT_EQ(Numbers(C.State, C.Search), C.Expected) << C.State << " / " << C.Search;
    }
    // A state name not among those above is refused as a bad request rather than answered with an
    // empty list.
    EXPECT_EQ(Api.Get("/LabQms/LabCertificates/?State='Valid'&Search=''").Status, 400);
}

TEST_F(Certificates, SearchTextKeepsInnerQuotesAndBlanks)
{
    Save(
        R"("Id":0,"Company":"","CertNo":"Q-1","Title":"O'Brien & sons approval","Issuer":"x","Scope":"y","IssuedDate":"2024-01-01","ValidUntil":"2099-12-31","Notes":"")");
    // The apostrophe stays inside the quoted literal Enc sends, and the ampersand and blanks are
    // percent-encoded, so the search matches the whole title regardless of case.
    EXPECT_EQ(Numbers("All", "o'brien & SONS"), (std::set<std::string>{"Q-1"}));
}

TEST_F(Certificates, StatesFollowTheValidityAndRetireRestore)
{
    // Valid from 2020 until 2099, so the new certificate lists as Active.
    int64_t Id = Save(
        R"("Id":0,"Company":"","CertNo":"TMP-9","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2020-01-01","ValidUntil":"2099-01-01","Notes":"")");
    ASSERT_NE(Id, 0);
    EXPECT_TRUE(Numbers("Active", "TMP-9").count("TMP-9"));
    // Retiring and restoring both answer 204 with no body, and each moves the certificate between
    // Retired and Active.
    ASSERT_EQ(
        Api.Post("/LabQms/SetRetired/", "{\"CertId\":" + std::to_string(Id) + ",\"Retired\":true}").Status,
        204);
    EXPECT_TRUE(Numbers("Retired", "TMP-9").count("TMP-9"));
    ASSERT_EQ(
        Api.Post("/LabQms/SetRetired/", "{\"CertId\":" + std::to_string(Id) + ",\"Retired\":false}").Status,
        204);
    EXPECT_TRUE(Numbers("Active", "TMP-9").count("TMP-9"));
    // Editing keeps the id and moves the state with the dates.
    EXPECT_EQ(
        Save(
            "\"Id\":" + std::to_string(Id) +
            R"(,"Company":"","CertNo":"TMP-9","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2020-01-01","ValidUntil":"2021-01-01","Notes":"")"),
        Id);
    // Saving the same id with ValidUntil moved back to 2021 makes it list as Expired.
    EXPECT_TRUE(Numbers("Expired", "TMP-9").count("TMP-9"));
}

TEST_F(Certificates, SaveRefusesIncompleteOrInvalidRecords)
{
    // Ok holds four text fields that pass, so the later cases vary only the dates or the id.
    const std::string Ok = R"("CertNo":"N","Title":"T","Issuer":"I","Scope":"S")";
    struct
    {
        std::string Fields;
        int Status;
        const char *Why;
    } Cases[] = {
        {R"("Id":0,"CertNo":"","Title":"T","Issuer":"I","Scope":"S","IssuedDate":"2024-01-01","ValidUntil":"2025-01-01")",
         400, "no number"},
        {R"("Id":0,"CertNo":"N","Title":" ","Issuer":"I","Scope":"S","IssuedDate":"2024-01-01","ValidUntil":"2025-01-01")",
         400, "blank title"},
        {"\"Id\":0," + Ok + R"(,"IssuedDate":"2024-05-01","ValidUntil":"2024-05-01")", 400, "equal dates"},
        {"\"Id\":0," + Ok + R"(,"IssuedDate":"2024-05-01","ValidUntil":"2024-13-01")", 400, "month 13"},
        {"\"Id\":0," + Ok + R"(,"IssuedDate":"2024-05-01","ValidUntil":"2024-02-30")", 400, "30 February"},
        {"\"Id\":0," + Ok + R"(,"IssuedDate":"","ValidUntil":"2025-01-01")", 400, "no issue date"},
        {"\"Id\":999999," + Ok + R"(,"IssuedDate":"2024-01-01","ValidUntil":"2025-01-01")", 404,
         "unknown id"},
    };
    // Each refusal must carry a non-empty error message, not only the expected status.
    for (auto &C : Cases) {
        TReply R = Api.Post("/LabQms/SaveLabCertificate/", "{" + C.Fields + "}");
        EXPECT_EQ(R.Status, C.Status) << C.Why << ": " << R.Body;
        EXPECT_FALSE(R.ErrorMessage().empty()) << C.Why;
    }
    // A user of all companies must name an existing one for a new certificate.
    TLabApi Admin(*Server);
    // A second client on the same server, signed in as admin, while Api stays signed in as the
    // approver.
    ASSERT_EQ(Admin.Login("admin", Pw).Status, 200);
    std::string Body =
        "{\"Id\":0," + Ok + R"(,"IssuedDate":"2024-01-01","ValidUntil":"2025-01-01","Company":)";
    // An empty company and an unknown one are refused, while the last name is accepted.
    EXPECT_EQ(Admin.Post("/LabQms/SaveLabCertificate/", Body + "\"\"}").Status, 400);
    EXPECT_EQ(Admin.Post("/LabQms/SaveLabCertificate/", Body + "\"Nobody Inc\"}").Status, 400);
    EXPECT_EQ(Admin.Post("/LabQms/SaveLabCertificate/", Body + "\"borealis tanks\"}").Status, 200);
}

TEST_F(Certificates, DeleteIsRefusedWhileAReportNamesTheCertificate)
{
    // 1234.01 is named by a seeded approved report, so its delete must answer 409 with a message
    // that mentions retiring.
    int64_t Used = IdOf("1234.01");
    ASSERT_NE(Used, 0);
    TReply R = Api.Post("/LabQms/DeleteLabCertificate/", "{\"CertId\":" + std::to_string(Used) + "}");
    EXPECT_EQ(R.Status, 409);
    EXPECT_NE(R.ErrorMessage().find("retire"), std::string::npos) << R.Body;
    // The refused delete left the certificate in the list.
    EXPECT_NE(IdOf("1234.01"), 0);

    int64_t Free = Save(
        R"("Id":0,"Company":"","CertNo":"DEL-1","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2024-01-01","ValidUntil":"2099-01-01","Notes":"")");
    // DEL-1 was just saved and no report names it, so the delete answers 204 and it drops out of
    // the list.
    ASSERT_EQ(Api.Post("/LabQms/DeleteLabCertificate/", "{\"CertId\":" + std::to_string(Free) + "}").Status,
              204);
    EXPECT_EQ(IdOf("DEL-1"), 0);
}

TEST_F(Certificates, ScansRoundTripWithinTheSizeLimit)
{
    int64_t Id = IdOf("ASNT-L3-0457");
    std::string Q = std::to_string(Id);
    // Before any upload the scan call answers 200 with empty data.
    TReply None = Api.Get("/LabQms/Scan/?CertId=" + Q);
    ASSERT_EQ(None.Status, 200);
    EXPECT_EQ(Str(None.Json, "DataBase64"), "");

    // "Hello, scan!\0\xff" in Base64; the name loses its folder.
    ASSERT_EQ(Api.Post("/LabQms/SetScan/",
                       R"({"$id":1,"@xdata.type":"TavrinApi.TScanDto","CertId":)" + Q +
                           R"(,"FileName":"C:\\scans\\Audit.PDF","DataBase64":"SGVsbG8sIHNjYW4hAP8="})")
                  .Status,
              204);
    // Only the last part of the given path is kept, with its case unchanged.
    TReply Got = Api.Get("/LabQms/Scan/?CertId=" + Q);
    EXPECT_EQ(Str(Got.Json, "FileName"), "Audit.PDF");
    EXPECT_EQ(Str(Got.Json, "DataBase64"), "SGVsbG8sIHNjYW4hAP8=");
    // The list rows carry the scan's file name as well.
    const TReply List179 = Api.Get("/LabQms/LabCertificates/?State='All'&Search='0457'");
    for (auto &C : List179.Value().GetArray()) {
        EXPECT_EQ(Str(C, "FileName"), "Audit.PDF");
    }

    // Each of these is refused with 400: a length that is not a multiple of four, a character
    // outside the Base64 alphabet, and padding at the start.
    for (const char *Bad : {"SGVsbG8", "SGVs*G8=", "=SGV"}) {
        TReply R = Api.Post("/LabQms/SetScan/",
                            "{\"CertId\":" + Q + R"(,"FileName":"x.pdf","DataBase64":")" + Bad + "\"}");
        EXPECT_EQ(R.Status, 400) << Bad;
    }
    // 20 * 1024 * 1024 / 3 is 6990506, plus 2 gives 6990508 groups of four characters; decoded
    // that is 20971524 bytes, four over 20 MiB.
    std::string Big((20u * 1024u * 1024u / 3u + 2u) * 4u, 'A'); // a little over 20 MB once decoded
    TReply R = Api.Post("/LabQms/SetScan/",
                        "{\"CertId\":" + Q + R"(,"FileName":"big.pdf","DataBase64":")" + Big + "\"}");
    EXPECT_EQ(R.Status, 413);
    EXPECT_NE(R.ErrorMessage().find("20 MB"), std::string::npos) << R.Body;
    // After the 413 the scan stored earlier is still there.
    EXPECT_EQ(Str(Api.Get("/LabQms/Scan/?CertId=" + Q).Json, "FileName"), "Audit.PDF")
        << "the refused scan changed nothing";
    // An unknown certificate id gives 404.
    EXPECT_EQ(Api.Get("/LabQms/Scan/?CertId=999999").Status, 404);
}

} // namespace

namespace {

TEST_F(Certificates, OnlyApprovalsThatStandCountAsUses)
{
    // Seeded: one report approved under 1234.01; the one approved under ASNT-L3-0457 was revised.
    auto UsedBy = [&](const std::string &No) {
        // Search also matches parts of numbers, so the exact row is still picked out; -1 means the
        // number was not listed.
        const TReply L = Api.Get("/LabQms/LabCertificates/?State='All'&Search=" + Enc("'" + No + "'"));
        for (auto &C : L.Value().GetArray())
            if (Str(C, "CertNo") == No)
                return C["UsedBy"].GetInt();
        return -1;
    };
    EXPECT_EQ(UsedBy("1234.01"), 1);
    EXPECT_EQ(UsedBy("ASNT-L3-0457"), 0);

    int64_t Cert = Save(
        R"("Id":0,"Company":"","CertNo":"USE-1","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2020-01-01","ValidUntil":"2099-01-01","Notes":"")");
    // Starts a test on agent 102, stops it and approves it under USE-1, which should raise that
    // certificate's use count to 1.
    TReply S = Api.Post("/LabTests/Start/", R"({"AgentText":"102","Title":"Under USE-1"})");
    ASSERT_EQ(S.Status, 200) << S.Body;
    std::string Test = std::to_string(S.Value().GetInt64());
    ASSERT_EQ(Api.Post("/LabTests/Stop/", "{\"TestId\":" + Test + "}").Status, 200);
    ASSERT_EQ(Api.Post("/LabQms/Approve/", "{\"TestId\":" + Test + ",\"LabCertId\":" + std::to_string(Cert) +
                                               R"(,"Conclusion":"Fine.","Note":""})")
                  .Status,
              200);
    EXPECT_EQ(UsedBy("USE-1"), 1);
    TReply Refused = Api.Post("/LabQms/DeleteLabCertificate/", "{\"CertId\":" + std::to_string(Cert) + "}");
    EXPECT_EQ(Refused.Status, 409);
    // The refusal message counts the approvals that name the certificate.
    EXPECT_NE(Refused.ErrorMessage().find("named in 1 approved"), std::string::npos) << Refused.Body;

    // Revising the test withdraws its approval, so the count drops to 0 and the delete is then
    // allowed.
    ASSERT_EQ(
        Api.Post("/LabQms/Revise/", "{\"TestId\":" + Test + R"(,"Reason":"Wrong certificate."})").Status,
        204);
    EXPECT_EQ(UsedBy("USE-1"), 0);
    EXPECT_EQ(Api.Post("/LabQms/DeleteLabCertificate/", "{\"CertId\":" + std::to_string(Cert) + "}").Status,
              204);
    // The approval history still lists the revised approval, and its CertText keeps USE-1 even
    // after the certificate is deleted.
    const TReply History = Api.Get("/LabQms/Approvals/?TestId=" + Test);
    ASSERT_EQ(History.Value().Size(), 1u);
    EXPECT_NE(Str(History.Value()[0], "CertText").find("USE-1"), std::string::npos)
        << "the revised approval keeps the certificate as it recorded it";
}

} // namespace
