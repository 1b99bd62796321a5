#include "AlarmLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr qint64 T0 = 1765620000000; // 2025-12-13 10:00:00 UTC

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
    ASSERT_EQ(E.size(), 2);
    EXPECT_EQ(E[0].Key, QStringLiteral("crack-high/start"));
    EXPECT_EQ(E[0].RuleId, QStringLiteral("crack-high"));
    EXPECT_EQ(E[0].Kind, TRuleKind::HighAmplitude);
    EXPECT_EQ(E[0].Level, TAlarmLevel::Alarm);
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
    EXPECT_EQ(Again.Entries(7).size(), 1);
    EXPECT_TRUE(Again.Entries(8).isEmpty());
}

TEST(AlarmLog, ExportsCsv)
{
    QTemporaryDir Dir;
    TAlarmLog Log(Dir.path());
    const TAlarm High =
        Alarm("crack-high", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 5, 3, "3 hits, \"loud\".");
    const TAlarm Stop =
        Alarm("stopped", TRuleKind::Stopped, TAlarmLevel::Notice, "stop", -1, 0, "The test stopped.");
    ASSERT_EQ(Log.Record(42, {{High, true}, {Stop, true}}), QString());
    ASSERT_EQ(Log.Acknowledge(42, High.Key(), QStringLiteral("Åsa Berg"), T0 + 90500), QString());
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
    const TAlarm Odd =
        Alarm("=rule", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 5, 3, "=cmd|' /C calc'!A0");
    ASSERT_EQ(Log.Record(42, {{Odd, true}}), QString());
    ASSERT_EQ(Log.Acknowledge(42, Odd.Key(), QStringLiteral("@admin"), T0 + 90500), QString());
    const QStringList Rows = QString::fromUtf8(Log.Csv(42)).split(QStringLiteral("\r\n"));
    ASSERT_GE(Rows.size(), 2);
    EXPECT_EQ(Rows[1],
              QStringLiteral("2025-12-13T10:00:05.000Z,'=rule,high-amplitude,alarm,2025-12-13T10:00:05.000Z,"
                             "3,crack,92.4,3,'=cmd|' /C calc'!A0,'@admin,2025-12-13T10:01:30.500Z"));
}

TEST(AlarmLog, KeepsADamagedFileAsideAndBeginsANewLog)
{
    QTemporaryDir Dir;
    TAlarmLog Log(Dir.path());
    const QString Path = Log.PathOf(42);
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
        EXPECT_TRUE(Error.contains(QStringLiteral("could not be read; it was kept as"))) << qPrintable(Error);
        EXPECT_EQ(ReadAll(Path + QStringLiteral(".damaged")), Bytes) << "nothing of it is lost";
        const TAlarm A = Alarm("r", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 1, 1, "x");
        EXPECT_EQ(Fresh.Record(42, {{A, true}}), QString());
        EXPECT_EQ(TAlarmLog(Dir.path()).Entries(42).size(), 1);
    }
}

TEST(AlarmLog, SaysWhatCannotBeWritten)
{
    QTemporaryDir Dir;
    // A file where the folder should be stops even root.
    const QString Blocked = Dir.filePath(QStringLiteral("blocked"));
    QFile(Blocked).open(QIODevice::WriteOnly);
    TAlarmLog Log(Blocked + QStringLiteral("/alarms"));
    const TAlarm A = Alarm("r", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, "start", 1, 1, "x");
    EXPECT_TRUE(Log.Record(42, {{A, true}}).startsWith(QStringLiteral("Cannot create the folder")));
    EXPECT_EQ(Log.Entries(42).size(), 1) << "kept in memory for the next write";
    EXPECT_EQ(Log.Acknowledge(42, QStringLiteral("other/start"), QStringLiteral("lab"), T0),
              QStringLiteral("Test 42 has no such alarm to acknowledge."));
}

} // namespace
