#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

mode_t ModeOf(const QString &Path)
{
    struct stat st
    {
    };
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
        SetTempFilesPlace({FBase.path(), {}});
    }
    void TearDown() override { SetTempFilesPlace({}); }

    QString Base() const { return FBase.path(); }
    QString Vorn() const { return FBase.path() + "/VORN"; }

    QTemporaryDir FBase;
};

TEST_F(TempFiles, CreatesAPrivateFolderAndReplacesEarlierFiles)
{
    const QString path = WritePrivateTempFile("LabReport_42.html", "first version");
    EXPECT_EQ(path, Vorn() + "/LabReport_42.html");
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
    const QString path = WritePrivateTempFile("Cert_1.pdf", QByteArray("%PDF\0x", 6));
    EXPECT_EQ(ReadAll(path), QByteArray("%PDF\0x", 6));
}

TEST_F(TempFiles, AnOwnFolderLeftOpenIsMadePrivate)
{
    ASSERT_TRUE(QDir().mkpath(Vorn()));
    ASSERT_EQ(::chmod(QFile::encodeName(Vorn()).constData(), 0777), 0);
    PrivateTempFolder();
    EXPECT_EQ(ModeOf(Vorn()) & 0777, 0700u);
}

TEST_F(TempFiles, AFolderThatIsALinkIsRefused)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(QFile::link(elsewhere.path(), Vorn()));
    try {
        WritePrivateTempFile("LabReport_7.html", "secret");
        FAIL() << "wrote through a linked folder";
    } catch (const ETempFileError &E) {
        EXPECT_NE(QString::fromUtf8(E.what()).indexOf("is a link"), -1) << E.what();
    }
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(TempFiles, AFolderOfAnotherUserIsRefused)
{
    ASSERT_TRUE(QDir().mkpath(Vorn()));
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
    ASSERT_TRUE(QFile::link(victim, Vorn() + "/LabReport_9.html"));

    const QString path = WritePrivateTempFile("LabReport_9.html", "report");
    EXPECT_EQ(ReadAll(victim), QByteArray("keep me"));
    EXPECT_TRUE(S_ISREG(ModeOf(path)));
    EXPECT_EQ(ReadAll(path), QByteArray("report"));
}

TEST_F(TempFiles, OnlyBareNamesAreWritten)
{
    for (const char *name : {"", ".", "..", "../escape.html", "sub/x.html"})
        EXPECT_THROW(WritePrivateTempFile(name, "x"), ETempFileError) << name;
    EXPECT_FALSE(QFile::exists(Base() + "/escape.html"));
}

TEST(PlainExtension, KeepsOnlyAPlainLowerCasedExtension)
{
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
