/*
 * Creates and checks a private folder for each user and writes temporary files into it. Every use
 * first goes through OpenPrivateFolder, which makes the parent folder and creates the folder with
 * mode 0700. It then opens the folder without following links and checks its owner and mode on the
 * open descriptor, and files are written relative to that descriptor. Failures throw
 * ETempFileError with a translated text. A TTempFilesPlace shared by the whole process, replaced
 * through SetTempFilesPlace, chooses the base folder and the owner expected.
 */
#include "TempFiles.h"

#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TTempFilesPlace &Place()
{
    static TTempFilesPlace place;
    return place;
}

uid_t ExpectedOwner()
{
    // A set OwnerId replaces the effective user id in the ownership checks.
    return Place().OwnerId ? Place().OwnerId() : geteuid();
}

// The private folder's path, split into the folder that holds it and its name.
void FolderPlace(QString &Parent, QString &Name)
{
    const QString folder = Place().Base.isEmpty() ? TempFilesFolder(qgetenv("XDG_RUNTIME_DIR"),
                                                                    QDir::tempPath(), ExpectedOwner())
                                                  : QDir(Place().Base).filePath(QStringLiteral("VORN"));
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    // For "/VORN", Parent is "/" and Name is "VORN". A path with no slash also gets "/" as its
    // parent.
    Parent = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    Name = folder.mid(slash + 1);
}

QString ErrnoText(int Err)
{
    return QString::fromLocal8Bit(std::strerror(Err));
}

[[noreturn]] void Fail(const QString &Text)
{
    throw ETempFileError(Text.toStdString());
}

// Owns one descriptor and closes it on destruction, with negative values meaning none. Copying is
// deleted so the descriptor is closed only once.
class TFd
{
public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// Opens the private folder for *at() calls, so that the checks and the writes act on the same
// folder even if the name is swapped in between.
int OpenPrivateFolder(QString &Path)
{
    QString base, name;
    FolderPlace(base, name);
    // Only the parent is made with ordinary permissions. The private folder itself is made below
    // with mkdirat, so its mode is set when it is created.
    if (!QDir().mkpath(base))
        Fail(QCoreApplication::translate("TempFiles", "Cannot create the temporary folder %1.").arg(base));
    Path = QDir(base).filePath(name);
    const QByteArray entry = QFile::encodeName(name);
    TFd baseFd(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (baseFd.Get() < 0)
        Fail(QCoreApplication::translate("TempFiles", "Cannot open the temporary folder %1: %2")
                 .arg(base, ErrnoText(errno)));
    // An existing entry is accepted here. Whether it is a folder, a link or someone else's is
    // settled by the checks that follow.
    if (::mkdirat(baseFd.Get(), entry.constData(), 0700) != 0 && errno != EEXIST)
        Fail(QCoreApplication::translate("TempFiles", "Cannot create the folder %1: %2")
                 .arg(Path, ErrnoText(errno)));
    // O_NOFOLLOW makes opening a link fail instead of entering its target. errno is saved before
    // fstatat can change it.
    const int fd = ::openat(baseFd.Get(), entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st
        {
        };
        // Checking the entry itself, without following it, tells a link apart from other open
        // failures, so the message can name it.
        if (::fstatat(baseFd.Get(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            Fail(QCoreApplication::translate(
                     "TempFiles", "The temporary folder %1 is a link; Corvane does not write through it.")
                     .arg(Path));
        Fail(QCoreApplication::translate("TempFiles", "Cannot open the folder %1: %2")
                 .arg(Path, ErrnoText(err)));
    }
    struct stat st
    {
    };
    // The owner is checked on the open descriptor, so the folder checked is the same folder that
    // is later written into.
    if (::fstat(fd, &st) != 0 || st.st_uid != ExpectedOwner()) {
        ::close(fd);
        Fail(QCoreApplication::translate(
                 "TempFiles",
                 "The temporary folder %1 belongs to another user; Corvane does not write into it.")
                 .arg(Path));
    }
    // Any group or other permission bit triggers a reset to 0700: 0755 & 077 = 055, so that folder
    // is changed, while a folder already at 0700 is left untouched.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        const int err = errno;
        ::close(fd);
        Fail(QCoreApplication::translate("TempFiles", "Cannot make the folder %1 private: %2")
                 .arg(Path, ErrnoText(err)));
    }
    // The caller owns the descriptor and must close it; both callers wrap it in TFd.
    return fd;
}

} // namespace

void SetTempFilesPlace(const TTempFilesPlace &APlace)
{
    Place() = APlace;
}

QString TempFilesFolder(const QByteArray &RuntimeDir, const QString &TempPath, uid_t Uid)
{
    // A runtime folder that is missing, relative or someone else's is a broken session setup; the
    // temporary folder still works with a name of the user's own.
    struct stat st
    {
    };
    // stat follows links, so a runtime folder reached through a link still qualifies when its
    // target is a folder owned by Uid.
    if (RuntimeDir.startsWith('/') && ::stat(RuntimeDir.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == Uid)
        return QDir(QFile::decodeName(RuntimeDir)).filePath(QStringLiteral("VORN"));
    // For example, Uid 1000 with TempPath "/tmp" gives "/tmp/VORN-1000".
    return QDir(TempPath).filePath(QStringLiteral("VORN-%1").arg(Uid));
}

QString PrivateTempFolder()
{
    QString path;
    // The descriptor is needed only for the checks, and TFd closes it when this function returns.
    TFd fd(OpenPrivateFolder(path));
    return path;
}

QString WritePrivateTempFile(const QString &Name, const QByteArray &Data)
{
    // Names that would reach outside the folder, or that name the folder itself, are refused
    // before anything is opened.
    if (Name.isEmpty() || Name.contains(QLatin1Char('/')) || Name == QLatin1String(".") ||
        Name == QLatin1String(".."))
        Fail(QCoreApplication::translate("TempFiles", "Not a plain file name: %1").arg(Name));
    QString folder;
    TFd dir(OpenPrivateFolder(folder));
    const QByteArray finalName = QFile::encodeName(Name);
    const QString path = QDir(folder).filePath(Name);

    // The file is written through the folder's descriptor, so it lands in the folder just checked
    // even if the path is swapped in the meantime.
    const TFileWrite written = WriteWholeFileAt(dir.Get(), finalName, Data);
    if (!written.Ok())
        Fail(QCoreApplication::translate("TempFiles", "Cannot write %1: %2").arg(path, written.Error));
    return path;
}

QString PlainExtension(const QString &FileName)
{
    // Both kinds of slash are cut, so a name such as "C:\a\b.PDF" gives "b.PDF".
    const qsizetype slash =
        std::max(FileName.lastIndexOf(QLatin1Char('/')), FileName.lastIndexOf(QLatin1Char('\\')));
    const QString name = FileName.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString ext = name.mid(dot + 1).toLower();
    // A name ending in a dot, or an extension longer than ten characters, gives an empty result.
    if (ext.isEmpty() || ext.size() > 10)
        return {};
    // Only ASCII letters and digits pass, so "x.tar gz" and "x.pdf;" give empty results.
    for (QChar c : ext)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return {};
    // For example, "Report.PDF" gives ".pdf".
    return QLatin1Char('.') + ext;
}
