#pragma once

#include "HttpEngine.h"
#include "HttpRouter.h"
#include "LabAuth.h"
#include "LabDatabase.h"
#include "ServerOptions.h"

#include <atomic>
#include <iosfwd>
#include <memory>
#include <mutex>

namespace tavrin {

class TSimulation;

struct TLabContext
{
    TServerOptions Options;
    std::unique_ptr<TLabDb> Db;
    std::unique_ptr<TAuth> Auth;
    TSimulation *Sim = nullptr;
};

void RegisterSessionOps(TRouter &R, TLabContext &Ctx);
void RegisterTestOps(TRouter &R, TLabContext &Ctx);
void RegisterQmsOps(TRouter &R, TLabContext &Ctx);
void RegisterUserOps(TRouter &R, TLabContext &Ctx);
// Only with --test-hooks.
void RegisterDemoOps(TRouter &R, TLabContext &Ctx);

// The whole server: database, demo data, simulation and HTTP(S) listener.
class TLabServer
{
public:
    explicit TLabServer(TServerOptions Options);
    ~TLabServer();
    // Binds, prints the "listening" line to Out, serves until Stop(). Returns false when it cannot bind
    // (Error says why); throws std::runtime_error when the TLS certificate or key cannot be used.
    bool Run(std::ostream &Out, std::string &Error);
    void Stop(); // any thread
    // The router, for in-process calls.
    TRouter &Router() { return *FRouter; }
    // Printed once at first start: who the demo users are and where their passwords are.
    const std::string &SeedSummary() const { return FSeedSummary; }
    // The simulated Ekovars; Run() starts them. In-process tests drive Tick() and add bursts here.
    TSimulation &Simulation() { return *FSim; }

private:
    TLabContext FCtx;
    std::unique_ptr<TRouter> FRouter;
    std::unique_ptr<TSimulation> FSim;
    std::string FSeedSummary;
    std::mutex FEngineMutex; // guards FEngine against a Stop() from another thread
    std::unique_ptr<THttpEngine> FEngine;
    std::atomic<bool> FStopped{false};
};

} // namespace tavrin
