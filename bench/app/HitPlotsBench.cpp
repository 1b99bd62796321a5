// Prints figures for the live view's whole-test analysis against a real demo server on loopback:
//   1. one test of 200 000 hits loaded and decoded (the bare Events call), prepared for the plots,
//      and drawn; and LoadWholeTest from the click to the painted chart;
//   2. frames per second of a scripted zoom and pan sequence over those hits, per time-based plot;
//   3. the CSV export of all of them;
//   4. the same answer served at once by the recording server: the client's own share of the load.
// The hits are written straight into the demo's SQLite file while it runs.
//
// With "--shots FOLDER" it measures nothing: it saves the window, light, dark and in German, and every plot
// as PNG pictures of that test into FOLDER (for the documentation).
#include "../BenchUsage.h"
#include "BenchSupport.h"
#include "WholeTestSeed.h"
#include "ChartView.h"
#include "CorvaneDialogs.h"
#include "CorvaneMain.h"
#include "ListViews.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UtcText.h"
#include "DemoServer.h"
#include "HitPlots.h"
#include "Language.h"
#include "LiveChart.h"
#include "RecordingServer.h"
#include "UserSeam.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QXYSeries>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPalette>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace wholetest;

// Prints a double in the shortest form that reads back as the same value; to_chars writes no
// terminating NUL, so the string is cut at R.ptr, and 32 bytes hold any such form.
std::string Number(double V)
{
    char Buf[32];
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    return std::string(Buf, R.ptr);
}

// The Events answer as the lab server writes it: newest first.
std::string EventsBody(const std::vector<THitRow> &Rows)
{
    // Rows are walked backwards, so the last row of Rows is the first object in "value"; the
    // reserve is a rough 170 bytes per hit, so the string grows without repeated reallocation.
    std::string B = "{\"value\":[";
    B.reserve(Rows.size() * 170);
    for (auto It = Rows.rbegin(); It != Rows.rend(); ++It) {
        if (It != Rows.rbegin())
            B += ',';
        B += "{\"TimeUtc\":\"" + It->Time + "\",\"Channel\":" + std::to_string(It->Channel) +
             ",\"ClassText\":\"" + It->Class + "\",\"Probability\":" + Number(It->Probability) +
             ",\"AmplitudeDb\":" + Number(It->Amplitude) + ",\"PeakKHz\":" + Number(It->PeakKHz) +
             ",\"RiseUs\":" + Number(It->RiseUs) + ",\"DurationUs\":" + Number(It->DurationUs) + "}";
    }
    B += "]}";
    return B;
}

// Returns milliseconds with a fractional part, from nanoseconds divided by 1e6, so steps far under
// a millisecond still count.
double Ms(const std::function<void()> &Run)
{
    QElapsedTimer T;
    T.start();
    Run();
    return double(T.nsecsElapsed()) / 1e6;
}

// V is taken by value, so the sort leaves the caller's vector in its order; the index is P times
// the size, clamped to the last element. With 3 runs, P = 0.5 gives index 1 (the median); with 231
// frames, P = 0.95 gives index 219 and P = 1.0 the worst. Every caller passes a non-empty vector.
double Percentile(std::vector<double> V, double P)
{
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, size_t(P * double(V.size())))];
}

// Zoom in around the middle, pan right and back, zoom the amplitude axis, zoom out, fit: every step
// followed by a synchronous paint of the chart.
std::vector<double> ScriptedFrames(TfrmCorvane &W)
{
    // The centre of the plot area is taken once, before any step, so every zoom is about the same
    // point. There are 77 steps: the twenty pans of -15 are undone by the twenty of +15
    // horizontally, and twelve zooms of 0.8 are followed by eighteen of 1.25, ending with a fit.
    TLiveChart *Live = W.tsTests->pnlLive->LiveChart();
    QChartView *View = W.tsTests->pnlLive->FChartView;
    const QRectF Area = Live->Chart()->plotArea();
    const QPointF Mid = Area.center();
    std::vector<std::function<void()>> Steps;
    for (int I = 0; I < 12; ++I)
        Steps.push_back([=] { Live->ZoomAt(Mid, 0.8, Qt::Horizontal); });
    for (int I = 0; I < 20; ++I)
        Steps.push_back([=] { Live->PanBy(QPointF(-15, 0)); });
    for (int I = 0; I < 6; ++I)
        Steps.push_back([=] { Live->ZoomAt(Mid, 0.8, Qt::Vertical); });
    for (int I = 0; I < 20; ++I)
        Steps.push_back([=] { Live->PanBy(QPointF(15, 4)); });
    for (int I = 0; I < 18; ++I)
        Steps.push_back([=] { Live->ZoomAt(Mid, 1.25, Qt::Horizontal); });
    Steps.push_back([=] { Live->Fit(); });
    // Each frame time covers the step, the wait until the plot is drawn and a synchronous repaint
    // of the viewport, so it is the time until the user sees the new range.
    std::vector<double> Frames;
    // A frame ends with every point of the new range on the chart and drawn.
    for (const auto &Step : Steps)
        Frames.push_back(Ms([&] {
            Step();
            WaitPlotDrawn(W);
            View->viewport()->repaint();
        }));
    return Frames;
}

} // namespace

int main(int argc, char **argv)
{
    if (AnsweredHelp(
            argc, argv, "corvane_hit_plots_bench",
            "[--shots FOLDER]\nLoads, draws, zooms and exports a test of 200 000 hits from a fresh "
            "demo server; prints\nthe figures. With --shots it measures nothing and saves the window "
            "(light and dark) and every plot as PNG\npictures into FOLDER.\n"))
        return 0;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    // Pictures are taken only for exactly "--shots FOLDER" as the first and only arguments; any
    // other command line runs the measurements.
    const bool Shots = argc == 3 && QByteArray(argv[1]) == "--shots";
    QTemporaryDir Config;
    // The settings that PrepareSignIn writes go under this temporary folder, which is the one the
    // window reads its Corvane.ini from.
    qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
    TQuietSeam Seam;
    SetSeam(&Seam);

    TDemoServer Demo;
    const std::vector<THitRow> Generated = MakeHits();
    // Times only the writing of the generated hits into the demo server's SQLite file, before any
    // window exists.
    const double SeedMs = Ms([&] { SeedTest(Demo.DataDir(), Generated); });
    PrepareSignIn(Config.path(), Demo);

    TfrmCorvane W;
    if (!ShowSignedIn(W, Demo))
        return 1;
    // The poll timer is stopped, so no periodic reload runs between the measured steps.
    W.tmPoll->stop();
    App.processEvents();
    if (!SelectTest(W)) {
        std::fprintf(stderr, "the seeded test is not listed\n");
        return 1;
    }
    App.processEvents();
    // An immediately called lambda, so that T can be const while FindSelected fills it through a
    // reference.
    const TTestRow T = [&] {
        TTestRow Row;
        W.tsTests->FindSelected(Row);
        return Row;
    }();

    if (Shots) {
        const QDir Out(QString::fromLocal8Bit(argv[2]));
        W.resize(1400, 860);
        App.processEvents();
        if (!LoadWholeTestAndWait(W)) {
            std::fprintf(stderr, "the whole test was not shown\n");
            return 1;
        }
        // Five event rounds let the plot switch take effect before waiting for its drawing; the
        // file name comes from the item's data key, not its shown text, so it does not change with
        // the language.
        for (int I = 0; I < W.tsTests->pnlLive->cbPlot->count(); ++I) {
            W.tsTests->pnlLive->cbPlot->setCurrentIndex(I);
            for (int K = 0; K < 5; ++K)
                App.processEvents();
            WaitPlotDrawn(W);
            const QString Key = W.tsTests->pnlLive->cbPlot->itemData(I).toString();
            W.tsTests->pnlLive->FChartView->grab().save(Out.filePath("plot-" + Key + ".png"));
        }
        W.tsTests->pnlLive->cbPlot->setCurrentIndex(0);
        App.processEvents();
        // Zoomed into the last minutes, one hit selected in the list and ringed in the chart.
        const QRectF Area = W.tsTests->pnlLive->LiveChart()->Chart()->plotArea();
        // Zooms to the last tenth of the time axis: the rectangle starts at 90 % of the plot width
        // and is 10 % wide, over the full height.
        W.tsTests->pnlLive->LiveChart()->ZoomToRect(
            QRectF(Area.left() + Area.width() * 0.9, Area.top(), Area.width() * 0.1, Area.height()));
        // The fourth hit in the list is selected only when there are more than three, so the index
        // stays in range.
        if (W.tsTests->pnlLive->lvEvents->topLevelItemCount() > 3)
            W.tsTests->pnlLive->lvEvents->setCurrentItem(W.tsTests->pnlLive->lvEvents->topLevelItem(3));
        for (int K = 0; K < 5; ++K)
            App.processEvents();
        WaitPlotDrawn(W);
        W.grab().save(Out.filePath("analysis-window.png"));
        // The same on a dark desktop: the palette of the common dark themes.
        QPalette Dark(QColor(0x35, 0x35, 0x35));
        Dark.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
        Dark.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x30));
        for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            Dark.setColor(Role, QColor(0xF0, 0xF0, 0xF0));
        Dark.setColor(QPalette::PlaceholderText, QColor(0xF0, 0xF0, 0xF0, 128));
        Dark.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
        Dark.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::setPalette(Dark);
        for (int K = 0; K < 5; ++K)
            App.processEvents();
        W.grab().save(Out.filePath("dark-window.png"));
        W.close();
        // A second window built under German texts and formats, as a German desktop starts it.
        QApplication::setPalette(QPalette());
        {
            // The current default locale is kept, because installing the German translators
            // changes it; it is set back once the German window is gone.
            const QLocale Before;
            const auto German = language::InstallTranslators(language::LocaleFor(language::GermanKey));
            {
                // The window is built after the translators are installed, so its texts are German
                // from construction; the inner scope destroys it before the translators are
                // removed.
                TfrmCorvane G;
                if (ShowSignedIn(G, Demo)) {
                    G.tmPoll->stop();
                    G.resize(1400, 860);
                    SelectTest(G);
                    for (int K = 0; K < 20; ++K)
                        App.processEvents();
                    G.grab().save(Out.filePath("german-window.png"));
                }
                G.close();
            }
            language::RemoveTranslators(German);
            QLocale::setDefault(Before);
        }
        std::printf("saved into %s\n", qPrintable(Out.absolutePath()));
        TFieldsForm::SetOpenedHook({});
        SetSeam(nullptr);
        return 0;
    }

    std::printf("seeded test %lld with %d hits in %.0f ms\n", (long long)T.Id, Hits, SeedMs);
    // Each figure is measured three times, and the median (index 1 of 3) is printed.
    std::vector<double> Bare, Prepare, Draw, Whole;
    QList<TEventView> Rows;
    for (int Run = 0; Run < 3; ++Run) {
        Bare.push_back(Ms([&] {
            qint32 Total = 0;
            // The largest qint32 as the limit leaves the number of events read unbounded.
            Rows = W.Conn()->TestService().Events(T, std::numeric_limits<qint32>::max(), Total);
        }));
        std::shared_ptr<const hitplots::THitTable> Table;
        Prepare.push_back(
            Ms([&] { Table = std::make_shared<hitplots::THitTable>(hitplots::Prepare(Rows)); }));
        // Draw time is measured from the table prepared in this same run, with the series built
        // and the first paint done.
        Draw.push_back(Ms([&] {
            W.tsTests->pnlLive->LiveChart()->Show(Table, {});
            WaitPlotDrawn(W);
            W.tsTests->pnlLive->FChartView->viewport()->repaint();
        }));
        bool Shown = false;
        Whole.push_back(Ms([&] { Shown = LoadWholeTestAndWait(W); }));
        if (!Shown) {
            std::fprintf(stderr, "the whole test was not shown\n");
            return 1;
        }
    }
    std::printf(
        "whole test of %lld hits: load+decode (bare Events call) %.0f ms, prepare for the plots %.0f ms, "
        "draw (series built, first paint) %.0f ms; LoadWholeTest to the painted chart %.0f ms; target "
        "under 1000 ms (medians of 3)\n",
        (long long)Rows.size(), Percentile(Bare, 0.5), Percentile(Prepare, 0.5), Percentile(Draw, 0.5),
        Percentile(Whole, 0.5));
    // Checks that the whole test is still shown after the runs, since the zoom measurements below
    // work on it.
    if (!W.tsTests->pnlLive->WholeTestShown()) {
        std::fprintf(stderr, "the whole test was not shown\n");
        return 1;
    }

    W.tsTests->pnlLive->cbPlot->setCurrentIndex(0);
    App.processEvents();
    WaitPlotDrawn(W);
    // Counts the points of every series except "Marks", to compare the points drawn with the
    // number of hits; each other series is treated as a QXYSeries.
    qsizetype Drawn = 0;
    for (QAbstractSeries *S : W.tsTests->pnlLive->LiveChart()->Chart()->series())
        if (S->name() != "Marks")
            Drawn += static_cast<QXYSeries *>(S)->count();
    std::printf("amplitude plot of the whole test: %lld points drawn for %d hits\n", (long long)Drawn, Hits);
    // Only the first three plots in the choice are timed, each after one warm-up pass that is not
    // recorded.
    for (int I = 0; I < 3; ++I) {
        W.tsTests->pnlLive->cbPlot->setCurrentIndex(I);
        App.processEvents();
        ScriptedFrames(W); // warm-up
        std::vector<double> Frames;
        for (int Round = 0; Round < 3; ++Round) {
            const std::vector<double> F = ScriptedFrames(W);
            Frames.insert(Frames.end(), F.begin(), F.end());
        }
        // The average rate is frames per total time: for example, 231 frames in 9240 ms give 1000
        // × 231 / 9240 = 25 frames/s.
        double Sum = 0;
        for (double F : Frames)
            Sum += F;
        std::printf("%-22s %zu zoom/pan frames over %d hits: %.1f frames/s on average, frame median %.1f ms, "
                    "95th percentile %.1f ms, worst %.1f ms; target 20 frames/s\n",
                    qPrintable(W.tsTests->pnlLive->cbPlot->itemText(I) + ":"), Frames.size(), Hits,
                    1000.0 * double(Frames.size()) / Sum, Percentile(Frames, 0.5), Percentile(Frames, 0.95),
                    Percentile(Frames, 1.0));
    }

    QByteArray Csv;
    // Exports the hits the live chart holds, which the whole-test load has just filled.
    const double CsvMs = Ms([&] { Csv = hitplots::HitsCsv(W.tsTests->pnlLive->LiveChart()->Hits().Rows); });
    std::printf("CSV of %lld hits: %.0f ms, %.1f MB\n",
                (long long)W.tsTests->pnlLive->LiveChart()->Hits().Rows.size(), CsvMs,
                double(Csv.size()) / 1e6);

    // The first window is closed before the canned server's window signs in.
    W.close();

    // The same answer from a server that sends it at once: what the client alone costs to load,
    // decode, prepare and draw it.
    TRecordingServer Rec;
    // A single stopped test with Id 900 and 200 000 hits; its Id is what the wait below looks for.
    const std::string Test =
        R"({"Id":900,"Company":"ACME","AgentId":101,"Title":"Canned","ObjectName":"V-900","OperatorName":"lab",)"
        R"("Notes":"","StartedUtc":"2025-05-01 08:00:00","StoppedUtc":"2025-05-01 10:00:00","Status":"stopped",)"
        R"("StatusText":"","Hits":200000,"Cracks":0,"Leaks":0,"Marks":0,"MaxAmpDb":100,"Conclusion":"",)"
        R"("ReportStatus":"Draft","ReportRev":0,"ApprovedBy":""})";
    // These answers are queued before the canned window starts: a sign-in, a name and version, a
    // list of that one test, the test itself, and two empty lists.
    Rec.Push(TRecordingServer::Json(
        R"({"Token":"t","User":"lab","Company":"ACME","Role":"operator","CanTest":true,)"
        R"("CanApprove":false,"CanUsers":false,"MustChange":false})"));
    Rec.Push(TRecordingServer::Json(R"({"Name":"Tavrin","Version":"0.4.4"})"));
    Rec.Push(TRecordingServer::Json("{\"value\":[" + Test + "]}"));
    Rec.Push(TRecordingServer::Json(Test));
    Rec.Push(TRecordingServer::Json("{\"value\":[]}"));
    Rec.Push(TRecordingServer::Json("{\"value\":[]}"));
    {
        QSettings Ini(Config.path() + "/VORN/Corvane.ini", QSettings::IniFormat);
        // The window then finds the recording server instead of the demo server, with a trailing
        // slash added to its base URL.
        Ini.setValue("Server/Url", QString::fromStdString(Rec.BaseUrl()) + "/");
    }
    // The Events body is built once from the same generated hits and pushed again for every
    // request that needs it.
    const std::string Body = EventsBody(Generated);
    TfrmCorvane Canned;
    Canned.show();
    // Waits up to 400 rounds of 10 ms for the sign-in and for test 900 to be selected.
    for (int I = 0;
         I < 400 && !(Canned.Conn() && Canned.Conn()->SignedIn() && Canned.tsTests->SelectedId() == 900); ++I)
        App.processEvents(QEventLoop::AllEvents, 10);
    if (Canned.tsTests->SelectedId() != 900) {
        std::fprintf(stderr, "sign-in to the canned server failed\n");
        return 1;
    }
    Canned.tmPoll->stop();
    TTestRow C;
    Canned.tsTests->FindSelected(C);
    std::vector<double> CannedLoad, CannedWhole;
    for (int Run = 0; Run < 3; ++Run) {
        // Two bodies are pushed each run, one for the bare Events call and one for the load that
        // LoadWholeTestAndWait triggers.
        Rec.Push(TRecordingServer::Json(Body));
        CannedLoad.push_back(Ms([&] {
            qint32 Total = 0;
            Rows = Canned.Conn()->TestService().Events(C, std::numeric_limits<qint32>::max(), Total);
        }));
        Rec.Push(TRecordingServer::Json(Body));
        bool Shown = false;
        CannedWhole.push_back(Ms([&] { Shown = LoadWholeTestAndWait(Canned); }));
        if (!Shown) {
            std::fprintf(stderr, "the canned whole test was not shown\n");
            return 1;
        }
    }
    std::printf("the same %lld hits (%.1f MB) from a server that answers at once: load+decode %.0f ms; "
                "LoadWholeTest to the painted chart %.0f ms; target under 1000 ms (medians of 3)\n",
                (long long)Rows.size(), double(Body.size()) / 1e6, Percentile(CannedLoad, 0.5),
                Percentile(CannedWhole, 0.5));
    // The sign-in hook and the seam are cleared before returning, after the last window has
    // closed.
    Canned.close();
    TFieldsForm::SetOpenedHook({});
    SetSeam(nullptr);
    return 0;
}
