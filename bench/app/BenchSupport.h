#pragma once

#include "UserSeam.h"

#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

// What the window benchmarks share: a seam that answers every box at once (and says so on stderr),
// and a check of an SQLite step while seeding the demo's database.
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
