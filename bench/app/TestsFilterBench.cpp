// Prints figures for the search, status choice and sort over 100 000 synthetic tests, with a list
// view attached (offscreen):
//   1. ms per keystroke while a word is typed letter by letter, then a second word, then erased
//      again (median and max; the first keystroke, which builds the search keys, shown apart);
//   2. ms for a sort by each of a few columns (first sort of a column, which builds its keys);
//   3. ms for a reset of the source with a search and a sort active, beside the same reset with
//      neither, and their ratio;
//   4. ms for a reload as the window does it (the new list handed to the model, which diffs it by
//      test id: a few tests changed, added and gone) with a search and a sort active, beside the same
//      reload with neither, and their ratio.
// The rows come into the model as the window's reload brings them: with their search keys, made
// where the list was read (off the window's thread); making them is timed apart.
#include "../BenchUsage.h"
#include "TestsFilter.h"
#include "TestsModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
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
        // Newest first, as the server lists them.
        T.Id = Count - I;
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

// Wall time and the window thread's own CPU time: on a shared machine the wall clock also counts the
// time other programs held the processor.
double CpuNs()
{
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) * 1e9 + double(T.tv_nsec);
}

struct TSpan
{
    double Wall = 0, Cpu = 0;
};

class TClock
{
public:
    TClock() { Wall.start(); }
    TSpan Take() const { return {double(Wall.nsecsElapsed()) / 1e6, (CpuNs() - Cpu) / 1e6}; }

private:
    QElapsedTimer Wall;
    double Cpu = CpuNs();
};

struct TStats
{
    TSpan Median, Max;
};

TStats Of(const std::vector<TSpan> &V)
{
    if (V.empty())
        return {};
    std::vector<double> W, C;
    for (const TSpan &S : V) {
        W.push_back(S.Wall);
        C.push_back(S.Cpu);
    }
    std::sort(W.begin(), W.end());
    std::sort(C.begin(), C.end());
    return {{W[W.size() / 2], C[C.size() / 2]}, {W.back(), C.back()}};
}

QString Text(const TSpan &S)
{
    return QString::asprintf("%8.2f ms (cpu %7.2f)", S.Wall, S.Cpu);
}

QString Text(const TStats &S)
{
    return QStringLiteral("median %1, max %2").arg(Text(S.Median), Text(S.Max));
}

// One keystroke: the new text reaches the filter and the list is laid out and painted again.
TSpan Keystroke(TTestsFilter &Filter, QTreeView &View, const QString &Typed)
{
    const TClock T;
    Filter.SetSearchText(Typed);
    View.viewport()->repaint();
    return T.Take();
}

} // namespace

int main(int argc, char **argv)
{
    if (AnsweredHelp(argc, argv, "corvane_tests_filter_bench",
                     "\nTimes the search, status choice, sort and reload over 100 000 synthetic tests in the "
                     "tests list\n(offscreen, no server); prints the figures.\n"))
        return 0;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    constexpr int Count = 100000;

    QList<TTestRow> Rows;
    TTestsModel Model(Rows, StatusText);
    QList<TTestRow> Loaded = Synthetic(Count, 7);
    const TClock KeysMade;
    QList<QByteArray> Keys = TTestsModel::SearchKeys(Loaded, StatusText);
    const TSpan KeysSpan = KeysMade.Take();
    Model.Apply(Loaded, Keys);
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
    std::printf("search keys of all rows made along with the list (off the window's thread):\n  %s\n\n",
                qPrintable(Text(KeysSpan)));

    std::printf("figures: wall time (and this thread's CPU time)\n\n");

    // 1. Typing.
    const QString Word = u"pressure"_qs, Second = u" nordh"_qs;
    std::vector<TSpan> Narrowing, Widening;
    TSpan First;
    QString Typed;
    for (QChar C : Word + Second) {
        Typed += C;
        const TSpan T = Keystroke(Filter, View, Typed);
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
    std::printf("typing \"%s\" letter by letter (%d rows shown at the end):\n", qPrintable(Word + Second),
                ShownAtEnd);
    std::printf("  first keystroke      %s\n", qPrintable(Text(First)));
    std::printf("  further keystrokes   %s\n", qPrintable(Text(Of(Narrowing))));
    std::printf("  erasing one by one   %s\n", qPrintable(Text(Of(Widening))));

    // The same with a status choice and a sort active (the sort's order is made before typing).
    Filter.SetStatusChoice(TTestsFilter::TStatusChoice::Drafts);
    Filter.sort(TTestsModel::colTitle, Qt::AscendingOrder);
    std::vector<TSpan> Sorted;
    for (QChar C : Word) {
        Typed += C;
        Sorted.push_back(Keystroke(Filter, View, Typed));
    }
    while (!Typed.isEmpty()) {
        Typed.chop(1);
        Sorted.push_back(Keystroke(Filter, View, Typed));
    }
    std::printf("  typed and erased again with Drafts chosen and sorted by title:\n");
    std::printf("                       %s\n\n", qPrintable(Text(Of(Sorted))));
    Filter.SetStatusChoice(TTestsFilter::TStatusChoice::All);
    Filter.sort(-1);

    // 2. Sorting.
    std::printf("sort of all %d rows by one column (first sort of it, then the other direction):\n", Count);
    struct TColumn
    {
        int Column;
        const char *Name;
    };
    for (const TColumn &C :
         {TColumn{TTestsModel::colTest, "Test"}, TColumn{TTestsModel::colTitle, "Title"},
          TColumn{TTestsModel::colStarted, "Started"}, TColumn{TTestsModel::colStopped, "Stopped"},
          TColumn{TTestsModel::colMaxDb, "Max dB"}}) {
        TClock Up;
        Filter.sort(C.Column, Qt::AscendingOrder);
        View.viewport()->repaint();
        const TSpan A = Up.Take();
        TClock Down;
        Filter.sort(C.Column, Qt::DescendingOrder);
        View.viewport()->repaint();
        std::printf("  %-8s %s, descending %s\n", C.Name, qPrintable(Text(A)), qPrintable(Text(Down.Take())));
    }
    Filter.sort(-1);

    // 3. A reload as a reset, with and without a search and a sort (best of three each; every reset
    // brings fresh rows, as a reload does).
    auto Reload = [&](quint32 Seed) {
        Rows = Synthetic(Count, Seed);
        TClock T;
        Model.Reset();
        View.viewport()->repaint();
        return T.Take();
    };
    TSpan Bare{1e9, 1e9}, Busy{1e9, 1e9};
    for (quint32 Round = 0; Round < 3; ++Round) {
        Filter.SetSearchText({});
        Filter.sort(-1);
        const TSpan B = Reload(100 + Round);
        Filter.SetSearchText(u"tank nord"_qs);
        Filter.sort(TTestsModel::colStarted, Qt::DescendingOrder);
        const TSpan S = Reload(200 + Round);
        Bare = {std::min(Bare.Wall, B.Wall), std::min(Bare.Cpu, B.Cpu)};
        Busy = {std::min(Busy.Wall, S.Wall), std::min(Busy.Cpu, S.Cpu)};
    }
    std::printf("\nreset of %d rows (best of 3):\n", Count);
    std::printf("  no search, no sort          %s\n", qPrintable(Text(Bare)));
    std::printf("  search \"tank nord\" + sort  %s (%d rows shown)\n", qPrintable(Text(Busy)),
                Filter.rowCount());
    std::printf("  ratio                       %8.2f    (cpu %7.2f)\n", Busy.Wall / Bare.Wall,
                Busy.Cpu / Bare.Cpu);

    // 4. A reload as a diff: 40 tests changed (hit counts of running tests, a report approved), 10
    // gone and 10 new (at the top, where the server lists new tests), the rest as they were. Every
    // round starts from the same list.
    const QList<TTestRow> Base = Synthetic(Count, 300);
    const auto Changed = [&](quint32 Round) {
        QList<TTestRow> New = Base;
        QRandomGenerator Rng(Round);
        for (int I = 0; I < 40; ++I) {
            TTestRow &T = New[int(Rng.bounded(New.size()))];
            T.Hits += 1 + int(Rng.bounded(50));
            if (I % 4 == 0)
                T.ReportStatus = u"Approved"_qs;
        }
        for (int I = 0; I < 10; ++I)
            New.removeAt(int(Rng.bounded(New.size())));
        QList<TTestRow> Extra = Synthetic(10, 400 + Round);
        for (int I = 0; I < Extra.size(); ++I)
            Extra[I].Id = Count + 1000 - I;
        return Extra + New;
    };
    const QList<QByteArray> BaseKeys = TTestsModel::SearchKeys(Base, StatusText);
    auto Diffed = [&](quint32 Round) {
        Model.Apply(Base, BaseKeys);
        View.viewport()->repaint();
        QList<TTestRow> New = Changed(Round);
        // As the window makes them: the keys of unchanged tests shared with those shown.
        QList<QByteArray> NewKeys = TTestsModel::SearchKeys(New, StatusText, Rows, Model.KeysNow());
        // Handed over as the window hands over a list read: not shared with anyone.
        TClock T;
        Model.Apply(std::move(New), std::move(NewKeys));
        View.viewport()->repaint();
        return T.Take();
    };
    std::vector<TSpan> BareDiff, BusyDiff;
    for (quint32 Round = 0; Round < 5; ++Round) {
        Filter.SetSearchText({});
        Filter.sort(-1);
        BareDiff.push_back(Diffed(500 + Round));
        Filter.SetSearchText(u"tank nord"_qs);
        Filter.sort(TTestsModel::colStarted, Qt::DescendingOrder);
        BusyDiff.push_back(Diffed(600 + Round));
    }
    const TStats BD = Of(BareDiff), SD = Of(BusyDiff);
    std::printf("\nreload of %d rows as a diff (40 changed, 10 gone, 10 new at the top; median of 5):\n",
                Count);
    std::printf("  no search, no sort          %s\n", qPrintable(Text(BD.Median)));
    std::printf("  search \"tank nord\" + sort  %s (%d rows shown)\n", qPrintable(Text(SD.Median)),
                Filter.rowCount());
    std::printf("  ratio                       %8.2f    (cpu %7.2f)\n", SD.Median.Wall / BD.Median.Wall,
                SD.Median.Cpu / BD.Median.Cpu);
    return 0;
}
