/*
 * Parses the server's command line into TServerOptions, starting from the struct's defaults and a
 * data folder taken from the environment. Each option except --help and --test-hooks takes the
 * next argument as its value. Numeric values pass one range-checked parser, and versions pass a
 * digits-and-dots check. After the loop the TLS pair is checked. The seed password is then filled
 * from a file or environment variable only when the command line gave none. Every problem throws
 * std::invalid_argument with text meant for the user.
 */
#include "ServerOptions.h"

#include "HttpEngine.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tavrin {

namespace {

// Splits on every dot, so "1..2" gives three parts. A part that is not wholly a number, such as
// "4b" or an empty one, becomes 0. For example, "0.10.2" gives {0, 10, 2}.
std::vector<int> VersionParts(const std::string &V)
{
    std::vector<int> Parts;
    size_t Start = 0;
    while (true) {
        size_t Dot = V.find('.', Start);
        std::string Piece = V.substr(Start, Dot == std::string::npos ? std::string::npos : Dot - Start);
        int N = 0;
        auto [Ptr, Ec] = std::from_chars(Piece.data(), Piece.data() + Piece.size(), N);
        Parts.push_back(Ec == std::errc() && Ptr == Piece.data() + Piece.size() ? N : 0);
        if (Dot == std::string::npos)
            break;
        Start = Dot + 1;
    }
    return Parts;
}

// Accepts only digits separated by single dots, with no leading or trailing dot. So "0.4.4"
// passes, while "0.4.", "v1" and "1..2" fail.
bool PlainVersion(const std::string &V)
{
    if (V.empty() || V.front() == '.' || V.back() == '.')
        return false;
    for (char C : V)
        if (!(C == '.' || (C >= '0' && C <= '9')))
            return false;
    return V.find("..") == std::string::npos;
}

// Source names where the text came from, for the error messages. Only trailing breaks are removed,
// so a break inside, or fewer than 8 characters left after removal, is refused.
std::string SeedPasswordFrom(const std::string &Source, std::string Text)
{
    // A file written by an editor or `echo` ends in a line break that is not part of the password.
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r'))
        Text.pop_back();
    if (Text.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument(Source + " must hold the password on one line.");
    if (Text.size() < 8)
        throw std::invalid_argument(Source + " needs a password of at least 8 characters.");
    return Text;
}

// Reads in 256-byte pieces and stops with an error once more than 4096 bytes have arrived, so a
// large file named by mistake is not loaded whole. The loop condition also takes the last short
// read, which sets the fail bit but still has a gcount.
std::string ReadPasswordFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        throw std::invalid_argument("--seed-password-file: cannot read " + Path + ".");
    std::string Text;
    char Buf[256];
    while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
        Text.append(Buf, static_cast<size_t>(In.gcount()));
        if (Text.size() > 4096)
            throw std::invalid_argument("--seed-password-file: " + Path + " is too long for a password.");
    }
    return SeedPasswordFrom("--seed-password-file " + Path, Text);
}

} // namespace

// Returns -1, 0 or 1, padding the shorter list with zeros. So "0.4" equals "0.4.0", and "0.10" is
// above "0.9" because 10 > 9.
int CompareVersions(const std::string &A, const std::string &B)
{
    auto Pa = VersionParts(A), Pb = VersionParts(B);
    size_t N = std::max(Pa.size(), Pb.size());
    for (size_t I = 0; I < N; ++I) {
        int X = I < Pa.size() ? Pa[I] : 0, Y = I < Pb.size() ? Pb[I] : 0;
        if (X != Y)
            return X < Y ? -1 : 1;
    }
    return 0;
}

// Uses $XDG_DATA_HOME when it is set and not empty, else $HOME/.local/share, else the current
// folder. The same application subfolder is appended in every case.
std::string DefaultDataDir()
{
    std::string Base = ".";
    if (const char *X = std::getenv("XDG_DATA_HOME"); X && *X) {
        Base = X;
    } else if (const char *H = std::getenv("HOME"); H && *H) {
        Base = H;
        Base.append("/.local/share");
    }
    Base.append("/VORN/tavrin-demo");
    return Base;
}

// Built at run time because some defaults in the text come from constants and from a
// default-constructed TServerOptions, so the help follows them.
std::string Usage()
{
    return std::string("Usage: tavrin-demo [options]\n") +
           "  --listen HOST:PORT     address to serve (default 127.0.0.1:8470; port 0 picks a free one)\n"
           "  --data DIR             data folder (default $XDG_DATA_HOME/VORN/tavrin-demo)\n"
           "  --tls-cert FILE        serve HTTPS with this certificate (PEM) ...\n"
           "  --tls-key FILE         ... and this private key (PEM)\n"
           "  --session-hours H      session lifetime in hours, fractions allowed (default 8)\n"
           "  --min-client V         oldest client version served (default 0.3.0)\n"
           "  --version V            version the server reports (default " TAVRIN_VERSION "; below " +
           UsersServiceVersion +
           " there is no LabUsers)\n"
           "  --seed-password P      password of the demo users made at first start (default: generated);\n"
           "                         other local users can read it in the process list, so prefer:\n"
           "  --seed-password-file F the same password, read from the first line of file F\n"
           "                         (or set it in the environment variable " +
           SeedPasswordVariable +
           ")\n"
           "  --seed-tests N         add N finished tests to the demo laboratory at first start (default 0)\n"
           "  --delay-ms N           wait N ms before every answer, as a server far away would (default 0)\n"
           "  --threads N            threads that run the operations (database work) for all connections;\n"
           "                         at most " +
           std::to_string(http_limits::MaxHandlerThreads) + " are used (default " +
           std::to_string(TServerOptions().Threads) +
           ")\n"
           "  --max-hits N           a simulated test stops recording hits after N (default 200000)\n"
           "  --stream-memory MB     memory for large answers sent while they are made, all together;\n"
           "                         beyond it such a call is answered 503 (default " +
           std::to_string(TServerOptions().StreamMemoryMb) +
           ")\n"
           "  --least-read-rate KB   a client that takes a large answer slower than KB kilobytes a second\n"
           "                         is cut off after a grace of " +
           std::to_string(http_limits::ReadGrace.count()) + " s (default " +
           std::to_string(TServerOptions().LeastReadRateKb) +
           ")\n"
           "  --running N            keep N tests running (1 to " +
           std::to_string(MaxRunning) +
           "), each going through load steps and holds\n"
           "                         that it marks itself (default: the one demo test, without steps)\n"
           "  --log-level L          what goes to stderr: error, warn (failures and refusals; the default)\n"
           "                         or info (and one line per request)\n"
           "  --test-hooks           for automated tests only: lets an administrator add hits to a running\n"
           "                         test at once (LabDemo/AddBurst); never use it on a shared server\n";
}

TServerOptions ParseOptions(const std::vector<std::string> &Args)
{
    TServerOptions O;
    O.DataDir = DefaultDataDir();
    std::string PasswordFile;
    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string &A = Args[I];
        // Help is delivered as an exception, so the caller shows the usage text the same way it
        // shows an error message.
        if (A == "--help" || A == "-h")
            throw std::invalid_argument(Usage());
        if (A == "--test-hooks") {
            O.TestHooks = true;
            continue;
        }
        // Every other argument needs a following value. An unknown last argument also lands here,
        // which is why the message allows for both.
        if (I + 1 >= Args.size())
            throw std::invalid_argument("Option " + A + " needs a value (or is unknown).\n" + Usage());
        const std::string &V = Args[++I];
        // strtod must consume the whole value, and the negated range test also refuses NaN. For
        // example, "--threads 1" fails the 2..4096 range and "--delay-ms 5ms" fails on the
        // leftover text. Integer options drop any fraction afterwards.
        auto Number = [&](double Min, double Max) {
            char *End = nullptr;
            double D = std::strtod(V.c_str(), &End);
            if (V.empty() || *End != '\0' || !(D >= Min && D <= Max))
                throw std::invalid_argument("Option " + A + ": \"" + V +
                                            "\" is not a number in the allowed range.");
            return D;
        };
        if (A == "--listen") {
            // The last colon separates the port, so a bracketed IPv6 host such as [::1]:8470 keeps
            // its inner colons. The brackets are then removed, leaving ::1.
            size_t Colon = V.rfind(':');
            if (Colon == std::string::npos || Colon == 0)
                throw std::invalid_argument("--listen needs HOST:PORT, for example 127.0.0.1:8470.");
            O.Host = V.substr(0, Colon);
            if (O.Host.size() > 2 && O.Host.front() == '[' && O.Host.back() == ']')
                O.Host = O.Host.substr(1, O.Host.size() - 2);
            std::string P = V.substr(Colon + 1);
            int Port = -1;
            auto [Ptr, Ec] = std::from_chars(P.data(), P.data() + P.size(), Port);
            // Port 0 is accepted, as the usage text promises a free port for it.
            if (P.empty() || Ec != std::errc() || Ptr != P.data() + P.size() || Port < 0 || Port > 65535)
                throw std::invalid_argument("--listen: \"" + P + "\" is not a port number (0 to 65535).");
            O.Port = Port;
        } else if (A == "--data") {
            O.DataDir = V;
        } else if (A == "--tls-cert") {
            O.TlsCert = V;
        } else if (A == "--tls-key") {
            O.TlsKey = V;
        } else if (A == "--session-hours") {
            O.SessionHours = Number(0.0001, 24.0 * 366);
        } else if (A == "--min-client") {
            if (!PlainVersion(V))
                throw std::invalid_argument("--min-client needs a version such as 0.3.0.");
            O.MinClient = V;
        } else if (A == "--version") {
            if (!PlainVersion(V))
                throw std::invalid_argument("--version needs a version such as 0.4.4.");
            O.Version = V;
        } else if (A == "--seed-password") {
            // Only the length is checked here. Unlike file and environment values, line breaks are
            // neither removed nor refused.
            if (V.size() < 8)
                throw std::invalid_argument("--seed-password needs at least 8 characters.");
            O.SeedPassword = V;
        } else if (A == "--seed-password-file") {
            // Only remembered now and read after the loop, so a --seed-password anywhere on the
            // line wins over the file.
            PasswordFile = V;
        } else if (A == "--seed-tests") {
            O.SeedTests = static_cast<int>(Number(0, 1000000));
        } else if (A == "--delay-ms") {
            O.DelayMs = static_cast<int>(Number(0, 60000));
        } else if (A == "--threads") {
            O.Threads = static_cast<int>(Number(2, 4096));
        } else if (A == "--max-hits") {
            O.MaxHitsPerTest = static_cast<int>(Number(1, 100000000));
        } else if (A == "--log-level") {
            O.LogLevel = ParseLogLevel(V);
        } else if (A == "--stream-memory") {
            O.StreamMemoryMb = static_cast<int>(Number(16, 1024 * 1024));
        } else if (A == "--least-read-rate") {
            O.LeastReadRateKb = static_cast<int>(Number(1, 1024 * 1024));
        } else if (A == "--running") {
            O.Running = static_cast<int>(Number(1, MaxRunning));
        } else {
            throw std::invalid_argument("Unknown option " + A + ".\n" + Usage());
        }
    }
    // Both TLS paths or neither; one alone is refused.
    if (O.TlsCert.empty() != O.TlsKey.empty())
        throw std::invalid_argument("HTTPS needs both --tls-cert and --tls-key.");
    // Precedence is command line, then file, then environment variable. A variable that is set but
    // empty is ignored.
    if (O.SeedPassword.empty() && !PasswordFile.empty())
        O.SeedPassword = ReadPasswordFile(PasswordFile);
    if (const char *Env = std::getenv(SeedPasswordVariable); O.SeedPassword.empty() && Env && *Env)
        O.SeedPassword =
            SeedPasswordFrom(std::string("The environment variable ") + SeedPasswordVariable, Env);
    return O;
}

} // namespace tavrin
