#include "LabServer.h"
#include "ServerOptions.h"

#include <csignal>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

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
        bool Ok = Server.Run(std::cout);
        Done = true;
        if (!Ok)
            std::cerr << "Tavrin demo cannot listen on " << Options.Host << ":" << Options.Port
                      << " (address in use or not available)." << std::endl;
        pthread_kill(Waiter.native_handle(), SIGTERM);
        Waiter.join();
        if (Ok)
            std::cout << "Tavrin demo stopped." << std::endl;
        return Ok ? 0 : 1;
    } catch (const std::exception &E) {
        std::cerr << "Tavrin demo: " << E.what() << std::endl;
        return 1;
    }
}
