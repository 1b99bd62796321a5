#include "CorvaneMain.h"

#include "LabLink.h"
#include "UserSeam.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <utility>

void TfrmCorvane::Post(TCallKind Kind, TWork Work, std::function<void()> Then, std::function<void()> Always)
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
            CallEnded(Kind, *Id);
            if (!Failure) {
                Succeeded();
                if (Then)
                    Then();
            } else {
                Failed(Failure, Kind);
            }
            if (Always && Generation == FGeneration)
                Always();
        },
        Kind == TCallKind::Read);
    CallStarted(Kind, *Id);
}

void TfrmCorvane::CallStarted(TCallKind Kind, quint64 Id)
{
    if (Kind == TCallKind::Quiet) {
        ++FQuiet;
        return;
    }
    ++FBusy;
    ++FCursor;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (Kind == TCallKind::Read)
        FReads.append(Id);
    FEscape->setEnabled(!FReads.isEmpty());
    if (!FSlowTimer->isActive())
        FSlowTimer->start();
}

void TfrmCorvane::CallEnded(TCallKind Kind, quint64 Id)
{
    if (Kind == TCallKind::Quiet) {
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
        if (FWaitShown && sbMain->currentMessage().startsWith(tr("Waiting for Tavrin…")))
            SetStatus(FStatusBeforeWait);
        FWaitShown = false;
        btnCancelCall->setVisible(false);
    }
}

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
    QString Text = tr("Waiting for Tavrin…");
    if (Bytes >= 64 * 1024)
        Text += tr(" %1 received").arg(QLocale().formattedDataSize(Bytes, 1));
    if (!FReads.isEmpty())
        Text += tr(" Esc cancels.");
    sbMain->showMessage(Text);
    sbMain->setToolTip(QString());
    btnCancelCall->setVisible(!FReads.isEmpty());
}

void TfrmCorvane::CancelRead()
{
    if (!FConn)
        return;
    // Newest first: a queued read is disarmed before the one on the wire ends and lets it start.
    for (auto Id = FReads.crbegin(); Id != FReads.crend(); ++Id)
        FConn->Cancel(*Id);
}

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
        const TFailureKind Why = ClassifyFailure(E);
        if (Why == TFailureKind::ServerAnswer)
            Answered();
        if (E.Cancelled) {
            SetStatus(tr("Cancelled: nothing was changed."));
        } else if (E.Status == 401) {
            Expired = true;
        } else if (E.Status == 426) {
            tmPoll->stop();
            SetStatus(tr("Update Corvane: ") + E.Message());
            Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, E.Message(), TUserSeam::TButtons::Ok);
        } else if (Quiet || E.Status == 0) {
            SetStatus(E.Message());
            // The person's words on the bar, the library's account for whoever helps them.
            sbMain->setToolTip(E.Detail);
            // A refresh that found no network is the window's to repeat, not the person's: no box.
            if (Quiet && Why == TFailureKind::Network)
                WentOffline();
        } else {
            Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, E.Message(), TUserSeam::TButtons::Ok);
        }
    } catch (const std::exception &E) {
        if (Quiet)
            SetStatus(ErrorText(E));
        else
            Seam().MessageBox(this, TUserSeam::TBoxKind::Error, ErrorText(E), TUserSeam::TButtons::Ok);
    } catch (...) {
        SetStatus(tr("The operation failed without a message."));
    }
    if (Generation == FGeneration)
        FBusy = std::max(0, FBusy - 1);
    if (Expired)
        SessionEnded();
}

void TfrmCorvane::SessionEnded()
{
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
        QTimer::singleShot(100, this, [this] { ResumeSignIn(); });
        return;
    }
    FSignInPending = false;
    Seam().MessageBox(this, TUserSeam::TBoxKind::Information, tr("The session has ended. Sign in again."),
                      TUserSeam::TButtons::Ok);
    SignIn();
}

TFieldsCommitLater
TfrmCorvane::Commit(std::function<TCommit(const QList<TField> &F, QString &Refusal)> Prepare)
{
    const quint64 Generation = FGeneration;
    return [this, Generation, Prepare = std::move(Prepare)](const QList<TField> &F, TFieldsDone Done) {
        if (!FConn || Generation != FGeneration) {
            Done(ErrorText(ELabError(401, QString())));
            return;
        }
        QString Refusal;
        TCommit Step = Prepare(F, Refusal);
        // The question a step may ask can outlast the session too.
        if (!FConn || Generation != FGeneration) {
            Done(ErrorText(ELabError(401, QString())));
            return;
        }
        if (!Step.Work) {
            Done(Refusal);
            return;
        }
        const quint64 Number = ++FNextCommit;
        FCommits.insert(Number, Done);
        FConn->Post(std::move(Step.Work),
                    [this, Number, Then = std::move(Step.Then)](std::exception_ptr Failure) {
                        const TFieldsDone Owed = FCommits.take(Number);
                        if (!Owed)
                            return; // already answered when its session ended
                        if (!Failure) {
                            Succeeded();
                            if (Then)
                                Then();
                            Owed(QString());
                            return;
                        }
                        try {
                            std::rethrow_exception(Failure);
                        } catch (const std::exception &E) {
                            Owed(ErrorText(E));
                        } catch (...) {
                            Owed(tr("The operation failed without a message."));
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

bool TfrmCorvane::Idle() const
{
    return (!FConn || FConn->Idle()) && !FSignInPending;
}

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
    if (const auto *L = dynamic_cast<const ELabError *>(&E)) {
        if (L->Status == 401)
            return tr(
                "The session has ended: press Cancel and sign in again (what you typed is lost only then).");
        if (L->Status == 403) {
            // Refusals that are not about the role say their own reason: the role may do it, only not
            // on that Ekovar, or not before the temporary password is changed.
            for (const QLatin1String Own :
                 {QLatin1String("You may not use Ekovar "), QLatin1String("Your password is temporary")})
                if (L->Message().startsWith(Own))
                    return L->Message();
            return tr("Your role may not do this.");
        }
        return L->Message();
    }
    return QString::fromUtf8(E.what());
}
