// The client's peak memory for small compressed answers that decode into millions of empty rows: a
// tests list and a hit list asked for 300 hits, each with {"value":[{},{},...]} of a given decoded size
// in brotli, zstd and gzip. One case per run, so that each peak is its own. Prints figures; judges
// nothing.
#include "../BenchUsage.h"
#include "LabRemote.h"
#include "RecordingServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long StatusKb(const char *Field)
{
    std::ifstream In("/proc/self/status");
    std::string Line;
    const std::size_t N = std::strlen(Field);
    while (std::getline(In, Line))
        if (Line.compare(0, N, Field) == 0)
            return std::atol(Line.c_str() + N + 1);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (AnsweredHelp(argc, argv, "corvane_bench_bomb",
                     "tests|events br|zstd|gzip <decoded MB>\nServes one compressed answer of empty "
                     "objects to a list read on loopback and prints the\npeak resident memory of the read, "
                     "its time and how it ended.\n"))
        return 0;
    if (argc != 4) {
        std::fprintf(stderr, "usage: corvane_bench_bomb tests|events br|zstd|gzip <decoded MB>\n");
        return 2;
    }
    const std::string Read = argv[1], Coding = argv[2];
    const std::size_t Bytes = std::size_t(std::atol(argv[3])) << 20;
    std::string Body = R"({"value":[{})";
    Body.reserve(Bytes + 16);
    while (Body.size() + 5 < Bytes)
        Body += ",{}";
    Body += "]}";
    TScriptedAnswer A = TRecordingServer::Json(TRecordingServer::Encode(Coding, Body));
    A.Headers.emplace_back("Content-Encoding", Coding);
    const std::size_t Packed = A.Body.size();
    std::string().swap(Body);

    TRecordingServer Server;
    Server.Push(A);
    A = {};
    TLabConnection Conn(QString::fromStdString(Server.BaseUrl()));
    // The peak from here on is the read's: the answer was made and packed above.
    {
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    const long Before = StatusKb("VmRSS:");
    const auto T0 = std::chrono::steady_clock::now();
    std::string Outcome;
    qsizetype Rows = 0;
    try {
        if (Read == "events") {
            TTestRow T;
            T.Id = 7;
            qint32 Total = 0;
            Rows = Conn.TestService().Events(T, 300, Total).size();
        } else {
            Rows = Conn.TestService().Tests().size();
        }
        Outcome = "read";
    } catch (const ELabError &E) {
        Outcome = E.Message().toStdString();
    }
    const double S = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    std::printf(
        "%s, %s, %zu MB decoded (%zu B on the wire): peak %.0f MB (+%.0f MB), %.1f s, %lld rows, %s\n",
        Read.c_str(), Coding.c_str(), Bytes >> 20, Packed, StatusKb("VmHWM:") / 1024.0,
        (StatusKb("VmHWM:") - Before) / 1024.0, S, static_cast<long long>(Rows), Outcome.c_str());
    return 0;
}
