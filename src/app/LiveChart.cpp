/*
 * Draws timestamped hit amplitudes on a QChart, with one circle scatter series per hit class and
 * an optional series of triangle marks, each with a text label. Show throws away the previous
 * content and rebuilds everything, tracking the data bounds as points are added. FitAxes turns
 * those bounds into axis ranges with margins given in pixels, so it runs again whenever the plot
 * area changes. PlaceLabels moves the mark texts whenever an axis range changes. Colours for
 * classes other than crack and leak come from a process-wide list kept in first-seen order.
 */
#include "LiveChart.h"

#include "CorvaneMain.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QFont>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QPainter>
#include <QPolygonF>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

const QColor CrackColor(220, 20, 60);
const QColor LeakColor(0, 120, 215);
// Indexed by a class's position in KnownClasses modulo the palette size of six.
const QColor Palette[] = {{0, 140, 0},   {255, 128, 0}, {128, 0, 128},
                          {0, 128, 128}, {64, 64, 64},  {70, 130, 180}};
constexpr int PaletteSize = int(std::size(Palette));

// Classes other than crack and leak in the order first seen; it outlasts tests, reloads and sign-outs.
QStringList &KnownClasses()
{
    // A function-local static shared by every chart and never cleared in this code.
    static QStringList List;
    return List;
}

constexpr int CircleSize = 6;    // 3 px from the centre each way
constexpr int TriangleSize = 12; // 6 px from the centre each way
constexpr qreal BottomPx = 6;    // keeps the lowest circles clear of the axis line
constexpr qreal SidePx = 10;     // keeps the first and last points clear of the plot's edges
constexpr qreal LabelGapPx = 2;

// Aims for about five ticks, rounded to 1, 2 or 5 times a power of ten. Example: a span of 37
// gives Raw 7.4 and Norm 7.4, so the step is 10. A span of 12 gives Norm 2.4 and a step of 2. A
// non-positive span returns 1 before log10 is taken.
qreal NiceStep(qreal Span)
{
    const qreal Raw = Span / 5;
    if (Raw <= 0)
        return 1;
    const qreal Mag = std::pow(10.0, std::floor(std::log10(Raw)));
    const qreal Norm = Raw / Mag;
    return (Norm < 1.5 ? 1 : Norm < 3 ? 2 : Norm < 7 ? 5 : 10) * Mag;
}

} // namespace

TLiveChart::TLiveChart(QChart *Chart, QObject *Parent) : QObject(Parent), FChart(Chart)
{
    FChart->setBackgroundBrush(Qt::white);
    FChart->setBackgroundRoundness(0);
    FChart->setDropShadowEnabled(false);
    FChart->layout()->setContentsMargins(0, 0, 0, 0); // no grey frame around the white chart
    FChart->setTitle("Hits: amplitude over time (UTC)");
    QFont TitleFont = FChart->titleFont();
    TitleFont.setPointSize(10);
    FChart->setTitleFont(TitleFont);
    FChart->legend()->setAlignment(Qt::AlignBottom);
    FChart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

    FAxisX = new QDateTimeAxis(FChart);
    FAxisX->setFormat("hh:mm:ss");
    FAxisX->setGridLineVisible(false);
    FAxisX->setMinorGridLineVisible(false);
    FChart->addAxis(FAxisX, Qt::AlignBottom);

    FAxisY = new QValueAxis(FChart);
    FAxisY->setTitleText("Amplitude, dB");
    FAxisY->setTickType(QValueAxis::TicksDynamic);
    FAxisY->setTickAnchor(0);
    FAxisY->setLabelFormat("%.0f");
    FChart->addAxis(FAxisY, Qt::AlignLeft);

    // The headroom is given in pixels, so the range depends on the plot's size.
    connect(FChart, &QChart::plotAreaChanged, this, [this] { FitAxes(); });
    connect(FAxisX, &QDateTimeAxis::rangeChanged, this, [this] { PlaceLabels(); });
    connect(FAxisY, &QValueAxis::rangeChanged, this, [this] { PlaceLabels(); });
    // Starts empty, with both axes hidden until Show has points.
    Clear();
}

// Example: a seventh distinct class other than crack and leak gets index 6 % 6 = 0, so it shares
// the first palette colour.
QColor TLiveChart::ClassColor(const QString &ClassText)
{
    if (ClassText.compare(QLatin1String("crack"), Qt::CaseInsensitive) == 0)
        return CrackColor;
    if (ClassText.compare(QLatin1String("leak"), Qt::CaseInsensitive) == 0)
        return LeakColor;
    QStringList &Known = KnownClasses();
    for (int I = 0; I < Known.size(); ++I)
        if (Known[I].compare(ClassText, Qt::CaseInsensitive) == 0)
            return Palette[I % PaletteSize];
    Known << ClassText;
    return Palette[(Known.size() - 1) % PaletteSize];
}

int TLiveChart::KnownClassCount()
{
    return int(KnownClasses().size());
}

QImage TLiveChart::MarkTriangle()
{
    QImage Img(TriangleSize, TriangleSize, QImage::Format_ARGB32_Premultiplied);
    Img.fill(Qt::transparent);
    QPainter P(&Img);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(QPen(Qt::black, 1));
    P.setBrush(Qt::black);
    // The half-pixel inset keeps the antialiased 1 px outline inside the 12 px image. The triangle
    // spans the top edge and points down to the bottom centre.
    P.drawPolygon(
        QPolygonF({{0.5, 0.5}, {TriangleSize - 0.5, 0.5}, {TriangleSize / 2.0, TriangleSize - 0.5}}));
    return Img;
}

qreal TLiveChart::ChartX(const QDateTime &Utc)
{
    // Example: 10:00 UTC on a desktop at UTC+2 is placed at local 10:00, which is 08:00 UTC in
    // epoch terms, so the axis prints 10:00.
    return qreal(QDateTime(Utc.date(), Utc.time(), Qt::LocalTime).toMSecsSinceEpoch());
}

void TLiveChart::Clear()
{
    // The label items are deleted here and FMarks is set to null, because removeAllSeries removes
    // the marks series along with the class series.
    qDeleteAll(FLabels);
    FLabels.clear();
    FLabelPoints.clear();
    FChart->removeAllSeries();
    FMarks = nullptr;
    FMaxDb = 0;
    FHasPoints = false;
    FAxisX->setVisible(false);
    FAxisY->setVisible(false);
}

void TLiveChart::Show(const QList<TEventView> &Rows, const QList<TTestMark> &Marks)
{
    Clear();
    struct TClassSeries
    {
        QScatterSeries *Series;
        QList<QPointF> Points;
    };
    QList<TClassSeries> Classes;
    auto Extend = [this](const QPointF &P) {
        if (!FHasPoints) {
            FMinX = FMaxX = P.x();
            FMinY = FMaxY = P.y();
            FHasPoints = true;
            return;
        }
        FMinX = std::min(FMinX, P.x());
        FMaxX = std::max(FMaxX, P.x());
        FMinY = std::min(FMinY, P.y());
        FMaxY = std::max(FMaxY, P.y());
    };

    for (const TEventView &Hit : Rows) {
        const QDateTime X = TfrmCorvane::UtcToDateTime(Hit.TimeUtc);
        if (!X.isValid())
            continue;
        // Hits are grouped by series name, case-insensitively; the first spelling seen names the
        // series.
        auto It = std::find_if(Classes.begin(), Classes.end(), [&](const TClassSeries &C) {
            return C.Series->name().compare(Hit.ClassText, Qt::CaseInsensitive) == 0;
        });
        if (It == Classes.end()) {
            auto *S = new QScatterSeries;
            S->setName(Hit.ClassText);
            S->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            S->setMarkerSize(CircleSize);
            S->setColor(ClassColor(Hit.ClassText));
            S->setPen(Qt::NoPen);
            Classes.append(TClassSeries{S, {}});
            It = Classes.end() - 1;
        }
        const QPointF P(ChartX(X), Hit.AmplitudeDb);
        It->Points.append(P);
        Extend(P);
        // FMaxDb starts at 0 in Clear, so when every hit is negative the marks sit at 3 dB.
        FMaxDb = std::max(FMaxDb, Hit.AmplitudeDb);
    }

    auto Attach = [this](QScatterSeries *S) {
        FChart->addSeries(S);
        S->attachAxis(FAxisX);
        S->attachAxis(FAxisY);
    };
    for (TClassSeries &C : Classes) {
        C.Series->replace(C.Points);
        Attach(C.Series);
    }

    if (!Marks.isEmpty()) {
        FMarks = new QScatterSeries;
        FMarks->setName("Marks");
        FMarks->setLightMarker(MarkTriangle());
        FMarks->setMarkerSize(TriangleSize);
        FMarks->setColor(Qt::black);
        FMarks->setBorderColor(Qt::black);
        QList<QPointF> Points;
        for (const TTestMark &M : Marks) {
            const QDateTime X = TfrmCorvane::UtcToDateTime(M.TimeUtc);
            if (!X.isValid())
                continue;
            // Marks sit 3 dB above the highest hit: with a 62 dB maximum they are drawn at 65.
            // Extend includes them in the Y range.
            const QPointF P(ChartX(X), FMaxDb + 3);
            Points.append(P);
            Extend(P);
            // Parented to the chart and drawn above the series. PlaceLabels positions it later.
            auto *Label = new QGraphicsSimpleTextItem(M.Text, FChart);
            Label->setBrush(Qt::black);
            Label->setZValue(100);
            FLabels.append(Label);
            FLabelPoints.append(P);
        }
        FMarks->replace(Points);
        Attach(FMarks);
    }

    // The axes are shown only when some hit or mark had a readable time.
    FAxisX->setVisible(FHasPoints);
    FAxisY->setVisible(FHasPoints);
    FitAxes();
}

void TLiveChart::FitAxes()
{
    // FFitting stops re-entry, since setRange can change the plot area, and plotAreaChanged calls
    // FitAxes again.
    if (FFitting || !FHasPoints)
        return;
    FFitting = true;
    // Two passes: the new labels of the first may narrow or widen the plot.
    for (int Pass = 0; Pass < 2; ++Pass) {
        const QRectF Area = FChart->plotArea();
        qreal Lo = FMinY, Hi = FMaxY;
        // A flat range is widened to ±1 dB; below, an X span under 1 ms is widened to ±1 s.
        if (Hi - Lo < 1e-9) {
            Lo -= 1;
            Hi += 1;
        }
        // Example: a 300 px plot with Lo 40 and Hi 70 gives UsableH 266 and PerPxY about 0.113.
        // The range becomes roughly 39.3 to 73.2, and NiceStep(33.8) gives a step of 5. The 10 px
        // floor keeps a tiny plot from dividing by zero or a negative height.
        const qreal UsableH = std::max<qreal>(Area.height() - HeadroomPx - BottomPx, 10);
        const qreal PerPxY = (Hi - Lo) / UsableH;
        const qreal Top = Hi + HeadroomPx * PerPxY, Bottom = Lo - BottomPx * PerPxY;
        FAxisY->setTickInterval(NiceStep(Top - Bottom));
        FAxisY->setRange(Bottom, Top);

        qreal Left = FMinX, Right = FMaxX;
        if (Right - Left < 1) {
            Left -= 1000;
            Right += 1000;
        }
        const qreal PerPxX = (Right - Left) / std::max<qreal>(Area.width() - 2 * SidePx, 10);
        FAxisX->setRange(QDateTime::fromMSecsSinceEpoch(qint64(std::floor(Left - SidePx * PerPxX))),
                         QDateTime::fromMSecsSinceEpoch(qint64(std::ceil(Right + SidePx * PerPxX))));
        // A second pass runs only if the first one changed the plot area.
        if (FChart->plotArea() == Area)
            break;
    }
    FFitting = false;
    // Labels are placed once more, after the final ranges are set.
    PlaceLabels();
}

void TLiveChart::PlaceLabels()
{
    if (!FMarks)
        return;
    const QRectF Area = FChart->plotArea();
    for (int I = 0; I < FLabels.size(); ++I) {
        QGraphicsSimpleTextItem *Label = FLabels[I];
        const QPointF At = FChart->mapToPosition(FLabelPoints[I], FMarks);
        const QRectF Box = Label->boundingRect();
        // Centres the text above the triangle: the triangle's top is 6 px above the point, then
        // there is a 2 px gap.
        Label->setPos(At.x() - Box.width() / 2, At.y() - TriangleSize / 2.0 - LabelGapPx - Box.height());
        // A label is hidden while its mark is outside the plot or the plot area is empty.
        Label->setVisible(!Area.isEmpty() && Area.contains(At));
    }
}
