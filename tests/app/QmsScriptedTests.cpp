// Answers the demo server never gives (an impossible date, a role code no role has, roles that
// cannot be read, agents of other companies), from the recording server.
#include "GermanTexts.h"
#include "QmsFixture.h"
#include "RecordingServer.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <utility>
#include <vector>

namespace {

using TAnswer = TUserSeam::TAnswer;
using TKind = TUserSeam::TBoxKind;

// A JSON answer with status 200 unless another status is given.
TScriptedAnswer Json(const std::string &Body, int Status = 200)
{
    return TRecordingServer::Json(Body, Status);
}

// Each test first signs in against the recording server and then pushes the answers for the
// requests it expects, in the order the window will make them; Rec also records every request, for
// checking later.
class Scripted : public TQmsFixture
{
protected:
    // Signs the window in to the recording server as an administrator of the company "ACME".
    void SignInScripted(const std::string &TestsAnswer = R"({"value":[]})")
    {
        // The default answers any request beyond those queued with an empty list.
        Rec.SetDefault(Json(R"({"value":[]})"));
        // Three answers, consumed in order: the sign-in itself, the server's name, and the first
        // read of the tests list.
        Rec.Push(Json(R"({"Token":"tok-1","ExpiresUtc":"2099-01-01 00:00:00","User":"kim","Company":"ACME",
            "Role":"admin","FullName":"Kim","RoleName":"Administrator","CanTest":true,"CanApprove":true,
            "CanUsers":true,"MustChange":false})"));
        Rec.Push(Json(R"({"Name":"Tavrin","Version":"0.4.4"})"));
        Rec.Push(Json(TestsAnswer));
        // The sign-in form gets the recording server's address with a trailing slash, the user and
        // the password, and its OK is pressed.
        ScriptForm(
            FillAndOk({{0, QString::fromStdString(Rec.BaseUrl()) + "/"}, {1, "kim"}, {2, "Secret-pass-1"}}));
        Window->btnSignIn->click();
        Settle();
        Pump();
        // With polling stopped, no timed request can take an answer that a test pushes later.
        Window->tmPoll->stop();
        // From here on, Requests() holds only what the test itself causes.
        Rec.Clear();
    }

    // The body of the first request whose target names Operation.
    QJsonObject BodyOf(const std::string &Operation)
    {
        // The match is a substring of the whole target, query included, and only the first match
        // is read.
        for (const TRecordedRequest &R : Rec.Requests())
            if (R.Target.find(Operation) != std::string::npos)
                return QJsonDocument::fromJson(QByteArray::fromStdString(R.Body)).object();
        // An empty object is returned after the failure, so the callers' value checks fail too,
        // without a crash.
        ADD_FAILURE() << "no request for " << Operation;
        return {};
    }

    std::vector<std::string> Targets()
    {
        std::vector<std::string> T;
        for (const TRecordedRequest &R : Rec.Requests())
            T.push_back(R.Target.substr(0, R.Target.find('?')));
        return T;
    }

    TRecordingServer Rec;
};

// The Agents text has stray spaces, a prefix and a non-number; the users list is expected to show
// it as "3, 5, 9".
const char *UsersAnswer = R"({"value":[{"Name":"kim2","FullName":"Kim Two","Company":"ACME","Role":"auditor",
    "RoleName":"Auditor","Agents":" IN: 3, x ,5, 9 ","Disabled":false,"CreatedUtc":"2025-01-01 08:00:00",
    "LastLoginUtc":""}]})";
const char *RolesAnswer = R"({"value":[
    {"Code":"lab","Name":"Lab technician","CanTest":true,"CanApprove":false,"CanUsers":false,"BuiltIn":true,"UserCount":2},
    {"Code":"approver","Name":"Approver","CanTest":true,"CanApprove":true,"CanUsers":false,"BuiltIn":true,"UserCount":1},
    {"Code":"qa","Name":"Quality desk","CanTest":false,"CanApprove":true,"CanUsers":false,"BuiltIn":false,"UserCount":0}]})";
// Agent 5's company differs from the user's only in case and is still offered, while agent 7's
// other company keeps it out of the picks.
const char *AgentsAnswer = R"({"value":[{"AgentId":3,"Company":"ACME","Name":"North"},
    {"AgentId":5,"Company":"acme","Name":"South"},{"AgentId":7,"Company":"BETA","Name":""}]})";
// Sent with status 503 where a test needs the roles to be unreadable.
const char *RolesRefused = R"({"error":{"code":"Unavailable","message":"Roles are being rebuilt."}})";

TEST_F(Scripted, ACertificateWithAnImpossibleDateCostsNoOtherRow)
{
    SignInScripted();
    ASSERT_TRUE(SignedIn());
    // Two rows carry impossible end dates and one carries an end date in the past, so the list
    // needs all three of Active, Expired and invalid.
    Rec.Push(Json(R"({"value":[
        {"Id":1,"Company":"ACME","CertNo":"A-1","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2020-01-01","ValidUntil":"2099-12-31","UsedBy":3},
        {"Id":2,"Company":"ACME","CertNo":"B-2","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2020-01-01","ValidUntil":"2024-02-30"},
        {"Id":3,"Company":"ACME","CertNo":"C-3","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2020-01-01","ValidUntil":"2001-01-01"},
        {"Id":4,"Company":"ACME","CertNo":"D-4","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2020-01-01","ValidUntil":"2024-13-01"}]})"));
    ShowTab(Window->tsQms);
    Settle();

    ASSERT_EQ(Window->tsQms->lvCerts->topLevelItemCount(), 4);
    QStringList States;
    for (int Row = 0; Row < 4; ++Row)
        States << Window->tsQms->lvCerts->topLevelItem(Row)->text(6);
    // Each bad date marks only its own row as invalid; the rows around it keep their real state.
    EXPECT_EQ(States, (QStringList{"Active", "invalid", "Expired", "invalid"}));
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItem(0)->text(7), "3");
    // The count covers all four rows, and only the first bad certificate, with its field and the
    // parser's reason, is named.
    EXPECT_EQ(StatusLine(), "4 certificates; certificate B-2: \"Valid until\" 2024-02-30 is no date (Invalid "
                            "argument to date encode)");
    EXPECT_TRUE(Seam.Boxes.isEmpty());
    // The buttons were brought up to date: a row can be selected and edited.
    ASSERT_TRUE(SelectRow(Window->tsQms->lvCerts, "D-4"));
    EXPECT_TRUE(Window->tsQms->btnCertEdit->isEnabled());
}

TEST_F(Scripted, UnderGermanTheCertificateStateIsAskedInTheServersWords)
{
    const TGermanTexts German;
    // The window is built anew while the German texts are in force, so its captions come up in
    // German.
    Window = std::make_unique<TfrmCorvane>();
    Window->show();
    Pump();
    SignInScripted();
    ASSERT_TRUE(SignedIn());
    ShowTab(Window->tsQms);
    Settle();
    QComboBox *State = Window->tsQms->cbState;
    // The combo's item data carries the server's word, while its visible text is the translation
    // checked below.
    const int Retired = State->findData(QStringLiteral("Retired"));
    ASSERT_GE(Retired, 0);
    EXPECT_EQ(State->itemText(Retired), "Zurückgezogen");
    Rec.Clear();
    Rec.Push(Json(R"({"value":[{"Id":1,"Company":"ACME","CertNo":"A-1","Title":"t","Issuer":"i","Scope":"s",
        "IssuedDate":"2020-01-01","ValidUntil":"2099-12-31","Retired":true}]})"));
    State->setCurrentIndex(Retired);
    Settle();
    // The row and the count in German: its dates as every other tab writes them, the state word, and
    // one certificate in the singular.
    ASSERT_EQ(Window->tsQms->lvCerts->topLevelItemCount(), 1);
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItem(0)->text(4), "2020-01-01");
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItem(0)->text(5), "2099-12-31");
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItem(0)->text(6), "Zurückgezogen");
    EXPECT_EQ(StatusLine(), "1 Zertifikat");

    // The state filter may travel in the query or in the body, so both are searched.
    std::vector<std::string> Asked; // the target and the body: the arguments travel in either
    for (const TRecordedRequest &R : Rec.Requests())
        if (R.Target.find("LabCertificates") != std::string::npos)
            Asked.push_back(R.Target + "\n" + R.Body);
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_NE(Asked[0].find("Retired"), std::string::npos) << Asked[0];
    // The request must carry the data word and no translated word.
    EXPECT_EQ(Asked[0].find("Ausgemustert"), std::string::npos) << Asked[0];
}

TEST_F(Scripted, ApprovalSendsTheLaterOfTwoEqualCaptionsAndShowsTheServersRevision)
{
    SignInScripted(
        R"({"value":[{"Id":7,"Company":"ACME","AgentId":3,"Title":"Tank","StartedUtc":"2025-05-14 08:00:00",
        "StoppedUtc":"2025-05-14 10:00:00","Status":"stopped","ReportStatus":"Draft","ReportRev":2,
        "Conclusion":"Earlier words"}]})");
    ASSERT_TRUE(SelectTest(7));
    // Two certificates with identical captions; the form never changes the pick, yet the later id,
    // 12, must be sent.
    Rec.Push(Json(R"({"value":[
        {"Id":11,"CertNo":"1234.01","Title":"Same","Issuer":"A2LA","ValidUntil":"2026-03-31"},
        {"Id":12,"CertNo":"1234.01","Title":"Same","Issuer":"A2LA","ValidUntil":"2026-03-31"}]})"));
    // The approval's answer is the new revision, which appears as "Rev 5" in the closing message.
    Rec.Push(Json(R"({"value":5})"));
    // Answers for the window's message boxes, used in the order the boxes are asked.
    Seam.QueueAnswer(TAnswer::Yes);
    Seam.QueueAnswer(TAnswer::No);
    ScriptForm([&](TFieldsForm &Form) {
        EXPECT_EQ(Form.windowTitle(), "Approve report TR-0007 Rev 2");
        const QList<TField> F = Form.CurrentFields();
        EXPECT_EQ(F[0].Caption, "Performed under (lab certificates valid on 2025-05-14)");
        EXPECT_EQ(F[0].Picks, (QStringList{"A2LA 1234.01 - Same, valid until 2026-03-31",
                                           "A2LA 1234.01 - Same, valid until 2026-03-31",
                                           "Outside the scope of the laboratory's certificates"}));
        EXPECT_EQ(F[1].Value, "Earlier words");
        Form.PressOk();
        // The commit step has to finish inside the hook, before the form closes and the body is
        // read.
        WaitForCommit(Form);
    });
    Window->tsTests->btnApprove->click();
    Settle();

    const QJsonObject Sent = BodyOf("/LabQms/Approve/");
    EXPECT_EQ(Sent.value("TestId").toInteger(), 7);
    EXPECT_EQ(Sent.value("LabCertId").toInteger(), 12);
    EXPECT_EQ(Sent.value("Conclusion").toString(), "Earlier words");
    EXPECT_EQ(Seam.Texts(TKind::Information), QStringList{"Report TR-0007 Rev 5 approved. Open it?"});
}

TEST_F(Scripted, EditingAUserWithAnUnknownRoleKeepsItAndTheAgentsReadLeniently)
{
    SignInScripted();
    Rec.Push(Json(RolesAnswer));
    Rec.Push(Json(UsersAnswer));
    ShowTab(Window->tsUsers);
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, "kim2"));
    // The agent text is read leniently: the prefix and the non-number fall away, and the numbers
    // are kept.
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "kim2", 4), "3, 5, 9"); // read leniently, shown plainly

    Rec.Push(Json(AgentsAnswer));
    // An empty 204 answers the save.
    Rec.Push(Json("", 204));
    QStringList Seen;
    ScriptForm([&](TFieldsForm &Form) {
        const QList<TField> F = Form.CurrentFields();
        // The stored code, for which no role exists, is added after the known role names, so
        // editing keeps it.
        EXPECT_EQ(F[1].Picks, (QStringList{"Lab technician", "Approver", "Quality desk", "auditor"}));
        EXPECT_EQ(F[1].Value, "auditor");
        // Ekovar 7 belongs to BETA: only kim2's company's are offered.
        EXPECT_EQ(F[2].Picks, (QStringList{"All Ekovars of the company", "3  -  North", "5  -  South"}));
        // The value picks by position: 1 is North (3) and 2 is South (5); 9 has no entry in the
        // directory and is dropped.
        EXPECT_EQ(F[2].Value, "1,2"); // 9 is no longer in the directory
        // Keeping only pick 2 leaves South, which is why "in:5" is sent.
        Form.SetInputText(2, "2");
        Seen << Form.StatusText();
        Form.SetInputText(0, "Kim Second");
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsUsers->btnUserEdit->click();
    Settle();
    // After the agents change, the status still shows only the required-field note, so no error
    // was raised.
    EXPECT_EQ(Seen, (QStringList{"* required"}));
    const QJsonObject Sent = BodyOf("/LabUsers/SaveUser/");
    EXPECT_EQ(Sent.value("Role").toString(), "auditor");
    EXPECT_EQ(Sent.value("FullName").toString(), "Kim Second");
    EXPECT_EQ(Sent.value("Agents").toString(), "in:5");
    // The defaults, true and "x", make a missing key fail these checks rather than pass them.
    EXPECT_EQ(Sent.value("IsNew").toBool(true), false);
    EXPECT_EQ(Sent.value("Password").toString("x"), "");
}

TEST_F(Scripted, ChoosingAnotherRoleStoresItsCode)
{
    SignInScripted();
    Rec.Push(Json(RolesAnswer));
    Rec.Push(Json(UsersAnswer));
    ShowTab(Window->tsUsers);
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, "kim2"));
    Rec.Push(Json(AgentsAnswer));
    Rec.Push(Json("", 204));
    ScriptForm([&](TFieldsForm &Form) {
        Form.SetInputText(1, "Lab technician");
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsUsers->btnUserEdit->click();
    Settle();
    // The chosen role name is stored as its code; the agents go out as the two that are still
    // offered.
    EXPECT_EQ(BodyOf("/LabUsers/SaveUser/").value("Role").toString(), "lab");
    EXPECT_EQ(BodyOf("/LabUsers/SaveUser/").value("Agents").toString(), "in:3,5");
}

TEST_F(Scripted, WithoutRolesAUserKeepsTheStoredCodeAndNoNewUserIsSaved)
{
    SignInScripted();
    Rec.Push(Json(RolesRefused, 503));
    Rec.Push(Json(UsersAnswer));
    ShowTab(Window->tsUsers);
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, "kim2"));

    // The roles are read again when the dialog opens, so this second refusal is what the dialog
    // gets.
    Rec.Push(Json(RolesRefused, 503)); // read again before the dialog
    Rec.Push(Json(AgentsAnswer));
    Rec.Push(Json("", 204));
    ScriptForm([&](TFieldsForm &Form) {
        const TField Role = Form.CurrentFields()[1];
        // With no roles to choose from, the user keeps the code already stored, and saving sends
        // that code again.
        EXPECT_TRUE(Role.Picks.isEmpty());
        EXPECT_EQ(Role.Value, "auditor");
        Form.SetInputText(0, "Kim Second");
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsUsers->btnUserEdit->click();
    Settle();
    EXPECT_EQ(BodyOf("/LabUsers/SaveUser/").value("Role").toString(), "auditor");

    Rec.Clear();
    Rec.Push(Json(RolesRefused, 503));
    Rec.Push(Json(AgentsAnswer));
    QString Shown;
    bool Enabled = true;
    ScriptForm([&](TFieldsForm &Form) {
        // Every field of the new-user form is filled, including a role code typed by hand.
        const QMap<int, QString> Inputs{{0, "newbie"}, {1, "New Bie"},       {2, "lab"},
                                        {3, "1"},      {4, "Long-enough-1"}, {5, "Long-enough-1"}};
        for (auto It = Inputs.begin(); It != Inputs.end(); ++It)
            Form.SetInputText(It.key(), It.value());
        Shown = Form.StatusText();
        Enabled = Form.OkEnabled();
        Form.PressOk();
        WaitForCommit(Form);
        // The refused OK leaves the form open; Cancel closes it so the click on Add can return.
        Form.PressCancel();
    });
    Window->tsUsers->btnUserAdd->click();
    Settle();
    EXPECT_EQ(Shown, "Role: the roles could not be read; press Cancel and try again later.");
    // OK stays disabled while the roles are unknown, and no SaveUser request is ever sent.
    EXPECT_FALSE(Enabled);
    for (const std::string &T : Targets())
        EXPECT_EQ(T.find("SaveUser"), std::string::npos) << T;
}

TEST_F(Scripted, RolesTabShowsWhatTheServerSaysEvenAfterAFailedRead)
{
    SignInScripted();
    Rec.Push(Json(RolesAnswer));
    ShowTab(Window->tsRoles);
    Settle();
    ASSERT_EQ(Window->tsUsers->lvRoles->topLevelItemCount(), 3);
    const QTreeWidgetItem *Qa = Window->tsUsers->lvRoles->topLevelItem(2);
    QStringList Cells;
    for (int C = 0; C < 7; ++C)
        Cells << Qa->text(C);
    // Flags appear as "yes" or "-", a role that is not built in appears as "own", and the user
    // count comes last.
    EXPECT_EQ(Cells, (QStringList{"qa", "Quality desk", "-", "yes", "-", "own", "0"}));

    Rec.Push(Json(RolesRefused, 503));
    Window->tsUsers->btnRolesRefresh->click();
    Settle();
    // The failed refresh keeps the last list read and shows the server's message in the status
    // bar, not in a box.
    EXPECT_EQ(Window->tsUsers->lvRoles->topLevelItemCount(), 3); // the last list read, shown again
    EXPECT_EQ(StatusLine(), "Roles are being rebuilt.");
    EXPECT_TRUE(Seam.Boxes.isEmpty());
}

TScriptedAnswer Tagged(const std::string &Body, const std::string &Tag)
{
    // Adds an ETag header to a JSON answer, so the window can send the tag back on its next read.
    TScriptedAnswer A = Json(Body);
    A.Headers.emplace_back("ETag", Tag);
    return A;
}

TScriptedAnswer NotModified(const std::string &Tag)
{
    // An empty 304 that repeats the tag, as a server does when the list has not changed.
    TScriptedAnswer A = TRecordingServer::Answer(304, "Not Modified", "", "");
    A.Headers.emplace_back("ETag", Tag);
    return A;
}

// A list that did not change comes back "not modified": each page asks with the tag it was given and
// keeps its rows and the person's selection.
TEST_F(Scripted, UnchangedListsKeepTheirRowsAndTheSelection)
{
    const char *CertsAnswer = R"({"value":[
        {"Id":1,"Company":"ACME","CertNo":"A-1","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2020-01-01","ValidUntil":"2099-12-31"},
        {"Id":2,"Company":"ACME","CertNo":"B-2","Title":"t","Issuer":"i","Scope":"s","IssuedDate":"2020-01-01","ValidUntil":"2099-12-31"}]})";
    struct TCase
    {
        const char *Name;
        std::function<QWidget *()> Tab;
        std::function<QTreeWidget *()> List;
        std::function<QPushButton *()> Refresh;
        // The pairs are in the order the tab reads them; that position also sets each answer's
        // tag, v0 and then v1.
        std::vector<std::pair<std::string, std::string>> Reads; // path and answer body, in call order
        const char *Row;
    };
    const TCase Cases[] = {
        {"certificates",
         [this] { return Window->tsQms; },
         [this] { return Window->tsQms->lvCerts; },
         [this] { return Window->tsQms->btnCertRefresh; },
         {{"/LabQms/LabCertificates/", CertsAnswer}},
         "B-2"},
        {"users",
         [this] { return Window->tsUsers; },
         [this] { return Window->tsUsers->lvUsers; },
         [this] { return Window->tsUsers->btnUsersRefresh; },
         {{"/LabUsers/Roles/", RolesAnswer}, {"/LabUsers/Users/", UsersAnswer}},
         "kim2"},
        {"roles",
         [this] { return Window->tsRoles; },
         [this] { return Window->tsUsers->lvRoles; },
         [this] { return Window->tsUsers->btnRolesRefresh; },
         {{"/LabUsers/Roles/", RolesAnswer}},
         "qa"},
    };
    SignInScripted();
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        for (size_t I = 0; I < C.Reads.size(); ++I)
            Rec.Push(Tagged(C.Reads[I].second, "\"v" + std::to_string(I) + "\""));
        ShowTab(C.Tab());
        Settle();
        const int Rows = C.List()->topLevelItemCount();
        ASSERT_GE(Rows, 1);
        ASSERT_TRUE(SelectRow(C.List(), C.Row));

        Rec.Clear();
        for (size_t I = 0; I < C.Reads.size(); ++I)
            Rec.Push(NotModified("\"v" + std::to_string(I) + "\""));
        C.Refresh()->click();
        Settle();
        const std::vector<TRecordedRequest> Sent = Rec.Requests();
        // Exactly one request is sent for each read, with no extra retry after a 304.
        ASSERT_EQ(Sent.size(), C.Reads.size());
        for (size_t I = 0; I < Sent.size(); ++I) {
            EXPECT_EQ(Sent[I].Target.substr(0, Sent[I].Target.find('?')), C.Reads[I].first);
            // Each request sends back, in If-None-Match, the tag that its earlier answer at the
            // same position carried.
            EXPECT_EQ(Sent[I].Header("If-None-Match"), "\"v" + std::to_string(I) + "\"");
        }
        // A 304 leaves the rows in place and the chosen row still current, without a message box.
        EXPECT_EQ(C.List()->topLevelItemCount(), Rows);
        ASSERT_NE(C.List()->currentItem(), nullptr);
        EXPECT_EQ(C.List()->currentItem()->text(0), C.Row);
        EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
        Rec.Clear();
    }
}

} // namespace
