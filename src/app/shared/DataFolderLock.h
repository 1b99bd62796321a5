#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// One Corvane per data folder: the journal of waiting marks is written whole from what the process
// holds, so a second process on the same folder would drop the first's marks and send its waiting
// ones a second time. The lock is a file in the folder holding the process id; one left by a process
// that is gone is taken over. The holder also listens on a local socket named after the folder, so
// that a later Corvane can ask it to bring its window forward.
class TDataFolderLock
{
    Q_DECLARE_TR_FUNCTIONS(TDataFolderLock)

public:
    explicit TDataFolderLock(const QString &Folder);
    ~TDataFolderLock();
    TDataFolderLock(const TDataFolderLock &) = delete;
    TDataFolderLock &operator=(const TDataFolderLock &) = delete;

    // False only when another running Corvane holds the folder; a folder where no lock can be made
    // does not keep Corvane from starting (its files then say their own problem).
    bool Held() const { return FRefusal.isEmpty(); }
    // Why not, for the person.
    QString Refusal() const { return FRefusal; }

    // While held: Raise runs on the holder's thread each time a later Corvane asks for the window.
    void OnAsked(std::function<void()> Raise);
    // When not held: asks the holder to bring its window forward, waiting a moment for its word;
    // false when it did not answer. Blocks: call before a window exists.
    bool AskHolder() const;

    static QString DefaultFolder();

private:
    std::unique_ptr<QLockFile> FLock;
    std::unique_ptr<QLocalServer> FServer;
    QString FName; // of the local socket
    QString FRefusal;
};
