/*
 * Gives the window-driving tests their setup and helpers. SetUp sends temporary files to a folder
 * owned by the fixture before the base fixture starts the window, and TearDown resets that place
 * only after the base has torn down. NewStoppedTest and AddCert create data through the signed-in
 * connection's services, while the remaining members select tabs, tests and list rows, or read
 * cells and the status bar, the way a user would; all but the static list helpers go through
 * Window.
 */
#include "QmsFixture.h"

#include <QItemSelectionModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>

void TQmsFixture::SetUp()
{
    // ASSERT_TRUE returns from SetUp on failure, so the base fixture never starts if the folder
    // could not be made.
    ASSERT_TRUE(FTemp.isValid());
    // Set before the base SetUp, so the window already starts with this place in force.
    SetTempFilesPlace({FTemp.path(), {}});
    TAppFixture::SetUp();
}

void TQmsFixture::TearDown()
{
    // Reverse order of SetUp: the window is gone before the temporary-file place goes back to its
    // default.
    TAppFixture::TearDown();
    SetTempFilesPlace({});
}

qint64 TQmsFixture::NewStoppedTest()
{
    ITestService &Tests = Window->Conn()->TestService();
    // Agents are tried in the order the service lists them, and the first one that accepts a start
    // is used.
    for (qint32 Agent : Tests.Agents()) {
        qint64 Id = 0;
        try {
            Id = Tests.Start(QString::number(Agent), "Vessel V-12 proof test", "V-12", "Operator");
        } catch (const ELabError &) {
            // An ELabError from Start only skips this agent; the loop goes on to the next one.
            continue; // that agent is recording already
        }
        Tests.Stop(Id);
        // Refreshing puts the new test into the Tests list, where SelectTest and TestRow look for
        // it.
        Window->tsTests->btnRefresh->click();
        Settle();
        return Id;
    }
    // Reached when there are no agents or every one refused; the test is marked failed and 0 is
    // returned.
    ADD_FAILURE() << "no agent could start a test";
    return 0;
}

qint64 TQmsFixture::AddCert(const QString &CertNo, const QString &Issued, const QString &Until)
{
    TLabCert C;
    C.CertNo = CertNo;
    C.Title = "ISO/IEC 17025 accreditation";
    C.Issuer = "A2LA";
    C.Scope = "AE of pressure vessels";
    C.IssuedDate = Issued;
    C.ValidUntil = Until;
    // A company is set only when the session carries none of its own.
    if (Window->Conn()->Session().Company.isEmpty())
        C.Company = "ACME Pressure Testing";
    return Window->Conn()->QmsService().SaveLabCertificate(C);
}

bool TQmsFixture::SelectTest(qint64 Id)
{
    // A position in Tests() is used directly as the row of the view's model.
    const QList<TTestRow> &Rows = Window->tsTests->Tests();
    for (int Row = 0; Row < Rows.size(); ++Row)
        if (Rows[Row].Id == Id) {
            const QModelIndex Index = Window->tsTests->lvTests->model()->index(Row, 0);
            Window->tsTests->lvTests->selectionModel()->setCurrentIndex(
                Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            Settle();
            // True only if the selection reached the tab after Settle, not merely the selection
            // model.
            return Window->tsTests->SelectedId() == Id;
        }
    return false;
}

const TTestRow *TQmsFixture::TestRow(qint64 Id) const
{
    // The pointer points into the tab's list and stays valid only until that list is next
    // replaced.
    for (const TTestRow &T : Window->tsTests->Tests())
        if (T.Id == Id)
            return &T;
    return nullptr;
}

void TQmsFixture::ShowTab(QWidget *Tab)
{
    Window->pcMain->setCurrentWidget(Tab);
    Pump(1);
}

int TQmsFixture::RowOf(QTreeWidget *List, const QString &Caption)
{
    // Only top-level items and column 0 are searched; the first match wins, and -1 means no match.
    for (int Row = 0; Row < List->topLevelItemCount(); ++Row)
        if (List->topLevelItem(Row)->text(0) == Caption)
            return Row;
    return -1;
}

bool TQmsFixture::SelectRow(QTreeWidget *List, const QString &Caption)
{
    const int Row = RowOf(List, Caption);
    if (Row < 0)
        return false;
    List->setCurrentItem(List->topLevelItem(Row));
    // Reports whether the current item also ended up selected, so a caller can see that the click
    // took.
    return List->topLevelItem(Row)->isSelected();
}

QString TQmsFixture::Cell(QTreeWidget *List, const QString &Caption, int Column)
{
    const int Row = RowOf(List, Caption);
    // A missing row yields a marker text, so a failed comparison shows which caption was not
    // found.
    return Row < 0 ? QString("<no row %1>").arg(Caption) : List->topLevelItem(Row)->text(Column);
}

QString TQmsFixture::StatusLine() const
{
    return Window->sbMain->currentMessage();
}
