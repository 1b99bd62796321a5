#pragma once

#include "CorvaneDialogs.h"
#include "CorvaneMain.h"
#include "DemoServer.h"
#include "UserSeam.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

// What the window benchmarks share: a seam that answers every box at once (and says so on stderr),
// the sign-in to the demo server, and a check of an SQLite step while seeding the demo's database.
class TQuietSeam : public TUserSeam
{
public:
    TAnswer MessageBox(QWidget *, TBoxKind, const QString &Text, TButtons) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(Text));
        return TAnswer::Ok;
    }
    QString OpenFileName(QWidget *, const QString &, const QString &) override { return {}; }
    QString SaveFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    bool OpenWithDesktop(const QString &) override { return true; }
};

inline void Check(int Rc, sqlite3 *Db, const char *What)
{
    if (Rc != SQLITE_OK && Rc != SQLITE_DONE && Rc != SQLITE_ROW)
        throw std::runtime_error(std::string(What) + ": " + sqlite3_errmsg(Db));
}

// Leaves settings in ConfigHome (the XDG_CONFIG_HOME of this process) that name the demo server and
// the user "lab", and answers every sign-in form with the demo's password: a window created after
// this signs in when it is shown.
inline void PrepareSignIn(const QString &ConfigHome, const TDemoServer &Demo)
{
    QDir().mkpath(ConfigHome + "/VORN");
    QSettings Ini(ConfigHome + "/VORN/Corvane.ini", QSettings::IniFormat);
    Ini.setValue("Server/Url", QString::fromStdString(Demo.BaseUrl()));
    Ini.setValue("Server/User", "lab");
    TFieldsForm::SetOpenedHook([Password = QString::fromStdString(Demo.SeedPassword())](TFieldsForm &Form) {
        Form.SetInputText(2, Password);
        Form.PressOk();
    });
}

// Shows the window and waits (up to about 4 s) for its sign-in; false, with the server's output on
// stderr, when it did not sign in.
inline bool ShowSignedIn(TfrmCorvane &W, const TDemoServer &Demo)
{
    W.show();
    for (int I = 0; I < 400 && !(W.Conn() && W.Conn()->SignedIn()); ++I)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (W.Conn() && W.Conn()->SignedIn()) {
        // The window takes its place on its screen in its first moments; sizes set for pictures or
        // measurements come after that.
        const QDeadlineTimer Placed(400);
        while (!Placed.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return true;
    }
    std::fprintf(stderr, "sign-in to the demo server failed\n%s\n", Demo.Output().c_str());
    return false;
}
