#pragma once

#include "CorvaneDialogs.h"
#include "LabRemote.h"
#include "MarkJournal.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

enum class TCallKind
{
    Quiet,   // a refresh: failures go to the status bar; the person is never held up
    Command, // the person's own action: busy cursor, failures in a box, poll ticks held off
    Read     // a command that only reads, and may run long: the person can cancel it
};

// What a page may ask of the window it lives in. A page never reaches another page's widgets; it
// runs its server calls, says things on the status line and asks questions through this.
class IPageHost
{
public:
    using TWork = std::function<void(TLabConnection &)>;
    // Reads a dialog's fields on the window's thread and returns the work that commits them, or
    // nothing with Refusal set to keep the dialog open with that text.
    using TPrepare = std::function<TWork(const QList<TField> &F, QString &Refusal)>;
    template <class T>
    using TPrepareFor =
        std::function<std::function<T(TLabConnection &)>(const QList<TField> &F, QString &Refusal)>;

    // Runs Work (TLabConnection & -> T) on the connection's worker, one call after another in the
    // order given, then Then(T) on the window's thread: only if Work succeeded and the session it was
    // given under is still the window's. Failures take their routes by Kind (status bar, a box, the
    // ended session). Always, when given, runs after Then or after the failure has been reported.
    template <class FWork, class FThen>
    void Call(TCallKind Kind, FWork Work, FThen Then, std::function<void()> Always = {});

    // The commit step of a dialog whose confirmation is one server call. Every posted commit is
    // answered once: by its outcome, or with the ended-session text when the session ended before
    // it came back. The typed form hands the work's result to Then on the window's thread before
    // the dialog closes.
    TFieldsCommitLater CommitStep(TPrepare Prepare);
    template <class T> TFieldsCommitLater CommitStep(TPrepareFor<T> Prepare, std::function<void(T)> Then);

    virtual bool SignedIn() const = 0;
    // The signed-in session, as the window keeps it; empty when signed out.
    virtual const TLabSession &Session() const = 0;
    // Grows at every sign-out: what a page holds from an earlier session is stale.
    virtual quint64 Generation() const = 0;
    // A status line that matters: shown, and announced to a screen reader once.
    virtual void SetStatus(const QString &Text) = 0;
    // A line every poll writes again (counts, when read): shown, never announced.
    virtual void SetRoutineStatus(const QString &Text) = 0;
    virtual QString StatusNow() const = 0;
    // A confirmation ("Saved ... to ..."): the routine counts of the next reloads leave it standing
    // for ConfirmationMs, so that it can be read.
    virtual void SetConfirmation(const QString &Text) = 0;
    static constexpr int ConfirmationMs = 6000;
    // True while a confirmation stands: routine counts do not overwrite it.
    virtual bool ConfirmationStands() const = 0;
    // A yes/no question through the user seam; true for Yes. NoByDefault: for what cannot be undone,
    // Enter answers No.
    virtual bool Confirm(const QString &Question, bool NoByDefault = false) = 0;
    // The parent of the page's dialogs and boxes.
    virtual QWidget *DialogParent() = 0;
    // The page's state changed what the frame's buttons may do.
    virtual void UpdateButtons() = 0;

    // The work that gives a mark for TestId at TimeUtc: sent at once, or kept in the journal when
    // Tavrin cannot be reached, to be sent when it answers. Then, on the window's thread, MarkGiven.
    virtual std::function<TMarkGiven(TLabConnection &)> MarkWork(qint64 TestId, const QString &TimeUtc,
                                                                 const QString &Text) = 0;
    virtual void MarkGiven(qint64 TestId, TMarkGiven Given) = 0;
    // The person's marks for TestId that wait in the journal, as the chart shows them.
    virtual QList<TTestMark> WaitingMarks(qint64 TestId) const = 0;

protected:
    ~IPageHost() = default;
    struct TCommit
    {
        TWork Work;                 // on the worker
        std::function<void()> Then; // on the window's thread, once Work has succeeded
    };
    virtual void Post(TCallKind Kind, TWork Work, std::function<void()> Then,
                      std::function<void()> Always) = 0;
    virtual TFieldsCommitLater
    Commit(std::function<TCommit(const QList<TField> &F, QString &Refusal)> Prepare) = 0;
};

template <class FWork, class FThen>
void IPageHost::Call(TCallKind Kind, FWork Work, FThen Then, std::function<void()> Always)
{
    using T = std::invoke_result_t<FWork &, TLabConnection &>;
    if constexpr (std::is_void_v<T>) {
        Post(Kind, std::move(Work), std::move(Then), std::move(Always));
    } else {
        // The worker fills the slot and the window's thread empties it: the link hands the outcome
        // over only after the work has returned, so the two never overlap.
        auto Slot = std::make_shared<std::optional<T>>();
        Post(
            Kind, [Slot, Work = std::move(Work)](TLabConnection &C) mutable { Slot->emplace(Work(C)); },
            [Slot, Then = std::move(Then)]() mutable { Then(std::move(**Slot)); }, std::move(Always));
    }
}

inline TFieldsCommitLater IPageHost::CommitStep(TPrepare Prepare)
{
    return Commit([Prepare = std::move(Prepare)](const QList<TField> &F, QString &Refusal) {
        return TCommit{Prepare(F, Refusal), {}};
    });
}

template <class T>
TFieldsCommitLater IPageHost::CommitStep(TPrepareFor<T> Prepare, std::function<void(T)> Then)
{
    return Commit([Prepare = std::move(Prepare), Then = std::move(Then)](const QList<TField> &F,
                                                                         QString &Refusal) -> TCommit {
        std::function<T(TLabConnection &)> Work = Prepare(F, Refusal);
        if (!Work)
            return {};
        auto Slot = std::make_shared<std::optional<T>>();
        return TCommit{[Slot, Work = std::move(Work)](TLabConnection &C) { Slot->emplace(Work(C)); },
                       [Slot, Then] { Then(std::move(**Slot)); }};
    });
}
