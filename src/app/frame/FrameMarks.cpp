#include "CorvaneMain.h"

#include "CountText.h"
#include "LabLink.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UserSeam.h"

#include <QDir>

// A mark is given for a moment that passes: when Tavrin cannot be reached it waits in the journal, is
// shown in the chart as waiting, and goes with its own time once Tavrin answers. Nothing else waits so:
// a start, a stop or an approval sent later than the person meant could do harm.

namespace {

constexpr int RetryAfterFailureS = 10;

} // namespace

void TfrmCorvane::OpenJournal()
{
    FJournal = std::make_shared<TMarkJournal>(TMarkJournal::DefaultPath());
}

std::function<TMarkGiven(TLabConnection &)> TfrmCorvane::MarkWork(qint64 TestId, const QString &TimeUtc,
                                                                  const QString &Text)
{
    // Offline, the mark goes straight into the journal: the retries find out when Tavrin is back.
    return [Journal = FJournal, Server = FSession.Url, User = FSession.User, Offline = FOffline, TestId,
            TimeUtc, Text](TLabConnection &C) {
        return Journal->Give(Server, User, C.TestService(), TestId, TimeUtc, Text, Offline);
    };
}

void TfrmCorvane::MarkGiven(qint64 TestId, TMarkGiven Given)
{
    if (Given != TMarkGiven::Kept)
        return;
    SetConfirmation(tr("Tavrin cannot be reached: the mark for test %1 is kept and will be sent "
                       "when Tavrin answers.")
                        .arg(TestId));
    // Its answer may only have been lost: the poll tries again after a while, not at once.
    if (!FOffline)
        FMarksNextTry = NowLocal().addSecs(RetryAfterFailureS);
    ShowWaitingMarks({});
}

QList<TTestMark> TfrmCorvane::WaitingMarks(qint64 TestId) const
{
    QList<TTestMark> Out;
    if (!FJournal || !SignedIn())
        return Out;
    for (const TJournalMark &M : FJournal->Waiting(FSession.Url, TestId))
        if (M.User == FSession.User)
            Out.append({0, M.TimeUtc, M.Text});
    return Out;
}

void TfrmCorvane::SendWaitingMarks(bool Now)
{
    if (!FConn || FOffline || FMarksSending || FJournal->ToSend(FSession.Url, FSession.User) == 0)
        return;
    if (!Now && FMarksNextTry.isValid() && NowLocal() < FMarksNextTry)
        return;
    FMarksSending = true;
    Call(
        TCallKind::Quiet,
        [Journal = FJournal, Server = FSession.Url, User = FSession.User](TLabConnection &C) {
            return Journal->SendWaiting(Server, User, C.TestService());
        },
        [this](TJournalSendResult Result) { MarksSent(Result); }, [this] { FMarksSending = false; });
}

void TfrmCorvane::MarksSent(const TJournalSendResult &Result)
{
    const int Arrived = Result.Sent + Result.AlreadyThere;
    if (Arrived > 0) {
        SetConfirmation(tr("%1 sent to Tavrin.")
                            .arg(CountText(Arrived, tr("%n waiting mark(s)", nullptr, CountForm(Arrived)))));
        // The views show the server's marks in place of the waiting ones.
        QSet<qint64> Reload;
        for (TTestView *View : TestViews())
            Reload.insert(View->TestId());
        ShowWaitingMarks(Reload);
    }
    if (!Result.StoppedBy.isEmpty()) {
        FMarksNextTry = NowLocal().addSecs(RetryAfterFailureS);
        if (Result.NetworkFailure)
            WentOffline();
        else
            SetStatus(tr("Marks waiting for Tavrin are not sent yet: %1 Corvane tries again in %2 s.")
                          .arg(Result.StoppedBy)
                          .arg(RetryAfterFailureS));
    }
    if (Result.Refusals.isEmpty())
        return;
    QStringList Lines;
    for (const TJournalMark &M : Result.Refusals)
        Lines.append(tr("Test %1, %2 UTC, \"%3\": %4").arg(M.TestId).arg(M.TimeUtc, M.Text, M.Refusal));
    Seam().MessageBox(
        this, TUserSeam::TBoxKind::Warning,
        tr("Tavrin refused %1 given while it could not be reached:\n%2\nThe texts stay in %3.")
            .arg(Result.Refusals.size() == 1 ? tr("a mark") : tr("%1 marks").arg(Result.Refusals.size()),
                 Lines.join(QLatin1Char('\n')), QDir::toNativeSeparators(FJournal->Path())),
        TUserSeam::TButtons::Ok);
}

void TfrmCorvane::ShowWaitingMarks(const QSet<qint64> &Reload)
{
    for (TTestView *View : TestViews()) {
        if (View->TestId() != 0 && Reload.contains(View->TestId()) && View->Current())
            View->Load(View->TestId());
        else
            View->ShowWaitingMarks();
    }
}
