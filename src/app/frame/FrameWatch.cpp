#include "CorvaneMain.h"

#include "AlarmBanner.h"
#include "AlarmLog.h"
#include "AlarmNotifier.h"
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
    QString Name = Url;
    Name.remove(QRegularExpression(QStringLiteral("^[a-zA-Z]+://")));
    Name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]+")), QStringLiteral("_"));
    return DataFolder() + QStringLiteral("/alarms/") + Name.left(120);
}

} // namespace

QString TfrmCorvane::ProcedurePath()
{
    return QFileInfo(SettingsPath()).absolutePath() + QStringLiteral("/evaluation.json");
}

void TfrmCorvane::BuildWatch()
{
    const TProcedureRead Read = LoadProcedureFile(ProcedurePath());
    FProcedureError = Read.Error;
    FWatcher->SetProcedure(Read.Procedure);
    FWatcher->SetRun([this](TWatcher::TWork Work, TWatcher::TDone Done) {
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
    tsTests->OnListRead = [this](const QList<TTestRow> &Rows) {
        FWatcher->ListRead(Rows);
        tsWatch->SetTests(Rows);
    };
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
    if (!FProcedureError.isEmpty())
        SetStatus(FProcedureError);
}

void TfrmCorvane::StopWatching()
{
    if (FWatchLink) {
        FRetired.push_back(std::move(FWatchLink));
        QTimer::singleShot(0, this, [this] { FRetired.clear(); });
    }
    FWatcher->Reset();
    FAlarmLog.reset();
    FOpenAlarms.clear();
    pnlAlarm->Clear();
    tsWatch->SignedOut();
    MarkAlarmedTests();
}

void TfrmCorvane::AlarmsRaised(const TTestRow &Row, const QList<TAlarmChange> &Changes)
{
    if (!FAlarmLog)
        return;
    QString Error;
    QHash<QString, TAlarmLogEntry> Known;
    for (const TAlarmLogEntry &E : FAlarmLog->Entries(Row.Id, &Error))
        Known.insert(E.Key, E);
    bool Ring = false;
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
        if (It != Known.cend() && It->Acknowledged())
            continue;
        const bool Fresh = It == Known.cend();
        if (Fresh || It->Count != A.Count || !FOpenAlarms.value(Row.Id).contains(A.Key())) {
            pnlAlarm->Raise(A, Row.Title);
            Seam().Notify(QString::number(A.TestId) + QLatin1Char('/') + A.Key(), NoticeFor(A, Row.Title));
        }
        FOpenAlarms[Row.Id].insert(A.Key(), int(A.Level));
        Ring = Ring || Fresh;
    }
    const QString Saved = FAlarmLog->Record(Row.Id, Changes);
    if (!Saved.isEmpty())
        SetStatus(tr("The alarm log could not be written: %1").arg(Saved));
    else if (!Error.isEmpty())
        SetStatus(Error);
    if (Ring && tsWatch->SoundOn())
        Seam().Sound();
    MarkAlarmedTests();
}

void TfrmCorvane::AcknowledgeAlarm(const TAlarm &Alarm)
{
    pnlAlarm->Remove(Alarm.TestId, Alarm.Key());
    auto It = FOpenAlarms.find(Alarm.TestId);
    if (It != FOpenAlarms.end()) {
        It->remove(Alarm.Key());
        if (It->isEmpty())
            FOpenAlarms.erase(It);
    }
    MarkAlarmedTests();
    if (!FAlarmLog)
        return;
    const QDateTime Now = NowUtc();
    const QString Error =
        FAlarmLog->Acknowledge(Alarm.TestId, Alarm.Key(), FSession.User, Now.toMSecsSinceEpoch());
    if (!Error.isEmpty())
        SetStatus(tr("The acknowledgement could not be written: %1").arg(Error));
    else
        SetStatus(tr("Alarm of test %1 acknowledged by %2 at %3 UTC.")
                      .arg(Alarm.TestId)
                      .arg(FSession.User, Now.toString(QStringLiteral("HH:mm:ss"))));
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
        FProcedureError.clear();
        FWatcher->SetProcedure(P);
        int On = 0;
        for (const TRule &R : P.Rules)
            On += R.On ? 1 : 0;
        SetConfirmation(tr("Evaluation saved: %1 of %2 rules on.").arg(On).arg(P.Rules.size()));
    };
    // Not exec(): the window goes on following its tests while the rules are edited.
    Dialog->open();
}

void TfrmCorvane::ExportAlarmLog(qint64 TestId)
{
    if (!FAlarmLog || TestId == 0)
        return;
    QString Error;
    const QByteArray Csv = FAlarmLog->Csv(TestId, &Error);
    if (!Error.isEmpty()) {
        Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, Error, TUserSeam::TButtons::Ok);
        return;
    }
    const QString Path =
        Seam().SaveFileName(this, tr("Save the alarm log"), QStringLiteral("test-%1-alarms.csv").arg(TestId),
                            tr("CSV files (*.csv)"));
    if (Path.isEmpty())
        return;
    if (!SaveExportFile(this, Path, Csv))
        return;
    SetConfirmation(tr("Saved the alarm log of test %1 to %2").arg(TestId).arg(Path));
}
