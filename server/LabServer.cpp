/*
 * Sets up the lab server: the constructor prepares a private data folder, creates the schema in
 * WAL mode, then opens the shared database, authentication, demo seed data, simulation and router,
 * and registers every operation group on the router. Run builds the HTTP engine from the options,
 * binds it, starts the simulation and blocks while serving. Stop may come from any thread: it sets
 * FStopped and stops the engine under FEngineMutex, so a Stop that arrives before Run has created
 * the engine still takes effect.
 */
#include "LabServer.h"

#include "Clock.h"
#include "DemoSeed.h"
#include "Simulation.h"

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace tavrin {

TLabServer::TLabServer(TServerOptions Options)
{
    FCtx.Options = std::move(Options);
    std::error_code Ec;
    // The error_code overload does not throw, and an existing folder is not an error, so the
    // is_directory check decides and Ec only supplies the message.
    std::filesystem::create_directories(FCtx.Options.DataDir, Ec);
    if (!std::filesystem::is_directory(FCtx.Options.DataDir))
        throw std::runtime_error("Cannot create the data folder " + FCtx.Options.DataDir + ": " +
                                 Ec.message());
    ::chmod(FCtx.Options.DataDir.c_str(), 0700);
    std::string Path = FCtx.Options.DataDir + "/tavrin-demo.db";
    {
        // Schema first, so the read connections open on a database in WAL mode.
        TDbConn Setup(Path, false);
        Setup.Exec("PRAGMA journal_mode=WAL");
        CreateSchema(Setup);
    }
    ::chmod(Path.c_str(), 0600);
    // Setup is out of scope by now, so the pooled connections open on a file that already has its
    // schema.
    FCtx.Db = std::make_unique<TLabDb>(Path);
    FCtx.Auth = std::make_unique<TAuth>(*FCtx.Db, FCtx.Options.SessionHours, FCtx.Options.PasswordIterations);
    FSeedSummary = SeedIfEmpty(*FCtx.Db, FCtx.Options);
    if (FCtx.Options.Running > 0)
        StartRunningTests(*FCtx.Db, FCtx.Options.Running);
    // The simulation is built here but started only by Run, after a successful bind.
    FSim = std::make_unique<TSimulation>(*FCtx.Db, FCtx.Options.MaxHitsPerTest, FCtx.Options.Running > 0);
    FCtx.Sim = FSim.get();

    FRouter = std::make_unique<TRouter>(*FCtx.Auth, FCtx.Options.MinClient, FCtx.Options.Version);
    RegisterSessionOps(*FRouter, FCtx);
    RegisterTestOps(*FRouter, FCtx);
    RegisterQmsOps(*FRouter, FCtx);
    RegisterUserOps(*FRouter, FCtx);
    if (FCtx.Options.TestHooks)
        RegisterDemoOps(*FRouter, FCtx);
    // Only these take megabytes (a scan, a certificate with its notes), and only from a signed-in user.
    FRouter->AllowFiles("LabQms", "SetScan");
    FRouter->AllowFiles("LabQms", "SaveLabCertificate");
}

TLabServer::~TLabServer()
{
    // The listener stops first, so no request reaches the simulation while it stops.
    Stop();
    FSim->Stop();
}

bool TLabServer::Run(std::ostream &Out, std::string &Error)
{
    THttpEngineOptions O;
    O.Host = FCtx.Options.Host;
    O.Port = FCtx.Options.Port;
    O.TlsCert = FCtx.Options.TlsCert;
    O.TlsKey = FCtx.Options.TlsKey;
    O.HandlerThreads = FCtx.Options.Threads;
    // Megabytes and kilobytes become bytes, e.g. 64 MB << 20 = 67108864 and 16 KB * 1024 = 16384.
    O.StreamMemory = static_cast<size_t>(FCtx.Options.StreamMemoryMb) << 20;
    O.LeastReadRate = static_cast<size_t>(FCtx.Options.LeastReadRateKb) * 1024u;
    {
        std::lock_guard<std::mutex> L(FEngineMutex);
        FEngine = std::make_unique<THttpEngine>(*FRouter, O);
        // A Stop that ran before this engine existed has only set FStopped, so the new engine is
        // stopped at once instead of serving.
        if (FStopped)
            FEngine->Stop();
    }
    // Bind returns the port it listens on, or 0 with Error filled.
    int Port = FEngine->Bind(Error);
    if (Port == 0)
        return false;
    FSim->Start();
    // An IPv6 literal such as ::1 is bracketed to [::1] so the printed URL stays valid.
    std::string Host =
        FCtx.Options.Host.find(':') != std::string::npos ? "[" + FCtx.Options.Host + "]" : FCtx.Options.Host;
    Out << "Tavrin demo listening on " << (FEngine->Tls() ? "https" : "http") << "://" << Host << ":" << Port
        << "/" << std::endl;
    FEngine->Run();
    FSim->Stop();
    return true;
}

void TLabServer::Stop()
{
    // Set before taking the lock, so a Run still building its engine sees it.
    FStopped = true;
    std::lock_guard<std::mutex> L(FEngineMutex);
    if (FEngine)
        FEngine->Stop();
}

} // namespace tavrin
