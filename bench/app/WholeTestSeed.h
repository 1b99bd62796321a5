#pragma once

// A test of 200 000 hits written straight into a running demo server's database, and the steps of
// the window benchmarks that load it whole.
#include "BenchSupport.h"
#include "CorvaneMain.h"
#include "LiveChart.h"
#include "TestView.h"
#include "TestsPage.h"

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTreeView>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace wholetest {
constexpr int Hits = 200000;
inline constexpr const char *Title = "Whole-test benchmark: vessel V-900";

struct THitRow
{
    std::string Time;
    int Channel;
    const char *Class;
    double Probability, Amplitude, PeakKHz, RiseUs, DurationUs;
};

// A two-hour test whose hit rate grows with the load, with cracks mostly late; oldest first.
inline std::vector<THitRow> MakeHits()
{
    std::mt19937 Rng(42);
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<double> Times(Hits);
    for (double &T : Times)
        T = 7200.0 * std::sqrt(U(Rng));
    std::sort(Times.begin(), Times.end());
    const QDateTime Start(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC);
    std::vector<THitRow> Out;
    Out.reserve(size_t(Hits));
    for (int I = 0; I < Hits; ++I) {
        const double Late = Times[size_t(I)] / 7200.0;
        const double Pick = U(Rng);
        const char *Class = Pick < 0.08 * Late ? "crack"
                            : Pick < 0.14      ? "leak"
                            : Pick < 0.35      ? "rub"
                                               : "noise";
        const std::string C = Class;
        const double Amp = C == "crack"  ? 55 + 45 * U(Rng)
                           : C == "leak" ? 45 + 35 * U(Rng)
                           : C == "rub"  ? 40 + 28 * U(Rng)
                                         : 35 + 23 * U(Rng);
        THitRow H;
        H.Time = Start.addMSecs(qint64(Times[size_t(I)] * 1000))
                     .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                     .toStdString();
        H.Channel = 1 + int(U(Rng) * 4);
        H.Class = Class;
        H.Probability = std::round((0.5 + 0.5 * U(Rng)) * 100) / 100;
        H.Amplitude = std::round(Amp * 10) / 10;
        H.PeakKHz = std::round((100 + 200 * U(Rng)) * 10) / 10;
        H.RiseUs = std::round(5 + 100 * U(Rng));
        H.DurationUs = std::round(50 + 5000 * U(Rng));
        Out.push_back(std::move(H));
    }
    return Out;
}

// The test as a stopped test of the demo's first company, with four marks (one before the first hit).
inline void SeedTest(const std::string &DataDir, const std::vector<THitRow> &Rows)
{
    sqlite3 *Db = nullptr;
    Check(sqlite3_open((DataDir + "/tavrin-demo.db").c_str(), &Db), Db, "open");
    sqlite3_busy_timeout(Db, 30000);
    Check(sqlite3_exec(Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), Db, "begin");
    sqlite3_stmt *Test = nullptr;
    Check(sqlite3_prepare_v2(Db,
                             "INSERT INTO tests(company, agent_id, title, object_name, operator_name, "
                             "started_utc, stopped_utc, status, hits, cracks, leaks, marks, max_amp) "
                             "SELECT company, 101, ?1, 'V-900', 'Lee Labtech', '2025-05-01 08:00:00', "
                             "'2025-05-01 10:00:00', 'stopped', ?2, 0, 0, 4, 100 FROM agents WHERE id=101",
                             -1, &Test, nullptr),
          Db, "prepare test");
    sqlite3_bind_text(Test, 1, Title, -1, SQLITE_STATIC);
    sqlite3_bind_int(Test, 2, int(Rows.size()));
    Check(sqlite3_step(Test), Db, "insert test");
    sqlite3_finalize(Test);
    const sqlite3_int64 Id = sqlite3_last_insert_rowid(Db);

    sqlite3_stmt *Ins = nullptr;
    Check(sqlite3_prepare_v2(Db,
                             "INSERT INTO hits(test_id, time_utc, channel, class, probability, amplitude, "
                             "peak_khz, rise_us, duration_us) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                             -1, &Ins, nullptr),
          Db, "prepare hits");
    for (const THitRow &H : Rows) {
        sqlite3_bind_int64(Ins, 1, Id);
        sqlite3_bind_text(Ins, 2, H.Time.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(Ins, 3, H.Channel);
        sqlite3_bind_text(Ins, 4, H.Class, -1, SQLITE_STATIC);
        sqlite3_bind_double(Ins, 5, H.Probability);
        sqlite3_bind_double(Ins, 6, H.Amplitude);
        sqlite3_bind_double(Ins, 7, H.PeakKHz);
        sqlite3_bind_double(Ins, 8, H.RiseUs);
        sqlite3_bind_double(Ins, 9, H.DurationUs);
        Check(sqlite3_step(Ins), Db, "insert hit");
        sqlite3_reset(Ins);
    }
    sqlite3_finalize(Ins);
    const std::string Marks = "INSERT INTO marks(test_id, time_utc, text) VALUES (" + std::to_string(Id) +
                              ", '2025-05-01 07:55:00', 'Pre-check')," + "(" + std::to_string(Id) +
                              ", '2025-05-01 08:30:00', 'Hold 1')," + "(" + std::to_string(Id) +
                              ", '2025-05-01 09:15:00', 'Hold 2')," + "(" + std::to_string(Id) +
                              ", '2025-05-01 09:50:00', 'PLB ch2')";
    Check(sqlite3_exec(Db, Marks.c_str(), nullptr, nullptr, nullptr), Db, "marks");
    Check(sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr), Db, "commit");
    sqlite3_close(Db);
}

// LoadWholeTest only starts the read (the answer is fetched and decoded on the connection's worker):
// from the click until the new hits table is in the chart and painted. False when it never came.
inline bool LoadWholeTestAndWait(TfrmCorvane &W)
{
    const hitplots::THitTable *Before = &W.tsTests->pnlLive->LiveChart()->Hits();
    QElapsedTimer Limit;
    Limit.start();
    W.tsTests->pnlLive->LoadWholeTest();
    // Until the new table is in the chart and every point of it is on the chart.
    while (
        (&W.tsTests->pnlLive->LiveChart()->Hits() == Before || W.tsTests->pnlLive->LiveChart()->Growing()) &&
        Limit.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    W.tsTests->pnlLive->FChartView->viewport()->repaint();
    return &W.tsTests->pnlLive->LiveChart()->Hits() != Before;
}

// Until every point of the plot is on the chart (a large plot comes on over a few turns).
inline void WaitPlotDrawn(TfrmCorvane &W)
{
    QElapsedTimer Limit;
    Limit.start();
    while (W.tsTests->pnlLive->LiveChart()->Growing() && Limit.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Selects the seeded test and waits until the live view shows it, so that what follows (a whole-test
// load above all) is about that test and not the one shown before.
inline bool SelectTest(TfrmCorvane &W)
{
    for (int I = 0; I < W.tsTests->Tests().size(); ++I)
        if (W.tsTests->Tests()[I].Title == QLatin1String(Title)) {
            const qint64 Id = W.tsTests->Tests()[I].Id;
            W.tsTests->lvTests->selectionModel()->select(W.tsTests->lvTests->model()->index(I, 0),
                                                         QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
            QElapsedTimer Limit;
            Limit.start();
            while ((W.tsTests->pnlLive->TestId() != Id || !W.Idle()) && Limit.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            return W.tsTests->SelectedId() == Id && W.tsTests->pnlLive->TestId() == Id;
        }
    return false;
}

} // namespace wholetest
