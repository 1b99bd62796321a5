// The journal of waiting marks at scale: how long a journal of many marks takes to open and how much
// memory that costs, what one more mark costs, and how large the file is after a day of marks sent.
// Prints figures; judges nothing.
#include "../BenchUsage.h"
#include "MarkJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

namespace {

// Takes every mark, as a server that answers does.
class TAcceptingTests : public ITestService
{
public:
    // Counts the marks handed to AddMark; every other method answers with empty, false or zero.
    int Added = 0;
    QList<qint32> Agents() override { return {}; }
    QList<TTestRow> Tests() override { return {}; }
    bool Get(qint64, TTestRow &) override { return false; }
    qint64 Start(const QString &, const QString &, const QString &, const QString &) override { return 0; }
    void AddMark(qint64, const QString &, const QString &) override { ++Added; }
    QList<TTestMark> Marks(qint64) override { return {}; }
    QList<TEventView> Events(const TTestRow &, qint32, qint32 &) override { return {}; }
    TStopResult Stop(qint64) override { return {}; }
    qint32 BackupWaves(qint64, QString &) override { return 0; }
    QString BuildReport(qint64) override { return {}; }
};

// Peak resident set of the process as getrusage reports it, in kilobytes on Linux. Being a peak it
// only grows, so the difference of two readings is how far the peak rose in between.
long PeakRssKb()
{
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    return U.ru_maxrss;
}

// A journal file of Count waiting marks, written as the journal writes its entries.
void WriteJournal(const QString &Path, int Count)
{
    // Exits with 2 if the file cannot be created, since nothing after this can run without it.
    QFile F(Path);
    if (!F.open(QIODevice::WriteOnly))
        std::exit(2);
    F.write("{\n    \"Marks\": [\n");
    for (int I = 0; I < Count; ++I) {
        // Each entry gets a distinct key from the counter, and TestId cycles through 50 values
        // starting at 1000.
        const std::string E = "        {\n            \"Attempted\": false,\n            \"Key\": "
                              "\"0c5b2f7e-3f4a-4d7e-9a61-" +
                              std::to_string(100000000000LL + I) +
                              "\",\n            \"Server\": \"https://tavrin.lab.example:8443\",\n"
                              "            \"TestId\": \"" +
                              std::to_string(1000 + I % 50) +
                              "\",\n            \"Text\": \"PLB ch1 before, pressure 50 bar\",\n"
                              "            \"TimeUtc\": \"2026-12-13 14:05:58\",\n"
                              "            \"User\": \"tech\"\n        }";
        F.write(E.c_str());
        // A comma after every entry except the last keeps the array valid JSON.
        F.write(I + 1 < Count ? ",\n" : "\n");
    }
    F.write("    ],\n    \"Version\": 1\n}\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (AnsweredHelp(argc, argv, "corvane_bench_journal",
                     "[MARKS [SENT]]\n"
                     "  Opens a journal of MARKS waiting marks (default 100000), adds one, then gives\n"
                     "  and sends SENT marks (default 100) and prints the file's size after.\n"))
        return 0;
    QCoreApplication App(argc, argv);
    // atoi gives 0 for text that is not a number, so a bad argument makes an empty journal rather
    // than an error.
    const int Count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int Sent = argc > 2 ? std::atoi(argv[2]) : 100;
    // The temporary directory and the journal inside it are removed when Dir goes out of scope at
    // the end of main.
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("marks-journal.json"));
    WriteJournal(Path, Count);
    std::printf("journal of %d marks: %lld bytes\n", Count, qint64(QFileInfo(Path).size()));

    // Read right before the open, so the printed growth covers the open and what it reads.
    const long RssBefore = PeakRssKb();
    QElapsedTimer T;
    T.start();
    {
        // Opened in its own block, so this journal is destroyed before the file is removed and a
        // new one is opened on the same path.
        TMarkJournal J(Path);
        const qint64 OpenMs = T.elapsed();
        std::printf("open: %lld ms, peak memory +%ld MB, %lld marks read%s\n", OpenMs,
                    (PeakRssKb() - RssBefore) / 1024, qint64(J.Marks().size()),
                    J.Problem().isEmpty() ? "" : " (set aside, see below)");
        if (!J.Problem().isEmpty())
            std::printf("  %s\n", J.Problem().toUtf8().constData());
        T.restart();
        // Add may throw EJournalError; the elapsed time is printed in both cases.
        try {
            J.Add(QStringLiteral("https://tavrin.lab.example:8443"), QStringLiteral("tech"), 1000, QString(),
                  QStringLiteral("one more"));
            std::printf("one more mark: %lld ms, file %lld bytes\n", qint64(T.elapsed()),
                        qint64(QFileInfo(Path).size()));
        } catch (const EJournalError &E) {
            std::printf("one more mark refused after %lld ms: %s\n", qint64(T.elapsed()),
                        E.Message().toUtf8().constData());
        }
    }

    // A day of marks, each given and sent at once: the journal keeps only what waits.
    QFile::remove(Path);
    // Opens on a path that has no file after the removal above, so the size printed below is only
    // what the given marks left behind.
    TMarkJournal J(Path);
    TAcceptingTests Tests;
    T.restart();
    // Every Give is passed the accepting service, and Tests.Added later shows how many marks
    // reached its AddMark.
    for (int I = 0; I < Sent; ++I)
        J.Give(QStringLiteral("https://tavrin.lab.example:8443"), QStringLiteral("tech"), Tests, 1000,
               QString(), QStringLiteral("mark %1").arg(I), false);
    std::printf("%d marks given and sent: %lld ms, %d reached the server, file %lld bytes, %lld left in it\n",
                Sent, qint64(T.elapsed()), Tests.Added, qint64(QFileInfo(Path).size()),
                qint64(J.Marks().size()));
    return 0;
}
