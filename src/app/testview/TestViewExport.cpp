/*
 * Saves the shown test's hits as a CSV file and its chart as a PNG or SVG picture. Both exports
 * ask for a path through Seam().SaveFileName, build the whole file in memory, hand the bytes to
 * SaveExport, and set a confirmation only when that returns true. The chart is not grabbed from
 * the screen: RenderExport builds a separate chart from the view's plot, test span, hits, marks
 * and zoom, and lays it out for the picture's own size. Both exports do nothing while no test is
 * shown (FShownTestId 0) or when the file dialog is cancelled.
 */
#include "TestView.h"

#include "CountText.h"
#include "ExportFile.h"
#include "HitPlots.h"
#include "LiveChart.h"
#include "PageHost.h"
#include "UserSeam.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <memory>

// Shared stem of every export's file name: test 42 gives "Test_42", to which the CSV adds
// "_hits.csv" and the chart its plot key and extension.
QString TTestView::ExportBaseName() const
{
    return QStringLiteral("Test_%1").arg(FShownTestId);
}

bool TTestView::SaveExport(const QString &Path, const QByteArray &Bytes)
{
    return SaveExportFile(FHost.DialogParent(), Path, Bytes);
}

void TTestView::ExportHitsCsv()
{
    if (FShownTestId == 0)
        return;
    // The whole test's hits once LoadWholeTest has brought them, else only the newest hits the
    // list shows; the confirmation counts whichever set is written.
    const QList<TEventView> &Rows = FWholeHits ? FWholeHits->Rows : FShownRows;
    const QString Path = Seam().SaveFileName(FHost.DialogParent(), tr("Save the hits as CSV"),
                                             ExportBaseName() + QStringLiteral("_hits.csv"),
                                             tr("CSV files (*.csv);;All files (*)"));
    // An empty path means the dialog was cancelled, so nothing is written and no confirmation is
    // set.
    if (Path.isEmpty())
        return;
    if (SaveExport(Path, hitplots::HitsCsv(Rows)))
        FHost.SetConfirmation(
            tr("Saved %1 to %2")
                .arg(CountText(Rows.size(), tr("%n hit(s)", nullptr, CountForm(Rows.size()))),
                     QDir::toNativeSeparators(Path)));
}

void TTestView::ExportChart(const QString &Format)
{
    if (FShownTestId == 0)
        return;
    // Only "svg", in any letter case, picks SVG; every other Format string, "png" included,
    // produces a PNG.
    const bool Svg = Format.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    const QString Name = ExportBaseName() + QLatin1Char('_') + PlotKey(FLiveChart->Plot()) +
                         (Svg ? QStringLiteral(".svg") : QStringLiteral(".png"));
    const QString Path = Seam().SaveFileName(
        FHost.DialogParent(), Svg ? tr("Save the chart as SVG") : tr("Save the chart as PNG"), Name,
        Svg ? tr("SVG drawings (*.svg);;All files (*)") : tr("PNG pictures (*.png);;All files (*)"));
    if (Path.isEmpty())
        return;
    const QSize Size = cbExportSize->currentData().toSize();
    // Both formats are written into this in-memory buffer first, so that SaveExport receives the
    // complete file in one piece.
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    if (Svg) {
        QSvgGenerator Generator;
        Generator.setOutputDevice(&Buffer);
        Generator.setSize(Size);
        // The view box equals the pixel size, so one unit of RenderExport's painter is one pixel
        // of the SVG drawing.
        Generator.setViewBox(QRect(QPoint(0, 0), Size));
        Generator.setTitle(PlotTitle(FLiveChart->Plot()));
        Generator.setDescription(tr("Test %1").arg(FShownTestId));
        RenderExport(Generator, Size);
    } else {
        // RGB32 has no alpha channel, so the image is filled white first; the chart is then
        // painted over that background.
        QImage Image(Size, QImage::Format_RGB32);
        Image.fill(Qt::white);
        RenderExport(Image, Size);
        Image.save(&Buffer, "PNG");
    }
    // RenderExport's painter is destroyed when it returns, which ends the painting on the
    // generator or image, so Bytes holds the finished file by this point.
    Buffer.close();
    if (SaveExport(Path, Bytes))
        FHost.SetConfirmation(tr("Saved the chart to %1").arg(QDir::toNativeSeparators(Path)));
}

void TTestView::RenderExport(QPaintDevice &Device, QSize Size) const
{
    // A chart of its own, laid out at the on-screen chart's scale and drawn enlarged, so that texts and
    // markers keep their proportions in a picture several times wider than the screen's.
    constexpr qreal LogicalWidth = 800;
    // A 2400-pixel-wide picture gives Scale 3, so the chart is laid out 800 units wide and drawn
    // three times larger; a 600-pixel picture gives max(1, 0.75) = 1, so small pictures are laid
    // out at their own size, never magnified below one.
    const qreal Scale = std::max<qreal>(1, Size.width() / LogicalWidth);
    QGraphicsScene Scene;
    // The scene takes the chart as its item and deletes it when the scene goes out of scope; Copy
    // is declared after Scene, so it is destroyed first, while the chart it works on still exists.
    auto *Chart = new QChart;
    Scene.addItem(Chart);
    TLiveChart Copy(Chart); // in the light look whatever the screen's: pictures are printed and shared
    Copy.SetPixelRatio(Scale);
    Copy.SetPlot(FLiveChart->Plot());
    const TTestRow &T = FShown;
    Copy.SetTestSpan(T.StartedUtc, T.StoppedUtc);
    // With the whole test loaded, no hits are older than the ones drawn, so 0; otherwise the count
    // of hits older than the newest ones the list holds.
    Copy.SetHitsBefore(FWholeHits ? 0 : FHitsBefore);
    // Sized once at the full logical size before Show; the second resize below takes off the
    // footer, whose height depends on the marks that Show has placed.
    Chart->resize(QSizeF(Size) / Scale);
    Copy.Show(FWholeHits ? FWholeHits
                         : std::make_shared<const hitplots::THitTable>(hitplots::Prepare(FShownRows)),
              FShownMarks);
    Chart->setTitle(tr("Test %1%2: %3")
                        .arg(FShownTestId)
                        .arg(T.Title.isEmpty() ? QString() : QStringLiteral(" ") + T.Title,
                             PlotTitle(FLiveChart->Plot())));
    // A picture has no tooltips: the marks before the hits shown are told below the chart, as its
    // legend.
    const QStringList Earlier = Copy.EarlierMarksText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QFontMetricsF Metrics(Chart->font());
    // Example: three earlier marks at a line spacing of 15 units give 3 * 15 + 8 = 53 logical
    // units, which is 159 pixels at Scale 3.
    const qreal FooterHeight = Earlier.isEmpty() ? 0 : Earlier.size() * Metrics.lineSpacing() + 8;
    Chart->resize(QSizeF(Size) / Scale - QSizeF(0, FooterHeight));
    // Activating the layout applies the reduced size now, before the view range is set and the
    // points are settled.
    Chart->layout()->activate();
    // Only a zoomed on-screen chart passes its range on; an unzoomed one leaves the copy with the
    // range its own Show and Settle give it.
    if (FLiveChart->Zoomed())
        Copy.SetViewRange(FLiveChart->ViewRange());
    Copy.Settle(); // a picture has every point at once
    QPainter Painter(&Device);
    Painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF ChartSize = Chart->size() * Scale;
    // The source is the chart's geometry in scene units and the target is that size times Scale,
    // so the scene is drawn enlarged to fill the picture above the footer.
    Scene.render(&Painter, QRectF(QPointF(0, 0), ChartSize), Chart->geometry());
    if (Earlier.isEmpty())
        return;
    // Scaling the painter lets the footer use the chart's logical units and font: it starts 4
    // units below the chart, with an 8-unit margin on each side.
    Painter.scale(Scale, Scale);
    Painter.setFont(Chart->font());
    Painter.setPen(Copy.Ink());
    const qreal Width = Chart->size().width() - 16;
    qreal Y = Chart->size().height() + 4;
    for (const QString &Line : Earlier) {
        Painter.drawText(QRectF(8, Y, Width, Metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         Metrics.elidedText(Line, Qt::ElideRight, Width));
        Y += Metrics.lineSpacing();
    }
}
