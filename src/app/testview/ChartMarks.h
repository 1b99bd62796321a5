#pragma once

#include "AELabContract.h"
#include "HitPlots.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QGraphicsItem;
class QGraphicsSimpleTextItem;

// The marks on the time plots, apart from the chart that draws them: where each stands, its
// triangle, its text, and where the texts go so that none covers another.
namespace chartmarks {

constexpr int TriangleSize = 12; // 6 px from the centre each way

struct TMarkPoint
{
    qint64 Ms;  // where it is drawn
    bool Moved; // it lies outside the hits' span and stands at its edge
    QString Text;
};

// Where a mark stands: the axis spans the hits, so a mark beyond them stands at their edge. nullopt
// when its time cannot be read (it is left out).
std::optional<TMarkPoint> MarkPoint(const TTestMark &Mark, const hitplots::THitTable &Hits);

// The downward triangle of a mark in Ink, drawn by hand (the chart has no such marker shape) with
// PixelRatio device pixels per pixel.
QImage MarkTriangle(const QColor &Ink, qreal PixelRatio);

// The text item of a mark, a child of Parent, not yet placed.
QGraphicsSimpleTextItem *NewMarkLabel(const TTestMark &Mark, const TMarkPoint &Point, const QColor &Ink,
                                      QGraphicsItem *Parent);

// Places Labels[i] above the triangle of Points[i], which stands at At(Points[i].Ms) in chart
// coordinates, inside Area; hides the labels that find no room.
void PlaceMarkLabels(const QList<QGraphicsSimpleTextItem *> &Labels, const QList<TMarkPoint> &Points,
                     const std::function<QPointF(qint64 Ms)> &At, const QRectF &Area);

} // namespace chartmarks
