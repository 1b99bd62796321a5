/*
 * Gives each window test its own settings and data folders by pointing XDG_CONFIG_HOME and
 * XDG_DATA_HOME into one temporary folder in SetUp, then restoring or unsetting both in TearDown.
 * SetUp also installs the scripted seam and a hook that sends every opened field form through
 * RunFormStep. RunFormStep records the form's title, runs the next queued step, waits for any
 * commit and cancels a form that is still open. Pump, Settle, WaitForCommit and WaitUntil drive
 * the Qt event loop in bounded passes, so a test that waits cannot block forever.
 */
#include "WindowFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPointer>
#include <QSettings>

void TWindowFixture::SetUp()
{
    // Whether the variable was set is kept apart from its value, so TearDown can tell an unset
    // variable from one that was set to an empty value.
    FHadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    FOldConfigHome = qgetenv("XDG_CONFIG_HOME");
    FConfigDir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(FConfigDir->isValid());
    qputenv("XDG_CONFIG_HOME", FConfigDir->path().toLocal8Bit());
    // The alarm logs go to the data folder: a test's own, never the user's.
    FHadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    FOldDataHome = qgetenv("XDG_DATA_HOME");
    // The data folder sits inside the same temporary folder, so it is deleted along with the
    // settings when FConfigDir is reset.
    qputenv("XDG_DATA_HOME", (FConfigDir->path() + "/data").toLocal8Bit());
    SetSeam(&Seam);
    TFieldsForm::SetOpenedHook([this](TFieldsForm &Form) { RunFormStep(Form); });
}

void TWindowFixture::RunFormStep(TFieldsForm &Form)
{
    FormTitles << Form.windowTitle();
    // Tools that drive the window from outside find its forms by name, whatever the language.
    EXPECT_FALSE(Form.objectName().isEmpty())
        << "a form without a name: " << Form.windowTitle().toStdString();
    FormOpened(Form);
    TFormStep Step;
    // With no step queued, Step stays empty: the form only waits for a commit and is then
    // cancelled below, without an entry in LeftOpen.
    if (!FFormSteps.empty()) {
        Step = std::move(FFormSteps.front());
        FFormSteps.pop_front();
    }
    if (Step)
        Step(Form);
    WaitForCommit(Form);
    if (Form.isVisible()) {
        // Only forms that had a step count as left open, because an unscripted form is expected to
        // be cancelled.
        if (Step)
            LeftOpen << Form.windowTitle();
        Form.PressCancel();
    }
}

void TWindowFixture::TearDown()
{
    // The window is destroyed first, while the hook, the seam and the environment it was created
    // under are still in place.
    Window.reset();
    TFieldsForm::SetOpenedHook({});
    SetSeam(nullptr);
    SetClock({});
    if (FHadConfigHome)
        qputenv("XDG_CONFIG_HOME", FOldConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (FHadDataHome)
        qputenv("XDG_DATA_HOME", FOldDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    FConfigDir.reset();
}

void TWindowFixture::WriteSettings(const QString &Url, const QString &User)
{
    QDir().mkpath(ConfigHome() + "/VORN");
    QSettings Ini(SettingsFile(), QSettings::IniFormat);
    Ini.setValue("Server/Url", Url);
    Ini.setValue("Server/User", User);
    Ini.setValue("Watch/Enabled", WatchTests());
    // The file is written now, so a window created after this call reads these values.
    Ini.sync();
}

void TWindowFixture::Pump(int Passes)
{
    for (int I = 0; I < Passes; ++I) {
        QCoreApplication::sendPostedEvents();
        // Each pass processes events for at most 10 ms, so Passes bounds the time spent before
        // Settle.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    Settle();
}

void TWindowFixture::Settle()
{
    if (Window) {
        EXPECT_TRUE(Window->WaitIdle()) << "the window's calls did not come back";
    }
}

void WaitForCommit(TFieldsForm &Form)
{
    // A commit step's call runs on the connection's worker; the form stays open until it is back.
    QPointer<TFieldsForm> Open(&Form);
    // The limit is 30 seconds. If the form is deleted meanwhile, the QPointer becomes null and the
    // loop ends instead of touching freed memory.
    QDeadlineTimer Deadline(30000);
    while (Open && Open->Committing() && !Deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool WaitUntil(const std::function<bool()> &Cond, int TimeoutMs)
{
    QDeadlineTimer Deadline(TimeoutMs);
    // Cond is tested before the deadline, so a condition met during the last pass still returns
    // true, and one already true returns at once without processing events.
    while (!Cond()) {
        if (Deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
