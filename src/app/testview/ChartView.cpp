/*
 * Turns mouse, wheel and key input on the chart into zoom, pan, fit and hit-selection calls on the
 * TLiveChart given through SetLive, and shows a hit's values as a tooltip. A press chooses a drag
 * mode in FDrag, moves act on that mode, and the release ends it: a left drag longer than
 * ClickSlopPx zooms to the rubber band's rectangle, and a shorter one counts as a click on the
 * nearest hit. With no drag under way, pointer moves and the desktop's tooltip requests both look
 * up hits, and FHoverText holds the text last shown so that an unchanged hover shows nothing new.
 * Without a live chart, the wheel and the keys fall through to QChartView.
 */
#include "ChartView.h"

#include "LiveChart.h"

#include <QChart>
#include <QGraphicsEllipseItem>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QRubberBand>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int ClickSlopPx = 4;      // a press that moves less than this is a click, not a drag
constexpr double WheelStep = 0.8;   // one notch in shows 80 % of the span
constexpr double KeyPanShare = 0.1; // an arrow key moves a tenth of the plot

} // namespace

// Mouse tracking delivers moves while no button is held, which hovering needs. StrongFocus lets
// the key handlers run after a click or a Tab.
TChartView::TChartView(QChart *Chart, QWidget *Parent) : QChartView(Chart, Parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setRubberBand(QChartView::NoRubberBand); // ours: it zooms through the live chart, which keeps it
    // The band is a child of the viewport, so its geometry is in viewport coordinates, the same
    // coordinates as the event positions kept in FFrom.
    FBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    FBand->hide();
}

// Maps a viewport position through the scene into the chart item's own coordinates. Every position
// this file passes to HitAt, ZoomAt or ZoomToRect goes through here.
QPointF TChartView::ChartPos(const QPoint &ViewPos) const
{
    return chart()->mapFromScene(mapToScene(ViewPos));
}

void TChartView::mousePressEvent(QMouseEvent *Event)
{
    // Both points start at the press, so a pan's first move is measured from the press and a zoom
    // band grows from it.
    FFrom = FLast = Event->position().toPoint();
    // The middle button, or Shift with the left button, pans. A plain left press may become a zoom
    // band or a click, and the release decides which.
    if (Event->button() == Qt::MiddleButton ||
        (Event->button() == Qt::LeftButton && (Event->modifiers() & Qt::ShiftModifier))) {
        FDrag = TDrag::Pan;
        setCursor(Qt::ClosedHandCursor);
    } else if (Event->button() == Qt::LeftButton) {
        FDrag = TDrag::Zoom;
        // An empty band sits at the press point; it is shown only once the pointer has moved far
        // enough.
        FBand->setGeometry(QRect(FFrom, QSize()));
    } else {
        // Other buttons leave FDrag unset and go to QChartView, whose release handler then
        // receives their release as well.
        QChartView::mousePressEvent(Event);
        return;
    }
    Event->accept();
}

void TChartView::mouseMoveEvent(QMouseEvent *Event)
{
    const QPoint At = Event->position().toPoint();
    // A pan moves by the step since the previous move, not since the press, so FLast follows the
    // pointer.
    if (FDrag == TDrag::Pan && FLive) {
        FLive->PanBy(QPointF(At - FLast));
        FLast = At;
    } else if (FDrag == TDrag::Zoom) {
        // Off a time-based plot no band is drawn, yet the release below still zooms when the
        // pointer moved this far.
        if ((At - FFrom).manhattanLength() >= ClickSlopPx && FLive && FLive->TimeBased()) {
            FBand->setGeometry(QRect(FFrom, At).normalized());
            FBand->show();
        }
    } else {
        // No drag is under way, so the pointer only hovers.
        Hover(At, Event->globalPosition().toPoint());
    }
    Event->accept();
}

void TChartView::mouseReleaseEvent(QMouseEvent *Event)
{
    const QPoint At = Event->position().toPoint();
    // FDrag is cleared first, because viewportEvent answers tooltips only while FDrag is
    // TDrag::None.
    const TDrag Was = FDrag;
    FDrag = TDrag::None;
    unsetCursor();
    if (Was == TDrag::Zoom) {
        FBand->hide();
        // Example: a press at (10,10) released at (12,11) has a Manhattan length of 3, under
        // ClickSlopPx, so it is a click and asks for the hit under the pointer.
        if ((At - FFrom).manhattanLength() >= ClickSlopPx) {
            if (FLive)
                FLive->ZoomToRect(QRectF(ChartPos(FFrom), ChartPos(At)).normalized());
        } else if (FLive && OnHitClicked) {
            const int Row = FLive->HitAt(ChartPos(At));
            // HitAt gives a negative row when no hit is near, so a click on empty space reports
            // nothing.
            if (Row >= 0)
                OnHitClicked(Row);
        }
    } else if (Was == TDrag::None) {
        // A release with no drag of its own belongs to a press that QChartView handled, so it goes
        // there too.
        QChartView::mouseReleaseEvent(Event);
        return;
    }
    Event->accept();
}

void TChartView::mouseDoubleClickEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton && FLive) {
        FLive->Fit();
        Event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(Event);
}

void TChartView::wheelEvent(QWheelEvent *Event)
{
    if (!FLive || Event->angleDelta().y() == 0) {
        QChartView::wheelEvent(Event);
        return;
    }
    // Every 120 units of angle delta is one notch. One notch forward gives 0.8, two give 0.64 and
    // one back gives 1.25; the finer deltas of a touchpad give fractional powers.
    const double Factor = std::pow(WheelStep, Event->angleDelta().y() / 120.0);
    // The zoom centres on the point under the pointer. Ctrl picks the vertical (amplitude) axis.
    FLive->ZoomAt(ChartPos(Event->position().toPoint()), Factor,
                  (Event->modifiers() & Qt::ControlModifier) ? Qt::Vertical : Qt::Horizontal);
    Event->accept();
}

void TChartView::keyPressEvent(QKeyEvent *Event)
{
    if (!FLive) {
        QChartView::keyPressEvent(Event);
        return;
    }
    // Pan and zoom steps are sized from the plot area, not from the whole view.
    const QRectF Area = chart()->plotArea();
    const QPointF Middle = Area.center();
    const bool Ctrl = Event->modifiers() & Qt::ControlModifier;
    // Panning moves the content: Right shows later times, so the content moves left.
    switch (Event->key()) {
    case Qt::Key_Home:
        FLive->Fit();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int Sign = Event->key() == Qt::Key_Right ? 1 : -1;
        // With Ctrl the arrows step through the hits in time instead of panning. Without it, on an
        // 800 px wide plot, each press pans 80 px.
        if (Ctrl)
            StepHit(Sign);
        else
            FLive->PanBy(QPointF(-Sign * KeyPanShare * Area.width(), 0));
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Up gives a positive y step, the same as dragging the content down, so what lay above
        // comes into view.
        const int Sign = Event->key() == Qt::Key_Up ? 1 : -1;
        FLive->PanBy(QPointF(0, Sign * KeyPanShare * Area.height()));
        break;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal: // + without Shift on many layouts
    case Qt::Key_Minus:
        // Minus zooms out by the inverse of the wheel step, 1 / 0.8 = 1.25, around the centre of
        // the plot.
        FLive->ZoomAt(Middle, Event->key() == Qt::Key_Minus ? 1 / WheelStep : WheelStep,
                      Ctrl ? Qt::Vertical : Qt::Horizontal);
        break;
    // Keys not handled here go to QChartView without being accepted.
    default:
        QChartView::keyPressEvent(Event);
        return;
    }
    Event->accept();
}

void TChartView::StepHit(int Steps)
{
    // Only the amplitude plot steps; on other plots Ctrl+arrows do nothing.
    if (!FLive || FLive->Plot() != TPlotKind::Amplitude)
        return;
    const hitplots::THitTable &Hits = FLive->Hits();
    const std::vector<int> &ByTime = Hits.ByTime;
    if (ByTime.empty())
        return;
    // The highlighted row, which may be negative, is looked up in ByTime to find its place in
    // time.
    const int Now = FLive->Highlighted();
    const auto At = std::find(ByTime.begin(), ByTime.end(), Now);
    qsizetype Pos;
    // When nothing is highlighted, or the highlighted row is not in ByTime, a forward step starts
    // at the oldest hit and a backward step at the newest, whatever the size of Steps.
    if (Now < 0 || At == ByTime.end())
        Pos = Steps > 0 ? 0 : qsizetype(ByTime.size()) - 1; // from the oldest, or back from the newest
    else
        Pos = std::clamp<qsizetype>((At - ByTime.begin()) + Steps, 0, qsizetype(ByTime.size()) - 1);
    // The clamp above keeps a step past either end on the end hit: at position 9 of 10 hits, +1
    // gives 9 again.
    const int Row = ByTime[size_t(Pos)];
    // A hit outside the view is brought to its middle, at the zoom the person chose.
    const QRectF Range = FLive->ViewRange();
    const double Ms = double(Hits.Ms[size_t(Row)]);
    const double Db = Hits.Rows[Row].AmplitudeDb;
    // The view moves only when the hit lies outside it, and it keeps its width and height. When
    // the amplitude is already in view, only the time is centred and the vertical position stays.
    if (Ms < Range.left() || Ms > Range.right() || Db < Range.top() || Db > Range.bottom()) {
        QRectF Moved = Range;
        Moved.moveCenter(QPointF(Ms, Db >= Range.top() && Db <= Range.bottom() ? Range.center().y() : Db));
        FLive->SetViewRange(Moved);
    }
    // The row is reported before the highlight is updated, just as a click reports it.
    if (OnHitClicked)
        OnHitClicked(Row);
    if (FLive->Highlighted() != Row)
        FLive->Highlight(Row);
    FHoverText = hitplots::HitText(Hits.Rows[Row], Hits.Ms[size_t(Row)]);
    // There is no pointer position here, so the tooltip is placed at the highlight ring's scene
    // position mapped into the view.
    const QPoint Ring = mapFromScene(FLive->HighlightRing()->scenePos());
    QToolTip::showText(viewport()->mapToGlobal(Ring), FHoverText, this);
}

void TChartView::paintEvent(QPaintEvent *Event)
{
    QChartView::paintEvent(Event);
    // The frame is drawn over the chart only while the view has focus. The focus handlers repaint,
    // so the frame comes and goes with the focus.
    if (!hasFocus())
        return;
    // The chart has no current item of its own to show the focus by: a frame around it does.
    QPainter Painter(viewport());
    QStyleOptionFocusRect Option;
    Option.initFrom(this);
    Option.rect = viewport()->rect().adjusted(1, 1, -1, -1);
    // First the style's focus frame, then a 2 px rectangle in the highlight colour. Both are inset
    // by 1 px so the pen stays inside the viewport.
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Option, &Painter, this);
    Painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
}

void TChartView::focusInEvent(QFocusEvent *Event)
{
    QChartView::focusInEvent(Event);
    // A change of focus does not repaint the viewport by itself, and the frame depends on it.
    viewport()->update();
}

void TChartView::focusOutEvent(QFocusEvent *Event)
{
    QChartView::focusOutEvent(Event);
    viewport()->update();
}

void TChartView::leaveEvent(QEvent *Event)
{
    // Clearing FHoverText makes the next hover over the same hit show its tooltip again.
    FHoverText.clear();
    QToolTip::hideText();
    QChartView::leaveEvent(Event);
}

bool TChartView::viewportEvent(QEvent *Event)
{
    // The desktop asks for a tooltip shortly after every move; the scene, which knows no hit, would
    // answer with none and so take down the hit's values just shown. A hit answers for itself.
    if (Event->type() == QEvent::ToolTip && FDrag == TDrag::None) {
        const auto *Help = static_cast<QHelpEvent *>(Event);
        // The help event's position is in viewport coordinates, like a mouse event's, so ChartPos
        // applies to it.
        const int Row = FLive ? FLive->HitAt(ChartPos(Help->pos())) : -1;
        if (Row >= 0) {
            FHoverText = hitplots::HitText(FLive->Hits().Rows[Row], FLive->Hits().Ms[size_t(Row)]);
            QToolTip::showText(Help->globalPos(), FHoverText, this);
            return true;
        }
    }
    return QChartView::viewportEvent(Event);
}

void TChartView::Hover(const QPoint &ViewPos, const QPoint &GlobalPos)
{
    const int Row = FLive ? FLive->HitAt(ChartPos(ViewPos)) : -1;
    const QString Text =
        Row >= 0 ? hitplots::HitText(FLive->Hits().Rows[Row], FLive->Hits().Ms[size_t(Row)]) : QString();
    // The texts are compared, not the rows, so moving between two hits with identical values
    // leaves the tooltip as it is.
    if (Text == FHoverText)
        return;
    FHoverText = Text;
    if (Text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(GlobalPos, Text, this);
}
