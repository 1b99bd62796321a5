// Decoding a Tests answer of 10 000 tests into TTestRow, beside a bare simdjson DOM parse of the same
// bytes as the ceiling. Prints figures; judges nothing.
#include "AELabContract.h"
#include "ServiceClient.h"
#include "TavrinApi.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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

TTestRow ToRow(const TTestDto &D)
{
    TTestRow T;
    T.Id = D.Id;
    T.Company = D.Company;
    T.AgentId = D.AgentId;
    T.Title = D.Title;
    T.ObjectName = D.ObjectName;
    T.OperatorName = D.OperatorName;
    T.Notes = D.Notes;
    T.StartedUtc = D.StartedUtc;
    T.StoppedUtc = D.StoppedUtc;
    T.Status = D.Status;
    T.Hits = D.Hits;
    T.Cracks = D.Cracks;
    T.Leaks = D.Leaks;
    T.Marks = D.Marks;
    T.MaxAmpDb = D.MaxAmpDb;
    T.Conclusion = D.Conclusion;
    T.ReportStatus = D.ReportStatus;
    T.ReportRev = D.ReportRev;
    T.ApprovedBy = D.ApprovedBy;
    return T;
}

template <class F, class G = void (*)()>
double BestSeconds(
    int Runs, F &&Body, G &&Untimed = [] {})
{
    double best = 1e9;
    for (int i = 0; i < Runs; ++i) {
        Untimed();
        const auto t0 = std::chrono::steady_clock::now();
        Body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main()
{
    const int count = 10000, runs = 15;
    const std::string text = MakeAnswer(count);
    const double mb = text.size() / 1e6;

    // The transport hands the reader a body with spare room behind it; so does this.
    QByteArray body;
    body.reserve(static_cast<qsizetype>(text.size()) + 64);
    body.append(text.data(), static_cast<qsizetype>(text.size()));
    const simdjson::padded_string padded(text);

    simdjson::dom::parser parser;
    std::size_t sink = 0;
    QList<TTestRow> rows;
    double ceiling = 1e9, ours = 1e9, readOnly = 1e9;
    // Interleaved, so that both see the same machine state.
    for (int round = 0; round < 3; ++round) {
        ceiling = std::min(ceiling, BestSeconds(runs, [&] {
                               simdjson::dom::element doc;
                               if (parser.parse(padded).get(doc))
                                   std::abort();
                               sink += doc["value"].get_array().size();
                           }));
        QList<TTestDto> dtos;
        readOnly = std::min(readOnly, BestSeconds(
                                          runs,
                                          [&] {
                                              AnswerReader::ReadList(
                                                  body, TTestDto::DtoType(), true,
                                                  [&](qsizetype n) { dtos.reserve(n); },
                                                  [&]() -> void * { return &dtos.emplace_back(); });
                                              sink += static_cast<std::size_t>(dtos.size());
                                          },
                                          [&] { dtos = {}; }));
        // As the remote layer does: decode into DTOs, copy into rows, release the DTOs.
        ours = std::min(ours, BestSeconds(
                                  runs,
                                  [&] {
                                      QList<TTestDto> received;
                                      AnswerReader::ReadList(
                                          body, TTestDto::DtoType(), true,
                                          [&](qsizetype n) { received.reserve(n); },
                                          [&]() -> void * { return &received.emplace_back(); });
                                      rows.reserve(received.size());
                                      for (const TTestDto &d : received)
                                          rows.append(ToRow(d));
                                      sink += static_cast<std::size_t>(rows.size());
                                  },
                                  [&] { rows = {}; }));
    }
    if (rows.size() != count || rows.back().Id != 100000 + count - 1)
        std::fprintf(stderr, "decoding went wrong\n");

    std::printf("Tests answer: %d tests, %.2f MB; best of %d runs x 3 rounds\n", count, mb, runs);
    std::printf("  simdjson DOM parse only (ceiling): %8.1f MB/s  %7.2f ms\n", mb / ceiling, ceiling * 1e3);
    std::printf("  answer -> TTestDto list:            %8.1f MB/s  %7.2f ms\n", mb / readOnly,
                readOnly * 1e3);
    std::printf("  answer -> TTestRow list:            %8.1f MB/s  %7.2f ms\n", mb / ours, ours * 1e3);
    std::printf("  ratio to the ceiling:               %8.2f (target at least 0.33)\n", ceiling / ours);
    return sink == 0;
}
