/*
 * Tests the live chart panel of the tests tab. The areas covered are zoom, pan and fit of the time
 * plots, hovering and clicking hits, selection kept across reloads, picture and CSV export, the
 * plot choice kept in the settings file, loading the whole test and its failure paths, empty
 * plots, and hit-list column widths. TChartWindow queues a test and its hits on the recording
 * server, opens the window and fixes its size. It then converts data coordinates to viewport
 * pixels through the chart's current view range and plot area, so that mouse and wheel events land
 * on chosen hits. The parameterised TExport suite repeats the save-dialog checks for each export
 * button and plot kind.
 */
#include "ChartView.h"
#include "GermanTexts.h"
#include "HitPlots.h"
#include "LiveChart.h"
#include "RecordedWindow.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QItemSelectionModel>
#include <QStatusBar>
#include <QToolButton>
#include <QFile>
#include <QGraphicsEllipseItem>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QWheelEvent>

namespace {

using wire::SecondHits;

class TChartWindow : public TRecordedWindow
{
protected:
    // Queues test 42 as running, with Count hits and optional marks, then opens the window. It
    // fixes the window size so the plot geometry is known, and pumps events so the layout is done
    // before any pixel arithmetic.
    void OpenWith(int Count, const QJsonArray &Marks = {})
    {
        const QJsonObject T = wire::Test(42, "running", Count, 90);
        PushList({T}, T, SecondHits(Count), Marks);
        Open();
        Window->resize(1180, 720);
        Pump();
    }

    TLiveChart *Live() const { return Window->tsTests->pnlLive->LiveChart(); }
    QWidget *Viewport() const { return Window->tsTests->pnlLive->FChartView->viewport(); }

    // Where a value point of the time plots lands in the chart view's viewport.
    QPoint At(double Ms, double Y) const
    {
        // The mapping is linear: x is the share (Ms - left) / width of the plot area's width. y is
        // inverted, so a value at the range's bottom() edge, its largest y, lands on the plot
        // area's top. A time in the middle of the view range lands in the middle of the plot area.
        // The point then goes through scene coordinates into the view.
        QChart *C = Live()->Chart();
        const QRectF R = Live()->ViewRange();
        const QRectF A = C->plotArea();
        const QPointF P(A.left() + (Ms - R.left()) * A.width() / R.width(),
                        A.top() + (R.bottom() - Y) * A.height() / R.height());
        return Window->tsTests->pnlLive->FChartView->mapFromScene(C->mapToScene(P));
    }
    // Turns shares of the plot area, measured from its top-left corner, into a viewport point.
    // 0.5, 0.5 is the plot's centre.
    QPoint PlotPoint(double XShare, double YShare) const
    {
        const QRectF A = Live()->Chart()->plotArea();
        return Window->tsTests->pnlLive->FChartView->mapFromScene(Live()->Chart()->mapToScene(
            QPointF(A.left() + XShare * A.width(), A.top() + YShare * A.height())));
    }

    void Wheel(QPoint Pos, int Notches, Qt::KeyboardModifiers Mods = Qt::NoModifier)
    {
        // 120 units of angle delta are one wheel notch. The event is sent straight to the
        // viewport, with the pointer position mapped to global coordinates.
        QWheelEvent E(Pos, Viewport()->mapToGlobal(Pos), QPoint(), QPoint(0, 120 * Notches), Qt::NoButton,
                      Mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Viewport(), &E);
    }

    // Converts a UTC text to the milliseconds used on the chart's time axis.
    static qint64 Ms(const char *Utc) { return UtcTextToMs(QString::fromLatin1(Utc)); }
};

} // namespace

TEST_F(TChartWindow, AZoomStaysWhereThePersonPutItAcrossReloadsUntilTheyFit)
{
    OpenWith(60);
    const QRectF Fitted = Live()->ViewRange();
    EXPECT_FALSE(Live()->Zoomed());

    // Drag a rectangle over the middle of the plot.
    QTest::mousePress(Viewport(), Qt::LeftButton, {}, PlotPoint(0.25, 0.2));
    QTest::mouseMove(Viewport(), PlotPoint(0.5, 0.6));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, PlotPoint(0.5, 0.6));
    // The drag spans shares 0.25 to 0.5 across, so the new width is about a quarter of the fitted
    // one, starting a quarter of the way in, within a fiftieth of the width. Down, it spans 0.2 to
    // 0.6, so the height falls below half.
    ASSERT_TRUE(Live()->Zoomed());
    const QRectF Zoomed = Live()->ViewRange();
    EXPECT_NEAR(Zoomed.width(), Fitted.width() / 4, Fitted.width() / 50);
    EXPECT_NEAR(Zoomed.left(), Fitted.left() + Fitted.width() / 4, Fitted.width() / 50);
    EXPECT_LT(Zoomed.height(), Fitted.height() / 2);

    // New hits arrive: the view does not move.
    PushLive(wire::Test(42, "running", 90, 90), SecondHits(90));
    Window->tsTests->LoadLive();
    Settle();
    // Exact equality: a reload with more hits must leave a zoomed view untouched.
    EXPECT_EQ(Live()->ViewRange(), Zoomed);
    EXPECT_TRUE(Live()->Zoomed());

    // The wheel zooms the time axis around the pointer; with Ctrl the amplitude axis.
    const QPoint Pointer = PlotPoint(0.5, 0.5);
    Wheel(Pointer, 1);
    QRectF R = Live()->ViewRange();
    // One notch scales the width by 0.8. With the pointer at the centre, the centre time moves by
    // less than the milliseconds one pixel covers.
    EXPECT_NEAR(R.width(), Zoomed.width() * 0.8, 1);
    const double MsPerPx = Zoomed.width() / Live()->Chart()->plotArea().width();
    EXPECT_NEAR(R.center().x(), Zoomed.center().x(), MsPerPx) << "the time under the pointer stays under it";
    EXPECT_EQ(R.height(), Zoomed.height());
    Wheel(Pointer, 1, Qt::ControlModifier);
    // With Ctrl, only the amplitude range shrinks by 0.8, and the time range keeps its width.
    EXPECT_NEAR(Live()->ViewRange().height(), Zoomed.height() * 0.8, 1e-6);
    EXPECT_NEAR(Live()->ViewRange().width(), R.width(), 1e-6);

    // The middle button pans: the content follows the pointer to the right, so earlier times show.
    R = Live()->ViewRange();
    QTest::mousePress(Viewport(), Qt::MiddleButton, {}, Pointer);
    QTest::mouseMove(Viewport(), Pointer + QPoint(40, 0));
    QTest::mouseRelease(Viewport(), Qt::MiddleButton, {}, Pointer + QPoint(40, 0));
    // Dragging 40 px to the right shows earlier times while the width stays the same.
    EXPECT_LT(Live()->ViewRange().left(), R.left());
    EXPECT_NEAR(Live()->ViewRange().width(), R.width(), 1e-6);

    // A double-click fits everything again, and from then on the view follows the test.
    QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, Pointer);
    EXPECT_FALSE(Live()->Zoomed());
    // After the fit, the range covers the first and last hit, and once the view follows the test,
    // a reload with more hits pushes the right edge later.
    EXPECT_LE(Live()->ViewRange().left(), double(Ms("2025-05-01T10:00:00.250")));
    EXPECT_GE(Live()->ViewRange().right(), double(Ms("2025-05-01T10:01:29.250")));
    PushLive(wire::Test(42, "running", 120, 90), SecondHits(120));
    Window->tsTests->LoadLive();
    Settle();
    EXPECT_GE(Live()->ViewRange().right(), double(Ms("2025-05-01T10:01:59.250")));
}

TEST_F(TChartWindow, ShiftDragPansAndHomeFits)
{
    OpenWith(60);
    const QRectF Fitted = Live()->ViewRange();
    const QPoint From = PlotPoint(0.5, 0.5);
    // A left drag with Shift pans instead of zooming. Moving 50 px to the left brings later times
    // into view and counts as a zoom.
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::ShiftModifier, From);
    QTest::mouseMove(Viewport(), From - QPoint(50, 0));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::ShiftModifier, From - QPoint(50, 0));
    EXPECT_GT(Live()->ViewRange().left(), Fitted.left());
    EXPECT_TRUE(Live()->Zoomed());
    // Home reaches the chart view only when it has focus, and it restores exactly the first fit.
    Window->tsTests->pnlLive->FChartView->setFocus();
    QTest::keyClick(Window->tsTests->pnlLive->FChartView, Qt::Key_Home);
    EXPECT_FALSE(Live()->Zoomed());
    EXPECT_EQ(Live()->ViewRange(), Fitted);
}

TEST_F(TChartWindow, AnotherTestStartsFittedEvenAfterAZoom)
{
    const QJsonObject A = wire::Test(42, "running", 60, 90), B = wire::Test(43, "stopped", 5, 60);
    PushList({A, B}, A, SecondHits(60));
    Open();
    // Halves the time range around the plot's centre, as a wheel notch would.
    Live()->ZoomAt(Live()->Chart()->plotArea().center(), 0.5, Qt::Horizontal);
    ASSERT_TRUE(Live()->Zoomed());
    // Test 43's hits are queued before the selection changes, so the reload that selection
    // triggers has its answer.
    PushLive(B, SecondHits(5, 600));
    Window->tsTests->lvTests->selectionModel()->select(Window->tsTests->lvTests->model()->index(1, 0),
                                                       QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    Settle();
    EXPECT_FALSE(Live()->Zoomed());
    EXPECT_LE(Live()->ViewRange().left(), double(Ms("2025-05-01T10:10:00.250")));
}

// The desktop's tooltip request that follows each move must not take down a hit's values, on the first
// hit pointed at nor on the next one the pointer moves straight to.
TEST_F(TChartWindow, MovingStraightFromHitToHitKeepsShowingTheValues)
{
    OpenWith(30);
    QToolTip::hideText();
    // The pointer goes from row 7 straight to row 8 and then row 12, without passing over empty
    // plot in between.
    for (int Row : {7, 8, 12}) {
        const TEventView &Hit = Live()->Hits().Rows[Row];
        const QPoint P = At(double(Ms(Hit.TimeUtc.toLatin1().constData())), Hit.AmplitudeDb);
        // Precondition: the computed point really lies on that row's hit, so any failure below
        // concerns the tooltip and not the geometry.
        ASSERT_EQ(
            Live()->HitAt(Live()->Chart()->mapFromScene(Window->tsTests->pnlLive->FChartView->mapToScene(P))),
            Row);
        QTest::mouseMove(Viewport(), P);
        // Sends the tooltip help event the desktop would send after a move.
        QHelpEvent Ask(QEvent::ToolTip, P, Viewport()->mapToGlobal(P));
        QApplication::sendEvent(Viewport(), &Ask);
        QTest::qWait(400); // a tooltip taken down goes after 300 ms
        const QString Expected = hitplots::HitText(Hit, Live()->Hits().Ms[size_t(Row)]);
        // The hover text is built the same way as hitplots::HitText gives for the hit and its time
        // on the axis.
        EXPECT_EQ(Window->tsTests->pnlLive->PlotView()->HoverText(), Expected) << Row;
        EXPECT_TRUE(QToolTip::isVisible()) << Row;
        EXPECT_EQ(QToolTip::text(), Expected) << Row;
    }
    QToolTip::hideText();
}

TEST_F(TChartWindow, PointingAtAHitShowsItsValuesAndClickingItSelectsItsRow)
{
    OpenWith(30);
    const TEventView &Hit = Live()->Hits().Rows[7]; // the list's eighth row
    const QPoint P = At(double(Ms(Hit.TimeUtc.toLatin1().constData())), Hit.AmplitudeDb);

    // Two pixels right and one up still counts as pointing at the hit.
    QTest::mouseMove(Viewport(), P + QPoint(2, -1));
    // The hover text starts with the time, taken as the twelve characters from position 11 of the
    // stored UTC text, then the channel and the class.
    EXPECT_TRUE(Window->tsTests->pnlLive->PlotView()->HoverText().startsWith(
        QStringLiteral("2025-05-01 %1 UTC\nChannel %2, %3")
            .arg(Hit.TimeUtc.mid(11, 12))
            .arg(Hit.Channel)
            .arg(Hit.ClassText)))
        << Window->tsTests->pnlLive->PlotView()->HoverText().toStdString();
    // Near the plot's bottom-left corner, over no hit, the hover text is cleared.
    QTest::mouseMove(Viewport(), PlotPoint(0.01, 0.99)); // over no hit
    EXPECT_EQ(Window->tsTests->pnlLive->PlotView()->HoverText(), "");

    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, P);
    // Clicking a hit selects the list row with the same index as the hit in Hits().Rows and
    // highlights that index.
    EXPECT_EQ(SelectedRow(Window->tsTests->pnlLive->lvEvents), 7);
    EXPECT_EQ(Live()->Highlighted(), 7);

    // Selecting a row rings its point; the ring goes when nothing is selected.
    Window->tsTests->pnlLive->lvEvents->setCurrentItem(Window->tsTests->pnlLive->lvEvents->topLevelItem(20));
    ASSERT_EQ(Live()->Highlighted(), 20);
    const TEventView &Other = Live()->Hits().Rows[20];
    const QPoint Ring =
        Window->tsTests->pnlLive->FChartView->mapFromScene(Live()->HighlightRing()->scenePos());
    EXPECT_TRUE(Live()->HighlightRing()->isVisible());
    EXPECT_LE(
        (Ring - At(double(Ms(Other.TimeUtc.toLatin1().constData())), Other.AmplitudeDb)).manhattanLength(),
        2);
    Window->tsTests->pnlLive->lvEvents->clearSelection();
    EXPECT_FALSE(Live()->HighlightRing()->isVisible());
}

TEST_F(TChartWindow, TheSelectedHitStaysSelectedAcrossAReload)
{
    OpenWith(30);
    Window->tsTests->pnlLive->lvEvents->setCurrentItem(Window->tsTests->pnlLive->lvEvents->topLevelItem(4));
    const QString Time = Window->tsTests->pnlLive->lvEvents->topLevelItem(4)->text(0);
    // Two newer hits come first in the list, so the row that was 4 becomes 6. The selection
    // follows the same hit, checked through its time in column 0.
    PushLive(wire::Test(42, "running", 32, 90), SecondHits(32)); // two newer hits on top
    Window->tsTests->LoadLive();
    Settle();
    ASSERT_EQ(SelectedRow(Window->tsTests->pnlLive->lvEvents), 6);
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItem(6)->text(0), Time);
    EXPECT_EQ(Live()->Highlighted(), 6);
}

namespace {

// One export case: the button's object name, the plot shown, the default file name the save dialog
// must offer, and the file's leading bytes.
struct TExportCase
{
    const char *Button;
    TPlotKind Plot;
    const char *DefaultName;
    const char *Starts; // the file's first bytes
};

// Runs the chart fixture once for each TExportCase value.
class TExport : public TChartWindow, public ::testing::WithParamInterface<TExportCase>
{
};

} // namespace

TEST_P(TExport, SavesThroughTheFileDialogUnderASensibleName)
{
    const TExportCase &C = GetParam();
    OpenWith(12);
    // Chooses the plot by its key, stored as the combo box's item data.
    Window->tsTests->pnlLive->cbPlot->setCurrentIndex(
        Window->tsTests->pnlLive->cbPlot->findData(PlotKey(C.Plot)));
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("out");
    auto *Button = Window->tsTests->pnlLive->findChild<QPushButton *>(QString::fromLatin1(C.Button));
    ASSERT_NE(Button, nullptr);

    // No file name is queued, so the save dialog counts as cancelled and nothing may be written.
    Button->click(); // cancelled: nothing written
    Settle();
    EXPECT_FALSE(QFile::exists(Path));
    Seam.QueueFileName(Path);
    Button->click();
    Settle();
    // Both dialogs were offered the same default name, the cancelled one included.
    EXPECT_EQ(Seam.SaveDefaults, QStringList({C.DefaultName, C.DefaultName}));
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QByteArray Bytes = F.readAll();
    EXPECT_TRUE(Bytes.startsWith(C.Starts)) << Bytes.left(40).toStdString();
    // A picture to paste into a report: wide by default, and naming its test.
    if (QByteArray(C.Button) == "btnExportPng") {
        const QImage Img = QImage::fromData(Bytes, "PNG");
        // A PNG at the default size is 1600 by 900.
        EXPECT_EQ(Img.size(), QSize(1600, 900));
    }
    if (QByteArray(C.Button) == "btnExportSvg") {
        EXPECT_TRUE(Bytes.contains("<svg"));
        EXPECT_TRUE(Bytes.contains("viewBox=\"0 0 1600 900\"")) << Bytes.left(600).toStdString();
        EXPECT_TRUE(Bytes.contains("Test 42 Title 42: ")) << "no test id and title in the drawing";
    }
    EXPECT_TRUE(Seam.Boxes.isEmpty());
    // A successful save is reported in the status bar and shows no box.
    EXPECT_TRUE(StatusBar().startsWith("Saved ")) << StatusBar().toStdString();

    // A folder that cannot be written: the reason, and the old file untouched.
    Seam.QueueFileName(Dir.filePath("missing/folder/out"));
    Button->click();
    Settle();
    // A folder that does not exist yields exactly one error, starting "Could not save".
    ASSERT_EQ(Seam.Texts(TUserSeam::TBoxKind::Error).size(), 1);
    EXPECT_TRUE(Seam.Texts(TUserSeam::TBoxKind::Error).first().startsWith("Could not save "));
}

// The cases cover the hit CSV, PNG pictures of two different plots, and an SVG of the
// distribution. Each default name joins the test id with what was saved.
INSTANTIATE_TEST_SUITE_P(
    Files, TExport,
    ::testing::Values(
        TExportCase{"btnExportCsv", TPlotKind::Amplitude, "Test_42_hits.csv", "Time (UTC),Channel"},
        TExportCase{"btnExportPng", TPlotKind::Amplitude, "Test_42_amplitude.png", "\x89PNG"},
        TExportCase{"btnExportPng", TPlotKind::Rate, "Test_42_rate.png", "\x89PNG"},
        TExportCase{"btnExportSvg", TPlotKind::Distribution, "Test_42_distribution.svg", "<?xml"}));

// Each size offered gives a picture of that size, drawn afresh (not the on-screen chart enlarged), with
// the test's id and title in it.
TEST_F(TChartWindow, ThePicturesComeAtTheChosenSizeWithTheTestNamed)
{
    OpenWith(40);
    QTemporaryDir Dir;
    // At least three sizes are offered, with 1600 by 900 chosen first.
    ASSERT_GE(Window->tsTests->pnlLive->cbExportSize->count(), 3);
    EXPECT_EQ(Window->tsTests->pnlLive->cbExportSize->currentData().toSize(), QSize(1600, 900));
    // The on-screen chart is grabbed once. Each saved picture, scaled down to its size, must
    // differ from it, which shows the picture was drawn afresh.
    const QImage Screen = Window->tsTests->pnlLive->FChartView->grab().toImage();
    for (int I = 0; I < Window->tsTests->pnlLive->cbExportSize->count(); ++I) {
        const QSize Size = Window->tsTests->pnlLive->cbExportSize->itemData(I).toSize();
        SCOPED_TRACE(Window->tsTests->pnlLive->cbExportSize->itemText(I).toStdString());
        EXPECT_GE(Size.width(), 1600);
        Window->tsTests->pnlLive->cbExportSize->setCurrentIndex(I);
        const QString Path = Dir.filePath(QString("p%1.png").arg(I));
        Seam.QueueFileName(Path);
        Window->tsTests->pnlLive->btnExportPng->click();
        Settle();
        const QImage Img(Path);
        ASSERT_EQ(Img.size(), Size);
        // The title stands in the top tenth of the picture: some dark ink there.
        int Ink = 0;
        // Counts pixels darker than gray 100 in the top tenth, sampling every second column. At
        // 1600 by 900, that is 90 rows of 800 samples, of which more than 50 must be dark.
        for (int Y = 0; Y < Size.height() / 10; ++Y)
            for (int X = 0; X < Size.width(); X += 2)
                Ink += qGray(Img.pixel(X, Y)) < 100 ? 1 : 0;
        EXPECT_GT(Ink, 50);
        EXPECT_NE(Img.scaled(Screen.size()), Screen.convertToFormat(Img.format()));
    }
    EXPECT_TRUE(Seam.Boxes.isEmpty());
}

// With only the newest hits listed, the cumulative count starts from the hits before them.
TEST_F(TChartWindow, TheCumulativePlotOfTheNewestHitsStartsAtTheCountBeforeThem)
{
    // The test reports 1000 hits, but only the newest 30 are listed. The cumulative line therefore
    // starts at 1000 - 30 = 970 and ends at 1000.
    const QJsonObject T = wire::Test(42, "running", 1000, 90);
    PushList({T}, T, SecondHits(30));
    Open();
    Window->resize(1180, 720);
    Pump();
    Window->tsTests->pnlLive->cbPlot->setCurrentIndex(
        Window->tsTests->pnlLive->cbPlot->findData(PlotKey(TPlotKind::Cumulative)));
    Settle();
    QLineSeries *All = nullptr;
    for (QAbstractSeries *S : Live()->Chart()->series())
        if (S->name() == "All hits")
            All = qobject_cast<QLineSeries *>(S);
    ASSERT_NE(All, nullptr);
    ASSERT_GT(All->count(), 2);
    EXPECT_EQ(All->at(0).y(), 970);
    EXPECT_EQ(All->at(All->count() - 1).y(), 1000);
}

TEST_F(TChartWindow, TheCsvHoldsTheListedHitsWithADotInAGermanSession)
{
    QTemporaryDir Dir;
    {
        const TGermanTexts German; // German texts and number formats
        const QJsonObject T = wire::Test(42, "stopped", 2, 90);
        PushList({T}, T,
                 {wire::Hit("2025-05-01 10:00:09.25", "crack", 71.26, 3), wire::Hit("bad time", "leak", 50)});
        Open();
        Seam.QueueFileName(Dir.filePath("hits.csv"));
        Window->tsTests->pnlLive->btnExportCsv->click();
        Settle();
    }
    // The list keeps what it was built with under the German session: a comma and one decimal, so
    // 71.26 shows as 71,3, and German captions. The CSV kept full values with a dot and English
    // headers.
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItem(0)->text(4), "71,3"); // the list speaks German
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->headerItem()->text(1), "Kan.");
    EXPECT_EQ(Seam.SaveDefaults, QStringList({"Test_42_hits.csv"}));
    QFile F(Dir.filePath("hits.csv"));
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    EXPECT_EQ(F.readAll(),
              QByteArray("Time (UTC),Channel,Class,Probability,Amplitude (dB),Peak frequency (kHz),"
                         "Rise time (us),Duration (us)\r\n"
                         "2025-05-01T10:00:09.250Z,3,crack,0.8751,71.26,151.26,42.6,1234.4\r\n"
                         "bad time,1,leak,0.8751,50,151.26,42.6,1234.4\r\n"));
}

TEST_F(TChartWindow, ThePlotChoiceIsRememberedInTheSettingsFile)
{
    OpenWith(12);
    EXPECT_EQ(Live()->Plot(), TPlotKind::Amplitude); // the default
    // The plot is chosen by its settings key, which is the item data.
    Window->tsTests->pnlLive->cbPlot->setCurrentIndex(Window->tsTests->pnlLive->cbPlot->findData("rate"));
    EXPECT_EQ(Live()->Plot(), TPlotKind::Rate);
    // The choice is in the ini file at once, under View/Plot.
    QSettings Ini(SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(Ini.value("View/Plot").toString(), "rate");
    EXPECT_FALSE(Ini.value("Server/Url").toString().isEmpty()) << "the window's own keys are kept";

    struct TCase
    {
        const char *Stored;
        TPlotKind Expected;
    };
    // A stored value is trimmed and matched regardless of letter case, as " Distribution " shows.
    // An unknown or empty value falls back to the amplitude plot.
    for (const TCase &C :
         {TCase{"channels", TPlotKind::PerChannel}, TCase{" Distribution ", TPlotKind::Distribution},
          TCase{"bogus", TPlotKind::Amplitude}, TCase{"", TPlotKind::Amplitude}}) {
        {
            QSettings W(SettingsPath(), QSettings::IniFormat);
            W.setValue("View/Plot", C.Stored);
        }
        // A new window reads the stored plot at construction, before any test is opened.
        TfrmCorvane Second;
        EXPECT_EQ(Second.tsTests->pnlLive->LiveChart()->Plot(), C.Expected) << C.Stored;
        EXPECT_EQ(Second.tsTests->pnlLive->cbPlot->currentData().toString(), PlotKey(C.Expected)) << C.Stored;
    }
}

TEST_F(TChartWindow, TheWholeTestFeedsThePlotsWhileTheListKeepsItsNewest)
{
    const QJsonObject T = wire::Test(42, "running", 500, 90);
    // The test reports 500 hits, but the list receives only its newest 300, the ones given start
    // 200 by SecondHits, plus one mark.
    PushList({T}, T, SecondHits(300, 200), {wire::Mark(1, "2025-05-01T10:00:30", "start")});
    Open();
    // Clears the recorded requests so that Calls shows only the whole-test request.
    ClearRequests();
    Push(TRecordingServer::Json(wire::List(SecondHits(500))));
    Window->tsTests->pnlLive->btnWholeTest->click();
    Settle();
    // The limit is the largest 32-bit int, 2147483647, which asks for every hit of the test.
    EXPECT_EQ(Calls(), QStringList({"GET /LabTests/Events/?TestId=42&Limit=2147483647"}));
    EXPECT_TRUE(Window->tsTests->pnlLive->WholeTestShown());
    EXPECT_EQ(Live()->Hits().Rows.size(), 500);
    // The plots hold all 500 hits while the list keeps its 300 rows.
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItemCount(), 300);
    EXPECT_EQ(Window->tsTests->pnlLive->lblChartInfo->text(),
              QStringLiteral("All %1 hits").arg(QLocale().toString(500)));
    EXPECT_TRUE(StatusBar().contains("500")) << StatusBar().toStdString();

    // The live reload refreshes the list and the marks, not the whole set.
    PushLive(wire::Test(42, "running", 502, 90), SecondHits(300, 202),
             {wire::Mark(1, "2025-05-01T10:00:30", "start"), wire::Mark(2, "2025-05-01T10:05:00", "hold")});
    Window->tsTests->LoadLive();
    Settle();
    // The live reload keeps the 500 plotted hits and updates the marks to two, while the list's
    // top row becomes the newest hit.
    EXPECT_EQ(Live()->Hits().Rows.size(), 500);
    EXPECT_EQ(Live()->MarkLabels().size(), 2);
    EXPECT_EQ(Window->tsTests->pnlLive->lvEvents->topLevelItem(0)->text(0), "2025-05-01T10:08:21.250");

    // A click on a hit older than the list's newest 300 rings it and says why no row is selected.
    const TEventView &Old = Live()->Hits().Rows[450];
    QTest::mouseClick(Viewport(), Qt::LeftButton, {},
                      At(double(Ms(Old.TimeUtc.toLatin1().constData())), Old.AmplitudeDb));
    // Hit 450 of 500 lies outside the listed 300, so it is highlighted but no row is selected.
    EXPECT_EQ(Live()->Highlighted(), 450);
    EXPECT_EQ(SelectedRow(Window->tsTests->pnlLive->lvEvents), -1);
    EXPECT_TRUE(StatusBar().startsWith("That hit is older")) << StatusBar().toStdString();

    // Pressing again loads it afresh.
    Push(TRecordingServer::Json(wire::List(SecondHits(502))));
    Window->tsTests->pnlLive->btnWholeTest->click();
    Settle();
    EXPECT_EQ(Live()->Hits().Rows.size(), 502);
}

TEST_F(TChartWindow, AWholeTestLoadThatFailsOrIsOvertakenLeavesTheViewAsItWas)
{
    const QJsonObject A = wire::Test(42, "running", 50, 90), B = wire::Test(43, "stopped", 5, 60);
    PushList({A, B}, A, SecondHits(50));
    Open();

    // A server error is shown as a warning carrying the server's message. The view keeps its 50
    // listed hits and is not marked as whole.
    Push(wire::Error(500, "database is locked"));
    Window->tsTests->pnlLive->btnWholeTest->click();
    Settle();
    EXPECT_EQ(Seam.Texts(TUserSeam::TBoxKind::Warning), QStringList({"database is locked"}));
    EXPECT_FALSE(Window->tsTests->pnlLive->WholeTestShown());
    EXPECT_EQ(Live()->Hits().Rows.size(), 50);

    // Cancelled while under way (the answer held back, then Esc): nothing is shown.
    TScriptedAnswer Held = TRecordingServer::Json(wire::List(SecondHits(80)));
    Held.Mode = TScriptedAnswer::TMode::Stall;
    Held.StallMs = 0; // until the client goes away
    Push(Held);
    Window->tsTests->pnlLive->btnWholeTest->click();
    // Waits until the cancel button shows, meaning the call is under way. The window is then made
    // active so that Escape reaches it.
    ASSERT_TRUE(WaitUntil([&] { return Window->btnCancelCall->isVisible(); }));
    QApplication::setActiveWindow(Window.get());
    QTest::keyClick(Window.get(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(StatusBar(), "Cancelled: nothing was changed.");
    EXPECT_FALSE(Window->tsTests->pnlLive->WholeTestShown());
    EXPECT_EQ(Live()->Hits().Rows.size(), 50);
    // The info label returns to describing the newest listed hits.
    EXPECT_EQ(Window->tsTests->pnlLive->lblChartInfo->text(), "Newest 50 hits");

    // Another test selected while the answer is on its way: dropped, the other test's hits stay.
    Push(TRecordingServer::Json(
        wire::List(SecondHits(80)))); // the whole of test 42, answered after the reselect
    PushLive(B, SecondHits(5, 600));
    // The other test is selected right after the click, before any Settle, so the whole-test
    // answer for test 42 arrives after the reselection.
    Window->tsTests->pnlLive->btnWholeTest->click();
    Window->tsTests->lvTests->selectionModel()->select(Window->tsTests->lvTests->model()->index(1, 0),
                                                       QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    Settle();
    // Test 43 is shown, and the late answer for 42 neither replaces its 5 hits nor reports itself
    // in the status bar.
    EXPECT_EQ(Window->tsTests->pnlLive->TestId(), 43);
    EXPECT_FALSE(StatusBar().startsWith("Test 42: all")) << StatusBar().toStdString();
    EXPECT_FALSE(Window->tsTests->pnlLive->WholeTestShown());
    EXPECT_EQ(Live()->Hits().Rows.size(), 5);

    // The current load for the shown test is taken.
    Push(TRecordingServer::Json(wire::List(SecondHits(80))));
    Window->tsTests->pnlLive->btnWholeTest->click();
    Settle();
    EXPECT_TRUE(Window->tsTests->pnlLive->WholeTestShown());
    EXPECT_EQ(Live()->Hits().Rows.size(), 80);
}

TEST_F(TChartWindow, AnEmptyTestShowsEmptyPlotsWithTheirAxes)
{
    const QJsonObject T = wire::Test(42, "running", 0, 0);
    PushList({T}, T);
    Open();
    // For every plot kind of a test with no hits, both axes must show, and no point may rise above
    // 0.5.
    for (TPlotKind Kind : AllPlots) {
        Window->tsTests->pnlLive->cbPlot->setCurrentIndex(
            Window->tsTests->pnlLive->cbPlot->findData(PlotKey(Kind)));
        Pump(1);
        int Visible = 0;
        for (QAbstractAxis *A : Live()->Chart()->axes())
            Visible += A->isVisible() ? 1 : 0;
        EXPECT_EQ(Visible, 2) << PlotKey(Kind).toStdString();
        int Points = 0;
        for (QAbstractSeries *S : Live()->Chart()->series())
            if (auto *X = qobject_cast<QXYSeries *>(S))
                for (const QPointF &P : X->points())
                    Points += P.y() > 0.5 ? 1 : 0; // a bar or step above the floor
        EXPECT_EQ(Points, 0) << PlotKey(Kind).toStdString();
    }
    EXPECT_TRUE(Seam.Boxes.isEmpty());
}

TEST_F(TChartWindow, EveryHitsListColumnShowsItsWidestContentWithTheScrollBarShowing)
{
    const QJsonObject T = wire::Test(42, "running", 300, 90);
    QJsonArray Wide;
    // Three hundred hits with the widest values make the columns wide and force the vertical
    // scroll bar to show.
    for (int I = 0; I < 300; ++I) {
        QJsonObject H = wire::Hit("2025-12-31T23:59:59.999Z", "noise", 100.04, 888);
        H["PeakKHz"] = 1000.04;
        H["RiseUs"] = 10000;
        H["DurationUs"] = 100000;
        Wide.append(H);
    }
    PushList({T}, T, Wide);
    Open();
    Window->resize(1180, 720);
    Pump();
    QTreeWidget *L = Window->tsTests->pnlLive->lvEvents;
    ASSERT_TRUE(L->verticalScrollBar()->isVisible());
    QTreeWidgetItem *Item = L->topLevelItem(0);
    for (int C = 0; C < L->columnCount(); ++C) {
        const int Text = L->fontMetrics().horizontalAdvance(Item->text(C));
        // Each column is at least 6 px wider than both its widest cell text and its caption.
        EXPECT_GE(L->header()->sectionSize(C), Text + 6) << Item->text(C).toStdString();
        EXPECT_GE(L->header()->sectionSize(C),
                  L->header()->fontMetrics().horizontalAdvance(L->headerItem()->text(C)) + 6);
    }
    const int Last = L->columnCount() - 1;
    // The last column ends inside the viewport, even with the scroll bar taking room.
    EXPECT_LE(L->header()->sectionViewportPosition(Last) + L->header()->sectionSize(Last),
              L->viewport()->width())
        << "the last column is cut";
}

// The hits list's widths remembered from an English session still show each German caption whole.
TEST_F(TChartWindow, TheHitsListsGermanCaptionsFitTheWidthsAnEnglishSessionLeft)
{
    OpenWith(12);
    // Closing stores the column widths, and the reset destroys this window before the German one
    // is built.
    Window->close(); // remembers the columns' widths
    Window.reset();
    const TGermanTexts German;
    TfrmCorvane Second;
    Second.show();
    Pump();
    QTreeWidget *L = Second.tsTests->pnlLive->lvEvents;
    ASSERT_EQ(L->headerItem()->text(1), "Kan.");
    // Each section is at least its size hint, so every German caption shows whole despite the
    // stored English widths.
    for (int C = 0; C < L->columnCount(); ++C)
        EXPECT_GE(L->header()->sectionSize(C), L->header()->sectionSizeHint(C))
            << L->headerItem()->text(C).toStdString();
    // The list takes the room its wider columns need from the chart.
    const int Last = L->columnCount() - 1;
    EXPECT_LE(L->header()->sectionViewportPosition(Last) + L->header()->sectionSize(Last),
              L->viewport()->width())
        << "the last column is cut";
}
