// Sign-in, the forced change of a temporary password, "Change my password" and sign-out, against the
// real demo server.
#include "AppFixture.h"
#include "Accessible.h"
#include "GermanTexts.h"
#include "VersionCases.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

using TBoxKind = TUserSeam::TBoxKind;

// Expected titles of the sign-in and forced-change forms, compared with the titles the fixture
// collects in FormTitles.
const QString SignInTitle = "Sign in to Tavrin";
const QString ForcedTitle = "Your password is temporary: choose your own";
// Text of the information box shown when the forced change of a temporary password is cancelled.
const QString StaysTemporary =
    "The password stays temporary: Tavrin lets you do nothing else until you choose "
    "your own. Sign in again when ready.";

// The address as the connection normalises it (and the window then keeps): no trailing "/".
QString Normalised(QString Url)
{
    // Chops every trailing slash, so "x//" becomes "x"; an address without one comes back
    // unchanged.
    while (Url.endsWith('/'))
        Url.chop(1);
    return Url;
}

QString IniValue(const QString &File, const QString &Key)
{
    // Reopens the file as INI on each call; a missing key yields an empty string.
    return QSettings(File, QSettings::IniFormat).value(Key).toString();
}

class SessionTest : public TAppFixture
{
};

class FirstStartTest : public TAppFixture
{
protected:
    // The window is not opened in set-up, so a test can script the first sign-in form before it
    // calls OpenWindow itself.
    bool OpenWindowInSetUp() const override { return false; }
};

} // namespace

TEST_F(FirstStartTest, OffersTheDefaultsAndWritesTheSettingsAfterSignIn)
{
    QList<TField> Offered;
    bool FileBeforeSignIn = true;
    // The script runs while the form is open, so the file check inside it sees the state before
    // sign-in.
    ScriptForm([&](TFieldsForm &Form) {
        Offered = Form.CurrentFields();
        FileBeforeSignIn = QFile::exists(SettingsFile());
        // Field indices follow the form's order: 0 is the address, 1 the user, 2 the password.
        FillAndOk({{0, BaseUrl()}, {1, "admin"}, {2, SeedPassword()}})(Form);
        WaitForCommit(Form);
    });
    OpenWindow(/*WithSettings=*/false);

    ASSERT_EQ(FormTitles, QStringList{SignInTitle});
    ASSERT_EQ(Offered.size(), 3);
    EXPECT_EQ(Offered[0].Caption, "Tavrin address");
    EXPECT_EQ(Offered[0].Value, "https://tavrin.lab.example/");
    EXPECT_EQ(Offered[0].Hint, "from your email: https://tavrin.lab.example/<company id>/lab");
    EXPECT_EQ(Offered[1].Caption, "User");
    EXPECT_EQ(Offered[1].Value, "");
    EXPECT_EQ(Offered[1].Hint, "your Tavrin user name");
    EXPECT_EQ(Offered[2].Caption, "Password");
    EXPECT_TRUE(Offered[2].Password);
    EXPECT_FALSE(FileBeforeSignIn);

    ASSERT_TRUE(SignedIn());
    EXPECT_TRUE(Window->tmPoll->isActive());
    ASSERT_TRUE(QFile::exists(SettingsFile()));
    // The stored address is compared in normalised form, since the connection strips trailing
    // slashes before it is saved.
    EXPECT_EQ(IniValue(SettingsFile(), "Server/Url"), Normalised(BaseUrl()));
    EXPECT_EQ(IniValue(SettingsFile(), "Server/User"), "admin");
    // The password goes nowhere near the file.
    QFile F(SettingsFile());
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    EXPECT_FALSE(F.readAll().contains(SeedPassword().toUtf8()));
}

TEST_F(FirstStartTest, CancellingTheFirstSignInLeavesTheWindowSignedOut)
{
    ScriptForm(Cancel());
    OpenWindow();

    EXPECT_EQ(FormTitles, QStringList{SignInTitle});
    EXPECT_FALSE(SignedIn());
    EXPECT_EQ(Window->Conn(), nullptr);
    EXPECT_FALSE(Window->tmPoll->isActive());
    EXPECT_TRUE(Window->tsTests->Tests().isEmpty());
    EXPECT_EQ(Window->lblSession->text(), "Not signed in");
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), "Sign in to see the tests.");
    // A cancelled sign-in raises no message box at all.
    EXPECT_TRUE(Seam.Boxes.isEmpty());
}

TEST_F(FirstStartTest, SettingsKeepWhatTheyDoNotKnow)
{
    // The settings folder is made by hand so the file can be written beforehand with keys the
    // window never writes itself.
    QDir().mkpath(ConfigHome() + "/VORN");
    {
        QSettings Ini(SettingsFile(), QSettings::IniFormat);
        Ini.setValue("Server/Url", BaseUrl());
        Ini.setValue("Server/User", "lab");
        Ini.setValue("Server/Proxy", "none");
        // Closing this block destroys the QSettings, which writes the values to disk before the
        // window reads the file.
        Ini.setValue("Window/Left", 42);
    }
    QList<TField> Offered;
    ScriptForm([&](TFieldsForm &Form) {
        Offered = Form.CurrentFields();
        // Only user and password are filled; the address stays as the form offered it from the
        // file.
        FillAndOk({{1, "approver"}, {2, SeedPassword()}})(Form);
        WaitForCommit(Form);
    });
    OpenWindow(/*WithSettings=*/false);

    ASSERT_EQ(Offered.size(), 3);
    // The offered address is the file's value as written, not normalised.
    EXPECT_EQ(Offered[0].Value, BaseUrl());
    EXPECT_EQ(Offered[1].Value, "lab");
    ASSERT_TRUE(SignedIn());
    QSettings Ini(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(Ini.value("Server/User").toString(), "approver");
    EXPECT_EQ(Ini.value("Server/Proxy").toString(), "none");
    // Keys the window does not know survive its own write of Server/User.
    EXPECT_EQ(Ini.value("Window/Left").toInt(), 42);
}

TEST_F(SessionTest, WrongThenRightPasswordInsideOneDialog)
{
    QString AfterWrong;
    bool OpenAfterWrong = false;
    QString UserKept;
    ScriptForm([&](TFieldsForm &Form) {
        // A refused password leaves this same form open with a status message, so the second Ok in
        // it signs in and only one sign-in title is added.
        Form.SetInputText(0, BaseUrl());
        Form.SetInputText(1, "lab");
        Form.SetInputText(2, "not-the-password");
        Form.PressOk();
        WaitForCommit(Form);
        AfterWrong = Form.StatusText();
        OpenAfterWrong = Form.isVisible();
        UserKept = Form.CurrentFields()[1].Value;
        Form.SetInputText(2, SeedPassword());
        Form.PressOk();
        WaitForCommit(Form);
    });
    // Titles are counted before the click so only forms opened by this click are compared.
    const qsizetype Before = FormTitles.size();
    Window->btnSignIn->click();
    Settle();

    EXPECT_EQ(AfterWrong, "Wrong user name or password.");
    EXPECT_TRUE(OpenAfterWrong);
    EXPECT_EQ(UserKept, "lab");
    EXPECT_EQ(FormTitles.mid(Before), QStringList{SignInTitle});
    EXPECT_TRUE(LeftOpen.isEmpty());
    ASSERT_TRUE(SignedIn());
    EXPECT_EQ(Window->Conn()->Session().User, "lab");
    EXPECT_EQ(a11y::PlainCaption(Window->btnSignIn->text()), "Sign out");
    // The joined box texts are printed on failure, so an unexpected box shows up in the output.
    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" / ").toStdString();
}

TEST_F(SessionTest, AnUnreachableServerIsReportedInsideTheDialog)
{
    // A port on loopback that nothing listens on: bind-and-close would race, port 1 is privileged.
    QString Shown;
    ScriptForm([&](TFieldsForm &Form) {
        FillAndOk({{0, "http://127.0.0.1:1/"}, {1, "lab"}, {2, SeedPassword()}})(Form);
        WaitForCommit(Form);
        Shown = Form.StatusText();
        // Cancel closes the form, which lets the click return and Settle finish.
        Form.PressCancel();
    });
    Window->btnSignIn->click();
    Settle();

    // Only the prefix is fixed; the rest is the reason the connection failed.
    EXPECT_TRUE(Shown.startsWith("Tavrin does not answer: ")) << Shown.toStdString();
    EXPECT_FALSE(SignedIn());
    EXPECT_EQ(Window->lblSession->text(), "Not signed in");
}

TEST_F(SessionTest, UnderGermanSignInFailuresAreSaidInGerman)
{
    // The German texts stay in scope for the whole test, the click and both attempts included.
    const TGermanTexts German;
    QString Refused, Unreachable;
    ScriptForm([&](TFieldsForm &Form) {
        FillAndOk({{0, BaseUrl()}, {1, "lab"}, {2, "not-the-password"}})(Form);
        WaitForCommit(Form);
        Refused = Form.StatusText();
        // The second attempt reuses the same open form and refills all three fields.
        FillAndOk({{0, "http://127.0.0.1:1/"}, {1, "lab"}, {2, SeedPassword()}})(Form);
        WaitForCommit(Form);
        Unreachable = Form.StatusText();
        Form.PressCancel();
    });
    Window->btnSignIn->click();
    Settle();

    EXPECT_EQ(Refused, "Falscher Benutzername oder falsches Passwort.");
    // What happened in the person's words: the HTTP library's own account has no German.
    EXPECT_EQ(Unreachable, "Tavrin antwortet nicht: Der Server hat die Verbindung abgelehnt. Prüfen Sie die "
                           "Adresse oder versuchen Sie es später erneut.")
        << Unreachable.toStdString();
    EXPECT_FALSE(SignedIn());
}

TEST_F(SessionTest, ForcedChangeOfATemporaryPassword)
{
    const QString User = QString::fromStdString(Server->TemporaryUser());
    const QString NewPassword = "Fresh-pass-77";
    struct TCase
    {
        QString New, Again, Expected;
    };
    // Each case must leave Ok disabled with a status naming the problem: empty fields, reuse of
    // the temporary password, fewer than 8 characters, or a repeat that differs.
    const QList<TCase> Cases{
        {"", "", "Still to fill in: New password, New password again."},
        {SeedPassword(), SeedPassword(), "Choose a password other than the temporary one."},
        {"Short-7", "Short-7", "New password: at least 8 characters."},
        {NewPassword, NewPassword + "x", "The password and its repeat differ."},
    };
    QStringList Seen;
    QList<bool> OkWhenWrong;
    QString LineWhileOpen, ButtonWhileOpen;
    // Scripts are consumed in order: this one answers the sign-in form, the next one the
    // forced-change form that follows it.
    ScriptForm(FillAndOk({{0, BaseUrl()}, {1, User}, {2, SeedPassword()}}));
    ScriptForm([&](TFieldsForm &Form) {
        // Read while the forced form is open: the window does not yet count itself signed in, nor
        // offer sign-out.
        LineWhileOpen = Window->lblSession->text();
        ButtonWhileOpen = a11y::PlainCaption(Window->btnSignIn->text());
        for (const TCase &C : Cases) {
            Form.SetInputText(0, C.New);
            Form.SetInputText(1, C.Again);
            Seen << Form.StatusText();
            OkWhenWrong << Form.OkEnabled();
        }
        FillAndOk({{0, NewPassword}, {1, NewPassword}})(Form);
        WaitForCommit(Form);
    });
    Window->btnSignIn->click();
    Settle();

    // The last two titles show that the forced form came right after the sign-in form.
    EXPECT_EQ(FormTitles.mid(FormTitles.size() - 2), (QStringList{SignInTitle, ForcedTitle}));
    ASSERT_EQ(Seen.size(), Cases.size());
    for (int I = 0; I < Cases.size(); ++I) {
        EXPECT_EQ(Seen[I], Cases[I].Expected) << "case " << I;
        EXPECT_FALSE(OkWhenWrong[I]) << "case " << I;
    }
    EXPECT_EQ(LineWhileOpen, "Not signed in");
    EXPECT_EQ(ButtonWhileOpen, "Sign in...");
    ASSERT_TRUE(SignedIn());
    EXPECT_FALSE(Window->Conn()->Session().MustChange);
    EXPECT_EQ(a11y::PlainCaption(Window->btnSignIn->text()), "Sign out");
    // The user is written to the settings only after the change succeeds.
    EXPECT_EQ(IniValue(SettingsFile(), "Server/User"), User);

    // The new password is the one that now signs in, with no change asked.
    const qsizetype Before = FormTitles.size();
    // A successful sign-in that adds only one sign-in title shows no change was asked for this
    // time.
    EXPECT_TRUE(SignInAs(User, NewPassword));
    EXPECT_EQ(FormTitles.mid(Before), QStringList{SignInTitle});
}

TEST_F(SessionTest, CancellingTheForcedChangeSignsOutAndKeepsTheOldSettings)
{
    // Settings written beforehand so the test can show that a cancelled forced change leaves them
    // untouched.
    WriteSettings("https://earlier.example/", "earlier-user");
    const QString User = QString::fromStdString(Server->TemporaryUser());
    ScriptForm(FillAndOk({{0, BaseUrl()}, {1, User}, {2, SeedPassword()}}));
    ScriptForm(Cancel());
    Window->btnSignIn->click();
    Settle();

    EXPECT_FALSE(SignedIn());
    EXPECT_EQ(Window->Conn(), nullptr);
    EXPECT_FALSE(Window->tmPoll->isActive());
    EXPECT_EQ(Window->lblSession->text(), "Not signed in");
    EXPECT_EQ(Seam.Texts(), QStringList{StaysTemporary});
    EXPECT_EQ(Seam.Boxes.value(0).Kind, TBoxKind::Information);
    EXPECT_EQ(IniValue(SettingsFile(), "Server/Url"), "https://earlier.example/");
    EXPECT_EQ(IniValue(SettingsFile(), "Server/User"), "earlier-user");

    // The next dialog offers what was just used, not what the file holds.
    QList<TField> Offered;
    ScriptForm([&](TFieldsForm &Form) {
        Offered = Form.CurrentFields();
        Form.PressCancel();
    });
    Window->btnSignIn->click();
    Settle();
    ASSERT_EQ(Offered.size(), 3);
    // The offered address is the normalised one the connection kept, not the file's older address.
    EXPECT_EQ(Offered[0].Value, Normalised(BaseUrl()));
    EXPECT_EQ(Offered[1].Value, User);
}

TEST_F(SessionTest, ChangeMyPassword)
{
    ASSERT_TRUE(SignInAs("lab"));
    const QString Current = SeedPassword();
    // Differs from the current one only in letter case: a different password.
    const QString NewPassword = Current.toUpper() == Current ? Current.toLower() : Current.toUpper();
    // If the seed password has no letters, toUpper and toLower both return it unchanged and this
    // assertion stops the test.
    ASSERT_NE(NewPassword, Current);
    struct TCase
    {
        QString Current, New, Again, Expected;
    };
    // Only the last case is valid, so its status falls back to the form's required-field note.
    const QList<TCase> Cases{
        {"", "", "", "Still to fill in: Current password, New password, New password again."},
        {Current, "Short-7", "Short-7", "New password: at least 8 characters."},
        {Current, "Another-pass", "Another-pazz", "The new password and its repeat differ."},
        {Current, Current, Current, "The new password is the same as the current one."},
        {Current, NewPassword, NewPassword, "* required"},
    };
    QStringList Seen;
    QString WrongCurrent;
    bool OpenAfterWrong = false;
    ScriptForm([&](TFieldsForm &Form) {
        for (const TCase &C : Cases) {
            Form.SetInputText(0, C.Current);
            Form.SetInputText(1, C.New);
            Form.SetInputText(2, C.Again);
            Seen << Form.StatusText();
        }
        // After the loop the fields still hold the valid case; only the current password is made
        // wrong here.
        Form.SetInputText(0, "not-the-password");
        Form.PressOk();
        WaitForCommit(Form);
        WrongCurrent = Form.StatusText();
        OpenAfterWrong = Form.isVisible();
        // Restoring the current password and pressing Ok again commits the change in the same
        // form.
        Form.SetInputText(0, Current);
        Form.PressOk();
        WaitForCommit(Form);
    });
    Window->btnPassword->click();
    Settle();

    EXPECT_EQ(FormTitles.last(), "Change my password");
    ASSERT_EQ(Seen.size(), Cases.size());
    for (int I = 0; I < Cases.size(); ++I)
        EXPECT_EQ(Seen[I], Cases[I].Expected) << "case " << I;
    EXPECT_TRUE(OpenAfterWrong);
    EXPECT_EQ(WrongCurrent, "The current password is not right.");
    EXPECT_EQ(Seam.Texts(TBoxKind::Information),
              QStringList{"Your password is changed. Use it the next time you sign in."});
    EXPECT_TRUE(SignedIn());

    // Against the server the old password now fails and the new one works.
    EXPECT_FALSE(SignInAs("lab", Current));
    EXPECT_TRUE(SignInAs("lab", NewPassword));
}

TEST_F(SessionTest, SignOutReturnsToTheSignedOutState)
{
    ASSERT_TRUE(SignInAs("admin"));
    // The Users tab is visible for admin, so the test can check that sign-out hides it.
    ASSERT_TRUE(Window->pcMain->isTabVisible(Window->pcMain->indexOf(Window->tsUsers)));
    Window->pcMain->setCurrentWidget(Window->tsQms);
    Settle();
    // A row added by hand shows that sign-out empties the list itself rather than waiting for a
    // reload.
    Window->tsQms->lvCerts->addTopLevelItem(new QTreeWidgetItem(QStringList{"row"}));

    Window->btnSignIn->click();
    Settle();

    EXPECT_EQ(Window->Conn(), nullptr);
    EXPECT_FALSE(Window->tmPoll->isActive());
    EXPECT_EQ(Window->lblSession->text(), "Not signed in");
    EXPECT_EQ(a11y::PlainCaption(Window->btnSignIn->text()), "Sign in...");
    // Sign-out switches back to the tests tab from the certificates tab selected above.
    EXPECT_EQ(Window->pcMain->currentWidget(), Window->tsTests);
    EXPECT_FALSE(Window->pcMain->isTabVisible(Window->pcMain->indexOf(Window->tsUsers)));
    EXPECT_FALSE(Window->pcMain->isTabVisible(Window->pcMain->indexOf(Window->tsRoles)));
    EXPECT_EQ(Window->tsQms->lvCerts->topLevelItemCount(), 0);
    EXPECT_TRUE(Window->tsTests->Tests().isEmpty());
    EXPECT_EQ(Window->tsTests->SelectedId(), 0);
    EXPECT_EQ(Window->tsTests->pnlLive->lblLive->text(), "Sign in to see the tests.");
    EXPECT_FALSE(Window->btnPassword->isEnabled());
    EXPECT_TRUE(Seam.Boxes.isEmpty());
}

// A session the server ends (here: the user is disabled behind the window's back) surfaces as a 401
// in the middle of a quiet call.
TEST_F(SessionTest, EndedSessionSignsOutSaysSoAndOffersTheSignIn)
{
    ASSERT_TRUE(SignInAs("lab"));
    {
        // A separate admin connection disables the user on the server; it goes out of scope before
        // the window's next call.
        TLabConnection Admin(BaseUrl());
        Admin.Login("admin", SeedPassword());
        TClientUser Lab;
        for (const TClientUser &U : Admin.Users())
            if (U.Name == "lab")
                Lab = U;
        ASSERT_EQ(Lab.Name, "lab");
        Lab.Disabled = true;
        Admin.SaveUser(Lab, false, QString());
    }

    bool SignedInDuringBox = true;
    bool BusyDuringSignIn = true;
    bool ConnDuringSignIn = true;
    // Samples the sign-in state while the ended-session box is up, showing the window signs out
    // before it says so.
    Seam.OnBox = [&](const TScriptedSeam::TShownBox &) { SignedInDuringBox = SignedIn(); };
    // The offered sign-in form is cancelled, so the window ends signed out; busy and connection
    // state are sampled while the form is open.
    ScriptForm([&](TFieldsForm &Form) {
        BusyDuringSignIn = Window->Busy();
        ConnDuringSignIn = Window->Conn() != nullptr;
        Form.PressCancel();
    });
    bool Ran = false;
    // Even with Quiet set, an ended session shows its box and offers the sign-in form.
    const bool Ok = Guarded(
        [&] {
            Ran = true;
            Window->Conn()->TestService().Tests();
        },
        /*Quiet=*/true);

    EXPECT_TRUE(Ran);
    EXPECT_FALSE(Ok);
    EXPECT_EQ(Seam.Texts(), QStringList{"The session has ended. Sign in again."});
    EXPECT_EQ(Seam.Boxes.value(0).Kind, TBoxKind::Information);
    EXPECT_FALSE(SignedInDuringBox);
    EXPECT_EQ(FormTitles.last(), SignInTitle);
    EXPECT_FALSE(BusyDuringSignIn);
    EXPECT_FALSE(ConnDuringSignIn);
    EXPECT_EQ(Window->sbMain->currentMessage(), QString()) << "the old session's list count is gone";
    EXPECT_FALSE(SignedIn());
    EXPECT_FALSE(Window->tmPoll->isActive());
    EXPECT_FALSE(Window->Busy());
}

TEST_F(SessionTest, EndedSessionCanBeFollowedByANewSignIn)
{
    ASSERT_TRUE(SignInAs("lab"));
    ScriptForm(FillAndOk({{0, BaseUrl()}, {1, "viewer"}, {2, SeedPassword()}}));
    // A thrown 401 stands for an ended session without involving the server; the queued form then
    // signs in as another user.
    const bool Ok = Guarded([] { throw ELabError(401, "Session expired."); }, /*Quiet=*/false);

    EXPECT_FALSE(Ok);
    EXPECT_EQ(Seam.Texts(), QStringList{"The session has ended. Sign in again."});
    ASSERT_TRUE(SignedIn());
    EXPECT_EQ(Window->Conn()->Session().User, "viewer");
    EXPECT_TRUE(Window->tmPoll->isActive());
}

// The server refuses this client version: the window stays signed in, polling stops, the message
// goes to the status bar and, once, into a warning box. The client id is lowered after the window
// set it, so the real server answers 426.
TEST_F(SessionTest, OutdatedClientIsToldToUpdate)
{
    // Both the quiet and the reporting path must end with exactly one warning box.
    for (const bool Quiet : {true, false}) {
        SCOPED_TRACE(Quiet ? "quiet" : "reporting");
        ASSERT_TRUE(SignInAs("lab"));
        ASSERT_TRUE(Window->tmPoll->isActive());
        Seam.Clear();
        // The old id is set only after sign-in so that just the next call is refused, and it is
        // restored at once so the next pass signs in normally.
        SetClientId("Corvane/0.1.0");
        const bool Ok = Guarded([&] { Window->Conn()->TestService().Tests(); }, Quiet);
        SetClientId("Corvane/0.3.4");

        EXPECT_FALSE(Ok);
        ASSERT_EQ(Seam.Boxes.size(), 1);
        EXPECT_EQ(Seam.Boxes[0].Kind, TBoxKind::Warning);
        const QString Message = Seam.Boxes[0].Text;
        EXPECT_FALSE(Message.isEmpty());
        // The status bar repeats the box text behind a fixed prefix.
        EXPECT_EQ(Window->sbMain->currentMessage(), "Update Corvane: " + Message);
        EXPECT_FALSE(Window->tmPoll->isActive());
        EXPECT_TRUE(SignedIn());
        EXPECT_EQ(a11y::PlainCaption(Window->btnSignIn->text()), "Sign out");
    }
}

TEST_F(SessionTest, OutdatedClientCannotSignIn)
{
    // Set before the click, so the sign-in call itself is refused.
    SetClientId("Corvane/0.1.0");
    QString Shown;
    ScriptForm([&](TFieldsForm &Form) {
        FillAndOk({{0, BaseUrl()}, {1, "lab"}, {2, SeedPassword()}})(Form);
        WaitForCommit(Form);
        Shown = Form.StatusText();
    });
    Window->btnSignIn->click();
    Settle();
    SetClientId("Corvane/0.3.4");

    EXPECT_FALSE(SignedIn());
    // Only the part naming the old id is matched; the required version follows it.
    EXPECT_TRUE(Shown.contains("(Corvane/0.1.0) is too old for this Tavrin: please update Corvane to "))
        << Shown.toStdString();
    // After the refusal the sign-in form is the one left open.
    EXPECT_EQ(LeftOpen, QStringList{SignInTitle});
}

namespace {
class OldServerTest : public TAppFixture
{
protected:
    TDemoServer::TOptions ServerOptions() const override
    {
        TDemoServer::TOptions O;
        // Extra arguments make the demo server report an older version than this client needs.
        O.ExtraArgs = {"--version", "0.4.3"};
        return O;
    }
};
} // namespace

TEST_F(OldServerTest, SignInWarnsButStands)
{
    ASSERT_TRUE(SignInAs("admin"));
    TLabConnection Probe(BaseUrl());
    const QString Info = Probe.ServerInfo();
    // The probe reads the server's name line, whose last word must be the faked version.
    ASSERT_TRUE(Info.endsWith(" 0.4.3")) << Info.toStdString();

    EXPECT_EQ(Seam.Texts(TBoxKind::Warning),
              QStringList{Info +
                          " answers, but this Corvane 0.3.4 needs Tavrin 0.4.4 or newer. Tests, reports and "
                          "certificates work; Users and Roles appear after Tavrin is updated."});
    // The session label ends with the server's name line in parentheses.
    EXPECT_TRUE(Window->lblSession->text().endsWith("  (" + Info + ")"));
    EXPECT_TRUE(Window->tmPoll->isActive());
}

TEST(ServerIsOlder, ComparesNumbersPartByPart)
{
    // Each case gives the sign of comparing A with B; ServerIsOlder must be true exactly when that
    // sign is negative.
    for (const TVersionCase &C : VersionCases)
        EXPECT_EQ(TfrmCorvane::ServerIsOlder(QString("Tavrin ") + C.A, C.B), C.Sign < 0)
            << C.A << " vs " << C.B;
}

// The version is the last word of the server's name line, whatever the name.
TEST(ServerIsOlder, TakesTheVersionFromTheEndOfTheNameLine)
{
    struct TCase
    {
        const char *Info;
        bool Older;
    };
    // A last word that is not a version, or no word at all, counts as older; a bare version with
    // no name in front is read as it is.
    const TCase Cases[] = {
        {"Lab Server of ACME 1.0.0", false},
        {"Tavrin (version unknown)", true},
        {"0.4.4", false},
        {"", true},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(TfrmCorvane::ServerIsOlder(C.Info, "0.4.4"), C.Older) << C.Info;
}
