/*
 * A page with two lists, the users and the roles, and buttons to add, edit, reset the password of,
 * disable or enable, and delete a user. Every server exchange goes through FHost.Call with a
 * lambda run on the connection and a handler for its answer. The lists are read with the IfChanged
 * calls, and a NotModified answer keeps the rows already held once a list has been read
 * (FUsersRead, FRolesRead). FRoles serves both the roles tab and the user dialog's role names;
 * FRolesShown tells whether lvRoles already shows the current FRoles. User commands end by
 * reloading the users, and SignedOut clears both lists and all three flags.
 */
#include "UsersPage.h"

#include "CountText.h"

#include "AgentsText.h"
#include "CorvaneDialogs.h"
#include "FieldHelpers.h"
#include "ListViews.h"
#include "PageHost.h"
#include "UserSeam.h"
#include "WindowState.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// True flags read "yes" and false ones a dash, so a column of permissions shows the granted ones
// at a glance.
QString YesOrDash(bool Value)
{
    return Value ? QCoreApplication::translate("TUsersPage", "yes") : QStringLiteral("-");
}

// The order of these columns is the order of the texts LoadUsers passes to SetRowTexts; adding or
// moving one means changing both.
const QList<TListColumn> UserColumns = {
    {QT_TRANSLATE_NOOP("Columns", "User"), 120, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Full name"), 180, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Role"), 190, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Company"), 180, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Ekovars"), 110, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "State"), 70, false, "disabled"},
    {QT_TRANSLATE_NOOP("Columns", "Last sign-in (UTC)"), 140, false, "2026-12-31T23:59:59"},
    {QT_TRANSLATE_NOOP("Columns", "Created (UTC)"), 140, false, "2026-12-31T23:59:59"},
};

// Column order matches the texts ShowRoles passes to SetRowTexts for each role.
const QList<TListColumn> RoleColumns = {
    {QT_TRANSLATE_NOOP("Columns", "Code"), 90, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Name"), 220, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Tests"), 60, false, "yes"},
    {QT_TRANSLATE_NOOP("Columns", "Approve"), 70, false, "yes"},
    {QT_TRANSLATE_NOOP("Columns", "Users"), 60, false, "yes"},
    {QT_TRANSLATE_NOOP("Columns", "Kind"), 70, false, "built in"},
    {QT_TRANSLATE_NOOP("Columns", "Users (yours)"), 90, true, "999"},
};

} // namespace

TUsersPage::TUsersPage(IPageHost &Host, QWidget *Parent) : QWidget(Parent), FHost(Host)
{
    Build();
}

void TUsersPage::Build()
{
    // Page first stands for the users page itself, then for FRolesTab, so both tabs are built with
    // the same layout, button-bar and list helpers.
    QWidget *Page = this;
    NewPageLayout(Page);
    btnUsersRefresh = new QPushButton(tr("Refresh"));
    btnUserAdd = new QPushButton(tr("Add..."));
    btnUserEdit = new QPushButton(tr("Edit..."));
    btnUserPassword = new QPushButton(tr("Reset password..."));
    btnUserDisable = new QPushButton(tr("Disa&ble"));
    btnUserDelete = new QPushButton(tr("Delete"));
    NewButtonBar(Page,
                 {btnUsersRefresh, btnUserAdd, btnUserEdit, btnUserPassword, btnUserDisable, btnUserDelete});
    lvUsers = NewListView(Page, UserColumns);
    lvUsers->setAccessibleName(QCoreApplication::translate("TUsersPage", "Users"));
    Page->layout()->addWidget(lvUsers);

    connect(btnUsersRefresh, &QPushButton::clicked, this, [this] { LoadUsers(); });
    connect(btnUserAdd, &QPushButton::clicked, this, [this] { EditUser(TClientUser(), true); });
    connect(btnUserEdit, &QPushButton::clicked, this, [this] { btnUserEditClick(); });
    connect(btnUserPassword, &QPushButton::clicked, this, [this] { btnUserPasswordClick(); });
    connect(btnUserDisable, &QPushButton::clicked, this, [this] { btnUserDisableClick(); });
    connect(btnUserDelete, &QPushButton::clicked, this, [this] { btnUserDeleteClick(); });
    connect(lvUsers, &QTreeWidget::itemSelectionChanged, this, [this] { FHost.UpdateButtons(); });
    // Enter (or a double-click) on a row opens it for editing, as "Edit..." does.
    connect(lvUsers, &QTreeWidget::itemActivated, this, [this] {
        // The edit button is enabled only for a selected row while signed in, so activating a row
        // otherwise does nothing.
        if (btnUserEdit->isEnabled())
            btnUserEditClick();
    });
    btnUserEdit->setToolTip(tr("Edit the selected user (Enter)"));

    FRolesTab = new QWidget;
    Page = FRolesTab;
    NewPageLayout(Page);
    btnRolesRefresh = new QPushButton(tr("Refresh"));
    NewButtonBar(Page, {btnRolesRefresh});
    lvRoles = NewListView(Page, RoleColumns);
    lvRoles->setAccessibleName(QCoreApplication::translate("TUsersPage", "Roles"));
    Page->layout()->addWidget(lvRoles);

    connect(btnRolesRefresh, &QPushButton::clicked, this, [this] { ShowRoles(); });
    connect(lvRoles, &QTreeWidget::itemSelectionChanged, this, [this] { FHost.UpdateButtons(); });

    const std::pair<QObject *, const char *> Controls[] = {
        {btnUsersRefresh, "btnUsersRefresh"},
        {btnUserAdd, "btnUserAdd"},
        {btnUserEdit, "btnUserEdit"},
        {btnUserPassword, "btnUserPassword"},
        {btnUserDisable, "btnUserDisable"},
        {btnUserDelete, "btnUserDelete"},
        {lvUsers, "lvUsers"},
        {btnRolesRefresh, "btnRolesRefresh"},
        {lvRoles, "lvRoles"},
    };
    // Each button and list gets the name given beside it in the table above.
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));
}

void TUsersPage::BuildKeys()
{
    AddShortcut(btnUsersRefresh, QKeySequence(Qt::Key_F5));
    AddShortcut(btnRolesRefresh, QKeySequence(Qt::Key_F5));
    AddShortcut(btnUserDelete, QKeySequence(QKeySequence::Delete));
}

QList<QHeaderView *> TUsersPage::Headers() const
{
    return {lvUsers->header(), lvRoles->header()};
}

void TUsersPage::SignedOut()
{
    lvUsers->clear();
    lvRoles->clear();
    FUsers.clear();
    FRoles.clear();
    // Clearing the read flags makes the next read take the server's rows even if it answers
    // NotModified, and the next ShowRoles redraw its list.
    FUsersRead = FRolesRead = FRolesShown = false;
}

int TUsersPage::SelectedUserRow() const
{
    return SelectedRow(lvUsers);
}

void TUsersPage::UpdateButtons()
{
    const bool SignedIn = FHost.SignedIn();
    const int Row = SelectedUserRow();
    // A selected row counts only if it indexes FUsers, so the buttons that act on a user are
    // disabled when no row, or a row beyond the list read, is selected.
    const bool UserSel = SignedIn && Row >= 0 && Row < FUsers.size();
    btnUsersRefresh->setEnabled(SignedIn);
    btnRolesRefresh->setEnabled(SignedIn);
    // Adding needs the session's CanUsers right; the buttons that act on a selected user depend
    // only on the selection.
    btnUserAdd->setEnabled(SignedIn && FHost.Session().CanUsers);
    for (QWidget *W : {btnUserEdit, btnUserPassword, btnUserDisable, btnUserDelete})
        W->setEnabled(UserSel);
    // For a disabled user the same button enables; both texts keep "b" as the mnemonic.
    btnUserDisable->setText(UserSel && FUsers[Row].Disabled ? tr("Ena&ble") : tr("Disa&ble"));
}

void TUsersPage::LoadRolesList(std::function<void()> After)
{
    FHost.Call(
        TCallKind::Quiet, [](TLabConnection &C) { return C.RolesIfChanged(); },
        [this](TListRead<TClientRole> Read) {
            // A NotModified answer is trusted only once a list has been read; before that its Rows
            // are taken as they come.
            if (Read.NotModified && FRolesRead)
                return;
            FRoles = std::move(Read.Rows);
            FRolesRead = true;
            // New roles arrived, so the roles tab must be redrawn by the next ShowRoles.
            FRolesShown = false;
        },
        std::move(After));
}

void TUsersPage::LoadUsers()
{
    // The roles are read along with the users so that the edit dialog has role names; it runs as a
    // quiet call of its own.
    LoadRolesList();
    FHost.Call(
        TCallKind::Read, [](TLabConnection &C) { return C.UsersIfChanged(); },
        [this](TListRead<TClientUser> Read) {
            const auto Count = [this] {
                FHost.SetStatus(
                    CountText(FUsers.size(), tr("%n user(s)", nullptr, CountForm(FUsers.size()))));
            };
            // An unchanged list is not redrawn, but the count is still said on the status line.
            if (Read.NotModified && FUsersRead) {
                Count();
                return;
            }
            FUsers = std::move(Read.Rows);
            FUsersRead = true;
            QStringList Keys;
            for (const TClientUser &u : std::as_const(FUsers))
                Keys << u.Name;
            // Repainting is held off while the rows are matched by user name and filled from
            // FUsers, so the list redraws once.
            lvUsers->setUpdatesEnabled(false);
            SyncListRows(lvUsers, UserColumns, Keys, [this](QTreeWidgetItem *Item, int Index) {
                const TClientUser &u = FUsers[Index];
                SetRowTexts(Item, {u.Name, u.FullName, u.RoleName, u.Company, AgentsShown(u.Agents),
                                   u.Disabled ? tr("disabled") : tr("active"), u.LastLoginUtc, u.CreatedUtc});
            });
            lvUsers->setUpdatesEnabled(true);
            FHost.UpdateButtons();
            Count();
        });
}

void TUsersPage::ShowRoles()
{
    // LoadRolesList's read, with the count said only for a list that came: after a failed read the
    // status line tells why, and the last list read is shown again.
    FHost.Call(
        TCallKind::Quiet, [](TLabConnection &C) { return C.RolesIfChanged(); },
        [this](TListRead<TClientRole> Read) {
            if (!(Read.NotModified && FRolesRead)) {
                FRoles = std::move(Read.Rows);
                FRolesRead = true;
                FRolesShown = false;
            }
            FHost.SetStatus(CountText(FRoles.size(), tr("%n role(s)", nullptr, CountForm(FRoles.size()))));
        },
        [this] {
            // Redraws only when new roles came or the list was cleared, so pressing Refresh on an
            // unchanged list leaves the rows and selection as they are.
            if (FRolesShown)
                return;
            FRolesShown = true;
            QStringList Keys;
            for (const TClientRole &r : std::as_const(FRoles))
                Keys << r.Code;
            lvRoles->setUpdatesEnabled(false);
            SyncListRows(lvRoles, RoleColumns, Keys, [this](QTreeWidgetItem *Item, int Index) {
                const TClientRole &r = FRoles[Index];
                SetRowTexts(Item, {r.Code, r.Name, YesOrDash(r.CanTest), YesOrDash(r.CanApprove),
                                   YesOrDash(r.CanUsers), r.BuiltIn ? tr("built in") : tr("own"),
                                   QString::number(r.UserCount)});
            });
            lvRoles->setUpdatesEnabled(true);
            FHost.UpdateButtons();
        });
}

bool TUsersPage::SelectedUser(TClientUser &U) const
{
    const int index = SelectedUserRow();
    // No selection, or a row beyond FUsers, leaves U untouched and returns false.
    if (index < 0 || index >= FUsers.size())
        return false;
    U = FUsers[index];
    return true;
}

// Codes are matched in any letter case; a code no role has is returned as it stands, so it still
// has a text to show.
QString TUsersPage::RoleName(const QString &Code) const
{
    for (const TClientRole &r : FRoles)
        if (r.Code.compare(Code, Qt::CaseInsensitive) == 0)
            return r.Name;
    return Code;
}

void TUsersPage::btnUserEditClick()
{
    TClientUser U;
    if (SelectedUser(U))
        EditUser(U, false);
}

void TUsersPage::EditUser(const TClientUser &U, bool IsNew)
{
    // U and IsNew are captured by value, so the dialog edits the user as selected when the button
    // was pressed, even if FUsers is reloaded meanwhile.
    const auto Open = [this, U, IsNew] {
        FHost.Call(
            TCallKind::Command, [](TLabConnection &C) { return C.AgentsDirectory(); },
            [this, U, IsNew](QList<TClientAgent> Dir) { EditUserWith(U, IsNew, Dir); });
    };
    // With no roles held yet, the roles are read first and the agent directory is asked for
    // afterwards.
    if (FRoles.isEmpty())
        LoadRolesList(Open);
    else
        Open();
}

void TUsersPage::EditUserWith(const TClientUser &U, bool IsNew, const QList<TClientAgent> &AllAgents)
{
    const QString SessionCompany = FHost.Session().Company;
    // A user works only with the Ekovars of their own company; a new user of a session of all
    // companies has none yet, so every Ekovar is offered and Tavrin checks the choice.
    const QString UserCompany = IsNew ? SessionCompany : U.Company;
    QList<TClientAgent> Dir;
    // An empty company keeps every agent; otherwise only agents of the user's company, in any
    // letter case, are offered.
    for (const TClientAgent &a : AllAgents)
        if (UserCompany.isEmpty() || a.Company.compare(UserCompany, Qt::CaseInsensitive) == 0)
            Dir << a;
    // Every company seen among users and agents, passed to the company field and KnownCompany;
    // repeats are not removed here.
    QStringList Companies;
    for (const TClientUser &u : std::as_const(FUsers))
        Companies << u.Company;
    for (const TClientAgent &a : AllAgents)
        Companies << a.Company;
    // A copy of the roles is captured by the check and commit lambdas, so they use the list the
    // dialog was opened with.
    const QList<TClientRole> Roles = FRoles;

    QStringList roleNames;
    for (const TClientRole &r : Roles)
        roleNames << r.Name;
    // A stored code that no role has stays choosable under its own text, so that opening and saving
    // the user does not quietly hand them the first role of the list.
    bool codeKnown = false;
    for (const TClientRole &r : Roles)
        codeKnown = codeKnown || r.Code.compare(U.Role, Qt::CaseInsensitive) == 0;
    // Only for an existing user whose code matches none of the roles read; with no roles the field
    // takes the code as typed.
    if (!IsNew && !Roles.isEmpty() && !codeKnown && !U.Role.isEmpty())
        roleNames << U.Role;
    QString roleStart;
    if (IsNew) {
        // A new user starts with the first role whose code is "lab" in any letter case; with none,
        // roleStart stays empty and roleShown below falls to the first name.
        for (const TClientRole &r : Roles)
            if (roleStart.isEmpty() && r.Code.compare(QLatin1String("lab"), Qt::CaseInsensitive) == 0)
                roleStart = r.Name;
    } else {
        roleStart = RoleName(U.Role);
    }

    QList<TField> fields;
    if (IsNew)
        fields << TField::Edit(tr("User name (to sign in)"), QString(), tr("no spaces, e.g. jsmith"), true)
                      .Named(QStringLiteral("name"));
    fields << TField::Edit(tr("Full name"), U.FullName, tr("as printed on reports, e.g. John Smith"), true)
                  .Named(QStringLiteral("fullName"));
    fields << TField::Pick(tr("Role"), roleStart, roleNames, true, true).Named(QStringLiteral("role"));
    fields << TField::Choices(tr("Ekovars"), AgentsPicks(Dir),
                              IsNew ? QString() : AgentsTicked(U.Agents, Dir), false)
                  .Named(QStringLiteral("agents"));
    if (IsNew)
        fields << PasswordPair(tr("Password"), tr("at least %1 characters; tell it to the user"));
    // A user made by a session of all companies needs one: an empty company means all companies.
    if (IsNew && SessionCompany.isEmpty())
        fields << CompanyField(Companies);
    // What the role field shows when the dialog opens, as the form resolves a fixed list's value.
    QString roleShown = roleStart;
    // If roleStart is "lab technician" and the list holds "Lab Technician", roleShown takes the
    // list's spelling; with no match the first name. Commit compares against this to tell an
    // untouched field.
    if (!roleNames.isEmpty()) {
        const auto match = std::find_if(roleNames.begin(), roleNames.end(), [&](const QString &n) {
            return n.compare(roleStart, Qt::CaseInsensitive) == 0;
        });
        roleShown = match != roleNames.end() ? *match : roleNames.first();
    }

    // Returns the first problem as text for the form, or an empty string when the fields may be
    // saved.
    const TFieldsCheck check = [=](const QList<TField> &F) -> QString {
        if (IsNew) {
            const QString Pair = PasswordPairCheck(F, tr("The password and its repeat differ."));
            if (!Pair.isEmpty())
                return Pair;
        }
        const QList<int> ticked =
            TickedPositions(FieldValue(F, QStringLiteral("agents")), int(Dir.size()) + 1);
        if (ticked.isEmpty())
            return tr("Ekovars: tick at least one (or all of the company).");
        // A session of all companies may hand out any company's agents; the server still checks them.
        if (!SessionCompany.isEmpty())
            for (int p : ticked) {
                // The all-of-company entry is not one agent, so there is no company to compare.
                if (p == 0)
                    continue;
                const TClientAgent &a = Dir[p - 1];
                if (a.Company.compare(SessionCompany, Qt::CaseInsensitive) != 0)
                    return tr("Ekovar %1 belongs to %2, not to %3.")
                        .arg(a.AgentId)
                        .arg(a.Company, SessionCompany);
            }
        // Only a new user is blocked without roles; an edited user's role field then holds the
        // code as text and is saved as typed.
        if (IsNew && Roles.isEmpty())
            return tr("Role: the roles could not be read; press Cancel and try again later.");
        return QString();
    };
    const auto commit = FHost.CommitStep([=](const QList<TField> &F, QString &) -> IPageHost::TWork {
        // Starts from the user as opened, so fields the form does not show are saved unchanged.
        TClientUser saved = U;
        if (IsNew)
            saved.Name = FieldValue(F, QStringLiteral("name"));
        saved.FullName = FieldValue(F, QStringLiteral("fullName"));
        const QString chosen = FieldValue(F, QStringLiteral("role"));
        if (Roles.isEmpty()) {
            // Without roles the field is an edit box holding the code itself.
            saved.Role = chosen;
        } else if (!IsNew && chosen == roleShown) {
            saved.Role = U.Role;
        } else {
            // A name that no role has leaves a new user with an empty code and an edited user with
            // the one stored.
            saved.Role = IsNew ? QString() : U.Role;
            for (const TClientRole &r : Roles)
                if (r.Name == chosen) {
                    saved.Role = r.Code;
                    break;
                }
        }
        saved.Agents = AgentsTextFromTicked(FieldValue(F, QStringLiteral("agents")), Dir);
        if (HasField(F, CompanyKey))
            saved.Company = KnownCompany(FieldValue(F, CompanyKey), Companies);
        // Only a new user's form holds a password field; edits save an empty one.
        const QString Password = IsNew ? FieldValue(F, PasswordKey) : QString();
        return [saved, IsNew, Password](TLabConnection &C) { C.SaveUser(saved, IsNew, Password); };
    });
    const QString title = IsNew ? tr("Add user") : tr("Edit user %1").arg(U.Name);
    // When ExecuteAsync returns true the users are read again to show the change.
    if (TFieldsForm::ExecuteAsync({"frmUser", title}, fields, tr("Save"), check, commit,
                                  FHost.DialogParent()))
        LoadUsers();
}

void TUsersPage::btnUserPasswordClick()
{
    TClientUser U;
    if (!SelectedUser(U))
        return;
    // The first %1 is put back as "%1", so the hint keeps a %1 placeholder as the Add form's hint
    // does, and %2 becomes the user's name.
    QList<TField> fields = PasswordPair(
        tr("New password"), tr("at least %1 characters; tell it to %2").arg(QStringLiteral("%1"), U.Name));
    const TFieldsCheck check = [](const QList<TField> &F) -> QString {
        return PasswordPairCheck(F, tr("The password and its repeat differ."));
    };
    const auto commit =
        FHost.CommitStep([Name = U.Name](const QList<TField> &F, QString &) -> IPageHost::TWork {
            // The name is taken when the dialog opens, the password when the commit step runs.
            return [Name, Password = FieldValue(F, PasswordKey)](TLabConnection &C) {
                C.SetPassword(Name, Password);
            };
        });
    if (!TFieldsForm::ExecuteAsync({"frmResetPassword", tr("Reset password of %1").arg(U.Name)}, fields,
                                   tr("Set password"), check, commit, FHost.DialogParent()))
        return;
    // Shown only after ExecuteAsync returned true; a cancelled form returns above.
    Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Information,
                      tr("The temporary password of %1 is set. Tell it to the user: at their next sign-in "
                         "Corvane asks them to choose their own.")
                          .arg(U.Name),
                      TUserSeam::TButtons::Ok);
}

void TUsersPage::btnUserDisableClick()
{
    TClientUser U;
    if (!SelectedUser(U))
        return;
    // Only disabling asks first; enabling a disabled user goes ahead without a question.
    if (!U.Disabled && !FHost.Confirm(tr("Disable %1? They cannot sign in until enabled again; an open "
                                         "session ends with their next action.")
                                          .arg(U.Name)))
        return;
    // The whole record from FUsers is saved again with only Disabled flipped, then the list is
    // reloaded to show the new state.
    U.Disabled = !U.Disabled;
    FHost.Call(
        TCallKind::Command, [U](TLabConnection &C) { C.SaveUser(U, false, QString()); },
        [this] { LoadUsers(); });
}

void TUsersPage::btnUserDeleteClick()
{
    TClientUser U;
    if (!SelectedUser(U))
        return;
    // The signed-in user is compared in any letter case, so their own account cannot be deleted
    // under another spelling.
    if (U.Name.compare(FHost.Session().User, Qt::CaseInsensitive) == 0) {
        Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Information,
                          tr("You cannot delete your own account: ask another user who manages "
                             "users."),
                          TUserSeam::TButtons::Ok);
        return;
    }
    if (!FHost.Confirm(tr("Delete user %1? Approvals they made keep their name. To stop them signing in "
                          "for a while, Disable is enough.")
                           .arg(U.Name),
                       true))
        return;
    FHost.Call(
        TCallKind::Command, [Name = U.Name](TLabConnection &C) { C.DeleteUser(Name); },
        [this] { LoadUsers(); });
}
