#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

// Every file Corvane keeps of its own is read and written through here, so that a full disk, a crash
// in the middle of a save, a link or a device in the file's place never costs what the person made.

// What a write gave. Error is empty when the new content is whole on disk; otherwise it says, as a
// clause a caller puts after its own "Cannot save X to Y: ", what failed, and the old file is
// unchanged.
struct TFileWrite
{
    QString Error;
    int Errno = 0;

    bool Ok() const { return Error.isEmpty(); }
};

// Writes Bytes to Path whole or not at all: a temporary file in the same folder is written, flushed
// to disk and renamed over Path, every step checked. A link at Path is replaced by the file, never
// written through. The folder must exist.
TFileWrite WriteWholeFile(const QString &Path, const QByteArray &Bytes);

enum class TFileReadKind
{
    Read,     // Bytes holds the whole file
    Missing,  // nothing at Path (or a link to nothing)
    NotAFile, // a folder, a device, a FIFO, a socket, or a link to one of them
    TooLarge, // larger than the caller's cap
    Failed,   // it could not be opened or read
};

// What a read gave. Error (not empty unless Read or Missing) is a clause a caller puts after its own
// "Cannot read X: ", naming what is there instead of a file.
struct TFileRead
{
    TFileReadKind Kind = TFileReadKind::Read;
    QByteArray Bytes;
    QString Error;
    int Errno = 0;

    bool Ok() const { return Kind == TFileReadKind::Read; }
};

// Reads Path when it is a regular file (or a link to one) of at most MaxBytes, without blocking: a
// FIFO, a device or a folder is refused before it is read.
TFileRead ReadWholeFile(const QString &Path, qint64 MaxBytes);

enum class TAsideMode
{
    Copy, // the file stays where it is, a copy is kept aside
    Move, // the file itself is moved aside
};

// What keeping a damaged file aside gave: the name it is kept under, or why it could not be.
struct TFileAside
{
    QString Path;
    QString Error;

    bool Ok() const { return Error.isEmpty(); }
};

// Keeps a damaged file under the first free name of "<Path>.damaged", "<Path>.damaged-2", ...: an
// earlier damaged copy is never replaced nor deleted, since each may hold what a person needs.
TFileAside KeepDamagedAside(const QString &Path, TAsideMode Mode);

// The system calls the writer makes, replaceable so that tests can fail each step.
struct TWholeFileCalls
{
    std::function<qint64(int Fd, const char *Data, size_t Size)> Write;
    std::function<int(int Fd)> Sync;
    std::function<int(int Fd)> Close;
    std::function<int(int DirFd, const char *From, const char *To)> Rename;
};
// The calls in use; a test replaces some of them and restores the returned previous set after.
TWholeFileCalls SetWholeFileCalls(const TWholeFileCalls &Calls);
TWholeFileCalls SystemWholeFileCalls();
