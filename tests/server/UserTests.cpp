/*
 * Drives the user-management service over HTTP: rejected and accepted saves of a user, what a
 * company administrator may see and change, the fixed list of roles, and the rule that only an
 * administrator may belong to no company. Each test gets a fresh fixture whose SetUp logs Admin in
 * as "admin" before the body runs, so every Admin request carries that session. A test that needs
 * a second identity builds another TLabApi on the same Server and logs it in. User builds each
 * save body. Tests read replies through Value, ErrorMessage and Str.
 */
#include "LabSuite.h"

namespace {

class Users : public TLabSuite<Users>
{
protected:
    void SetUp() override { ASSERT_EQ(Admin.Login("admin", Pw).Status, 200); }

    // Builds the save body by plain concatenation with no escaping, so any text passed in must
    // already be valid inside a JSON string. The "tab\\tname" case relies on this: it sends
    // backslash and t, which the JSON reader turns into a tab. An empty Company is sent as "",
    // which the tests use for belonging to no company.
    static std::string User(bool IsNew, const std::string &Name, const std::string &Role,
                            const std::string &Agents, const std::string &Company = "ACME Pressure Testing",
                            bool Disabled = false, const std::string &Password = "initial-pass")
    {
        return std::string(R"({"$id":1,"@xdata.type":"TavrinApi.TUserSaveDto","IsNew":)") +
               (IsNew ? "true" : "false") + R"(,"Name":")" + Name +
               R"(","FullName":"Full Name","Company":")" + Company + R"(","Role":")" + Role +
               R"(","Agents":")" + Agents + R"(","Disabled":)" + (Disabled ? "true" : "false") +
               R"(,"Password":")" + Password + "\"}";
    }

    // Built when the fixture is constructed and logged in only later by SetUp, so it must not be
    // used in a constructor.
    TLabApi Admin{*Server};
};

TEST_F(Users, SaveUserRules)
{
    // InMessage is matched as a substring of the error message, so "8" passes if the digit appears
    // anywhere in the message.
    struct
    {
        std::string Body;
        int Status;
        const char *InMessage;
    } Cases[] = {
        {User(true, "", "lab", "*"), 400, "empty"},
        {User(true, "j smith", "lab", "*"), 400, "blanks"},
        {User(true, "tab\\tname", "lab", "*"), 400, "blanks"},
        {User(true, "lab", "lab", "*"), 409, "exists"},
        {User(true, "LAB", "lab", "*"), 409, "exists"},
        {User(true, "newbie", "chief", "*"), 400, "role"},
        {User(true, "newbie", "lab", "in:101,201"), 400, "Ekovar 201 belongs to Borealis Tanks"},
        {User(true, "newbie", "lab", "in:9999"), 400, "Ekovar 9999"},
        {User(true, "newbie", "lab", "*", "ACME Pressure Testing", false, "7-chars"), 400, "8"},
        {User(true, "newbie", "lab", "*", "Nobody Inc"), 400, "company"},
        {User(false, "ghost", "lab", "*"), 404, "ghost"},
        {User(false, "admin", "lab", "*", ""), 409, "your own"},
        {User(false, "admin", "admin", "*", "", true), 409, "your own"},
    };
    for (auto &C : Cases) {
        TReply R = Admin.Post("/LabUsers/SaveUser/", C.Body);
        // The body and the reply are streamed into the failure so a broken row can be identified.
        EXPECT_EQ(R.Status, C.Status) << C.Body << "\n" << R.Body;
        EXPECT_NE(R.ErrorMessage().find(C.InMessage), std::string::npos) << R.Body;
    }
    // Deleting one's own account is refused with 409, like the edits of "admin" by itself above.
    EXPECT_EQ(Admin.Post("/LabUsers/DeleteUser/", R"({"Name":"admin"})").Status, 409) << "not yourself";

    // The accepted form stores the agents text strictly and keeps the role's code.
    ASSERT_EQ(Admin.Post("/LabUsers/SaveUser/", User(true, "newbie", "LAB", " IN: 103, x ,101 ")).Status,
              204);
    // The accepted save sends role "LAB" and agents " IN: 103, x ,101 "; the stored form is
    // lower-cased "in:103,101", with blanks and the non-numeric "x" dropped and the order kept.
    bool Found = false;
    const TReply List69 = Admin.Get("/LabUsers/Users/");
    for (auto &U : List69.Value().GetArray())
        if (Str(U, "Name") == "newbie") {
            Found = true;
            EXPECT_EQ(Str(U, "Agents"), "in:103,101");
            EXPECT_EQ(Str(U, "Role"), "lab");
            EXPECT_EQ(Str(U, "RoleName"), "Lab technician");
            EXPECT_EQ(Str(U, "Company"), "ACME Pressure Testing");
            // 19 characters fits a date and time to the second with no fraction and no zone.
            EXPECT_EQ(Str(U, "CreatedUtc").size(), 19u);
        }
    // Found keeps the loop from passing without checking anything when "newbie" is absent.
    EXPECT_TRUE(Found);
}

TEST_F(Users, ACompanyAdministratorManagesOnlyItsCompany)
{
    // No Company argument is given, so the new administrator gets the default "ACME Pressure
    // Testing".
    ASSERT_EQ(Admin.Post("/LabUsers/SaveUser/", User(true, "acmeadmin", "admin", "*")).Status, 204);
    TLabApi Boss(*Server);
    ASSERT_EQ(Boss.Login("acmeadmin", "initial-pass").Status, 200);
    const TReply List86 = Boss.Get("/LabUsers/Users/");
    for (auto &U : List86.Value().GetArray()) {
        EXPECT_EQ(Str(U, "Company"), "ACME Pressure Testing") << Str(U, "Name");
    }
    const TReply List89 = Boss.Get("/LabUsers/AgentsDirectory/");
    for (auto &A : List89.Value().GetArray()) {
        EXPECT_EQ(Str(A, "Company"), "ACME Pressure Testing");
    }
    // lab2 belongs to another company. To the company administrator it answers 404, as if it did
    // not exist, for both password and delete.
    EXPECT_EQ(Boss.Post("/LabUsers/SetPassword/", R"({"Name":"lab2","Password":"long-enough"})").Status, 404);
    EXPECT_EQ(Boss.Post("/LabUsers/DeleteUser/", R"({"Name":"lab2"})").Status, 404);
    // A new user of a company administrator lands in that company, whatever was sent.
    ASSERT_EQ(Boss.Post("/LabUsers/SaveUser/", User(true, "acmenew", "viewer", "*", "")).Status, 204);
    const TReply List96 = Admin.Get("/LabUsers/Users/");
    for (auto &U : List96.Value().GetArray())
        if (Str(U, "Name") == "acmenew") {
            EXPECT_EQ(Str(U, "Company"), "ACME Pressure Testing");
        }

    // UserCount counts only the caller's company.
    auto Count = [](TLabApi &Api, const char *Code) {
        const TReply List103 = Api.Get("/LabUsers/Roles/");
        for (auto &R : List103.Value().GetArray())
            if (Str(R, "Code") == Code)
                return R["UserCount"].GetInt();
        return -1;
    };
    // Admin counts users of every company, so its lab count exceeds Boss's by exactly lab2.
    EXPECT_EQ(Count(Admin, "lab") - Count(Boss, "lab"), 1) << "lab2 of the other company";
    EXPECT_GE(Count(Boss, "lab"), 2) << "lab and trainee";
    EXPECT_EQ(Count(Boss, "admin"), 1) << "acmeadmin only: the all-companies admin is not of ACME";
}

// The roles must come back in this order; T, A and U are the expected CanTest, CanApprove and
// CanUsers flags.
TEST_F(Users, RolesAreBuiltInWithTheirPermissions)
{
    TReply R = Admin.Get("/LabUsers/Roles/");
    ASSERT_EQ(R.Status, 200);
    struct
    {
        const char *Code;
        bool T, A, U;
    } Expected[] = {{"admin", true, true, true},
                    {"approver", true, true, false},
                    {"lab", true, false, false},
                    {"viewer", false, false, false}};
    // Checking the size first keeps the indexed loop from reading past the array.
    ASSERT_EQ(R.Value().Size(), 4u);
    for (size_t I = 0; I < 4; ++I) {
        const auto &Role = R.Value()[static_cast<rapidjson::SizeType>(I)];
        EXPECT_EQ(Str(Role, "Code"), Expected[I].Code);
        EXPECT_FALSE(Str(Role, "Name").empty());
        EXPECT_EQ(Role["CanTest"].GetBool(), Expected[I].T);
        EXPECT_EQ(Role["CanApprove"].GetBool(), Expected[I].A);
        EXPECT_EQ(Role["CanUsers"].GetBool(), Expected[I].U);
        EXPECT_TRUE(Role["BuiltIn"].GetBool());
    }
}

} // namespace

namespace {

// The rows run in order and depend on each other: the last row edits the acme-viewer that the row
// before it created.
TEST_F(Users, OnlyAnAdministratorMayBelongToAllCompanies)
{
    struct
    {
        std::string Body;
        int Status;
    } Cases[] = {
        {User(true, "nocompany-lab", "lab", "*", ""), 400},
        {User(true, "nocompany-viewer", "viewer", "*", ""), 400},
        {User(true, "nocompany-approver", "approver", "*", ""), 400},
        {User(true, "nocompany-admin", "admin", "*", ""), 204},
        {User(true, "acme-viewer", "viewer", "*"), 204},
        {User(false, "acme-viewer", "viewer", "*", ""), 400}, // moved out of its company
    };
    for (auto &C : Cases) {
        TReply R = Admin.Post("/LabUsers/SaveUser/", C.Body);
        EXPECT_EQ(R.Status, C.Status) << C.Body << "\n" << R.Body;
        if (C.Status == 400) {
            EXPECT_NE(R.ErrorMessage().find("company"), std::string::npos) << R.Body;
        }
    }
    const TReply List = Admin.Get("/LabUsers/Users/");
    for (auto &U : List.Value().GetArray()) {
        const std::string Name = Str(U, "Name");
        // rfind with position 0 is a prefix test, so every stored "nocompany-" user other than the
        // administrator is a failure.
        EXPECT_FALSE(Name.rfind("nocompany-", 0) == 0 && Name != "nocompany-admin") << Name << " was stored";
        if (Str(U, "Name") == "acme-viewer") {
            EXPECT_EQ(Str(U, "Company"), "ACME Pressure Testing") << "the refused edit changed nothing";
        }
    }
}

} // namespace
