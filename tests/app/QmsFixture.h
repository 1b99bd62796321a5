#pragma once

#include "AppFixture.h"
#include "TempFiles.h"

#include <QTemporaryDir>
#include <QTreeWidget>

// The window against the demo server, with reports and scans written under a folder of the test's
// own instead of the machine's temporary folder.
class TQmsFixture : public TAppFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString TempVorn() const { return FTemp.path() + "/VORN"; }

    // Setup through the signed-in connection, as another client would have done it.
    qint64 NewStoppedTest(); // a fresh test on a free agent, stopped: its report is a draft
    qint64 AddCert(const QString &CertNo, const QString &Issued = "2000-01-01",
                   const QString &Until = "2099-12-31");

    // What a user does with the mouse.
    bool SelectTest(qint64 Id);
    const TTestRow *TestRow(qint64 Id) const;
    void ShowTab(QWidget *Tab);
    static int RowOf(QTreeWidget *List, const QString &Caption);
    static bool SelectRow(QTreeWidget *List, const QString &Caption);
    static QString Cell(QTreeWidget *List, const QString &Caption, int Column);
    QString StatusLine() const;

private:
    QTemporaryDir FTemp;
};
