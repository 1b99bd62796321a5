/*
 * Drives the Users and Roles tabs through the fixture's window, mostly signed in as the admin.
 * Before clicking a button, each test scripts the form it opens with ScriptForm, or queues box
 * answers on Seam. Afterwards it checks the list's cells, the status texts gathered and the boxes
 * shown. OtherDesk opens a second connection as the user concerned, to check what the server now
 * allows, such as signing in with a new password or a session ended by Disable.
 */
#include "QmsFixture.h"
#include "Accessible.h"

#include "AgentsText.h"

#include <QPushButton>

namespace {

using TAnswer = TUserSeam::TAnswer;
using TKind = TUserSeam::TBoxKind;

// Column indexes of lvUsers as Cell takes them; they must follow the list's column order.
enum
{
    uName,
    uFullName,
    uRole,
    uCompany,
    uAgents,
    uState,
    uLastLogin,
    uCreated
};

// Used both to create users and to find directory agents, where PositionsOf compares it without
// regard to case.
const QString Acme = "ACME Pressure Testing";

class Users : public TQmsFixture
{
protected:
    // The directory as the admin sees it, and the positions (1-based, as in the check list) of the
    // first agents of one company.
    QList<int> PositionsOf(const QList<TClientAgent> &Dir, const QString &Company, int Count)
    {
        // Stops after Count matches and may return fewer, which the callers assert; agents at
        // indexes 3 and 7 give {4, 8}.
        QList<int> Found;
        for (int I = 0; I < Dir.size() && Found.size() < Count; ++I)
            if (Dir[I].Company.compare(Company, Qt::CaseInsensitive) == 0)
                Found << I + 1;
        return Found;
    }

    QString RoleCode(bool CanUsers, bool CanApprove, bool CanTest)
    {
        // The first role with exactly these three permissions, or an empty string when none has
        // them.
        for (const TClientRole &R : Window->Conn()->Roles())
            if (R.CanUsers == CanUsers && R.CanApprove == CanApprove && R.CanTest == CanTest)
                return R.Code;
        return QString();
    }

    void CreateUser(const QString &Name, const QString &Role, const QString &Company, const QString &Agents)
    {
        TClientUser U;
        U.Name = Name;
        U.FullName = Name + " Example";
        U.Company = Company;
        U.Role = Role;
        U.Agents = Agents;
        // Saved through the admin's own connection before the tab is shown and read; this password
        // is the one a later sign-in attempt uses.
        Window->Conn()->SaveUser(U, true, "Initial-pass-1");
    }

    // A connection of the user's own, as another desktop would hold it.
    std::unique_ptr<TLabConnection> OtherDesk(const QString &User, const QString &Password)
    {
        // A separate connection, so the window's session is untouched; the tests expect a refused
        // sign-in to throw ELabError out of here.
        auto Conn = std::make_unique<TLabConnection>(BaseUrl());
        Conn->Login(User, Password);
        return Conn;
    }
};

TEST_F(Users, AddAUserWithAgentsInDirectoryOrder)
{
    ASSERT_TRUE(SignInAs("admin"));
    ShowTab(Window->tsUsers);
    Settle();
    EXPECT_EQ(StatusLine(), QString("%1 users").arg(Window->tsUsers->lvUsers->topLevelItemCount()));
    const QList<TClientAgent> Dir = Window->Conn()->AgentsDirectory();
    // 1-based, as the agents field takes ticks: Dir[Two[0] - 1] is the agent itself.
    const QList<int> Two = PositionsOf(Dir, Acme, 2);
    ASSERT_EQ(Two.size(), 2);
    const QList<int> Boreal = PositionsOf(Dir, "Borealis Tanks", 1);
    ASSERT_EQ(Boreal.size(), 1);
    QString LabName;
    // The role the Add form is expected to offer by default.
    for (const TClientRole &R : Window->Conn()->Roles())
        if (R.Code.compare("lab", Qt::CaseInsensitive) == 0)
            LabName = R.Name;

    QStringList Seen;
    // The script runs when the click below opens the form, so its findings are kept in Seen and
    // checked after the click.
    ScriptForm([&](TFieldsForm &Form) {
        EXPECT_EQ(Form.windowTitle(), "Add user");
        const QList<TField> F = Form.CurrentFields();
        QStringList Captions;
        for (const TField &Field : F)
            Captions << Field.Caption;
        // A session of all companies names the new user's company: empty would mean all of them.
        EXPECT_EQ(Captions, (QStringList{"User name (to sign in)", "Full name", "Role", "Ekovars", "Password",
                                         "Password again", "Company"}));
        EXPECT_EQ(F[2].Value, LabName);
        EXPECT_EQ(F[3].Picks, AgentsPicks(Dir));
        Form.SetInputText(0, "jsmith");
        Form.SetInputText(1, "John Smith");
        Form.SetInputText(6, Acme);
        // The status names one problem at a time, in order. Seven77 has 7 characters, one short of
        // 8; then the repeat differs; then no Ekovar is ticked. Once one is ticked, only the
        // required mark is left.
        Form.SetInputText(4, "Seven77");
        Form.SetInputText(5, "Seven77");
        Seen << Form.StatusText();
        Form.SetInputText(4, "Long-enough-1");
        Form.SetInputText(5, "Long-enough-2");
        Seen << Form.StatusText();
        Form.SetInputText(5, "Long-enough-1");
        Seen << Form.StatusText();
        // The administrator of all companies may give any company's agent.
        Form.SetInputText(3, QString::number(Boreal[0]));
        Seen << Form.StatusText();
        // Ticked in reverse: what is stored follows the directory.
        Form.SetInputText(3, QString("%1,%2").arg(Two[1]).arg(Two[0]));
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsUsers->btnUserAdd->click();
    Settle();
    EXPECT_EQ(Seen, (QStringList{"Password: at least 8 characters.", "The password and its repeat differ.",
                                 "Ekovars: tick at least one (or all of the company).", "* required"}));
    ASSERT_GE(RowOf(Window->tsUsers->lvUsers, "jsmith"), 0);
    // Stored in directory order whatever the order ticked, hence Two[0] before Two[1].
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "jsmith", uAgents),
              QString("%1, %2").arg(Dir[Two[0] - 1].AgentId).arg(Dir[Two[1] - 1].AgentId));
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "jsmith", uFullName), "John Smith");
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "jsmith", uCompany), Acme);
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "jsmith", uRole), LabName);
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "jsmith", uState), "active");
    // Signing in from another desk proves the password was stored.
    EXPECT_NO_THROW(OtherDesk("jsmith", "Long-enough-1"));
}

TEST_F(Users, EditingShowsTheStoredAgentsAndKeepsTheRole)
{
    ASSERT_TRUE(SignInAs("admin"));
    const QString Approver = RoleCode(false, true, true);
    ASSERT_FALSE(Approver.isEmpty());
    CreateUser("allof", Approver, Acme, "*");
    ShowTab(Window->tsUsers);
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, "allof"));
    // Read from the list before editing, so the form and the list are checked against what was
    // shown rather than against a role name.
    const QString RoleShown = Cell(Window->tsUsers->lvUsers, "allof", uRole);

    ScriptForm([&](TFieldsForm &Form) {
        EXPECT_EQ(Form.windowTitle(), "Edit user allof");
        const QList<TField> F = Form.CurrentFields();
        // Editing offers only full name, role and Ekovars; "0" is the all-of-company pick that "*"
        // was stored as.
        ASSERT_EQ(F.size(), 3);
        EXPECT_EQ(F[0].Value, "allof Example");
        EXPECT_EQ(F[1].Value, RoleShown);
        EXPECT_EQ(F[2].Value, "0");
        Form.SetInputText(0, "Alice Allof");
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsUsers->btnUserEdit->click();
    Settle();
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "allof", uFullName), "Alice Allof");
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "allof", uRole), RoleShown);
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "allof", uAgents), "all Ekovars");
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "allof", uCompany), Acme);
}

// Expected view of one seeded user: the list cell, the edit form's Ekovar picks, and the ticks as
// field value, where 0 is the all-of-company entry and 1 the first agent.
struct TSeededUser
{
    const char *Name;
    QString Agents;    // as the list shows them
    QStringList Picks; // the Ekovars the edit dialog offers
    QString Ticked;
};

TEST_F(Users, ASeededUserShowsAndEditsOnlyTheEkovarsOfTheirCompany)
{
    const QString All = "All Ekovars of the company";
    const TSeededUser Cases[] = {
        {"lab",
         "101, 102, 103",
         {All, "101  -  Bay 1 vessel rig", "102  -  Bay 2 vessel rig", "103  -  Field kit A",
          "104  -  Field kit B (microphone)"},
         "1,2,3"},
        {"lab2",
         "all Ekovars",
         {All, "201  -  Tank farm north", "202  -  Tank farm south", "203  -  Workshop"},
         "0"},
    };
    // The administrator's session spans all companies: the directory holds every company's Ekovars.
    ASSERT_TRUE(SignInAs("admin"));
    ShowTab(Window->tsUsers);
    Settle();
    for (const TSeededUser &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Cell(Window->tsUsers->lvUsers, C.Name, uAgents), C.Agents);
        ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, C.Name));
        QList<TField> Offered;
        ScriptForm([&](TFieldsForm &Form) {
            Offered = Form.CurrentFields();
            // Cancel, so looking saves nothing; Offered carries the fields out of the script.
            Form.PressCancel();
        });
        Window->tsUsers->btnUserEdit->click();
        Settle();
        // Checked after the click, since the script runs inside it.
        ASSERT_EQ(Offered.size(), 3);
        EXPECT_EQ(Offered[2].Picks, C.Picks);
        EXPECT_EQ(Offered[2].Value, C.Ticked);
    }
}

TEST_F(Users, ResetPasswordForcesAChangeAtTheNextSignIn)
{
    ASSERT_TRUE(SignInAs("admin"));
    ShowTab(Window->tsUsers);
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, "lab"));
    QStringList Seen;
    ScriptForm([&](TFieldsForm &Form) {
        EXPECT_EQ(Form.windowTitle(), "Reset password of lab");
        EXPECT_EQ(Form.CurrentFields()[0].Hint, "at least 8 characters; tell it to lab");
        Form.SetInputText(0, "Temp-pass-77");
        Form.SetInputText(1, "Temp-pass-78");
        Seen << Form.StatusText();
        Form.SetInputText(1, "Temp-pass-77");
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->tsUsers->btnUserPassword->click();
    Settle();
    EXPECT_EQ(Seen, QStringList{"The password and its repeat differ."});
    EXPECT_EQ(Seam.Texts(TKind::Information),
              QStringList{"The temporary password of lab is set. Tell it to the user: at their next sign-in "
                          "Corvane asks them to choose their own."});
    const auto Desk = OtherDesk("lab", "Temp-pass-77");
    // The temporary password signs in but flags the session to change it, and the seed password no
    // longer signs in.
    EXPECT_TRUE(Desk->Session().MustChange);
    EXPECT_THROW(OtherDesk("lab", SeedPassword()), ELabError);
}

TEST_F(Users, DisableEndsTheOpenSessionEnableAsksNothing)
{
    // Opened before the admin acts, so the test sees an existing session end, not only a new
    // sign-in refused.
    const auto Viewer = OtherDesk("viewer", SeedPassword());
    EXPECT_NO_THROW(Viewer->TestService().Tests());
    ASSERT_TRUE(SignInAs("admin"));
    ShowTab(Window->tsUsers);
    Settle();

    ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, "viewer"));
    EXPECT_EQ(a11y::PlainCaption(Window->tsUsers->btnUserDisable->text()), "Disable");
    // No leaves the user active; the same question is asked again for Yes, so two confirmations
    // are expected.
    Seam.QueueAnswer(TAnswer::No);
    Window->tsUsers->btnUserDisable->click();
    Settle();
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "viewer", uState), "active");
    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsUsers->btnUserDisable->click();
    Settle();
    const QString Question = "Disable viewer? They cannot sign in until enabled again; an open session ends "
                             "with their next action.";
    EXPECT_EQ(Seam.Texts(TKind::Confirmation), (QStringList{Question, Question}));
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "viewer", uState), "disabled");
    // try/catch rather than EXPECT_THROW, to check that the status is 401.
    try {
        Viewer->TestService().Tests();
        ADD_FAILURE() << "a disabled user's session still answers";
    } catch (const ELabError &E) {
        EXPECT_EQ(E.Status, 401);
    }

    ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, "viewer"));
    EXPECT_EQ(a11y::PlainCaption(Window->tsUsers->btnUserDisable->text()), "Enable");
    // Enable must add no box: the count before and after must match.
    const qsizetype Boxes = Seam.Boxes.size();
    Window->tsUsers->btnUserDisable->click();
    Settle();
    EXPECT_EQ(Seam.Boxes.size(), Boxes);
    EXPECT_EQ(Cell(Window->tsUsers->lvUsers, "viewer", uState), "active");
    EXPECT_NO_THROW(OtherDesk("viewer", SeedPassword()));
}

TEST_F(Users, DeleteAsksFirstWithNoTheDefaultAndOneselfIsToldNotAsked)
{
    ASSERT_TRUE(SignInAs("admin"));
    CreateUser("leaver", RoleCode(false, false, false), Acme, "*");
    ShowTab(Window->tsUsers);
    Settle();
    ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, "admin"));
    // Yes is queued so that a confirmation, if one were asked, would delete; the test then expects
    // no confirmation and the admin row still there.
    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsUsers->btnUserDelete->click();
    Settle();
    EXPECT_TRUE(Seam.Texts(TKind::Confirmation).isEmpty());
    EXPECT_EQ(Seam.Texts(TKind::Information),
              QStringList{"You cannot delete your own account: ask another user who manages users."});
    EXPECT_TRUE(Seam.Texts(TKind::Warning).isEmpty());
    EXPECT_TRUE(Seam.Texts(TKind::Error).isEmpty());
    EXPECT_GE(RowOf(Window->tsUsers->lvUsers, "admin"), 0);
    // Cleared so that the checks below cover only the leaver's confirmations.
    Seam.Clear();

    ASSERT_TRUE(SelectRow(Window->tsUsers->lvUsers, "leaver"));
    Seam.QueueAnswer(TAnswer::No);
    Window->tsUsers->btnUserDelete->click();
    Settle();
    EXPECT_GE(RowOf(Window->tsUsers->lvUsers, "leaver"), 0);
    Seam.QueueAnswer(TAnswer::Yes);
    Window->tsUsers->btnUserDelete->click();
    Settle();
    EXPECT_EQ(RowOf(Window->tsUsers->lvUsers, "leaver"), -1);
    EXPECT_EQ(Seam.Texts(TKind::Confirmation).last(),
              "Delete user leaver? Approvals they made keep their name. To stop them signing in for a while, "
              "Disable is enough.");
    // Each box since the clear must use the NoYes buttons.
    for (const TScriptedSeam::TShownBox &B : Seam.Boxes)
        EXPECT_EQ(B.Buttons, TUserSeam::TButtons::NoYes);
    EXPECT_THROW(OtherDesk("leaver", "Initial-pass-1"), ELabError);
}

TEST_F(Users, RolesTabShowsPermissionsAndKinds)
{
    ASSERT_TRUE(SignInAs("admin"));
    ShowTab(Window->tsRoles);
    Settle();
    const QList<TClientRole> Roles = Window->Conn()->Roles();
    // lvRoles is reached through tsUsers; it must hold one row per role the connection returns.
    ASSERT_EQ(Window->tsUsers->lvRoles->topLevelItemCount(), Roles.size());
    const int Lab = RowOf(Window->tsUsers->lvRoles, "lab");
    ASSERT_GE(Lab, 0);
    const QTreeWidgetItem *Row = Window->tsUsers->lvRoles->topLevelItem(Lab);
    EXPECT_EQ((QStringList{Row->text(2), Row->text(3), Row->text(4), Row->text(5)}),
              (QStringList{"yes", "-", "-", "built in"}));
    // Column 6 of the lab row must be right-aligned, and showing the tab must select no role.
    EXPECT_TRUE(Row->textAlignment(6) & Qt::AlignRight);
    EXPECT_TRUE(Window->tsUsers->lvRoles->selectedItems().isEmpty());
    // The status line counts the roles, and a read of the tests list behind the tab leaves it so.
    const QString Count = QString("%1 roles").arg(Roles.size());
    EXPECT_EQ(StatusLine(), Count);
    Window->tsTests->LoadTests();
    Settle();
    EXPECT_EQ(StatusLine(), Count);
}

} // namespace
