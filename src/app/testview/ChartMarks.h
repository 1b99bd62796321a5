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

// Where a mark is drawn: at its own time, always. The newest hits shown of a long test leave its
// older marks before the axis: those are not drawn at a time they did not happen but counted in one
// indicator at the left edge.
struct TMarkPoint
{
    qint64 Ms;    // the mark's own time
    bool Earlier; // before the hits shown, while older hits are not shown
    QString Text;
};

// nullopt when the mark's time cannot be read (it is left out). OlderHidden: the test has hits older
// than those in Hits.
std::optional<TMarkPoint> MarkPoint(const TTestMark &Mark, const hitplots::THitTable &Hits, bool OlderHidden);

// The indicator of the Earlier marks ("◀ 6 earlier marks"), a child of Parent, not yet placed; their
// times and texts in its tooltip, oldest first.
QGraphicsSimpleTextItem *NewEarlierIndicator(const QList<TMarkPoint> &Earlier, const QColor &Ink,
                                             QGraphicsItem *Parent);
// The Earlier marks as a picture's legend tells them: the count, then each one's time and text.
QString EarlierText(const QList<TMarkPoint> &Earlier);

// The downward triangle of a mark in Ink, drawn by hand (the chart has no such marker shape) with
// PixelRatio device pixels per pixel.
QImage MarkTriangle(const QColor &Ink, qreal PixelRatio);

// The text item of a mark, a child of Parent, not yet placed.
QGraphicsSimpleTextItem *NewMarkLabel(const TMarkPoint &Point, const QColor &Ink, QGraphicsItem *Parent);

// Places the earlier marks' indicator, when given, at the top left of Area, then Labels[i] above the
// triangle of Points[i], which stands at At(Points[i].Ms) in chart coordinates, inside Area; no text
// covers or touches another, and labels that find no room are hidden.
void PlaceMarkLabels(const QList<QGraphicsSimpleTextItem *> &Labels, const QList<TMarkPoint> &Points,
                     const std::function<QPointF(qint64 Ms)> &At, const QRectF &Area,
                     QGraphicsSimpleTextItem *Earlier = nullptr);

} // namespace chartmarks
