// Compresses real demo answers with each coding and level the server could use and prints the size
// after, the ratio and the CPU time per MB of input: the figures behind the server's choice of coding
// and level. Answers: the tests list of a laboratory seeded with 10 000 more tests, the newest 300 hits
// of a test (what a live view polls) and every hit of the test with the most.
#include "../BenchUsage.h"
#include "DemoServer.h"
#include "HttpCodec.h"

#include <httplib.h>
#include <rapidjson/document.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

double ThreadCpuMs()
{
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) * 1e3 + double(T.tv_nsec) / 1e6;
}

struct TSample
{
    std::string Name, Body;
};

} // namespace

int main(int Argc, char **Argv)
{
    if (AnsweredHelp(Argc, Argv, "bench_server_compression",
                     "[tests]\nThe demo server's answers (the tests list of a lab with [tests] more tests, "
                     "default 10 000,\n"
                     "the newest 300 hits, a whole test's hits) in each coding and level: bytes, ratio, CPU "
                     "ms per MB.\n"))
        return 0;
    const std::string Seeded = Argc > 1 ? Argv[1] : "10000";
    TDemoServer::TOptions O;
    O.ExtraArgs = {"--seed-tests", Seeded};
    TDemoServer Server(O);
    httplib::Client Cli("127.0.0.1", Server.Port());
    Cli.set_read_timeout(120, 0);
    auto L =
        Cli.Post("/LabAuth/Login/", "{\"User\":\"admin\",\"Password\":\"" + Server.SeedPassword() + "\"}",
                 "application/json");
    if (!L || L->status != 200) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    rapidjson::Document D;
    D.Parse(L->body.c_str());
    // identity: the plain answer, whatever this HTTP library would otherwise ask for.
    const httplib::Headers H = {{"Authorization", std::string("Bearer ") + D["Token"].GetString()},
                                {"Accept-Encoding", "identity"}};
    auto Get = [&](const std::string &Path) {
        auto R = Cli.Get(Path.c_str(), H);
        return R && R->status == 200 ? R->body : std::string();
    };

    std::vector<TSample> Samples;
    Samples.push_back({"tests list (" + Seeded + " seeded)", Get("/LabTests/Tests/")});
    rapidjson::Document T;
    T.Parse(Samples[0].Body.c_str());
    int64_t Busiest = 0;
    int Hits = -1;
    for (auto &Row : T["value"].GetArray())
        if (Row["Hits"].GetInt() > Hits) {
            Hits = Row["Hits"].GetInt();
            Busiest = Row["Id"].GetInt64();
        }
    const std::string Q = std::to_string(Busiest);
    Samples.push_back({"newest 300 hits", Get("/LabTests/Events/?TestId=" + Q + "&Limit=300")});
    Samples.push_back({"all " + std::to_string(Hits) + " hits of test " + Q,
                       Get("/LabTests/Events/?TestId=" + Q + "&Limit=" + std::to_string(Hits))});

    struct TTrial
    {
        tavrin::TCoding Coding;
        int Level;
    };
    using C = tavrin::TCoding;
    const std::vector<TTrial> Trials = {{C::Gzip, 1},   {C::Gzip, 4},   {C::Gzip, 6},   {C::Gzip, 9},
                                        {C::Brotli, 1}, {C::Brotli, 3}, {C::Brotli, 4}, {C::Brotli, 5},
                                        {C::Brotli, 6}, {C::Zstd, 1},   {C::Zstd, 3},   {C::Zstd, 6},
                                        {C::Zstd, 9}};
    for (const TSample &S : Samples) {
        std::printf("%s: %zu bytes\n", S.Name.c_str(), S.Body.size());
        std::printf("  %-8s %10s %7s %10s\n", "coding", "bytes", "ratio", "CPU ms/MB");
        const double Mb = double(S.Body.size()) / (1024.0 * 1024.0);
        for (const TTrial &Tr : Trials) {
            // Best of several rounds of at least 200 ms each, so small answers are timed too.
            double Best = 1e300;
            size_t Size = 0;
            for (int Round = 0; Round < 3; ++Round) {
                int N = 0;
                const double T0 = ThreadCpuMs();
                double Spent = 0;
                do {
                    Size = tavrin::Compress(Tr.Coding, S.Body, Tr.Level).size();
                    ++N;
                    Spent = ThreadCpuMs() - T0;
                } while (Spent < 200);
                Best = std::min(Best, Spent / N);
            }
            const std::string Name =
                std::string(tavrin::CodingName(Tr.Coding)) + "-" + std::to_string(Tr.Level);
            std::printf("  %-8s %10zu %6.1fx %10.1f\n", Name.c_str(), Size,
                        double(S.Body.size()) / double(Size), Best / Mb);
        }
    }
    return 0;
}
