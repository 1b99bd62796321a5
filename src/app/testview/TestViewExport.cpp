#include "TestView.h"

#include "ExportFile.h"
#include "HitPlots.h"
#include "LiveChart.h"
#include "PageHost.h"
#include "UserSeam.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSvgGenerator>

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
    const QList<TEventView> &Rows = FWholeHits ? FWholeHits->Rows : FShownRows;
    const QString Path = Seam().SaveFileName(FHost.DialogParent(), QStringLiteral("Save the hits as CSV"),
                                             ExportBaseName() + QStringLiteral("_hits.csv"),
                                             QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (Path.isEmpty())
        return;
    if (SaveExport(Path, hitplots::HitsCsv(Rows)))
        FHost.SetStatus(QStringLiteral("Saved %1 hits to %2")
                            .arg(QLocale().toString(qlonglong(Rows.size())), QDir::toNativeSeparators(Path)));
}

void TTestView::ExportChart(const QString &Format)
{
    if (FShownTestId == 0)
        return;
    const bool Svg = Format.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    const QString Name = ExportBaseName() + QLatin1Char('_') + TLiveChart::PlotKey(FLiveChart->Plot()) +
                         (Svg ? QStringLiteral(".svg") : QStringLiteral(".png"));
    const QString Path = Seam().SaveFileName(
        FHost.DialogParent(),
        Svg ? QStringLiteral("Save the chart as SVG") : QStringLiteral("Save the chart as PNG"), Name,
        Svg ? QStringLiteral("SVG drawings (*.svg);;All files (*)")
            : QStringLiteral("PNG pictures (*.png);;All files (*)"));
    if (Path.isEmpty())
        return;
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    if (Svg) {
        QSvgGenerator Generator;
        Generator.setOutputDevice(&Buffer);
        Generator.setSize(FChartView->size());
        Generator.setViewBox(QRect(QPoint(0, 0), FChartView->size()));
        Generator.setTitle(FChartView->chart()->title());
        Generator.setDescription(QStringLiteral("Test %1").arg(FShownTestId));
        QPainter Painter(&Generator);
        FChartView->render(&Painter);
    } else {
        FChartView->grab().toImage().save(&Buffer, "PNG");
    }
    Buffer.close();
    if (SaveExport(Path, Bytes))
        FHost.SetStatus(QStringLiteral("Saved the chart to %1").arg(QDir::toNativeSeparators(Path)));
}
