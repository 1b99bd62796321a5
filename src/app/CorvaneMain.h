#pragma once

#include "AELabContract.h"
#include "CorvaneDialogs.h"
#include "LabRemote.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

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
class QToolButton;
class QShortcut;
class QHeaderView;
class TTestsModel;
class TLiveChart;
class TLabLink;
class TTestsFilter;
class TChartView;
namespace hitplots {
struct THitTable;
}

// The main window. One class, its workflows split by concern over several files:
//   CorvaneMain.cpp          frame: creation, settings, Guarded, ShowSession, UpdateButtons
//   CorvaneMain_Session.cpp  sign-in, sign-out, passwords
//   CorvaneMain_TestsTab.cpp the tests list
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

    static constexpr const char *Version = CORVANE_VERSION;
    static constexpr const char *MinServerVersion = "0.4.4";

    // ---- calls (CorvaneMain.cpp) ----
    // Every server call runs on the connection's own worker thread, one after another in the order
    // given; the window's thread only hands the work over and takes the outcome back.
    using TWork = std::function<void(TLabConnection &)>;
    enum class TCallKind
    {
        Quiet,   // a refresh: failures go to the status bar; the person is never held up
        Command, // the person's own action: busy cursor, failures in a box, poll ticks held off
        Read     // a command that only reads, and may run long: the person can cancel it
    };
    // Then runs on the window's thread once Work has succeeded, and only if the session it was
    // given under is still the window's. Failures take their routes here (status bar, a box, the
    // ended session, the update notice), as they always have.
    // Always, when given, runs after Then or after the failure has been reported.
    void Guarded(TWork Work, std::function<void()> Then, TCallKind Kind, std::function<void()> Always = {});
    // The commit step of a dialog whose confirmation is one server call, made when the dialog
    // opens: Prepare reads the fields on the window's thread and returns the work (or sets Refusal
    // to keep the dialog open with that text). If the session the dialog opened under has ended
    // meanwhile, the step shows the ended-session text and sends nothing.
    using TPrepare = std::function<TWork(const QList<TField> &F, QString &Refusal)>;
    TFieldsCommitLater CommitStep(TPrepare Prepare);
    // A yes/no question; true for Yes.
    // NoByDefault: for what cannot be undone, Enter answers No.
    bool Confirm(const QString &Question, bool NoByDefault = false);
    // Cancels the reads the person waits for (Esc, or Cancel on the status bar): the one on the wire
    // stops at once, and those queued behind it never start.
    void CancelRead();
    // For tests: lets the window's events run until no call is queued or on the wire.
    bool WaitIdle(int TimeoutMs = 30000);
    bool Idle() const;

    static QString ErrorText(const std::exception &E);
    void ShowSession();
    void UpdateButtons();
    void SetStatus(const QString &Text);
    // A confirmation ("Saved ... to ..."): the routine counts of the next reloads leave it standing
    // for ConfirmationMs, so that it can be read.
    void SetConfirmation(const QString &Text);
    static constexpr int ConfirmationMs = 6000;
    bool FindSelected(TTestRow &T) const;
    static int SelectedRow(const QTreeWidget *List); // -1 when no row is selected
    void LoadSettings();
    void SaveSettings();
    static QString SettingsPath();
    static QString DefaultUrl();

    // ---- session (CorvaneMain_Session.cpp) ----
    // True when the dialog was confirmed; the rest of the sign-in (the server's version, the
    // first tests list) follows on its own.
    bool SignIn();
    void SignOut();
    bool SetOwnPassword(const QString &Current);
    static bool ServerIsOlder(const QString &Info, const QString &Required);

    // ---- tests list (CorvaneMain_Tests.cpp) ----
    // After, when given, runs once the list has been read (or its failure reported).
    void LoadTests(std::function<void()> After = {});
    void FillTests();
    // A list read, with its search keys when they were made along (TTestsModel::Apply), into the list.
    void ApplyTests(QList<TTestRow> Rows, QList<QByteArray> Keys = {});

    // ---- live view (CorvaneMain_Live.cpp) ----
    void LoadLive();
    void ClearLive(const QString &Text);
    static QDateTime UtcToDateTime(const QString &Utc);

    // ---- certificates (CorvaneMain_Certs.cpp) ----
    void LoadCerts();

    // ---- users and roles (CorvaneMain_Users.cpp) ----
    void LoadUsers();
    // After, when given, runs once the roles have been read (or their failure reported).
    void LoadRolesList(std::function<void()> After = {});
    void ShowRoles();

    // State, readable by tests. Conn() first lets the window's calls come back, so that a test may
    // use the connection directly on this thread.
    TLabConnection *Conn();
    bool HasConnection() const { return FConn != nullptr; }
    const QList<TTestRow> &Tests() const { return FTests; }
    qint64 SelectedId() const { return FSelectedId; }
    bool Busy() const { return FBusy > 0; }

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
    QToolButton *btnCancelCall = nullptr; // on the status bar while a long read runs
    QTimer *tmPoll = nullptr;

    // Tests tab
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnNewTest = nullptr;
    QPushButton *btnMark = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnReport = nullptr;
    QPushButton *btnApprove = nullptr;
    QPushButton *btnRevise = nullptr;
    QLineEdit *edTestsFilter = nullptr;
    QComboBox *cbTestsStatus = nullptr;
    QPushButton *btnExportTests = nullptr;
    QPushButton *btnHistory = nullptr;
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
    std::unique_ptr<TLabLink> FConn;
    std::vector<std::unique_ptr<TLabLink>> FRetired; // signed out, deleted on the next turn
    TLabSession FSession;    // the window's copy: calls on the worker never change it under the window
    quint64 FGeneration = 0; // grows at every sign-out: outcomes of an older session are dropped
    QString FUrl;
    QString FUser;
    QString FServerInfo;
    int FBusy = 0;         // commands whose call or failure box is open: poll ticks wait
    int FQuiet = 0;        // quiet refreshes on the wire or queued: a tick does not add another
    int FCursor = 0;       // busy cursors this window has set
    QList<quint64> FReads; // the cancellable reads on the wire or queued, oldest first
    // The answers owed to dialogs whose commit is queued or on the wire: each is answered exactly
    // once, by its outcome or, when its link goes away first, with the ended-session text.
    QHash<quint64, TFieldsDone> FCommits;
    quint64 FNextCommit = 0;
    void AnswerOpenCommits();
    QTimer *FSlowTimer = nullptr;
    QShortcut *FEscape = nullptr;
    QString FStatusBeforeWait;
    QDateTime FConfirmedUntil; // on the local clock; a confirmation stands until then
    bool FWaitShown = false;
    bool FSignInPending = false;
    TLabConnection *LinkConn() const; // for what no call changes: texts of the test service
    void CallStarted(TCallKind Kind, quint64 Id);
    void CallEnded(TCallKind Kind, quint64 Id);
    void Failed(std::exception_ptr Failure, TCallKind Kind);
    void SessionEnded();
    void ResumeSignIn();
    void FinishSignIn();
    void ShowWaiting();
    bool FCreated = false;
    bool FShownOnce = false;

    // tests and live view
    QList<TTestRow> FTests;
    qint64 FSelectedId = 0;
    TTestsModel *FTestsModel = nullptr;
    QChart *FChart = nullptr;
    TLiveChart *FLiveChart = nullptr;
    int FTicks = 0;
    bool FFillingTests = false;           // the list's own re-selection must not reach lvTestsSelectItem
    QHash<qint64, int> FRowOf;            // test id -> its row in FTests
    int FRunning = 0;                     // how many rows of FTests are running
    int FLiveGeneration = 0;              // a live view answer for an earlier selection is dropped
    TTestsFilter *FTestsFilter = nullptr; // what lvTests shows: FTests filtered and sorted
    void IndexTests();
    void SelectTestRow();
    void TestsFilterChanged();
    QString TestsShownText() const; // "12 of 1,339 tests shown", or "1,339 tests" when none is hidden
    void btnExportTestsClick();
    void btnHistoryClick();
    void OpenApprovedReport(qint64 TestId, const TApproval &A);
    void BuildKeys();
    QList<QHeaderView *> RememberedHeaders() const;
    void RestoreLayout();
    void SaveLayout();
    void ShowLive(const TTestRow &T, const QList<TEventView> &Rows, const QList<TTestMark> &Marks,
                  qint32 Total);

    // certificates, users, roles
    QList<TLabCert> FCerts;
    QList<TClientUser> FUsers;
    QList<TClientRole> FRoles;
    void FillCerts();
    bool SelectedCert(TLabCert &C) const;
    void EditCert(const TLabCert &C);
    void OpenScan(const TLabCert &C, const QString &Name, const QByteArray &Data);
    bool SelectedUser(TClientUser &U) const;
    void EditUser(const TClientUser &U, bool IsNew);
    void EditUserWith(const TClientUser &U, bool IsNew, const QList<TClientAgent> &Dir);
    QString RoleName(const QString &Code) const;
    void ShowUnexpected(const std::exception &E);
    void OpenReport(const QString &FileName, const QString &Html);
    // Opens a file just written with the desktop's program; when none opens it, says so with its
    // path and offers to save a copy elsewhere. What names it in the messages ("the report").
    void OpenWritten(const QString &Path, const QString &What, const QString &Filter);
    // Asks Question (a yes/no ending in "Save as...?") and saves a copy of Path where the person says.
    void OfferSaveAs(const QString &Path, const QString &Question, const QString &What,
                     const QString &Filter);
    void ApproveWith(const TTestRow &T, const QList<TLabCert> &Certs);

    // ---- chart analysis: plots, whole test, export (CorvaneMain_Analysis.cpp; the controls are
    // built with the live panel in CorvaneMain_Live.cpp) ----
public:
    // Loads every hit of the selected test (up to the server's cap) for the plots; the hits list
    // keeps its newest 300. A running test's whole set is refreshed only on request.
    void LoadWholeTest();
    // Hands a loaded whole test to the view. A result whose ticket is no longer current (cancelled,
    // another test selected meanwhile) is dropped and the view stays as it was; false then.
    bool ShowWholeTest(quint64 Ticket, const TTestRow &T, QList<TEventView> Rows, qint32 Total);
    bool ShowWholeTest(quint64 Ticket, const TTestRow &T, std::shared_ptr<const hitplots::THitTable> Hits);
    quint64 WholeTestTicket() const { return FWholeTicket; }
    void CancelWholeTest();
    bool WholeTestShown() const { return FWholeHits != nullptr; }
    void ExportHitsCsv();
    void ExportChart(const QString &Format); // "png" or "svg", at the size cbExportSize names
    // The shown plot drawn afresh at Size pixels, titled with the test's id and title, in the person's
    // zoom when they zoomed.
    void RenderExport(QPaintDevice &Device, QSize Size) const;
    TLiveChart *LiveChart() const { return FLiveChart; }

    QWidget *pnlChartBar = nullptr;
    QComboBox *cbPlot = nullptr;
    QPushButton *btnWholeTest = nullptr;
    QPushButton *btnFitChart = nullptr;
    QPushButton *btnExportCsv = nullptr;
    QPushButton *btnExportPng = nullptr;
    QPushButton *btnExportSvg = nullptr;
    QComboBox *cbExportSize = nullptr; // the pictures' size in pixels: QSize data
    QLabel *lblChartInfo = nullptr;
    TChartView *FPlotView = nullptr; // FChartView, with its zoom and pointer handling

private:
    std::shared_ptr<const hitplots::THitTable> FWholeHits; // of FShownTestId; null: the chart shows Rows
    quint64 FWholeTicket = 0;
    qint64 FShownTestId = 0;      // the test the live view shows, 0 for none
    QList<TEventView> FShownRows; // the hits the list shows
    QList<TTestMark> FShownMarks;
    qint64 FHitsBefore = 0; // hits of the test older than the newest ones shown
    void cbPlotChange(int Index);
    void lvEventsSelectItem();
    void ChartHitClicked(int Row);
    void ShowChartInfo();
    QString ExportBaseName() const;
    bool SaveExport(const QString &Path, const QByteArray &Bytes);
    static void SavePlotSetting(const QString &Key);
    static QString LoadPlotSetting();
};
