// Decoding a Tests answer of 10 000 tests into TTestRow, beside a bare simdjson DOM parse of the same
// bytes as the ceiling. Prints figures; judges nothing.
#include "../BenchUsage.h"
#include "AELabContract.h"
#include "ServiceClient.h"
#include "TavrinApi.h"
#include "LabTestRows.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

using TavrinApi::TTestDto;

namespace {

std::string Quote(const std::string &S)
{
    return "\"" + S + "\"";
}

// An answer as the server writes it: envelope, "$id" per object, the type name, every member.
std::string MakeAnswer(int Count)
{
    std::string s = R"({"value":[)";
    char num[64];
    for (int i = 0; i < Count; ++i) {
        if (i)
            s += ',';
        const int id = 100000 + i;
        s += R"({"$id":)" + std::to_string(i + 1) + R"(,"@xdata.type":"TavrinApi.TTestDto","Id":)" +
             std::to_string(id);
        s += R"(,"Company":"Nordic Pressure Vessels AB","AgentId":)" + std::to_string(1 + i % 12);
        s += R"(,"Title":)" + Quote("Hydrotest of vessel V-" + std::to_string(i) + R"( \"north\" line)");
        s += R"(,"ObjectName":)" + Quote("Reactor feed drum R-" + std::to_string(i % 97) + " / shell weld");
        s += R"(,"OperatorName":)" + std::string(i % 3 ? R"("J\u00f6rgen \u00c5kesson")" : R"("Maja Berg")") +
             R"(,"Notes":)" +
             Quote(i % 3 ? ""
                         : "Pressure held at 1.5x design for " + std::to_string(20 + i % 40) +
                               " min;\\nno leaks seen at nozzles N1-N" + std::to_string(i % 9) + ".");
        // Instants differ per test, as they do on a real server.
        std::snprintf(num, sizeof num, R"(,"StartedUtc":"2024-%02d-%02dT%02d:%02d:%02dZ")", 1 + i % 12,
                      1 + i % 28, i % 24, i * 7 % 60, i * 13 % 60);
        s += num;
        std::snprintf(num, sizeof num, R"(,"StoppedUtc":"2024-%02d-%02dT%02d:%02d:%02dZ")", 1 + i % 12,
                      1 + i % 28, (i + 3) % 24, i * 11 % 60, i * 17 % 60);
        s += i % 10 ? num : R"(,"StoppedUtc":"")";
        s += R"(,"Status":)" + std::string(i % 10 ? R"("stopped")" : R"("running")");
        s += R"(,"StatusText":"stopped - draft","Hits":)" + std::to_string(i * 37 % 50000);
        s += R"(,"Cracks":)" + std::to_string(i % 7) + R"(,"Leaks":)" + std::to_string(i % 3) +
             R"(,"Marks":)" + std::to_string(i % 11);
        std::snprintf(num, sizeof num, "%.17g", 40.0 + (i % 6000) / 97.0);
        s += R"(,"MaxAmpDb":)" + std::string(num);
        s += R"(,"Conclusion":)" + Quote(i % 2 ? "Acoustic emission activity within acceptance criteria at " +
                                                     std::to_string(i % 500) + " bar; no further evaluation."
                                               : "");
        s += R"(,"ReportStatus":)" + std::string(i % 4 ? R"("Draft")" : R"("Approved")") +
             R"(,"ReportRev":)" + std::to_string(i % 4) + R"(,"ApprovedBy":)" +
             (i % 4 ? R"("")" : R"("a.lindqvist")");
        s += '}';
    }
    return s + "]}";
}

double Median(std::vector<double> V)
{
    std::nth_element(V.begin(), V.begin() + V.size() / 2, V.end());
    return V[V.size() / 2];
}

double Best(const std::vector<double> &V)
{
    return *std::min_element(V.begin(), V.end());
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of this thread, not wall time: on a shared machine a longer run is more often preempted, which
// would count against the decoding more than against the shorter bare parse.
template <class F> double Seconds(F &&Body)
{
    const double t0 = ThreadSeconds();
    Body();
    return ThreadSeconds() - t0;
}

} // namespace

// Optional argument: timed runs of each (a profiler wants few).
int main(int argc, char **argv)
{
    if (AnsweredHelp(
            argc, argv, "corvane_bench_decode",
            "[RUNS]\nDecodes a Tests answer of 10 000 tests RUNS times (45), beside a bare JSON parse "
            "of the same\nbytes; prints the figures.\n"))
        return 0;
    const int count = 10000, runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 45;
    const std::string text = MakeAnswer(count);
    const double mb = text.size() / 1e6;

    // The transport hands the reader a body with spare room behind it; so does this.
    QByteArray body;
    body.reserve(static_cast<qsizetype>(text.size()) + 64);
    body.append(text.data(), static_cast<qsizetype>(text.size()));
    const simdjson::padded_string padded(text);

    simdjson::dom::parser parser;
    std::size_t sink = 0;
    QList<TTestDto> dtos;
    QList<TTestRow> rows;
    std::vector<double> ceiling, dtoList, rowList, ratio; // seconds of each run; ceiling / rows
    // One run of each in turn, so that the three see the same machine state; the load of a shared
    // machine changes faster than a block of runs lasts.
    for (int run = 0; run < runs; ++run) {
        ceiling.push_back(Seconds([&] {
            simdjson::dom::element doc;
            if (parser.parse(padded).get(doc))
                std::abort();
            sink += doc["value"].get_array().size();
        }));
        dtos = {};
        dtoList.push_back(Seconds([&] {
            AnswerReader::ReadList(
                body, TTestDto::DtoType(), true, [&](qsizetype n) { dtos.reserve(n); },
                [&]() -> void * { return &dtos.emplace_back(); });
            sink += static_cast<std::size_t>(dtos.size());
        }));
        dtos = {};
        rows = {};
        // As the remote layer does: decode into DTOs, turn them into rows, release the DTOs.
        rowList.push_back(Seconds([&] {
            QList<TTestDto> received;
            AnswerReader::ReadList(
                body, TTestDto::DtoType(), true, [&](qsizetype n) { received.reserve(n); },
                [&]() -> void * { return &received.emplace_back(); });
            rows = ToTestRows(std::move(received));
            sink += static_cast<std::size_t>(rows.size());
        }));
        ratio.push_back(ceiling.back() / rowList.back());
    }
    const bool decoded = rows.size() == count && rows.back().Id == 100000 + count - 1 &&
                         rows[1].OperatorName == QString::fromUtf8("J\u00f6rgen \u00c5kesson") &&
                         rows.front().StoppedUtc.isEmpty() && rows[1].Notes.isEmpty();
    if (!decoded)
        std::fprintf(stderr, "decoding went wrong\n");

    std::printf("Tests answer: %d tests, %.2f MB; %d runs of each            best        median\n", count, mb,
                runs);
    const auto line = [&](const char *What, const std::vector<double> &T) {
        std::printf("  %-36s %8.1f MB/s %8.1f MB/s  (median %.2f ms)\n", What, mb / Best(T), mb / Median(T),
                    Median(T) * 1e3);
    };
    line("simdjson DOM parse only (ceiling):", ceiling);
    line("answer -> TTestDto list:", dtoList);
    line("answer -> TTestRow list:", rowList);
    std::printf("  ratio to the ceiling:                %8.2f      %8.2f       (target at least 0.33)\n",
                Best(ceiling) / Best(rowList), Median(ceiling) / Median(rowList));
    std::printf("  ratio within each run, median:                     %8.2f\n", Median(ratio));
    return decoded && sink != 0 ? 0 : 1;
}
