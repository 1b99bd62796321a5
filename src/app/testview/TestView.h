#pragma once

#include "AELabContract.h"
#include "Evaluation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class IPageHost;
class QChartView;
class QComboBox;
class QLabel;
class QPaintDevice;
class QPushButton;
class QSplitter;
class QTimer;
class QTreeWidget;
class TChartView;
class TLiveChart;
namespace hitplots {
struct THitTable;
}

// One test as it happens: its caption, the chart with its five plots and analysis tools, the newest
// hits, the whole test on request, and the exports. It shows any one test and can exist more than
// once at a time: all it holds is its own, and its calls go through the host like a page's.
class TTestView : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(TTestView)

public:
    explicit TTestView(IPageHost &Host, QWidget *Parent = nullptr);
    ~TTestView() override;

    // Reads the test's row, newest hits and marks, and shows them; an answer for a test this view no
    // longer shows is dropped.
    void Load(qint64 TestId);
    // Shows no test, with Text in place of the caption.
    void Clear(const QString &Text);
    // Follows Load's test on a cadence of its own (0: someone else calls Load): a tick reloads while
    // the test runs and the previous reload has come back.
    void SetCadence(int IntervalMs);
    int Cadence() const;

    qint64 TestId() const { return FShownTestId; }
    // What the view shows was read at AsOf and may no longer hold (Tavrin does not answer): the
    // caption says when, the chart and the hits list are greyed until the next reload shows.
    void ShowNotCurrent(const QDateTime &AsOf);
    bool Current() const { return FCaptionCurrent.isNull(); }
    // Draws the chart's marks again with the host's waiting marks of the shown test (no call).
    void ShowWaitingMarks();
    // The shown test's row as last read.
    const TTestRow &Row() const { return FShown; }
    // The fresh row after every reload that found the test.
    std::function<void(const TTestRow &)> OnFresh;
    // Every reload that found the test, after it is shown: the newest hits read for Limit, the test's
    // count and its marks (the watcher keeps the whole series from these).
    std::function<void(const TTestRow &, const QList<TEventView> &NewestFirst, qint32 Limit, qint32 Total,
                       const QList<TTestMark> &Marks)>
        OnLive;
    // Selects the hit in the list and rings it in the chart, once the view shows TestId (at once when
    // it does); says so on the status line when the hit is not among the hits shown.
    void RingHit(qint64 TestId, const TAlarmHit &Hit);

    // Loads every hit of the shown test (up to the server's cap) for the plots; the hits list keeps
    // its newest 300. A running test's whole set is refreshed only on request. Cancelled with Esc;
    // an answer for another test than the one shown is dropped.
    void LoadWholeTest();
    bool WholeTestShown() const { return FWholeHits != nullptr; }
    void ExportHitsCsv();
    void ExportChart(const QString &Format); // "png" or "svg", at the size cbExportSize names
    // The shown plot drawn afresh at Size pixels, titled with the test's id and title, in the person's
    // zoom when they zoomed.
    void RenderExport(QPaintDevice &Device, QSize Size) const;
    TLiveChart *LiveChart() const { return FLiveChart; }
    TChartView *PlotView() const { return FPlotView; }

    // controls, public so that tests can reach them as a user would
    QLabel *lblLive = nullptr;
    QSplitter *splLive = nullptr;
    QWidget *pnlChart = nullptr;
    QWidget *pnlChartBar = nullptr;
    QComboBox *cbPlot = nullptr;
    QPushButton *btnWholeTest = nullptr;
    QPushButton *btnFitChart = nullptr;
    QPushButton *btnExportCsv = nullptr;
    QPushButton *btnExportPng = nullptr;
    QPushButton *btnExportSvg = nullptr;
    QComboBox *cbExportSize = nullptr; // the pictures' size in pixels: QSize data
    QLabel *lblChartInfo = nullptr;
    QChartView *FChartView = nullptr;
    QTreeWidget *lvEvents = nullptr;

protected:
    void changeEvent(QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    struct TLive
    {
        bool Found = false;
        TTestRow Fresh;
        QList<TEventView> Rows;
        qint32 Total = 0;
        QList<TTestMark> Marks;
    };
    void Build();
    void FollowPalette(); // the chart in the window's colours
    void Show(const TLive &Live);
    void ShowCurrent();
    void Tick();
    void ShowChartInfo();
    // The test's marks as read, and those that wait to be sent, told apart by their text.
    QList<TTestMark> ChartMarks() const;
    // The chart's accessible description: what it shows, and the hit selected in it.
    void DescribeChart();
    void RingPending();
    void cbPlotChange(int Index);
    void lvEventsSelectItem();
    void ChartHitClicked(int Row);
    QString ExportBaseName() const;
    bool SaveExport(const QString &Path, const QByteArray &Bytes);

    IPageHost &FHost;
    TChartView *FPlotView = nullptr; // FChartView, with its zoom and pointer handling
    TLiveChart *FLiveChart = nullptr;
    QTimer *FCadence = nullptr;
    bool FLoading = false;                                 // a reload is on its way: a tick adds no other
    int FLoadGeneration = 0;                               // an answer for an earlier Load is dropped
    std::shared_ptr<const hitplots::THitTable> FWholeHits; // of FShownTestId; null: the chart shows Rows
    quint64 FWholeTicket = 0;
    qint64 FLoadingId = 0;        // the test the last Load asked for
    qint64 FShownTestId = 0;      // the test the view shows, 0 for none
    TTestRow FShown;              // its row as last read
    QList<TEventView> FShownRows; // the hits the list shows
    QList<TTestMark> FShownMarks;
    qint64 FHitsBefore = 0; // hits of the test older than the newest ones shown
    qint64 FRingTestId = 0; // RingHit's test, until the view shows it
    TAlarmHit FRingHit;
    QString FCaptionCurrent; // the caption before ShowNotCurrent; null while the view is current
};
