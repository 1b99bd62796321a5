/*
 * Keeps marks that could not reach Tavrin in a journal shared with the link's worker, and sends
 * them later. MarkWork builds the work that gives a mark through the journal, and MarkGiven reacts
 * to its outcome on the window. SendWaitingMarks posts a quiet call whose result MarksSent turns
 * into confirmations, a next-try time and a box of refusals. ShowWaitingMarks and ShowMarksWaiting
 * refresh the status-bar button and the test views after each change, and the button's menu,
 * filled as it opens, lets the person copy, resend or discard a mark. FMarksSending and
 * FMarksNextTry keep sendings from overlapping or repeating too soon.
 */
#include "CorvaneMain.h"

#include "CountText.h"
#include "LabLink.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UserSeam.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMap>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

// A mark is given for a moment that passes: when Tavrin cannot be reached it waits in the journal, is
// shown in the chart as waiting, and goes with its own time once Tavrin answers. Nothing else waits so:
// a start, a stop or an approval sent later than the person meant could do harm.

namespace {

// Seconds of pause before the next sending after one stopped short, or after a mark was kept while
// the window was not offline; the status text quotes it too.
constexpr int RetryAfterFailureS = 10;

} // namespace

void TfrmCorvane::OpenJournal()
{
    // Works already posted hold their own copy of the shared pointer, so replacing it here leaves
    // them writing to the journal they captured.
    FJournal = std::make_shared<TMarkJournal>(TMarkJournal::DefaultPath());
}

// The work captures the server, user, offline flag and stop token as they are now, so a sign-out
// afterwards does not change whom the mark is recorded for; with no link the stop token is a
// default one that never asks to stop.
std::function<TMarkGiven(TLabConnection &)> TfrmCorvane::MarkWork(qint64 TestId, const QString &TimeUtc,
                                                                  const QString &Text)
{
    // Offline, the mark goes straight into the journal: the retries find out when Tavrin is back.
    return [Journal = FJournal, Server = FSession.Url, User = FSession.User, Offline = FOffline, TestId,
            TimeUtc, Text, Stop = FConn ? FConn->StopToken() : std::stop_token()](TLabConnection &C) {
        return Journal->Give(Server, User, C.TestService(), TestId, TimeUtc, Text, Offline, Stop);
    };
}

void TfrmCorvane::MarkGiven(qint64 TestId, TMarkGiven Given)
{
    // A SentUnnoted outcome shows the journal's own account in a box; every outcome but Kept ends
    // here.
    if (Given == TMarkGiven::SentUnnoted)
        Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, FJournal->UnnotedWhy(),
                          TUserSeam::TButtons::Ok);
    if (Given != TMarkGiven::Kept)
        return;
    SetConfirmation(tr("Tavrin cannot be reached: the mark for test %1 is kept and will be sent "
                       "when Tavrin answers.")
                        .arg(TestId));
    // Its answer may only have been lost: the poll tries again after a while, not at once.
    if (!FOffline)
        FMarksNextTry = NowLocal().addSecs(RetryAfterFailureS);
    // An empty set reloads no view: each only redraws its waiting marks, and the status-bar count
    // is updated.
    ShowWaitingMarks({});
}

QList<TTestMark> TfrmCorvane::WaitingMarks(qint64 TestId) const
{
    QList<TTestMark> Out;
    // Without a journal or a session nothing is waiting; marks other people gave on the same
    // server are left out below.
    if (!FJournal || !SignedIn())
        return Out;
    for (const TJournalMark &M : FJournal->Waiting(FSession.Url, TestId))
        if (M.User == FSession.User)
            Out.append({0, M.TimeUtc, M.Text});
    return Out;
}

void TfrmCorvane::SendWaitingMarks(bool Now)
{
    // Returns with no link, while offline (the offline retries take over), while a sending is on
    // its way, or when nothing of this server and user is left to send.
    if (!FConn || FOffline || FMarksSending || FJournal->ToSend(FSession.Url, FSession.User) == 0)
        return;
    // Now skips only the pause after a failure: a failure at time t sets the next try to t + 10 s,
    // so a poll at t + 5 s returns here, while ChangeMark's resend goes on.
    if (!Now && FMarksNextTry.isValid() && NowLocal() < FMarksNextTry)
        return;
    // The last callback given to Call clears this flag.
    FMarksSending = true;
    Call(
        TCallKind::Quiet,
        [Journal = FJournal, Server = FSession.Url, User = FSession.User, Stop = FConn->StopToken()](
            TLabConnection &C) { return Journal->SendWaiting(Server, User, C.TestService(), Stop); },
        [this](TJournalSendResult Result) { MarksSent(Result); }, [this] { FMarksSending = false; });
}

void TfrmCorvane::MarksSent(const TJournalSendResult &Result)
{
    if (!Result.Unnoted.isEmpty())
        Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, Result.Unnoted, TUserSeam::TButtons::Ok);
    // Marks the server had already count as arrived too: 3 sent and 1 already there confirm 4.
    const int Arrived = Result.Sent + Result.AlreadyThere;
    if (Arrived > 0) {
        SetConfirmation(tr("%1 sent to Tavrin.")
                            .arg(CountText(Arrived, tr("%n waiting mark(s)", nullptr, CountForm(Arrived)))));
        // The views show the server's marks in place of the waiting ones.
        QSet<qint64> Reload;
        // Every open view's test is reloaded, so the server's marks replace the waiting ones
        // wherever they were shown.
        for (TTestView *View : TestViews())
            Reload.insert(View->TestId());
        ShowWaitingMarks(Reload);
    }
    if (!Result.StoppedBy.isEmpty()) {
        // A sending that stopped short waits RetryAfterFailureS before the next; a network failure
        // also puts the window offline, where the retries find out when Tavrin is back.
        FMarksNextTry = NowLocal().addSecs(RetryAfterFailureS);
        if (Result.NetworkFailure)
            WentOffline();
        else
            SetStatus(tr("Marks waiting for Tavrin are not sent yet: %1 Corvane tries again in %2 s.")
                          .arg(Result.StoppedBy)
                          .arg(RetryAfterFailureS));
    }
    ShowMarksWaiting();
    // The count on the button is updated before the refusals' box, whose text names that button.
    if (Result.Refusals.isEmpty())
        return;
    QStringList Lines;
    for (const TJournalMark &M : Result.Refusals)
        Lines.append(tr("Test %1, %2 UTC, \"%3\": %4").arg(M.TestId).arg(M.TimeUtc, M.Text, M.Refusal));
    Seam().MessageBox(
        this, TUserSeam::TBoxKind::Warning,
        tr("Tavrin refused %1 given while it could not be reached:\n%2\nThe texts stay in %3. Copy, "
           "retry or discard them through \"%4\" on the status bar.")
            .arg(Result.Refusals.size() == 1 ? tr("a mark") : tr("%1 marks").arg(Result.Refusals.size()),
                 Lines.join(QLatin1Char('\n')), QDir::toNativeSeparators(FJournal->Path()),
                 btnMarksWaiting->text()),
        TUserSeam::TButtons::Ok);
}

void TfrmCorvane::BuildMarksButton()
{
    btnMarksWaiting = new QToolButton(sbMain);
    btnMarksWaiting->setObjectName(QStringLiteral("btnMarksWaiting"));
    btnMarksWaiting->setAutoRaise(true);
    btnMarksWaiting->setPopupMode(QToolButton::InstantPopup);
    btnMarksWaiting->setToolTip(tr("Marks given while Tavrin could not be reached, or that it refused"));
    btnMarksWaiting->setVisible(false);
    auto *Menu = new QMenu(btnMarksWaiting);
    btnMarksWaiting->setMenu(Menu);
    connect(Menu, &QMenu::aboutToShow, this, [this] { FillMarksMenu(); });
    sbMain->addPermanentWidget(btnMarksWaiting);
}

void TfrmCorvane::ShowMarksWaiting()
{
    if (!btnMarksWaiting)
        return;
    int Waiting = 0, Refused = 0;
    if (SignedIn())
        for (const TJournalMark &M : FJournal->Marks(FSession.Url, FSession.User))
            ++(M.Refusal.isEmpty() ? Waiting : Refused);
    QStringList Parts;
    if (Waiting > 0)
        Parts.append(CountText(Waiting, tr("%n mark(s) waiting for Tavrin", nullptr, CountForm(Waiting))));
    if (Refused > 0)
        Parts.append(CountText(Refused, tr("%n mark(s) not sent", nullptr, CountForm(Refused))));
    btnMarksWaiting->setText(Parts.join(QStringLiteral("; ")));
    btnMarksWaiting->setAccessibleName(btnMarksWaiting->text());
    btnMarksWaiting->setVisible(!Parts.isEmpty());
}

void TfrmCorvane::FillMarksMenu()
{
    QMenu *Menu = btnMarksWaiting->menu();
    // Rebuilt every time it opens, so it matches the journal at that moment.
    Menu->clear();
    if (!SignedIn())
        return;
    for (const TJournalMark &M : FJournal->Marks(FSession.Url, FSession.User)) {
        // A menu reads "&" as the mark of a shortcut letter.
        QString Text = M.Text;
        Text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        const QString Title = M.Refusal.isEmpty()
                                  ? tr("Test %1, %2 UTC: %3 (waiting)").arg(M.TestId).arg(M.TimeUtc, Text)
                                  : tr("Test %1, %2 UTC: %3 (not sent)").arg(M.TestId).arg(M.TimeUtc, Text);
        QMenu *Sub = Menu->addMenu(Title);
        Sub->setToolTipsVisible(true);
        if (!M.Refusal.isEmpty())
            Sub->setToolTip(M.Refusal);
        connect(Sub->addAction(tr("Copy the text")), &QAction::triggered, this,
                [Text = M.Text] { QApplication::clipboard()->setText(Text); });
        if (!M.Refusal.isEmpty())
            connect(Sub->addAction(tr("Send again")), &QAction::triggered, this,
                    [this, Key = M.Key] { ChangeMark(Key, false); });
        // One whose sending went unanswered may be on the server already: the question says so.
        const QString Question =
            M.Attempted ? tr("Discard the mark \"%1\"? Tavrin may have it already; Corvane will not look "
                             "for it again.")
                        : tr("Discard the mark \"%1\"? It will not reach Tavrin.");
        connect(Sub->addAction(tr("Discard...")), &QAction::triggered, this,
                [this, Key = M.Key, Question = Question.arg(M.Text)] {
                    if (Confirm(Question, true))
                        ChangeMark(Key, true);
                });
    }
}

void TfrmCorvane::ChangeMark(const QString &Key, bool Discard)
{
    // A journal error is shown in a box, and the count and the views are refreshed after it all
    // the same.
    try {
        if (Discard)
            FJournal->Discard(Key);
        else
            FJournal->Retry(Key);
    } catch (const EJournalError &E) {
        Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, E.Message(), TUserSeam::TButtons::Ok);
    }
    ShowWaitingMarks({});
    // A resend goes at once, past the pause after a failure.
    if (!Discard)
        SendWaitingMarks(true);
}

void TfrmCorvane::SayMarksLeftWaiting()
{
    // Per server: they go only in a session with the server they were given for.
    QMap<QString, int> Waiting;
    // Marks() with no arguments covers every server and user; refused marks are not counted.
    for (const TJournalMark &M : FJournal->Marks())
        if (M.Refusal.isEmpty())
            ++Waiting[M.Server];
    QStringList Lines;
    for (auto It = Waiting.cbegin(); It != Waiting.cend(); ++It)
        Lines.append(
            tr("%1 for %2")
                .arg(CountText(It.value(), tr("%n mark(s)", nullptr, CountForm(It.value()))), It.key()));
    if (Lines.isEmpty())
        return;
    Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                      tr("Marks still wait for Tavrin: %1. They are sent at the next sign-in to that server.")
                          .arg(Lines.join(QStringLiteral(", "))),
                      TUserSeam::TButtons::Ok);
}

void TfrmCorvane::ShowWaitingMarks(const QSet<qint64> &Reload)
{
    ShowMarksWaiting();
    for (TTestView *View : TestViews()) {
        // Only a view with a nonzero test in Reload whose Current() is true reloads; every other
        // view only redraws its waiting marks.
        if (View->TestId() != 0 && Reload.contains(View->TestId()) && View->Current())
            View->Load(View->TestId());
        else
            View->ShowWaitingMarks();
    }
}
