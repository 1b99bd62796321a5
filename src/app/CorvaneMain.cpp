/*
 * The lab client's main window. FormCreate builds the top bar, the tab pages, the status bar and
 * the timers, then restores the saved layout; the first real show queues the sign-in. Server calls
 * go through Guarded, which posts work on FConn and, when the outcome comes back, runs CallEnded
 * and then the continuation or Failed. CallStarted and CallEnded keep the busy counters, the wait
 * cursor and the list of cancellable reads in step. Each call captures FGeneration, and an outcome
 * whose generation no longer matches is dropped. Dialog commits go through CommitStep, and
 * AnswerOpenCommits settles any still waiting when the link goes.
 */
#include "CorvaneMain.h"

#include "LabLink.h"
#include "TestsFilter.h"
#include "WindowState.h"
#include "UserSeam.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QShortcut>
#include <QHeaderView>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

// The top bar keeps its two buttons at a fixed distance from its right edge as the window resizes.
class TTopPanel : public QWidget
{
public:
    using QWidget::QWidget;
    QPushButton *RightOuter = nullptr; // 12 px from the right edge
    QPushButton *RightInner = nullptr; // 6 px left of the outer one

protected:
    // Centres both buttons vertically and anchors them to the right edge. Example: a panel 1180
    // wide and 38 high with a sign-in button of 104x26 puts it at x 1180-12-104 = 1064, y
    // (38-26)/2 = 6, and a 124-wide password button at x 1064-6-124 = 934.
    void resizeEvent(QResizeEvent *Event) override
    {
        QWidget::resizeEvent(Event);
        // Resizes can arrive before FormCreate assigns the two buttons; until then there is
        // nothing to place.
        if (!RightOuter || !RightInner)
            return;
        const int Top = (height() - RightOuter->height()) / 2;
        RightOuter->move(width() - 12 - RightOuter->width(), Top);
        RightInner->move(RightOuter->x() - 6 - RightInner->width(), Top);
    }
};

// Tolerates null because a page builder may leave some of the window's button pointers unset.
void SetEnabled(QWidget *W, bool Enabled)
{
    if (W)
        W->setEnabled(Enabled);
}

} // namespace

// Gives the top-level index of the first selected item, or -1 when there is no list or no
// selection; a selected child item also gives -1, because indexOfTopLevelItem finds only top-level
// items.
int TfrmCorvane::SelectedRow(const QTreeWidget *List)
{
    if (!List)
        return -1;
    const QList<QTreeWidgetItem *> Items = List->selectedItems();
    return Items.isEmpty() ? -1 : List->indexOfTopLevelItem(Items.first());
}

TfrmCorvane::TfrmCorvane(QWidget *Parent) : QMainWindow(Parent)
{
    FormCreate();
}

TfrmCorvane::~TfrmCorvane()
{
    // FormDestroy returns at once unless FormCreate ran to its end, so a half-built window skips
    // teardown.
    FormDestroy();
}

void TfrmCorvane::FormCreate()
{
    // The client id and the title both carry Version, so the server and the user see the same
    // build number.
    SetClientId(QStringLiteral("Corvane/%1").arg(Version));
    setWindowTitle(QStringLiteral("VORN Corvane %1").arg(Version));

    QFont F = font();
    // The named family is used only where it is installed; the point size is 9 in either case.
    if (QFontDatabase::families().contains(QStringLiteral("Segoe UI")))
        F.setFamily(QStringLiteral("Segoe UI"));
    F.setPointSize(9);
    setFont(F);

    // Settings are read before any widget exists, so FUrl and FUser already hold their values when
    // the session is first shown.
    LoadSettings();

    auto *Client = new QWidget(this);
    auto *Layout = new QVBoxLayout(Client);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);

    auto *Top = new TTopPanel(Client);
    pnlTop = Top;
    // With the 26-px buttons below, this height leaves 6 px above and below each of them.
    pnlTop->setFixedHeight(38);
    lblSession = new QLabel(pnlTop);
    lblSession->setTextFormat(Qt::PlainText); // names come from the server
    // Same 12-px margin on the left as TTopPanel keeps on the right.
    lblSession->move(12, 11);
    btnPassword = new QPushButton(QStringLiteral("Change password..."), pnlTop);
    btnPassword->setFixedSize(124, 26);
    btnSignIn = new QPushButton(QStringLiteral("Sign in..."), pnlTop);
    btnSignIn->setFixedSize(104, 26);
    // Assigning these turns on TTopPanel's placement; from then on, every resize moves the two
    // buttons.
    Top->RightOuter = btnSignIn;
    Top->RightInner = btnPassword;
    connect(btnSignIn, &QPushButton::clicked, this, [this] { btnSignInClick(); });
    connect(btnPassword, &QPushButton::clicked, this, [this] { btnPasswordClick(); });
    Layout->addWidget(pnlTop);

    pcMain = new QTabWidget(Client);
    tsTests = new QWidget(pcMain);
    tsQms = new QWidget(pcMain);
    tsUsers = new QWidget(pcMain);
    tsRoles = new QWidget(pcMain);
    pcMain->addTab(tsTests, QStringLiteral("Tests"));
    pcMain->addTab(tsQms, QStringLiteral("Certificates"));
    pcMain->addTab(tsUsers, QStringLiteral("Users"));
    pcMain->addTab(tsRoles, QStringLiteral("Roles"));
    // Users and Roles stay hidden until ShowSession finds a session whose CanUsers is set.
    pcMain->setTabVisible(pcMain->indexOf(tsUsers), false);
    pcMain->setTabVisible(pcMain->indexOf(tsRoles), false);
    Layout->addWidget(pcMain, 1);
    setCentralWidget(Client);

    sbMain = new QStatusBar(this);
    sbMain->setSizeGripEnabled(false);
    // At least 19 px, or the font's line height plus 4: a 16-px line gives 20.
    sbMain->setFixedHeight(std::max(19, sbMain->fontMetrics().height() + 4));
    setStatusBar(sbMain);
    btnCancelCall = new QToolButton(sbMain);
    btnCancelCall->setText(QStringLiteral("Cancel"));
    btnCancelCall->setToolTip(QStringLiteral("Stop waiting for this answer (Esc)"));
    btnCancelCall->setAutoRaise(true);
    // Hidden until ShowWaiting finds outstanding reads; CallEnded hides it again.
    btnCancelCall->setVisible(false);
    sbMain->addPermanentWidget(btnCancelCall);
    connect(btnCancelCall, &QToolButton::clicked, this, [this] { CancelRead(); });
    // Esc belongs to the window only while there is a read to cancel.
    FEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // CallStarted and CallEnded turn Esc on and off as FReads fills and empties.
    FEscape->setEnabled(false);
    connect(FEscape, &QShortcut::activated, this, [this] { CancelRead(); });
    // Runs only while calls are busy: ShowWaiting shows the waiting text after 500 ms without an
    // answer, and CallEnded stops the timer once FBusy is back to zero.
    FSlowTimer = new QTimer(this);
    FSlowTimer->setInterval(500);
    connect(FSlowTimer, &QTimer::timeout, this, [this] { ShowWaiting(); });

    // Created stopped; a 426 answer in Failed and FormDestroy both stop it.
    tmPoll = new QTimer(this);
    tmPoll->setInterval(2000);
    connect(tmPoll, &QTimer::timeout, this, [this] { tmPollTimer(); });

    // The tab owners build their pages, the live panel and the chart, and wire their own buttons.
    BuildTestsPage(tsTests);
    BuildCertsPage(tsQms);
    BuildUsersPage(tsUsers);
    BuildRolesPage(tsRoles);

    pcMain->setCurrentWidget(tsTests);
    connect(pcMain, &QTabWidget::currentChanged, this, [this](int Index) { pcMainChange(Index); });

    // Filled here only if the certificates page created the combo; "All" is the first choice and
    // is selected.
    if (cbState) {
        cbState->clear();
        cbState->addItems({QStringLiteral("All"), QStringLiteral("Active"), QStringLiteral("Review"),
                           QStringLiteral("Expired"), QStringLiteral("Retired")});
        cbState->setCurrentIndex(0);
    }

    // FConn is still empty, so ShowSession shows "Not signed in" and disables every button that
    // needs a session.
    ClearLive(QStringLiteral("Sign in to see the tests."));
    ShowSession();

    // Wide enough for every column of the tests list in the font in use, where the screen allows.
    int Width = 1180;
    // Example: columns that sum to 1300 ask for 1340. On a 1280-wide screen the window gets
    // min(1340, max(1180, 1280)) = 1280. On a 1000-wide screen it gets 1180, because the width
    // never drops below 1180.
    if (lvTests) {
        int Columns = 0;
        for (int C = 0; C < lvTests->header()->count(); ++C)
            Columns += lvTests->header()->sectionSize(C);
        Width = std::max(Width, Columns + 40);
    }
    if (QScreen *Screen = QGuiApplication::primaryScreen())
        Width = std::min(Width, std::max(1180, Screen->availableGeometry().width()));
    resize(Width, 720);
    // Centres the window in the primary screen's available area, with the taskbar left out.
    if (QScreen *Screen = QGuiApplication::primaryScreen()) {
        QRect Area = Screen->availableGeometry();
        move(Area.center() - rect().center());
    }
    // These run last, once every control exists; RestoreLayout comes after the default size, so
    // saved geometry wins over it. FCreated is set only after all of them.
    NameControls();
    BuildKeys();
    RestoreLayout();
    FCreated = true;
}

void TfrmCorvane::BuildKeys()
{
    // F5 reaches the Refresh of the tab in view: the others are hidden, and so are their keys.
    for (QPushButton *B : {btnRefresh, btnCertRefresh, btnUsersRefresh, btnRolesRefresh})
        AddShortcut(B, QKeySequence(Qt::Key_F5));
    // Delete is tied only to the two delete buttons; roles have none.
    for (QPushButton *B : {btnCertDelete, btnUserDelete})
        AddShortcut(B, QKeySequence(QKeySequence::Delete));
    // Ctrl+F-style Find works from any tab: it switches to Tests and selects the filter text, so
    // typing replaces it.
    QShortcut *Find = AddShortcut(edTestsFilter, QKeySequence(QKeySequence::Find));
    connect(Find, &QShortcut::activated, this, [this] {
        pcMain->setCurrentWidget(tsTests);
        edTestsFilter->setFocus(Qt::ShortcutFocusReason);
        edTestsFilter->selectAll();
    });
    // Enter (or a double-click) on a row opens it for editing, as "Edit..." does.
    connect(lvCerts, &QTreeWidget::itemActivated, this, [this] {
        // Checking the button first means Enter and double-click obey the same role and selection
        // rules as "Edit..." itself.
        if (btnCertEdit->isEnabled())
            btnCertEditClick();
    });
    connect(lvUsers, &QTreeWidget::itemActivated, this, [this] {
        if (btnUserEdit->isEnabled())
            btnUserEditClick();
    });
    btnCertEdit->setToolTip(QStringLiteral("Edit the selected certificate (Enter)"));
    btnUserEdit->setToolTip(QStringLiteral("Edit the selected user (Enter)"));
}

QList<QHeaderView *> TfrmCorvane::RememberedHeaders() const
{
    // One list serves both saving and restoring, so each header's state goes back to the same
    // view. All five lists must exist.
    return {lvTests->header(), lvEvents->header(), lvCerts->header(), lvUsers->header(), lvRoles->header()};
}

void TfrmCorvane::RestoreLayout()
{
    QSettings Ini(SettingsPath(), QSettings::IniFormat);
    // With no readable file, the default size and columns stay.
    if (Ini.status() != QSettings::NoError)
        return;
    RestoreWindowState(Ini, *this, {splLive}, RememberedHeaders());
    // The stored status is passed with the allowed status names and "All" as the fallback.
    cbTestsStatus->setCurrentText(RestoreWindowValue(
        Ini, QStringLiteral("TestsStatus"), TTestsFilter::StatusChoiceNames(), QStringLiteral("All")));
}

void TfrmCorvane::SaveLayout()
{
    const QString Path = SettingsPath();
    // If the folder cannot be made, nothing is written. The layout shares its file with
    // SaveSettings.
    if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
        return;
    QSettings Ini(Path, QSettings::IniFormat);
    SaveWindowState(Ini, *this, {splLive}, RememberedHeaders());
    SaveWindowValue(Ini, QStringLiteral("TestsStatus"), cbTestsStatus->currentText());
    Ini.sync();
}

void TfrmCorvane::NameControls()
{
    // Tools that drive the real window from outside its code (the end-to-end run, accessibility
    // clients) find the controls by these names.
    const std::pair<QObject *, const char *> Controls[] = {
        {pnlTop, "pnlTop"},
        {lblSession, "lblSession"},
        {btnPassword, "btnPassword"},
        {btnSignIn, "btnSignIn"},
        {pcMain, "pcMain"},
        {tsTests, "tsTests"},
        {tsQms, "tsQms"},
        {tsUsers, "tsUsers"},
        {tsRoles, "tsRoles"},
        {sbMain, "sbMain"},
        {btnCancelCall, "btnCancelCall"},
        {tmPoll, "tmPoll"},
        {btnRefresh, "btnRefresh"},
        {btnNewTest, "btnNewTest"},
        {btnMark, "btnMark"},
        {btnStop, "btnStop"},
        {btnReport, "btnReport"},
        {btnApprove, "btnApprove"},
        {btnRevise, "btnRevise"},
        {edTestsFilter, "edTestsFilter"},
        {cbTestsStatus, "cbTestsStatus"},
        {btnExportTests, "btnExportTests"},
        {btnHistory, "btnHistory"},
        {lvTests, "lvTests"},
        {pnlLive, "pnlLive"},
        {lblLive, "lblLive"},
        {splLive, "splLive"},
        {lvEvents, "lvEvents"},
        {pnlChart, "pnlChart"},
        {FChartView, "FChartView"},
        {lblState, "lblState"},
        {cbState, "cbState"},
        {lblSearch, "lblSearch"},
        {edSearch, "edSearch"},
        {btnCertRefresh, "btnCertRefresh"},
        {btnCertAdd, "btnCertAdd"},
        {btnCertEdit, "btnCertEdit"},
        {btnCertRetire, "btnCertRetire"},
        {btnCertDelete, "btnCertDelete"},
        {btnScanAttach, "btnScanAttach"},
        {btnScanOpen, "btnScanOpen"},
        {lvCerts, "lvCerts"},
        {btnUsersRefresh, "btnUsersRefresh"},
        {btnUserAdd, "btnUserAdd"},
        {btnUserEdit, "btnUserEdit"},
        {btnUserPassword, "btnUserPassword"},
        {btnUserDisable, "btnUserDisable"},
        {btnUserDelete, "btnUserDelete"},
        {lvUsers, "lvUsers"},
        {btnRolesRefresh, "btnRolesRefresh"},
        {lvRoles, "lvRoles"},
        // the chart's analysis controls
        {pnlChartBar, "pnlChartBar"},
        {cbPlot, "cbPlot"},
        {btnWholeTest, "btnWholeTest"},
        {btnFitChart, "btnFitChart"},
        {btnExportCsv, "btnExportCsv"},
        {btnExportPng, "btnExportPng"},
        {btnExportSvg, "btnExportSvg"},
        {lblChartInfo, "lblChartInfo"},
    };
    // Controls a page did not create are null and get no name.
    for (const auto &[Control, Name] : Controls)
        if (Control)
            Control->setObjectName(QLatin1String(Name));
}

void TfrmCorvane::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    // Spontaneous shows come from the window system, for example on restore from minimised; only
    // the first show the program asks for starts the sign-in.
    if (!FShownOnce && !Event->spontaneous()) {
        FShownOnce = true;
        FormShow();
    }
}

void TfrmCorvane::FormShow()
{
    // Queued so that the sign-in dialog opens over a window that has already appeared.
    QTimer::singleShot(0, this, [this] { SignIn(); });
}

void TfrmCorvane::closeEvent(QCloseEvent *Event)
{
    // Settings are written here as well as at destruction: a window closed by the user may
    // outlive its close for a while, and the settings should be on disk at once.
    SaveSettings();
    SaveLayout();
    QMainWindow::closeEvent(Event);
}

void TfrmCorvane::FormDestroy()
{
    if (!FCreated)
        return;
    // The poll is stopped first, so no tick starts a call while the link is being torn down.
    tmPoll->stop();
    SaveSettings();
    // The link abandons what is queued and waits only briefly for the call on the wire.
    FConn.reset();
    FRetired.clear();
    // Each non-quiet CallStarted pushed one override cursor and counted it in FCursor. Calls that
    // never ended would otherwise leave the application's cursor stack raised.
    while (FCursor > 0) {
        --FCursor;
        QApplication::restoreOverrideCursor();
    }
}

// On the window's thread, this first waits, pumping events, until no call is running. From any
// other thread it returns at once. The result is null when no one is signed in.
TLabConnection *TfrmCorvane::Conn()
{
    if (QThread::currentThread() == thread())
        WaitIdle();
    return LinkConn();
}

TLabConnection *TfrmCorvane::LinkConn() const
{
    return FConn ? &FConn->Conn() : nullptr;
}

QString TfrmCorvane::SettingsPath()
{
    // One file holds both the server settings and the window layout.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VORN/Corvane.ini");
}

QString TfrmCorvane::DefaultUrl()
{
    return QStringLiteral("https://tavrin.lab.example/");
}

void TfrmCorvane::LoadSettings()
{
    FUrl = DefaultUrl();
    QSettings Ini(SettingsPath(), QSettings::IniFormat);
    if (Ini.status() != QSettings::NoError)
        return;
    // A missing key keeps the default URL and an empty user name.
    FUrl = Ini.value(QStringLiteral("Server/Url"), DefaultUrl()).toString();
    FUser = Ini.value(QStringLiteral("Server/User"), QString()).toString();
}

void TfrmCorvane::SaveSettings()
{
    const QString Path = SettingsPath();
    if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
        return;
    QSettings Ini(Path, QSettings::IniFormat);
    Ini.setValue(QStringLiteral("Server/Url"), FUrl);
    Ini.setValue(QStringLiteral("Server/User"), FUser);
    // QSettings writes through a temporary file and a rename; a failure is not reported to the user.
    Ini.sync();
}

// Posts Work on the link and routes its outcome back to the window. With no connection it returns
// at once: neither Then nor Always runs, and nothing is counted. The last argument to Post marks
// reads, the only calls CancelRead can stop.
void TfrmCorvane::Guarded(TWork Work, std::function<void()> Then, TCallKind Kind,
                          std::function<void()> Always)
{
    if (!FConn)
        return;
    const quint64 Generation = FGeneration;
    // The id is known only after Post; the outcome cannot arrive before this function returns.
    auto Id = std::make_shared<quint64>(0);
    *Id = FConn->Post(
        std::move(Work),
        [this, Then = std::move(Then), Always = std::move(Always), Kind, Generation,
         Id](std::exception_ptr Failure) {
            if (Generation != FGeneration)
                return; // signed out meanwhile: the counters were reset then
            // The counters and cursor settle before Then runs, because Then may itself start
            // further calls.
            CallEnded(Kind, *Id);
            if (!Failure) {
                if (Then)
                    Then();
            } else {
                Failed(Failure, Kind);
            }
            // Then or Failed may end the session (a 401 leads to SessionEnded), so Always is
            // skipped once the generation has moved on.
            if (Always && Generation == FGeneration)
                Always();
        },
        Kind == TCallKind::Read);
    // Counting starts after Post; the outcome cannot be handled before this returns, so CallEnded
    // never comes before CallStarted.
    CallStarted(Kind, *Id);
}

void TfrmCorvane::CallStarted(TCallKind Kind, quint64 Id)
{
    // Quiet calls, such as poll ticks, show no cursor, no waiting text and no Cancel button; only
    // FQuiet counts them.
    if (Kind == TCallKind::Quiet) {
        ++FQuiet;
        return;
    }
    ++FBusy;
    ++FCursor;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Only reads join FReads, so Esc and the Cancel button never stop a call that writes.
    if (Kind == TCallKind::Read)
        FReads.append(Id);
    FEscape->setEnabled(!FReads.isEmpty());
    if (!FSlowTimer->isActive())
        FSlowTimer->start();
}

void TfrmCorvane::CallEnded(TCallKind Kind, quint64 Id)
{
    if (Kind == TCallKind::Quiet) {
        // Counts are clamped at zero, so a stray or repeated end cannot drive them negative.
        FQuiet = std::max(0, FQuiet - 1);
        return;
    }
    FBusy = std::max(0, FBusy - 1);
    if (FCursor > 0) {
        --FCursor;
        QApplication::restoreOverrideCursor();
    }
    FReads.removeOne(Id);
    FEscape->setEnabled(!FReads.isEmpty());
    btnCancelCall->setVisible(!FReads.isEmpty() && FWaitShown);
    if (FBusy == 0) {
        FSlowTimer->stop();
        // The old message comes back only if the waiting text is still on show, so a newer message
        // is not replaced.
        if (FWaitShown && sbMain->currentMessage().startsWith(QStringLiteral("Waiting for Tavrin")))
            SetStatus(FStatusBeforeWait);
        FWaitShown = false;
        btnCancelCall->setVisible(false);
    }
}

// Called every 500 ms while calls are busy. The status in place before the first call is kept
// once, for CallEnded to put back. Example: 70000 bytes received reaches the 65536 threshold, so
// the size, formatted with one decimal, is added to the text.
void TfrmCorvane::ShowWaiting()
{
    if (FBusy == 0 || !FConn) {
        FSlowTimer->stop();
        return;
    }
    if (!FWaitShown)
        FStatusBeforeWait = sbMain->currentMessage();
    FWaitShown = true;
    const qint64 Bytes = FConn->BytesReceived();
    QString Text = QStringLiteral("Waiting for Tavrin…");
    if (Bytes >= 64 * 1024)
        Text += QStringLiteral(" %1 received").arg(QLocale().formattedDataSize(Bytes, 1));
    if (!FReads.isEmpty())
        Text += QStringLiteral(" Esc cancels.");
    sbMain->showMessage(Text);
    btnCancelCall->setVisible(!FReads.isEmpty());
}

void TfrmCorvane::CancelRead()
{
    // Every outstanding read is cancelled, not just the latest; FReads itself is changed only by
    // CallEnded as outcomes come in.
    if (!FConn)
        return;
    for (const quint64 Id : std::as_const(FReads))
        FConn->Cancel(Id);
}

// Picks where a failure is shown. Cancelled: status text only. 401: handled after the rest. 426:
// polling stops and a warning box opens. Quiet calls and status 0: the status bar. Any other lab
// error: a box. The order matters, because a quiet call's 401 or 426 still takes effect.
void TfrmCorvane::Failed(std::exception_ptr Failure, TCallKind Kind)
{
    const bool Quiet = Kind == TCallKind::Quiet;
    // A failure box holds poll ticks off like the call did.
    ++FBusy;
    const quint64 Generation = FGeneration;
    bool Expired = false;
    try {
        std::rethrow_exception(Failure);
    } catch (const ELabError &E) {
        if (E.Cancelled) {
            SetStatus(QStringLiteral("Cancelled: nothing was changed."));
        } else if (E.Status == 401) {
            Expired = true;
        } else if (E.Status == 426) {
            tmPoll->stop();
            SetStatus(QStringLiteral("Update Corvane: ") + E.Message());
            Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, E.Message(), TUserSeam::TButtons::Ok);
        } else if (Quiet || E.Status == 0) {
            SetStatus(E.Message());
        } else {
            Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, E.Message(), TUserSeam::TButtons::Ok);
        }
    } catch (const std::exception &E) {
        if (Quiet)
            SetStatus(ErrorText(E));
        else
            Seam().MessageBox(this, TUserSeam::TBoxKind::Error, ErrorText(E), TUserSeam::TButtons::Ok);
    } catch (...) {
        SetStatus(QStringLiteral("The operation failed without a message."));
    }
    // A message box runs its own event loop; if the session ended meanwhile, the counters were
    // reset and must not be lowered.
    if (Generation == FGeneration)
        FBusy = std::max(0, FBusy - 1);
    // The session is ended last, once the counters have settled.
    if (Expired)
        SessionEnded();
}

void TfrmCorvane::SessionEnded()
{
    // Once signed out, a second 401 from another call does nothing, so sign-in is offered once.
    if (!FConn)
        return;
    SignOut();
    FSignInPending = true;
    ResumeSignIn();
}

void TfrmCorvane::ResumeSignIn()
{
    if (!FSignInPending)
        return;
    // A dialog of the ended session is still open: the new sign-in waits until it is closed, so
    // that nothing typed there is committed under another user.
    if (QApplication::activeModalWidget()) {
        // Checks again every 100 ms until no modal dialog is open.
        QTimer::singleShot(100, this, [this] { ResumeSignIn(); });
        return;
    }
    FSignInPending = false;
    Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                      QStringLiteral("The session has ended. Sign in again."), TUserSeam::TButtons::Ok);
    SignIn();
}

// Gives a dialog a commit function bound to the session it was opened in. The session is checked
// before Prepare and again after it. Each posted commit waits in FCommits under a rising number;
// take removes it, so Done is called at most once.
TFieldsCommitLater TfrmCorvane::CommitStep(TPrepare Prepare)
{
    const quint64 Generation = FGeneration;
    return [this, Generation, Prepare = std::move(Prepare)](const QList<TField> &F, TFieldsDone Done) {
        if (!FConn || Generation != FGeneration) {
            Done(ErrorText(ELabError(401, QString())));
            return;
        }
        QString Refusal;
        TWork Work = Prepare(F, Refusal);
        // The question a step may ask can outlast the session too.
        if (!FConn || Generation != FGeneration) {
            Done(ErrorText(ELabError(401, QString())));
            return;
        }
        if (!Work) {
            Done(Refusal);
            return;
        }
        // Pre-increment means numbers start at 1 and are never reused in one run.
        const quint64 Number = ++FNextCommit;
        FCommits.insert(Number, Done);
        FConn->Post(std::move(Work), [this, Number](std::exception_ptr Failure) {
            const TFieldsDone Owed = FCommits.take(Number);
            if (!Owed)
                return; // already answered when its session ended
            if (!Failure) {
                Owed(QString());
                return;
            }
            try {
                std::rethrow_exception(Failure);
            } catch (const std::exception &E) {
                Owed(ErrorText(E));
            } catch (...) {
                Owed(QStringLiteral("The operation failed without a message."));
            }
        });
    };
}

void TfrmCorvane::AnswerOpenCommits()
{
    // The link that carried these commits is gone, and with it their outcomes: a dialog would
    // otherwise hold OK and Cancel for good, and the next sign-in would wait for it.
    const QHash<quint64, TFieldsDone> Owed = std::exchange(FCommits, {});
    for (const TFieldsDone &Done : Owed)
        Done(ErrorText(ELabError(401, QString())));
}

bool TfrmCorvane::Confirm(const QString &Question, bool NoByDefault)
{
    // NoByDefault only reorders the buttons so No is the default; the answer is true only for Yes.
    return Seam().MessageBox(this, TUserSeam::TBoxKind::Confirmation, Question,
                             NoByDefault ? TUserSeam::TButtons::NoYes : TUserSeam::TButtons::YesNo) ==
           TUserSeam::TAnswer::Yes;
}

bool TfrmCorvane::Idle() const
{
    // A sign-in waiting for a dialog to close counts as busy too.
    return (!FConn || FConn->Idle()) && !FSignInPending;
}

// Returns false once TimeoutMs runs out while calls are still active. Otherwise it pumps queued
// events once more and repeats if they started new calls.
bool TfrmCorvane::WaitIdle(int TimeoutMs)
{
    QDeadlineTimer Deadline(TimeoutMs);
    // Sleeps until an event comes (every outcome is one) rather than spinning, which would take the
    // core the worker needs; the timer only bounds the sleep.
    QTimer Wake;
    Wake.start(10);
    for (;;) {
        while (!Idle()) {
            if (Deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Outcomes already handed back may still wait in the event queue, and may start more calls.
        QCoreApplication::processEvents();
        if (Idle())
            return true;
    }
}

QString TfrmCorvane::ErrorText(const std::exception &E)
{
    // Only lab errors get special text; any other exception shows its own what() text, read as
    // UTF-8.
    if (const auto *L = dynamic_cast<const ELabError *>(&E)) {
        if (L->Status == 401)
            return QStringLiteral(
                "The session has ended: press Cancel and sign in again (what you typed is lost only then).");
        if (L->Status == 403) {
            // Refusals that are not about the role say their own reason: the role may do it, only not
            // on that Ekovar, or not before the temporary password is changed.
            for (const QLatin1String Own :
                 {QLatin1String("You may not use Ekovar "), QLatin1String("Your password is temporary")})
                if (L->Message().startsWith(Own))
                    return L->Message();
            return QStringLiteral("Your role may not do this.");
        }
        return L->Message();
    }
    return QString::fromUtf8(E.what());
}

// Example line: "Full Name (user)  |  all companies  |  role  |  url  (reading...)". An empty
// company means all companies, and an empty server info shows "reading...".
void TfrmCorvane::ShowSession()
{
    bool CanUsers = false;
    if (FConn) {
        const TLabSession &S = FSession;
        const QString Who = S.FullName.isEmpty() ? S.User : S.FullName + " (" + S.User + ")";
        const QString Company = S.Company.isEmpty() ? QStringLiteral("all companies") : S.Company;
        const QString Role = S.RoleName.isEmpty() ? S.Role : S.RoleName;
        const QString Server = FServerInfo.isEmpty() ? QStringLiteral("reading...") : FServerInfo;
        lblSession->setText(
            QStringLiteral("%1  |  %2  |  %3  |  %4  (%5)").arg(Who, Company, Role, S.Url, Server));
        btnSignIn->setText(QStringLiteral("Sign out"));
        CanUsers = S.CanUsers;
    } else {
        lblSession->setText(QStringLiteral("Not signed in"));
        btnSignIn->setText(QStringLiteral("Sign in..."));
    }
    lblSession->adjustSize();
    pcMain->setTabVisible(pcMain->indexOf(tsUsers), CanUsers);
    pcMain->setTabVisible(pcMain->indexOf(tsRoles), CanUsers);
    UpdateButtons();
}

void TfrmCorvane::UpdateButtons()
{
    const bool SignedIn = FConn != nullptr;
    // Without a session, a default TLabSession is used, so every permission check below is false.
    const TLabSession S = SignedIn ? FSession : TLabSession();
    const bool CanWrite = SignedIn && S.CanWrite();
    const bool CanApprove = SignedIn && S.CanApprove();
    const bool CanUsers = SignedIn && S.CanUsers;
    TTestRow T;
    const bool Sel = SignedIn && FindSelected(T);
    const bool SelRunning = Sel && T.Running();
    const bool AnyRunning = FRunning > 0;
    const int CertRow = SelectedRow(lvCerts);
    const bool CertSel = SignedIn && CertRow >= 0;
    const int UserRow = SelectedRow(lvUsers);
    // The row must also fall inside FUsers, in case the list and the data differ.
    const bool UserSel = SignedIn && UserRow >= 0 && UserRow < FUsers.size();

    for (QWidget *W : {static_cast<QWidget *>(btnRefresh), static_cast<QWidget *>(btnCertRefresh),
                       static_cast<QWidget *>(btnUsersRefresh), static_cast<QWidget *>(btnRolesRefresh),
                       static_cast<QWidget *>(btnPassword)})
        SetEnabled(W, SignedIn);
    SetEnabled(btnNewTest, CanWrite);
    SetEnabled(btnMark, CanWrite && AnyRunning);
    SetEnabled(btnStop, CanWrite && SelRunning);
    SetEnabled(btnReport, Sel && !SelRunning);
    SetEnabled(btnHistory, Sel);
    SetEnabled(btnExportTests, SignedIn);
    // Approve needs a finished test whose report is "Draft"; Revise needs one that is "Approved".
    SetEnabled(btnApprove, Sel && !SelRunning && CanApprove && T.ReportStatus == QStringLiteral("Draft"));
    SetEnabled(btnRevise, Sel && CanApprove && T.ReportStatus == QStringLiteral("Approved"));
    SetEnabled(btnCertAdd, CanApprove);
    for (QWidget *W : {btnCertEdit, btnCertRetire, btnCertDelete, btnScanAttach})
        SetEnabled(W, CanApprove && CertSel);
    SetEnabled(btnScanOpen, CertSel);
    SetEnabled(btnUserAdd, CanUsers);
    for (QWidget *W : {btnUserEdit, btnUserPassword, btnUserDisable, btnUserDelete})
        SetEnabled(W, UserSel);

    if (btnUserDisable)
        btnUserDisable->setText(UserSel && FUsers[UserRow].Disabled ? QStringLiteral("Enable")
                                                                    : QStringLiteral("Disable"));
    if (btnCertRetire)
        btnCertRetire->setText(CertSel && CertRow < FCerts.size() && FCerts[CertRow].Retired
                                   ? QStringLiteral("Restore")
                                   : QStringLiteral("Retire"));
}

void TfrmCorvane::SetStatus(const QString &Text)
{
    sbMain->showMessage(Text);
}

void TfrmCorvane::SetConfirmation(const QString &Text)
{
    SetStatus(Text);
    // Records the moment until which this message counts as a fresh confirmation.
    FConfirmedUntil = NowLocal().addMSecs(ConfirmationMs);
}

bool TfrmCorvane::FindSelected(TTestRow &T) const
{
    // T is cleared first, so a caller gets an empty row when the selected id is not in FRowOf.
    T = TTestRow();
    const auto Row = FRowOf.constFind(FSelectedId);
    if (Row == FRowOf.constEnd())
        return false;
    T = FTests[*Row];
    return true;
}

void TfrmCorvane::pcMainChange(int Index)
{
    if (!FConn)
        return;
    // Each switch to Certificates, Users or Roles reloads that page; switching to Tests loads
    // nothing here.
    QWidget *Page = pcMain->widget(Index);
    if (Page == tsQms)
        LoadCerts();
    else if (Page == tsUsers)
        LoadUsers();
    else if (Page == tsRoles)
        ShowRoles();
}
