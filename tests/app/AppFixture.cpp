#include "AppFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPointer>
#include <QSettings>

void TAppFixture::SetUp()
{
    Server = std::make_unique<TDemoServer>(ServerOptions());

    FHadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    FOldConfigHome = qgetenv("XDG_CONFIG_HOME");
    FConfigDir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(FConfigDir->isValid());
    qputenv("XDG_CONFIG_HOME", FConfigDir->path().toLocal8Bit());

    SetSeam(&Seam);
    TFieldsForm::SetOpenedHook([this](TFieldsForm &Form) { RunFormStep(Form); });

    if (OpenWindowInSetUp())
        OpenWindow();
}

void TAppFixture::TearDown()
{
    Window.reset();
    TFieldsForm::SetOpenedHook({});
    SetSeam(nullptr);
    SetClock({});
    if (FHadConfigHome)
        qputenv("XDG_CONFIG_HOME", FOldConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
    FConfigDir.reset();
    Server.reset();
}

void TAppFixture::WriteSettings(const QString &Url, const QString &User)
{
    QDir().mkpath(ConfigHome() + "/VORN");
    QSettings Ini(SettingsFile(), QSettings::IniFormat);
    Ini.setValue("Server/Url", Url);
    Ini.setValue("Server/User", User);
    Ini.sync();
}

void TAppFixture::OpenWindow(bool WithSettings, const QString &User)
{
    if (WithSettings)
        WriteSettings(BaseUrl(), User);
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
    if (SignedIn())
        Window->btnSignIn->click();
    ScriptForm(FillAndOk({{0, BaseUrl()}, {1, User}, {2, Password}}));
    Window->btnSignIn->click();
    Settle();
    return SignedIn();
}

void TAppFixture::ScriptForm(TFormStep Step)
{
    FFormSteps.push_back(std::move(Step));
}

TAppFixture::TFormStep TAppFixture::FillAndOk(const QMap<int, QString> &Inputs)
{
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

void TAppFixture::RunFormStep(TFieldsForm &Form)
{
    FormTitles << Form.windowTitle();
    TFormStep Step;
    if (!FFormSteps.empty()) {
        Step = std::move(FFormSteps.front());
        FFormSteps.pop_front();
    }
    if (Step)
        Step(Form);
    WaitForCommit(Form);
    if (Form.isVisible()) {
        if (Step)
            LeftOpen << Form.windowTitle();
        Form.PressCancel();
    }
}

void TAppFixture::Pump(int Passes)
{
    for (int I = 0; I < Passes; ++I) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    Settle();
}

void TAppFixture::Settle()
{
    if (Window) {
        EXPECT_TRUE(Window->WaitIdle()) << "the window's calls did not come back";
    }
}

bool TAppFixture::Guarded(std::function<void()> Action, bool Quiet)
{
    bool Ok = false;
    Window->Guarded([Action](TLabConnection &) { Action(); }, [&Ok] { Ok = true; },
                    Quiet ? TfrmCorvane::TCallKind::Quiet : TfrmCorvane::TCallKind::Command);
    Settle();
    return Ok;
}

void WaitForCommit(TFieldsForm &Form)
{
    // A commit step's call runs on the connection's worker; the form stays open until it is back.
    QPointer<TFieldsForm> Open(&Form);
    QDeadlineTimer Deadline(30000);
    while (Open && Open->Committing() && !Deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
