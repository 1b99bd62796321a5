/*
 * Runs the demo server as a child process in a fresh temporary folder and talks to it over raw
 * HTTP on loopback. The constructor makes the folder; Launch spawns the binary with its output
 * appended to server.log, then polls that log for the listening line to learn the port. Stop sends
 * SIGTERM and falls back to SIGKILL, and the destructor stops the child and removes the folder.
 * Call sends one POST per connection and splits the status from the body; AddBurst goes through
 * Call with an admin token it fetches when it first needs one and fetches again after a 401.
 */
#include "DemoServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

// When the log does not exist yet, as before the first Launch, nothing is copied and the result is
// empty.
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
    // mkdtemp replaces the trailing XXXXXX in place, so Tmpl then holds the path of the folder it
    // created.
    std::string Tmpl = (std::filesystem::temp_directory_path() / "tavrin-demo-XXXXXX").string();
    if (!mkdtemp(Tmpl.data()))
        throw std::runtime_error("Cannot create a temporary folder for the demo server.");
    FRoot = Tmpl;
    FDataDir = FRoot + "/data";
    FLog = FRoot + "/server.log";
    // Port 0 lets the server pick a free port, which Launch reads back from the log. On failure
    // the log is read before the folder is removed, because the log lives inside it.
    if (!Launch(0)) {
        std::string Out = Output();
        std::filesystem::remove_all(FRoot);
        throw std::runtime_error("tavrin-demo did not start:\n" + Out);
    }
}

TDemoServer::~TDemoServer()
{
    // The child is reaped before its folder is removed, and the error_code overload keeps the
    // destructor from throwing.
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
    // Argv points into the strings of Args, so Args must stay alive until posix_spawn has run.
    std::vector<char *> Argv;
    for (auto &A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);

    // The log is appended to across restarts, so only text after this offset counts; otherwise
    // Restart would find the previous run's line and its port.
    size_t Before = Output().size();
    posix_spawn_file_actions_t Fa;
    posix_spawn_file_actions_init(&Fa);
    // stdin comes from /dev/null, stdout is appended to the log, and stderr is a copy of stdout,
    // so both streams land in one file in order.
    posix_spawn_file_actions_addopen(&Fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Fa, 1, FLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&Fa, 1, 2);
    posix_spawnattr_t At;
    posix_spawnattr_init(&At);
    // The child starts with no blocked signals and default handlers for SIGTERM, SIGINT and
    // SIGPIPE, whatever the test process set, so the SIGTERM from Stop still ends it.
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
        // A child that exits before printing the line is reaped here and reported as false.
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
    // FPid is -1 whenever no child is running, so Stop does nothing when called a second time.
    if (FPid <= 0)
        return;
    kill(FPid, SIGTERM);
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int Status = 0;
    // WNOHANG returns 0 while the child runs. After 5 s, SIGKILL and a blocking wait reap it so
    // that no zombie is left.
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
    // The old port is tried first so that a BaseUrl taken earlier stays valid. If the server exits
    // there, any free port is taken and BaseUrl changes.
    if (Launch(Old))
        return;
    if (!Launch(0))
        throw std::runtime_error("tavrin-demo did not start again:\n" + Output());
}

std::pair<int, std::string> TDemoServer::Call(const std::string &Path, const std::string &Body,
                                              const std::string &Token) const
{
    // Each call uses its own socket and sends Connection: close, so the answer is everything read
    // until the server closes. The 30 s limits keep a hung server from blocking forever.
    int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        throw std::runtime_error("Cannot open a socket to the demo server.");
    timeval Limit{30, 0};
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
    setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof Limit);
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(static_cast<uint16_t>(FPort));
    To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string Request = "POST " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(Body.size()) +
                          "\r\n" + (Token.empty() ? "" : "Authorization: Bearer " + Token + "\r\n") + "\r\n" +
                          Body;
    std::string Answer;
    bool Sent = connect(Fd, reinterpret_cast<sockaddr *>(&To), sizeof To) == 0;
    for (size_t Done = 0; Sent && Done < Request.size();) {
        // After a partial send the loop resumes at Done. MSG_NOSIGNAL turns a closed peer into an
        // error instead of a SIGPIPE.
        ssize_t N = send(Fd, Request.data() + Done, Request.size() - Done, MSG_NOSIGNAL);
        Sent = N > 0;
        Done += Sent ? static_cast<size_t>(N) : 0;
    }
    char Buf[16384];
    for (ssize_t N; Sent && (N = recv(Fd, Buf, sizeof Buf, 0)) > 0;)
        Answer.append(Buf, static_cast<size_t>(N));
    close(Fd);
    // The status is the number after the first space, so "HTTP/1.1 401 Unauthorized" gives 401.
    // The body is everything after the blank line, without chunked decoding.
    size_t Space = Answer.find(' '), Head = Answer.find("\r\n\r\n");
    if (!Sent || Space == std::string::npos || Head == std::string::npos)
        throw std::runtime_error("No answer from the demo server to " + Path + ".");
    return {std::atoi(Answer.c_str() + Space + 1), Answer.substr(Head + 4)};
}

TDemoServer::TBurstResult TDemoServer::AddBurst(const TBurst &Burst)
{
    QJsonObject Ask{{"TestId", static_cast<qint64>(Burst.TestId)},
                    {"Count", Burst.Count},
                    {"ClassText", QString::fromStdString(Burst.ClassText)},
                    {"Channel", Burst.Channel},
                    {"AmplitudeDb", Burst.AmplitudeDb}};
    const std::string Body = QJsonDocument(Ask).toJson(QJsonDocument::Compact).toStdString();
    // An empty token counts as a 401 without sending a request, so the first call and an expired
    // token both take the same path: sign in as admin with the seed password, keep the token, and
    // send the burst once more.
    auto Answer = FAdminToken.empty() ? std::pair<int, std::string>{401, ""}
                                      : Call("/LabDemo/AddBurst/", Body, FAdminToken);
    if (Answer.first == 401) {
        QJsonObject Login{{"User", "admin"}, {"Password", QString::fromStdString(FOptions.SeedPassword)}};
        auto Signed =
            Call("/LabAuth/Login/", QJsonDocument(Login).toJson(QJsonDocument::Compact).toStdString(), "");
        FAdminToken = QJsonDocument::fromJson(QByteArray::fromStdString(Signed.second))
                          .object()["Token"]
                          .toString()
                          .toStdString();
        if (Signed.first != 200 || FAdminToken.empty())
            throw std::runtime_error("The demo's admin cannot sign in: " + Signed.second);
        Answer = Call("/LabDemo/AddBurst/", Body, FAdminToken);
    }
    if (Answer.first != 200)
        throw std::runtime_error("LabDemo/AddBurst answered " + std::to_string(Answer.first) + ": " +
                                 Answer.second);
    const QJsonObject Done = QJsonDocument::fromJson(QByteArray::fromStdString(Answer.second)).object();
    // Missing fields read as 0 or an empty string.
    return {Done["HitsBefore"].toInt(), Done["Hits"].toInt(), Done["TimeUtc"].toString().toStdString()};
}
