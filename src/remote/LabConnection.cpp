/*
 * Turns every failure of a call to the Tavrin server into an ELabError that carries a translated
 * message, flags the retry logic can use, and the library's own words as detail. It also refuses
 * plain-http addresses unless the host is loopback, keeps one client id for the whole process, and
 * implements TLabConnection. The connection normalises its address and attaches the token and
 * client id to each request through the transport's sending hook. Login, ShareSession and Logout
 * replace the session and empty the list memo, so rows cached under one user are never handed to
 * another.
 */
#include "LabRemote.h"

#include "RemoteCall.h"
#include "TavrinApi.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

using namespace TavrinApi;

// ---- ELabError and the translation of failures ------------------------------------------------

ELabError::ELabError(int AStatus, const QString &Msg)
    : std::runtime_error(Msg.toStdString()), Status(AStatus), FMessage(Msg)
{
}

QString NoAnswer(const QString &Why)
{
    return QCoreApplication::translate("TLabConnection", "Tavrin does not answer: %1").arg(Why);
}

namespace {

// A figure for a %n form, which takes an int.
int Count(qint64 N)
{
    // Clamps the figure to the int range so a large figure does not wrap when given to %n:
    // 5000000000 becomes 2147483647.
    return int(std::min<qint64>(N, std::numeric_limits<int>::max()));
}

int Seconds(qint64 Ms)
{
    // Rounds milliseconds up to whole seconds, at least 1: 1500 ms gives 2499/1000 = 2, 1000 ms
    // gives 1, and 0 ms gives 1.
    return int(std::max<qint64>(1, (Ms + 999) / 1000));
}

QString TooSlowlyWords(const ETransportError &T)
{
    const int S = Seconds(T.Figure);
    // WholeTest and Report have wording of their own; ByResult falls through to the list-or-answer
    // choice below.
    switch (T.Length) {
    case TOperation::TLength::WholeTest:
        return QCoreApplication::translate(
            "TLabConnection",
            "Tavrin answers too slowly: the test's hits were not all there within %n s. Try again "
            "later.",
            nullptr, S);
    case TOperation::TLength::Report:
        return QCoreApplication::translate(
            "TLabConnection",
            "Tavrin answers too slowly: the report or file was not all there within %n s. Try again "
            "later.",
            nullptr, S);
    case TOperation::TLength::ByResult:
        break;
    }
    return T.List
               ? QCoreApplication::translate(
                     "TLabConnection",
                     "Tavrin answers too slowly: the list was not all there within %n s. Try again later.",
                     nullptr, S)
               : QCoreApplication::translate(
                     "TLabConnection",
                     "Tavrin answers too slowly: the answer was not all there within %n s. Try again later.",
                     nullptr, S);
}

} // namespace

QString FailureWords(const std::exception &E)
{
    // Checked before the transport cast because bad_alloc is not an ETransportError; its words are
    // those of TFault::OutOfMemory.
    if (dynamic_cast<const std::bad_alloc *>(&E))
        return QCoreApplication::translate(
            "TLabConnection",
            "The answer from Tavrin was refused: there is not enough memory to read it. Close other "
            "windows or programs and try again.");
    const auto *T = dynamic_cast<const ETransportError *>(&E);
    // Any other std::exception is shown through NoAnswer with its own what() text.
    if (!T)
        return NoAnswer(QString::fromUtf8(E.what()));
    switch (T->Fault) {
    case TFault::Refused:
        return NoAnswer(QCoreApplication::translate(
            "TLabConnection", "the server refused the connection. Check the address, or try again later."));
    case TFault::Cut:
        return NoAnswer(QCoreApplication::translate("TLabConnection", "the connection was cut. Try again."));
    case TFault::Silent:
        return NoAnswer(QCoreApplication::translate(
            "TLabConnection", "no answer within %n s. Try again later.", nullptr, Seconds(T->Figure)));
    case TFault::NameNotFound:
        return NoAnswer(QCoreApplication::translate("TLabConnection",
                                                    "the server's name was not found. Check the address."));
    case TFault::Deadline:
        return TooSlowlyWords(*T);
    case TFault::TooSlow:
        return QCoreApplication::translate(
            "TLabConnection",
            "Tavrin answers too slowly: less than %n bytes a second arrived. Try again later.", nullptr,
            Count(T->Figure));
    case TFault::Untrusted:
        return QCoreApplication::translate(
            "TLabConnection",
            "Tavrin's certificate is not trusted, so nothing was sent. Check the address; if it is "
            "right, ask your administrator.");
    case TFault::TooLarge:
        return QCoreApplication::translate(
                   "TLabConnection",
                   "The answer from Tavrin was refused: it is larger than %1. Tell your administrator.")
            .arg(QLocale().formattedDataSize(T->Figure, 0));
    case TFault::TooManyRows:
        return QCoreApplication::translate(
            "TLabConnection",
            "The answer from Tavrin was refused: it is too large (%n rows in too few bytes). Tell your "
            "administrator.",
            nullptr, Count(T->Figure));
    case TFault::OverLimit:
        return QCoreApplication::translate(
            "TLabConnection",
            "The answer from Tavrin was refused: it holds more than the %n rows asked for. Tell your "
            "administrator.",
            nullptr, Count(T->Figure));
    case TFault::BadCoding:
        return QCoreApplication::translate(
            "TLabConnection",
            "The answer from Tavrin was refused: its compression is damaged. Try again; if it "
            "recurs, tell your administrator.");
    case TFault::OutOfMemory:
        return QCoreApplication::translate(
            "TLabConnection",
            "The answer from Tavrin was refused: there is not enough memory to read it. Close other "
            "windows or programs and try again.");
    case TFault::Unreadable:
        return QCoreApplication::translate(
            "TLabConnection",
            "The answer from Tavrin was refused: it cannot be read. Tell your administrator.");
    case TFault::Other:
        break;
    }
    // Reached for TFault::Other and for any value no case names.
    return NoAnswer(QString::fromUtf8(E.what()));
}

void RaiseLabError(const std::exception &E)
{
    // A refusal keeps the server's HTTP status; when the server gave no message, the request
    // error's Text() stands in.
    if (const auto *R = dynamic_cast<const ERequestError *>(&E))
        throw ELabError(R->StatusCode, R->ErrorMessage.isEmpty() ? R->Text() : R->ErrorMessage);
    // An ELabError is thrown again unchanged, so passing one through here twice keeps its flags
    // and detail.
    if (const auto *L = dynamic_cast<const ELabError *>(&E))
        throw *L;
    if (dynamic_cast<const ECancelledError *>(&E)) {
        ELabError Cancelled(0, QCoreApplication::translate("TLabConnection", "Cancelled."));
        Cancelled.Cancelled = true;
        throw Cancelled;
    }
    // Status 0 marks a failure where no usable answer came, which ClassifyFailure reads as
    // Unreadable unless a flag below says otherwise.
    ELabError Failure(0, FailureWords(E));
    const auto *T = dynamic_cast<const ETransportError *>(&E);
    // What the person reads is ours; the library's own account stays at hand for whoever helps them.
    if (T && T->Fault != TFault::Other)
        Failure.Detail = QString::fromUtf8(E.what());
    else if (dynamic_cast<const std::bad_alloc *>(&E))
        Failure.Detail = QString::fromUtf8(E.what());
    // NotSent is set only when the request cannot have reached the server, so a caller knows
    // whether repeating it could act twice.
    if (const auto *N = dynamic_cast<const ENetworkError *>(&E)) {
        Failure.NetworkFailure = true;
        Failure.NotSent = !N->MayHaveArrived;
    }
    throw Failure;
}

void RaiseCurrentLabError()
{
    try {
        // Rethrows the exception being handled in order to learn its type; called outside a catch
        // handler, this ends the program.
        throw;
    } catch (const std::exception &E) {
        RaiseLabError(E);
    } catch (...) {
        // Exceptions not derived from std::exception carry no text, so a fixed message is used.
        throw ELabError(0, NoAnswer(QCoreApplication::translate("TLabConnection", "unknown failure")));
    }
}

// ---- Plain-text addresses ---------------------------------------------------------------------

namespace {

bool IsLoopbackHost(const QString &Host)
{
    const QString H = Host.toLower();
    // The host is compared in lower case, so "LocalHost" counts as loopback.
    if (H == QLatin1String("localhost") || H == QLatin1String("::1"))
        return true;
    // Only a full dotted quad counts, so that "127.0.0.1.example.org" stays remote.
    const QStringList Parts = H.split(QLatin1Char('.'));
    if (Parts.size() != 4 || Parts[0] != QLatin1String("127"))
        return false;
    for (const QString &P : Parts) {
        bool Ok = false;
        const int V = P.toInt(&Ok);
        // Each part must be 1 to 3 digits from 0 to 255 and begin with a digit, which rejects
        // "+1", " 1" and the empty part in "127..0.1".
        if (!Ok || P.isEmpty() || P.size() > 3 || V < 0 || V > 255 || !P.front().isDigit())
            return false;
    }
    return true;
}

} // namespace

bool IsEncryptedOrLoopback(const QString &Url)
{
    // StrictMode makes a malformed address invalid instead of being quietly repaired.
    const QUrl U(Url, QUrl::StrictMode);
    if (!U.isValid())
        return false;
    const QString Scheme = U.scheme().toLower();
    if (Scheme == QLatin1String("https"))
        return !U.host().isEmpty();
    // Plain http is allowed only to a loopback host; every other scheme is refused.
    return Scheme == QLatin1String("http") && IsLoopbackHost(U.host());
}

void RefuseUnencrypted(const QString &Url)
{
    if (!IsEncryptedOrLoopback(Url))
        throw ELabError(0, NoAnswer(QCoreApplication::translate(
                               "TLabConnection", "this address is not encrypted; use an https:// address.")));
}

// ---- Client identification --------------------------------------------------------------------

namespace {
// A function-local static: one id shared by every connection in the process, empty until
// SetClientId is called.
QString &ClientIdText()
{
    static QString Id;
    return Id;
}
} // namespace

QString ClientId()
{
    return ClientIdText();
}

void SetClientId(const QString &Id)
{
    ClientIdText() = Id;
}

// ---- The connection ---------------------------------------------------------------------------

namespace {

QString NormalisedUrl(const QString &AUrl)
{
    qsizetype First = 0;
    qsizetype Last = AUrl.size();
    while (First < Last && AUrl[First].unicode() <= 0x20)
        ++First;
    while (Last > First && AUrl[Last - 1].unicode() <= 0x20)
        --Last;
    while (Last > First && AUrl[Last - 1] == QLatin1Char('/'))
        --Last;
    return AUrl.mid(First, Last - First);
}

} // namespace

TLabConnection::TLabConnection(const QString &AUrl) : FClient(std::make_unique<TServiceClient>())
{
    FSession.Url = NormalisedUrl(AUrl);
    FClient->Uri = FSession.Url;
    FClient->IgnoreUnknownProperties = true;
    // Runs for each request and reads the token and client id at send time, so a later Login or
    // SetClientId takes effect without rebuilding the client; an empty value sends no header.
    FClient->OnSendingRequest = [this](THttpRequest &R) {
        if (!FToken.isEmpty())
            R.SetHeader("Authorization", "Bearer " + FToken.toUtf8());
        const QString Id = ClientId();
        if (!Id.isEmpty())
            R.SetHeader("X-Vorn-Client", Id.toUtf8());
    };
    // The services are made after the transport because they keep a reference to this connection.
    FTests = std::make_unique<TRemoteTestService>(*this);
    FQms = std::make_unique<TRemoteQmsService>(*this);
}

TLabConnection::~TLabConnection()
{
    // The services hold a plain reference to this connection: they go before the transport.
    FTests.reset();
    FQms.reset();
    FClient.reset();
}

void TLabConnection::Login(const QString &User, const QString &Password)
{
    // The old token is dropped before the call, so the sign-in request carries no bearer and a
    // failed sign-in leaves the connection signed out.
    FToken.clear();
    FListMemo.clear();
    const std::optional<TLoginDto> A = RemoteCall(*this, [&](TServiceClient &C) {
        return C.CallObject<TLoginDto>(LabAuth().Login, {User, Password});
    });
    // No answer, or an answer without a token, counts as a refused sign-in with status 401.
    if (!A || A->Token.isEmpty())
        throw ELabError(401, QCoreApplication::translate("TLabConnection", "Sign-in failed."));
    FToken = A->Token;
    FSession.ExpiresUtc = A->ExpiresUtc;
    FSession.User = A->User;
    FSession.Company = A->Company;
    FSession.Role = A->Role;
    FSession.FullName = A->FullName;
    FSession.RoleName = A->RoleName;
    // The DTO's CanApprove feeds MayApprove, which TLabSession::CanApprove returns.
    FSession.CanTest = A->CanTest;
    FSession.MayApprove = A->CanApprove;
    FSession.CanUsers = A->CanUsers;
    FSession.MustChange = A->MustChange;
}

void TLabConnection::ShareSession(const TLabConnection &Signed)
{
    // Only settings are copied: this connection keeps its own transport and its own sending hook,
    // which reads the copied token.
    FListMemo.clear();
    FToken = Signed.FToken;
    FSession = Signed.FSession;
    FClient->Uri = Signed.FClient->Uri;
    FClient->TrustedCaFile = Signed.FClient->TrustedCaFile;
    FClient->TimeoutMs = Signed.FClient->TimeoutMs;
    FClient->MaxAnswerBytes = Signed.FClient->MaxAnswerBytes;
    FClient->MaxReadBytes = Signed.FClient->MaxReadBytes;
    FClient->DeadlinesMs = Signed.FClient->DeadlinesMs;
    FClient->LeastBytesPerSecond = Signed.FClient->LeastBytesPerSecond;
    FClient->RateWindowMs = Signed.FClient->RateWindowMs;
}

void TLabConnection::Logout()
{
    FToken.clear();
    FListMemo.clear();
    // A fresh session that keeps only the address, so the same connection can sign in again.
    TLabSession Empty;
    Empty.Url = FSession.Url;
    FSession = Empty;
}

QString TLabConnection::ServerInfo()
{
    const std::optional<TLabInfoDto> A =
        RemoteCall(*this, [](TServiceClient &C) { return C.CallObject<TLabInfoDto>(LabInfo().Info); });
    if (!A)
        throw ELabError(0, NoAnswer(QCoreApplication::translate(
                               "TLabConnection", "the server sent no information about itself.")));
    // The server's name and version, joined by one space.
    return A->Name + QLatin1Char(' ') + A->Version;
}
