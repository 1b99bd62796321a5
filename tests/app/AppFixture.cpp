#include "AppFixture.h"

#include "TestsPage.h"
#include "Watcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPointer>
#include <QSettings>

#include <algorithm>

// Runs each app test against a fresh demo server. The server is created before the window
// fixture's own setup and is destroyed after the window fixture's teardown, so it is up for the
// window's whole life. The helpers below queue scripted form steps before clicking, then call
// Settle, so each helper returns only after the dialog and its outcome have been handled.
void TAppFixture::SetUp()
{
    // The server comes first, because OpenWindow reads BaseUrl from it to write the settings.
    Server = std::make_unique<TDemoServer>(ServerOptions());
    TWindowFixture::SetUp();

    if (OpenWindowInSetUp())
        OpenWindow();
}

void TAppFixture::TearDown()
{
    TWindowFixture::TearDown();
    // Reset only after the window fixture has torn down, so the window is never left talking to a
    // stopped server.
    Server.reset();
}

void TAppFixture::OpenWindow(bool WithSettings, const QString &User)
{
    if (WithSettings)
        WriteSettings(BaseUrl(), User);
    // The number of forms seen so far; a new title marks the queued first sign-in dialog. The wait
    // gives up after 200 pump passes.
    const qsizetype Before = FormTitles.size();
    Window = std::make_unique<TfrmCorvane>();
    Window->show();
    // The first sign-in is queued by the first show; wait until its dialog has come and gone.
    for (int I = 0; I < 200 && FormTitles.size() == Before; ++I)
        Pump(1);
    Settle();
}

bool TAppFixture::SignInAs(const QString &User, const QString &Password)
{
    // When signed in, the sign-in button signs out first.
    if (SignedIn())
        Window->btnSignIn->click();
    // The step is queued before the click opens the dialog: input 0 takes the URL, 1 the user and
    // 2 the password.
    ScriptForm(FillAndOk({{0, BaseUrl()}, {1, User}, {2, Password}}));
    Window->btnSignIn->click();
    Settle();
    return SignedIn();
}

TAppFixture::TFormStep TAppFixture::FillAndOk(const QMap<int, QString> &Inputs)
{
    // Inputs is captured by value, because the step runs later when the form opens.
    return [Inputs](TFieldsForm &Form) {
        for (auto It = Inputs.begin(); It != Inputs.end(); ++It)
            Form.SetInputText(It.key(), It.value());
        Form.PressOk();
    };
}

TAppFixture::TFormStep TAppFixture::Cancel()
{
    return [](TFieldsForm &Form) { Form.PressCancel(); };
}

bool TAppFixture::Guarded(std::function<void()> Action, bool Quiet)
{
    bool Ok = false;
    Window->Call(
        Quiet ? TCallKind::Quiet : TCallKind::Command, [Action](TLabConnection &) { Action(); },
        [&Ok] { Ok = true; });
    Settle();
    return Ok;
}

bool TAppFixture::ReadList()
{
    Window->tsTests->LoadTests();
    Settle();
    // Generous: under the sanitizers every step is several times slower.
    return Window->Watcher()->WaitIdle(60000) && (Settle(), Window->Watcher()->WaitIdle(60000));
}

QList<qint64> TAppFixture::Running() const
{
    QList<qint64> Ids;
    for (const TTestRow &R : Window->tsTests->Tests())
        if (R.Running())
            Ids.append(R.Id);
    // Sorted, so comparisons do not depend on the list's display order.
    std::sort(Ids.begin(), Ids.end());
    return Ids;
}
