#include "DataFolderLock.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

TDataFolderLock::TDataFolderLock(const QString &Folder)
{
    QDir().mkpath(Folder);
    FLock = std::make_unique<QLockFile>(QDir(Folder).filePath(QStringLiteral("corvane.lock")));
    // Never stale by age: a Corvane runs for weeks. A lock whose process is gone is stale at once.
    FLock->setStaleLockTime(0);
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

QString TDataFolderLock::DefaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
