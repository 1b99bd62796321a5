/*
 * Drives the live pane of the tests page: a chart with its toolbar beside a list of the newest
 * hits of the selected test. LoadLive asks the test service for the test, up to HitsLimit newest
 * events and its marks. It passes the answer to ShowLive only while FLiveGeneration and the
 * selection still match the request. ShowLive rewrites the list in place, keeps the user's
 * selected hit, and feeds the chart either those rows or the whole-test hits in FWholeHits; a
 * change of test bumps FWholeTicket so a pending whole-test load is dropped. tmPollTimer repeats
 * the refresh for a running test and reloads the test list on every fifth counted tick.
 */
#include "CorvaneMain.h"

#include "CountText.h"

#include "ChartView.h"
#include "ClassColors.h"
#include "HitPlots.h"
#include "LiveChart.h"
#include "TestsModel.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The number of newest hits fetched per live refresh. The rest of the test's total is counted in
// FHitsBefore, not listed.
constexpr qint32 HitsLimit = 300;

struct TEventColumn
{
    const char *Caption;
    int Width; // at least this wide; wider when the sample does not fit the font in use
    // Right-aligns both the header and the cells of the column.
    bool Right;
    const char *Sample; // the widest content the column must show whole
};

// ShowLive writes cells by index 0 to 7, so this order must stay time, channel, class,
// probability, dB, kHz, rise, duration.
constexpr TEventColumn EventColumns[] = {
    {"Time (UTC)", 150, false, "2025-12-31T23:59:59.999Z"},
    {"Ch", 35, true, "888"},
    {"Class", 90, false, "noise"},
    {"Prob", 45, true, "0.00"},
    {"dB", 45, true, "100.0"},
    {"kHz", 50, true, "1000.0"},
    {"Rise us", 50, true, "10000"},
    {"Dur us", 50, true, "100000"},
};
constexpr int EventColumnCount = int(std::size(EventColumns));

// Reads the decimal integer at 1-based Pos, Len characters long; 0 when it is not one.
int IntAt(const QString &Text, int Pos, int Len)
{
    bool Ok = false;
    // Pos is 1-based, hence Pos - 1 for mid. For example, IntAt(Text, 6, 2) reads the 6th and 7th
    // characters. A result of 0 cannot be told apart from a real zero.
    const int V = Text.mid(Pos - 1, Len).toInt(&Ok, 10);
    return Ok ? V : 0;
}

// A button only as wide as its text: the chart's bar must not widen the window.
QPushButton *ToolButton(const QString &Text, QWidget *Parent)
{
    auto *B = new QPushButton(Text, Parent);
    // The 20 px added to the text's advance leaves room for the button's frame and padding.
    B->setFixedWidth(B->fontMetrics().horizontalAdvance(Text) + 20);
    return B;
}

} // namespace

// Builds the pane once inside Parent. The plot saved in the settings is applied before cbPlot's
// signal is connected, so restoring it does not call cbPlotChange.
void TfrmCorvane::BuildLivePanel(QWidget *Parent)
{
    pnlLive = new QWidget(Parent);
    auto *Layout = new QVBoxLayout(pnlLive);
    Layout->setContentsMargins(0, 0, 0, 0);

    lblLive = new QLabel(pnlLive);
    lblLive->setTextFormat(Qt::PlainText); // titles and reasons come from the server
    QFont Bold = lblLive->font();
    Bold.setBold(true);
    lblLive->setFont(Bold);
    Layout->addWidget(lblLive);

    splLive = new QSplitter(Qt::Horizontal, pnlLive);
    pnlChart = new QWidget(splLive);
    auto *ChartLayout = new QVBoxLayout(pnlChart);
    ChartLayout->setContentsMargins(0, 0, 0, 0);

    pnlChartBar = new QWidget(pnlChart);
    auto *Bar = new QHBoxLayout(pnlChartBar);
    Bar->setContentsMargins(0, 0, 0, 0);
    cbPlot = new QComboBox(pnlChartBar);
    cbPlot->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (TPlotKind Kind : TLiveChart::AllPlots)
        cbPlot->addItem(TLiveChart::PlotCaption(Kind), TLiveChart::PlotKey(Kind));
    cbPlot->setToolTip(QStringLiteral("The plot the chart shows"));
    btnWholeTest = ToolButton(QStringLiteral("Whole test"), pnlChartBar);
    btnWholeTest->setToolTip(
        QStringLiteral("Load every hit of the test for the plots (press again to refresh a running test)"));
    btnFitChart = ToolButton(QStringLiteral("Fit"), pnlChartBar);
    btnFitChart->setToolTip(QStringLiteral("Show everything again (double-click or Home on the chart)"));
    lblChartInfo = new QLabel(pnlChartBar);
    lblChartInfo->setTextFormat(Qt::PlainText);
    lblChartInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // never widens the window
    btnExportCsv = ToolButton(QStringLiteral("CSV..."), pnlChartBar);
    btnExportCsv->setToolTip(QStringLiteral("Save the hits as a CSV file"));
    btnExportPng = ToolButton(QStringLiteral("PNG..."), pnlChartBar);
    btnExportPng->setToolTip(QStringLiteral("Save the chart as a PNG picture"));
    btnExportSvg = ToolButton(QStringLiteral("SVG..."), pnlChartBar);
    btnExportSvg->setToolTip(QStringLiteral("Save the chart as an SVG drawing"));
    cbExportSize = new QComboBox(pnlChartBar);
    cbExportSize->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Wide pictures of the screen's proportions; the width alone names them.
    for (const QSize Size : {QSize(1600, 900), QSize(2400, 1350), QSize(3200, 1800)})
        cbExportSize->addItem(QStringLiteral("%1 px").arg(Size.width()), Size);
    cbExportSize->setToolTip(QStringLiteral("The width of the PNG and SVG pictures, in pixels (16:9)"));
    cbExportSize->setAccessibleName(QStringLiteral("Picture size"));
    Bar->addWidget(cbPlot);
    Bar->addWidget(btnWholeTest);
    Bar->addWidget(btnFitChart);
    Bar->addWidget(lblChartInfo, 1);
    Bar->addWidget(btnExportCsv);
    Bar->addWidget(cbExportSize);
    Bar->addWidget(btnExportPng);
    Bar->addWidget(btnExportSvg);
    ChartLayout->addWidget(pnlChartBar);

    FChart = new QChart;
    FPlotView = new TChartView(FChart, pnlChart);
    // FChartView and FPlotView point to the same view; FPlotView keeps the TChartView type for
    // SetLive and OnHitClicked.
    FChartView = FPlotView;
    FChartView->setRenderHint(QPainter::Antialiasing);
    FChartView->setFrameShape(QFrame::NoFrame);
    FChartView->setBackgroundBrush(Qt::white);
    ChartLayout->addWidget(FChartView, 1);
    FLiveChart = new TLiveChart(FChart, this);
    FPlotView->SetLive(FLiveChart);

    lvEvents = new QTreeWidget(splLive);
    lvEvents->setColumnCount(EventColumnCount);
    lvEvents->setRootIsDecorated(false);
    lvEvents->setUniformRowHeights(true);
    lvEvents->setAllColumnsShowFocus(true);
    lvEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    lvEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting stays off because ShowLive and the selection code match list rows to FShownRows by
    // index.
    lvEvents->setSortingEnabled(false);
    lvEvents->header()->setStretchLastSection(false);
    auto *Header = new QTreeWidgetItem;
    for (int C = 0; C < EventColumnCount; ++C) {
        Header->setText(C, QString::fromLatin1(EventColumns[C].Caption));
        Header->setTextAlignment(C,
                                 (EventColumns[C].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    lvEvents->setHeaderItem(Header);
    // Each column as wide as its widest content in the fonts in use, and the list as wide as its
    // columns plus the scroll bar that a full list shows, so that no column is cut.
    QStyle *Style = lvEvents->style();
    // Cell padding is the focus-frame margin plus one on each side, plus 6 px. For example, a
    // margin of 2 gives 2*(2+1)+6 = 12 px.
    const int CellPad = 2 * (Style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvEvents) + 1) + 6;
    const int HeaderPad = 2 * Style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, lvEvents->header()) + 6;
    int ColumnsWidth = 0;
    for (int C = 0; C < EventColumnCount; ++C) {
        // Each column takes the largest of its fixed minimum, its sample's width plus cell
        // padding, and its caption's width plus header padding. For example, "Ch" keeps 35 px
        // unless "888" or the caption measures wider.
        const int Width = std::max(
            {EventColumns[C].Width,
             lvEvents->fontMetrics().horizontalAdvance(QString::fromLatin1(EventColumns[C].Sample)) + CellPad,
             lvEvents->header()->fontMetrics().horizontalAdvance(
                 QString::fromLatin1(EventColumns[C].Caption)) +
                 HeaderPad});
        lvEvents->header()->resizeSection(C, Width);
        ColumnsWidth += Width;
    }
    // Adds the vertical scroll bar, both frame edges and 2 px, so all columns still fit when a
    // full list shows its scroll bar.
    const int ListWidth = ColumnsWidth + Style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lvEvents) +
                          2 * lvEvents->frameWidth() + 2;
    lvEvents->setMinimumWidth(ListWidth);

    splLive->addWidget(pnlChart);
    splLive->addWidget(lvEvents);
    splLive->setStretchFactor(0, 1);
    splLive->setStretchFactor(1, 0);
    splLive->setCollapsible(1, false);
    // The list starts at least 520 px wide and cannot collapse; with stretch 1 against 0, the
    // chart takes all extra width on resize.
    splLive->setSizes({640, std::max(520, ListWidth)});
    Layout->addWidget(splLive, 1);

    Parent->layout()->addWidget(pnlLive);
    // The stretch is set only when Parent's layout is a box layout; other layouts just get the
    // widget.
    if (auto *Box = qobject_cast<QBoxLayout *>(Parent->layout()))
        Box->setStretchFactor(pnlLive, 1);

    // A saved setting that names no known plot leaves the default Amplitude chart and the combo's
    // first item.
    TPlotKind Kind = TPlotKind::Amplitude;
    if (TLiveChart::PlotFromKey(LoadPlotSetting(), Kind)) {
        FLiveChart->SetPlot(Kind);
        cbPlot->setCurrentIndex(cbPlot->findData(TLiveChart::PlotKey(Kind)));
    }
    connect(cbPlot, &QComboBox::currentIndexChanged, this, [this](int Index) { cbPlotChange(Index); });
    connect(btnWholeTest, &QPushButton::clicked, this, [this] { LoadWholeTest(); });
    connect(btnFitChart, &QPushButton::clicked, this, [this] { FLiveChart->Fit(); });
    connect(btnExportCsv, &QPushButton::clicked, this, [this] { ExportHitsCsv(); });
    connect(btnExportPng, &QPushButton::clicked, this, [this] { ExportChart(QStringLiteral("png")); });
    connect(btnExportSvg, &QPushButton::clicked, this, [this] { ExportChart(QStringLiteral("svg")); });
    connect(lvEvents, &QTreeWidget::itemSelectionChanged, this, [this] { lvEventsSelectItem(); });
    FPlotView->OnHitClicked = [this](int Row) { ChartHitClicked(Row); };
    ShowChartInfo();
}

QDateTime TfrmCorvane::UtcToDateTime(const QString &Utc)
{
    // Reads fixed positions: year at 1, month at 6, day at 9, hour at 12, minute at 15, second at
    // 18. Text shorter than 19 characters or holding an invalid date gives a null QDateTime, while
    // an invalid time falls back to midnight of that date.
    if (Utc.size() < 19)
        return {};
    const int Year = IntAt(Utc, 1, 4), Month = IntAt(Utc, 6, 2), Day = IntAt(Utc, 9, 2);
    const int Hour = IntAt(Utc, 12, 2), Minute = IntAt(Utc, 15, 2), Second = IntAt(Utc, 18, 2);
    int Ms = 0;
    // At least one character must follow the dot. Only the first three fraction digits are read,
    // so finer parts are dropped.
    if (Utc.size() >= 21 && Utc[19] == QLatin1Char('.')) {
        // ".5" is 500 ms and ".05" 50 ms: the digits are padded on the right, then cut to three.
        bool Ok = false;
        Ms = (Utc.mid(20, 3) + QStringLiteral("000")).left(3).toInt(&Ok, 10);
        if (!Ok)
            Ms = 0;
    }
    const QDate Date(Year, Month, Day);
    if (!Date.isValid())
        return {};
    const QTime Time(Hour, Minute, Second, Ms);
    return QDateTime(Date, Time.isValid() ? Time : QTime(0, 0), Qt::UTC);
}

// Resets all shown state together. FShownTestId 0 makes the next ShowLive treat any test as
// another one.
void TfrmCorvane::ClearLive(const QString &Text)
{
    ++FWholeTicket; // a whole-test load under way no longer has a view to go to
    FWholeHits.reset();
    FShownTestId = 0;
    FShownRows.clear();
    FShownMarks.clear();
    lvEvents->clear();
    FLiveChart->Clear();
    lblLive->setText(Text);
    ShowChartInfo();
}

void TfrmCorvane::LoadLive()
{
    TTestRow T;
    if (!FindSelected(T)) {
        // Bumping the generation also stops an earlier answer from repainting the emptied pane.
        ++FLiveGeneration; // an answer still on its way is for a test no longer selected
        ClearLive(FTests.isEmpty()
                      ? QStringLiteral("No tests yet: press \"New test...\" to start one on your Ekovar.")
                      : QStringLiteral("No test selected."));
        return;
    }

    struct TLive
    {
        bool Found = false;
        TTestRow Fresh;
        QList<TEventView> Rows;
        qint32 Total = 0;
        QList<TTestMark> Marks;
    };
    // Shared so both lambdas own the result: the work part fills it and the completion part reads
    // it, whichever runs later.
    auto Live = std::make_shared<TLive>();
    // An answer for a test that is no longer the selected one is not shown.
    const int Generation = ++FLiveGeneration;
    Guarded(
        [Live, Id = T.Id](TLabConnection &C) {
            ITestService &S = C.TestService();
            // When the service no longer finds the test, the events and marks queries are skipped.
            Live->Found = S.Get(Id, Live->Fresh);
            if (!Live->Found)
                return;
            Live->Rows = S.Events(Live->Fresh, HitsLimit, Live->Total);
            Live->Marks = S.Marks(Live->Fresh.Id);
        },
        [this, Live, Generation] {
            // The pane names only the test selected now, whatever was asked before.
            if (Generation != FLiveGeneration || (Live->Found && Live->Fresh.Id != FSelectedId))
                return;
            if (!Live->Found) {
                ClearLive(QStringLiteral("The test is gone."));
                return;
            }
            // Refreshes the test's row in FTests from the fresh copy. FRunning changes by the
            // difference in running state: +1 if the test started, -1 if it stopped, 0 otherwise.
            const int Row = FRowOf.value(Live->Fresh.Id, -1);
            if (Row >= 0) {
                FRunning += int(Live->Fresh.Running()) - int(FTests[Row].Running());
                FTests[Row] = Live->Fresh;
                // The model may hold fewer rows than FTests, so only a row it has is signalled.
                if (Row < FTestsModel->rowCount())
                    FTestsModel->RowChanged(Row);
            }
            ShowLive(Live->Fresh, Live->Rows, Live->Marks, Live->Total);
            UpdateButtons();
        },
        TCallKind::Quiet);
}

void TfrmCorvane::ShowLive(const TTestRow &T, const QList<TEventView> &Rows, const QList<TTestMark> &Marks,
                           qint32 Total)
{
    // The hit the person selected stays selected across the reload when it is still listed.
    const int Was = SelectedRow(lvEvents);
    const TEventView Selected = Was >= 0 && Was < FShownRows.size() ? FShownRows[Was] : TEventView();
    // A different test drops any whole-test hits and their pending load, and resets zoom and
    // highlight. A refresh of the same test keeps them.
    const bool Another = T.Id != FShownTestId;
    if (Another) {
        ++FWholeTicket;
        FWholeHits.reset();
        FLiveChart->ResetZoom();
        FLiveChart->Highlight(-1);
    }
    FShownTestId = T.Id;
    FShownRows = Rows;
    FShownMarks = Marks;

    lvEvents->setUpdatesEnabled(false);
    const QSignalBlocker Quiet(lvEvents); // refilling the list is not the person selecting
    // The rows are rewritten in place (a cell that keeps its text is not touched) and only the
    // difference in count is made or dropped: every 2 s, most of the 300 rows are the same objects.
    while (lvEvents->topLevelItemCount() > Rows.size())
        delete lvEvents->takeTopLevelItem(lvEvents->topLevelItemCount() - 1);
    const int Kept = lvEvents->topLevelItemCount();
    QList<QTreeWidgetItem *> Added;
    int Reselect = -1;
    for (int Row = 0; Row < Rows.size(); ++Row) {
        const TEventView &E = Rows[Row];
        QTreeWidgetItem *Item = Row < Kept ? lvEvents->topLevelItem(Row) : new QTreeWidgetItem;
        if (Row >= Kept) {
            for (int C = 0; C < EventColumnCount; ++C)
                Item->setTextAlignment(C, (EventColumns[C].Right ? Qt::AlignRight : Qt::AlignLeft) |
                                              Qt::AlignVCenter);
            Added.append(Item);
        }
        Item->setText(0, E.TimeUtc);
        Item->setText(1, QString::number(E.Channel));
        // The class icon is rebuilt only when the class text changed or the item has no icon yet,
        // as with a new item.
        if (Item->text(2) != E.ClassText || Item->icon(2).isNull()) {
            Item->setText(2, E.ClassText);
            Item->setIcon(2, classcolors::ClassMark(E.ClassText));
        }
        Item->setText(3, FormatFixed(E.Probability, 2));
        Item->setText(4, FormatFixed(E.AmplitudeDb, 1));
        Item->setText(5, FormatFixed(E.PeakKHz, 1));
        Item->setText(6, FormatFixed(E.RiseUs, 0));
        Item->setText(7, FormatFixed(E.DurationUs, 0));
        // Only the first matching row is reselected, and the match is skipped when nothing was
        // selected before.
        if (Was >= 0 && Reselect < 0 && hitplots::SameHit(E, Selected))
            Reselect = Row;
    }
    // New items are appended in one call after the loop, below the kept ones.
    lvEvents->addTopLevelItems(Added);
    if (Reselect >= 0) {
        lvEvents->setCurrentItem(lvEvents->topLevelItem(Reselect));
    } else {
        lvEvents->clearSelection();
        lvEvents->setCurrentItem(nullptr);
    }
    if (Another)
        lvEvents->scrollToTop();
    lvEvents->setUpdatesEnabled(true);

    FLiveChart->SetTestSpan(T.StartedUtc, T.StoppedUtc);
    // Counts the hits older than the listed ones: Total 1250 with 300 rows gives 950, and a
    // negative difference becomes 0. The chart gets 0 when whole-test hits are shown, since they
    // already hold every hit.
    FHitsBefore = std::max<qint64>(0, qint64(Total) - Rows.size());
    FLiveChart->SetHitsBefore(FWholeHits ? 0 : FHitsBefore);
    if (FWholeHits)
        FLiveChart->Show(FWholeHits, Marks);
    else
        FLiveChart->Show(Rows, Marks);
    // Called directly because the signal blocker kept the refill's selection change from reaching
    // it.
    lvEventsSelectItem();
    ShowChartInfo();

    if (!Rows.isEmpty()) {
        const QString Live = T.Running() ? QStringLiteral(", live") : QString();
        if (Total > Rows.size())
            lblLive->setText(QStringLiteral("Test %1: newest %2 of %3%4")
                                 .arg(T.Id)
                                 .arg(NumberText(Rows.size()),
                                      CountText(Total, QStringLiteral("hit"), QStringLiteral("hits")), Live));
        else
            lblLive->setText(
                QStringLiteral("Test %1: %2%3")
                    .arg(T.Id)
                    .arg(CountText(Rows.size(), QStringLiteral("hit"), QStringLiteral("hits")), Live));
    } else {
        // With no hits, the reason comes from the test service when LinkConn gives a connection;
        // otherwise the label shows only the test id.
        const QString Reason = LinkConn() ? LinkConn()->TestService().NoHitsReason(T) : QString();
        lblLive->setText(QStringLiteral("Test %1: %2").arg(T.Id).arg(Reason));
    }
}

void TfrmCorvane::tmPollTimer()
{
    // A tick never stacks on a command (or its box) nor on a refresh that is still on its way.
    if (!FConn || FBusy || FQuiet || !isVisible())
        return;
    // FTicks counts only ticks that passed the guards, including those off the tests page. Counted
    // ticks 5, 10, 15 and so on reload the test list; the others refresh the live pane only for a
    // running test.
    ++FTicks;
    if (pcMain->currentWidget() != tsTests)
        return;
    if (FTicks % 5 == 0) {
        LoadTests();
        return;
    }
    TTestRow T;
    if (FindSelected(T) && T.Running())
        LoadLive();
}
