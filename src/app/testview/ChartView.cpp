#include "ChartView.h"

#include "LiveChart.h"

#include <QChart>
#include <QMouseEvent>
#include <QRubberBand>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int ClickSlopPx = 4;    // a press that moves less than this is a click, not a drag
constexpr double WheelStep = 0.8; // one notch in shows 80 % of the span

} // namespace

TChartView::TChartView(QChart *Chart, QWidget *Parent) : QChartView(Chart, Parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setRubberBand(QChartView::NoRubberBand); // ours: it zooms through the live chart, which keeps it
    FBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    FBand->hide();
}

QPointF TChartView::ChartPos(const QPoint &ViewPos) const
{
    return chart()->mapFromScene(mapToScene(ViewPos));
}

void TChartView::mousePressEvent(QMouseEvent *Event)
{
    FFrom = FLast = Event->position().toPoint();
    if (Event->button() == Qt::MiddleButton ||
        (Event->button() == Qt::LeftButton && (Event->modifiers() & Qt::ShiftModifier))) {
        FDrag = TDrag::Pan;
        setCursor(Qt::ClosedHandCursor);
    } else if (Event->button() == Qt::LeftButton) {
        FDrag = TDrag::Zoom;
        FBand->setGeometry(QRect(FFrom, QSize()));
    } else {
        QChartView::mousePressEvent(Event);
        return;
    }
    Event->accept();
}

void TChartView::mouseMoveEvent(QMouseEvent *Event)
{
    const QPoint At = Event->position().toPoint();
    if (FDrag == TDrag::Pan && FLive) {
        FLive->PanBy(QPointF(At - FLast));
        FLast = At;
    } else if (FDrag == TDrag::Zoom) {
        if ((At - FFrom).manhattanLength() >= ClickSlopPx && FLive && FLive->TimeBased()) {
            FBand->setGeometry(QRect(FFrom, At).normalized());
            FBand->show();
        }
    } else {
        Hover(At, Event->globalPosition().toPoint());
    }
    Event->accept();
}

void TChartView::mouseReleaseEvent(QMouseEvent *Event)
{
    const QPoint At = Event->position().toPoint();
    const TDrag Was = FDrag;
    FDrag = TDrag::None;
    unsetCursor();
    if (Was == TDrag::Zoom) {
        FBand->hide();
        if ((At - FFrom).manhattanLength() >= ClickSlopPx) {
            if (FLive)
                FLive->ZoomToRect(QRectF(ChartPos(FFrom), ChartPos(At)).normalized());
        } else if (FLive && OnHitClicked) {
            const int Row = FLive->HitAt(ChartPos(At));
            if (Row >= 0)
                OnHitClicked(Row);
        }
    } else if (Was == TDrag::None) {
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
    const double Factor = std::pow(WheelStep, Event->angleDelta().y() / 120.0);
    FLive->ZoomAt(ChartPos(Event->position().toPoint()), Factor,
                  (Event->modifiers() & Qt::ControlModifier) ? Qt::Vertical : Qt::Horizontal);
    Event->accept();
}

void TChartView::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Home && FLive) {
        FLive->Fit();
        Event->accept();
        return;
    }
    QChartView::keyPressEvent(Event);
}

void TChartView::leaveEvent(QEvent *Event)
{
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
    if (Text == FHoverText)
        return;
    FHoverText = Text;
    if (Text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(GlobalPos, Text, this);
}
