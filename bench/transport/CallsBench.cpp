// 1 000 Test-like calls against the recording server: one kept-alive client against a fresh client (and
// so a fresh TCP connection) per call. Prints figures; judges nothing.
#include "../BenchUsage.h"
#include "RecordingServer.h"
#include "ServiceClient.h"
#include "TavrinApi.h"

#include <chrono>
#include <cstdio>
#include <string>

using TavrinApi::TTestDto;

int main(int argc, char **argv)
{
    if (AnsweredHelp(argc, argv, "corvane_bench_calls",
                     "\nMakes 1 000 calls to a recording server on loopback over one kept-alive connection, "
                     "then with\na new connection per call; prints the figures.\n"))
        return 0;
    // Both loops make this many calls, and the exit check at the end depends on it as well.
    const int calls = 1000;
    // Describes the call for the client: service and method names, one Int64 argument named
    // TestId, and a DTO result of type TTestDto.
    const TOperation test{
        "LabTests", "Test", false, {{"TestId", TParamKind::Int64}}, TResultKind::Dto, &TTestDto::DtoType()};
    TRecordingServer server;
    // The default answer is served to every request, so all 2 000 calls get the same test with
    // Hits 1234.
    server.SetDefault(TRecordingServer::Json(
        R"({"$id":1,"@xdata.type":"TavrinApi.TTestDto","Id":12,"Company":"Nordic Pressure Vessels AB","AgentId":3,)"
        R"("Title":"Hydrotest V-12","ObjectName":"Feed drum","OperatorName":"J\u00f6rgen","Notes":"",)"
        R"("StartedUtc":"2024-05-10T08:15:30Z","StoppedUtc":"","Status":"running","StatusText":"RUNNING",)"
        R"("Hits":1234,"Cracks":2,"Leaks":0,"Marks":5,"MaxAmpDb":87.25,"Conclusion":"","ReportStatus":"Draft",)"
        R"("ReportRev":0,"ApprovedBy":""})"));
    const QString uri = QString::fromStdString(server.BaseUrl());
    qint64 check = 0;

    const auto t0 = std::chrono::steady_clock::now();
    // One client serves every call of the first loop, so its connection can be reused between
    // calls.
    TServiceClient kept;
    kept.Uri = uri;
    for (int i = 0; i < calls; ++i)
        check += kept.CallObject<TTestDto>(test, {qint64(12)})->Hits;
    const auto t1 = std::chrono::steady_clock::now();
    // Taken before the second loop, so the last print can subtract it and report the server
    // connections of the fresh clients alone.
    const int keptServerConnections = server.ConnectionCount();
    long freshClientConnections = 0;
    for (int i = 0; i < calls; ++i) {
        // A new client is made in each iteration and destroyed at its end, so its ConnectionCount
        // is added up before that.
        TServiceClient fresh;
        fresh.Uri = uri;
        check += fresh.CallObject<TTestDto>(test, {qint64(12)})->Hits;
        freshClientConnections += fresh.ConnectionCount();
    }
    const auto t2 = std::chrono::steady_clock::now();

    const double keptS = std::chrono::duration<double>(t1 - t0).count();
    const double freshS = std::chrono::duration<double>(t2 - t1).count();
    std::printf("%d Test calls over plain HTTP on 127.0.0.1\n", calls);
    std::printf("  one kept-alive client:   %8.0f calls/s  connections: client %ld, server %d\n",
                calls / keptS, kept.ConnectionCount(), keptServerConnections);
    std::printf("  fresh client per call:   %8.0f calls/s  connections: clients %ld, server %d\n",
                calls / freshS, freshClientConnections, server.ConnectionCount() - keptServerConnections);
    // Exits 0 only if every call of both loops returned Hits 1234, that is, a sum of 2 × 1000 ×
    // 1234.
    return check == 2LL * calls * 1234 ? 0 : 1;
}
