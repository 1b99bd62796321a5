#pragma once

#include "CorvaneDialogs.h"
#include "CertsPage.h"
#include "CorvaneMain.h"
#include "ListViews.h"
#include "Settings.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UsersPage.h"
#include "UtcText.h"
#include "ScriptedSeam.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

// Lets the window's events run until Cond holds; false when it did not within the limit.
bool WaitUntil(const std::function<bool()> &Cond, int TimeoutMs = 10000);

// Lets the form's commit step finish (its call comes back) before a test step looks at the form.
void WaitForCommit(TFieldsForm &Form);

// What every window test stands on: a settings folder of its own (XDG_CONFIG_HOME points at a fresh
// temporary folder, so the window reads and writes <that folder>/VORN/Corvane.ini and never the
// user's own file), the scripted seam, and waiting for the window's calls.
//
// Field forms: each form that opens takes the next step queued with ScriptForm; a form that opens
// with no step queued is cancelled at once (and its title recorded), so no test can hang on a form.
// A step that leaves its form open is followed by a Cancel for the same reason.
class TWindowFixture : public ::testing::Test
{
public:
    using TFormStep = std::function<void(TFieldsForm &)>;

protected:
    void SetUp() override;
    void TearDown() override;

    // Lets queued events and timers of the window run (a bounded number of passes), then waits
    // until no call of the window is queued or on the wire.
    void Pump(int Passes);
    // Waits until the window's calls have all come back and their outcomes are shown.
    void Settle();

    QString ConfigHome() const { return FConfigDir->path(); }
    QString SettingsFile() const { return FConfigDir->path() + "/VORN/Corvane.ini"; }
    // Writes Server/Url and Server/User as a previous run would have left them. Watching running tests
    // is off unless the test class asks for it: its reads would take the recording server's answers.
    void WriteSettings(const QString &Url, const QString &User);
    virtual bool WatchTests() const { return false; }

    // Queues the step for the next field form that opens.
    void ScriptForm(TFormStep Step) { FFormSteps.push_back(std::move(Step)); }
    int PendingFormSteps() const { return int(FFormSteps.size()); }
    // Called for every form that opens, before its step runs.
    virtual void FormOpened(TFieldsForm &) {}

    std::unique_ptr<TfrmCorvane> Window;
    TScriptedSeam Seam;
    QStringList FormTitles; // every field form that opened, in order
    QStringList LeftOpen;   // forms that a step left open (then cancelled by the fixture)

private:
    void RunFormStep(TFieldsForm &Form);

    std::deque<TFormStep> FFormSteps;
    std::unique_ptr<QTemporaryDir> FConfigDir;
    QByteArray FOldConfigHome;
    bool FHadConfigHome = false;
    QByteArray FOldDataHome;
    bool FHadDataHome = false;
};
