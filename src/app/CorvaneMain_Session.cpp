/*
 * Handles signing in to the server, signing out, and changing passwords. SignIn shows a form whose
 * commit opens a new TLabConnection and logs in; FConn is replaced only after that succeeds. A
 * temporary password then forces SetOwnPassword before server info, settings, the session display
 * and the poll timer follow. SignOut stops polling, drops the connection, and empties the tests
 * and the certificate, user and role lists. ServerIsOlder compares the server's reported version
 * with a required one part by part.
 */
#include "CorvaneMain.h"

#include "CorvaneDialogs.h"
#include "UserSeam.h"

#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The minimum length for a new password, used both as MinLen and in the hint text.
constexpr int MinPasswordLength = 8;

TField PasswordField(const QString &Caption, const QString &Hint, int MinLen)
{
    // Starts empty and masked, with the given minimum length; 0 is passed for fields that only
    // need to be filled.
    TField F = TField::Edit(Caption, QString(), Hint, true);
    F.Password = true;
    F.MinLen = MinLen;
    return F;
}

// A version part as a number; anything that is not a decimal integer counts as 0.
int VersionPart(const QStringList &Parts, int Index)
{
    // A missing part counts as 0, so "2.1" and "2.1.0" compare equal.
    if (Index >= Parts.size())
        return 0;
    bool Ok = false;
    const int N = Parts[Index].toInt(&Ok, 10);
    return Ok ? N : 0;
}

} // namespace

bool TfrmCorvane::ServerIsOlder(const QString &Info, const QString &Required)
{
    // The version is the text after the last space; with no space, lastIndexOf gives -1 and the
    // whole string is used.
    const QString Version = Info.mid(Info.lastIndexOf(QLatin1Char(' ')) + 1);
    const QStringList Have = Version.split(QLatin1Char('.'));
    const QStringList Need = Required.split(QLatin1Char('.'));
    // Only as many parts as Required has are compared, and the first part that differs decides.
    // Info "Tavrin 2.3.1" against "2.4" is older because 3 < 4. Info "2.4.1" against "2.4" is not.
    // "(version unknown)" yields "unknown)", whose first part counts as 0.
    for (int I = 0; I < Need.size(); ++I) {
        const int H = VersionPart(Have, I);
        const int N = VersionPart(Need, I);
        if (H != N)
            return H < N;
    }
    return false;
}

bool TfrmCorvane::SignIn()
{
    // The commit lambda fills these by reference, only when a login succeeds. Execute must finish
    // before they are read.
    std::unique_ptr<TLabConnection> NewConn;
    QString Typed;
    QList<TField> Fields{
        TField::Edit(QStringLiteral("Tavrin address"), FUrl,
                     QStringLiteral("from your email: https://tavrin.lab.example/<company id>/lab"), true),
        TField::Edit(QStringLiteral("User"), FUser, QStringLiteral("your Tavrin user name"), true),
        PasswordField(QStringLiteral("Password"), QString(), 0),
    };
    // Returns an empty string on success and error text otherwise. A 401 becomes a credentials
    // message. NewConn is set only after Login returns, so a failed attempt leaves nothing behind.
    const auto Commit = [&NewConn, &Typed](const QList<TField> &F) -> QString {
        try {
            auto Conn = std::make_unique<TLabConnection>(F[0].Value);
            Conn->Login(F[1].Value, F[2].Value);
            NewConn = std::move(Conn);
            Typed = F[2].Value;
            return QString();
        } catch (const ELabError &E) {
            if (E.Status == 401)
                return QStringLiteral("Wrong user name or password.");
            return E.Message();
        } catch (const std::exception &E) {
            return QString::fromUtf8(E.what());
        }
    };
    // Cancelling the form, or finishing it without a connection, signs nobody in.
    if (!TFieldsForm::Execute(QStringLiteral("Sign in to Tavrin"), Fields, QStringLiteral("Sign in"), {},
                              Commit, this) ||
        !NewConn)
        return false;

    FConn = std::move(NewConn);
    const TLabSession S = FConn->Session();
    // The address and user name are taken from the session the server reports, not from what was
    // typed.
    FUrl = S.Url;
    FUser = S.User;

    // A temporary password must be replaced at once, using the typed one as the current password;
    // refusing signs out again. The typed password is cleared only after this step.
    if (S.MustChange && !SetOwnPassword(Typed)) {
        SignOut();
        return false;
    }
    Typed.clear();

    try {
        // Any failure falls back to a text whose last word isn't a number, so ServerIsOlder treats
        // it as older than a required version with any non-zero part.
        FServerInfo = FConn->ServerInfo();
    } catch (...) {
        FServerInfo = QStringLiteral("Tavrin (version unknown)");
    }
    SaveSettings();
    ShowSession();
    // Polling starts only after a complete sign-in; SignOut stops it.
    tmPoll->start();
    if (ServerIsOlder(FServerInfo, MinServerVersion))
        Seam().MessageBox(
            this, TUserSeam::TBoxKind::Warning,
            QStringLiteral("%1 answers, but this Corvane %2 needs Tavrin %3 or newer. Tests, reports "
                           "and certificates work; Users and Roles appear after Tavrin is updated.")
                .arg(FServerInfo, QString::fromLatin1(Version), QString::fromLatin1(MinServerVersion)),
            TUserSeam::TButtons::Ok);
    return true;
}

bool TfrmCorvane::SetOwnPassword(const QString &Current)
{
    QList<TField> Fields{
        PasswordField(QStringLiteral("New password"),
                      QStringLiteral("at least %1 characters; only you know it").arg(MinPasswordLength),
                      MinPasswordLength),
        PasswordField(QStringLiteral("New password again"), QStringLiteral("the same once more"), 0),
    };
    const auto Check = [Current](const QList<TField> &F) -> QString {
        // A mismatch is reported only once the repeat is filled in. The new password must also
        // differ from the temporary one.
        if (!F[1].Value.isEmpty() && F[1].Value != F[0].Value)
            return QStringLiteral("The password and its repeat differ.");
        if (!F[0].Value.isEmpty() && F[0].Value == Current)
            return QStringLiteral("Choose a password other than the temporary one.");
        return QString();
    };
    const auto Commit = [this, Current](const QList<TField> &F) -> QString {
        try {
            // The temporary password captured at sign-in is sent as the current one.
            FConn->ChangeMyPassword(Current, F[0].Value);
            return QString();
        } catch (const std::exception &E) {
            return ErrorText(E);
        }
    };
    if (TFieldsForm::Execute(QStringLiteral("Your password is temporary: choose your own"), Fields,
                             QStringLiteral("Set password"), Check, Commit, this))
        return true;
    // A cancelled form ends here, and SignIn then signs out.
    Seam().MessageBox(
        this, TUserSeam::TBoxKind::Information,
        QStringLiteral("The password stays temporary: Tavrin lets you do nothing else until you "
                       "choose your own. Sign in again when ready."),
        TUserSeam::TButtons::Ok);
    return false;
}

void TfrmCorvane::btnPasswordClick()
{
    // The action needs a connection that is signed in.
    if (!FConn || !FConn->SignedIn())
        return;
    QList<TField> Fields{
        PasswordField(QStringLiteral("Current password"), QString(), 0),
        PasswordField(QStringLiteral("New password"),
                      QStringLiteral("at least %1 characters").arg(MinPasswordLength), MinPasswordLength),
        PasswordField(QStringLiteral("New password again"), QStringLiteral("the same once more"), 0),
    };
    const auto Check = [](const QList<TField> &F) -> QString {
        if (!F[2].Value.isEmpty() && F[2].Value != F[1].Value)
            return QStringLiteral("The new password and its repeat differ.");
        if (!F[1].Value.isEmpty() && F[1].Value == F[0].Value)
            return QStringLiteral("The new password is the same as the current one.");
        return QString();
    };
    const auto Commit = [this](const QList<TField> &F) -> QString {
        // The connection may have been dropped behind the dialog by an ended session.
        if (!FConn)
            return ErrorText(ELabError(401, QString()));
        try {
            FConn->ChangeMyPassword(F[0].Value, F[1].Value);
            return QString();
        } catch (const std::exception &E) {
            return ErrorText(E);
        }
    };
    if (TFieldsForm::Execute(QStringLiteral("Change my password"), Fields, QStringLiteral("Change"), Check,
                             Commit, this))
        Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                          QStringLiteral("Your password is changed. Use it the next time you sign in."),
                          TUserSeam::TButtons::Ok);
}

void TfrmCorvane::btnSignInClick()
{
    // The button toggles: it signs out when signed in; otherwise it signs in and then loads the
    // tests.
    if (FConn && FConn->SignedIn())
        SignOut();
    else if (SignIn())
        LoadTests();
}

void TfrmCorvane::SignOut()
{
    // The timer stops before the connection is reset, so no poll tick uses the dropped connection.
    tmPoll->stop();
    FConn.reset();
    FTests.clear();
    // The selection is cleared before FillTests, so the empty list selects nothing.
    FSelectedId = 0;
    FillTests();
    // Each list is cleared only if it exists.
    for (QTreeWidget *List : {lvCerts, lvUsers, lvRoles})
        if (List)
            List->clear();
    FCerts.clear();
    FUsers.clear();
    FRoles.clear();
    // The view returns to the Tests tab, whose live panel is then told to ask for a sign-in.
    pcMain->setCurrentWidget(tsTests);
    ClearLive(QStringLiteral("Sign in to see the tests."));
    ShowSession();
}
