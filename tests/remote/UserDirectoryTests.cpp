/*
 * Checks the session's must-change flag around ChangeMyPassword: a refused change (400) keeps it
 * set and reports the server's message, and an accepted one (204) clears it but keeps the session
 * and its token. Also checks that a server without the users service fails with its own status.
 */
#include "RemoteFixture.h"

// The user directory: the session's password flag and the users scope.

TEST_F(RemoteTest, ChangeMyPasswordClearsMustChangeOnlyWhenAccepted)
{
    std::string Temporary = LoginAnswer;
    // 18 is the length of "MustChange":false, so the fixture's login answer is copied with the
    // flag set to true.
    Temporary.replace(Temporary.find(R"("MustChange":false)"), 18, R"("MustChange":true)");
    Server.Push(TRecordingServer::Json(Temporary));
    Conn->Login(QStringLiteral("ann"), QStringLiteral("Temp2!"));
    ASSERT_TRUE(Conn->Session().MustChange);

    Server.Push(Answer(400, "Bad Request", "application/json",
                       R"({"error":{"code":"WeakPassword","message":"The new password is too short."}})"));
    const ELabError E =
        Failure([&] { Conn->ChangeMyPassword(QStringLiteral("Temp2!"), QStringLiteral("a")); });
    EXPECT_EQ(E.Status, 400);
    EXPECT_EQ(S(E.Message()), "The new password is too short.");
    EXPECT_TRUE(Conn->Session().MustChange);

    Server.Push(Answer(204, "No Content", "", ""));
    Conn->ChangeMyPassword(QStringLiteral("Temp2!"), QStringLiteral("long enough now"));
    EXPECT_FALSE(Conn->Session().MustChange);
    EXPECT_TRUE(Conn->SignedIn());
    EXPECT_EQ(Server.Last().Header("Authorization"), "Bearer tok-8f2a91c4e7");
}

TEST_F(RemoteTest, ServerWithoutTheUsersServiceFailsWithItsStatus)
{
    SignIn();
    Server.SetDefault(Answer(404, "Not Found", "text/html", "<h1>Not Found</h1>"));
    const ELabError E = Failure([&] { Conn->Roles(); });
    EXPECT_EQ(E.Status, 404);
    // With an HTML body, the message falls back to the reason phrase.
    EXPECT_EQ(S(E.Message()), "Not Found");
}
