#include "DemoServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace {

std::string ReadFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

} // namespace

TDemoServer::TDemoServer() : TDemoServer(TOptions{}) {}

TDemoServer::TDemoServer(TOptions Options) : FOptions(std::move(Options))
{
    std::string Tmpl = (std::filesystem::temp_directory_path() / "tavrin-demo-XXXXXX").string();
    if (!mkdtemp(Tmpl.data()))
        throw std::runtime_error("Cannot create a temporary folder for the demo server.");
    FRoot = Tmpl;
    FDataDir = FRoot + "/data";
    FLog = FRoot + "/server.log";
    if (!Launch(0)) {
        std::string Out = Output();
        std::filesystem::remove_all(FRoot);
        throw std::runtime_error("tavrin-demo did not start:\n" + Out);
    }
}

TDemoServer::~TDemoServer()
{
    Stop();
    std::error_code Ec;
    std::filesystem::remove_all(FRoot, Ec);
}

std::string TDemoServer::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + "/";
}

std::string TDemoServer::Output() const
{
    return ReadFile(FLog);
}

bool TDemoServer::Launch(int Port)
{
    std::vector<std::string> Args = {std::string(CORVANE_BIN_DIR) + "/tavrin-demo",
                                     "--listen",
                                     "127.0.0.1:" + std::to_string(Port),
                                     "--data",
                                     FDataDir,
                                     "--seed-password",
                                     FOptions.SeedPassword};
    Args.insert(Args.end(), FOptions.ExtraArgs.begin(), FOptions.ExtraArgs.end());
    std::vector<char *> Argv;
    for (auto &A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);

    size_t Before = Output().size();
    posix_spawn_file_actions_t Fa;
    posix_spawn_file_actions_init(&Fa);
    posix_spawn_file_actions_addopen(&Fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Fa, 1, FLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&Fa, 1, 2);
    posix_spawnattr_t At;
    posix_spawnattr_init(&At);
    sigset_t None, Defaults;
    sigemptyset(&None);
    sigemptyset(&Defaults);
    sigaddset(&Defaults, SIGTERM);
    sigaddset(&Defaults, SIGINT);
    sigaddset(&Defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&At, &None);
    posix_spawnattr_setsigdefault(&At, &Defaults);
    posix_spawnattr_setflags(&At, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int Rc = posix_spawn(&FPid, Argv[0], &Fa, &At, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Fa);
    posix_spawnattr_destroy(&At);
    if (Rc != 0) {
        FPid = -1;
        throw std::runtime_error("Cannot run " + Args[0] + ": " + std::strerror(Rc));
    }

    const std::string Marker = "listening on http";
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < Deadline) {
        std::string Out = Output();
        size_t Pos = Out.find(Marker, Before);
        size_t Colon = Pos == std::string::npos ? std::string::npos : Out.find(':', Out.find("://", Pos) + 3);
        size_t End = Colon == std::string::npos ? std::string::npos : Out.find('/', Colon);
        if (End != std::string::npos) {
            FPort = std::stoi(Out.substr(Colon + 1, End - Colon - 1));
            return true;
        }
        int Status = 0;
        if (waitpid(FPid, &Status, WNOHANG) == FPid) {
            FPid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    throw std::runtime_error("tavrin-demo did not report listening within 20 s:\n" + Output());
}

void TDemoServer::Stop()
{
    if (FPid <= 0)
        return;
    kill(FPid, SIGTERM);
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int Status = 0;
    while (waitpid(FPid, &Status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > Deadline) {
            kill(FPid, SIGKILL);
            waitpid(FPid, &Status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FPid = -1;
}

void TDemoServer::Restart()
{
    int Old = FPort;
    Stop();
    if (Launch(Old))
        return;
    if (!Launch(0))
        throw std::runtime_error("tavrin-demo did not start again:\n" + Output());
}
