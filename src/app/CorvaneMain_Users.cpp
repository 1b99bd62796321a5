/*
 * Builds the Users and Roles pages and runs their actions. Each page is a button bar above a list.
 * User and role rows come from FConn and are cached in FUsers and FRoles. A list row's index is
 * used directly as an index into FUsers, so the rows must be added in FUsers order. Add, edit and
 * password reset open a TFieldsForm whose check callback validates the form and whose commit
 * callback saves. LoadUsers runs again after each successful change.
 */
#include "CorvaneMain.h"

#include "AgentsText.h"
#include "CorvaneDialogs.h"
#include "UserSeam.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Widths are applied by position. If there are fewer widths than captions, the remaining columns
// keep their default width. The last section does not stretch, so the given widths hold.
QTreeWidget *NewUsersListView(QWidget *Parent, const QStringList &Captions, const QList<int> &Widths)
{
    auto *lv = new QTreeWidget(Parent);
    lv->setRootIsDecorated(false);
    lv->setUniformRowHeights(true);
    lv->setSelectionMode(QAbstractItemView::SingleSelection);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setAllColumnsShowFocus(true);
    lv->header()->setStretchLastSection(false);
    lv->setColumnCount(int(Captions.size()));
    lv->setHeaderLabels(Captions);
    for (int i = 0; i < Widths.size(); ++i)
        lv->setColumnWidth(i, Widths[i]);
    return lv;
}

// Each button is reparented into a 40 px panel. The trailing stretch keeps the buttons packed at
// the left.
QWidget *NewBar(QWidget *Page, QVBoxLayout *Layout, const QList<QPushButton *> &Buttons)
{
    auto *pnl = new QWidget(Page);
    pnl->setFixedHeight(40);
    auto *bar = new QHBoxLayout(pnl);
    bar->setContentsMargins(8, 6, 8, 6);
    for (QPushButton *b : Buttons) {
        b->setParent(pnl);
        bar->addWidget(b);
    }
    bar->addStretch(1);
    Layout->addWidget(pnl);
    return pnl;
}

QString YesOrDash(bool Value)
{
    return Value ? QStringLiteral("yes") : QStringLiteral("-");
}

// Shared by the add-user and reset-password forms, whose check callbacks both return it.
const QString SamePassword = QStringLiteral("The password and its repeat differ.");
// Set as MinLen on the first password field only. The repeat field needs no length rule because it
// must equal the first.
constexpr int MinPassword = 8;

} // namespace

// The buttons are created without a parent, and NewBar reparents them. The list's order here is
// their left-to-right order on the bar.
void TfrmCorvane::BuildUsersPage(QWidget *Page)
{
    auto *layout = new QVBoxLayout(Page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    btnUsersRefresh = new QPushButton(QStringLiteral("Refresh"));
    btnUserAdd = new QPushButton(QStringLiteral("Add..."));
    btnUserEdit = new QPushButton(QStringLiteral("Edit..."));
    btnUserPassword = new QPushButton(QStringLiteral("Reset password..."));
    btnUserDisable = new QPushButton(QStringLiteral("Disable"));
    btnUserDelete = new QPushButton(QStringLiteral("Delete"));
    NewBar(Page, layout,
           {btnUsersRefresh, btnUserAdd, btnUserEdit, btnUserPassword, btnUserDisable, btnUserDelete});
    lvUsers = NewUsersListView(
        Page,
        {"User", "Full name", "Role", "Company", "Ekovars", "State", "Last sign-in (UTC)", "Created (UTC)"},
        {120, 180, 190, 180, 110, 70, 140, 140});
    layout->addWidget(lvUsers);

    connect(btnUsersRefresh, &QPushButton::clicked, this, [this] { btnUsersRefreshClick(); });
    connect(btnUserAdd, &QPushButton::clicked, this, [this] { btnUserAddClick(); });
    connect(btnUserEdit, &QPushButton::clicked, this, [this] { btnUserEditClick(); });
    connect(btnUserPassword, &QPushButton::clicked, this, [this] { btnUserPasswordClick(); });
    connect(btnUserDisable, &QPushButton::clicked, this, [this] { btnUserDisableClick(); });
    connect(btnUserDelete, &QPushButton::clicked, this, [this] { btnUserDeleteClick(); });
    connect(lvUsers, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

void TfrmCorvane::BuildRolesPage(QWidget *Page)
{
    auto *layout = new QVBoxLayout(Page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    btnRolesRefresh = new QPushButton(QStringLiteral("Refresh"));
    NewBar(Page, layout, {btnRolesRefresh});
    lvRoles = NewUsersListView(Page, {"Code", "Name", "Tests", "Approve", "Users", "Kind", "Users (yours)"},
                               {90, 220, 60, 70, 60, 70, 90});
    // Right-aligns the header of the user-count column, matching the count cells that ShowRoles
    // right-aligns.
    lvRoles->headerItem()->setTextAlignment(6, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(lvRoles);

    connect(btnRolesRefresh, &QPushButton::clicked, this, [this] { btnRolesRefreshClick(); });
    connect(lvRoles, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

// Reads into a local, so FRoles is replaced only when Guarded returns true. A failed read keeps
// the previous roles, which may be none.
void TfrmCorvane::LoadRolesList()
{
    QList<TClientRole> Rows;
    if (Guarded([&] { Rows = FConn->Roles(); }, true))
        FRoles = Rows;
}

void TfrmCorvane::LoadUsers()
{
    // Roles are refreshed first, so that RoleName and EditUser see current role names.
    LoadRolesList();
    QList<TClientUser> Rows;
    if (!Guarded([&] { Rows = FConn->Users(); }, false))
        return;
    FUsers = Rows;
    // Repainting is held off while the list is cleared and refilled, then turned back on.
    lvUsers->setUpdatesEnabled(false);
    lvUsers->clear();
    QList<QTreeWidgetItem *> items;
    // Rows are added in FUsers order; SelectedUser depends on this to map a list row back to its
    // user.
    for (const TClientUser &u : FUsers)
        items << new QTreeWidgetItem(
            QStringList{u.Name, u.FullName, u.RoleName, u.Company, u.Agents,
                        u.Disabled ? QStringLiteral("disabled") : QStringLiteral("active"), u.LastLoginUtc,
                        u.CreatedUtc});
    lvUsers->addTopLevelItems(items);
    // The selection is cleared so that no selection from before the reload refers to a replaced
    // row. UpdateButtons then runs with nothing selected.
    lvUsers->clearSelection();
    lvUsers->setCurrentItem(nullptr);
    lvUsers->setUpdatesEnabled(true);
    UpdateButtons();
    SetStatus(QStringLiteral("%1 users").arg(FUsers.size()));
}

void TfrmCorvane::ShowRoles()
{
    // Unlike LoadUsers, the list is refilled even when the read fails, showing whatever FRoles
    // still holds.
    LoadRolesList();
    lvRoles->setUpdatesEnabled(false);
    lvRoles->clear();
    QList<QTreeWidgetItem *> items;
    for (const TClientRole &r : FRoles) {
        auto *item = new QTreeWidgetItem(QStringList{
            r.Code, r.Name, YesOrDash(r.CanTest), YesOrDash(r.CanApprove), YesOrDash(r.CanUsers),
            r.BuiltIn ? QStringLiteral("built in") : QStringLiteral("own"), QString::number(r.UserCount)});
        item->setTextAlignment(6, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    lvRoles->addTopLevelItems(items);
    lvRoles->clearSelection();
    lvRoles->setCurrentItem(nullptr);
    lvRoles->setUpdatesEnabled(true);
    UpdateButtons();
}

// Returns false, leaving U untouched, for a negative row or one past FUsers. Otherwise U receives
// that user's entry.
bool TfrmCorvane::SelectedUser(TClientUser &U) const
{
    const int index = SelectedRow(lvUsers);
    if (index < 0 || index >= FUsers.size())
        return false;
    U = FUsers[index];
    return true;
}

// Matches codes case-insensitively. An unknown code comes back unchanged: with no role "qa", "qa"
// is returned.
QString TfrmCorvane::RoleName(const QString &Code) const
{
    for (const TClientRole &r : FRoles)
        if (r.Code.compare(Code, Qt::CaseInsensitive) == 0)
            return r.Name;
    return Code;
}

void TfrmCorvane::btnUsersRefreshClick()
{
    LoadUsers();
}

void TfrmCorvane::btnRolesRefreshClick()
{
    ShowRoles();
}

void TfrmCorvane::btnUserAddClick()
{
    EditUser(TClientUser(), true);
}

void TfrmCorvane::btnUserEditClick()
{
    TClientUser U;
    if (SelectedUser(U))
        EditUser(U, false);
}

void TfrmCorvane::EditUser(const TClientUser &U, bool IsNew)
{
    // Roles are read only when none are cached. If the read fails, Roles below stays empty and the
    // role checks change accordingly.
    if (FRoles.isEmpty())
        LoadRolesList();
    QList<TClientAgent> Dir;
    // The agents directory feeds both the picks and the company check. If it cannot be read, the
    // form is not opened.
    if (!Guarded([&] { Dir = FConn->AgentsDirectory(); }, false))
        return;
    // An empty company turns off the per-agent company check in the check callback.
    const QString SessionCompany = FConn ? FConn->Session().Company : QString();
    // A snapshot taken here, so both callbacks work from the same role list for as long as the
    // dialog is open.
    const QList<TClientRole> Roles = FRoles;

    QStringList roleNames;
    for (const TClientRole &r : Roles)
        roleNames << r.Name;
    // A stored code that no role has stays choosable under its own text, so that opening and saving
    // the user does not quietly hand them the first role of the list.
    bool codeKnown = false;
    for (const TClientRole &r : Roles)
        codeKnown = codeKnown || r.Code.compare(U.Role, Qt::CaseInsensitive) == 0;
    // Example: an existing user with code "old" that matches no role gets "old" appended.
    // RoleName("old") returns "old", so the field shows and keeps it.
    if (!IsNew && !Roles.isEmpty() && !codeKnown && !U.Role.isEmpty())
        roleNames << U.Role;
    QString roleStart;
    // A new user starts on the first role whose code is "lab", compared case-insensitively. If
    // there is none, roleStart stays empty and roleShown falls back to the first name.
    if (IsNew) {
        for (const TClientRole &r : Roles)
            if (roleStart.isEmpty() && r.Code.compare(QLatin1String("lab"), Qt::CaseInsensitive) == 0)
                roleStart = r.Name;
    } else {
        roleStart = RoleName(U.Role);
    }

    QList<TField> fields;
    if (IsNew)
        fields << TField::Edit(QStringLiteral("User name (to sign in)"), QString(),
                               QStringLiteral("no spaces, e.g. jsmith"), true);
    // New user: F[0] name, F[1] full name, F[2] role, F[3] agents, F[4] password, F[5] repeat.
    // Edit: F[0] full name, F[1] role, F[2] agents, and IPass is -1.
    const int N0 = IsNew ? 1 : 0;
    const int IRole = N0 + 1;
    const int IAgents = N0 + 2;
    const int IPass = IsNew ? N0 + 3 : -1;
    fields << TField::Edit(QStringLiteral("Full name"), U.FullName,
                           QStringLiteral("as printed on reports, e.g. John Smith"), true);
    fields << TField::Pick(QStringLiteral("Role"), roleStart, roleNames, true, true);
    // A new user starts with nothing ticked; an existing user's ticks come from AgentsTicked.
    fields << TField::Choices(QStringLiteral("Ekovars"), AgentsPicks(Dir),
                              IsNew ? QString() : AgentsTicked(U.Agents, Dir), false);
    if (IsNew) {
        TField pass = TField::Edit(
            QStringLiteral("Password"), QString(),
            QStringLiteral("at least %1 characters; tell it to the user").arg(MinPassword), true);
        pass.Password = true;
        pass.MinLen = MinPassword;
        TField again = TField::Edit(QStringLiteral("Password again"), QString(),
                                    QStringLiteral("the same once more"), true);
        again.Password = true;
        fields << pass << again;
    }
    // What the role field shows when the dialog opens, as the form resolves a fixed list's value.
    QString roleShown = roleStart;
    // Example: a new user with no "lab" role and the names "Admin" and "Tester" gets roleShown
    // "Admin". The comparison is case-insensitive, and the first name is the fallback.
    if (!roleNames.isEmpty()) {
        const auto match = std::find_if(roleNames.begin(), roleNames.end(), [&](const QString &n) {
            return n.compare(roleStart, Qt::CaseInsensitive) == 0;
        });
        roleShown = match != roleNames.end() ? *match : roleNames.first();
    }

    // Captures by value. IPass is -1 when editing, so the password test applies only to new users.
    const TFieldsCheck check = [=](const QList<TField> &F) -> QString {
        // An empty repeat is not reported here; only a non-empty repeat that differs is.
        if (IPass >= 0 && !F[IPass + 1].Value.isEmpty() && F[IPass + 1].Value != F[IPass].Value)
            return SamePassword;
        // Positions run from 0 to Dir.size(). Position 0 has no directory entry; position p stands
        // for Dir[p - 1].
        const QList<int> ticked = TickedPositions(F[IAgents].Value, int(Dir.size()) + 1);
        if (ticked.isEmpty())
            return QStringLiteral("Ekovars: tick at least one (or all of the company).");
        // A session of all companies may hand out any company's agents; the server still checks them.
        if (!SessionCompany.isEmpty())
            for (int p : ticked) {
                if (p == 0)
                    continue;
                const TClientAgent &a = Dir[p - 1];
                if (a.Company.compare(SessionCompany, Qt::CaseInsensitive) != 0)
                    return QStringLiteral("Ekovar %1 belongs to %2, not to %3.")
                        .arg(a.AgentId)
                        .arg(a.Company, SessionCompany);
            }
        // Only a new user is blocked without roles. An edit can still save, because the commit
        // keeps the code text.
        if (IsNew && Roles.isEmpty())
            return QStringLiteral("Role: the roles could not be read; press Cancel and try again later.");
        return QString();
    };
    // Captures U, Roles, Dir and roleShown by reference. These locals live only until EditUser
    // returns, so the callback must not be kept past Execute.
    const TFieldsCommit commit = [&](const QList<TField> &F) -> QString {
        TClientUser saved = U;
        if (IsNew)
            saved.Name = F[0].Value;
        saved.FullName = F[N0].Value;
        const QString chosen = F[IRole].Value;
        if (Roles.isEmpty()) {
            // Without roles the field is an edit box holding the code itself.
            saved.Role = chosen;
        } else if (!IsNew && chosen == roleShown) {
            // An unchanged role field keeps the stored code as it was, including an unknown code
            // or one whose name is shared by several roles.
            saved.Role = U.Role;
        } else {
            // Names are matched exactly here. If no name matches, a new user gets an empty code
            // and an edited user keeps the old one.
            saved.Role = IsNew ? QString() : U.Role;
            for (const TClientRole &r : Roles)
                if (r.Name == chosen) {
                    saved.Role = r.Code;
                    break;
                }
        }
        saved.Agents = AgentsTextFromTicked(F[IAgents].Value, Dir);
        if (!FConn)
            return ErrorText(ELabError(401, QStringLiteral("The session has ended.")));
        try {
            // A password is sent only when creating a user; edits pass an empty string.
            FConn->SaveUser(saved, IsNew, IsNew ? F[IPass].Value : QString());
            return QString();
        } catch (const std::exception &E) {
            // Any exception becomes message text for the form. An empty return means the save
            // succeeded.
            return ErrorText(E);
        }
    };
    const QString title = IsNew ? QStringLiteral("Add user") : QStringLiteral("Edit user ") + U.Name;
    // The list is reloaded only when Execute returns true.
    if (TFieldsForm::Execute(title, fields, QStringLiteral("Save"), check, commit, this))
        LoadUsers();
}

void TfrmCorvane::btnUserPasswordClick()
{
    TClientUser U;
    if (!SelectedUser(U))
        return;
    TField pass = TField::Edit(
        QStringLiteral("New password"), QString(),
        QStringLiteral("at least %1 characters; tell it to %2").arg(MinPassword).arg(U.Name), true);
    pass.Password = true;
    pass.MinLen = MinPassword;
    TField again = TField::Edit(QStringLiteral("New password again"), QString(),
                                QStringLiteral("the same once more"), true);
    again.Password = true;
    QList<TField> fields{pass, again};

    // F[1] is the repeat. Only a non-empty repeat that differs is rejected.
    const TFieldsCheck check = [](const QList<TField> &F) -> QString {
        if (!F[1].Value.isEmpty() && F[1].Value != F[0].Value)
            return SamePassword;
        return QString();
    };
    // U is captured by reference and is alive while Execute runs.
    const TFieldsCommit commit = [&](const QList<TField> &F) -> QString {
        if (!FConn)
            return ErrorText(ELabError(401, QStringLiteral("The session has ended.")));
        try {
            FConn->SetPassword(U.Name, F[0].Value);
            return QString();
        } catch (const std::exception &E) {
            return ErrorText(E);
        }
    };
    if (!TFieldsForm::Execute(QStringLiteral("Reset password of ") + U.Name, fields,
                              QStringLiteral("Set password"), check, commit, this))
        return;
    // Shown only after the form reports that the password was set.
    Seam().MessageBox(
        this, TUserSeam::TBoxKind::Information,
        QStringLiteral("The temporary password of %1 is set. Tell it to the user: at his next sign-in "
                       "Corvane asks him to choose his own.")
            .arg(U.Name),
        TUserSeam::TButtons::Ok);
}

void TfrmCorvane::btnUserDisableClick()
{
    TClientUser U;
    if (!SelectedUser(U))
        return;
    // Only disabling asks for confirmation; enabling happens without a question.
    if (!U.Disabled) {
        const QString question = QStringLiteral("Disable %1? He cannot sign in until enabled again; an open "
                                                "session ends with his next action.")
                                     .arg(U.Name);
        if (Seam().MessageBox(this, TUserSeam::TBoxKind::Confirmation, question,
                              TUserSeam::TButtons::YesNo) != TUserSeam::TAnswer::Yes)
            return;
    }
    // U is a copy, so FUsers keeps the old state until LoadUsers reads the saved one back.
    U.Disabled = !U.Disabled;
    if (Guarded([&] { FConn->SaveUser(U, false, QString()); }, false))
        LoadUsers();
}

void TfrmCorvane::btnUserDeleteClick()
{
    TClientUser U;
    if (!SelectedUser(U))
        return;
    const QString question =
        QStringLiteral(
            "Delete user %1? Approvals he made keep his name. To stop him signing in for a while, Disable is "
            "enough.")
            .arg(U.Name);
    if (Seam().MessageBox(this, TUserSeam::TBoxKind::Confirmation, question, TUserSeam::TButtons::YesNo) !=
        TUserSeam::TAnswer::Yes)
        return;
    // The user is deleted by name, and the list is reloaded only when Guarded returns true.
    if (Guarded([&] { FConn->DeleteUser(U.Name); }, false))
        LoadUsers();
}
