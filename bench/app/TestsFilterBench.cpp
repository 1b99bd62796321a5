// Prints figures for the search, status choice and sort over 100 000 synthetic tests, with a list
// view attached (offscreen):
//   1. ms per keystroke while a word is typed letter by letter, then a second word, then erased
//      again (median and max; the first keystroke, which builds the search keys, shown apart);
//   2. ms for a sort by each of a few columns (first sort of a column, which builds its keys);
//   3. ms for a reset of the source with a search and a sort active, beside the same reset with
//      neither, and their ratio.
#include "TestsFilter.h"
#include "TestsModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString StatusText(const TTestRow &T)
{
    if (T.ReportStatus == QLatin1String("Approved"))
        return QStringLiteral("approved (Rev %1)").arg(T.ReportRev);
    if (T.Running())
        return T.Hits != 0 ? QStringLiteral("RUNNING") : QStringLiteral("RUNNING - no hits yet");
    return T.ReportRev > 0 ? QStringLiteral("stopped - draft Rev %1").arg(T.ReportRev)
                           : QStringLiteral("stopped - draft");
}

QList<TTestRow> Synthetic(int Count, quint32 Seed)
{
    static const QStringList Kinds = {u"Pressure vessel"_qs, u"Storage tank"_qs, u"Pipeline"_qs,
                                      u"Boiler drum"_qs,     u"Sphäre"_qs,       u"Réservoir"_qs,
                                      u"Heat exchanger"_qs};
    static const QStringList Sites = {u"Nordhafen"_qs, u"Straße 12"_qs, u"Yard B"_qs, u"Plant 3"_qs,
                                      u"Île Verte"_qs};
    static const QStringList People = {u"Lee Labtech"_qs, u"Ann Öberg"_qs, u"Jürgen Müller"_qs, u"Cy Dunn"_qs,
                                       u"Zoë Hart"_qs};
    QRandomGenerator Rng(Seed);
    QList<TTestRow> Rows;
    Rows.reserve(Count);
    for (int I = 0; I < Count; ++I) {
        TTestRow T;
        T.Id = I + 1;
        T.AgentId = 100 + int(Rng.bounded(40));
        T.Title = QStringLiteral("%1 %2").arg(Kinds[Rng.bounded(Kinds.size())]).arg(Rng.bounded(5000));
        T.ObjectName = Sites[Rng.bounded(Sites.size())];
        T.OperatorName = People[Rng.bounded(People.size())];
        const int Day = int(Rng.bounded(3000));
        const QDateTime Start = QDateTime(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC)
                                    .addSecs(qint64(Day) * 86400 + Rng.bounded(86400));
        T.StartedUtc = Start.toString(u"yyyy-MM-dd HH:mm:ss"_qs);
        const bool Running = Rng.bounded(50) == 0;
        T.Status = Running ? u"running"_qs : u"stopped"_qs;
        if (!Running)
            T.StoppedUtc = Start.addSecs(600 + Rng.bounded(20000)).toString(u"yyyy-MM-dd HH:mm:ss"_qs);
        T.ReportStatus = Rng.bounded(3) == 0 ? u"Approved"_qs : u"Draft"_qs;
        T.ReportRev = int(Rng.bounded(3));
        T.Hits = int(Rng.bounded(20000));
        T.Cracks = T.Hits / 10;
        T.Leaks = T.Hits / 20;
        T.Marks = int(Rng.bounded(10));
        T.MaxAmpDb = 40 + Rng.bounded(6000) / 100.0;
        Rows << T;
    }
    return Rows;
}

double Ms(const QElapsedTimer &T)
{
    return double(T.nsecsElapsed()) / 1e6;
}

struct TStats
{
    double Median = 0, Max = 0;
};

TStats Of(std::vector<double> V)
{
    if (V.empty())
        return {};
    std::sort(V.begin(), V.end());
    return {V[V.size() / 2], V.back()};
}

// One keystroke: the new text reaches the filter and the list is laid out and painted again.
double Keystroke(TTestsFilter &Filter, QTreeView &View, const QString &Text)
{
    QElapsedTimer T;
    T.start();
    Filter.SetSearchText(Text);
    View.viewport()->repaint();
    return Ms(T);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    constexpr int Count = 100000;

    QList<TTestRow> Rows = Synthetic(Count, 7);
    TTestsModel Model(Rows, StatusText);
    Model.Reset();
    TTestsFilter Filter([&Rows](int R) { return R >= 0 && R < Rows.size() ? &Rows[R] : nullptr; });
    Filter.setSourceModel(&Model);
    QTreeView View;
    View.setUniformRowHeights(true);
    View.setRootIsDecorated(false);
    View.setSortingEnabled(false);
    View.setModel(&Filter);
    View.resize(1200, 700);
    View.show();
    App.processEvents();

    std::printf("%d synthetic tests, list view attached (offscreen)\n\n", Count);

    // 1. Typing.
    const QString Word = u"pressure"_qs, Second = u" nordh"_qs;
    std::vector<double> Narrowing, Widening;
    double First = 0;
    QString Typed;
    for (QChar C : Word + Second) {
        Typed += C;
        const double T = Keystroke(Filter, View, Typed);
        if (Typed.size() == 1)
            First = T;
        else
            Narrowing.push_back(T);
    }
    const int ShownAtEnd = Filter.rowCount();
    while (!Typed.isEmpty()) {
        Typed.chop(1);
        Widening.push_back(Keystroke(Filter, View, Typed));
    }
    const TStats N = Of(Narrowing), W = Of(Widening);
    std::printf("typing \"%s\" letter by letter (%d rows shown at the end):\n", qPrintable(Word + Second),
                ShownAtEnd);
    std::printf("  first keystroke (builds every search key)   %8.2f ms\n", First);
    std::printf("  further keystrokes, median / max            %8.2f / %.2f ms\n", N.Median, N.Max);
    std::printf("  erasing letter by letter, median / max      %8.2f / %.2f ms\n", W.Median, W.Max);

    // The same with a status choice and a sort active.
    Filter.SetStatusChoice(TTestsFilter::TStatusChoice::Drafts);
    Filter.sort(TTestsModel::colTitle, Qt::AscendingOrder);
    std::vector<double> Sorted;
    for (QChar C : Word) {
        Typed += C;
        Sorted.push_back(Keystroke(Filter, View, Typed));
    }
    while (!Typed.isEmpty()) {
        Typed.chop(1);
        Sorted.push_back(Keystroke(Filter, View, Typed));
    }
    const TStats S = Of(Sorted);
    std::printf("  typed and erased with Drafts and a title sort, median / max  %.2f / %.2f ms\n\n", S.Median,
                S.Max);
    Filter.SetStatusChoice(TTestsFilter::TStatusChoice::All);
    Filter.sort(-1);

    // 2. Sorting.
    std::printf("sort of all %d rows (first sort of the column, then the other direction):\n", Count);
    struct TColumn
    {
        int Column;
        const char *Name;
    };
    for (const TColumn &C :
         {TColumn{TTestsModel::colTest, "Test"}, TColumn{TTestsModel::colTitle, "Title"},
          TColumn{TTestsModel::colStarted, "Started"}, TColumn{TTestsModel::colStopped, "Stopped"},
          TColumn{TTestsModel::colMaxDb, "Max dB"}}) {
        QElapsedTimer T;
        T.start();
        Filter.sort(C.Column, Qt::AscendingOrder);
        View.viewport()->repaint();
        const double Up = Ms(T);
        T.restart();
        Filter.sort(C.Column, Qt::DescendingOrder);
        View.viewport()->repaint();
        std::printf("  %-8s %8.2f ms, again descending %8.2f ms\n", C.Name, Up, Ms(T));
    }
    Filter.sort(-1);

    // 3. A reload as a reset, with and without a search and a sort (best of three each; every reset
    // brings fresh rows, as a reload does).
    auto Reload = [&](quint32 Seed) {
        Rows = Synthetic(Count, Seed);
        QElapsedTimer T;
        T.start();
        Model.Reset();
        View.viewport()->repaint();
        return Ms(T);
    };
    double Bare = 1e9, Busy = 1e9;
    for (quint32 Round = 0; Round < 3; ++Round) {
        Filter.SetSearchText({});
        Filter.sort(-1);
        Bare = std::min(Bare, Reload(100 + Round));
        Filter.SetSearchText(u"tank nord"_qs);
        Filter.sort(TTestsModel::colStarted, Qt::DescendingOrder);
        Busy = std::min(Busy, Reload(200 + Round));
    }
    std::printf("\nreset of %d rows (best of 3):\n", Count);
    std::printf("  no search, no sort            %8.2f ms\n", Bare);
    std::printf("  search \"tank nord\" + sort     %8.2f ms (%d rows shown)\n", Busy, Filter.rowCount());
    std::printf("  ratio                         %8.2f\n", Busy / Bare);
    return 0;
}
