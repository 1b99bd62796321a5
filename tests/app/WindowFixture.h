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
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Lets the form's commit step finish (its call comes back) before a test step looks at the form.
void WaitForCommit(TFieldsForm &Form);

// What every window test stands on: a settings folder of its own (XDG_CONFIG_HOME points at a fresh
// temporary folder, so the window reads and writes <that folder>/VORN/Corvane.ini and never the
// user's own file), the scripted seam, and waiting for the window's calls.
class TWindowFixture : public ::testing::Test
{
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
    // Writes Server/Url and Server/User as a previous run would have left them.
    void WriteSettings(const QString &Url, const QString &User);

    std::unique_ptr<TfrmCorvane> Window;
    TScriptedSeam Seam;

private:
    std::unique_ptr<QTemporaryDir> FConfigDir;
    QByteArray FOldConfigHome;
    bool FHadConfigHome = false;
};
