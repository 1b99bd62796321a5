#pragma once

#include "CorvaneDialogs.h"
#include "CorvaneMain.h"
#include "DemoServer.h"
#include "ScriptedSeam.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>

// Failed comparisons of texts print the text, not its UTF-16 code units.
inline void PrintTo(const QString &S, std::ostream *Os)
{
    *Os << '"' << S.toStdString() << '"';
}
inline void PrintTo(const QStringList &L, std::ostream *Os)
{
    *Os << '{' << L.join(" | ").toStdString() << '}';
}

// A window against a real demo server, with every message box and field form scripted.
//
// Settings: XDG_CONFIG_HOME points at a fresh temporary folder for each test, so the window reads
// and writes <that folder>/VORN/Corvane.ini and never the user's own file.
//
// Field forms: each form that opens takes the next step queued with ScriptForm; a form that opens
// with no step queued is cancelled at once (and its title recorded), so no test can hang on a form.
// A step that leaves its form open is followed by a Cancel for the same reason.
class TAppFixture : public TWindowFixture
{
public:
    using TFormStep = std::function<void(TFieldsForm &)>;

protected:
    void SetUp() override;
    void TearDown() override;

    // Overridable by a test class: the demo server's options, and whether SetUp opens the window.
    virtual TDemoServer::TOptions ServerOptions() const { return {}; }
    virtual bool OpenWindowInSetUp() const { return true; }

    // Writes Server/Url (the demo's address) and Server/User, then creates and shows the window and
    // lets its first sign-in run: with nothing scripted that dialog is cancelled, leaving the
    // window signed out. WithSettings false starts without a settings file.
    void OpenWindow(bool WithSettings = true, const QString &User = QString());

    // Signs in through the sign-in dialog (signing out first when signed in); true when signed in.
    bool SignInAs(const QString &User, const QString &Password);
    bool SignInAs(const QString &User) { return SignInAs(User, SeedPassword()); }

    // Queues the step for the next field form that opens.
    void ScriptForm(TFormStep Step);
    // Steps for the common cases: fill inputs by index (as typed) and press OK / press Cancel.
    static TFormStep FillAndOk(const QMap<int, QString> &Inputs);
    static TFormStep Cancel();
    int PendingFormSteps() const { return int(FFormSteps.size()); }

    void Pump(int Passes = 5) { TWindowFixture::Pump(Passes); }
    // Runs Action as the window's guarded call (on the connection's worker) and waits for its
    // outcome to be shown; true when it succeeded.
    bool Guarded(std::function<void()> Action, bool Quiet);

    bool SignedIn() const { return Window && Window->Conn() && Window->Conn()->SignedIn(); }
    QString BaseUrl() const { return QString::fromStdString(Server->BaseUrl()); }
    QString SeedPassword() const { return QString::fromStdString(Server->SeedPassword()); }

    std::unique_ptr<TDemoServer> Server;
    QStringList FormTitles; // every field form that opened, in order
    QStringList LeftOpen;   // forms that a step left open (then cancelled by the fixture)

private:
    void RunFormStep(TFieldsForm &Form);

    std::deque<TFormStep> FFormSteps;
};
