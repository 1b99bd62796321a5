#include "LabServer.h"
#include "ServerOptions.h"

#include <csignal>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

// Every connection is a descriptor: take all the hard limit allows.
void RaiseDescriptorLimit()
{
    rlimit L{};
    if (getrlimit(RLIMIT_NOFILE, &L) == 0 && L.rlim_cur < L.rlim_max) {
        L.rlim_cur = L.rlim_max;
        setrlimit(RLIMIT_NOFILE, &L);
    }
}

} // namespace

int main(int Argc, char **Argv)
{
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    tavrin::TServerOptions Options;
    try {
        Options = tavrin::ParseOptions(Args);
    } catch (const std::invalid_argument &E) {
        bool Help = !Args.empty() && (Args[0] == "--help" || Args[0] == "-h");
        (Help ? std::cout : std::cerr) << E.what() << (std::string(E.what()).back() == '\n' ? "" : "\n");
        return Help ? 0 : 2;
    }

    tavrin::SetLogLevel(Options.LogLevel);
    // Request bodies of megabytes come and go; a fixed threshold keeps them in their own mappings,
    // returned to the system when freed, instead of growing the heap for good.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    RaiseDescriptorLimit();

    // Every thread started from here on inherits the blocked signals; one thread waits for them.
    sigset_t Signals;
    sigemptyset(&Signals);
    sigaddset(&Signals, SIGINT);
    sigaddset(&Signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &Signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        tavrin::TLabServer Server(Options);
        if (!Server.SeedSummary().empty())
            std::cout << Server.SeedSummary() << std::flush;
        std::atomic<bool> Done{false};
        std::thread Waiter([&] {
            int Sig = 0;
            sigwait(&Signals, &Sig);
            // A stop that arrives before the listener runs is repeated until it takes.
            while (!Done) {
                Server.Stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        // The waiter is ended on every way out, a start-up error included.
        auto EndWaiter = [&] {
            Done = true;
            pthread_kill(Waiter.native_handle(), SIGTERM);
            Waiter.join();
        };
        bool Ok = false;
        std::string Error;
        try {
            Ok = Server.Run(std::cout, Error);
        } catch (...) {
            EndWaiter();
            throw;
        }
        EndWaiter();
        if (!Ok) {
            std::cerr << "Tavrin demo cannot listen on " << Options.Host << ":" << Options.Port << " ("
                      << Error << ")." << std::endl;
            return 1;
        }
        std::cout << "Tavrin demo stopped." << std::endl;
        return 0;
    } catch (const std::exception &E) {
        std::cerr << "Tavrin demo: " << E.what() << std::endl;
        return 1;
    }
}
