#pragma once

#include "AELabContract.h"
#include "AlarmLog.h"
#include "Evaluation.h"
#include "EvaluationSummary.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class IPageHost;
class QCheckBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTextBrowser;
class QTreeWidget;
class TTestView;
class TWatcher;

// The "Watch" tab: a board of every running test the person may see, worst state first, and below it
// two test views side by side, each following its own test. A click on the board shows the test in
// the left view; "Show beside" puts it in the right one.
class TWatchPage : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(TWatchPage)

public:
    TWatchPage(IPageHost &Host, TWatcher &Watcher, QWidget *Parent);
    ~TWatchPage() override;

    // The tests list as last read: the board's rows are its running tests.
    void SetTests(const QList<TTestRow> &Rows);
    // A watched test's figures changed.
    void Refresh();
    // Shows the test in the left view and, once loaded, selects and rings Hit (when it has one).
    void ShowTest(qint64 TestId, const TAlarmHit &Hit = {});
    void ShowBeside(qint64 TestId);
    void SignedOut();
    void UpdateButtons();
    bool SoundOn() const;

    TTestView *LeftView() const { return vwLeft; }
    TTestView *RightView() const { return vwRight; }
    // The board's test ids from the top.
    QList<qint64> BoardIds() const;

    // Asks the frame to open the evaluation dialog.
    std::function<void()> OnEvaluation;
    // The alarm log of a test, for its summary.
    std::function<QList<TAlarmLogEntry>(qint64 TestId)> AlarmsOf;
    // Asks the frame to save the alarm log of a test as CSV.
    std::function<void(qint64 TestId)> OnExportAlarms;

    // controls, public so that tests can reach them as a user would
    QPushButton *btnEvaluation = nullptr;
    QPushButton *btnShowBeside = nullptr;
    QPushButton *btnCloseBeside = nullptr;
    QPushButton *btnExportAlarms = nullptr;
    QPushButton *btnSummary = nullptr; // shows the evaluation summary of the left view's test beside it
    QWidget *pnlSummary = nullptr;
    QTextBrowser *tbSummary = nullptr;
    QPushButton *btnSummaryCsv = nullptr;
    QPushButton *btnSummaryHtml = nullptr;
    QCheckBox *cbAlarmSound = nullptr;
    QCheckBox *cbWatchTests = nullptr; // watching on or off, kept in the settings
    QLabel *lblBoard = nullptr;
    QTreeWidget *lvBoard = nullptr;
    QSplitter *splViews = nullptr;
    TTestView *vwLeft = nullptr;
    TTestView *vwRight = nullptr;

protected:
    void changeEvent(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Build();
    void Fill();
    qint64 SelectedBoardId() const;
    void RefreshSummary();
    void ShowSummaryPage();
    void ForgetSummaryRequest();
    void ExportSummary(bool Html);

    IPageHost &FHost;
    TWatcher &FWatcher;
    QList<TTestRow> FRunning; // the board's tests: the running rows of the list
    TEvaluationSummary FSummary;
    QString FSummaryCaption;
    bool FSummaryPending = false;     // one summary at a time is made
    qint64 FSummaryHeld = 0;          // the test the summary keeps watched, running or not
    QString FSummaryOf;               // what the summary shown was made from: test, hits, alarms, state
    bool FPointerOnBoard = false;     // the board keeps its order while the pointer is on it
    QHash<qint64, int> FWorstOrdered; // each row's worst level when the board was last ordered
    bool FPickBeside = false;         // the next click on the board picks the test to show beside
};
