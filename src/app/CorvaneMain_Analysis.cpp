/*
 * Chart analysis for the test the live view shows. It covers loading every hit of that test as a
 * cancellable read, switching the plot kind, linking the selection between the hits list and the
 * chart, and exporting the hits as CSV or the chart as PNG or SVG. The chart draws either the live
 * view's newest rows (FShownRows) or, once loaded, the whole test (FWholeHits); most methods
 * branch on which one is present. FWholeTicket ties a loaded result to its request: a newer
 * request or a cancel raises it, so a late answer is dropped. Exports are built in memory and
 * written through QSaveFile.
 */
#include "CorvaneMain.h"

#include "CountText.h"

#include "ChartView.h"
#include "HitPlots.h"
#include "LiveChart.h"
#include "UserSeam.h"

#include <QBuffer>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSvgGenerator>
#include <QTreeWidget>

#include <limits>

namespace {

// Far above any cap a lab server keeps: the server's own cap decides how many hits come.
constexpr qint32 WholeTestLimit = std::numeric_limits<qint32>::max();

// A count of hits, with the singular or plural word chosen by CountText.
QString Hits(qsizetype N)
{
    return CountText(N, QStringLiteral("hit"), QStringLiteral("hits"));
}

} // namespace

// The ticket is taken before the call. T is copied into the worker's lambda, so the worker reads
// no window state.
void TfrmCorvane::LoadWholeTest()
{
    TTestRow T;
    if (!FConn || !FindSelected(T))
        return;
    const quint64 Ticket = ++FWholeTicket;
    SetStatus(QStringLiteral("Loading every hit of test %1...").arg(T.Id));
    // The worker fills Hits and Total. Clock starts on the window's thread, so the reported time
    // includes any wait in the queue.
    struct TLoad
    {
        std::shared_ptr<const hitplots::THitTable> Hits;
        qint32 Total = 0;
        QElapsedTimer Clock;
    };
    auto Load = std::make_shared<TLoad>();
    Load->Clock.start();
    // A long read, cancellable with Esc or the status bar's Cancel. Decoding and reading the hundreds
    // of thousands of times happen on the worker; the window only draws.
    Guarded(
        [Load, T](TLabConnection &C) {
            // Prepare runs here on the worker, so building the table for a large test stays off
            // the window's thread.
            Load->Hits = std::make_shared<const hitplots::THitTable>(
                hitplots::Prepare(C.TestService().Events(T, WholeTestLimit, Load->Total)));
        },
        [this, Load, Ticket, T] {
            const qsizetype Loaded = Load->Hits->Rows.size();
            // A result that is no longer current is dropped without any status text.
            if (!ShowWholeTest(Ticket, T, Load->Hits))
                return;
            // One row reads "the 1 hit"; any other count reads "all" followed by the count.
            QString Status = QStringLiteral("Test %1: %2 loaded in %3 s")
                                 .arg(T.Id)
                                 .arg(Loaded == 1 ? QStringLiteral("the 1 hit")
                                                  : QStringLiteral("all %1").arg(Hits(Loaded)))
                                 .arg(QLocale().toString(Load->Clock.elapsed() / 1000.0, 'f', 1));
            // Fewer rows than the server's Total means the server capped the answer; e.g. 200000
            // loaded of 500000 total gives the limit text instead.
            if (Load->Total > Loaded)
                Status = QStringLiteral("Test %1: %2 of %3 loaded (the server's limit)")
                             .arg(T.Id)
                             .arg(NumberText(Loaded), Hits(Load->Total));
            SetStatus(Status);
        },
        TCallKind::Read);
}

// The overload for plain rows: it prepares the table on the window's thread and ignores Total.
bool TfrmCorvane::ShowWholeTest(quint64 Ticket, const TTestRow &T, QList<TEventView> Rows, qint32 Total)
{
    Q_UNUSED(Total);
    return ShowWholeTest(Ticket, T,
                         std::make_shared<const hitplots::THitTable>(hitplots::Prepare(std::move(Rows))));
}

bool TfrmCorvane::ShowWholeTest(quint64 Ticket, const TTestRow &T,
                                std::shared_ptr<const hitplots::THitTable> Hits)
{
    // Both checks are needed: the ticket catches cancels and newer loads, and the id catches a
    // different test being shown meanwhile.
    if (Ticket != FWholeTicket || T.Id != FShownTestId)
        return false;
    FWholeHits = std::move(Hits);
    // The whole set has no older hits outside it, so the count of hits before it is zero.
    FLiveChart->SetHitsBefore(0);
    FLiveChart->Show(FWholeHits, FShownMarks);
    // Row numbers now index the whole table, so the list's current selection is mapped onto the
    // chart again.
    lvEventsSelectItem();
    ShowChartInfo();
    return true;
}

// The ticket is raised as well, so a result that is already on its way back fails the check in
// ShowWholeTest.
void TfrmCorvane::CancelWholeTest()
{
    CancelRead();
    ++FWholeTicket;
    SetStatus(QStringLiteral("Loading the whole test was cancelled."));
}

// The buttons need a shown test, and Fit also needs a time-based plot; the label says whether the
// chart holds all hits or only the newest.
void TfrmCorvane::ShowChartInfo()
{
    const bool Shown = FShownTestId != 0;
    btnWholeTest->setEnabled(Shown);
    btnExportCsv->setEnabled(Shown);
    btnExportPng->setEnabled(Shown);
    btnExportSvg->setEnabled(Shown);
    btnFitChart->setEnabled(Shown && FLiveChart->TimeBased());
    if (FWholeHits)
        lblChartInfo->setText(QStringLiteral("All %1").arg(Hits(FWholeHits->Rows.size())));
    else if (Shown)
        lblChartInfo->setText(QStringLiteral("Newest %1").arg(Hits(FShownRows.size())));
    else
        lblChartInfo->clear();
}

// An unknown plot key changes nothing and saves nothing.
void TfrmCorvane::cbPlotChange(int Index)
{
    TPlotKind Kind = TPlotKind::Amplitude;
    if (!TLiveChart::PlotFromKey(cbPlot->itemData(Index).toString(), Kind))
        return;
    FLiveChart->SetPlot(Kind);
    SavePlotSetting(TLiveChart::PlotKey(Kind));
    // The selected hit is highlighted again in the new plot.
    lvEventsSelectItem();
    ShowChartInfo();
}

// Maps the list's selected row to a chart row and highlights it; -1 clears the highlight.
void TfrmCorvane::lvEventsSelectItem()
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
    // A linear search over the whole set that stops at the first hit SameHit matches; with no
    // match, nothing is highlighted.
    for (int I = 0; I < All.size(); ++I)
        if (hitplots::SameHit(All[I], FShownRows[Row])) {
            FLiveChart->Highlight(I);
            return;
        }
    FLiveChart->Highlight(-1);
}

// The reverse mapping of lvEventsSelectItem: it takes a chart row to a list row.
void TfrmCorvane::ChartHitClicked(int Row)
{
    const QList<TEventView> &Drawn = FLiveChart->Hits().Rows;
    if (Row < 0 || Row >= Drawn.size())
        return;
    int ListRow = -1;
    if (!FWholeHits) {
        // Without the whole set, the chart draws exactly the listed rows, so the indexes are
        // equal.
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
    // The hit is not among the listed rows: the list selection is cleared, the chart highlights
    // the hit directly, and the status explains why.
    lvEvents->clearSelection();
    FLiveChart->Highlight(Row);
    SetStatus(
        QStringLiteral("That hit is older than the newest %1 listed.").arg(NumberText(FShownRows.size())));
}

// For test 42 this gives "Test_42".
QString TfrmCorvane::ExportBaseName() const
{
    return QStringLiteral("Test_%1").arg(FShownTestId);
}

// QSaveFile replaces the target only on commit, so a failed or short write leaves any earlier file
// as it was; the failure is shown in a box.
bool TfrmCorvane::SaveExport(const QString &Path, const QByteArray &Bytes)
{
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.commit()) {
        Seam().MessageBox(
            this, TUserSeam::TBoxKind::Error,
            QStringLiteral("Could not save %1: %2").arg(QDir::toNativeSeparators(Path), File.errorString()),
            TUserSeam::TButtons::Ok);
        return false;
    }
    return true;
}

// Writes the whole set when it is loaded, otherwise the listed rows; an empty path means the
// person cancelled the dialog.
void TfrmCorvane::ExportHitsCsv()
{
    if (FShownTestId == 0)
        return;
    const QList<TEventView> &Rows = FWholeHits ? FWholeHits->Rows : FShownRows;
    const QString Path = Seam().SaveFileName(this, QStringLiteral("Save the hits as CSV"),
                                             ExportBaseName() + QStringLiteral("_hits.csv"),
                                             QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (Path.isEmpty())
        return;
    if (SaveExport(Path, hitplots::HitsCsv(Rows)))
        SetConfirmation(
            QStringLiteral("Saved %1 to %2").arg(Hits(Rows.size()), QDir::toNativeSeparators(Path)));
}

// The format is compared without regard to case, and anything other than "svg" is saved as PNG;
// the name has the form Test_42_ followed by the plot key and the extension.
void TfrmCorvane::ExportChart(const QString &Format)
{
    if (FShownTestId == 0)
        return;
    const bool Svg = Format.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    const QString Name = ExportBaseName() + QLatin1Char('_') + TLiveChart::PlotKey(FLiveChart->Plot()) +
                         (Svg ? QStringLiteral(".svg") : QStringLiteral(".png"));
    const QString Path = Seam().SaveFileName(
        this, Svg ? QStringLiteral("Save the chart as SVG") : QStringLiteral("Save the chart as PNG"), Name,
        Svg ? QStringLiteral("SVG drawings (*.svg);;All files (*)")
            : QStringLiteral("PNG pictures (*.png);;All files (*)"));
    if (Path.isEmpty())
        return;
    // The picture's size comes from the combo box's QSize data.
    const QSize Size = cbExportSize->currentData().toSize();
    QByteArray Bytes;
    // The picture is drawn into memory first, so that SaveExport can write the file in one commit.
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    if (Svg) {
        QSvgGenerator Generator;
        Generator.setOutputDevice(&Buffer);
        Generator.setSize(Size);
        Generator.setViewBox(QRect(QPoint(0, 0), Size));
        Generator.setTitle(TLiveChart::PlotTitle(FLiveChart->Plot()));
        Generator.setDescription(QStringLiteral("Test %1").arg(FShownTestId));
        RenderExport(Generator, Size);
    } else {
        // RGB32 has no alpha channel, so it is filled white first to give the picture its
        // background.
        QImage Image(Size, QImage::Format_RGB32);
        Image.fill(Qt::white);
        RenderExport(Image, Size);
        Image.save(&Buffer, "PNG");
    }
    Buffer.close();
    if (SaveExport(Path, Bytes))
        SetConfirmation(QStringLiteral("Saved the chart to %1").arg(QDir::toNativeSeparators(Path)));
}

void TfrmCorvane::RenderExport(QPaintDevice &Device, QSize Size) const
{
    // A chart of its own, laid out at the on-screen chart's scale and drawn enlarged, so that texts and
    // markers keep their proportions in a picture several times wider than the screen's.
    constexpr qreal LogicalWidth = 800;
    // With a width of 2400 pixels, Scale is 3: the chart is laid out 800 wide and drawn three
    // times larger; widths below 800 keep Scale at 1.
    const qreal Scale = std::max<qreal>(1, Size.width() / LogicalWidth);
    // Once added, the chart is owned by the scene, which deletes it when the scene goes out of
    // scope.
    QGraphicsScene Scene;
    auto *Chart = new QChart;
    Scene.addItem(Chart);
    TLiveChart Copy(Chart);
    Copy.SetPlot(FLiveChart->Plot());
    // The shown test's row is found by id; the last match wins, and with none, T keeps its default
    // values.
    TTestRow T;
    for (const TTestRow &R : FTests)
        if (R.Id == FShownTestId)
            T = R;
    Copy.SetTestSpan(T.StartedUtc, T.StoppedUtc);
    Copy.SetHitsBefore(FWholeHits ? 0 : FHitsBefore);
    Chart->resize(QSizeF(Size) / Scale);
    Copy.Show(FWholeHits ? FWholeHits
                         : std::make_shared<const hitplots::THitTable>(hitplots::Prepare(FShownRows)),
              FShownMarks);
    Chart->setTitle(QStringLiteral("Test %1%2: %3")
                        .arg(FShownTestId)
                        .arg(T.Title.isEmpty() ? QString() : QStringLiteral(" ") + T.Title,
                             TLiveChart::PlotTitle(FLiveChart->Plot())));
    // The layout is settled before the zoom is copied and the scene is rendered, so the plot area
    // has its final geometry.
    Chart->layout()->activate();
    // The zoom is copied only when the person zoomed; otherwise the copy keeps its own range.
    if (FLiveChart->Zoomed())
        Copy.SetViewRange(FLiveChart->ViewRange());
    QPainter Painter(&Device);
    Painter.setRenderHint(QPainter::Antialiasing);
    // The chart's geometry is mapped onto the whole device, which applies the scale-up.
    Scene.render(&Painter, QRectF(QPointF(0, 0), QSizeF(Size)), Chart->geometry());
}

// Returns an empty string when no plot was saved yet.
QString TfrmCorvane::LoadPlotSetting()
{
    QSettings Ini(SettingsPath(), QSettings::IniFormat);
    return Ini.value(QStringLiteral("View/Plot")).toString();
}

void TfrmCorvane::SavePlotSetting(const QString &Key)
{
    const QString Path = SettingsPath();
    // If the settings folder cannot be created, the plot choice is not saved and nothing is
    // reported.
    if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
        return;
    QSettings Ini(Path, QSettings::IniFormat);
    Ini.setValue(QStringLiteral("View/Plot"), Key);
    Ini.sync();
}
