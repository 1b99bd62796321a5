#include "WholeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Texts are marked where they stand so that the translation tools find them.
QString Tr(const char *Text)
{
    return QCoreApplication::translate("WholeFile", Text);
}

// The person's words for the failures a save meets in practice; the system's text for the rest.
QString Why(int Err)
{
    switch (Err) {
    case ENOSPC:
        return Tr(QT_TRANSLATE_NOOP("WholeFile", "the disk is full"));
    case EDQUOT:
        return Tr(QT_TRANSLATE_NOOP("WholeFile", "the disk quota is used up"));
    case EFBIG:
        return Tr(QT_TRANSLATE_NOOP("WholeFile", "the file would be larger than this system allows"));
    case EACCES:
    case EPERM:
        return Tr(QT_TRANSLATE_NOOP("WholeFile", "permission denied"));
    case EROFS:
        return Tr(QT_TRANSLATE_NOOP("WholeFile", "the disk is read-only"));
    case EIO:
        return Tr(QT_TRANSLATE_NOOP("WholeFile", "the disk reported an input/output error"));
    default:
        return QString::fromLocal8Bit(std::strerror(Err));
    }
}

TWholeFileCalls &Calls()
{
    static TWholeFileCalls Current = SystemWholeFileCalls();
    return Current;
}

class TFd
{
public:
    explicit TFd(int Fd = -1) : FFd(Fd) {}
    ~TFd() { Reset(); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }
    void Reset(int Fd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = Fd;
    }

private:
    int FFd;
};

// What stands at a path instead of a file, as the reader refuses it: plain, and as a link's target.
QString NotAFileText(mode_t Mode, bool ViaLink)
{
    if (S_ISDIR(Mode))
        return ViaLink ? Tr(QT_TRANSLATE_NOOP("WholeFile", "it is a link to a folder, not a file"))
                       : Tr(QT_TRANSLATE_NOOP("WholeFile", "it is a folder, not a file"));
    if (S_ISFIFO(Mode))
        return ViaLink ? Tr(QT_TRANSLATE_NOOP("WholeFile", "it is a link to a named pipe (FIFO), not a file"))
                       : Tr(QT_TRANSLATE_NOOP("WholeFile", "it is a named pipe (FIFO), not a file"));
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return ViaLink ? Tr(QT_TRANSLATE_NOOP("WholeFile", "it is a link to a device, not a file"))
                       : Tr(QT_TRANSLATE_NOOP("WholeFile", "it is a device, not a file"));
    return ViaLink ? Tr(QT_TRANSLATE_NOOP("WholeFile",
                                          "it is a link to a socket or other special entry, not a file"))
                   : Tr(QT_TRANSLATE_NOOP("WholeFile", "it is a socket or other special entry, not a file"));
}

QString TooLargeText(qint64 MaxBytes)
{
    return Tr(QT_TRANSLATE_NOOP("WholeFile", "it is larger than %1, more than such a file ever holds"))
        .arg(QLocale().formattedDataSize(MaxBytes, 0, QLocale::DataSizeTraditionalFormat));
}

bool WriteAll(int Fd, const char *Data, qint64 Size, int &Err)
{
    while (Size > 0) {
        const qint64 N = Calls().Write(Fd, Data, size_t(Size));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            Err = errno;
            return false;
        }
        if (N == 0) {
            // A write that takes nothing and says nothing: no space is the only cause seen.
            Err = ENOSPC;
            return false;
        }
        Data += N;
        Size -= N;
    }
    return true;
}

} // namespace

TWholeFileCalls SystemWholeFileCalls()
{
    TWholeFileCalls C;
    C.Write = [](int Fd, const char *Data, size_t Size) { return qint64(::write(Fd, Data, Size)); };
    C.Sync = [](int Fd) { return ::fsync(Fd); };
    C.Close = [](int Fd) { return ::close(Fd); };
    C.Rename = [](int DirFd, const char *From, const char *To) { return ::renameat(DirFd, From, DirFd, To); };
    return C;
}

TWholeFileCalls SetWholeFileCalls(const TWholeFileCalls &New)
{
    TWholeFileCalls Old = Calls();
    const TWholeFileCalls System = SystemWholeFileCalls();
    Calls().Write = New.Write ? New.Write : System.Write;
    Calls().Sync = New.Sync ? New.Sync : System.Sync;
    Calls().Close = New.Close ? New.Close : System.Close;
    Calls().Rename = New.Rename ? New.Rename : System.Rename;
    return Old;
}

TFileWrite WriteWholeFile(const QString &Path, const QByteArray &Bytes)
{
    const QFileInfo Info(Path);
    const QByteArray Folder = QFile::encodeName(Info.absolutePath());
    const QByteArray Name = QFile::encodeName(Info.fileName());
    const auto Failed = [](int Err) { return TFileWrite{Why(Err), Err}; };
    if (Name.isEmpty())
        return Failed(EISDIR);

    TFd Dir(::open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Dir.Get() < 0)
        return Failed(errno);
    struct stat Old
    {
    };
    const bool HadFile = ::fstatat(Dir.Get(), Name.constData(), &Old, AT_SYMLINK_NOFOLLOW) == 0;
    if (HadFile && S_ISDIR(Old.st_mode))
        return {Tr(QT_TRANSLATE_NOOP("WholeFile", "a folder of that name is in the way")), EISDIR};

    QByteArray TempName;
    TFd File;
    for (int Attempt = 0; Attempt < 16 && File.Get() < 0; ++Attempt) {
        TempName =
            '.' + Name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        File.Reset(::openat(Dir.Get(), TempName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (File.Get() < 0 && errno != EEXIST)
            break;
    }
    if (File.Get() < 0)
        return Failed(errno);
    // The new file keeps who may read the old one (an unreadable log stays unreadable to others).
    if (HadFile && S_ISREG(Old.st_mode))
        (void)::fchmod(File.Get(), Old.st_mode & 07777);

    int Err = 0;
    bool Good = WriteAll(File.Get(), Bytes.constData(), Bytes.size(), Err);
    // Without this the rename may reach the disk before the data: after a crash or on a full disk
    // the name would then hold an empty file.
    if (Good && Calls().Sync(File.Get()) != 0) {
        Err = errno;
        Good = false;
    }
    if (Good) {
        // Closed once, whatever it answers: a second close could close a descriptor reused meanwhile.
        const int Closed = Calls().Close(File.Release());
        if (Closed != 0) {
            Err = errno;
            Good = false;
        }
    }
    if (Good && Calls().Rename(Dir.Get(), TempName.constData(), Name.constData()) != 0) {
        Err = errno;
        Good = false;
    }
    if (!Good) {
        File.Reset();
        ::unlinkat(Dir.Get(), TempName.constData(), 0);
        return Failed(Err);
    }
    // The new name's entry: the data is safe already, this only hastens the folder's update.
    (void)::fsync(Dir.Get());
    return {};
}

TFileRead ReadWholeFile(const QString &Path, qint64 MaxBytes)
{
    const QByteArray Name = QFile::encodeName(Path);
    TFileRead R;
    const auto Refuse = [&R](TFileReadKind Kind, const QString &Error, int Err) {
        R.Kind = Kind;
        R.Error = Error;
        R.Errno = Err;
        R.Bytes.clear();
        return R;
    };
    struct stat Link
    {
    }, Target{};
    if (::lstat(Name.constData(), &Link) != 0)
        return errno == ENOENT ? Refuse(TFileReadKind::Missing, {}, ENOENT)
                               : Refuse(TFileReadKind::Failed, Why(errno), errno);
    const bool IsLink = S_ISLNK(Link.st_mode);
    if (::stat(Name.constData(), &Target) != 0)
        return errno == ENOENT ? Refuse(TFileReadKind::Missing, {}, ENOENT)
                               : Refuse(TFileReadKind::Failed, Why(errno), errno);
    // Decided before opening: opening a FIFO for reading would wait for a writer, a device may act.
    if (!S_ISREG(Target.st_mode))
        return Refuse(TFileReadKind::NotAFile, NotAFileText(Target.st_mode, IsLink), 0);
    if (Target.st_size > MaxBytes)
        return Refuse(TFileReadKind::TooLarge, TooLargeText(MaxBytes), EFBIG);

    // Non-blocking and checked again once open: the name may have been swapped since.
    TFd Fd(::open(Name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (Fd.Get() < 0)
        return Refuse(TFileReadKind::Failed, Why(errno), errno);
    struct stat Opened
    {
    };
    if (::fstat(Fd.Get(), &Opened) != 0)
        return Refuse(TFileReadKind::Failed, Why(errno), errno);
    if (!S_ISREG(Opened.st_mode))
        return Refuse(TFileReadKind::NotAFile, NotAFileText(Opened.st_mode, IsLink), 0);
    if (Opened.st_size > MaxBytes)
        return Refuse(TFileReadKind::TooLarge, TooLargeText(MaxBytes), EFBIG);

    // One byte past the cap tells a file that grew while read.
    const qint64 Want = MaxBytes + 1;
    R.Bytes.resize(qsizetype(std::min<qint64>(Want, std::max<qint64>(Opened.st_size, 4096))));
    qint64 Have = 0;
    for (;;) {
        if (Have == R.Bytes.size()) {
            if (Have >= Want)
                return Refuse(TFileReadKind::TooLarge, TooLargeText(MaxBytes), EFBIG);
            R.Bytes.resize(qsizetype(std::min<qint64>(Want, Have * 2)));
        }
        const ssize_t N = ::read(Fd.Get(), R.Bytes.data() + Have, size_t(R.Bytes.size() - Have));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return Refuse(TFileReadKind::Failed, Why(errno), errno);
        }
        if (N == 0)
            break;
        Have += N;
    }
    R.Bytes.resize(qsizetype(Have));
    return R;
}

namespace {

QByteArray AsideName(const QByteArray &Path, int N)
{
    return N == 1 ? Path + ".damaged" : Path + ".damaged-" + QByteArray::number(N);
}

// Enough names for any number of damaged copies a person would let pile up; past it, something
// other than damage is going on.
constexpr int MaxAsideNames = 10000;

int MoveAside(const QByteArray &From, const QByteArray &To)
{
    if (::renameat2(AT_FDCWD, From.constData(), AT_FDCWD, To.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without a no-replace rename: a new hard link fails on a taken name as well.
    if (::linkat(AT_FDCWD, From.constData(), AT_FDCWD, To.constData(), 0) != 0)
        return errno;
    if (::unlink(From.constData()) != 0) {
        const int Err = errno;
        ::unlink(To.constData());
        return Err;
    }
    return 0;
}

int CopyAside(int From, mode_t Mode, const QByteArray &To)
{
    TFd Out(::open(To.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode & 0777));
    if (Out.Get() < 0)
        return errno;
    int Err = 0;
    if (::lseek(From, 0, SEEK_SET) < 0)
        Err = errno;
    char Buffer[64 * 1024];
    while (Err == 0) {
        const ssize_t N = ::read(From, Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            Err = errno;
        if (N <= 0)
            break;
        if (!WriteAll(Out.Get(), Buffer, N, Err))
            break;
    }
    if (Err == 0 && Calls().Sync(Out.Get()) != 0)
        Err = errno;
    if (Err == 0 && Calls().Close(Out.Release()) != 0)
        Err = errno;
    if (Err != 0) {
        Out.Reset();
        ::unlink(To.constData());
    }
    return Err;
}

} // namespace

TFileAside KeepDamagedAside(const QString &Path, TAsideMode Mode)
{
    const QByteArray Name = QFile::encodeName(Path);
    TFd Source;
    struct stat St
    {
    };
    if (Mode == TAsideMode::Copy) {
        Source.Reset(::open(Name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (Source.Get() < 0 || ::fstat(Source.Get(), &St) != 0)
            return {{}, Why(errno)};
        if (!S_ISREG(St.st_mode))
            return {{}, NotAFileText(St.st_mode, false)};
    }
    for (int N = 1; N <= MaxAsideNames; ++N) {
        const QByteArray To = AsideName(Name, N);
        const int Err =
            Mode == TAsideMode::Move ? MoveAside(Name, To) : CopyAside(Source.Get(), St.st_mode, To);
        if (Err == 0)
            return {QFile::decodeName(To), {}};
        if (Err != EEXIST)
            return {{}, Why(Err)};
    }
    return {{}, Tr(QT_TRANSLATE_NOOP("WholeFile", "too many damaged copies are kept beside it already"))};
}
