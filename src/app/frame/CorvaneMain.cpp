#include "CorvaneMain.h"

#include "Accessible.h"
#include "AlarmBanner.h"
#include "AlarmList.h"
#include "AlarmLog.h"
#include "AlarmNotifier.h"
#include "CertsPage.h"
#include "LabLink.h"
#include "Language.h"
#include "Settings.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UserSeam.h"
#include "UsersPage.h"
#include "WatchPage.h"
#include "Watcher.h"
#include "WindowState.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QString DefaultUrl()
{
    return QStringLiteral("https://tavrin.lab.example/");
}

// Room for the title bar and borders the desktop adds, which are not known before the window shows.
constexpr int FrameAllowanceW = 16;
constexpr int FrameAllowanceH = 48;

// The window opens where the person is looking: on the screen under the pointer.
QScreen *OpeningScreen()
{
    if (QScreen *Screen = QGuiApplication::screenAt(QCursor::pos()))
        return Screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

TfrmCorvane::TfrmCorvane(QWidget *Parent) : QMainWindow(Parent)
{
    FormCreate();
}

TfrmCorvane::~TfrmCorvane()
{
    FormDestroy();
}

void TfrmCorvane::FormCreate()
{
    a11y::InstallNaming();
    SetClientId(QStringLiteral("Corvane/%1").arg(Version));
    setWindowTitle(QStringLiteral("VORN Corvane %1").arg(Version));

    // The desktop's font size, in the family the layout was drawn for where there is one.
    if (QFontDatabase::families().contains(QStringLiteral("Segoe UI"))) {
        QFont F = font();
        F.setFamily(QStringLiteral("Segoe UI"));
        setFont(F);
    }

    LoadSettings();
    OpenJournal();

    auto *Client = new QWidget(this);
    auto *Layout = new QVBoxLayout(Client);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    BuildTop(Client);
    BuildOfflineBand(Client);
    pnlAlarm = new TAlarmBanner(Client);
    Layout->addWidget(pnlAlarm);

    pcMain = new QTabWidget(Client);
    tsTests = new TTestsPage(*this, pcMain);
    FWatcher = new TWatcher(this);
    FNoticePlan = std::make_unique<TNoticePlan>();
    tsWatch = new TWatchPage(*this, *FWatcher, pcMain);
    tsAlarms = new TAlarmList(pcMain);
    tsQms = new TCertsPage(*this, pcMain);
    tsUsers = new TUsersPage(*this, pcMain);
    tsRoles = tsUsers->RolesTab();
    pcMain->addTab(tsTests, tr("Tests"));
    pcMain->addTab(tsWatch, tr("Watch"));
    pcMain->addTab(tsAlarms, tr("Alarms"));
    pcMain->addTab(tsQms, tr("Certificates"));
    pcMain->addTab(tsUsers, tr("Users"));
    pcMain->addTab(tsRoles, tr("Roles"));
    pcMain->setTabVisible(pcMain->indexOf(tsUsers), false);
    pcMain->setTabVisible(pcMain->indexOf(tsRoles), false);
    Layout->addWidget(pcMain, 1);
    setCentralWidget(Client);
    BuildStatusBar();
    BuildWatch();

    tmPoll = new QTimer(this);
    tmPoll->setInterval(2000);
    connect(tmPoll, &QTimer::timeout, this, [this] { tmPollTimer(); });

    pcMain->setCurrentWidget(tsTests);
    connect(pcMain, &QTabWidget::currentChanged, this, [this](int Index) { pcMainChange(Index); });

    tsTests->SignedOut();
    ShowSession();

    // Wide enough for every column of the tests list in the font in use, where the screen allows;
    // centred on the screen's free area with its frame inside it.
    QSize Size(std::max(1180, tsTests->ColumnsWidth() + 40), 720);
    if (QScreen *Screen = OpeningScreen()) {
        const QRect Area = Screen->availableGeometry();
        Size = Size.boundedTo(Area.size() - QSize(FrameAllowanceW, FrameAllowanceH))
                   .expandedTo(minimumSizeHint());
        resize(Size);
        move(Area.center() - QPoint(Size.width() / 2, Size.height() / 2));
    } else {
        resize(Size);
    }
    NameControls();
    GiveMnemonics();
    PutTopBarFirst();
    BuildKeys();
    RestoreLayout();
    FCreated = true;
}

void TfrmCorvane::BuildTop(QWidget *Client)
{
    pnlTop = new QWidget(Client);
    pnlTop->setMinimumHeight(38);
    auto *Row = new QHBoxLayout(pnlTop);
    Row->setContentsMargins(12, 4, 12, 4);
    Row->setSpacing(6);
    lblSession = new QLabel(pnlTop);
    lblSession->setTextFormat(Qt::PlainText); // names come from the server
    // A long session line goes on over two lines rather than pushing the buttons off a small screen.
    lblSession->setWordWrap(true);
    lblSession->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btnPassword = new QPushButton(tr("Change password..."), pnlTop);
    btnPassword->setMinimumSize(124, 26);
    btnSignIn = new QPushButton(tr("&Sign in..."), pnlTop);
    btnSignIn->setMinimumSize(104, 26);
    for (QPushButton *B : {btnPassword, btnSignIn})
        B->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Row->addWidget(lblSession, 1);
    Row->addWidget(btnPassword);
    Row->addWidget(btnSignIn);
    connect(btnSignIn, &QPushButton::clicked, this, [this] { btnSignInClick(); });
    connect(btnPassword, &QPushButton::clicked, this, [this] { btnPasswordClick(); });
    Client->layout()->addWidget(pnlTop);
}

void TfrmCorvane::BuildLanguageChoice(QWidget *Parent)
{
    btnLanguage = new QToolButton(Parent);
    btnLanguage->setText(tr("Lang&uage"));
    btnLanguage->setToolTip(tr("The window's language, used from the next start"));
    btnLanguage->setPopupMode(QToolButton::InstantPopup);
    btnLanguage->setAutoRaise(true);
    auto *Menu = new QMenu(btnLanguage);
    Menu->setObjectName(QStringLiteral("mnuLanguage"));
    auto *Group = new QActionGroup(Menu);
    const QString Chosen = language::Choice();
    for (const QString &Key : language::Keys()) {
        QAction *A = Menu->addAction(language::ShownName(Key));
        A->setCheckable(true);
        A->setChecked(Key == Chosen);
        A->setData(Key);
        Group->addAction(A);
    }
    connect(Group, &QActionGroup::triggered, this, [this](QAction *A) {
        language::SaveChoice(A->data().toString());
        SetRoutineStatus(tr("The language changes when you next start Corvane."));
    });
    btnLanguage->setMenu(Menu);
}

void TfrmCorvane::BuildStatusBar()
{
    sbMain = new QStatusBar(this);
    sbMain->setSizeGripEnabled(false);
    sbMain->setFixedHeight(std::max(19, sbMain->fontMetrics().height() + 4));
    setStatusBar(sbMain);
    btnCancelCall = new QToolButton(sbMain);
    btnCancelCall->setText(tr("Cancel"));
    btnCancelCall->setToolTip(tr("Stop waiting for this answer (Esc)"));
    btnCancelCall->setAutoRaise(true);
    btnCancelCall->setVisible(false);
    sbMain->addPermanentWidget(btnCancelCall);
    BuildMarksButton();
    // Out of the way on the status bar: chosen once, seldom changed.
    BuildLanguageChoice(sbMain);
    sbMain->addPermanentWidget(btnLanguage);
    connect(btnCancelCall, &QToolButton::clicked, this, [this] { CancelRead(); });
    // Esc belongs to the window only while there is a read to cancel.
    FEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    FEscape->setEnabled(false);
    connect(FEscape, &QShortcut::activated, this, [this] { CancelRead(); });
    FSlowTimer = new QTimer(this);
    FSlowTimer->setInterval(500);
    connect(FSlowTimer, &QTimer::timeout, this, [this] { ShowWaiting(); });
}

void TfrmCorvane::BuildKeys()
{
    // F5 reaches the Refresh of the tab in view: the others are hidden, and so are their keys.
    tsTests->BuildKeys();
    tsQms->BuildKeys();
    tsUsers->BuildKeys();
    QShortcut *Find = AddShortcut(tsTests->edTestsFilter, QKeySequence(QKeySequence::Find));
    connect(Find, &QShortcut::activated, this, [this] {
        pcMain->setCurrentWidget(tsTests);
        tsTests->edTestsFilter->setFocus(Qt::ShortcutFocusReason);
        tsTests->edTestsFilter->selectAll();
    });
}

void TfrmCorvane::RestoreLayout()
{
    ReadSettings([this](QSettings &Ini) {
        RestoreWindowState(Ini, *this, tsTests->Splitters(),
                           tsTests->Headers() + tsQms->Headers() + tsUsers->Headers());
        tsTests->RestoreChoices(Ini);
    });
}

void TfrmCorvane::SaveLayout()
{
    WriteSettings([this](QSettings &Ini) {
        SaveWindowState(Ini, *this, tsTests->Splitters(),
                        tsTests->Headers() + tsQms->Headers() + tsUsers->Headers());
        tsTests->SaveChoices(Ini);
    });
}

void TfrmCorvane::NameControls()
{
    // Tools that drive the real window from outside its code (the end-to-end run, accessibility
    // clients) find the controls by these names; each page names its own.
    const std::pair<QObject *, const char *> Controls[] = {
        {pnlTop, "pnlTop"},
        {lblSession, "lblSession"},
        {btnPassword, "btnPassword"},
        {btnSignIn, "btnSignIn"},
        {btnLanguage, "btnLanguage"},
        {pcMain, "pcMain"},
        {tsTests, "tsTests"},
        {tsWatch, "tsWatch"},
        {tsQms, "tsQms"},
        {tsUsers, "tsUsers"},
        {tsRoles, "tsRoles"},
        {sbMain, "sbMain"},
        {btnCancelCall, "btnCancelCall"},
        {tmPoll, "tmPoll"},
        {lblOffline, "lblOffline"},
        {tmOffline, "tmOffline"},
    };
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));
}

void TfrmCorvane::GiveMnemonics()
{
    // The frame's controls show over every page: their letters are taken on each page, while the
    // pages, never shown together, may use the same letters. What a page shows from the start has
    // the first claim; panels shown on request (the Watch tab's second view and summary) take the
    // letters left.
    const auto ShownFirst = [](QList<QWidget *> Controls, QWidget *Root) {
        std::stable_partition(Controls.begin(), Controls.end(),
                              [Root](QWidget *W) { return W->isVisibleTo(Root); });
        return Controls;
    };
    QList<QWidget *> Frame;
    for (QWidget *W : a11y::CaptionedControls(this))
        if (!pcMain->isAncestorOf(W))
            Frame.append(W);
    QSet<QChar> FrameTaken;
    a11y::AssignMnemonics(ShownFirst(Frame, this), FrameTaken);
    for (int I = 0; I < pcMain->count(); ++I) {
        QSet<QChar> Taken = FrameTaken;
        QWidget *Page = pcMain->widget(I);
        a11y::AssignMnemonics(ShownFirst(a11y::CaptionedControls(Page), Page), Taken);
    }
    pcMain->setAccessibleName(tr("Pages"));
    pcMain->tabBar()->setAccessibleName(tr("Pages"));
}

void TfrmCorvane::PutTopBarFirst()
{
    // The pages are built after the top bar but their controls were made without a parent and joined
    // the window's focus chain only as they were laid out: Tab reached the top bar last. The chain is
    // laid again with the session line's buttons first, the rest in the order they had.
    QList<QWidget *> Chain{btnPassword, btnSignIn};
    for (QWidget *W = nextInFocusChain(); W && W != this; W = W->nextInFocusChain())
        if ((W->focusPolicy() & Qt::TabFocus) && !W->focusProxy() && !Chain.contains(W))
            Chain.append(W);
    for (qsizetype I = 1; I < Chain.size(); ++I)
        setTabOrder(Chain[I - 1], Chain[I]);
}

void TfrmCorvane::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    if (!FShownOnce && !Event->spontaneous()) {
        FShownOnce = true;
        // Once the desktop has framed the window, the frame is known; a desktop that frames it late
        // is met by the second look.
        QTimer::singleShot(0, this, [this] { KeepOnScreen(); });
        QTimer::singleShot(300, this, [this] { KeepOnScreen(); });
        // Queued so that the sign-in dialog opens over a window that has already appeared.
        QTimer::singleShot(0, this, [this] { SignIn(); });
    }
}

void TfrmCorvane::KeepOnScreen()
{
    if (!isVisible() || isMaximized() || isFullScreen() || !screen())
        return;
    const QRect Area = screen()->availableGeometry();
    const QRect Frame = frameGeometry();
    if (Area.contains(Frame))
        return;
    const QSize Border = Frame.size() - size();
    const QSize Client = size().boundedTo(Area.size() - Border).expandedTo(minimumSize());
    resize(Client);
    QRect Placed(Frame.topLeft(), Client + Border);
    Placed.moveLeft(
        std::clamp(Placed.left(), Area.left(), std::max(Area.left(), Area.right() + 1 - Placed.width())));
    Placed.moveTop(
        std::clamp(Placed.top(), Area.top(), std::max(Area.top(), Area.bottom() + 1 - Placed.height())));
    move(Placed.topLeft());
}

void TfrmCorvane::closeEvent(QCloseEvent *Event)
{
    // Settings are written here as well as at destruction: a window closed by the user may
    // outlive its close for a while, and the settings should be on disk at once.
    SaveSettings();
    SaveLayout();
    SayMarksLeftWaiting();
    QMainWindow::closeEvent(Event);
}

void TfrmCorvane::FormDestroy()
{
    if (!FCreated)
        return;
    tmPoll->stop();
    SaveSettings();
    for (const QPointer<QWidget> &W : std::as_const(FViewWindows))
        delete W.data();
    // The link abandons what is queued and waits only briefly for the call on the wire.
    FWatchLink.reset();
    FConn.reset();
    FRetired.clear();
    while (FCursor > 0) {
        --FCursor;
        QApplication::restoreOverrideCursor();
    }
}

void TfrmCorvane::LoadSettings()
{
    FUrl = DefaultUrl();
    ReadSettings([this](QSettings &Ini) {
        FUrl = Ini.value(QStringLiteral("Server/Url"), DefaultUrl()).toString();
        FUser = Ini.value(QStringLiteral("Server/User"), QString()).toString();
    });
}

void TfrmCorvane::SaveSettings()
{
    WriteSettings([this](QSettings &Ini) {
        Ini.setValue(QStringLiteral("Server/Url"), FUrl);
        Ini.setValue(QStringLiteral("Server/User"), FUser);
    });
}

void TfrmCorvane::ShowSession()
{
    bool CanUsers = false;
    if (FConn) {
        const TLabSession &S = FSession;
        const QString Who = S.FullName.isEmpty() ? S.User : S.FullName + " (" + S.User + ")";
        const QString Company = S.Company.isEmpty() ? tr("all companies") : S.Company;
        const QString Role = S.RoleName.isEmpty() ? S.Role : S.RoleName;
        const QString Server = FServerInfo.isEmpty() ? tr("reading...") : FServerInfo;
        lblSession->setText(
            QStringLiteral("%1  |  %2  |  %3  |  %4  (%5)").arg(Who, Company, Role, S.Url, Server));
        btnSignIn->setText(tr("&Sign out"));
        CanUsers = S.CanUsers;
    } else {
        lblSession->setText(tr("Not signed in"));
        btnSignIn->setText(tr("&Sign in..."));
    }
    pcMain->setTabVisible(pcMain->indexOf(tsUsers), CanUsers);
    pcMain->setTabVisible(pcMain->indexOf(tsRoles), CanUsers);
    ShowMarksWaiting();
    UpdateButtons();
}

void TfrmCorvane::UpdateButtons()
{
    btnPassword->setEnabled(SignedIn());
    tsTests->UpdateButtons();
    tsQms->UpdateButtons();
    tsUsers->UpdateButtons();
}

void TfrmCorvane::SetStatus(const QString &Text)
{
    sbMain->showMessage(Text);
    sbMain->setToolTip(QString()); // a failure's detail belongs to its own line only
    if (Text.isEmpty() || Text == FAnnounced)
        return;
    FAnnounced = Text;
    a11y::Announce(sbMain, Text);
}

void TfrmCorvane::SetRoutineStatus(const QString &Text)
{
    sbMain->showMessage(Text);
    sbMain->setToolTip(QString());
}

QString TfrmCorvane::StatusNow() const
{
    return sbMain->currentMessage();
}

void TfrmCorvane::SetConfirmation(const QString &Text)
{
    SetStatus(Text);
    FConfirmedUntil = NowLocal().addMSecs(ConfirmationMs);
}

bool TfrmCorvane::ConfirmationStands() const
{
    return NowLocal() < FConfirmedUntil;
}

bool TfrmCorvane::Confirm(const QString &Question, bool NoByDefault)
{
    return Seam().MessageBox(this, TUserSeam::TBoxKind::Confirmation, Question,
                             NoByDefault ? TUserSeam::TButtons::NoYes : TUserSeam::TButtons::YesNo) ==
           TUserSeam::TAnswer::Yes;
}

void TfrmCorvane::pcMainChange(int Index)
{
    if (!FConn)
        return;
    QWidget *Page = pcMain->widget(Index);
    if (Page == tsQms)
        tsQms->LoadCerts();
    else if (Page == tsUsers)
        tsUsers->LoadUsers();
    else if (Page == tsRoles)
        tsUsers->ShowRoles();
}

void TfrmCorvane::tmPollTimer()
{
    // A tick never stacks on a command (or its box) nor on a refresh that is still on its way.
    if (!FConn || FBusy || !isVisible() || FOffline)
        return;
    if (pcMain->currentWidget() == tsTests) {
        if (FQuiet)
            return;
        ++FTicks;
        tsTests->PollTick(FTicks);
        SendWaitingMarks();
        return;
    }
    SendWaitingMarks();
    // On the other tabs the list still comes every fifth tick: the watcher raises alarms from it.
    // The views of the Watch tab reload on their own cadence and must not starve it.
    ++FTicks;
    if (FTicks % 5 == 0 && !tsTests->ListLoading())
        tsTests->ListTick(FTicks);
}

TTestView *TfrmCorvane::OpenTestView(qint64 TestId, int IntervalMs)
{
    auto *Frame = new QWidget(this, Qt::Window);
    Frame->setAttribute(Qt::WA_DeleteOnClose);
    Frame->setWindowTitle(tr("Test %1").arg(TestId));
    auto *Layout = new QVBoxLayout(Frame);
    auto *View = new TTestView(*this, Frame);
    WireView(View);
    Layout->addWidget(View);
    Frame->resize(1000, 560);
    QSet<QChar> Taken;
    a11y::AssignMnemonics(Frame, Taken);
    FViewWindows.removeAll(nullptr);
    FViewWindows.append(Frame);
    Frame->show();
    View->Load(TestId);
    View->SetCadence(IntervalMs);
    return View;
}

TLabConnection *TfrmCorvane::Conn()
{
    if (QThread::currentThread() == thread())
        WaitIdle();
    return FConn ? &FConn->Conn() : nullptr;
}
