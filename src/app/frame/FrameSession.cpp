/*
 * Signs a person in to Tavrin and out again, and changes their password. SignIn's form builds a
 * new link on each try and posts Login on it; the form's Done callback gets an empty text on
 * success or an error text to show. Only a signed-in link replaces the current session, through
 * SignOut. A temporary password must then be replaced via SetOwnPassword before watching starts. A
 * quiet version read then runs FinishSignIn, which saves settings, starts the poll and loads the
 * tests. SignOut raises FGeneration so late outcomes of the old session are dropped, and resets
 * every piece of per-session state.
 */
#include "CorvaneMain.h"

#include "CertsPage.h"
#include "CorvaneDialogs.h"
#include "FieldHelpers.h"
#include "LabLink.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UserSeam.h"
#include "UsersPage.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace {

// A version part as a number; anything that is not a decimal integer counts as 0.
int VersionPart(const QStringList &Parts, int Index)
{
    // Missing parts read as 0, so "2" and "2.0" compare equal.
    if (Index >= Parts.size())
        return 0;
    bool Ok = false;
    const int N = Parts[Index].toInt(&Ok, 10);
    return Ok ? N : 0;
}

} // namespace

bool TfrmCorvane::ServerIsOlder(const QString &Info, const QString &Required)
{
    // Takes the text after the last space; with no space, lastIndexOf gives -1 and the whole
    // string is used.
    const QString Version = Info.mid(Info.lastIndexOf(QLatin1Char(' ')) + 1);
    const QStringList Have = Version.split(QLatin1Char('.'));
    const QStringList Need = Required.split(QLatin1Char('.'));
    // Only as many parts as Required has are compared. Example: Info "Tavrin 2.3", Required
    // "2.10.1": the first parts are 2 and 2, then 3 < 10 gives true. Against Required "2.3", Info
    // "2.3.5" gives false, since the trailing 5 is never read.
    for (int I = 0; I < Need.size(); ++I) {
        const int H = VersionPart(Have, I);
        const int N = VersionPart(Need, I);
        if (H != N)
            return H < N;
    }
    // Equal on every required part is not older.
    return false;
}

bool TfrmCorvane::SignIn()
{
    // The new connection signs in on its own worker while the dialog stays open, so that a wrong
    // password can be corrected on the spot.
    std::unique_ptr<TLabLink> NewLink;
    // Filled only when Login succeeds; it is the current password that SetOwnPassword needs when
    // the session must change it.
    QString Typed;
    QList<TField> Fields{
        TField::Edit(tr("Tavrin address"), FUrl,
                     tr("from your email: https://tavrin.lab.example/<company id>/lab"), true)
            .Named(QStringLiteral("url")),
        TField::Edit(tr("User"), FUser, tr("your Tavrin user name"), true).Named(QStringLiteral("user")),
        PasswordField(tr("Password"), QString(), 0).Named(QStringLiteral("password")),
    };
    // Each try builds a fresh link from the address as typed, so a corrected address takes effect.
    // Assigning to NewLink drops the link of the previous try.
    const TFieldsCommitLater Commit = [this, &NewLink, &Typed](const QList<TField> &F, TFieldsDone Done) {
        auto Link = std::make_unique<TLabLink>(FieldValue(F, QStringLiteral("url")));
        const QString User = FieldValue(F, QStringLiteral("user"));
        const QString Password = FieldValue(F, QStringLiteral("password"));
        // Taken before the move, which leaves Link empty.
        TLabLink *L = Link.get();
        NewLink = std::move(Link);
        L->Post([User, Password](TLabConnection &C) { C.Login(User, Password); },
                [&Typed, Password, Done](std::exception_ptr Failure) {
                    if (!Failure) {
                        Typed = Password;
                        Done(QString());
                        return;
                    }
                    try {
                        std::rethrow_exception(Failure);
                    } catch (const ELabError &E) {
                        // A 404 gets the server text closed with a full stop, then the hint.
                        // Example: "Not Found" becomes "Not Found. This address is probably…".
                        if (E.Status == 404) {
                            QString Text = E.Message().trimmed();
                            if (!Text.isEmpty() && !Text.endsWith(u'.'))
                                Text += u'.';
                            Done(Text + tr(" This address is probably not a Tavrin server: check "
                                           "it in your email."));
                            return;
                        }
                        // 401 means wrong credentials; any other status shows the server's own
                        // message.
                        Done(E.Status == 401 ? tr("Wrong user name or password.") : E.Message());
                    } catch (const std::exception &E) {
                        Done(QString::fromUtf8(E.what()));
                    } catch (...) {
                        Done(tr("The operation failed without a message."));
                    }
                });
    };
    // A sign-in changes nothing the person relies on, so a slow one may be abandoned: the new link, and
    // with it the call on the wire, goes when the dialog is cancelled.
    if (!TFieldsForm::ExecuteAsync({"frmSignIn", tr("Sign in to Tavrin")}, Fields, tr("Sign in"), {}, Commit,
                                   this, true) ||
        !NewLink || !NewLink->Conn().SignedIn())
        return false;

    // Runs only once a sign-in has succeeded, so a cancelled or failed sign-in leaves the current
    // session untouched.
    SignOut();
    FConn = std::move(NewLink);
    FSession = FConn->Conn().Session();
    // Address and user come from the session, not from the typed fields.
    FUrl = FSession.Url;
    FUser = FSession.User;

    // Refusing to choose a new password drops the session just made; SignOut retires the new link.
    if (FSession.MustChange && !SetOwnPassword(Typed)) {
        SignOut();
        return false;
    }
    Typed.clear();
    // Cleared only after the change succeeded, or when it was never required.
    FSession.MustChange = false;
    StartWatching();
    // Signed in from here on, while the version and the lists are still on their way.
    FServerInfo.clear();
    ShowSession();

    // The version is read like any other call; an unreadable one is only a missing detail.
    Call(
        TCallKind::Quiet,
        [](TLabConnection &C) {
            // A failed version read still produces a text, so the outcome gets a string and
            // FinishSignIn runs.
            try {
                return C.ServerInfo();
            } catch (...) {
                return tr("Tavrin (version unknown)");
            }
        },
        [this](QString Info) {
            FServerInfo = std::move(Info);
            FinishSignIn();
        });
    return true;
}

void TfrmCorvane::FinishSignIn()
{
    // Settings are saved only after the version read, so an address is stored only once it signed
    // in and answered.
    SaveSettings();
    ShowSession();
    FLastAnswer = NowLocal();
    // FLastAnswer is set before the poll starts, so the offline band never shows a time from an
    // earlier session.
    tmPoll->start();
    if (ServerIsOlder(FServerInfo, MinServerVersion))
        Seam().MessageBox(
            this, TUserSeam::TBoxKind::Warning,
            tr("%1 answers, but this Corvane %2 needs Tavrin %3 or newer. Tests, reports "
               "and certificates work; Users and Roles appear after Tavrin is updated.")
                .arg(FServerInfo, QString::fromLatin1(Version), QString::fromLatin1(MinServerVersion)),
            TUserSeam::TButtons::Ok);
    tsTests->LoadTests();
    // SignOut does not reset FJournalProblemSaid, so the journal's problem is shown at most once
    // per run, not at every sign-in.
    if (!FJournal->Problem().isEmpty() && !FJournalProblemSaid) {
        FJournalProblemSaid = true;
        Seam().MessageBox(this, TUserSeam::TBoxKind::Warning, FJournal->Problem(), TUserSeam::TButtons::Ok);
    }
    // Marks kept by an earlier run, or before a sign-out.
    SendWaitingMarks(true);
}

bool TfrmCorvane::SetOwnPassword(const QString &Current)
{
    QList<TField> Fields = PasswordPair(tr("New password"), tr("at least %1 characters; only you know it"));
    const auto Check = [Current](const QList<TField> &F) -> QString {
        const QString Pair = PasswordPairCheck(F, tr("The password and its repeat differ."));
        if (!Pair.isEmpty())
            return Pair;
        // The isEmpty test keeps an empty new field from being reported as a reuse of the
        // temporary password.
        if (!FieldValue(F, PasswordKey).isEmpty() && FieldValue(F, PasswordKey) == Current)
            return tr("Choose a password other than the temporary one.");
        return QString();
    };
    // The new password is copied into the work at commit time, so the worker never reads the
    // form's fields.
    const auto Commit = CommitStep([Current](const QList<TField> &F, QString &) -> TWork {
        return [Current, New = FieldValue(F, PasswordKey)](TLabConnection &C) {
            C.ChangeMyPassword(Current, New);
        };
    });
    if (TFieldsForm::ExecuteAsync({"frmTemporaryPassword", tr("Your password is temporary: choose your own")},
                                  Fields, tr("Set password"), Check, Commit, this))
        return true;
    Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                      tr("The password stays temporary: Tavrin lets you do nothing else until you "
                         "choose your own. Sign in again when ready."),
                      TUserSeam::TButtons::Ok);
    return false;
}

void TfrmCorvane::btnPasswordClick()
{
    // Nothing to change while signed out.
    if (!FConn)
        return;
    QList<TField> Fields{
        PasswordField(tr("Current password"), QString(), 0).Named(QStringLiteral("current"))};
    Fields << PasswordPair(tr("New password"), tr("at least %1 characters"));
    const auto Check = [](const QList<TField> &F) -> QString {
        const QString Pair = PasswordPairCheck(F, tr("The new password and its repeat differ."));
        if (!Pair.isEmpty())
            return Pair;
        const QString &New = FieldValue(F, PasswordKey);
        // Matched against the "current" field by name; empty fields are left to the pair check.
        if (!New.isEmpty() && New == FieldValue(F, QStringLiteral("current")))
            return tr("The new password is the same as the current one.");
        return QString();
    };
    const auto Commit = CommitStep([](const QList<TField> &F, QString &) -> TWork {
        return [Old = FieldValue(F, QStringLiteral("current")),
                New = FieldValue(F, PasswordKey)](TLabConnection &C) { C.ChangeMyPassword(Old, New); };
    });
    if (TFieldsForm::ExecuteAsync({"frmChangePassword", tr("Change my password")}, Fields, tr("Change"),
                                  Check, Commit, this))
        Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                          tr("Your password is changed. Use it the next time you sign in."),
                          TUserSeam::TButtons::Ok);
}

void TfrmCorvane::btnSignInClick()
{
    if (FConn)
        SignOut();
    else
        SignIn();
}

void TfrmCorvane::SignOut()
{
    // Stopped first, so no poll call starts under the session being torn down.
    tmPoll->stop();
    // Outcomes of the old session that are still on their way are dropped by their generation.
    ++FGeneration;
    // Sign-out may run inside an outcome the link itself delivered (an ended session): the link is
    // deleted once that has returned, never under it.
    if (FConn) {
        FRetired.push_back(std::move(FConn));
        // The queued clear also deletes any other retired link, such as the watch link
        // StopWatching adds.
        QTimer::singleShot(0, this, [this] { FRetired.clear(); });
    }
    FSession = TLabSession();
    // Ends the offline band and its retry schedule, which belong to the old link.
    EndOffline();
    FMarksSending = false;
    FMarksNextTry = QDateTime();
    FBusy = 0;
    FQuiet = 0;
    FReads.clear();
    FEscape->setEnabled(false);
    // Pops one override cursor per level pushed. Example: FCursor 2 gives two restores and leaves
    // 0.
    while (FCursor > 0) {
        --FCursor;
        QApplication::restoreOverrideCursor();
    }
    FSlowTimer->stop();
    FWaitShown = false;
    btnCancelCall->setVisible(false);
    // The views of other tests close with the session they showed (deleted once this returns).
    for (const QPointer<QWidget> &W : std::exchange(FViewWindows, {}))
        if (W)
            W->close();
    StopWatching();
    tsTests->SignedOut();
    tsQms->SignedOut();
    tsUsers->SignedOut();
    // The tests tab is shown so the next session starts there.
    pcMain->setCurrentWidget(tsTests);
    SetStatus(QString());
    ShowSession();
    AnswerOpenCommits();
}
