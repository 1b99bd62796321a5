#pragma once

#include "AELabContract.h"
#include "LabRemote.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QTreeView;
class QTreeWidget;
class QWidget;
class TTestsModel;
class TLiveChart;
class TChartView;
namespace hitplots {
struct THitTable;
}

// The main window. One class, its workflows split by concern over several files:
//   CorvaneMain.cpp          frame: creation, settings, Guarded, ShowSession, UpdateButtons
//   CorvaneMain_Session.cpp  sign-in, sign-out, passwords
//   CorvaneMain_Tests.cpp    the tests list
//   CorvaneMain_Live.cpp     the live view, the chart and the poll tick
//   CorvaneMain_Actions.cpp  new test, mark, stop
//   CorvaneMain_Reports.cpp  report, approve, revise
//   CorvaneMain_Certs.cpp    the certificates tab
//   CorvaneMain_Users.cpp    the users and roles tabs
class TfrmCorvane : public QMainWindow
{
public:
    explicit TfrmCorvane(QWidget *Parent = nullptr);
    ~TfrmCorvane() override;

    static constexpr const char *Version = "0.3.4";
    static constexpr const char *MinServerVersion = "0.4.4";

    // ---- frame (CorvaneMain.cpp) ----
    bool Guarded(const std::function<void()> &Action, bool Quiet);
    static QString ErrorText(const std::exception &E);
    void ShowSession();
    void UpdateButtons();
    void SetStatus(const QString &Text);
    bool FindSelected(TTestRow &T) const;
    static int SelectedRow(const QTreeWidget *List); // -1 when no row is selected
    void LoadSettings();
    void SaveSettings();
    static QString SettingsPath();
    static QString DefaultUrl();

    // ---- session (CorvaneMain_Session.cpp) ----
    bool SignIn();
    void SignOut();
    bool SetOwnPassword(const QString &Current);
    static bool ServerIsOlder(const QString &Info, const QString &Required);

    // ---- tests list (CorvaneMain_Tests.cpp) ----
    void LoadTests();
    void FillTests();

    // ---- live view (CorvaneMain_Live.cpp) ----
    void LoadLive();
    void ClearLive(const QString &Text);
    static QDateTime UtcToDateTime(const QString &Utc);

    // ---- certificates (CorvaneMain_Certs.cpp) ----
    void LoadCerts();

    // ---- users and roles (CorvaneMain_Users.cpp) ----
    void LoadUsers();
    void LoadRolesList();
    void ShowRoles();

    // State, readable by tests.
    TLabConnection *Conn() const { return FConn.get(); }
    const QList<TTestRow> &Tests() const { return FTests; }
    qint64 SelectedId() const { return FSelectedId; }
    bool Busy() const { return FBusy; }

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void NameControls();
    void pcMainChange(int Index);

    // Each tab's controls are built, and their signals connected, by the file that owns the tab;
    // the frame connects only the top bar, pcMain and tmPoll (to tmPollTimer).
    void BuildTestsPage(QWidget *Page);
    void BuildLivePanel(QWidget *Parent);
    void BuildCertsPage(QWidget *Page);
    void BuildUsersPage(QWidget *Page);
    void BuildRolesPage(QWidget *Page);

    // Click handlers.
    void btnSignInClick();
    void btnPasswordClick();
    void btnRefreshClick();
    void btnNewTestClick();
    void btnMarkClick();
    void btnStopClick();
    void btnReportClick();
    void btnApproveClick();
    void btnReviseClick();
    void btnCertRefreshClick();
    void btnCertAddClick();
    void btnCertEditClick();
    void btnCertRetireClick();
    void btnCertDeleteClick();
    void btnScanAttachClick();
    void btnScanOpenClick();
    void btnUsersRefreshClick();
    void btnUserAddClick();
    void btnUserEditClick();
    void btnUserPasswordClick();
    void btnUserDisableClick();
    void btnUserDeleteClick();
    void btnRolesRefreshClick();
    void lvTestsSelectItem();
    void tmPollTimer();

public: // controls, public so that tests can reach them as a user would
    QWidget *pnlTop = nullptr;
    QLabel *lblSession = nullptr;
    QPushButton *btnPassword = nullptr;
    QPushButton *btnSignIn = nullptr;
    QTabWidget *pcMain = nullptr;
    QWidget *tsTests = nullptr;
    QWidget *tsQms = nullptr;
    QWidget *tsUsers = nullptr;
    QWidget *tsRoles = nullptr;
    QStatusBar *sbMain = nullptr;
    QTimer *tmPoll = nullptr;

    // Tests tab
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnNewTest = nullptr;
    QPushButton *btnMark = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnReport = nullptr;
    QPushButton *btnApprove = nullptr;
    QPushButton *btnRevise = nullptr;
    QTreeView *lvTests = nullptr;
    QWidget *pnlLive = nullptr;
    QLabel *lblLive = nullptr;
    QSplitter *splLive = nullptr;
    QTreeWidget *lvEvents = nullptr;
    QWidget *pnlChart = nullptr;
    QChartView *FChartView = nullptr;

    // Certificates tab
    QLabel *lblState = nullptr;
    QComboBox *cbState = nullptr;
    QLabel *lblSearch = nullptr;
    QLineEdit *edSearch = nullptr;
    QPushButton *btnCertRefresh = nullptr;
    QPushButton *btnCertAdd = nullptr;
    QPushButton *btnCertEdit = nullptr;
    QPushButton *btnCertRetire = nullptr;
    QPushButton *btnCertDelete = nullptr;
    QPushButton *btnScanAttach = nullptr;
    QPushButton *btnScanOpen = nullptr;
    QTreeWidget *lvCerts = nullptr;

    // Users and Roles tabs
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
    // frame and session
    std::unique_ptr<TLabConnection> FConn;
    QString FUrl;
    QString FUser;
    QString FServerInfo;
    bool FBusy = false;
    bool FCreated = false;
    bool FShownOnce = false;

    // tests and live view
    QList<TTestRow> FTests;
    qint64 FSelectedId = 0;
    TTestsModel *FTestsModel = nullptr;
    QChart *FChart = nullptr;
    TLiveChart *FLiveChart = nullptr;
    int FTicks = 0;
    bool FFillingTests = false; // the list's own re-selection must not reach lvTestsSelectItem
    void ShowLive(const TTestRow &T, const QList<TEventView> &Rows, const QList<TTestMark> &Marks,
                  qint32 Total);

    // certificates, users, roles
    QList<TLabCert> FCerts;
    QList<TClientUser> FUsers;
    QList<TClientRole> FRoles;
    void FillCerts();
    bool SelectedCert(TLabCert &C) const;
    void EditCert(const TLabCert &C);
    bool SelectedUser(TClientUser &U) const;
    void EditUser(const TClientUser &U, bool IsNew);
    QString RoleName(const QString &Code) const;
    void ShowUnexpected(const std::exception &E);

    // ---- chart analysis: plots, whole test, export (CorvaneMain_Analysis.cpp; the controls are
    // built with the live panel in CorvaneMain_Live.cpp) ----
public:
    // Loads every hit of the selected test (up to the server's cap) for the plots; the hits list
    // keeps its newest 300. A running test's whole set is refreshed only on request.
    void LoadWholeTest();
    // Hands a loaded whole test to the view. A result whose ticket is no longer current (cancelled,
    // another test selected meanwhile) is dropped and the view stays as it was; false then.
    bool ShowWholeTest(quint64 Ticket, const TTestRow &T, QList<TEventView> Rows, qint32 Total);
    quint64 WholeTestTicket() const { return FWholeTicket; }
    void CancelWholeTest();
    bool WholeTestShown() const { return FWholeHits != nullptr; }
    void ExportHitsCsv();
    void ExportChart(const QString &Format); // "png" or "svg"
    TLiveChart *LiveChart() const { return FLiveChart; }

    QWidget *pnlChartBar = nullptr;
    QComboBox *cbPlot = nullptr;
    QPushButton *btnWholeTest = nullptr;
    QPushButton *btnFitChart = nullptr;
    QPushButton *btnExportCsv = nullptr;
    QPushButton *btnExportPng = nullptr;
    QPushButton *btnExportSvg = nullptr;
    QLabel *lblChartInfo = nullptr;
    TChartView *FPlotView = nullptr; // FChartView, with its zoom and pointer handling

private:
    std::shared_ptr<const hitplots::THitTable> FWholeHits; // of FShownTestId; null: the chart shows Rows
    quint64 FWholeTicket = 0;
    qint64 FShownTestId = 0;      // the test the live view shows, 0 for none
    QList<TEventView> FShownRows; // the hits the list shows
    QList<TTestMark> FShownMarks;
    void cbPlotChange(int Index);
    void lvEventsSelectItem();
    void ChartHitClicked(int Row);
    void ShowChartInfo();
    QString ExportBaseName() const;
    bool SaveExport(const QString &Path, const QByteArray &Bytes);
    static void SavePlotSetting(const QString &Key);
    static QString LoadPlotSetting();
};
