#pragma once

#include <QChartView>
#include <QPoint>

#include <functional>

class QRubberBand;
class TLiveChart;

// The live view's chart as a person handles it: drag a rectangle to zoom, the wheel zooms around the
// pointer (on the time axis; with Ctrl on the amplitude axis), the middle button or Shift+drag pans,
// a double-click or Home fits everything again. Hovering a hit shows its values; clicking it reports
// its row.
class TChartView : public QChartView
{
public:
    TChartView(QChart *Chart, QWidget *Parent = nullptr);

    void SetLive(TLiveChart *Live) { FLive = Live; }
    // The row (of the chart's hits) of a clicked hit.
    std::function<void(int Row)> OnHitClicked;

    // The tooltip the pointer shows now; empty when it is over no hit.
    QString HoverText() const { return FHoverText; }

protected:
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void leaveEvent(QEvent *Event) override;
    bool viewportEvent(QEvent *Event) override;

private:
    enum class TDrag
    {
        None,
        Zoom,
        Pan
    };
    QPointF ChartPos(const QPoint &ViewPos) const;
    void Hover(const QPoint &ViewPos, const QPoint &GlobalPos);

    TLiveChart *FLive = nullptr;
    QRubberBand *FBand = nullptr;
    TDrag FDrag = TDrag::None;
    QPoint FFrom, FLast;
    QString FHoverText;
};
