/*
 * Holds a lock file inside the data folder and, when another live process holds it, keeps a
 * refusal text naming that process. The holder listens on a local socket whose name comes from a
 * hash of the folder's absolute path. A later process that failed to lock connects there with
 * AskHolder, which sends AskLine and expects DoneLine back once the holder's OnAsked callback has
 * run.
 */
#include "DataFolderLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {

// Each wait in AskHolder (connect, write, every read) gets this long, so a holder that never
// answers delays the asker by at most a few of these.
constexpr int AskWaitMs = 2000;
const QByteArray AskLine = "raise\n";
const QByteArray DoneLine = "done\n";

} // namespace

TDataFolderLock::TDataFolderLock(const QString &Folder)
{
    QDir().mkpath(Folder);
    const QString Absolute = QDir(Folder).absolutePath();
    // The first 24 hex digits of the SHA-256 of the absolute path, so relative and absolute
    // spellings of one folder meet at the same socket name.
    FName = QStringLiteral("corvane-") +
            QString::fromLatin1(
                QCryptographicHash::hash(Absolute.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
    FLock = std::make_unique<QLockFile>(QDir(Folder).filePath(QStringLiteral("corvane.lock")));
    // Never stale by age: a Corvane runs for weeks. A lock whose process is gone is stale at once.
    FLock->setStaleLockTime(0);
    // Any failure other than a lock held elsewhere also returns with FRefusal empty, so Held() is
    // true then.
    if (FLock->tryLock(0) || FLock->error() != QLockFile::LockFailedError)
        return;
    qint64 Pid = 0;
    QString Host, App;
    FLock->getLockInfo(&Pid, &Host, &App);
    FRefusal = tr("Corvane is already open on this computer with the data folder %1 (process %2). Use "
                  "that window: two would overwrite each other's waiting marks.")
                   .arg(QDir::toNativeSeparators(Folder))
                   .arg(Pid);
}

TDataFolderLock::~TDataFolderLock() = default;

void TDataFolderLock::OnAsked(std::function<void()> Raise)
{
    if (!Held())
        return;
    FServer = std::make_unique<QLocalServer>();
    // Only this user's processes may ask; a socket left by a Corvane that is gone is ours to replace.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(FName);
    // If listen fails, the holder simply never answers, and askers time out and return false.
    if (!FServer->listen(FName))
        return;
    QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(),
                     [Server = FServer.get(), Raise = std::move(Raise)] {
                         while (QLocalSocket *S = Server->nextPendingConnection()) {
                             QObject::connect(S, &QLocalSocket::disconnected, S, &QObject::deleteLater);
                             QObject::connect(S, &QLocalSocket::readyRead, S, [S, Raise] {
                                 if (!S->canReadLine())
                                     return;
                                 // At most 64 bytes of one line; any other line closes the socket
                                 // without DoneLine.
                                 if (S->readLine(64) == AskLine) {
                                     Raise();
                                     S->write(DoneLine);
                                 }
                                 S->disconnectFromServer();
                             });
                         }
                     });
}

bool TDataFolderLock::AskHolder() const
{
    if (Held())
        return false;
    QLocalSocket S;
    S.connectToServer(FName);
    if (!S.waitForConnected(AskWaitMs))
        return false;
    S.write(AskLine);
    if (!S.waitForBytesWritten(AskWaitMs))
        return false;
    // Reads until a whole line arrives, giving each wait the full AskWaitMs.
    while (!S.canReadLine())
        if (!S.waitForReadyRead(AskWaitMs))
            return false;
    return S.readLine(64) == DoneLine;
}

QString TDataFolderLock::DefaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
