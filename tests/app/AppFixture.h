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
class TAppFixture : public TWindowFixture
{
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

    // Steps for the common cases: fill inputs by index (as typed) and press OK / press Cancel.
    static TFormStep FillAndOk(const QMap<int, QString> &Inputs);
    static TFormStep Cancel();

    void Pump(int Passes = 5) { TWindowFixture::Pump(Passes); }
    // Runs Action as the window's guarded call (on the connection's worker) and waits for its
    // outcome to be shown; true when it succeeded.
    bool Guarded(std::function<void()> Action, bool Quiet);

    // Reads the tests list now, as its poll would, and waits for what the watcher reads after it.
    bool ReadList();
    // The ids of the running tests listed, in order.
    QList<qint64> Running() const;

    bool SignedIn() const { return Window && Window->Conn() && Window->Conn()->SignedIn(); }
    QString BaseUrl() const { return QString::fromStdString(Server->BaseUrl()); }
    QString SeedPassword() const { return QString::fromStdString(Server->SeedPassword()); }

    std::unique_ptr<TDemoServer> Server;
};
