#include "CorvaneMain.h"

#include "Accessible.h"
#include "LabLink.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UtcText.h"

#include <QLabel>
#include <QLayout>
#include <QTimer>

// While Tavrin does not answer, the window says since when, holds its poll and tries again with one
// cheap read at a time on TRetrySchedule's cadence; the first answer of any call ends it.

namespace {

qint64 ClockMs()
{
    return NowLocal().toMSecsSinceEpoch();
}

} // namespace

QList<TTestView *> TfrmCorvane::TestViews()
{
    // TTestView has no meta-object of its own, so findChildren<TTestView *> would find every widget.
    QList<TTestView *> Views;
    for (QWidget *W : findChildren<QWidget *>())
        if (auto *View = dynamic_cast<TTestView *>(W))
            Views.append(View);
    return Views;
}

void TfrmCorvane::BuildOfflineBand(QWidget *Client)
{
    lblOffline = new QLabel(Client);
    lblOffline->setTextFormat(Qt::PlainText);
    lblOffline->setAccessibleName(tr("Connection"));
    lblOffline->setContentsMargins(12, 4, 12, 4);
    // The palette's tooltip colours: set apart from the window, readable in light and dark themes.
    lblOffline->setAutoFillBackground(true);
    lblOffline->setBackgroundRole(QPalette::ToolTipBase);
    lblOffline->setForegroundRole(QPalette::ToolTipText);
    lblOffline->hide();
    Client->layout()->addWidget(lblOffline);
    tmOffline = new QTimer(this);
    // Finer than the seconds shown, so that a retry leaves close to its time.
    tmOffline->setInterval(250);
    connect(tmOffline, &QTimer::timeout, this, [this] { OfflineTick(); });
}

void TfrmCorvane::Answered()
{
    FLastAnswer = NowLocal();
    if (FOffline)
        BackOnline();
}

void TfrmCorvane::Succeeded()
{
    // Only a call that reached Tavrin is an answer: a mark kept in the journal succeeds without.
    if (!FConn || FConn->Answers() == FAnswersSeen)
        return;
    FAnswersSeen = FConn->Answers();
    Answered();
}

void TfrmCorvane::WentOffline()
{
    if (FOffline || !FConn)
        return;
    FOffline = true;
    FOfflineSince = NowLocal();
    FRetry = std::make_unique<TRetrySchedule>(RetryRandom);
    // The call that failed counts as the first try.
    FRetryDueMs = FRetry->Failed(ClockMs());
    for (TTestView *View : TestViews())
        View->ShowNotCurrent(FLastAnswer);
    ShowOfflineBand();
    lblOffline->show();
    // Said once as the link goes; the band's count of seconds that follows is not.
    a11y::Announce(lblOffline, lblOffline->text());
    tmOffline->start();
}

void TfrmCorvane::OfflineTick()
{
    if (!FOffline) {
        tmOffline->stop();
        return;
    }
    // The retries stand in for the poll's calls: with the poll stopped, nothing is sent.
    if (FConn && tmPoll->isActive() && FRetry->TryBegin(ClockMs()))
        SendRetry();
    ShowOfflineBand();
}

void TfrmCorvane::SendRetry()
{
    FRetrying = true;
    const quint64 Generation = FGeneration;
    FConn->Post([](TLabConnection &C) { C.ServerInfo(); },
                [this, Generation](std::exception_ptr Failure) {
                    if (Generation != FGeneration || !FOffline)
                        return;
                    FRetrying = false;
                    if (!Failure) {
                        FRetry->Succeeded();
                        Answered();
                        return;
                    }
                    bool Refused = false;
                    try {
                        std::rethrow_exception(Failure);
                    } catch (const ELabError &E) {
                        Refused = ClassifyFailure(E) == TFailureKind::ServerAnswer;
                    } catch (...) {
                    }
                    if (Refused) {
                        // An answer, if a refusal: the link works, and the refusal is reported as usual.
                        FRetry->Succeeded();
                        Failed(Failure, TCallKind::Quiet);
                        return;
                    }
                    FRetryDueMs = FRetry->Failed(ClockMs());
                    ShowOfflineBand();
                });
}

void TfrmCorvane::ShowOfflineBand()
{
    const qint64 Left = FRetryDueMs - ClockMs();
    const QString Next =
        FRetrying || Left <= 0 ? tr("Trying again now…") : tr("Retrying in %1 s.").arg((Left + 999) / 1000);
    lblOffline->setText(
        tr("No answer from Tavrin since %1. %2").arg(LocalTimeText(FLastAnswer.time()), Next));
}

void TfrmCorvane::BackOnline()
{
    const qint64 Seconds = FOfflineSince.secsTo(NowLocal());
    EndOffline();
    SetConfirmation(tr("Back online after %1 s.").arg(Seconds));
    if (!tmPoll->isActive())
        return;
    // The poll resumes now rather than at its next tick; queued, so that the outcome that brought the
    // answer is shown first.
    tmPoll->start();
    QTimer::singleShot(0, this, [this, Generation = FGeneration] {
        if (Generation != FGeneration || !FConn || FOffline)
            return;
        if (!tsTests->ListLoading())
            tsTests->LoadTests(); // with the selected test's view after it
        for (TTestView *View : TestViews())
            if (View != tsTests->pnlLive && !View->Current() && View->TestId() != 0)
                View->Load(View->TestId());
        SendWaitingMarks(true);
    });
}

void TfrmCorvane::EndOffline()
{
    FOffline = false;
    FRetrying = false;
    FRetry.reset();
    tmOffline->stop();
    lblOffline->hide();
}
