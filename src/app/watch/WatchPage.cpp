/*
 * The page for watching running tests: a board with a row per running test, up to two test views
 * side by side, and an evaluation summary pane beside them. SetTests keeps the running rows and
 * Fill rebuilds the board from the watcher's figures, worst alarm level first, with the order
 * frozen while the pointer is over the board. Clicks follow a test in the left view or, after
 * "Show beside", in the right one. RefreshSummary holds the left test in the watcher, asks it for
 * the whole series to summarize, and shows the page when the answer comes back; FSummaryPending,
 * FSummaryHeld and FSummaryOf track that exchange, and ForgetSummaryRequest must clear them
 * whenever the watcher drops its work.
 */
#include "WatchPage.h"

#include "AlarmLevels.h"
#include "CountText.h"
#include "ExportFile.h"
#include "UserSeam.h"
#include "ListViews.h"
#include "PageHost.h"
#include "Settings.h"
#include "TestView.h"
#include "Watcher.h"
#include "WrapLayout.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Column indexes into BoardColumns; the two lists must stay in the same order, since colRate gets
// the spark delegate and colState the level colours by these values.
enum TBoardColumn
{
    colState,
    colTest,
    colTitle,
    colEkovar,
    colElapsed,
    colRate,
    colMaxDb,
    colCracks,
    colHold,
    colLastHit,
};

const QList<TListColumn> BoardColumns = {
    {QT_TRANSLATE_NOOP("Columns", "State"), 70, false, "Warning"},
    {QT_TRANSLATE_NOOP("Columns", "Test"), 50, true, "99999"},
    {QT_TRANSLATE_NOOP("Columns", "Title"), 180, false, "Vessel V-201, requalification"},
    {QT_TRANSLATE_NOOP("Columns", "Ekovar"), 60, false, "9999"},
    {QT_TRANSLATE_NOOP("Columns", "Elapsed"), 70, true, "10 h 59 min"},
    {QT_TRANSLATE_NOOP("Columns", "Hits/min, 30 min"), 130, false, "                    "},
    {QT_TRANSLATE_NOOP("Columns", "Max dB"), 55, true, "100.0"},
    {QT_TRANSLATE_NOOP("Columns", "Cracks"), 55, true, "99,999"},
    {QT_TRANSLATE_NOOP("Columns", "Hold"), 130, false, "Hold at 100 bar"},
    {QT_TRANSLATE_NOOP("Columns", "Last hit"), 70, true, "59 min ago"},
};

// Roles above Qt::UserRole so they never collide with Qt's own; IdRole holds the test id on column
// 0 of each row, SparkRole the per-minute counts on the rate column.
constexpr int SparkRole = Qt::UserRole + 1;
constexpr int IdRole = Qt::UserRole + 2;
// Settings keys; Build reads them with sound off and watching on as defaults.
const QString SoundKey = QStringLiteral("Watch/Sound");
const QString WatchKey = QStringLiteral("Watch/Enabled");

// Minutes are truncated, not rounded, and a negative span (a clock behind the start) shows as "0
// s". Example: 3,725,000 ms gives S = 3725, so "1 h 02 min"; 150,000 ms gives "2 min"; 45,000 ms
// gives "45 s".
QString DurationText(qint64 Ms)
{
    const qint64 S = std::max<qint64>(0, Ms / 1000);
    if (S < 60)
        return QStringLiteral("%1 s").arg(S);
    if (S < 3600)
        return QStringLiteral("%1 min").arg(S / 60);
    return QStringLiteral("%1 h %2 min").arg(S / 3600).arg((S / 60) % 60, 2, 10, QLatin1Char('0'));
}

// The hits per minute of the last half hour as a line, scaled to the busiest minute; the cell's
// text for screen readers says the newest minute's rate.
class TSparkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base paint draws background and selection with the text cleared, so the number never
    // covers the line. Max starts at 1 so an all-zero half hour neither divides by zero nor lifts
    // the line: it lies along the bottom. Example: values 0, 5, 10 put points at the left, middle
    // and right of R, at its bottom, middle and top.
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QStyleOptionViewItem Plain = Option;
        Plain.text.clear();
        QStyledItemDelegate::paint(Painter, Plain, Index);
        const QVariantList Values = Index.data(SparkRole).toList();
        if (Values.size() < 2)
            return;
        int Max = 1;
        for (const QVariant &V : Values)
            Max = std::max(Max, V.toInt());
        const QRectF R = QRectF(Option.rect).adjusted(3, 3, -3, -3);
        QPolygonF Line;
        for (int I = 0; I < Values.size(); ++I)
            Line << QPointF(R.left() + R.width() * I / (Values.size() - 1),
                            R.bottom() - R.height() * Values[I].toInt() / Max);
        Painter->save();
        Painter->setRenderHint(QPainter::Antialiasing);
        // The pen follows the selection so the line stays visible on the highlight colour.
        const bool Selected = Option.state & QStyle::State_Selected;
        Painter->setPen(
            QPen(Option.palette.color(Selected ? QPalette::HighlightedText : QPalette::Text), 1.5));
        Painter->drawPolyline(Line);
        Painter->restore();
    }
};

} // namespace

TWatchPage::TWatchPage(IPageHost &Host, TWatcher &Watcher, QWidget *Parent)
    : QWidget(Parent), FHost(Host), FWatcher(Watcher)
{
    Build();
}

TWatchPage::~TWatchPage() = default;

// The checkboxes get their stored state before their toggled signals are connected, so setting
// them here neither writes the settings back nor runs Fill before the board exists.
void TWatchPage::Build()
{
    QVBoxLayout *Layout = NewPageLayout(this);
    auto *Bar = new TWrapLayout;
    btnEvaluation = new QPushButton(tr("Evaluation..."), this);
    btnEvaluation->setToolTip(tr("Show and edit the rules that running tests are evaluated by"));
    btnShowBeside = new QPushButton(tr("Show beside"), this);
    btnShowBeside->setToolTip(tr("Follow the selected test in a second view beside the first"));
    btnCloseBeside = new QPushButton(tr("Close beside"), this);
    btnCloseBeside->setToolTip(tr("Close the second view"));
    btnExportAlarms = new QPushButton(tr("Alarm log..."), this);
    btnExportAlarms->setToolTip(
        tr("Save the alarms of the selected test, with who acknowledged them, as CSV"));
    btnSummary = new QPushButton(tr("Summary"), this);
    btnSummary->setCheckable(true);
    btnSummary->setToolTip(tr("Show the evaluation of the test on the left: per hold and load step"));
    cbWatchTests = new QCheckBox(tr("Watch running tests"), this);
    cbWatchTests->setToolTip(
        tr("Read every hit of the running tests and evaluate them; off: no alarms on this computer"));
    cbAlarmSound = new QCheckBox(tr("Sound with alarms"), this);
    lblBoard = new QLabel(this);
    lblBoard->setTextFormat(Qt::PlainText);
    lblBoard->setWordWrap(true); // on a line of its own under the bar, so it is never cut
    Bar->addWidget(btnEvaluation);
    Bar->addWidget(btnShowBeside);
    Bar->addWidget(btnCloseBeside);
    Bar->addWidget(btnSummary);
    Bar->addWidget(cbWatchTests);
    Bar->addWidget(btnExportAlarms);
    Bar->addWidget(cbAlarmSound);
    Layout->addLayout(Bar);
    Layout->addWidget(lblBoard);

    auto *Split = new QSplitter(Qt::Vertical, this);
    lvBoard = NewListView(Split, BoardColumns);
    // The delegate is parented to the board, so it goes with it.
    lvBoard->setItemDelegateForColumn(colRate, new TSparkDelegate(lvBoard));
    lvBoard->setAccessibleName(tr("Running tests"));
    splViews = new QSplitter(Qt::Horizontal, Split);
    vwLeft = new TTestView(FHost, splViews);
    vwRight = new TTestView(FHost, splViews);
    // The right view stays hidden until ShowBeside shows it.
    vwRight->setVisible(false);
    // Two views and the summary share the width of one: each lists its hits below its chart, and the
    // list gives up its own minimum width (it scrolls) so that the window need not grow past the screen.
    for (TTestView *V : {vwLeft, vwRight}) {
        V->splLive->setOrientation(Qt::Vertical);
        V->lvEvents->setMinimumWidth(0);
        V->pnlChart->setMinimumWidth(0);
        V->splLive->setStretchFactor(0, 3);
        V->splLive->setStretchFactor(1, 1);
        V->splLive->setSizes({330, 110});
    }
    pnlSummary = new QWidget(splViews);
    auto *SummaryLayout = new QVBoxLayout(pnlSummary);
    SummaryLayout->setContentsMargins(0, 0, 0, 0);
    tbSummary = new QTextBrowser(pnlSummary);
    // Links in the page do not navigate the browser away from the summary.
    tbSummary->setOpenLinks(false);
    // A narrow pane wraps between words only; a long word scrolls rather than falls apart.
    tbSummary->setWordWrapMode(QTextOption::WordWrap);
    tbSummary->setAccessibleName(tr("Evaluation summary"));
    auto *SummaryBar = new QHBoxLayout;
    btnSummaryCsv = new QPushButton(tr("Summary CSV..."), pnlSummary);
    btnSummaryHtml = new QPushButton(tr("Summary HTML..."), pnlSummary);
    btnSummaryHtml->setToolTip(tr("Save the summary as a page to print or attach to the report"));
    SummaryBar->addWidget(btnSummaryCsv);
    SummaryBar->addWidget(btnSummaryHtml);
    SummaryBar->addStretch(1);
    SummaryLayout->addWidget(tbSummary, 1);
    SummaryLayout->addLayout(SummaryBar);
    // Hidden until btnSummary is checked; RefreshSummary does nothing while it is hidden.
    pnlSummary->setVisible(false);
    vwLeft->Clear(tr("Click a test on the board to follow it here."));
    Split->addWidget(lvBoard);
    Split->addWidget(splViews);
    Split->setStretchFactor(0, 0);
    Split->setStretchFactor(1, 1);
    Split->setSizes({120, 480});
    Layout->addWidget(Split, 1);

    bool Sound = false, Watch = true;
    ReadSettings([&](QSettings &Ini) {
        Sound = Ini.value(SoundKey, false).toBool();
        Watch = Ini.value(WatchKey, true).toBool();
    });
    cbAlarmSound->setChecked(Sound);
    cbWatchTests->setChecked(Watch);
    FWatcher.SetEnabled(Watch);
    // The pending request is forgotten before watching goes off; otherwise FSummaryPending would
    // stay set and RefreshSummary would return early from then on.
    connect(cbWatchTests, &QCheckBox::toggled, this, [this](bool On) {
        WriteSettings([On](QSettings &Ini) { Ini.setValue(WatchKey, On); });
        if (!On)
            ForgetSummaryRequest();
        FWatcher.SetEnabled(On);
        Fill();
    });
    connect(cbAlarmSound, &QCheckBox::toggled, this,
            [](bool On) { WriteSettings([On](QSettings &Ini) { Ini.setValue(SoundKey, On); }); });
    connect(btnEvaluation, &QPushButton::clicked, this, [this] {
        if (OnEvaluation)
            OnEvaluation();
    });
    // The viewport's Enter and Leave events tell Fill whether to freeze the board's order.
    lvBoard->viewport()->installEventFilter(this);
    // In pick-beside mode a click on another test shows it beside and ends the mode; a click on
    // the left test itself does nothing and leaves the mode on. Otherwise a click follows the test
    // on the left.
    connect(lvBoard, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *Item) {
        if (!Item)
            return;
        const qint64 Id = Item->data(0, IdRole).toLongLong();
        if (FPickBeside && Id != vwLeft->TestId()) {
            FPickBeside = false;
            ShowBeside(Id);
            return;
        }
        if (!FPickBeside)
            ShowTest(Id);
    });
    // Activation always follows the test on the left, whatever the mode.
    connect(lvBoard, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *Item) {
        if (Item)
            ShowTest(Item->data(0, IdRole).toLongLong());
    });
    connect(lvBoard, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(btnShowBeside, &QPushButton::clicked, this, [this] {
        // The test on the left is never shown twice: without another test selected, ask for one.
        const qint64 Id = SelectedBoardId();
        if (Id != 0 && Id != vwLeft->TestId()) {
            ShowBeside(Id);
            return;
        }
        // Fill keeps showing this prompt for as long as FPickBeside is set.
        FPickBeside = true;
        lblBoard->setText(tr("Click the test to show beside the one on the left."));
    });
    connect(btnExportAlarms, &QPushButton::clicked, this, [this] {
        // The selected board row wins; without one the test on the left is exported.
        const qint64 Id = SelectedBoardId() ? SelectedBoardId() : vwLeft->TestId();
        if (Id && OnExportAlarms)
            OnExportAlarms(Id);
    });
    // Refreshing here also takes or releases the watcher's hold on the left test, since the hold
    // depends on the pane being visible.
    connect(btnSummary, &QPushButton::toggled, this, [this](bool On) {
        pnlSummary->setVisible(On);
        RefreshSummary();
    });
    connect(btnSummaryCsv, &QPushButton::clicked, this, [this] { ExportSummary(false); });
    connect(btnSummaryHtml, &QPushButton::clicked, this, [this] { ExportSummary(true); });
    // Closing beside stops and empties the right view before hiding it, then lets UpdateButtons
    // hide this button.
    connect(btnCloseBeside, &QPushButton::clicked, this, [this] {
        vwRight->SetCadence(0);
        vwRight->Clear(QString());
        vwRight->setVisible(false);
        UpdateButtons();
    });

    const std::pair<QObject *, const char *> Controls[] = {
        {btnEvaluation, "btnEvaluation"},
        {btnShowBeside, "btnShowBeside"},
        {btnCloseBeside, "btnCloseBeside"},
        {btnExportAlarms, "btnExportAlarms"},
        {cbAlarmSound, "cbAlarmSound"},
        {cbWatchTests, "cbWatchTests"},
        {lblBoard, "lblBoard"},
        {lvBoard, "lvBoard"},
        {splViews, "splViews"},
        {btnSummary, "btnSummary"},
        {pnlSummary, "pnlSummary"},
        {tbSummary, "tbSummary"},
        {btnSummaryCsv, "btnSummaryCsv"},
        {btnSummaryHtml, "btnSummaryHtml"},
        {vwLeft, "vwLeft"},
        {vwRight, "vwRight"},
    };
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));
    // Sets the first enabled states, before any test is on the board.
    UpdateButtons();
}

bool TWatchPage::SoundOn() const
{
    return cbAlarmSound->isChecked();
}

// Only running tests reach the board; stopped rows are dropped here.
void TWatchPage::SetTests(const QList<TTestRow> &Rows)
{
    FRunning.clear();
    for (const TTestRow &R : Rows)
        if (R.Running())
            FRunning.append(R);
    Fill();
}

void TWatchPage::Refresh()
{
    Fill();
    RefreshSummary();
}

// The export buttons are enabled only while the summary held belongs to the test on the left. Only
// one request is under way at a time: while FSummaryPending is set the call returns after the hold
// step, and a change made meanwhile is picked up by the next Refresh.
void TWatchPage::RefreshSummary()
{
    const qint64 Id = vwLeft->TestId();
    btnSummaryCsv->setEnabled(FSummary.TestId != 0 && FSummary.TestId == Id);
    btnSummaryHtml->setEnabled(btnSummaryCsv->isEnabled());
    // The summary keeps its test watched, so that a test that stopped (or never ran here) is read whole.
    const qint64 Hold = pnlSummary->isVisible() && FWatcher.Enabled() ? Id : 0;
    // A different left test, a hidden pane or watching off releases the old hold first, so the
    // watcher never keeps a test held by this page for nothing.
    if (Hold != FSummaryHeld) {
        if (FSummaryHeld)
            FWatcher.Release(FSummaryHeld);
        FSummaryHeld = Hold;
        if (Hold)
            FWatcher.HoldRow(vwLeft->Row());
    }
    if (!pnlSummary->isVisible() || FSummaryPending)
        return;
    // Clearing FSummary here disables the export buttons from the next refresh on.
    if (Id == 0 || !FWatcher.Watches(Id)) {
        FSummary = TEvaluationSummary();
        tbSummary->setPlainText(Id == 0 || !FWatcher.Enabled()
                                    ? tr("Follow a test on the left, with watching on, to see its summary.")
                                    : tr("Reading every hit of the test..."));
        return;
    }
    // Made again only when what it is made from changed: a page of tables is not cheap to lay out.
    const TWatchFigures F = FWatcher.Figures(Id);
    int Acknowledged = 0;
    const QList<TAlarmLogEntry> Logged = AlarmsOf ? AlarmsOf(Id) : QList<TAlarmLogEntry>();
    for (const TAlarmLogEntry &E : Logged)
        Acknowledged += E.Acknowledged() ? 1 : 0;
    // A key built from what the summary depends on: test id, the figures' Held and alarm count,
    // the running flag, and the logged and acknowledged alarm counts, e.g. "42/1800/3/1/3/2". An
    // equal key for the test already summarized skips the rebuild.
    const QString Of = QStringLiteral("%1/%2/%3/%4/%5/%6")
                           .arg(Id)
                           .arg(F.Held)
                           .arg(F.Alarms.size())
                           .arg(FWatcher.Row(Id).Running())
                           .arg(Logged.size())
                           .arg(Acknowledged);
    if (Of == FSummaryOf && FSummary.TestId == Id)
        return;
    FSummaryOf = Of;
    // Made on the evaluation's thread from the whole series; the window only shows the page.
    struct TSlot
    {
        TEvaluationSummary Summary;
    };
    // The work lambda fills the slot and the done lambda reads it; both share it through the
    // pointer, so the result outlives the first call. The alarms, procedure and time are captured
    // by value.
    auto Slot = std::make_shared<TSlot>();
    const QList<TAlarmLogEntry> Alarms = AlarmsOf ? AlarmsOf(Id) : QList<TAlarmLogEntry>();
    const TProcedure Procedure = FWatcher.Procedure();
    // Fixed at request time, so a running test's last stretch ends at this moment.
    const qint64 Now = NowUtc().toMSecsSinceEpoch();
    const QString Caption = tr("Test %1 \"%2\"").arg(Id).arg(FWatcher.Row(Id).Title);
    FSummaryPending = true;
    FWatcher.WithSeries(
        Id,
        [Slot, Alarms, Procedure, Now](const THitSeries &S, const QList<TTestMark> &M, const TTestRow &R) {
            Slot->Summary = Summarize(S, M, R, Procedure, Alarms, Now);
        },
        [this, Slot, Caption] {
            FSummaryPending = false;
            FSummary = Slot->Summary;
            FSummaryCaption = Caption;
            ShowSummaryPage();
            btnSummaryCsv->setEnabled(FSummary.TestId == vwLeft->TestId());
            btnSummaryHtml->setEnabled(btnSummaryCsv->isEnabled());
        });
    // When the test is not watched after the call, no answer is counted on; clearing the flag lets
    // the next refresh ask again.
    if (!FWatcher.Watches(Id))
        FSummaryPending = false;
}

void TWatchPage::ShowSummaryPage()
{
    // Lightness runs from 0 to 255; a base below the middle takes the badge colours for a dark
    // background.
    const bool Dark = tbSummary->palette().color(QPalette::Base).lightness() < 128;
    // setHtml puts the scroll bar back to the top; the position is restored so a refresh does not
    // jump the reader away.
    const int Scroll = tbSummary->verticalScrollBar()->value();
    tbSummary->setHtml(SummaryPaneHtml(FSummary, FSummaryCaption, Dark));
    tbSummary->verticalScrollBar()->setValue(Scroll);
}

// The hold is zeroed without a Release because the watcher has already dropped it; clearing
// FSummaryOf makes the next refresh rebuild even when its key matches the old one.
void TWatchPage::ForgetSummaryRequest()
{
    // The watcher drops what it had under way when it resets, the summary's request and hold with it.
    FSummaryPending = false;
    FSummaryHeld = 0;
    FSummaryOf.clear();
}

// A palette change (for example to a dark scheme) lays the page out again with badge colours for
// the new background, but only when a summary exists.
void TWatchPage::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::PaletteChange && FSummary.TestId != 0)
        ShowSummaryPage();
}

// Entering the board only freezes its order; leaving it runs Fill at once so a sort held back
// meanwhile takes effect. The event is always passed on.
bool TWatchPage::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == lvBoard->viewport() &&
        (Event->type() == QEvent::Enter || Event->type() == QEvent::Leave)) {
        FPointerOnBoard = Event->type() == QEvent::Enter;
        if (!FPointerOnBoard)
            Fill(); // now the order may change
    }
    return QWidget::eventFilter(Watched, Event);
}

// Nothing is exported before the first summary arrives. The default file name is like
// "test-42-evaluation.csv"; a cancelled dialog gives an empty path, and the confirmation appears
// only when the save succeeded.
void TWatchPage::ExportSummary(bool Html)
{
    if (FSummary.TestId == 0)
        return;
    const QString Path = Seam().SaveFileName(
        this, tr("Save the evaluation summary"),
        QStringLiteral("test-%1-evaluation.%2").arg(FSummary.TestId).arg(Html ? "html" : "csv"),
        Html ? tr("Web pages (*.html)") : tr("CSV files (*.csv)"));
    if (Path.isEmpty())
        return;
    if (SaveExportFile(this, Path, Html ? SummaryHtml(FSummary, FSummaryCaption) : SummaryCsv(FSummary)))
        FHost.SetConfirmation(
            tr("Saved the evaluation summary of test %1 to %2").arg(FSummary.TestId).arg(Path));
}

// Test ids in the order the board shows them now.
QList<qint64> TWatchPage::BoardIds() const
{
    QList<qint64> Ids;
    for (int I = 0; I < lvBoard->topLevelItemCount(); ++I)
        Ids.append(lvBoard->topLevelItem(I)->data(0, IdRole).toLongLong());
    return Ids;
}

qint64 TWatchPage::SelectedBoardId() const
{
    // 0 stands for no selection, as 0 is never a test id elsewhere on this page.
    const int Row = SelectedRow(lvBoard);
    return Row >= 0 ? lvBoard->topLevelItem(Row)->data(0, IdRole).toLongLong() : 0;
}

void TWatchPage::Fill()
{
    struct TLine
    {
        TTestRow Row;
        TWatchFigures Figures;
    };
    QList<TLine> Lines;
    for (const TTestRow &R : std::as_const(FRunning))
        Lines.append({R, FWatcher.Figures(R.Id)});
    // Alarms first, then warnings and notices; among equals the newest test first.
    std::stable_sort(Lines.begin(), Lines.end(), [](const TLine &A, const TLine &B) {
        const int WA = A.Figures.Worst(), WB = B.Figures.Worst();
        return WA != WB ? WA > WB : A.Row.Id > B.Row.Id;
    });
    if (FPointerOnBoard) {
        // Under the pointer the rows stay where they are (a test new to the board comes last), so a
        // click lands on the row that was aimed at; a worse alarm marks its row instead.
        const QList<qint64> Shown = BoardIds();
        // A test not yet on the board gets Shown.size(), so it sorts after every shown row, and
        // stable_sort keeps the worst-first order among such newcomers. Example: shown 7, 3 and
        // lines sorted 5, 3, 7 give places 2, 1, 0, so the board stays 7, 3 with 5 appended.
        auto Place = [&Shown](const TLine &L) {
            const qsizetype At = Shown.indexOf(L.Row.Id);
            return At < 0 ? Shown.size() : At;
        };
        std::stable_sort(Lines.begin(), Lines.end(),
                         [&Place](const TLine &A, const TLine &B) { return Place(A) < Place(B); });
    } else {
        // Records each test's level when the board was last ordered by it; a row that got worse
        // since, while the order was frozen, is shown bold below.
        FWorstOrdered.clear();
        for (const TLine &L : Lines)
            FWorstOrdered.insert(L.Row.Id, L.Figures.Worst());
    }
    QStringList Keys;
    for (const TLine &L : Lines)
        Keys.append(QString::number(L.Row.Id));
    const qint64 Now = NowUtc().toMSecsSinceEpoch();
    SyncListRows(lvBoard, BoardColumns, Keys, [&](QTreeWidgetItem *Item, int Index) {
        const TLine &L = Lines[Index];
        const TWatchFigures &F = L.Figures;
        // Figures without a test id mean the watcher has not read the test yet: max dB and cracks
        // stay blank and the rate reads "reading...".
        const bool Read = F.TestId != 0;
        const int Worst = F.Worst();
        const qint64 Started = UtcTextToMs(L.Row.StartedUtc);
        const int PerMinuteNow = F.PerMinute.isEmpty() ? 0 : F.PerMinute.last();
        // The rate column's text is empty because the delegate draws it as a line; its tooltip and
        // accessible text carry the number instead.
        SetRowTexts(
            Item,
            {alarmlevels::LevelCaption(Worst), QString::number(L.Row.Id), L.Row.Title,
             QString::number(L.Row.AgentId), Started == NoTimeMs ? QString() : DurationText(Now - Started),
             QString(), Read ? QLocale().toString(F.MaxDb, 'f', 1) : QString(),
             Read ? NumberText(F.Cracks) : QString(), F.Hold,
             F.LastHitMs == NoTimeMs ? QString() : tr("%1 ago").arg(DurationText(Now - F.LastHitMs))});
        Item->setData(0, IdRole, L.Row.Id);
        QFont Font = lvBoard->font();
        // A test absent from FWorstOrdered compares with -1.
        Font.setBold(Worst > FWorstOrdered.value(L.Row.Id, -1));
        for (int Column = 0; Column < Item->columnCount(); ++Column)
            Item->setFont(Column, Font);
        Item->setBackground(colState, alarmlevels::LevelColor(Worst));
        Item->setForeground(colState, alarmlevels::LevelTextColor(Worst));
        QVariantList Spark;
        for (int V : F.PerMinute)
            Spark.append(V);
        Item->setData(colRate, SparkRole, Spark);
        const QString Rate =
            Read ? tr("%1 in the last minute")
                       .arg(CountText(PerMinuteNow, tr("%n hit(s)", nullptr, CountForm(PerMinuteNow))))
                 : tr("reading...");
        Item->setToolTip(colRate, Rate);
        Item->setData(colRate, Qt::AccessibleTextRole, Rate);
    });
    // The pick-beside prompt outranks the watching-off note, which outranks the count of running
    // tests.
    if (FPickBeside)
        lblBoard->setText(tr("Click the test to show beside the one on the left."));
    else if (!FWatcher.Enabled())
        lblBoard->setText(tr("Watching is off: tick \"Watch running tests\" to evaluate them."));
    else
        lblBoard->setText(FRunning.isEmpty() ? tr("No test is running.")
                                             : CountText(FRunning.size(), tr("%n running test(s)", nullptr,
                                                                             CountForm(FRunning.size()))));
    UpdateButtons();
}

// The view is reloaded only for a different test, so following the same test again keeps what it
// shows; a hit with an index of 0 or more is also rung in it.
void TWatchPage::ShowTest(qint64 TestId, const TAlarmHit &Hit)
{
    if (TestId == 0)
        return;
    if (vwLeft->TestId() != TestId)
        vwLeft->Load(TestId);
    vwLeft->SetCadence(2000);
    if (Hit.Index >= 0)
        vwLeft->RingHit(TestId, Hit);
}

// The left test is refused, so a test is never shown in both views.
void TWatchPage::ShowBeside(qint64 TestId)
{
    if (TestId == 0 || TestId == vwLeft->TestId())
        return;
    vwRight->setVisible(true);
    vwRight->Load(TestId);
    vwRight->SetCadence(2000);
    UpdateButtons();
}

// The watcher forgets every test at sign-out, so the summary's hold is dropped without a Release;
// both views are stopped and emptied, then the left one gets its hint back.
void TWatchPage::SignedOut()
{
    FSummary = TEvaluationSummary();
    ForgetSummaryRequest(); // the watcher forgets every test at sign-out
    FPickBeside = false;
    FRunning.clear();
    lvBoard->clear();
    for (TTestView *V : {vwLeft, vwRight}) {
        V->SetCadence(0);
        V->Clear(QString());
    }
    vwLeft->Clear(tr("Click a test on the board to follow it here."));
    lblBoard->setText(QString());
    UpdateButtons();
}

// isVisibleTo answers for the right view even while the page itself is hidden, so the close button
// follows it on any tab.
void TWatchPage::UpdateButtons()
{
    btnShowBeside->setEnabled(FHost.SignedIn() && SelectedBoardId() != 0);
    btnExportAlarms->setEnabled(FHost.SignedIn() && (SelectedBoardId() != 0 || vwLeft->TestId() != 0));
    btnCloseBeside->setVisible(vwRight->isVisibleTo(this));
}
