/*
 * Watches the running tests for alarms and keeps them across restarts. At sign-in, StartWatching
 * creates a second link that shares the session, and an alarm log kept per server. The watcher
 * evaluates rows from each test-list read and each view's reload, then reports changes to
 * AlarmsRaised. AlarmsRaised checks the log to decide what is news and updates the banner,
 * FOpenAlarms, notices and sound. Acknowledging and shelving write the log first and only then
 * clear the banner and FOpenAlarms; UnshelveDue brings shelved alarms back. FOpenAlarms maps a
 * test id to its open keys and levels, and MarkAlarmedTests turns it into each test's worst level.
 * StopWatching drops all of this at sign-out.
 */
#include "CorvaneMain.h"

#include "AlarmBanner.h"
#include "AlarmList.h"
#include "AlarmLog.h"
#include "AlarmNotifier.h"
#include "CountText.h"
#include "EvaluationDialog.h"
#include "ExportFile.h"
#include "LabLink.h"
#include "Settings.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UserSeam.h"
#include "WatchPage.h"
#include "Watcher.h"

#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

#include <utility>

namespace {

// One alarm folder per lab server: test ids are the server's own.
QString AlarmFolder(const QString &Url)
{
    // The scheme is stripped and each run of other characters becomes "_". Example:
    // "host:8080/x/lab" becomes "host_8080_x_lab", cut to 120 characters.
    QString Name = Url;
    Name.remove(QRegularExpression(QStringLiteral("^[a-zA-Z]+://")));
    Name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]+")), QStringLiteral("_"));
    return DataFolder() + QStringLiteral("/alarms/") + Name.left(120);
}

// The stretch an alarm's key names: "start" before the first mark, else "mark:<id>".
QString StretchOfKey(const QString &Key)
{
    // The second "/"-separated part only. Example: "a/mark:12/b" gives "mark:12".
    return Key.section(QLatin1Char('/'), 1, 1);
}

// The stretch the test is in now: the one its latest mark opened.
QString CurrentStretch(const QList<TTestMark> &Marks)
{
    // Marks with an unreadable time are skipped. With >=, the later of two marks at the same time
    // wins, and no usable mark means "start".
    const TTestMark *Latest = nullptr;
    qint64 LatestMs = NoTimeMs;
    for (const TTestMark &M : Marks)
        if (const qint64 T = UtcTextToMs(M.TimeUtc); T != NoTimeMs && (!Latest || T >= LatestMs)) {
            Latest = &M;
            LatestMs = T;
        }
    return Latest ? QStringLiteral("mark:%1").arg(Latest->Id) : QStringLiteral("start");
}

// Rebuilds a banner alarm from its log entry when a shelf ends.
TAlarm AlarmOfEntry(qint64 TestId, const TAlarmLogEntry &E)
{
    TAlarm A;
    A.TestId = TestId;
    A.RuleId = E.RuleId;
    A.Kind = E.Kind;
    A.Level = E.Level;
    // Unlike StretchOfKey, this keeps everything from the second part on. Example: "a/mark:12/b"
    // gives "mark:12/b".
    A.Episode = E.Key.section(QLatin1Char('/'), 1);
    A.TimeMs = E.TimeMs;
    A.Hit = E.Hit;
    A.Latest = E.Latest;
    A.Count = E.Count;
    A.Text = E.Text;
    return A;
}

} // namespace

QString TfrmCorvane::ProcedurePath()
{
    // The evaluation rules live next to the settings file.
    return QFileInfo(SettingsPath()).absolutePath() + QStringLiteral("/evaluation.json");
}

void TfrmCorvane::BuildWatch()
{
    const TProcedureRead Read = LoadProcedureFile(ProcedurePath());
    // Kept so every later sign-in reports it again through StartWatching.
    FProcedureError = Read.Error;
    FWatcher->SetProcedure(Read.Procedure);
    FWatcher->SetRun([this](TWatcher::TWork Work, TWatcher::TDone Done) {
        // Signed out: the work fails as a 401 at once and nothing is sent.
        if (!FWatchLink) {
            Done(std::make_exception_ptr(ELabError(401, QString())));
            return;
        }
        FWatchLink->Post(std::move(Work), std::move(Done));
    });
    FWatcher->OnAlarms = [this](const TTestRow &Row, const QList<TAlarmChange> &Changes) {
        AlarmsRaised(Row, Changes);
    };
    FWatcher->OnFigures = [this](qint64) { tsWatch->Refresh(); };
    FWatcher->OnFailure = [this](qint64 TestId, const QString &Text) {
        tsWatch->lblBoard->setText(
            tr("Test %1 could not be read: %2 It is read again with the list.").arg(TestId).arg(Text));
    };

    tsWatch->OnEvaluation = [this] { OpenEvaluation(); };
    tsWatch->OnExportAlarms = [this](qint64 TestId) { ExportAlarmLog(TestId); };
    tsWatch->AlarmsOf = [this](qint64 TestId) {
        return FAlarmLog ? FAlarmLog->Entries(TestId) : QList<TAlarmLogEntry>();
    };
    pnlAlarm->OnShow = [this](const TAlarmBanner::TItem &I) { ShowAlarm(I.Alarm.TestId, I.Alarm.Hit); };
    pnlAlarm->OnAcknowledge = [this](const TAlarmBanner::TItem &I) { AcknowledgeAlarm(I.Alarm); };
    tsAlarms->OnShow = [this](const TAlarmListRow &R) { ShowAlarm(R.TestId, R.Entry.Hit); };
    tsAlarms->OnAcknowledge = [this](const QList<TAlarmListRow> &Rows) {
        // Counts only rows acknowledged now. Example: three rows, one already acknowledged, give
        // 2.
        int Done = 0;
        for (const TAlarmListRow &R : Rows) {
            if (R.Entry.Acknowledged())
                continue;
            // One failure box is enough: the next write would meet the same disk.
            if (!AcknowledgeAlarm(R.TestId, R.Entry.Key, true))
                break;
            ++Done;
        }
        if (Done > 0)
            SetStatus(tr("%1 acknowledged by %2 at %3 UTC.")
                          .arg(CountText(Done, tr("%n alarm(s)", nullptr, CountForm(Done))), FSession.User,
                               NowUtc().toString(QStringLiteral("HH:mm:ss"))));
        // Runs even when nothing was acknowledged, so the list shows what the log now holds.
        RefreshAlarmList();
    };
    tsAlarms->OnShelve = [this](const QList<TAlarmListRow> &Rows, qint64 UntilMs, const QString &Reason) {
        // Each row is shelved on its own; a write failure shows only in the status, and a later
        // one replaces it.
        for (const TAlarmListRow &R : Rows)
            ShelveAlarm(R.TestId, R.Entry.Key, UntilMs, Reason);
        RefreshAlarmList();
    };
    tsTests->OnListRead = [this](const QList<TTestRow> &Rows) {
        // Titles are stored first, so alarms raised while the watcher reads these rows carry their
        // names.
        for (const TTestRow &R : Rows)
            FTestTitles.insert(R.Id, R.Title);
        FWatcher->ListRead(Rows);
        tsWatch->SetTests(Rows);
        // With the rows as listed now: shelves end with a stretch or a stop, the rate of a flood
        // falls with time too.
        ShowFlood();
        // Runs after the watcher took the rows, so the stretches and running states it checks are
        // the ones just listed.
        UnshelveDue();
        RefreshAlarmList();
    };
    // The live view and the watch page's two views all feed the same watcher.
    for (TTestView *View : {tsTests->pnlLive, tsWatch->LeftView(), tsWatch->RightView()})
        WireView(View);
}

void TfrmCorvane::WireView(TTestView *View)
{
    // Every view's reload feeds the watcher: the test in view is evaluated within its own reload.
    View->OnLive = [this](const TTestRow &Row, const QList<TEventView> &NewestFirst, qint32 Limit,
                          qint32 Total, const QList<TTestMark> &Marks) {
        FWatcher->ViewRead(Row, NewestFirst, Limit, Total, Marks);
    };
}

void TfrmCorvane::StartWatching()
{
    // A second connection under the same session: the watcher's reads of every running test never
    // queue in front of the reload the person is looking at. Both links are idle here.
    FWatchLink = std::make_unique<TLabLink>(FSession.Url);
    FWatchLink->Conn().ShareSession(FConn->Conn());
    FAlarmLog = std::make_unique<TAlarmLog>(AlarmFolder(FSession.Url));
    // Whether acknowledging is allowed follows the session's rights, so it is set anew at each
    // sign-in.
    pnlAlarm->SetMayAcknowledge(MayAcknowledge(), NoAcknowledgeReason());
    tsAlarms->SetMayAcknowledge(MayAcknowledge(), NoAcknowledgeReason());
    RefreshAlarmList();
    if (!FProcedureError.isEmpty())
        SetStatus(FProcedureError);
}

void TfrmCorvane::StopWatching()
{
    if (FWatchLink) {
        FRetired.push_back(std::move(FWatchLink));
        // Deleted on the next turn of the event loop, like the main link in SignOut.
        QTimer::singleShot(0, this, [this] { FRetired.clear(); });
    }
    FWatcher->Reset();
    FAlarmLog.reset();
    FOpenAlarms.clear();
    FNoticePlan->Reset();
    pnlAlarm->Clear();
    FTestTitles.clear();
    RefreshAlarmList();
    tsWatch->SignedOut();
    // With FOpenAlarms empty, every test loses its alarm mark.
    MarkAlarmedTests();
}

void TfrmCorvane::AlarmsRaised(const TTestRow &Row, const QList<TAlarmChange> &Changes)
{
    if (!FAlarmLog)
        return;
    QString Error;
    QHash<QString, TAlarmLogEntry> Known;
    // Read before Record, so Known is the log as it stood before these changes.
    for (const TAlarmLogEntry &E : FAlarmLog->Entries(Row.Id, &Error))
        Known.insert(E.Key, E);
    FTestTitles.insert(Row.Id, Row.Title);
    QList<TAlarm> News;
    for (const TAlarmChange &C : Changes) {
        const TAlarm &A = C.Alarm;
        if (A.Closure != TAlarmClosure::Open) {
            // Its rule is gone: nothing is left to act on, and it no longer counts.
            pnlAlarm->Remove(Row.Id, A.Key());
            FOpenAlarms[Row.Id].remove(A.Key());
            continue;
        }
        const auto It = Known.constFind(A.Key());
        // The log decides what is news: an alarm raised again after a restart, or after the rules
        // were changed, is the same alarm, and one a person acknowledged stays quiet.
        if (It != Known.cend() && (It->Acknowledged() || It->Shelved()))
            continue;
        // Not in the log means never raised before, even in an earlier run.
        const bool Fresh = It == Known.cend();
        // Raised again in the banner when the count changed, or when this run has not shown it
        // yet, such as after a restart.
        if (Fresh || It->Count != A.Count || !FOpenAlarms.value(Row.Id).contains(A.Key()))
            pnlAlarm->Raise(A, Row.Title);
        FOpenAlarms[Row.Id].insert(A.Key(), int(A.Level));
        // Only alarms new to the log are notified and sounded.
        if (Fresh)
            News << A;
    }
    // Every change is recorded, closed ones included. A read error is shown only when the write
    // worked.
    const QString Saved = FAlarmLog->Record(Row.Id, Changes);
    if (!Saved.isEmpty())
        SetStatus(tr("The alarm log could not be written: %1").arg(Saved));
    else if (!Error.isEmpty())
        SetStatus(Error);
    // The notice plan decides which fresh alarms become notices; its flood line is refreshed right
    // after.
    for (const TNoticePlan::TSend &S : FNoticePlan->Fresh(News, Row.Title, NowUtc().toMSecsSinceEpoch()))
        Seam().Notify(S.Key, S.Notice);
    ShowFlood();
    if (!News.isEmpty() && tsWatch->SoundOn())
        Seam().Sound();
    MarkAlarmedTests();
    RefreshAlarmList();
}

void TfrmCorvane::ShowFlood()
{
    pnlAlarm->SetFlood(FNoticePlan->FloodLine(NowUtc().toMSecsSinceEpoch()));
}

bool TfrmCorvane::MayAcknowledge() const
{
    // Acknowledging says a person who may act on the test has seen the alarm.
    return FSession.CanTest;
}

QString TfrmCorvane::NoAcknowledgeReason() const
{
    return tr("Only a role that may run tests can acknowledge alarms; %1 may not.").arg(FSession.User);
}

void TfrmCorvane::AcknowledgeAlarm(const TAlarm &Alarm)
{
    if (AcknowledgeAlarm(Alarm.TestId, Alarm.Key(), false))
        RefreshAlarmList();
}

bool TfrmCorvane::AcknowledgeAlarm(qint64 TestId, const QString &Key, bool Quiet)
{
    // Returns false when the right is missing, when there is no log, or when the write fails.
    // Quiet leaves the status to a caller that acknowledges many alarms and reports one total.
    if (!MayAcknowledge()) {
        SetStatus(NoAcknowledgeReason());
        return false;
    }
    if (!FAlarmLog)
        return false;
    const QDateTime Now = NowUtc();
    const QString Error = FAlarmLog->Acknowledge(TestId, Key, FSession.User, Now.toMSecsSinceEpoch());
    if (!Error.isEmpty()) {
        // The alarm stays in the banner: only an acknowledgement on disk says who saw it.
        SetStatus(tr("The acknowledgement could not be written: %1").arg(Error));
        Seam().MessageBox(this, TUserSeam::TBoxKind::Warning,
                          tr("The acknowledgement of the alarm of test %1 by %2 was not saved: %3 The alarm "
                             "stays open; acknowledge it again once this is put right.")
                              .arg(TestId)
                              .arg(FSession.User, Error),
                          TUserSeam::TButtons::Ok);
        return false;
    }
    pnlAlarm->Remove(TestId, Key);
    // A test with no open alarm left is dropped from the map, so it no longer counts as alarmed.
    auto It = FOpenAlarms.find(TestId);
    if (It != FOpenAlarms.end()) {
        It->remove(Key);
        if (It->isEmpty())
            FOpenAlarms.erase(It);
    }
    MarkAlarmedTests();
    if (!Quiet)
        SetStatus(tr("Alarm of test %1 acknowledged by %2 at %3 UTC.")
                      .arg(TestId)
                      .arg(FSession.User, Now.toString(QStringLiteral("HH:mm:ss"))));
    return true;
}

void TfrmCorvane::ShelveAlarm(qint64 TestId, const QString &Key, qint64 UntilMs, const QString &Reason)
{
    if (!MayAcknowledge() || !FAlarmLog) {
        SetStatus(NoAcknowledgeReason());
        return;
    }
    // Written to the log before the banner changes, so a failed write leaves the alarm showing.
    const QString Error =
        FAlarmLog->Shelve(TestId, Key, FSession.User, NowUtc().toMSecsSinceEpoch(), UntilMs, Reason);
    if (!Error.isEmpty()) {
        SetStatus(tr("The shelving could not be written: %1").arg(Error));
        return;
    }
    pnlAlarm->Remove(TestId, Key);
    auto It = FOpenAlarms.find(TestId);
    if (It != FOpenAlarms.end()) {
        It->remove(Key);
        if (It->isEmpty())
            FOpenAlarms.erase(It);
    }
    MarkAlarmedTests();
}

void TfrmCorvane::UnshelveDue()
{
    if (!FAlarmLog)
        return;
    const qint64 Now = NowUtc().toMSecsSinceEpoch();
    for (const qint64 Test : FAlarmLog->Tests()) {
        const TTestRow Row = FWatcher->Row(Test);
        // A test nobody watches any more has stopped: its stretch is over.
        const bool Watched = FWatcher->Watches(Test) && Row.Running();
        // An empty stretch for an unwatched test; every shelf that waits for its stretch then
        // ends.
        const QString Current = Watched ? CurrentStretch(FWatcher->Marks(Test)) : QString();
        for (const TAlarmLogEntry &E : FAlarmLog->Entries(Test)) {
            if (!E.Shelved() || E.Acknowledged())
                continue;
            // A timed shelf ends at its time. Otherwise it ends with its stretch. Example: shelved
            // under "mark:12", then mark 15 comes, so the current stretch "mark:15" differs and
            // the shelf is due.
            const bool Due = E.ShelvedUntilMs != NoTimeMs ? Now >= E.ShelvedUntilMs
                                                          : !Watched || StretchOfKey(E.Key) != Current;
            if (!Due)
                continue;
            const QString Error = FAlarmLog->Unshelve(Test, E.Key, Now);
            // The entry stays shelved and is tried again at the next list read.
            if (!Error.isEmpty()) {
                SetStatus(tr("The alarm log could not be written: %1").arg(Error));
                continue;
            }
            // Raised with the title last listed; an unlisted test gets an empty one.
            pnlAlarm->Raise(AlarmOfEntry(Test, E), FTestTitles.value(Test));
            FOpenAlarms[Test].insert(E.Key, int(E.Level));
        }
    }
    MarkAlarmedTests();
}

void TfrmCorvane::RefreshAlarmList()
{
    QList<TAlarmListRow> Rows;
    const QList<qint64> Tests = FAlarmLog ? FAlarmLog->Tests() : QList<qint64>();
    for (const qint64 Test : Tests) {
        const TTestRow Row = FWatcher->Row(Test);
        const QList<TTestMark> Marks = FWatcher->Marks(Test);
        const QString Current = CurrentStretch(Marks);
        for (const TAlarmLogEntry &E : FAlarmLog->Entries(Test)) {
            TAlarmListRow R;
            R.TestId = Test;
            R.TestTitle = FTestTitles.value(Test);
            R.Entry = E;
            const QString Stretch = StretchOfKey(E.Key);
            if (Stretch.startsWith(QLatin1String("mark:"))) {
                // mid(5) drops "mark:". A mark the watcher no longer holds is shown by its id.
                const qint64 MarkId = Stretch.mid(5).toLongLong();
                const auto Mark = std::find_if(Marks.cbegin(), Marks.cend(),
                                               [&](const TTestMark &M) { return M.Id == MarkId; });
                R.Stretch = Mark != Marks.cend() ? Mark->Text : tr("mark %1").arg(MarkId);
            }
            // Active only for a known, running test whose current stretch is the one the key
            // names.
            R.Active = Row.Id != 0 && Row.Running() && Stretch == Current;
            Rows << R;
        }
    }
    tsAlarms->SetRows(Rows);
}

void TfrmCorvane::ShowAlarm(qint64 TestId, const TAlarmHit &Hit)
{
    pcMain->setCurrentWidget(tsWatch);
    tsWatch->ShowTest(TestId, Hit);
}

void TfrmCorvane::MarkAlarmedTests()
{
    QHash<qint64, int> Levels;
    for (auto It = FOpenAlarms.cbegin(); It != FOpenAlarms.cend(); ++It) {
        // The worst level of the test's open alarms. Example: levels 1 and 3 give 3; an empty map
        // leaves -1 and the test goes unmarked.
        int Worst = -1;
        for (int Level : *It)
            Worst = std::max(Worst, Level);
        if (Worst >= 0)
            Levels.insert(It.key(), Worst);
    }
    tsTests->SetAlarmLevels(Levels);
}

void TfrmCorvane::OpenEvaluation()
{
    auto *Dialog = new TEvaluationDialog(ProcedurePath(), this);
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    Dialog->OnSaved = [this](const TProcedure &P) {
        // Saved rules replace any load error, so the error is not repeated at the next sign-in.
        FProcedureError.clear();
        FWatcher->SetProcedure(P);
        int On = 0;
        // Example: five rules with three on give "3 of 5".
        for (const TRule &R : P.Rules)
            On += R.On ? 1 : 0;
        SetConfirmation(tr("Evaluation saved: %1 of %2 rules on.").arg(On).arg(P.Rules.size()));
    };
    // Not exec(): the window goes on following its tests while the rules are edited.
    Dialog->open();
}

void TfrmCorvane::ExportAlarmLog(qint64 TestId)
{
    // Nothing to export when signed out or when no test is chosen.
    if (!FAlarmLog || TestId == 0)
        return;
    QString Error;
    // Built before the file is asked for, so a read error shows before the save dialog opens.
    const QByteArray Csv = FAlarmLog->Csv(TestId, &Error);
    if (!Error.isEmpty()) {
        Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, Error, TUserSeam::TButtons::Ok);
        return;
    }
    const QString Path =
        Seam().SaveFileName(this, tr("Save the alarm log"), QStringLiteral("test-%1-alarms.csv").arg(TestId),
                            tr("CSV files (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (Path.isEmpty())
        return;
    if (!SaveExportFile(this, Path, Csv))
        return;
    SetConfirmation(tr("Saved the alarm log of test %1 to %2").arg(TestId).arg(Path));
}
