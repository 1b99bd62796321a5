#include "CorvaneMain.h"

#include "LiveChart.h"
#include "TestsModel.h"

#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr qint32 HitsLimit = 300;

struct TEventColumn
{
    const char *Caption;
    int Width;
    bool Right;
};

constexpr TEventColumn EventColumns[] = {
    {"Time (UTC)", 150, false}, {"Ch", 35, true},  {"Class", 90, false},  {"Prob", 45, true},
    {"dB", 45, true},           {"kHz", 50, true}, {"Rise us", 50, true}, {"Dur us", 50, true},
};
constexpr int EventColumnCount = int(std::size(EventColumns));

// Reads the decimal integer at 1-based Pos, Len characters long; 0 when it is not one.
int IntAt(const QString &Text, int Pos, int Len)
{
    bool Ok = false;
    const int V = Text.mid(Pos - 1, Len).toInt(&Ok, 10);
    return Ok ? V : 0;
}

} // namespace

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
    FChart = new QChart;
    FChartView = new QChartView(FChart, pnlChart);
    FChartView->setRenderHint(QPainter::Antialiasing);
    FChartView->setFrameShape(QFrame::NoFrame);
    FChartView->setBackgroundBrush(Qt::white);
    ChartLayout->addWidget(FChartView);
    FLiveChart = new TLiveChart(FChart, this);

    lvEvents = new QTreeWidget(splLive);
    lvEvents->setColumnCount(EventColumnCount);
    lvEvents->setRootIsDecorated(false);
    lvEvents->setUniformRowHeights(true);
    lvEvents->setAllColumnsShowFocus(true);
    lvEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    lvEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvEvents->setSortingEnabled(false);
    lvEvents->header()->setStretchLastSection(false);
    auto *Header = new QTreeWidgetItem;
    for (int C = 0; C < EventColumnCount; ++C) {
        Header->setText(C, QString::fromLatin1(EventColumns[C].Caption));
        Header->setTextAlignment(C,
                                 (EventColumns[C].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    lvEvents->setHeaderItem(Header);
    for (int C = 0; C < EventColumnCount; ++C)
        lvEvents->header()->resizeSection(C, EventColumns[C].Width);

    splLive->addWidget(pnlChart);
    splLive->addWidget(lvEvents);
    splLive->setStretchFactor(0, 1);
    splLive->setStretchFactor(1, 0);
    splLive->setSizes({640, 520});
    Layout->addWidget(splLive, 1);

    Parent->layout()->addWidget(pnlLive);
    if (auto *Box = qobject_cast<QBoxLayout *>(Parent->layout()))
        Box->setStretchFactor(pnlLive, 1);
}

QDateTime TfrmCorvane::UtcToDateTime(const QString &Utc)
{
    if (Utc.size() < 19)
        return {};
    const int Year = IntAt(Utc, 1, 4), Month = IntAt(Utc, 6, 2), Day = IntAt(Utc, 9, 2);
    const int Hour = IntAt(Utc, 12, 2), Minute = IntAt(Utc, 15, 2), Second = IntAt(Utc, 18, 2);
    int Ms = 0;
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

void TfrmCorvane::ClearLive(const QString &Text)
{
    lvEvents->clear();
    FLiveChart->Clear();
    lblLive->setText(Text);
}

void TfrmCorvane::LoadLive()
{
    TTestRow T;
    if (!FindSelected(T)) {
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
    auto Live = std::make_shared<TLive>();
    // An answer for a test that is no longer the selected one is not shown.
    const int Generation = ++FLiveGeneration;
    Guarded(
        [Live, Id = T.Id](TLabConnection &C) {
            ITestService &S = C.TestService();
            Live->Found = S.Get(Id, Live->Fresh);
            if (!Live->Found)
                return;
            Live->Rows = S.Events(Live->Fresh, HitsLimit, Live->Total);
            Live->Marks = S.Marks(Live->Fresh.Id);
        },
        [this, Live, Generation] {
            if (Generation != FLiveGeneration)
                return;
            if (!Live->Found) {
                ClearLive(QStringLiteral("The test is gone."));
                return;
            }
            const int Row = FRowOf.value(Live->Fresh.Id, -1);
            if (Row >= 0) {
                FRunning += int(Live->Fresh.Running()) - int(FTests[Row].Running());
                FTests[Row] = Live->Fresh;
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
    lvEvents->setUpdatesEnabled(false);
    lvEvents->clear();
    QList<QTreeWidgetItem *> Items;
    Items.reserve(Rows.size());
    for (const TEventView &E : Rows) {
        auto *Item = new QTreeWidgetItem;
        Item->setText(0, E.TimeUtc);
        Item->setText(1, QString::number(E.Channel));
        Item->setText(2, E.ClassText);
        Item->setText(3, FormatFixed(E.Probability, 2));
        Item->setText(4, FormatFixed(E.AmplitudeDb, 1));
        Item->setText(5, FormatFixed(E.PeakKHz, 1));
        Item->setText(6, FormatFixed(E.RiseUs, 0));
        Item->setText(7, FormatFixed(E.DurationUs, 0));
        for (int C = 0; C < EventColumnCount; ++C)
            Item->setTextAlignment(C, (EventColumns[C].Right ? Qt::AlignRight : Qt::AlignLeft) |
                                          Qt::AlignVCenter);
        Items.append(Item);
    }
    lvEvents->addTopLevelItems(Items);
    lvEvents->setUpdatesEnabled(true);

    FLiveChart->Show(Rows, Marks);

    if (!Rows.isEmpty()) {
        const QString Live = T.Running() ? QStringLiteral(", live") : QString();
        if (Total > Rows.size())
            lblLive->setText(QStringLiteral("Test %1: newest %2 of %3 hits%4")
                                 .arg(T.Id)
                                 .arg(Rows.size())
                                 .arg(Total)
                                 .arg(Live));
        else
            lblLive->setText(QStringLiteral("Test %1: %2 hits%3").arg(T.Id).arg(Rows.size()).arg(Live));
    } else {
        const QString Reason = LinkConn() ? LinkConn()->TestService().NoHitsReason(T) : QString();
        lblLive->setText(QStringLiteral("Test %1: %2").arg(T.Id).arg(Reason));
    }
}

void TfrmCorvane::tmPollTimer()
{
    // A tick never stacks on a command (or its box) nor on a refresh that is still on its way.
    if (!FConn || FBusy || FQuiet || !isVisible())
        return;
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
