#pragma once

#include <QCoreApplication>
#include <QString>

#include <memory>

class QLockFile;

// One Corvane per data folder: the journal of waiting marks is written whole from what the process
// holds, so a second process on the same folder would drop the first's marks and send its waiting
// ones a second time. The lock is a file in the folder holding the process id; one left by a process
// that is gone is taken over.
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

    static QString DefaultFolder();

private:
    std::unique_ptr<QLockFile> FLock;
    QString FRefusal;
};
