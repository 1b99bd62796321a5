#include "ChartMarks.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>

namespace chartmarks {

namespace {

constexpr qreal LabelGapPx = 2;
constexpr int MaxLabelPx = 160; // a mark's text is cut beyond this

} // namespace

std::optional<TMarkPoint> MarkPoint(const TTestMark &Mark, const hitplots::THitTable &Hits)
{
    const qint64 Ms = UtcTextToMs(Mark.TimeUtc);
    if (Ms == hitplots::NoTime)
        return std::nullopt;
    TMarkPoint P{Ms, false, Mark.Text};
    if (Hits.Drawable() > 0 && (Ms < Hits.MinMs || Ms > Hits.MaxMs)) {
        P.Ms = std::clamp(Ms, Hits.MinMs, Hits.MaxMs);
        P.Moved = true;
    }
    return P;
}

QImage MarkTriangle(const QColor &Ink, qreal PixelRatio)
{
    // As many pixels as the screen or picture has under the marker, so it is never drawn enlarged.
    const int Side = qCeil(TriangleSize * std::max<qreal>(1, PixelRatio));
    QImage Img(Side, Side, QImage::Format_ARGB32_Premultiplied);
    Img.setDevicePixelRatio(qreal(Side) / TriangleSize);
    Img.fill(Qt::transparent);
    QPainter P(&Img);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(QPen(Ink, 1));
    P.setBrush(Ink);
    P.drawPolygon(
        QPolygonF({{0.5, 0.5}, {TriangleSize - 0.5, 0.5}, {TriangleSize / 2.0, TriangleSize - 0.5}}));
    return Img;
}

QGraphicsSimpleTextItem *NewMarkLabel(const TTestMark &Mark, const TMarkPoint &Point, const QColor &Ink,
                                      QGraphicsItem *Parent)
{
    // A long text is cut short with an ellipsis, whole in its tooltip: drawn whole it covers hits
    // and runs off the plot.
    const QString Shown = QFontMetrics(QFont()).elidedText(Point.Text, Qt::ElideRight, MaxLabelPx);
    auto *Label = new QGraphicsSimpleTextItem(Shown, Parent);
    if (Shown != Point.Text)
        Label->setToolTip(Point.Text);
    Label->setBrush(Ink);
    Label->setZValue(100);
    if (Point.Moved) {
        // Its text stays the mark's own; the slant and the tooltip tell that it stands in for a
        // time beyond the hits shown.
        QFont Slanted = Label->font();
        Slanted.setItalic(true);
        Label->setFont(Slanted);
        Label->setToolTip(QCoreApplication::translate("ChartMarks", "%1 at %2 UTC, outside the hits shown")
                              .arg(Mark.Text, hitplots::TimeLabel(UtcTextToMs(Mark.TimeUtc), 1000, 0)));
    }
    return Label;
}

void PlaceMarkLabels(const QList<QGraphicsSimpleTextItem *> &Labels, const QList<TMarkPoint> &Points,
                     const std::function<QPointF(qint64 Ms)> &At, const QRectF &Area)
{
    // Left to right; a label that would cover one already placed goes a row lower, under the
    // triangles, and one that finds no room inside the plot is not shown (its mark still is).
    QList<int> Order;
    for (int I = 0; I < Labels.size(); ++I)
        Order << I;
    std::stable_sort(Order.begin(), Order.end(),
                     [&Points](int A, int B) { return Points[A].Ms < Points[B].Ms; });
    QList<QRectF> Placed;
    for (int I : Order) {
        QGraphicsSimpleTextItem *Label = Labels[I];
        const QPointF Anchor = At(Points[I].Ms);
        const QRectF Box = Label->boundingRect();
        bool Shown = false;
        if (!Area.isEmpty() && Anchor.x() >= Area.left() - 0.5 && Anchor.x() <= Area.right() + 0.5 &&
            Anchor.y() >= Area.top() - 0.5 && Anchor.y() <= Area.bottom()) {
            const qreal X = std::clamp(Anchor.x() - Box.width() / 2, Area.left(),
                                       std::max(Area.left(), Area.right() - Box.width()));
            for (int Row = 0; !Shown; ++Row) {
                qreal Y = Row == 0
                              ? Anchor.y() - TriangleSize / 2.0 - LabelGapPx - Box.height()
                              : Anchor.y() + TriangleSize / 2.0 + LabelGapPx + (Row - 1) * (Box.height() + 1);
                Y = std::max(Y, Area.top());
                const QRectF R(X, Y, Box.width(), Box.height());
                if (R.bottom() > Area.bottom())
                    break;
                if (std::none_of(Placed.begin(), Placed.end(),
                                 [&](const QRectF &P) { return P.intersects(R); })) {
                    Label->setPos(X, Y);
                    Placed << R;
                    Shown = true;
                }
            }
        }
        Label->setVisible(Shown);
    }
}

} // namespace chartmarks
