#pragma once

#include "AELabContract.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

class QChart;
class QDateTimeAxis;
class QGraphicsSimpleTextItem;
class QScatterSeries;
class QValueAxis;

// The hits chart of the live view: one circle series per hit class, then the "Marks" triangles with
// their texts above the highest hit. The chart is rebuilt from scratch on every reload.
class TLiveChart : public QObject
{
public:
    // Applies the chart's fixed look (title, legend, axes); the chart stays owned by its view.
    explicit TLiveChart(QChart *Chart, QObject *Parent = nullptr);

    void Clear();
    // Hits and marks whose time text cannot be read are left out.
    void Show(const QList<TEventView> &Rows, const QList<TTestMark> &Marks);

    // Crack and leak have fixed colours; any other class keeps, for the whole run of the program,
    // the palette colour of the order in which it was first seen.
    static QColor ClassColor(const QString &ClassText);
    static int KnownClassCount();
    // The downward triangle of a mark, drawn by hand: the chart has no such marker shape.
    static QImage MarkTriangle();
    // The axis shows its values in local time; a UTC wall-clock time is placed so that it reads
    // unchanged on the axis, whatever the desktop's zone.
    static qreal ChartX(const QDateTime &Utc);

    QChart *Chart() const { return FChart; }
    QDateTimeAxis *AxisX() const { return FAxisX; }
    QValueAxis *AxisY() const { return FAxisY; }
    QScatterSeries *MarksSeries() const { return FMarks; }
    const QList<QGraphicsSimpleTextItem *> &MarkLabels() const { return FLabels; }
    double MaxDb() const { return FMaxDb; }

    static constexpr int HeadroomPx = 28;

private:
    void FitAxes();
    void PlaceLabels();

    QChart *FChart;
    QDateTimeAxis *FAxisX;
    QValueAxis *FAxisY;
    QScatterSeries *FMarks = nullptr;
    QList<QGraphicsSimpleTextItem *> FLabels;
    QList<QPointF> FLabelPoints;
    double FMaxDb = 0;
    bool FHasPoints = false;
    qreal FMinX = 0, FMaxX = 0, FMinY = 0, FMaxY = 0;
    bool FFitting = false;
};
