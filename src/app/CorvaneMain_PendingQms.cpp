// Placeholder definitions until the report, certificate and user files land; each one is removed
// as its real definition arrives. Nothing here may remain in a finished build.
#include "CorvaneMain.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

void TfrmCorvane::btnReportClick() {}
void TfrmCorvane::btnApproveClick() {}
void TfrmCorvane::btnReviseClick() {}

// Creates the certificate page's member widgets with Page as their parent, so every pointer the
// form holds for that page is set. The bar layout starts without a parent, and addLayout gives it
// to layout.
void TfrmCorvane::BuildCertsPage(QWidget *Page)
{
    auto *layout = new QVBoxLayout(Page);
    auto *bar = new QHBoxLayout;
    lblState = new QLabel("State", Page);
    cbState = new QComboBox(Page);
    lblSearch = new QLabel("Search", Page);
    edSearch = new QLineEdit(Page);
    btnCertRefresh = new QPushButton("Refresh", Page);
    btnCertAdd = new QPushButton("Add...", Page);
    btnCertEdit = new QPushButton("Edit...", Page);
    btnCertRetire = new QPushButton("Retire", Page);
    btnCertDelete = new QPushButton("Delete", Page);
    btnScanAttach = new QPushButton("Attach scan...", Page);
    btnScanOpen = new QPushButton("Open scan", Page);
    // Widgets are added in the listed order, which is their left-to-right order in the bar.
    for (QWidget *w : std::initializer_list<QWidget *>{lblState, cbState, lblSearch, edSearch, btnCertRefresh, btnCertAdd,
                                                       btnCertEdit, btnCertRetire, btnCertDelete, btnScanAttach, btnScanOpen})
        bar->addWidget(w);
    layout->addLayout(bar);
    lvCerts = new QTreeWidget(Page);
    layout->addWidget(lvCerts);
}
void TfrmCorvane::LoadCerts() {}
void TfrmCorvane::btnCertRefreshClick() {}
void TfrmCorvane::btnCertAddClick() {}
void TfrmCorvane::btnCertEditClick() {}
void TfrmCorvane::btnCertRetireClick() {}
void TfrmCorvane::btnCertDeleteClick() {}
void TfrmCorvane::btnScanAttachClick() {}
void TfrmCorvane::btnScanOpenClick() {}

// Follows the same pattern for the users page: a row of six buttons above lvUsers, with no signals
// connected here.
void TfrmCorvane::BuildUsersPage(QWidget *Page)
{
    auto *layout = new QVBoxLayout(Page);
    auto *bar = new QHBoxLayout;
    btnUsersRefresh = new QPushButton("Refresh", Page);
    btnUserAdd = new QPushButton("Add...", Page);
    btnUserEdit = new QPushButton("Edit...", Page);
    btnUserPassword = new QPushButton("Reset password...", Page);
    btnUserDisable = new QPushButton("Disable", Page);
    btnUserDelete = new QPushButton("Delete", Page);
    // The braced list deduces QPushButton pointers, so only buttons can go in it, unlike the
    // QWidget list used for the certificate bar.
    for (auto *b : {btnUsersRefresh, btnUserAdd, btnUserEdit, btnUserPassword, btnUserDisable, btnUserDelete})
        bar->addWidget(b);
    layout->addLayout(bar);
    lvUsers = new QTreeWidget(Page);
    layout->addWidget(lvUsers);
}
// The roles page has no bar: its single Refresh button sits directly above lvRoles in the vertical
// layout.
void TfrmCorvane::BuildRolesPage(QWidget *Page)
{
    auto *layout = new QVBoxLayout(Page);
    btnRolesRefresh = new QPushButton("Refresh", Page);
    layout->addWidget(btnRolesRefresh);
    lvRoles = new QTreeWidget(Page);
    layout->addWidget(lvRoles);
}
void TfrmCorvane::LoadUsers() {}
void TfrmCorvane::LoadRolesList() {}
void TfrmCorvane::ShowRoles() {}
void TfrmCorvane::btnUsersRefreshClick() {}
void TfrmCorvane::btnUserAddClick() {}
void TfrmCorvane::btnUserEditClick() {}
void TfrmCorvane::btnUserPasswordClick() {}
void TfrmCorvane::btnUserDisableClick() {}
void TfrmCorvane::btnUserDeleteClick() {}
void TfrmCorvane::btnRolesRefreshClick() {}
