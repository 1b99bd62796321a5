#pragma once

#include "AELabContract.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class IPageHost;
class QComboBox;
class QHeaderView;
class QLineEdit;
class QPushButton;
class QSettings;
class QSplitter;
class QTreeView;
class TTestView;
class TTestsFilter;
class TTestsModel;

// The "Tests" tab: the tests list with its filter, status choice and export, the test actions (new
// test, mark, stop, report, approve, revise, history) and, below the list, the view of the selected
// test.
//   TestsPage.cpp         the list, the selection and the poll
//   TestsPageActions.cpp  the actions on tests and reports
class TTestsPage : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(TTestsPage)

public:
    TTestsPage(IPageHost &Host, QWidget *Parent);
    ~TTestsPage() override;

    // After, when given, runs once the list has been read (or its failure reported).
    void LoadTests(std::function<void()> After = {});
    // A list read is on its way.
    bool ListLoading() const { return FListLoading; }
    // Reloads the selected test's view, or says why there is none.
    void LoadLive();
    // One tick of the window's poll (every 2 s): the list every fifth, else the running selected test.
    void PollTick(int Tick);
    // The list's part of a fifth tick, on any tab: the whole list, or for a large one mostly only its
    // running tests' rows.
    void ListTick(int Tick);
    // A list longer than this comes whole only every LargeListTicks poll ticks: compressed it still
    // costs about 35 bytes a row on the wire. In between, the running tests' rows are read one by one.
    static constexpr int LargeList = 2000;
    static constexpr int LargeListTicks = 15; // a multiple of 5
    void SignedOut();
    void UpdateButtons();
    void BuildKeys();

    const QList<TTestRow> &Tests() const { return FTests; }
    qint64 SelectedId() const { return FSelectedId; }
    bool FindSelected(TTestRow &T) const;
    // After every list read, with the rows as read.
    std::function<void(const QList<TTestRow> &)> OnListRead;
    // Marks the rows of tests with an unacknowledged alarm (TTestsModel::SetAlarmLevels).
    void SetAlarmLevels(const QHash<qint64, int> &Levels);
    // The level a test's row is marked with, -1 for none.
    int AlarmLevel(qint64 TestId) const;
    // A list read, with its search keys when they were made along (TTestsModel::Apply), into the list.
    void ApplyTests(QList<TTestRow> Rows, QList<QByteArray> Keys);

    // The window's remembered layout: the list's and the view's headers, the view's splitter, the
    // status choice.
    QList<QHeaderView *> Headers() const;
    QList<QSplitter *> Splitters() const;
    void SaveChoices(QSettings &Ini) const;
    void RestoreChoices(QSettings &Ini);
    int ColumnsWidth() const;

    // controls, public so that tests can reach them as a user would
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnNewTest = nullptr;
    QPushButton *btnMark = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnReport = nullptr;
    QPushButton *btnApprove = nullptr;
    QPushButton *btnRevise = nullptr;
    QPushButton *btnHistory = nullptr;
    QLineEdit *edTestsFilter = nullptr;
    QComboBox *cbTestsStatus = nullptr;
    QPushButton *btnExportTests = nullptr;
    QTreeView *lvTests = nullptr;
    TTestView *pnlLive = nullptr; // the selected test

private:
    void Build();
    void NameControls();
    void ShowFresh(const TTestRow &Fresh);
    void LoadRunningRows();
    void IndexTests();
    void SelectTestRow();
    void TestsFilterChanged();
    QString TestsShownText() const; // "12 of 1,339 tests shown", or "1,339 tests" when none is hidden
    void lvTestsSelectItem();
    void btnExportTestsClick();
    void btnNewTestClick();
    void NewTestWith(const QList<qint32> &Agents);
    void btnMarkClick();
    void btnStopClick();
    void btnReportClick();
    void OpenReport(const QString &FileName, const QString &Html);
    void btnApproveClick();
    void ApproveWith(const TTestRow &T, const QList<TLabCert> &Certs);
    void btnReviseClick();
    void btnHistoryClick();
    void OpenApprovedReport(qint64 TestId, const TApproval &A);
    void ShowUnexpected(const std::exception &E);

    IPageHost &FHost;
    QList<TTestRow> FTests;
    qint64 FSelectedId = 0;
    TTestsModel *FTestsModel = nullptr;
    TTestsFilter *FTestsFilter = nullptr; // what lvTests shows: FTests filtered and sorted
    QHash<qint64, int> FRowOf;            // test id -> its row in FTests
    int FRunning = 0;                     // how many rows of FTests are running
    bool FListLoading = false;
    bool FListShown = false; // FTests came from a list read, of session FListGeneration
    quint64 FListGeneration = 0;
    bool FFillingTests = false; // the list's own re-selection must not reach lvTestsSelectItem
};
