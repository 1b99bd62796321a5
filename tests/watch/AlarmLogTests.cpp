/*
 * Tests for TAlarmLog, which keeps one file of alarms per test id in a folder. The tests cover
 * recording new and updated alarms, acknowledging and shelving them, reading them back after a
 * restart, exporting CSV, and handling logs that are damaged, are not files, or cannot be written.
 * Each test builds alarms with Alarm, records them with Record, and checks what a fresh TAlarmLog
 * on the same folder reads, which is what reached the disk. The fault suite either fills a small
 * tmpfs or swaps the file calls through SetWholeFileCalls, and its TearDown puts the system calls
 * back.
 */
#include "AlarmLog.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 T0 = 1765620000000; // 2025-12-13 10:00:00 UTC

// Builds an alarm for test 42, stamped HitIndex seconds after T0. A negative HitIndex leaves Hit
// default-constructed, as for alarms that have no hit, but still shifts the time; for example, -1
// gives T0 - 1000. Latest starts as a copy of Hit.
TAlarm Alarm(const char *Rule, TRuleKind Kind, TAlarmLevel Level, const char *Episode, qsizetype HitIndex,
             int Count, const char *Text)
{
    TAlarm A;
    A.TestId = 42;
    A.RuleId = QString::fromLatin1(Rule);
    A.Kind = Kind;
    A.Level = Level;
    A.Episode = QString::fromLatin1(Episode);
    A.TimeMs = T0 + HitIndex * 1000;
    if (HitIndex >= 0)
        A.Hit = {HitIndex, T0 + HitIndex * 1000, 3, QStringLiteral("crack"), 92.4};
    A.Latest = A.Hit;
    A.Count = Count;
    A.Text = QString::fromUtf8(Text);
    return A;
}

// Returns an empty array when the file cannot be opened, so a missing file fails the comparison
// instead of throwing.
QByteArray ReadAll(const QString &Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

TEST(AlarmLog, KeepsAlarmsUpdatesAndAcknowledgementsAcrossARestart)
{
    QTemporaryDir Dir;
    const QString Folder = Dir.filePath(QStringLiteral("alarms/127.0.0.1"));
    TAlarm High =
        Alarm("crack-high", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 5, 1, "A crack hit.");
    const TAlarm Quiet =
        Alarm("silence", TRuleKind::Silence, TAlarmLevel::Warning, "silence:1", -1, 0, "Quiet.");
    {
        TAlarmLog Log(Folder);
        ASSERT_EQ(Log.Record(42, {{High, true}}), QString());
        High.Latest = {9, T0 + 9000, 4, QStringLiteral("crack"), 97};
        High.Count = 4;
        High.Text = QStringLiteral("4 hits.");
        ASSERT_EQ(Log.Record(42, {{High, false}, {Quiet, true}}), QString());
        ASSERT_EQ(Log.Acknowledge(42, High.Key(), QStringLiteral("lab"), T0 + 60000), QString());
        ASSERT_EQ(Log.Record(7, {{High, true}}), QString()) << "another test, another file";
    }
    TAlarmLog Again(Folder);
    QString Error;
    const QList<TAlarmLogEntry> E = Again.Entries(42, &Error);
    EXPECT_EQ(Error, QString());
    // Two entries, not three: both records of High share the key rule/episode, here
    // "crack-high/start".
    ASSERT_EQ(E.size(), 2);
    EXPECT_EQ(E[0].Key, QStringLiteral("crack-high/start"));
    EXPECT_EQ(E[0].RuleId, QStringLiteral("crack-high"));
    EXPECT_EQ(E[0].Kind, TRuleKind::HighAmplitude);
    EXPECT_EQ(E[0].Level, TAlarmLevel::Alarm);
    // TimeMs and Hit keep the values of the first record, while Latest, Count and Text follow the
    // update.
    EXPECT_EQ(E[0].TimeMs, T0 + 5000);
    EXPECT_EQ(E[0].Hit, (TAlarmHit{5, T0 + 5000, 3, QStringLiteral("crack"), 92.4}))
        << "the hit that fired it";
    EXPECT_EQ(E[0].Latest, High.Latest);
    EXPECT_EQ(E[0].Count, 4);
    EXPECT_EQ(E[0].Text, QStringLiteral("4 hits."));
    EXPECT_EQ(E[0].AckBy, QStringLiteral("lab"));
    EXPECT_EQ(E[0].AckMs, T0 + 60000);
    EXPECT_EQ(E[1].Kind, TRuleKind::Silence);
    EXPECT_EQ(E[1].Level, TAlarmLevel::Warning);
    EXPECT_EQ(E[1].Hit.Index, -1);
    EXPECT_FALSE(E[1].Acknowledged());
    // Test 7's alarm went to its own file, and test 8, never recorded, reads as empty.
    EXPECT_EQ(Again.Entries(7).size(), 1);
    EXPECT_TRUE(Again.Entries(8).isEmpty());
}

// Shelving is kept with who, why and until when, across a restart; when the alarm comes back the
// record of the shelving stays and says when it ended. The folder lists every test with a log.
TEST(AlarmLog, KeepsShelvingAndItsEndAcrossARestart)
{
    QTemporaryDir Dir;
    const TAlarm High =
        Alarm("crack-high", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "mark:3", 5, 1, "A crack hit.");
    const TAlarm Quiet =
        Alarm("silence", TRuleKind::Silence, TAlarmLevel::Warning, "mark:3", -1, 0, "Quiet.");
    {
        TAlarmLog Log(Dir.path());
        ASSERT_EQ(Log.Record(42, {{High, true}, {Quiet, true}}), QString());
        ASSERT_EQ(Log.Record(7, {{High, true}}), QString());
        // Shelved from T0 for 30 minutes (1,800,000 ms).
        ASSERT_EQ(
            Log.Shelve(42, High.Key(), QStringLiteral("lab"), T0, T0 + 1800000, QStringLiteral("re-glued")),
            QString());
        // NoTimeMs as the end means the shelving has no set end time.
        ASSERT_EQ(
            Log.Shelve(42, Quiet.Key(), QStringLiteral("lab"), T0, NoTimeMs, QStringLiteral("pump off")),
            QString());
        // Shelving a key with no alarm behind it is refused with a message, and nothing is
        // written.
        EXPECT_EQ(Log.Shelve(42, QStringLiteral("nothing/start"), QStringLiteral("lab"), T0, NoTimeMs, {}),
                  QStringLiteral("Test 42 has no such alarm to shelve."));
    }
    {
        TAlarmLog Again(Dir.path());
        // Tests returns the ids with a log in ascending order, 7 before 42, although 42 was
        // written first.
        EXPECT_EQ(Again.Tests(), QList<qint64>({7, 42}));
        const QList<TAlarmLogEntry> E = Again.Entries(42);
        ASSERT_EQ(E.size(), 2);
        EXPECT_TRUE(E[0].Shelved());
        EXPECT_EQ(E[0].ShelvedMs, T0);
        EXPECT_EQ(E[0].ShelvedUntilMs, T0 + 1800000);
        EXPECT_EQ(E[0].ShelvedBy, QStringLiteral("lab"));
        EXPECT_EQ(E[0].ShelveReason, QStringLiteral("re-glued"));
        EXPECT_TRUE(E[1].Shelved());
        EXPECT_EQ(E[1].ShelvedUntilMs, NoTimeMs) << "until the next stretch";
        // Unshelving at the shelving's end time. The next fresh read shows UnshelvedMs, keeps the
        // reason, and leaves the alarm unacknowledged.
        ASSERT_EQ(Again.Unshelve(42, High.Key(), T0 + 1800000), QString());
    }
    const TAlarmLogEntry Back = TAlarmLog(Dir.path()).Entries(42).first();
    EXPECT_FALSE(Back.Shelved());
    EXPECT_EQ(Back.UnshelvedMs, T0 + 1800000);
    EXPECT_EQ(Back.ShelveReason, QStringLiteral("re-glued"));
    EXPECT_FALSE(Back.Acknowledged());
}

TEST(AlarmLog, ExportsCsv)
{
    QTemporaryDir Dir;
    TAlarmLog Log(Dir.path());
    // The text holds a comma and double quotes, so its CSV cell must be quoted with the inner
    // quotes doubled.
    const TAlarm High =
        Alarm("crack-high", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 5, 3, "3 hits, \"loud\".");
    const TAlarm Stop =
        Alarm("stopped", TRuleKind::Stopped, TAlarmLevel::Notice, "stop", -1, 0, "The test stopped.");
    ASSERT_EQ(Log.Record(42, {{High, true}, {Stop, true}}), QString());
    ASSERT_EQ(Log.Acknowledge(42, High.Key(), QStringLiteral("Åsa Berg"), T0 + 90500), QString());
    // The whole export is compared: CRLF line ends, UTC times with milliseconds, and empty hit
    // columns for the stop alarm, which has no hit. That alarm's HitIndex of -1 puts its time one
    // second before T0.
    EXPECT_EQ(
        QString::fromUtf8(Log.Csv(42)),
        QStringLiteral("Time (UTC),Rule,Kind,Level,Hit time (UTC),Channel,Class,dB,Hits,What happened,"
                       "Acknowledged by,Acknowledged (UTC)\r\n"
                       "2025-12-13T10:00:05.000Z,crack-high,high-amplitude,alarm,2025-12-13T10:00:05.000Z,3,"
                       "crack,92.4,3,\"3 hits, \"\"loud\"\".\",Åsa Berg,2025-12-13T10:01:30.500Z\r\n"
                       "2025-12-13T09:59:59.000Z,stopped,stopped,notice,,,,,0,The test stopped.,,\r\n"));
}

TEST(AlarmLog, ItsCsvWritesFormulaLikeTextAsText)
{
    QTemporaryDir Dir;
    TAlarmLog Log(Dir.path());
    // The rule id and text start with "=" and the acknowledger starts with "@", all openings a
    // spreadsheet would treat as a formula.
    const TAlarm Odd =
        Alarm("=rule", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 5, 3, "=cmd|' /C calc'!A0");
    ASSERT_EQ(Log.Record(42, {{Odd, true}}), QString());
    ASSERT_EQ(Log.Acknowledge(42, Odd.Key(), QStringLiteral("@admin"), T0 + 90500), QString());
    const QStringList Rows = QString::fromUtf8(Log.Csv(42)).split(QStringLiteral("\r\n"));
    ASSERT_GE(Rows.size(), 2);
    // Each such cell gets one leading apostrophe, and an "=" or quote further inside stays as
    // written.
    EXPECT_EQ(Rows[1],
              QStringLiteral("2025-12-13T10:00:05.000Z,'=rule,high-amplitude,alarm,2025-12-13T10:00:05.000Z,"
                             "3,crack,92.4,3,'=cmd|' /C calc'!A0,'@admin,2025-12-13T10:01:30.500Z"));
}

TEST(AlarmLog, KeepsADamagedFileAsideAndBeginsANewLog)
{
    QTemporaryDir Dir;
    TAlarmLog Log(Dir.path());
    const QString Path = Log.PathOf(42);
    // Three kinds of damage: JSON cut short, a top-level array instead of an object, and an alarm
    // whose kind is not one the log reads.
    const QByteArray Damaged[] = {"{\"alarms\": [", "[1, 2]",
                                  "{\"alarms\": [{\"key\": \"x\", \"kind\": \"loud\"}]}"};
    for (const QByteArray &Bytes : Damaged) {
        {
            QFile F(Path);
            ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
            F.write(Bytes);
        }
        TAlarmLog Fresh(Dir.path());
        QString Error;
        EXPECT_TRUE(Fresh.Entries(42, &Error).isEmpty());
        // Each damaged file is moved aside, and the read reports an empty log with a message; a
        // new record then starts a fresh, readable file.
        EXPECT_TRUE(Error.contains(QStringLiteral("could not be read; it was kept as"))) << qPrintable(Error);
        const TAlarm A = Alarm("r", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 1, 1, "x");
        EXPECT_EQ(Fresh.Record(42, {{A, true}}), QString());
        EXPECT_EQ(TAlarmLog(Dir.path()).Entries(42).size(), 1);
    }
    // Each damaged file keeps a name of its own; none replaces an earlier one.
    EXPECT_EQ(ReadAll(Path + QStringLiteral(".damaged")), Damaged[0]);
    // Copies after the first carry a number from 2 upward, so every earlier damaged copy survives.
    EXPECT_EQ(ReadAll(Path + QStringLiteral(".damaged-2")), Damaged[1]);
    EXPECT_EQ(ReadAll(Path + QStringLiteral(".damaged-3")), Damaged[2]);
}

// A damaged log that cannot be kept aside (every name for a copy is taken) is never written over.
TEST(AlarmLog, ADamagedLogThatCannotBeKeptAsideIsNotWrittenOver)
{
    QTemporaryDir Dir;
    TAlarmLog Log(Dir.path());
    const QString Path = Log.PathOf(42);
    const QByteArray Damaged = "{\"alarms\": [{\"key\": \"lab's own";
    {
        QFile F(Path);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Damaged);
    }
    // Occupies every copy name from ".damaged" through ".damaged-10000", which leaves the log no
    // free name for its copy.
    for (int N = 1; N <= 10000; ++N) {
        QFile Copy(Path + (N == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(N)));
        ASSERT_TRUE(Copy.open(QIODevice::WriteOnly)) << N;
    }
    QString Error;
    EXPECT_TRUE(Log.Entries(42, &Error).isEmpty());
    EXPECT_TRUE(Error.contains(QStringLiteral("could not be read nor kept aside"))) << qPrintable(Error);
    const TAlarm A = Alarm("r", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 1, 1, "x");
    // Record refuses with the same message the read gave, and the damaged bytes stay exactly as
    // they were.
    EXPECT_EQ(Log.Record(42, {{A, true}}), Error);
    EXPECT_EQ(ReadAll(Path), Damaged);
}

// The write faults a save meets, the kernel's own or injected at one step.
struct TLogFault
{
    const char *Name;
    bool OnSmallTmpfs; // the log's folder is a 32 kB tmpfs, mounted for the test
    // Injects the fault just before the save that must fail; it receives the log's folder.
    std::function<void(const QString &Folder)> Start;
    // Words that the error message must contain for this fault.
    const char *Said;
};

// Lets gtest name the parameter by Name in its output instead of dumping its bytes.
void PrintTo(const TLogFault &Fault, std::ostream *Os)
{
    *Os << Fault.Name;
}

// Fills what is left of the folder's disk, as another program would.
void Fill(const QString &Folder)
{
    // Writes 1 kB blocks until a write or flush falls short, which leaves the tmpfs with no room
    // for the log's next save. If the filler cannot be created, the folder is left as it is.
    QFile Filler(QDir(Folder).filePath(QStringLiteral("filler")));
    if (!Filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray Block(1024, 'f');
    while (Filler.write(Block) == Block.size() && Filler.flush())
        ;
}

const TLogFault LogFaults[] = {
    {"FullTmpfs", true, Fill, "the disk is full"},
    {"WriteToDevFull", false,
     [](const QString &) {
         TWholeFileCalls C;
         C.Write = [](int, const char *Data, size_t Size) -> qint64 {
             // Every write goes to /dev/full, which fails with ENOSPC. errno is saved across close
             // so the caller sees the write's own error.
             const int Full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
             const qint64 N = ::write(Full, Data, Size);
             const int Err = errno;
             ::close(Full);
             errno = Err;
             return N;
         };
         SetWholeFileCalls(C);
     },
     "the disk is full"},
    {"FsyncFails", false,
     [](const QString &) {
         TWholeFileCalls C;
         // Sync always fails with EIO, so a save writes its data but can never confirm it.
         C.Sync = [](int) {
             errno = EIO;
             return -1;
         };
         SetWholeFileCalls(C);
     },
     "the disk reported an input/output error"},
};

class AlarmLogFault : public testing::TestWithParam<TLogFault>
{
protected:
    // Restores the system file calls and unmounts the tmpfs even when the test failed, so no fault
    // carries over into later tests.
    void TearDown() override
    {
        SetWholeFileCalls(SystemWholeFileCalls());
        if (FMounted)
            ::umount(QFile::encodeName(FFolder).constData());
    }

    QTemporaryDir FDir;
    // FFolder is built from FDir, which is declared first and therefore initialised first.
    QString FFolder = FDir.filePath(QStringLiteral("alarms"));
    bool FMounted = false;
};

// A three-alarm log on a disk that fills up: the acknowledgement is refused and said, the log keeps
// every alarm and who acknowledged which, byte for byte.
TEST_P(AlarmLogFault, AnAcknowledgementThatCannotBeWrittenIsSaidAndLosesNothing)
{
    ASSERT_TRUE(QDir().mkpath(FFolder));
    if (GetParam().OnSmallTmpfs) {
        // Mounting needs privilege; where it is refused, the case is skipped rather than failed.
        FMounted = ::mount("tmpfs", QFile::encodeName(FFolder).constData(), "tmpfs", 0, "size=32k") == 0;
        if (!FMounted)
            GTEST_SKIP() << GetParam().Name << ": mounting a tmpfs is not allowed here";
    }
    TAlarmLog Log(FFolder);
    const TAlarm A[] = {
        Alarm("crack-high", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 5, 1, "A crack hit."),
        Alarm("silence", TRuleKind::Silence, TAlarmLevel::Warning, "silence:1", -1, 0, "Quiet."),
        Alarm("stopped", TRuleKind::Stopped, TAlarmLevel::Notice, "stop", -1, 0, "The test stopped."),
    };
    ASSERT_EQ(Log.Record(42, {{A[0], true}, {A[1], true}, {A[2], true}}), QString());
    ASSERT_EQ(Log.Acknowledge(42, A[1].Key(), QStringLiteral("Åsa Berg"), T0 + 1000), QString());
    const QString Path = Log.PathOf(42);
    // Before holds the bytes of a good save with one acknowledgement. The failed acknowledgement
    // must leave them unchanged.
    const QByteArray Before = ReadAll(Path);
    ASSERT_FALSE(Before.isEmpty());

    GetParam().Start(FFolder);
    const QString Error = Log.Acknowledge(42, A[0].Key(), QStringLiteral("lab"), T0 + 2000);
    EXPECT_TRUE(Error.startsWith(QStringLiteral("Cannot write the alarm log "))) << qPrintable(Error);
    EXPECT_TRUE(Error.contains(QString::fromUtf8(GetParam().Said))) << qPrintable(Error);
    EXPECT_EQ(ReadAll(Path), Before);
    // The refused acknowledgement is not kept in memory either, while the earlier, saved one is.
    const QList<TAlarmLogEntry> InMemory = Log.Entries(42);
    ASSERT_EQ(InMemory.size(), 3);
    EXPECT_FALSE(InMemory[0].Acknowledged()) << "an acknowledgement not on disk is not shown as one";
    EXPECT_EQ(InMemory[1].AckBy, QStringLiteral("Åsa Berg"));

    // As the next start finds it: all three, and no damage.
    QString Said;
    // A fresh log reads exactly what is in memory, with no damage reported.
    EXPECT_EQ(TAlarmLog(FFolder).Entries(42, &Said), InMemory);
    EXPECT_EQ(Said, QString());

    SetWholeFileCalls(SystemWholeFileCalls());
    // Restores the system calls and removes the filler. In the cases that injected calls there is
    // no filler, and the remove simply fails.
    QFile::remove(QDir(FFolder).filePath(QStringLiteral("filler")));
    EXPECT_EQ(Log.Acknowledge(42, A[0].Key(), QStringLiteral("lab"), T0 + 3000), QString())
        << "with room again it is written";
    EXPECT_EQ(TAlarmLog(FFolder).Entries(42).first().AckBy, QStringLiteral("lab"));
}

// Each instance is named after its fault's Name, for example FullTmpfs.
INSTANTIATE_TEST_SUITE_P(Faults, AlarmLogFault, testing::ValuesIn(LogFaults),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// An alarm log that is not a file is said by name, read as nothing, and a file takes its place.
TEST(AlarmLog, ReadsNoFileThatIsNotOneAndPutsAFileInItsPlace)
{
    // Two paths that are not regular files: a symbolic link to a device, and a named pipe.
    const struct
    {
        const char *Name;
        std::function<void(const QString &Path)> Make;
        const char *Said;
    } Cases[] = {
        {"a link to /dev/zero",
         [](const QString &P) { ::symlink("/dev/zero", QFile::encodeName(P).constData()); },
         "it is a link to a device, not a file"},
        {"a FIFO", [](const QString &P) { ::mkfifo(QFile::encodeName(P).constData(), 0600); },
         "it is a named pipe (FIFO), not a file"},
    };
    // Each case gets its own temporary folder, so the second does not see the first one's file.
    for (const auto &C : Cases) {
        QTemporaryDir Dir;
        TAlarmLog Log(Dir.path());
        const QString Path = Log.PathOf(42);
        C.Make(Path);
        QString Error;
        // The read returns no entries and reports what the path is, instead of treating it as a
        // log.
        EXPECT_TRUE(Log.Entries(42, &Error).isEmpty()) << C.Name;
        EXPECT_TRUE(Error.contains(QString::fromUtf8(C.Said))) << C.Name << ": " << qPrintable(Error);
        const TAlarm A = Alarm("r", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 1, 1, "x");
        // Record then puts a regular file in place of the link or pipe, and that file reads back
        // with one alarm.
        EXPECT_EQ(Log.Record(42, {{A, true}}), QString()) << C.Name;
        EXPECT_TRUE(QFileInfo(Path).isFile() && !QFileInfo(Path).isSymLink()) << C.Name;
        EXPECT_EQ(TAlarmLog(Dir.path()).Entries(42).size(), 1) << C.Name;
    }
}

TEST(AlarmLog, SaysWhatCannotBeWritten)
{
    QTemporaryDir Dir;
    // A file where the folder should be stops even root.
    const QString Blocked = Dir.filePath(QStringLiteral("blocked"));
    // A plain file named "blocked" makes the folder blocked/alarms impossible to create.
    QFile(Blocked).open(QIODevice::WriteOnly);
    TAlarmLog Log(Blocked + QStringLiteral("/alarms"));
    const TAlarm A = Alarm("r", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 1, 1, "x");
    // Record reports the failure, but the alarm stays in memory for a later write.
    EXPECT_TRUE(Log.Record(42, {{A, true}}).startsWith(QStringLiteral("Cannot create the folder")));
    EXPECT_EQ(Log.Entries(42).size(), 1) << "kept in memory for the next write";
    // A key with no alarm behind it gets its own message rather than the folder error.
    EXPECT_EQ(Log.Acknowledge(42, QStringLiteral("other/start"), QStringLiteral("lab"), T0),
              QStringLiteral("Test 42 has no such alarm to acknowledge."));
}

} // namespace
