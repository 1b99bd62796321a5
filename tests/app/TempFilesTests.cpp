/*
 * Checks the private temporary-file helpers: where the folder is placed, that it ends up owned by
 * the user with mode 0700, that links and foreign folders are refused, and that files are written
 * only by bare name, replacing earlier ones without following planted links. One fixture points
 * the helpers at a QTemporaryDir through SetTempFilesPlace and resets the place on tear-down. The
 * environment fixture instead sets TMPDIR and XDG_RUNTIME_DIR and restores them afterwards.
 * PlainExtension is checked against names with paths, odd characters and long extensions.
 */
#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

QByteArray ReadAll(const QString &Path)
{
    QFile f(Path);
    // A marker instead of empty bytes, so an unreadable file never matches an expected empty
    // content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

mode_t ModeOf(const QString &Path)
{
    struct stat st
    {
    };
    // lstat rather than stat, so a link reports its own type, not its target's; returning 0 on
    // failure makes every mode check fail.
    if (::lstat(QFile::encodeName(Path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

class TempFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FBase.isValid());
        // The second part of the place is a uid source, left empty here; one test supplies a
        // function that returns a different uid.
        SetTempFilesPlace({FBase.path(), {}});
    }
    // The place is reset so later tests fall back to the default.
    void TearDown() override { SetTempFilesPlace({}); }

    QString Base() const { return FBase.path(); }
    QString Vorn() const { return FBase.path() + "/VORN"; }

    QTemporaryDir FBase;
};

TEST_F(TempFiles, CreatesAPrivateFolderAndReplacesEarlierFiles)
{
    const QString path = WritePrivateTempFile("LabReport_42.html", "first version");
    EXPECT_EQ(path, Vorn() + "/LabReport_42.html");
    // Masking with 0777 compares permission bits only, dropping the file-type bits.
    EXPECT_EQ(ModeOf(Vorn()) & 0777, 0700u);
    EXPECT_EQ(ReadAll(path), QByteArray("first version"));

    EXPECT_EQ(WritePrivateTempFile("LabReport_42.html", "2nd"), path);
    EXPECT_EQ(ReadAll(path), QByteArray("2nd"));
    // Nothing of the write is left beside the file.
    EXPECT_EQ(QDir(Vorn()).entryList(QDir::Files | QDir::Hidden), QStringList{"LabReport_42.html"});
}

TEST_F(TempFiles, MissingParentsAreCreated)
{
    SetTempFilesPlace({Base() + "/a/b", {}});
    // The explicit length of 6 keeps the embedded NUL; without it the literal would end at "%PDF".
    const QString path = WritePrivateTempFile("Cert_1.pdf", QByteArray("%PDF\0x", 6));
    EXPECT_EQ(ReadAll(path), QByteArray("%PDF\0x", 6));
}

TEST_F(TempFiles, AnOwnFolderLeftOpenIsMadePrivate)
{
    ASSERT_TRUE(QDir().mkpath(Vorn()));
    // The folder is made open to everyone first, so the helper has to tighten it.
    ASSERT_EQ(::chmod(QFile::encodeName(Vorn()).constData(), 0777), 0);
    PrivateTempFolder();
    EXPECT_EQ(ModeOf(Vorn()) & 0777, 0700u);
}

TEST_F(TempFiles, AFolderThatIsALinkIsRefused)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The folder name is made a link to another directory before anything is written.
    ASSERT_TRUE(QFile::link(elsewhere.path(), Vorn()));
    try {
        WritePrivateTempFile("LabReport_7.html", "secret");
        FAIL() << "wrote through a linked folder";
    } catch (const ETempFileError &E) {
        EXPECT_NE(QString::fromUtf8(E.what()).indexOf("is a link"), -1) << E.what();
    }
    // Nothing leaked into the link's target.
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(TempFiles, AFolderOfAnotherUserIsRefused)
{
    ASSERT_TRUE(QDir().mkpath(Vorn()));
    // The uid source reports a uid that is not ours, so the existing folder looks foreign.
    SetTempFilesPlace({Base(), [] { return uid_t(::geteuid() + 4242); }});
    try {
        WritePrivateTempFile("Cert_3.jpeg", "scan");
        FAIL() << "wrote into a foreign folder";
    } catch (const ETempFileError &E) {
        EXPECT_NE(QString::fromUtf8(E.what()).indexOf("belongs to another user"), -1) << E.what();
    }
    EXPECT_FALSE(QFile::exists(Vorn() + "/Cert_3.jpeg"));
}

TEST_F(TempFiles, APlantedLinkIsReplacedNotFollowed)
{
    ASSERT_TRUE(QDir().mkpath(Vorn()));
    const QString victim = Base() + "/victim.txt";
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The file's name already exists as a link to a file outside the folder.
    ASSERT_TRUE(QFile::link(victim, Vorn() + "/LabReport_9.html"));

    const QString path = WritePrivateTempFile("LabReport_9.html", "report");
    EXPECT_EQ(ReadAll(victim), QByteArray("keep me"));
    // lstat shows a regular file where the link stood, so the link was replaced rather than
    // written through.
    EXPECT_TRUE(S_ISREG(ModeOf(path)));
    EXPECT_EQ(ReadAll(path), QByteArray("report"));
}

TEST_F(TempFiles, OnlyBareNamesAreWritten)
{
    // The empty name, dot names and any name with a slash are all rejected.
    for (const char *name : {"", ".", "..", "../escape.html", "sub/x.html"})
        EXPECT_THROW(WritePrivateTempFile(name, "x"), ETempFileError) << name;
    // escape.html would appear in the base folder if "../" had been followed.
    EXPECT_FALSE(QFile::exists(Base() + "/escape.html"));
}

TEST(TempFilesFolder, RuntimeFolderOnlyWhenItIsAbsoluteExistingAndOurs)
{
    QTemporaryDir runtime, tmp;
    ASSERT_TRUE(runtime.isValid() && tmp.isValid());
    const QString file = tmp.path() + "/not-a-folder";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const uid_t me = ::geteuid();
    // The fallback is the folder name with the uid appended, under the temporary base.
    const QString mine = tmp.path() + QString("/VORN-%1").arg(me);
    const struct
    {
        const char *What;
        QByteArray RuntimeDir;
        uid_t Uid;
        QString Expected;
    } cases[] = {
        {"runtime folder set", QFile::encodeName(runtime.path()), me, runtime.path() + "/VORN"},
        {"with a trailing slash", QFile::encodeName(runtime.path()) + "/", me, runtime.path() + "/VORN"},
        {"unset", QByteArray(), me, mine},
        {"relative", "run/user", me, mine},
        {"relative to here", ".", me, mine},
        {"a file", QFile::encodeName(file), me, mine},
        {"missing", QFile::encodeName(runtime.path()) + "/gone", me, mine},
        {"another user's", QFile::encodeName(runtime.path()), me + 4242,
         tmp.path() + QString("/VORN-%1").arg(me + 4242)},
    };
    // The runtime folder is used only when it is absolute, exists as a folder and belongs to the
    // uid, with a trailing slash dropped; anything else falls back to the uid-suffixed name under
    // tmp, for example uid plus 4242 for the foreign case.
    for (const auto &c : cases)
        EXPECT_EQ(TempFilesFolder(c.RuntimeDir, tmp.path(), c.Uid), c.Expected) << c.What;
}

// The folder chosen from the environment, as the program runs outside tests.
class TempFilesFromEnvironment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid() && FRuntime.isValid());
        FOldTmp = qgetenv("TMPDIR");
        FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // Whether each variable was set is kept apart from its value, so an unset variable is
        // unset again rather than set empty.
        FHadTmp = qEnvironmentVariableIsSet("TMPDIR");
        FHadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(FTmp.path()));
        // An empty place makes the helpers read the environment.
        SetTempFilesPlace({});
    }
    void TearDown() override
    {
        FHadTmp ? qputenv("TMPDIR", FOldTmp) : qunsetenv("TMPDIR");
        FHadRuntime ? qputenv("XDG_RUNTIME_DIR", FOldRuntime) : qunsetenv("XDG_RUNTIME_DIR");
    }

    QTemporaryDir FTmp, FRuntime;
    QByteArray FOldTmp, FOldRuntime;
    bool FHadTmp = false, FHadRuntime = false;
};

TEST_F(TempFilesFromEnvironment, WritesGoToTheRuntimeFolder)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
    const QString path = WritePrivateTempFile("LabReport_5.html", "report");
    EXPECT_EQ(path, FRuntime.path() + "/VORN/LabReport_5.html");
    EXPECT_EQ(ReadAll(path), QByteArray("report"));
    EXPECT_EQ(ModeOf(FRuntime.path() + "/VORN") & 0777, 0700u);
    // TMPDIR stays empty when the runtime folder can be used.
    EXPECT_TRUE(QDir(FTmp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Whatever another user left at the shared temporary folder's "VORN" no longer stands in the way.
struct TForeignVorn
{
    const char *What;
    bool NeedsRoot; // only root can give a folder to another user
    std::function<bool(const QString &Shared, const QString &Theirs)> Plant;
};

class AnotherUsersVorn : public TempFilesFromEnvironment, public ::testing::WithParamInterface<TForeignVorn>
{
};

TEST_P(AnotherUsersVorn, InTheTemporaryFolderDoesNotBlock)
{
    if (GetParam().NeedsRoot && ::geteuid() != 0)
        GTEST_SKIP() << GetParam().What << ": only root can plant what another user owns";
    // Without a runtime folder the helper falls back to TMPDIR, where the planted item sits.
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir theirs;
    ASSERT_TRUE(theirs.isValid());
    const QString shared = FTmp.path() + "/VORN";
    ASSERT_TRUE(GetParam().Plant(shared, theirs.path()));
    const QString path = WritePrivateTempFile("Cert_4.pdf", "scan");
    // The helper sidesteps the shared name and uses the uid-suffixed one.
    EXPECT_EQ(path, FTmp.path() + QString("/VORN-%1/Cert_4.pdf").arg(::geteuid()));
    EXPECT_EQ(ReadAll(path), QByteArray("scan"));
    // Nothing was written into the other user's folder.
    EXPECT_TRUE(QDir(theirs.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

INSTANTIATE_TEST_SUITE_P(Planted, AnotherUsersVorn,
                         ::testing::Values(TForeignVorn{"a link to their folder", false,
                                                        [](const QString &Shared, const QString &Theirs) {
                                                            return QFile::link(Theirs, Shared);
                                                        }},
                                           TForeignVorn{"a folder they own", true,
                                                        [](const QString &Shared, const QString &) {
                                                            // chown to a uid other than ours fails unless the
                                                            // process runs as root.
                                                            return QDir().mkdir(Shared) &&
                                                                   ::chown(
                                                                       QFile::encodeName(Shared).constData(),
                                                                       ::geteuid() + 4242, ::getegid()) == 0;
                                                        }}),
                         [](const ::testing::TestParamInfo<TForeignVorn> &Info) {
                             // Names the two instances in the test output.
                             return Info.param.NeedsRoot ? std::string("TheirFolder") : std::string("Link");
                         });

// Our own name in the temporary folder keeps every check the shared name had.
TEST_F(TempFilesFromEnvironment, OurNameInTheTemporaryFolderIsStillChecked)
{
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The uid-suffixed name is made a link beforehand, so it must meet the same link check as the
    // shared name.
    ASSERT_TRUE(QFile::link(elsewhere.path(), FTmp.path() + QString("/VORN-%1").arg(::geteuid())));
    try {
        WritePrivateTempFile("LabReport_8.html", "secret");
        FAIL() << "wrote through a linked folder";
    } catch (const ETempFileError &E) {
        EXPECT_NE(QString::fromUtf8(E.what()).indexOf("is a link"), -1) << E.what();
    }
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(PlainExtension, KeepsOnlyAPlainLowerCasedExtension)
{
    // Only the last extension counts, lower-cased; a dot inside a folder part, a space, a percent
    // sign, a newline, a non-ASCII letter, a trailing dot or more than ten characters gives an
    // empty result.
    const std::pair<const char *, const char *> cases[] = {
        {"Audit.PDF", ".pdf"},
        {"Scan.JPEG", ".jpeg"},
        {"scan", ""},
        {"archive.tar.gz", ".gz"},
        {"C:\\scans\\Cert.Png", ".png"},
        {"/etc/x.d/passwd", ""},
        {"a.b/../../evil", ""},
        {"x.", ""},
        {"x.p df", ""},
        {"x.p%2f", ""},
        {"x.abcdefghij", ".abcdefghij"},
        {"x.abcdefghijk", ""},
        {"x.pdf\n", ""},
        {"x.pdé", ""},
    };
    for (const auto &[name, ext] : cases)
        EXPECT_EQ(PlainExtension(QString::fromUtf8(name)), QString(ext)) << name;
}

} // namespace
