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

void CreateSchema(TDbConn &Db)
{
    Db.Exec(R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS companies(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS roles(
  code TEXT PRIMARY KEY COLLATE NOCASE, name TEXT NOT NULL, can_test INTEGER NOT NULL,
  can_approve INTEGER NOT NULL, can_users INTEGER NOT NULL, built_in INTEGER NOT NULL, sort INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agents(
  id INTEGER PRIMARY KEY, company TEXT NOT NULL REFERENCES companies(name), name TEXT NOT NULL,
  last_seen_utc TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  name TEXT PRIMARY KEY COLLATE NOCASE, full_name TEXT NOT NULL, company TEXT NOT NULL,
  role TEXT NOT NULL REFERENCES roles(code), agents TEXT NOT NULL, disabled INTEGER NOT NULL,
  created_utc TEXT NOT NULL, last_login_utc TEXT NOT NULL DEFAULT '',
  pw_salt BLOB NOT NULL, pw_hash BLOB NOT NULL, pw_iter INTEGER NOT NULL, must_change INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_key BLOB PRIMARY KEY, user_name TEXT NOT NULL REFERENCES users(name) ON DELETE CASCADE ON UPDATE CASCADE,
  expires_at INTEGER NOT NULL, expires_utc TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tests(
  id INTEGER PRIMARY KEY, company TEXT NOT NULL REFERENCES companies(name),
  agent_id INTEGER NOT NULL REFERENCES agents(id), title TEXT NOT NULL, object_name TEXT NOT NULL,
  operator_name TEXT NOT NULL, notes TEXT NOT NULL DEFAULT '', started_utc TEXT NOT NULL,
  stopped_utc TEXT NOT NULL DEFAULT '', status TEXT NOT NULL, hits INTEGER NOT NULL DEFAULT 0,
  cracks INTEGER NOT NULL DEFAULT 0, leaks INTEGER NOT NULL DEFAULT 0, marks INTEGER NOT NULL DEFAULT 0,
  max_amp REAL NOT NULL DEFAULT 0, conclusion TEXT NOT NULL DEFAULT '', report_status TEXT NOT NULL DEFAULT 'Draft',
  report_rev INTEGER NOT NULL DEFAULT 0, approved_by TEXT NOT NULL DEFAULT '', waves_kept INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS tests_running ON tests(status);
CREATE TABLE IF NOT EXISTS hits(
  id INTEGER PRIMARY KEY, test_id INTEGER NOT NULL REFERENCES tests(id), time_utc TEXT NOT NULL,
  channel INTEGER NOT NULL, class TEXT NOT NULL, probability REAL NOT NULL, amplitude REAL NOT NULL,
  peak_khz REAL NOT NULL, rise_us REAL NOT NULL, duration_us REAL NOT NULL);
CREATE INDEX IF NOT EXISTS hits_test ON hits(test_id);
CREATE INDEX IF NOT EXISTS hits_test_time ON hits(test_id, time_utc);
CREATE TABLE IF NOT EXISTS marks(
  id INTEGER PRIMARY KEY, test_id INTEGER NOT NULL REFERENCES tests(id), time_utc TEXT NOT NULL, text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS marks_test ON marks(test_id);
CREATE TABLE IF NOT EXISTS certs(
  id INTEGER PRIMARY KEY, company TEXT NOT NULL REFERENCES companies(name), cert_no TEXT NOT NULL,
  title TEXT NOT NULL, issuer TEXT NOT NULL, scope TEXT NOT NULL, issued_date TEXT NOT NULL,
  valid_until TEXT NOT NULL, notes TEXT NOT NULL, file_name TEXT NOT NULL DEFAULT '', scan BLOB,
  retired INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS approvals(
  test_id INTEGER NOT NULL REFERENCES tests(id), rev INTEGER NOT NULL, approved_by TEXT NOT NULL,
  approved_role TEXT NOT NULL, approved_utc TEXT NOT NULL, lab_cert_id INTEGER REFERENCES certs(id),
  cert_text TEXT NOT NULL, conclusion TEXT NOT NULL, note TEXT NOT NULL, revised_utc TEXT NOT NULL DEFAULT '',
  revised_by TEXT NOT NULL DEFAULT '', revised_reason TEXT NOT NULL DEFAULT '', html TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(test_id, rev));
CREATE INDEX IF NOT EXISTS approvals_cert ON approvals(lab_cert_id);
)SQL");
}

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

} // namespace tavrin
