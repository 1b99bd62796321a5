#pragma once

#include "AELabContract.h"
#include "LabRemote.h"
#include "LinkRetry.h"
#include "PageHost.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QCoreApplication>
#include <QMainWindow>
#include <QSet>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QShortcut;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;
class TCertsPage;
class TLabLink;
class TTestView;
class TTestsPage;
class TUsersPage;
class TAlarmBanner;
class TAlarmList;
class TAlarmLog;
class TNoticePlan;
class TWatchPage;
class TWatcher;
struct TAlarm;
struct TAlarmChange;
struct TAlarmHit;

// The main window: the frame around the pages. It holds the session line, the tabs, the status bar,
// sign-in and sign-out, the link to the server with its calls, and the poll timer, and wires the
// pages together; each page owns its widgets and state and reaches the frame only as its host.
//   CorvaneMain.cpp  creation, layout and keys, settings, the session line and the poll
//   FrameCalls.cpp   calls on the link, their failures, cancelling, dialogs' commits
//   FrameOffline.cpp the offline band and the retries while Tavrin does not answer
//   FrameSession.cpp sign-in, sign-out, passwords
//   FrameWatch.cpp   watching running tests: the watcher and its link, alarms, the banner, the log
//   FrameMarks.cpp   marks given while Tavrin cannot be reached: the journal, and sending them later
class TfrmCorvane : public QMainWindow, public IPageHost
{
    Q_DECLARE_TR_FUNCTIONS(TfrmCorvane)

public:
    explicit TfrmCorvane(QWidget *Parent = nullptr);
    ~TfrmCorvane() override;

    static constexpr const char *Version = CORVANE_VERSION;
    static constexpr const char *MinServerVersion = "0.4.4";

    bool SignedIn() const override { return FConn != nullptr; }
    const TLabSession &Session() const override { return FSession; }
    quint64 Generation() const override { return FGeneration; }
    void SetStatus(const QString &Text) override;
    void SetRoutineStatus(const QString &Text) override;
    QString StatusNow() const override;
    void SetConfirmation(const QString &Text) override;
    bool ConfirmationStands() const override;
    bool Confirm(const QString &Question, bool NoByDefault = false) override;
    QWidget *DialogParent() override { return this; }
    void UpdateButtons() override;
    std::function<TMarkGiven(TLabConnection &)> MarkWork(qint64 TestId, const QString &TimeUtc,
                                                         const QString &Text) override;
    void MarkGiven(qint64 TestId, TMarkGiven Given) override;
    QList<TTestMark> WaitingMarks(qint64 TestId) const override;

    // True when the sign-in dialog was confirmed; the rest (the server's version, the first tests
    // list) follows on its own.
    bool SignIn();
    void SignOut();
    static bool ServerIsOlder(const QString &Info, const QString &Required);
    static QString ErrorText(const std::exception &E);

    // Another view of test TestId in a window of its own, following it every IntervalMs while it
    // runs; it closes with its window or at sign-out.
    TTestView *OpenTestView(qint64 TestId, int IntervalMs);
    // Cancels the reads the person waits for (Esc, or Cancel on the status bar): the one on the wire
    // stops at once, and those queued behind it never start.
    void CancelRead();
    // For tests: lets the window's events run until no call is queued or on the wire.
    bool WaitIdle(int TimeoutMs = 30000);
    bool Idle() const;
    // For tests: the connection, once the window's calls have come back.
    TLabConnection *Conn();
    bool HasConnection() const { return FConn != nullptr; }
    bool Busy() const { return FBusy > 0; }
    // A quiet call found no network and no answer has come since: the band shows, the poll holds.
    bool Offline() const { return FOffline; }
    // For tests: the retries' random numbers, in [0, 1); empty: random.
    std::function<double()> RetryRandom;
    // For tests: the watcher of running tests, and the alarm log of this session's server.
    TWatcher *Watcher() const { return FWatcher; }
    TAlarmLog *AlarmLog() const { return FAlarmLog.get(); }
    // The journal of marks not yet sent (tests read it after a restart of the window).
    TMarkJournal &MarkJournal() const { return *FJournal; }
    // Sends the signed-in person's waiting marks, unless a sending is on its way or the last one
    // failed less than a while ago (Now: at once).
    void SendWaitingMarks(bool Now = false);
    // Where the lab's evaluation procedure is kept.
    static QString ProcedurePath();
    void OpenEvaluation();

    QWidget *pnlTop = nullptr;
    QLabel *lblOffline = nullptr; // the band under the session line while Tavrin does not answer
    TAlarmBanner *pnlAlarm = nullptr;
    QLabel *lblSession = nullptr;
    QPushButton *btnPassword = nullptr;
    QPushButton *btnSignIn = nullptr;
    // The language of the window, taken at the next start.
    QToolButton *btnLanguage = nullptr;
    QTabWidget *pcMain = nullptr;
    TTestsPage *tsTests = nullptr;
    TWatchPage *tsWatch = nullptr;
    TAlarmList *tsAlarms = nullptr; // every alarm of the server signed in to
    TCertsPage *tsQms = nullptr;
    TUsersPage *tsUsers = nullptr;
    QWidget *tsRoles = nullptr; // built and run by tsUsers
    QStatusBar *sbMain = nullptr;
    QToolButton *btnCancelCall = nullptr; // on the status bar while a long read runs
    // On the status bar while marks wait or were refused; its menu copies, resends or discards one.
    QToolButton *btnMarksWaiting = nullptr;
    QTimer *tmPoll = nullptr;
    QTimer *tmOffline = nullptr; // while offline: the band's count and the retries when due

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void Post(TCallKind Kind, TWork Work, std::function<void()> Then, std::function<void()> Always) override;
    TFieldsCommitLater
    Commit(std::function<TCommit(const QList<TField> &F, QString &Refusal)> Prepare) override;

private:
    void FormCreate();
    void FormDestroy();
    void BuildTop(QWidget *Client);
    void BuildLanguageChoice(QWidget *Parent);
    void BuildStatusBar();
    void BuildKeys();
    void NameControls();
    void GiveMnemonics();
    void PutTopBarFirst();
    void RestoreLayout();
    // Moves and, if need be, shrinks the window so that its frame lies inside its screen's free area.
    void KeepOnScreen();
    void SaveLayout();
    void LoadSettings();
    void SaveSettings();
    void ShowSession();
    void pcMainChange(int Index);
    void tmPollTimer();
    void btnSignInClick();
    void btnPasswordClick();
    bool SetOwnPassword(const QString &Current);
    void FinishSignIn();
    void SessionEnded();
    void ResumeSignIn();
    void CallStarted(TCallKind Kind, quint64 Id);
    void CallEnded(TCallKind Kind, quint64 Id);
    void Failed(std::exception_ptr Failure, TCallKind Kind);
    void ShowWaiting();
    void BuildOfflineBand(QWidget *Client);
    void Answered();  // an answer came, of any call, refusals included
    void Succeeded(); // a call succeeded: an answer, if it reached Tavrin
    void WentOffline();
    void OfflineTick();
    void SendRetry();
    void ShowOfflineBand();
    void BackOnline();
    void EndOffline();
    void AnswerOpenCommits();
    void BuildWatch();
    void StartWatching();
    void StopWatching();
    void WireView(TTestView *View);
    void AlarmsRaised(const TTestRow &Row, const QList<TAlarmChange> &Changes);
    void AcknowledgeAlarm(const TAlarm &Alarm);
    // An alarm by its test and key; Quiet: one of several, the caller says what was done.
    bool AcknowledgeAlarm(qint64 TestId, const QString &Key, bool Quiet);
    void RefreshAlarmList();
    // Shelves the alarm until UntilMs, or until its test's next stretch when UntilMs is NoTimeMs.
    void ShelveAlarm(qint64 TestId, const QString &Key, qint64 UntilMs, const QString &Reason);
    // Brings back the shelved alarms whose time is up or whose stretch ended.
    void UnshelveDue();
    void ShowFlood();
    bool MayAcknowledge() const;
    QString NoAcknowledgeReason() const;
    void ShowAlarm(qint64 TestId, const TAlarmHit &Hit);
    void MarkAlarmedTests();
    void ExportAlarmLog(qint64 TestId);
    // Every test view of the window, the tests page's and those in windows of their own.
    QList<TTestView *> TestViews();
    void OpenJournal();
    void MarksSent(const TJournalSendResult &Result);
    void ShowWaitingMarks(const QSet<qint64> &Reload);
    void BuildMarksButton();
    void ShowMarksWaiting(); // the status bar's count of this person's marks waiting or refused
    void FillMarksMenu();
    void ChangeMark(const QString &Key, bool Discard); // discards it, or has a refused one sent again
    void SayMarksLeftWaiting();                        // as the window closes

    std::unique_ptr<TLabLink> FConn;
    std::unique_ptr<TLabLink> FWatchLink; // the watcher's reads, beside FConn so they never delay it
    TWatcher *FWatcher = nullptr;
    std::unique_ptr<TAlarmLog> FAlarmLog; // of the signed-in server
    std::unique_ptr<TNoticePlan> FNoticePlan;
    // Shared with the works on the link's worker, which may outlive the window by a moment.
    std::shared_ptr<TMarkJournal> FJournal;
    bool FMarksSending = false; // a sending of waiting marks is on its way
    QDateTime FMarksNextTry;    // after a sending that stopped short: not again before this
    bool FJournalProblemSaid = false;
    QHash<qint64, QHash<QString, int>> FOpenAlarms;  // unacknowledged: test -> key -> level
    QHash<qint64, QString> FTestTitles;              // of the tests listed or watched, for the alarm list
    QString FProcedureError;                         // why the procedure file was refused, if it was
    std::vector<std::unique_ptr<TLabLink>> FRetired; // signed out, deleted on the next turn
    TLabSession FSession;    // the window's copy: calls on the worker never change it under the window
    quint64 FGeneration = 0; // grows at every sign-out: outcomes of an older session are dropped
    QString FUrl;
    QString FUser;
    QString FServerInfo;
    int FBusy = 0;         // commands whose call or failure box is open: poll ticks wait
    int FQuiet = 0;        // quiet refreshes on the wire or queued: a tick does not add another
    int FCursor = 0;       // busy cursors this window has set
    int FTicks = 0;        // poll ticks so far
    QList<quint64> FReads; // the cancellable reads on the wire or queued, oldest first
    // The answers owed to dialogs whose commit is queued or on the wire: each is answered exactly
    // once, by its outcome or, when its link goes away first, with the ended-session text.
    QHash<quint64, TFieldsDone> FCommits;
    quint64 FNextCommit = 0;
    QList<QPointer<QWidget>> FViewWindows; // the windows of OpenTestView
    QTimer *FSlowTimer = nullptr;
    QShortcut *FEscape = nullptr;
    QString FStatusBeforeWait;
    QString FAnnounced;        // the last status line announced: the same line again is not
    QDateTime FConfirmedUntil; // on the local clock; a confirmation stands until then
    bool FWaitShown = false;
    QDateTime FLastAnswer;                  // on the local clock
    quint64 FAnswersSeen = 0;               // FConn's count of answers when last looked at
    QDateTime FOfflineSince;                // the first failure of the outage
    std::unique_ptr<TRetrySchedule> FRetry; // while offline
    qint64 FRetryDueMs = 0;                 // when the next retry may leave, on the local clock
    bool FOffline = false;
    bool FRetrying = false; // a retry is on its way
    bool FSignInPending = false;
    bool FCreated = false;
    bool FShownOnce = false;
};
