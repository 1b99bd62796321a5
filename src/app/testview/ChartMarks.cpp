#include "ChartMarks.h"

#include "CountText.h"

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
constexpr qreal LabelSpacingPx = 6;
constexpr int MaxLabelPx = 160; // a mark's text is cut beyond this

} // namespace

std::optional<TMarkPoint> MarkPoint(const TTestMark &Mark, const hitplots::THitTable &Hits, bool OlderHidden)
{
    const qint64 Ms = UtcTextToMs(Mark.TimeUtc);
    if (Ms == hitplots::NoTime)
        return std::nullopt;
    // Nothing is hidden after the newest hit: a later mark widens the axis and is drawn where it is.
    return TMarkPoint{Ms, OlderHidden && Hits.Drawable() > 0 && Ms < Hits.MinMs, Mark.Text};
}

namespace {

QStringList EarlierLines(const QList<TMarkPoint> &Earlier)
{
    QList<TMarkPoint> Sorted = Earlier;
    std::stable_sort(Sorted.begin(), Sorted.end(),
                     [](const TMarkPoint &A, const TMarkPoint &B) { return A.Ms < B.Ms; });
    QStringList Lines;
    for (const TMarkPoint &P : Sorted)
        Lines << QCoreApplication::translate("ChartMarks", "%1 UTC  %2")
                     .arg(hitplots::TimeLabel(P.Ms, 1000, 0), P.Text);
    return Lines;
}

QString EarlierCaption(qsizetype Count)
{
    // The arrow points the way the marks lie, in every language.
    return QStringLiteral("\u25C0 ") +
           CountText(Count, QCoreApplication::translate("ChartMarks", "%n earlier mark(s)", nullptr,
                                                        CountForm(Count)));
}

} // namespace

QGraphicsSimpleTextItem *NewEarlierIndicator(const QList<TMarkPoint> &Earlier, const QColor &Ink,
                                             QGraphicsItem *Parent)
{
    auto *Item = new QGraphicsSimpleTextItem(EarlierCaption(Earlier.size()), Parent);
    Item->setToolTip(EarlierLines(Earlier).join(QLatin1Char('\n')));
    Item->setBrush(Ink);
    Item->setZValue(100);
    return Item;
}

QString EarlierText(const QList<TMarkPoint> &Earlier)
{
    return EarlierCaption(Earlier.size()) + QStringLiteral(": ") +
           EarlierLines(Earlier).join(QStringLiteral("; "));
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

QGraphicsSimpleTextItem *NewMarkLabel(const TMarkPoint &Point, const QColor &Ink, QGraphicsItem *Parent)
{
    // A long text is cut short with an ellipsis, whole in its tooltip: drawn whole it covers hits
    // and runs off the plot.
    const QString Shown = QFontMetrics(QFont()).elidedText(Point.Text, Qt::ElideRight, MaxLabelPx);
    auto *Label = new QGraphicsSimpleTextItem(Shown, Parent);
    if (Shown != Point.Text)
        Label->setToolTip(Point.Text);
    Label->setBrush(Ink);
    Label->setZValue(100);
    return Label;
}

void PlaceMarkLabels(const QList<QGraphicsSimpleTextItem *> &Labels, const QList<TMarkPoint> &Points,
                     const std::function<QPointF(qint64 Ms)> &At, const QRectF &Area,
                     QGraphicsSimpleTextItem *Earlier)
{
    QList<QRectF> Placed;
    // The indicator first, in the top left corner: it stands for marks that have no other sign.
    if (Earlier) {
        const QRectF Box = Earlier->boundingRect();
        const QRectF R(Area.left() + LabelGapPx, Area.top(), Box.width(), Box.height());
        const bool Room = !Area.isEmpty() && R.bottom() <= Area.bottom();
        Earlier->setPos(R.topLeft());
        Earlier->setVisible(Room);
        if (Room)
            Placed << R;
    }
    // Left to right; a label that would cover one already placed goes a row lower, under the
    // triangles, and one that finds no room inside the plot is not shown (its mark still is).
    QList<int> Order;
    for (int I = 0; I < Labels.size(); ++I)
        Order << I;
    std::stable_sort(Order.begin(), Order.end(),
                     [&Points](int A, int B) { return Points[A].Ms < Points[B].Ms; });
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
                // Texts side by side keep a gap: touching, two read as one.
                const QRectF Spaced = R.adjusted(-LabelSpacingPx, 0, LabelSpacingPx, 0);
                if (std::none_of(Placed.begin(), Placed.end(),
                                 [&](const QRectF &P) { return P.intersects(Spaced); })) {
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
