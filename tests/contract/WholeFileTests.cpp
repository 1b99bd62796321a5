/*
 * Tests the whole-file writer and reader against real files in temporary folders. WriteWholeFile
 * is driven through system calls swapped in by SetWholeFileCalls and put back by TCallsScope,
 * which fail at write, sync, close or rename. It is also run against real limits: a per-file size
 * limit in a forked child and a small, filled tmpfs. After each failure the old file must remain
 * byte for byte, no temporary file may be left, and the result must give errno and a plain
 * message. Further parameterised suites check that a link at the path is replaced rather than
 * written through, that ReadWholeFile reads only regular files up to a cap, and that
 * KeepDamagedAside picks a free ".damaged" name without touching earlier copies.
 */
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <ostream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives the file's bytes, or the text "<unreadable>" when it cannot be opened. A missing file then
// fails a comparison instead of comparing equal to empty content.
QByteArray Slurp(const QString &Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<unreadable>");
}

// Creates or truncates the file. An ASSERT here ends only Put, not the calling test, though the
// failure is still recorded.
void Put(const QString &Path, const QByteArray &Bytes)
{
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(F.write(Bytes), Bytes.size());
}

// Lists every name in the folder, hidden and system entries included, sorted by name. A leftover
// temporary file of any kind therefore shows up against an expected one-name list.
QStringList Entries(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray Bytes(int Size, char Fill)
{
    return QByteArray(Size, Fill);
}

// The text a person's file held before a save that must not cost it.
const QByteArray OldContent = "{\"version\": 1, \"rules\": [\"the lab's own\"]}\n" + Bytes(1480, ' ');

// Restores the real system calls however a test ends.
struct TCallsScope
{
    // Installs Calls and keeps what SetWholeFileCalls returns as the previous set, which the
    // destructor installs again. The fakes thus last only as long as the enclosing braces.
    explicit TCallsScope(const TWholeFileCalls &Calls) : FOld(SetWholeFileCalls(Calls)) {}
    ~TCallsScope() { SetWholeFileCalls(FOld); }
    TWholeFileCalls FOld;
};

// One injected failure: Calls builds the fake calls, and Errno and Said are what the returned
// TFileWrite must report.
struct TStepFault
{
    const char *Name;
    // Calls is a factory rather than a ready set, so every run gets new fakes. FailWrite's shared
    // flag would otherwise stay set after the first run and change the next one.
    std::function<TWholeFileCalls()> Calls;
    int Errno;
    const char *Said;
};

// Rows are named in failure messages, not dumped as bytes.
template <typename TRow> void PrintRow(const TRow &Row, std::ostream *Os)
{
    *Os << Row.Name;
}
// gtest finds this overload by argument-dependent lookup, so a failing row prints as its Name.
void PrintTo(const TStepFault &Row, std::ostream *Os)
{
    PrintRow(Row, Os);
}

class WholeFileStepFault : public testing::TestWithParam<TStepFault>
{
};

// OldContent is written with the real calls; the fakes apply only to the single WriteWholeFile
// call. The 5000-byte payload of 'n' differs from OldContent in both size and content, so even a
// partial write would show in the comparison.
TEST_P(WholeFileStepFault, KeepsTheOldFileByteForByteAndSaysWhatFailed)
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("evaluation.json"));
    Put(Path, OldContent);
    TFileWrite W;
    {
        // The scope closes before the checks, so Slurp and Entries run with the real system calls.
        TCallsScope Scope(GetParam().Calls());
        W = WriteWholeFile(Path, Bytes(5000, 'n'));
    }
    EXPECT_FALSE(W.Ok());
    EXPECT_EQ(W.Errno, GetParam().Errno);
    EXPECT_EQ(W.Error, QString::fromUtf8(GetParam().Said));
    EXPECT_EQ(Slurp(Path), OldContent);
    // No temporary file is left behind to fill the disk further.
    EXPECT_EQ(Entries(Dir.path()), QStringList{QStringLiteral("evaluation.json")});
}

// Builds a Write that, when FirstTakes is positive, lets the first call write up to FirstTakes
// bytes for real and fails every later call with Err. With FirstTakes 0, every call fails. For
// example, FailWrite(ENOSPC, 100) writes 100 of the 5000 bytes and then returns -1 with errno
// ENOSPC: a short write followed by a full disk.
TWholeFileCalls FailWrite(int Err, qint64 FirstTakes)
{
    TWholeFileCalls C;
    // The flag sits behind a shared_ptr so that every copy of the lambda made by std::function
    // sees the same state. Each call of FailWrite makes a new flag.
    auto Taken = std::make_shared<bool>(false);
    C.Write = [=](int Fd, const char *Data, size_t Size) -> qint64 {
        if (FirstTakes > 0 && !*Taken) {
            *Taken = true;
            return ::write(Fd, Data, std::min<size_t>(Size, size_t(FirstTakes)));
        }
        errno = Err;
        return -1;
    };
    return C;
}

// A zero-byte write must be reported as ENOSPC, the same as a full disk. A close that really
// closes the descriptor but returns an error must still count as a failed save.
const TStepFault StepFaults[] = {
    {"WriteNoSpace", [] { return FailWrite(ENOSPC, 0); }, ENOSPC, "the disk is full"},
    {"WriteNoSpaceAfterAPart", [] { return FailWrite(ENOSPC, 100); }, ENOSPC, "the disk is full"},
    {"WriteQuota", [] { return FailWrite(EDQUOT, 0); }, EDQUOT, "the disk quota is used up"},
    {"WriteTakesNothing",
     [] {
         TWholeFileCalls C;
         C.Write = [](int, const char *, size_t) -> qint64 { return 0; };
         return C;
     },
     ENOSPC, "the disk is full"},
    {"WriteToDevFull",
     [] {
         // The kernel's own "no space" from a device that is always full.
         TWholeFileCalls C;
         // Each call opens /dev/full, writes the data there and closes it again, so the failure is
         // the kernel's own ENOSPC. Fd, the real temporary file, is never written.
         C.Write = [](int, const char *Data, size_t Size) -> qint64 {
             const int Full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
             const qint64 N = ::write(Full, Data, Size);
             const int Err = errno;
             ::close(Full);
             // close may change errno, so the write's errno is saved before it and set again after
             // it.
             errno = Err;
             return N;
         };
         return C;
     },
     ENOSPC, "the disk is full"},
    {"SyncIoError",
     [] {
         TWholeFileCalls C;
         // Sync fails after every write has succeeded, so complete data must still be discarded
         // and the old file kept.
         C.Sync = [](int) {
             errno = EIO;
             return -1;
         };
         return C;
     },
     EIO, "the disk reported an input/output error"},
    {"SyncNoSpace",
     [] {
         TWholeFileCalls C;
         C.Sync = [](int) {
             errno = ENOSPC;
             return -1;
         };
         return C;
     },
     ENOSPC, "the disk is full"},
    {"CloseQuota",
     [] {
         TWholeFileCalls C;
         // The descriptor is closed for real before the fake failure, so only the reported result
         // is faked and no descriptor stays open.
         C.Close = [](int Fd) {
             ::close(Fd);
             errno = EDQUOT;
             return -1;
         };
         return C;
     },
     EDQUOT, "the disk quota is used up"},
    {"RenameReadOnly",
     [] {
         TWholeFileCalls C;
         // Failing the rename, the last of the faked steps, shows that nothing written before it
         // replaces the old file.
         C.Rename = [](int, const char *, const char *) {
             errno = EROFS;
             return -1;
         };
         return C;
     },
     EROFS, "the disk is read-only"},
};

// The fourth argument names each instance after its row, for example
// Steps/WholeFileStepFault.KeepsTheOldFileByteForByteAndSaysWhatFailed/WriteNoSpace.
INSTANTIATE_TEST_SUITE_P(Steps, WholeFileStepFault, testing::ValuesIn(StepFaults),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A real full disk: the kernel refuses the bytes, nothing is injected into the writer.
struct TFullDisk
{
    const char *Name;
    int Errno;
    const char *Said;
};

void PrintTo(const TFullDisk &Row, std::ostream *Os)
{
    PrintRow(Row, Os);
}

class WholeFileFullDisk : public testing::TestWithParam<TFullDisk>
{
};

// Runs the write in a child limited to a few hundred bytes per file: its writes fail with EFBIG.
TFileWrite WriteUnderFileSizeLimit(const QString &Path, const QByteArray &Data)
{
    int Pipe[2];
    // If no pipe can be made, the result carries "pipe" and that errno. This matches no row, so
    // the test fails instead of hanging.
    if (::pipe(Pipe) != 0)
        return {QStringLiteral("pipe"), errno};
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        // SIGXFSZ is ignored so that a write past RLIMIT_FSIZE fails with EFBIG instead of killing
        // the child. With a 700-byte limit, the 5000-byte write fails before it completes.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit Limit{700, 700};
        ::setrlimit(RLIMIT_FSIZE, &Limit);
        const TFileWrite W = WriteWholeFile(Path, Data);
        // The child sends errno, a newline and the message over the pipe. _exit then skips exit
        // handlers and test teardown copied from the parent by fork.
        const QByteArray Out = QByteArray::number(W.Errno) + '\n' + W.Error.toUtf8();
        (void)!::write(Pipe[1], Out.constData(), size_t(Out.size()));
        ::_exit(0);
    }
    ::close(Pipe[1]);
    QByteArray Got;
    char Buffer[512];
    // Reads until end of file, which comes when the child exits and its write end closes. The
    // parent closed its own copy above, or this loop would never end.
    for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Got.append(Buffer, N);
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    // The first line is the errno, and the rest is the message. Without a newline the child
    // reported nothing, and -1 matches no expected errno.
    const qsizetype Line = Got.indexOf('\n');
    if (Line < 0)
        return {QStringLiteral("the child said nothing"), -1};
    return {QString::fromUtf8(Got.mid(Line + 1)), Got.left(Line).toInt()};
}

// FullTmpfs mounts a 64 kB tmpfs over a subfolder, which needs permission to mount and is skipped
// otherwise. FileSizeLimit runs anywhere through the forked child.
TEST_P(WholeFileFullDisk, KeepsTheOldFileAndSaysTheDiskIsFull)
{
    QTemporaryDir Dir;
    QString Folder = Dir.path();
    const bool Tmpfs = std::string(GetParam().Name) == "FullTmpfs";
    if (Tmpfs) {
        Folder = Dir.filePath(QStringLiteral("small"));
        ASSERT_TRUE(QDir().mkpath(Folder));
        if (::mount("tmpfs", QFile::encodeName(Folder).constData(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "FullTmpfs: mounting a tmpfs is not allowed here";
    }
    const QString Path = QDir(Folder).filePath(QStringLiteral("alarms-7.json"));
    Put(Path, OldContent);
    TFileWrite W;
    if (Tmpfs) {
        // Fill what is left, as another program would.
        QFile Filler(QDir(Folder).filePath(QStringLiteral("filler")));
        ASSERT_TRUE(Filler.open(QIODevice::WriteOnly));
        const QByteArray Block(4096, 'f');
        // Writes 4096-byte blocks until a write or flush falls short, leaving the tmpfs unable to
        // take the new file.
        while (Filler.write(Block) == Block.size() && Filler.flush())
            ;
        Filler.close();
        W = WriteWholeFile(Path, Bytes(5000, 'n'));
    } else {
        W = WriteUnderFileSizeLimit(Path, Bytes(5000, 'n'));
    }
    // The file and the listing are read before unmounting. After umount the folder shows the empty
    // directory beneath it, and the evidence would be gone.
    const QByteArray After = Slurp(Path);
    const QStringList Left = Entries(Folder);
    if (Tmpfs)
        ::umount(QFile::encodeName(Folder).constData());
    EXPECT_EQ(W.Errno, GetParam().Errno);
    EXPECT_EQ(W.Error, QString::fromUtf8(GetParam().Said));
    EXPECT_EQ(After, OldContent);
    // Only names containing ".tmp" are looked for, because the filler file stays in the folder in
    // the tmpfs case.
    EXPECT_FALSE(Left.join(QLatin1Char(' ')).contains(QLatin1String(".tmp")))
        << Left.join(QLatin1Char(' ')).toStdString();
}

// The body checks for the Name "FullTmpfs" to choose the tmpfs path, so renaming that row changes
// how it runs.
const TFullDisk FullDisks[] = {
    {"FileSizeLimit", EFBIG, "the file would be larger than this system allows"},
    {"FullTmpfs", ENOSPC, "the disk is full"},
};

INSTANTIATE_TEST_SUITE_P(Disks, WholeFileFullDisk, testing::ValuesIn(FullDisks),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A first write creates the file. After chmod to 0640, a 3 MiB rewrite (3 << 20 = 3,145,728 bytes)
// must keep mode 0640 and leave only the one name in the folder.
TEST(WholeFile, WritesANewFileAndReplacesAnOldOneKeepingWhoMayReadIt)
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("alarms-1.json"));
    ASSERT_TRUE(WriteWholeFile(Path, "first").Ok());
    EXPECT_EQ(Slurp(Path), QByteArray("first"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path).constData(), 0640), 0);
    const TFileWrite W = WriteWholeFile(Path, Bytes(3 << 20, 'x'));
    EXPECT_TRUE(W.Ok()) << W.Error.toStdString();
    EXPECT_EQ(Slurp(Path), Bytes(3 << 20, 'x'));
    struct stat St
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(Path).constData(), &St), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
    // st_mode.
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(Dir.path()), QStringList{QStringLiteral("alarms-1.json")});
}

TEST(WholeFile, RefusesToWriteWhereAFolderStandsAndWhereNoFolderIs)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("evaluation.json")));
    const TFileWrite Folder = WriteWholeFile(Dir.filePath(QStringLiteral("evaluation.json")), "x");
    EXPECT_EQ(Folder.Error, QStringLiteral("a folder of that name is in the way"));
    // A missing parent folder is checked only by errno ENOENT and failure, with no message fixed.
    const TFileWrite NoFolder = WriteWholeFile(Dir.filePath(QStringLiteral("gone/evaluation.json")), "x");
    EXPECT_EQ(NoFolder.Errno, ENOENT);
    EXPECT_FALSE(NoFolder.Ok());
}

// A link in the file's place is replaced by the file; what it points to is never written.
struct TLinkCase
{
    const char *Name;
    const char *Target; // relative to the test folder unless absolute
    bool TargetExists;
};

void PrintTo(const TLinkCase &Row, std::ostream *Os)
{
    PrintRow(Row, Os);
}

class WholeFileOverLink : public testing::TestWithParam<TLinkCase>
{
};

TEST_P(WholeFileOverLink, ReplacesTheLinkAndLeavesItsTargetAlone)
{
    QTemporaryDir Dir;
    // absoluteFilePath keeps "/dev/null" as given and places relative targets in the test folder.
    const QString Target = QDir(Dir.path()).absoluteFilePath(QString::fromUtf8(GetParam().Target));
    // Existing targets other than devices get OldContent, so that an untouched target can be
    // recognised afterwards.
    if (GetParam().TargetExists && !Target.startsWith(QLatin1String("/dev/")))
        Put(Target, OldContent);
    const QString Path = Dir.filePath(QStringLiteral("marks-journal.json"));
    ASSERT_EQ(::symlink(QFile::encodeName(Target).constData(), QFile::encodeName(Path).constData()), 0);
    const TFileWrite W = WriteWholeFile(Path, "new");
    EXPECT_TRUE(W.Ok()) << W.Error.toStdString();
    struct stat St
    {
    };
    // lstat examines the path itself, so S_ISREG shows the link was replaced rather than followed.
    ASSERT_EQ(::lstat(QFile::encodeName(Path).constData(), &St), 0);
    EXPECT_TRUE(S_ISREG(St.st_mode));
    EXPECT_EQ(Slurp(Path), QByteArray("new"));
    // A device target cannot be checked by reading back, so the test ends here for /dev/null.
    if (Target.startsWith(QLatin1String("/dev/")))
        return;
    if (GetParam().TargetExists)
        EXPECT_EQ(Slurp(Target), OldContent);
    else
        EXPECT_FALSE(QFileInfo::exists(Target));
}

const TLinkCase LinkCases[] = {
    {"ToAnotherFile", "elsewhere.json", true},
    {"ToNothing", "not-yet.json", false},
    {"ToADevice", "/dev/null", true},
};

INSTANTIATE_TEST_SUITE_P(Links, WholeFileOverLink, testing::ValuesIn(LinkCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// What stands at the path, made in the test folder, and what reading it gives.
struct TReadCase
{
    const char *Name;
    std::function<void(const QString &Path)> Make;
    // Cap is the largest size in bytes that ReadWholeFile accepts; Kind, Bytes and Said are the
    // expected result.
    qint64 Cap;
    TFileReadKind Kind;
    QByteArray Bytes;
    const char *Said;
};

void PrintTo(const TReadCase &Row, std::ostream *Os)
{
    PrintRow(Row, Os);
}

class WholeFileRead : public testing::TestWithParam<TReadCase>
{
};

// The target is stored as given, so a relative target resolves against the link's own folder,
// which is the test folder.
void Link(const char *Target, const QString &Path)
{
    ASSERT_EQ(::symlink(Target, QFile::encodeName(Path).constData()), 0);
}

TEST_P(WholeFileRead, ReadsOnlyARegularFileWithinItsCap)
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("evaluation.json"));
    GetParam().Make(Path);
    // A read that blocks is a failure too; opening the FIFO for writing frees it so the test can end.
    auto Reading = std::async(std::launch::async, [&] { return ReadWholeFile(Path, GetParam().Cap); });
    // If the read still runs after 20 seconds, a non-blocking open for writing releases a reader
    // blocked on the FIFO. Waiting then keeps the task from outliving Path, which it captures by
    // reference.
    if (Reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int Fd = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_NONBLOCK);
        ::close(Fd);
        ADD_FAILURE() << "the read blocked";
        Reading.wait();
        return;
    }
    const TFileRead R = Reading.get();
    EXPECT_EQ(R.Kind, GetParam().Kind);
    EXPECT_EQ(R.Bytes, GetParam().Bytes);
    EXPECT_EQ(R.Error, QString::fromUtf8(GetParam().Said));
}

// The 8192 rows make the cap inclusive: 8192 bytes are read, while 8193 are refused as TooLarge
// with no bytes. A link to nothing reads as Missing, like no entry at all.
const TReadCase ReadCases[] = {
    {"AFile", [](const QString &P) { Put(P, "{\"rules\": []}"); }, 1 << 20, TFileReadKind::Read,
     "{\"rules\": []}", ""},
    {"AnEmptyFile", [](const QString &P) { Put(P, {}); }, 1 << 20, TFileReadKind::Read, {}, ""},
    {"AFileOfExactlyTheCap", [](const QString &P) { Put(P, Bytes(8192, 'c')); }, 8192, TFileReadKind::Read,
     Bytes(8192, 'c'), ""},
    {"AFileOneByteOverTheCap",
     [](const QString &P) { Put(P, Bytes(8193, 'c')); },
     8192,
     TFileReadKind::TooLarge,
     {},
     "it is larger than 8 kB, more than such a file ever holds"},
    {"ALinkToAFile",
     [](const QString &P) {
         Put(P + QStringLiteral(".real"), "linked");
         Link("evaluation.json.real", P);
     },
     1 << 20, TFileReadKind::Read, "linked", ""},
    {"Nothing", [](const QString &) {}, 1 << 20, TFileReadKind::Missing, {}, ""},
    {"ALinkToNothing", [](const QString &P) { Link("nowhere", P); }, 1 << 20, TFileReadKind::Missing, {}, ""},
    {"AFolder",
     [](const QString &P) { QDir().mkdir(P); },
     1 << 20,
     TFileReadKind::NotAFile,
     {},
     "it is a folder, not a file"},
    {"ALinkToAFolder",
     [](const QString &P) { Link("/", P); },
     1 << 20,
     TFileReadKind::NotAFile,
     {},
     "it is a link to a folder, not a file"},
    {"ALinkToDevZero",
     [](const QString &P) { Link("/dev/zero", P); },
     1 << 20,
     TFileReadKind::NotAFile,
     {},
     "it is a link to a device, not a file"},
    {"AFifo",
     [](const QString &P) { ::mkfifo(QFile::encodeName(P).constData(), 0600); },
     1 << 20,
     TFileReadKind::NotAFile,
     {},
     "it is a named pipe (FIFO), not a file"},
    {"ALinkToAFifo",
     [](const QString &P) {
         ::mkfifo(QFile::encodeName(P + QStringLiteral(".fifo")).constData(), 0600);
         Link("evaluation.json.fifo", P);
     },
     1 << 20,
     TFileReadKind::NotAFile,
     {},
     "it is a link to a named pipe (FIFO), not a file"},
};

INSTANTIATE_TEST_SUITE_P(Entries, WholeFileRead, testing::ValuesIn(ReadCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Mode chooses whether the damaged file is moved or copied aside; KeptAs is the name the new copy
// must get.
struct TAsideCase
{
    const char *Name;
    TAsideMode Mode;
    std::function<void(const QString &Path)> Before; // earlier damaged copies
    const char *KeptAs;
};

void PrintTo(const TAsideCase &Row, std::ostream *Os)
{
    PrintRow(Row, Os);
}

class WholeFileAside : public testing::TestWithParam<TAsideCase>
{
};

// A thousand 'e' bytes, different from the damaged text, so a new copy written over an earlier one
// would be noticed.
const QByteArray EarlierCopy = Bytes(1000, 'e');

// Earlier copies are read before the call and must be byte-identical after it, and the new copy
// must hold the damaged text. In Copy mode the original stays; in Move mode it is gone.
TEST_P(WholeFileAside, KeepsEveryEarlierDamagedCopy)
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("alarms-3.json"));
    const QByteArray Damaged = "{\"ala";
    Put(Path, Damaged);
    GetParam().Before(Path);
    QMap<QString, QByteArray> Earlier;
    // A match anywhere in the name also collects the "-2" and "-3" copies. Slurp follows a link,
    // so for a link the target's bytes, or "<unreadable>" when it dangles, are what must stay.
    for (const QString &Name : Entries(Dir.path()))
        if (Name.contains(QLatin1String(".damaged")))
            Earlier.insert(Name, Slurp(Dir.filePath(Name)));

    const TFileAside A = KeepDamagedAside(Path, GetParam().Mode);
    ASSERT_TRUE(A.Ok()) << A.Error.toStdString();
    EXPECT_EQ(A.Path, Dir.filePath(QString::fromUtf8(GetParam().KeptAs)));
    EXPECT_EQ(Slurp(A.Path), Damaged);
    for (auto It = Earlier.cbegin(); It != Earlier.cend(); ++It)
        EXPECT_EQ(Slurp(Dir.filePath(It.key())), It.value()) << It.key().toStdString();
    if (GetParam().Mode == TAsideMode::Copy)
        EXPECT_EQ(Slurp(Path), Damaged);
    else
        EXPECT_FALSE(QFileInfo::exists(Path));
}

// Puts EarlierCopy at the path plus each suffix.
void Earlier(const QString &Path, std::initializer_list<const char *> Suffixes)
{
    for (const char *S : Suffixes)
        Put(Path + QString::fromUtf8(S), EarlierCopy);
}

// The new copy takes the first free name in the order .damaged, .damaged-2, .damaged-3.
// "MoveIntoAGap" gets -2 between .damaged and -3, and any entry, even a dangling link, counts as
// taken.
const TAsideCase AsideCases[] = {
    {"MoveTheFirst", TAsideMode::Move, [](const QString &) {}, "alarms-3.json.damaged"},
    {"CopyTheFirst", TAsideMode::Copy, [](const QString &) {}, "alarms-3.json.damaged"},
    {"MoveBesideOne", TAsideMode::Move, [](const QString &P) { Earlier(P, {".damaged"}); },
     "alarms-3.json.damaged-2"},
    {"CopyBesideTwo", TAsideMode::Copy,
     [](const QString &P) {
         Earlier(P, {".damaged", ".damaged-2"});
     },
     "alarms-3.json.damaged-3"},
    {"MoveIntoAGap", TAsideMode::Move,
     [](const QString &P) {
         Earlier(P, {".damaged", ".damaged-3"});
     },
     "alarms-3.json.damaged-2"},
    // A link under a taken name is not written through: its target stays as it was.
    {"CopyPastALink", TAsideMode::Copy,
     [](const QString &P) {
         Put(P + QStringLiteral(".target"), EarlierCopy);
         Link("alarms-3.json.target", P + QStringLiteral(".damaged"));
     },
     "alarms-3.json.damaged-2"},
    {"MovePastADanglingLink", TAsideMode::Move,
     [](const QString &P) { Link("nowhere", P + QStringLiteral(".damaged")); }, "alarms-3.json.damaged-2"},
};

INSTANTIATE_TEST_SUITE_P(Copies, WholeFileAside, testing::ValuesIn(AsideCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A missing file gives a failure with an empty Path. A FIFO is refused by type, with no copy left
// beside it, so the folder still holds only fifo.json.
TEST(WholeFile, SaysWhyNoDamagedCopyCouldBeKept)
{
    QTemporaryDir Dir;
    const TFileAside Missing = KeepDamagedAside(Dir.filePath(QStringLiteral("none.json")), TAsideMode::Copy);
    EXPECT_FALSE(Missing.Ok());
    EXPECT_TRUE(Missing.Path.isEmpty());
    const QString Fifo = Dir.filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    const TFileAside NotAFile = KeepDamagedAside(Fifo, TAsideMode::Copy);
    EXPECT_EQ(NotAFile.Error, QStringLiteral("it is a named pipe (FIFO), not a file"));
    EXPECT_EQ(Entries(Dir.path()), QStringList{QStringLiteral("fifo.json")});
}

} // namespace
