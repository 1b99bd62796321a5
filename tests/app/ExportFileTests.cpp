/*
 * Checks saving an export and the "save as" offer against a scripted user seam that records every
 * message box and answers queued questions. The fixture installs that seam before each test and
 * restores the system whole-file calls in TearDown, so a swapped-in failing write cannot reach the
 * next test. Files live in a per-test temporary directory, prepared with Put and compared byte for
 * byte with ReadAll.
 */
#include "ExportFile.h"
#include "ScriptedSeam.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as a visible marker rather than an empty array, so a failure
// message shows how it differs from the expected bytes.
QByteArray ReadAll(const QString &Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<unreadable>");
}

// ASSERT_ macros in a void helper return only from Put; the calling test carries on after a failed
// write.
void Put(const QString &Path, const QByteArray &Bytes)
{
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(F.write(Bytes), Bytes.size());
}

class ExportFile : public testing::Test
{
protected:
    void SetUp() override { SetSeam(&FSeam); }
    void TearDown() override
    {
        SetWholeFileCalls(SystemWholeFileCalls());
        SetSeam(nullptr);
    }

    TScriptedSeam FSeam;
    QTemporaryDir FDir;
};

const QByteArray Earlier = "Time (UTC),Channel\r\n2025-12-13T10:00:05.000Z,3\r\n";

// A save that cannot be whole leaves the earlier export as it was and says what was not saved.
TEST_F(ExportFile, AFailedSaveKeepsTheEarlierFileAndSaysSo)
{
    // Each case makes the write fail with one errno value through the comma operator (set errno,
    // then return -1), and gives the phrase that error must put into the message.
    const struct
    {
        const char *Name;
        std::function<qint64(int, const char *, size_t)> Write;
        const char *Said;
    } Cases[] = {
        {"no space", [](int, const char *, size_t) -> qint64 { return errno = ENOSPC, -1; },
         "the disk is full"},
        {"quota", [](int, const char *, size_t) -> qint64 { return errno = EDQUOT, -1; },
         "the disk quota is used up"},
    };
    const QString Path = FDir.filePath(QStringLiteral("hits.csv"));
    for (const auto &C : Cases) {
        // Rewritten and cleared each round, so the second case starts from the same earlier bytes
        // and Errors counts only its own box.
        Put(Path, Earlier);
        FSeam.Boxes.clear();
        TWholeFileCalls Calls;
        Calls.Write = C.Write;
        SetWholeFileCalls(Calls);
        EXPECT_FALSE(SaveExportFile(nullptr, Path, QByteArray(4000, 'n'))) << C.Name;
        // The real write is put back at once, so nothing after the save in this round runs with
        // the failing one.
        SetWholeFileCalls(SystemWholeFileCalls());
        EXPECT_EQ(ReadAll(Path), Earlier) << C.Name;
        const QStringList Errors = FSeam.Texts(TUserSeam::TBoxKind::Error);
        ASSERT_EQ(Errors.size(), 1) << C.Name;
        EXPECT_EQ(Errors.first(),
                  QStringLiteral("Could not save %1: %2. The export was not written; free some "
                                 "disk space or choose another folder, then save again.")
                      .arg(QDir::toNativeSeparators(Path), QString::fromUtf8(C.Said)));
    }
}

// An export saved where a link stands replaces the link; the file it pointed to keeps its content.
TEST_F(ExportFile, ASaveOverALinkLeavesItsTargetAlone)
{
    const QString Target = FDir.filePath(QStringLiteral("someone-elses.csv"));
    Put(Target, Earlier);
    const QString Path = FDir.filePath(QStringLiteral("hits.csv"));
    // The link's target is relative, so it resolves to the file beside it in the temporary
    // directory.
    ASSERT_EQ(::symlink("someone-elses.csv", QFile::encodeName(Path).constData()), 0);
    EXPECT_TRUE(SaveExportFile(nullptr, Path, "new"));
    EXPECT_TRUE(FSeam.Boxes.isEmpty());
    // A regular file now stands at Path, so the save replaced the link entry itself instead of
    // writing through it.
    EXPECT_FALSE(QFileInfo(Path).isSymLink());
    EXPECT_EQ(ReadAll(Path), QByteArray("new"));
    EXPECT_EQ(ReadAll(Target), Earlier);
}

// "Save as" of a file that is not one (a FIFO in the report's place) says so instead of hanging.
TEST_F(ExportFile, SaveAsRefusesWhatIsNotAFile)
{
    const QString Fifo = FDir.filePath(QStringLiteral("LabReport_42.html"));
    // Opening a FIFO for reading blocks until a writer appears, so treating it as a file would
    // hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    const QString To = FDir.filePath(QStringLiteral("copy.html"));
    // Queued in the order the dialog asks: Yes to the question, then the destination file name.
    FSeam.QueueAnswer(TUserSeam::TAnswer::Yes);
    FSeam.QueueFileName(To);
    bool Saved = false;
    OfferSaveAs(nullptr, Fifo, QStringLiteral("Save a copy?"), QStringLiteral("the report"),
                QStringLiteral("*.html"), [&](const QString &) { Saved = true; });
    EXPECT_FALSE(Saved);
    EXPECT_FALSE(QFileInfo::exists(To));
    const QStringList Errors = FSeam.Texts(TUserSeam::TBoxKind::Error);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(Errors.first(), QStringLiteral("Could not read %1: it is a named pipe (FIFO), not a file")
                                  .arg(QDir::toNativeSeparators(Fifo)));
}

} // namespace
