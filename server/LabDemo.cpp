// Operations for automated tests of what watches a running test. Registered only when the demo is
// started with --test-hooks, and even then only for administrators: they write hits that no
// Ekovar recorded.
#include "Clock.h"
#include "LabServer.h"
#include "OperationTable.h"
#include "Simulation.h"

namespace tavrin {

namespace {

void AddBurst(TLabContext &Ctx, TCall &C)
{
    if (C.Session.Role != "admin")
        throw Forbidden("Only an administrator may add hits to a test.");
    TBody B = C.Body();
    B.Only({"TestId", "Count", "ClassText", "Channel", "AmplitudeDb"});
    TBurstAsk Ask;
    Ask.TestId = B.Int64("TestId");
    Ask.Count = B.Int32("Count");
    if (std::string Class = B.Text("ClassText"); !Class.empty())
        Ask.Class = Class;
    Ask.Channel = B.Int32("Channel");
    Ask.AmplitudeDb = B.Number("AmplitudeDb");
    const TBurstDone Done = Ctx.Sim->AddBurst(Ask, NowTime());
    TJson J;
    J.Begin()
        .Field("TestId", Ask.TestId)
        .Field("HitsBefore", Done.HitsBefore)
        .Field("Hits", Done.Hits)
        .Field("TimeUtc", Done.TimeUtc)
        .End();
    C.Object(J.Take());
}

} // namespace

void RegisterDemoOps(TRouter &R, TLabContext &Ctx)
{
    RegisterOps(R, Ctx, "LabDemo",
                {
                    {"AddBurst", "POST", TScope::Users, AddBurst},
                });
}

} // namespace tavrin
