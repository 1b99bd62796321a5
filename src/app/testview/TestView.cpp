#include "TestView.h"

#include "ChartView.h"
#include "ClassColors.h"
#include "CountText.h"
#include "HitPlots.h"
#include "ListViews.h"
#include "LiveChart.h"
#include "PageHost.h"
#include "Settings.h"
#include "TestsModel.h"
#include "UtcText.h"
#include "WindowState.h"
#include "WrapLayout.h"

#include <QChart>
#include <QCoreApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <limits>

namespace {

constexpr qint32 HitsLimit = 300;
// Far above any cap a lab server keeps: the server's own cap decides how many hits come.
constexpr qint32 WholeTestLimit = std::numeric_limits<qint32>::max();

const QList<TListColumn> EventColumns = {
    {QT_TRANSLATE_NOOP("Columns", "Time (UTC)"), 150, false, "2025-12-31T23:59:59.999Z"},
    {QT_TRANSLATE_NOOP("Columns", "Ch"), 35, true, "888"},
    {QT_TRANSLATE_NOOP("Columns", "Class"), 90, false, "noise"},
    {QT_TRANSLATE_NOOP("Columns", "Prob"), 45, true, "0.00"},
    {QT_TRANSLATE_NOOP("Columns", "dB"), 45, true, "100.0"},
    {QT_TRANSLATE_NOOP("Columns", "kHz"), 50, true, "1000.0"},
    {QT_TRANSLATE_NOOP("Columns", "Rise us"), 50, true, "10000"},
    {QT_TRANSLATE_NOOP("Columns", "Dur us"), 50, true, "100000"},
};

QStringList EventTexts(const TEventView &E)
{
    return {E.TimeUtc,
            QString::number(E.Channel),
            E.ClassText,
            FormatFixed(E.Probability, 2),
            FormatFixed(E.AmplitudeDb, 1),
            FormatFixed(E.PeakKHz, 1),
            FormatFixed(E.RiseUs, 0),
            FormatFixed(E.DurationUs, 0)};
}

// A button only as wide as its text: the chart's bar must not widen the window.
QPushButton *ToolButton(const QString &Text, QWidget *Parent)
{
    auto *B = new QPushButton(Text, Parent);
    B->setFixedWidth(B->fontMetrics().horizontalAdvance(Text) + 20);
    return B;
}

QString Hits(qint64 N)
{
    return CountText(N, TTestView::tr("%n hit(s)", nullptr, CountForm(N)));
}

const QString PlotSettingKey = QStringLiteral("View/Plot");

} // namespace

TTestView::TTestView(IPageHost &Host, QWidget *Parent) : QWidget(Parent), FHost(Host)
{
    Build();
    FCadence = new QTimer(this);
    connect(FCadence, &QTimer::timeout, this, [this] { Tick(); });
}

TTestView::~TTestView() = default;

void TTestView::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::PaletteChange)
        FollowPalette();
}

void TTestView::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // Widths remembered from a session in another language may be too narrow for this language's
    // captions and values: no caption of the hits list is cut, and the list beside the chart takes
    // the room its wider columns need from the chart.
    QHeaderView *Header = lvEvents->header();
    int Added = TakeWidthAddedForLanguage(*Header);
    for (int C = 0; C < Header->count(); ++C)
        if (const int Need = Header->sectionSizeHint(C); Header->sectionSize(C) < Need) {
            Added += Need - Header->sectionSize(C);
            Header->resizeSection(C, Need);
        }
    if (Added > 0 && splLive->orientation() == Qt::Horizontal) {
        QList<int> Sizes = splLive->sizes();
        Sizes[0] -= Added;
        Sizes[1] += Added;
        splLive->setSizes(Sizes);
    }
}

void TTestView::FollowPalette()
{
    FChartView->setBackgroundBrush(palette().brush(QPalette::Active, QPalette::Base));
    FLiveChart->SetColors(palette());
}

void TTestView::Build()
{
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);

    lblLive = new QLabel(this);
    lblLive->setTextFormat(Qt::PlainText); // titles and reasons come from the server
    QFont Bold = lblLive->font();
    Bold.setBold(true);
    lblLive->setFont(Bold);
    Layout->addWidget(lblLive);

    splLive = new QSplitter(Qt::Horizontal, this);
    pnlChart = new QWidget(splLive);
    auto *ChartLayout = new QVBoxLayout(pnlChart);
    ChartLayout->setContentsMargins(0, 0, 0, 0);

    pnlChartBar = new QWidget(pnlChart);
    auto *Bar = new TWrapLayout(pnlChartBar);
    cbPlot = new QComboBox(pnlChartBar);
    cbPlot->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (TPlotKind Kind : AllPlots)
        cbPlot->addItem(PlotCaption(Kind), PlotKey(Kind));
    cbPlot->setToolTip(tr("The plot the chart shows"));
    cbPlot->setAccessibleName(tr("Plot"));
    btnWholeTest = ToolButton(tr("Whole test"), pnlChartBar);
    btnWholeTest->setToolTip(
        tr("Load every hit of the test for the plots (press again to refresh a running test)"));
    btnFitChart = ToolButton(tr("Fit"), pnlChartBar);
    btnFitChart->setToolTip(tr("Show everything again (double-click or Home on the chart)"));
    lblChartInfo = new QLabel(pnlChartBar);
    lblChartInfo->setTextFormat(Qt::PlainText);
    // Takes the bar's spare room; on a narrow bar it goes to a line of its own rather than being cut.
    lblChartInfo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    btnExportCsv = ToolButton(tr("CSV..."), pnlChartBar);
    btnExportCsv->setToolTip(tr("Save the hits as a CSV file"));
    btnExportPng = ToolButton(tr("PNG..."), pnlChartBar);
    btnExportPng->setToolTip(tr("Save the chart as a PNG picture"));
    btnExportSvg = ToolButton(tr("SVG..."), pnlChartBar);
    btnExportSvg->setToolTip(tr("Save the chart as an SVG drawing"));
    cbExportSize = new QComboBox(pnlChartBar);
    cbExportSize->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Wide pictures of the screen's proportions; the width alone names them.
    for (const QSize Size : {QSize(1600, 900), QSize(2400, 1350), QSize(3200, 1800)})
        cbExportSize->addItem(tr("%1 px").arg(Size.width()), Size);
    cbExportSize->setToolTip(tr("The width of the PNG and SVG pictures, in pixels (16:9)"));
    cbExportSize->setAccessibleName(tr("Picture size"));
    Bar->addWidget(cbPlot);
    Bar->addWidget(btnWholeTest);
    Bar->addWidget(btnFitChart);
    Bar->addWidget(lblChartInfo);
    Bar->addWidget(btnExportCsv);
    Bar->addWidget(cbExportSize);
    Bar->addWidget(btnExportPng);
    Bar->addWidget(btnExportSvg);
    ChartLayout->addWidget(pnlChartBar);

    auto *Chart = new QChart;
    FPlotView = new TChartView(Chart, pnlChart);
    FChartView = FPlotView;
    FChartView->setRenderHint(QPainter::Antialiasing);
    FChartView->setFrameShape(QFrame::NoFrame);
    FChartView->setAccessibleName(tr("Chart"));
    // The view takes the focus and speaks for the chart; its drawing surface is no control of its own.
    // The viewport hands its policy on to the view, whose own is set again after it.
    FChartView->viewport()->setFocusPolicy(Qt::NoFocus);
    FChartView->setFocusPolicy(Qt::StrongFocus);
    ChartLayout->addWidget(FChartView, 1);
    FLiveChart = new TLiveChart(Chart, this);
    FollowPalette();
    FPlotView->SetLive(FLiveChart);

    lvEvents = NewListView(splLive, EventColumns);
    lvEvents->setAccessibleName(tr("Hits"));
    // Each column as wide as its widest content in the fonts in use, with the cell's and the header's
    // own margins only. The list starts as wide as its columns plus the scroll bar that a full list
    // shows, so that no column is cut; on a narrow screen it may give up half of that and scroll.
    QStyle *Style = lvEvents->style();
    const int CellPad = 2 * (Style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvEvents) + 1) + 6;
    const int HeaderPad = 2 * Style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, lvEvents->header()) + 6;
    int ColumnsWidth = 0;
    for (int C = 0; C < EventColumns.size(); ++C) {
        const TListColumn &Column = EventColumns[C];
        const int Width = std::max(
            {Column.Width,
             lvEvents->fontMetrics().horizontalAdvance(QString::fromUtf8(Column.Sample)) + CellPad,
             lvEvents->header()->fontMetrics().horizontalAdvance(ColumnCaption(Column)) + HeaderPad});
        lvEvents->header()->resizeSection(C, Width);
        ColumnsWidth += Width;
    }
    const int ListWidth = ColumnsWidth + Style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lvEvents) +
                          2 * lvEvents->frameWidth() + 2;
    lvEvents->setMinimumWidth(ListWidth / 2);

    // On a narrow window the list gives up its width before the chart becomes too small to read.
    pnlChart->setMinimumWidth(pnlChart->fontMetrics().averageCharWidth() * 60);
    splLive->addWidget(pnlChart);
    splLive->addWidget(lvEvents);
    splLive->setStretchFactor(0, 1);
    splLive->setStretchFactor(1, 0);
    splLive->setCollapsible(1, false);
    splLive->setSizes({640, std::max(520, ListWidth)});
    Layout->addWidget(splLive, 1);

    TPlotKind Kind = TPlotKind::Amplitude;
    QString Stored;
    ReadSettings([&](QSettings &Ini) { Stored = Ini.value(PlotSettingKey).toString(); });
    if (PlotFromKey(Stored, Kind)) {
        FLiveChart->SetPlot(Kind);
        cbPlot->setCurrentIndex(cbPlot->findData(PlotKey(Kind)));
    }
    connect(cbPlot, &QComboBox::currentIndexChanged, this, [this](int Index) { cbPlotChange(Index); });
    connect(btnWholeTest, &QPushButton::clicked, this, [this] { LoadWholeTest(); });
    connect(btnFitChart, &QPushButton::clicked, this, [this] { FLiveChart->Fit(); });
    connect(btnExportCsv, &QPushButton::clicked, this, [this] { ExportHitsCsv(); });
    connect(btnExportPng, &QPushButton::clicked, this, [this] { ExportChart(QStringLiteral("png")); });
    connect(btnExportSvg, &QPushButton::clicked, this, [this] { ExportChart(QStringLiteral("svg")); });
    connect(lvEvents, &QTreeWidget::itemSelectionChanged, this, [this] {
        lvEventsSelectItem();
        DescribeChart();
    });
    FPlotView->OnHitClicked = [this](int Row) { ChartHitClicked(Row); };
    ShowChartInfo();

    // Tools that drive the real window from outside its code find the controls by these names, and
    // the remembered layout keys the list's columns and the splitter by them.
    const std::pair<QObject *, const char *> Controls[] = {
        {lblLive, "lblLive"},
        {splLive, "splLive"},
        {pnlChart, "pnlChart"},
        {pnlChartBar, "pnlChartBar"},
        {cbPlot, "cbPlot"},
        {btnWholeTest, "btnWholeTest"},
        {btnFitChart, "btnFitChart"},
        {btnExportCsv, "btnExportCsv"},
        {cbExportSize, "cbExportSize"},
        {btnExportPng, "btnExportPng"},
        {btnExportSvg, "btnExportSvg"},
        {lblChartInfo, "lblChartInfo"},
        {FChartView, "FChartView"},
        {lvEvents, "lvEvents"},
    };
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));
}

void TTestView::SetCadence(int IntervalMs)
{
    if (IntervalMs <= 0) {
        FCadence->stop();
        return;
    }
    FCadence->start(IntervalMs);
}

int TTestView::Cadence() const
{
    return FCadence->isActive() ? FCadence->interval() : 0;
}

void TTestView::Tick()
{
    // A tick never stacks on a reload that is still on its way.
    if (FLoading || !FHost.SignedIn() || !isVisible() || FShownTestId == 0 || !FShown.Running())
        return;
    Load(FShownTestId);
}

void TTestView::Clear(const QString &Text)
{
    ++FLoadGeneration; // a reload under way no longer has a test to show
    FLoading = false;
    ++FWholeTicket; // nor a whole-test load
    hitplots::DropElsewhere(std::exchange(FWholeHits, nullptr));
    FLoadingId = 0;
    FShownTestId = 0;
    FShown = TTestRow();
    FShownRows.clear();
    FShownMarks.clear();
    FHitsBefore = 0;
    lvEvents->clear();
    FLiveChart->Clear();
    ShowCurrent();
    lblLive->setText(Text);
    ShowChartInfo();
    DescribeChart();
}

void TTestView::ShowNotCurrent(const QDateTime &AsOf)
{
    if (FShownTestId == 0)
        return;
    if (Current())
        FCaptionCurrent = lblLive->text();
    // The same time, written the same way, as the offline band's "since".
    lblLive->setText(tr("%1 as of %2").arg(FCaptionCurrent, LocalTimeText(AsOf.time())));
    FChartView->setEnabled(false);
    lvEvents->setEnabled(false);
}

void TTestView::ShowCurrent()
{
    FCaptionCurrent = QString();
    FChartView->setEnabled(true);
    lvEvents->setEnabled(true);
}

void TTestView::Load(qint64 TestId)
{
    // An answer for a test that is no longer the one asked for is not shown.
    const int Generation = ++FLoadGeneration;
    // A whole-test load for the test shown so far no longer has a view to go to.
    if (TestId != FShownTestId)
        ++FWholeTicket;
    FLoadingId = TestId;
    FLoading = true;
    FHost.Call(
        TCallKind::Quiet,
        [TestId](TLabConnection &C) {
            TLive Live;
            ITestService &S = C.TestService();
            Live.Found = S.Get(TestId, Live.Fresh);
            if (!Live.Found)
                return Live;
            Live.Rows = S.Events(Live.Fresh, HitsLimit, Live.Total);
            Live.Marks = S.Marks(Live.Fresh.Id);
            return Live;
        },
        [this, Self = QPointer<TTestView>(this), Generation](TLive Live) {
            // The view may have closed (with its window) while the call was on its way.
            if (!Self || Generation != FLoadGeneration)
                return;
            if (!Live.Found) {
                Clear(tr("The test is gone."));
                return;
            }
            if (OnFresh)
                OnFresh(Live.Fresh);
            Show(Live);
            RingPending();
            if (OnLive)
                OnLive(Live.Fresh, Live.Rows, HitsLimit, Live.Total, Live.Marks);
        },
        [this, Self = QPointer<TTestView>(this), Generation] {
            if (Self && Generation == FLoadGeneration)
                FLoading = false;
        });
}

void TTestView::Show(const TLive &Live)
{
    const TTestRow &T = Live.Fresh;
    const QList<TEventView> &Rows = Live.Rows;
    const bool Another = T.Id != FShownTestId;
    ShowCurrent();
    std::shared_ptr<const hitplots::THitTable> Earlier;
    if (Another) {
        ++FWholeTicket;
        Earlier = std::exchange(FWholeHits, nullptr);
        FLiveChart->ResetZoom();
        FLiveChart->Highlight(-1);
    }
    FShownTestId = T.Id;
    FShown = T;
    FShownRows = Rows;
    FShownMarks = Live.Marks;

    lvEvents->setUpdatesEnabled(false);
    const QSignalBlocker Quiet(lvEvents); // refilling the list is not the person selecting
    // Each hit keeps its row: the newer hits are put in above, those that fell off the end are
    // dropped, and the rows between are not touched. So the current row stays on its hit, which a
    // screen reader does not announce again every reload, and the selection stays with it.
    QStringList Keys;
    Keys.reserve(Rows.size());
    for (const TEventView &E : Rows)
        Keys.append(EventTexts(E).join(QChar(0)));
    SyncListRows(lvEvents, EventColumns, Keys, [&Rows](QTreeWidgetItem *Item, int Row) {
        if (!Item->icon(2).isNull())
            return; // a kept row: its texts are its key
        SetRowTexts(Item, EventTexts(Rows[Row]));
        // The class's colour beside its name, as the chart and its legend show it.
        Item->setIcon(2, classcolors::ClassMark(Rows[Row].ClassText));
    });
    if (Another)
        lvEvents->scrollToTop();
    lvEvents->setUpdatesEnabled(true);

    FLiveChart->SetTestSpan(T.StartedUtc, T.StoppedUtc);
    FHitsBefore = std::max<qint64>(0, qint64(Live.Total) - Rows.size());
    FLiveChart->SetHitsBefore(FWholeHits ? 0 : FHitsBefore);
    if (FWholeHits)
        FLiveChart->Show(FWholeHits, ChartMarks());
    else
        FLiveChart->Show(Rows, ChartMarks());
    lvEventsSelectItem();
    ShowChartInfo();
    DescribeChart();

    if (!Rows.isEmpty()) {
        const QString Running = T.Running() ? tr(", live") : QString();
        if (Live.Total > Rows.size())
            lblLive->setText(tr("Test %1: newest %2 of %3%4")
                                 .arg(T.Id)
                                 .arg(NumberText(Rows.size()), Hits(Live.Total), Running));
        else
            lblLive->setText(tr("Test %1: %2%3").arg(T.Id).arg(Hits(Rows.size()), Running));
    } else {
        lblLive->setText(tr("Test %1: %2").arg(T.Id).arg(NoHitsReason(T)));
    }
    hitplots::DropElsewhere(std::move(Earlier));
}

QList<TTestMark> TTestView::ChartMarks() const
{
    QList<TTestMark> All = FShownMarks;
    for (const TTestMark &W : FHost.WaitingMarks(FShownTestId)) {
        // One whose answer was lost may be on the server already: it is shown once, as the server's.
        const bool There = std::any_of(FShownMarks.begin(), FShownMarks.end(), [&](const TTestMark &M) {
            return M.TimeUtc == W.TimeUtc && M.Text == W.Text;
        });
        if (!There)
            // First, so that a label cut short still says it.
            All.append({0, W.TimeUtc, tr("Waiting: %1").arg(W.Text)});
    }
    return All;
}

void TTestView::ShowWaitingMarks()
{
    if (FShownTestId == 0)
        return;
    if (FWholeHits)
        FLiveChart->Show(FWholeHits, ChartMarks());
    else
        FLiveChart->Show(FShownRows, ChartMarks());
}

void TTestView::LoadWholeTest()
{
    if (FShownTestId == 0 || !FHost.SignedIn())
        return;
    const TTestRow T = FShown;
    const quint64 Ticket = ++FWholeTicket;
    FHost.SetStatus(tr("Loading every hit of test %1...").arg(T.Id));
    struct TWhole
    {
        std::shared_ptr<const hitplots::THitTable> Hits;
        qint32 Total = 0;
    };
    QElapsedTimer Clock;
    Clock.start();
    // A long read, cancellable with Esc or the status bar's Cancel. Decoding and reading the hundreds
    // of thousands of times happen on the worker; the window only draws.
    FHost.Call(
        TCallKind::Read,
        [T](TLabConnection &C) {
            TWhole W;
            W.Hits = std::make_shared<const hitplots::THitTable>(
                hitplots::Prepare(C.TestService().Events(T, WholeTestLimit, W.Total)));
            return W;
        },
        [this, Self = QPointer<TTestView>(this), Ticket, T, Clock](TWhole W) {
            // Another load, a cancel or another test shown meanwhile: the view stays as it is.
            if (!Self || Ticket != FWholeTicket || T.Id != FShownTestId)
                return;
            const qsizetype Loaded = W.Hits->Rows.size();
            auto Earlier = std::move(FWholeHits);
            FWholeHits = std::move(W.Hits);
            FLiveChart->SetHitsBefore(0);
            FLiveChart->Show(FWholeHits, ChartMarks());
            hitplots::DropElsewhere(std::move(Earlier));
            lvEventsSelectItem();
            ShowChartInfo();
            DescribeChart();
            QString Status = tr("Test %1: %2 loaded in %3 s")
                                 .arg(T.Id)
                                 .arg(Loaded == 1 ? tr("the 1 hit") : tr("all %1").arg(Hits(Loaded)))
                                 .arg(QLocale().toString(Clock.elapsed() / 1000.0, 'f', 1));
            if (W.Total > Loaded)
                Status = tr("Test %1: %2 of %3 loaded (the server's limit)")
                             .arg(T.Id)
                             .arg(NumberText(Loaded), Hits(W.Total));
            FHost.SetStatus(Status);
        });
}

void TTestView::ShowChartInfo()
{
    const bool Shown = FShownTestId != 0;
    btnWholeTest->setEnabled(Shown);
    btnExportCsv->setEnabled(Shown);
    btnExportPng->setEnabled(Shown);
    btnExportSvg->setEnabled(Shown);
    btnFitChart->setEnabled(Shown && FLiveChart->TimeBased());
    if (FWholeHits)
        lblChartInfo->setText(tr("All %1").arg(Hits(FWholeHits->Rows.size())));
    else if (Shown)
        lblChartInfo->setText(tr("Newest %1").arg(Hits(FShownRows.size())));
    else
        lblChartInfo->clear();
}

void TTestView::cbPlotChange(int Index)
{
    TPlotKind Kind = TPlotKind::Amplitude;
    if (!PlotFromKey(cbPlot->itemData(Index).toString(), Kind))
        return;
    FLiveChart->SetPlot(Kind);
    WriteSettings([&](QSettings &Ini) { Ini.setValue(PlotSettingKey, PlotKey(Kind)); });
    lvEventsSelectItem();
    ShowChartInfo();
    DescribeChart();
}

void TTestView::RingHit(qint64 TestId, const TAlarmHit &Hit)
{
    FRingTestId = TestId;
    FRingHit = Hit;
    if (FShownTestId == TestId && !(FLoading && FLoadingId != TestId))
        RingPending();
}

void TTestView::RingPending()
{
    if (FRingTestId == 0 || FRingTestId != FShownTestId)
        return;
    const TAlarmHit Hit = std::exchange(FRingHit, TAlarmHit());
    FRingTestId = 0;
    for (int Row = 0; Row < FShownRows.size(); ++Row) {
        const TEventView &E = FShownRows[Row];
        // The series keeps dB as a float: compare at the tenth the server sends.
        if (UtcTextToMs(E.TimeUtc) == Hit.TimeMs && E.Channel == Hit.Channel &&
            E.ClassText == Hit.ClassText && std::abs(E.AmplitudeDb - Hit.AmplitudeDb) < 0.05) {
            QTreeWidgetItem *Item = lvEvents->topLevelItem(Row);
            lvEvents->setCurrentItem(Item);
            lvEvents->scrollToItem(Item);
            return;
        }
    }
    FHost.SetStatus(tr("The hit at %1 UTC is older than the hits listed: press Whole test to see it.")
                        .arg(MsToUtcText(Hit.TimeMs)));
}

void TTestView::lvEventsSelectItem()
{
    const int Row = SelectedRow(lvEvents);
    if (Row < 0 || Row >= FShownRows.size()) {
        FLiveChart->Highlight(-1);
        return;
    }
    if (!FWholeHits) {
        FLiveChart->Highlight(Row);
        return;
    }
    // The list's hits are the newest of the whole test, which the server sends first.
    const QList<TEventView> &All = FWholeHits->Rows;
    for (int I = 0; I < All.size(); ++I)
        if (hitplots::SameHit(All[I], FShownRows[Row])) {
            FLiveChart->Highlight(I);
            return;
        }
    FLiveChart->Highlight(-1);
}

void TTestView::DescribeChart()
{
    // The hit selected first, when there is one: it is what changed when the person steps through
    // the hits, and a screen reader speaks a changed description of the chart in focus.
    QString Text = FLiveChart->Summary();
    const int Ringed = FLiveChart->Highlighted();
    if (Ringed >= 0 && Ringed < FLiveChart->Hits().Rows.size())
        Text =
            tr("Selected hit: %1. %2")
                .arg(hitplots::HitText(FLiveChart->Hits().Rows[Ringed], FLiveChart->Hits().Ms[size_t(Ringed)])
                         .replace(u'\n', QStringLiteral(", ")),
                     Text);
    if (FChartView->accessibleDescription() != Text)
        FChartView->setAccessibleDescription(Text);
}

void TTestView::ChartHitClicked(int Row)
{
    const QList<TEventView> &Drawn = FLiveChart->Hits().Rows;
    if (Row < 0 || Row >= Drawn.size())
        return;
    int ListRow = -1;
    if (!FWholeHits) {
        ListRow = Row < FShownRows.size() ? Row : -1;
    } else {
        for (int I = 0; I < FShownRows.size() && ListRow < 0; ++I)
            if (hitplots::SameHit(FShownRows[I], Drawn[Row]))
                ListRow = I;
    }
    if (ListRow >= 0 && ListRow < lvEvents->topLevelItemCount()) {
        QTreeWidgetItem *Item = lvEvents->topLevelItem(ListRow);
        lvEvents->setCurrentItem(Item);
        lvEvents->scrollToItem(Item);
        return;
    }
    lvEvents->clearSelection();
    FLiveChart->Highlight(Row);
    DescribeChart();
    FHost.SetStatus(tr("That hit is older than the newest %1 listed.").arg(NumberText(FShownRows.size())));
}
