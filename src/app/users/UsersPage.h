#pragma once

#include "LabRemote.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class IPageHost;
class QHeaderView;
class QPushButton;
class QTreeWidget;

// The "Users" tab and, with it, the "Roles" tab (RolesTab): the users of the signed-in company and
// the roles they can have, which the user dialog offers.
class TUsersPage : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(TUsersPage)

public:
    TUsersPage(IPageHost &Host, QWidget *Parent);

    void LoadUsers();
    // Reads the roles and shows them in the roles tab.
    void ShowRoles();
    void SignedOut();
    void UpdateButtons();
    void BuildKeys();
    QList<QHeaderView *> Headers() const;
    // The roles tab's page, for the frame's tabs (which then own it).
    QWidget *RolesTab() const { return FRolesTab; }

    // controls, public so that tests can reach them as a user would
    QPushButton *btnUsersRefresh = nullptr;
    QPushButton *btnUserAdd = nullptr;
    QPushButton *btnUserEdit = nullptr;
    QPushButton *btnUserPassword = nullptr;
    QPushButton *btnUserDisable = nullptr;
    QPushButton *btnUserDelete = nullptr;
    QTreeWidget *lvUsers = nullptr;
    QPushButton *btnRolesRefresh = nullptr;
    QTreeWidget *lvRoles = nullptr;

private:
    void Build();
    // After, when given, runs once the roles have been read (or their failure reported).
    void LoadRolesList(std::function<void()> After = {});
    bool SelectedUser(TClientUser &U) const;
    int SelectedUserRow() const;
    QString RoleName(const QString &Code) const;
    void btnUserEditClick();
    void EditUser(const TClientUser &U, bool IsNew);
    void EditUserWith(const TClientUser &U, bool IsNew, const QList<TClientAgent> &Dir);
    void btnUserPasswordClick();
    void btnUserDisableClick();
    void btnUserDeleteClick();

    IPageHost &FHost;
    QWidget *FRolesTab = nullptr;
    QList<TClientUser> FUsers;
    QList<TClientRole> FRoles;
    // Whether the lists hold a read of this session (a "not modified" answer then keeps them), and
    // whether lvRoles shows FRoles.
    bool FUsersRead = false;
    bool FRolesRead = false;
    bool FRolesShown = false;
};
