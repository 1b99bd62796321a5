#include "LabServer.h"

#include "Clock.h"
#include "DemoSeed.h"
#include "Simulation.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace tavrin {

TLabServer::TLabServer(TServerOptions Options)
{
    FCtx.Options = std::move(Options);
    std::error_code Ec;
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
    FCtx.Db = std::make_unique<TLabDb>(Path);
    FCtx.Auth = std::make_unique<TAuth>(*FCtx.Db, FCtx.Options.SessionHours);
    FSeedSummary = SeedIfEmpty(*FCtx.Db, FCtx.Options);

    FRouter = std::make_unique<TRouter>(*FCtx.Auth, FCtx.Options.MinClient, FCtx.Options.Version);
    RegisterSessionOps(*FRouter, FCtx);
    RegisterTestOps(*FRouter, FCtx);
    RegisterQmsOps(*FRouter, FCtx);
    RegisterUserOps(*FRouter, FCtx);
}

TLabServer::~TLabServer()
{
    Stop();
    if (FSim)
        FSim->Stop();
}

bool TLabServer::Run(std::ostream &Out)
{
    bool Tls = !FCtx.Options.TlsCert.empty();
    if (Tls) {
        auto S =
            std::make_unique<httplib::SSLServer>(FCtx.Options.TlsCert.c_str(), FCtx.Options.TlsKey.c_str());
        if (!S->is_valid())
            throw std::runtime_error("Cannot use the TLS certificate " + FCtx.Options.TlsCert + " and key " +
                                     FCtx.Options.TlsKey + ".");
        FSvr = std::move(S);
    } else {
        FSvr = std::make_unique<httplib::Server>();
    }
    // Each kept-alive connection holds a worker while it idles, so the pool is sized for the
    // number of clients that poll at once, not for the cores.
    size_t Threads = static_cast<size_t>(FCtx.Options.Threads);
    FSvr->new_task_queue = [Threads] { return new httplib::ThreadPool(Threads); };
    FSvr->set_tcp_nodelay(true);
    FSvr->set_keep_alive_max_count(1000000);
    FSvr->set_keep_alive_timeout(30);
    FSvr->set_payload_max_length(32u * 1024u * 1024u);
    FRouter->Mount(*FSvr);
    // The library listens with a backlog of 5, which resets connections when many clients
    // connect at once; the socket is listened on again with a deeper queue after binding.
    std::atomic<int> ListenFd{-1};
    FSvr->set_socket_options([&ListenFd](socket_t Sock) {
        httplib::default_socket_options(Sock);
        ListenFd = Sock;
    });

    int Port = FCtx.Options.Port;
    if (Port == 0) {
        Port = FSvr->bind_to_any_port(FCtx.Options.Host);
        if (Port <= 0)
            return false;
    } else if (!FSvr->bind_to_port(FCtx.Options.Host, Port)) {
        return false;
    }
    if (ListenFd >= 0)
        ::listen(ListenFd, 1024);
    FSim = std::make_unique<TSimulation>(*FCtx.Db, FCtx.Options.MaxHitsPerTest);
    FSim->Start();
    std::string Host =
        FCtx.Options.Host.find(':') != std::string::npos ? "[" + FCtx.Options.Host + "]" : FCtx.Options.Host;
    Out << "Tavrin demo listening on " << (Tls ? "https" : "http") << "://" << Host << ":" << Port << "/"
        << std::endl;
    if (FStopped)
        return true;
    FSvr->listen_after_bind();
    FSim->Stop();
    return true;
}

void TLabServer::Stop()
{
    FStopped = true;
    if (FSvr)
        FSvr->stop();
}

void RegisterSessionOps(TRouter &R, TLabContext &Ctx)
{
    R.Add("LabInfo", "Info",
          {"GET", EScope::Public,
           [&Ctx](TCall &C) {
               TJson J;
               J.Begin()
                   .Field("Name", "Tavrin")
                   .Field("Version", Ctx.Options.Version)
                   .Field("ServerTimeUtc", NowUtcText())
                   .Field("TestsFile", "tavrin-demo.db")
                   .Field("GatewayFile", "")
                   .Field("User", C.SignedIn ? C.Session.User : "")
                   .Field("Company", C.SignedIn ? C.Session.Company : "")
                   .Field("Role", C.SignedIn ? C.Session.Role : "")
                   .End();
               C.Object(J.Take());
           },
           true});
    R.Add("LabAuth", "Login",
          {"POST", EScope::Public,
           [&Ctx](TCall &C) {
               TBody B = C.Body();
               B.Only({"User", "Password"});
               TLoginResult L = Ctx.Auth->Login(B.Text("User"), B.Text("Password"));
               const TSession &S = L.Session;
               TJson J;
               J.Begin()
                   .Field("Token", L.Token)
                   .Field("ExpiresUtc", S.ExpiresUtc)
                   .Field("User", S.User)
                   .Field("Company", S.Company)
                   .Field("Role", S.Role)
                   .Field("FullName", S.FullName)
                   .Field("RoleName", S.RoleName)
                   .Field("CanTest", S.CanTest)
                   .Field("CanApprove", S.CanApprove);
               // Servers before 0.4.4 knew neither user management nor temporary passwords.
               if (CompareVersions(Ctx.Options.Version, "0.4.4") >= 0)
                   J.Field("CanUsers", S.CanUsers).Field("MustChange", S.MustChange);
               J.End();
               C.Object(J.Take());
           },
           true});
}

} // namespace tavrin
