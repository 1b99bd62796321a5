#pragma once

#include <QChartView>
#include <QPoint>

#include <functional>

class QRubberBand;
class TLiveChart;

// The live view's chart as a person handles it: drag a rectangle to zoom, the wheel zooms around the
// pointer (on the time axis; with Ctrl on the amplitude axis), the middle button or Shift+drag pans,
// a double-click or Home fits everything again. Hovering a hit shows its values; clicking it reports
// its row. From the keyboard: the arrows pan, + and - zoom the time axis (with Ctrl the amplitude
// axis), Home fits, and Ctrl+Right / Ctrl+Left step to the next and previous hit in time, which is
// then reported as a click and its values shown as on hover.
class TChartView : public QChartView
{
public:
    TChartView(QChart *Chart, QWidget *Parent = nullptr);

    void SetLive(TLiveChart *Live) { FLive = Live; }
    // The row (of the chart's hits) of a clicked hit.
    std::function<void(int Row)> OnHitClicked;

    // The tooltip the pointer shows now; empty when it is over no hit.
    QString HoverText() const { return FHoverText; }
    // Steps the selected hit by Steps in time (a hit that is not in view is brought into it), shows
    // its values and reports its row as a click does.
    void StepHit(int Steps);

protected:
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void leaveEvent(QEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;
    void focusInEvent(QFocusEvent *Event) override;
    void focusOutEvent(QFocusEvent *Event) override;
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
