/*
 * Checks the contract of the evaluation procedure: the six shipped rules and their settings, a
 * write-then-read round trip, and how settings a rule leaves out take its kind's defaults. It also
 * checks how a damaged file is refused with a message naming the rule, while the result still
 * holds DefaultProcedure(). LoadProcedureFile and SaveProcedureFile are driven against a temporary
 * folder, including a save made to fail through SetWholeFileCalls and a save over a symbolic link.
 * ContainsWords is checked for whole-word matching that ignores case and accents. Each test builds
 * its own data and folder, so none depends on the order in which they run.
 */
#include "Procedure.h"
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

// Returns the first rule whose Id equals Id, or nullptr when none does. The pointer points into
// P.Rules, so it stays valid only while P lives and its rule list is not changed.
const TRule *Find(const TProcedure &P, const char *Id)
{
    for (const TRule &R : P.Rules)
        if (R.Id == QLatin1String(Id))
            return &R;
    return nullptr;
}

// Pins the shipped defaults. Reading DefaultProcedureJson() must give no error and equal
// DefaultProcedure(), so the built-in JSON text and the built-in structure cannot drift apart
// without this test failing.
TEST(Procedure, ShipsOneRuleOfEachKindWithTheLabDefaults)
{
    const TProcedureRead Read = ReadProcedure(DefaultProcedureJson());
    ASSERT_EQ(Read.Error, QString());
    const TProcedure P = DefaultProcedure();
    EXPECT_EQ(Read.Procedure, P);
    // Kinds and levels are checked by index, so the order of the rules in the defaults is part of
    // the contract, not only their content.
    ASSERT_EQ(P.Rules.size(), 6);
    const TRuleKind Kinds[] = {
        TRuleKind::HighAmplitude, TRuleKind::HoldActivity, TRuleKind::ChannelConcentrated,
        TRuleKind::RapidIncrease, TRuleKind::Silence,      TRuleKind::Stopped};
    const TAlarmLevel Levels[] = {TAlarmLevel::Alarm,   TAlarmLevel::Alarm,   TAlarmLevel::Alarm,
                                  TAlarmLevel::Warning, TAlarmLevel::Warning, TAlarmLevel::Notice};
    for (int I = 0; I < 6; ++I) {
        EXPECT_EQ(P.Rules[I].Kind, Kinds[I]) << I;
        EXPECT_EQ(P.Rules[I].Level, Levels[I]) << I;
        EXPECT_TRUE(P.Rules[I].On) << I;
    }
    // Rule 5, the Stopped rule, has nothing checked beyond kind, level and on, so it carries no
    // threshold setting of its own here.
    const QStringList Crack{QStringLiteral("crack")},
        CrackLeak{QStringLiteral("crack"), QStringLiteral("leak")};
    EXPECT_EQ(P.Rules[0].Classes, Crack);
    EXPECT_EQ(P.Rules[0].MinDb, 80);
    const QStringList HoldWords{QStringLiteral("hold"), QStringLiteral("Haltephase"),
                                QStringLiteral("Haltephasen")};
    // Rules 1 and 2 must carry the same three hold words, so changing the defaults for one means
    // changing them for the other.
    EXPECT_EQ(P.Rules[1].HoldWords, HoldWords);
    EXPECT_EQ(P.Rules[2].HoldWords, HoldWords);
    EXPECT_EQ(P.Rules[1].SettlingMinutes, 2);
    EXPECT_EQ(P.Rules[1].Classes, CrackLeak);
    EXPECT_EQ(P.Rules[1].MaxHits, 5);
    EXPECT_EQ(P.Rules[2].Classes, Crack);
    EXPECT_EQ(P.Rules[2].MinHits, 6);
    EXPECT_EQ(P.Rules[3].Classes, CrackLeak);
    EXPECT_EQ(P.Rules[3].WindowMinutes, 2);
    EXPECT_EQ(P.Rules[3].Factor, 3);
    EXPECT_EQ(P.Rules[3].MinHits, 10);
    EXPECT_EQ(P.Rules[4].Minutes, 5);
}

// Round-trips a procedure that differs from the defaults wherever the writer must carry a value: a
// fractional MinDb, a class name with a capital, a hold word with a space, a rule switched off
// with a changed level, and a seventh rule. Equality after ReadProcedure(WriteProcedure(P)) shows
// that extra rules and their order survive.
TEST(Procedure, ReadsBackWhatItWrites)
{
    TProcedure P = DefaultProcedure();
    P.Rules[0].MinDb = 72.5;
    P.Rules[0].Classes = {QStringLiteral("crack"), QStringLiteral("Rub")};
    P.Rules[1].HoldWords = {QStringLiteral("Haltepunkt"), QStringLiteral("Druck halten")};
    P.Rules[3].On = false;
    P.Rules[3].Level = TAlarmLevel::Alarm;
    // Extra copies rule 0, so it keeps the HighAmplitude kind and its settings. Only its id must
    // be new, because a repeated id is refused, as the damaged-file cases show.
    TRule Extra = P.Rules[0];
    Extra.Id = QStringLiteral("leak-very-high");
    Extra.Classes = {QStringLiteral("leak")};
    Extra.MinDb = 95;
    P.Rules << Extra;
    const TProcedureRead Read = ReadProcedure(WriteProcedure(P));
    EXPECT_EQ(Read.Error, QString());
    EXPECT_EQ(Read.Procedure, P);
}

// A rule may give only id and kind; every other setting then comes from the defaults of its kind,
// while the settings it does give are kept.
TEST(Procedure, TakesTheKindsDefaultsForSettingsLeftOut)
{
    // The last rule uses the single "holdWord" setting, which is read into a HoldWords list of one
    // word. The "short" rule uses 0.5, the lowest minutes the reader accepts, and that value must
    // stay a fraction.
    const TProcedureRead Read = ReadProcedure(R"({"rules": [
        {"id": "loud", "kind": "high-amplitude", "minDb": 90},
        {"id": "quiet", "kind": "silence", "level": "alarm", "on": false},
        {"id": "short", "kind": "silence", "minutes": 0.5},
        {"id": "older file", "kind": "hold-activity", "holdWord": "Haltepunkt"}]})");
    ASSERT_EQ(Read.Error, QString());
    ASSERT_EQ(Read.Procedure.Rules.size(), 4);
    EXPECT_EQ(Find(Read.Procedure, "short")->Minutes, 0.5);
    EXPECT_EQ(Find(Read.Procedure, "older file")->HoldWords, QStringList{QStringLiteral("Haltepunkt")});
    const TRule *Loud = Find(Read.Procedure, "loud");
    ASSERT_TRUE(Loud);
    EXPECT_EQ(Loud->MinDb, 90);
    EXPECT_EQ(Loud->Classes, QStringList{QStringLiteral("crack")});
    EXPECT_EQ(Loud->Level, TAlarmLevel::Alarm);
    EXPECT_TRUE(Loud->On);
    const TRule *Quiet = Find(Read.Procedure, "quiet");
    ASSERT_TRUE(Quiet);
    // "quiet" sets level and on but not minutes. It therefore gets the silence kind's five minutes
    // while keeping its own Alarm level and its On false.
    EXPECT_EQ(Quiet->Minutes, 5);
    EXPECT_EQ(Quiet->Level, TAlarmLevel::Alarm);
    EXPECT_FALSE(Quiet->On);
}

// Every damaged file must give an error that contains the case's text and ends with the fixed
// sentence about the default evaluation. Read.Procedure must still equal DefaultProcedure(), so a
// caller can use Procedure whether or not Error is set.
TEST(Procedure, RefusesADamagedFileNamingTheRuleAndKeepsTheDefaults)
{
    // Says is matched as a substring, not the whole message. A case can thus pin only the start of
    // a longer message, such as the list of kinds or the settings a kind takes.
    const struct
    {
        const char *Json;
        const char *Says;
    } Cases[] = {
        {R"({"rules": [)", "is not valid JSON"},
        {R"([])", "must be an object with a list \"rules\""},
        {R"({"rules": {}})", "must be an object with a list \"rules\""},
        {R"({"rules": [], "mode": "strict"})", "unknown setting \"mode\""},
        {R"({"rules": [7]})", "Rule 1 of the list is not an object"},
        {R"({"rules": [{"kind": "silence"}]})", "Rule 1 of the list has no \"id\""},
        {R"({"rules": [{"id": "a", "kind": "silence"}, {"id": "a", "kind": "stopped"}]})",
         "Rule \"a\" appears twice"},
        {R"({"rules": [{"id": "vib", "kind": "vibration"}]})",
         "Rule \"vib\" has the unknown kind \"vibration\""},
        {R"({"rules": [{"id": "nokind"}]})",
         "Rule \"nokind\" has no \"kind\"; the kinds are: high-amplitude, "},
        {R"({"rules": [{"id": "lv", "kind": "silence", "level": "critical"}]})",
         "Rule \"lv\" has the unknown level \"critical\""},
        {R"({"rules": [{"id": "sw", "kind": "silence", "on": "yes"}]})",
         "Rule \"sw\": \"on\" must be true or false"},
        {R"({"rules": [{"id": "db", "kind": "high-amplitude", "minDb": "eighty"}]})",
         "Rule \"db\": \"minDb\" must be a number from 0 to 200"},
        {R"({"rules": [{"id": "db2", "kind": "high-amplitude", "minDb": 250}]})",
         "Rule \"db2\": \"minDb\" must be a number from 0 to 200"},
        {R"({"rules": [{"id": "e", "kind": "hold-activity", "maxHits": -1}]})",
         "Rule \"e\": \"maxHits\" must be a whole number from 0"},
        {R"({"rules": [{"id": "n", "kind": "channel-concentrated", "minHits": 2.5}]})",
         "Rule \"n\": \"minHits\" must be a whole number from 1"},
        {R"({"rules": [{"id": "f", "kind": "rapid-increase", "factor": 0}]})",
         "Rule \"f\": \"factor\" must be a number above 0"},
        {R"({"rules": [{"id": "w", "kind": "rapid-increase", "windowMinutes": 0}]})",
         "Rule \"w\": \"windowMinutes\" must be a number above 0"},
        {R"({"rules": [{"id": "s", "kind": "silence", "minutes": null}]})",
         "Rule \"s\": \"minutes\" must be"},
        {R"({"rules": [{"id": "c", "kind": "high-amplitude", "classes": []}]})",
         "Rule \"c\": \"classes\" must be a list of one or more class names"},
        {R"({"rules": [{"id": "c2", "kind": "high-amplitude", "classes": ["crack", 3]}]})",
         "Rule \"c2\": \"classes\" must be a list"},
        {R"({"rules": [{"id": "c3", "kind": "high-amplitude", "classes": "crack"}]})",
         "Rule \"c3\": \"classes\" must be a list"},
        {R"({"rules": [{"id": "hw", "kind": "hold-activity", "holdWord": " -- "}]})",
         "Rule \"hw\": \"holdWord\" must be a text with at least one letter or digit"},
        {R"({"rules": [{"id": "hl", "kind": "hold-activity", "holdWords": ["hold", " -- "]}]})",
         "Rule \"hl\": \"holdWords\" must be a list of one or more words with a letter or digit"},
        {R"({"rules": [{"id": "hl2", "kind": "channel-concentrated", "holdWords": "hold"}]})",
         "Rule \"hl2\": \"holdWords\" must be a list"},
        {R"({"rules": [{"id": "hw2", "kind": "silence", "holdWord": "hold"}]})",
         "Rule \"hw2\" has the unknown setting \"holdWord\""},
        {R"({"rules": [{"id": "s2", "kind": "silence", "minutes": 1e-7}]})",
         "Rule \"s2\": \"minutes\" must be a number from 0.5 to 1440"},
        {R"({"rules": [{"id": "s3", "kind": "silence", "minutes": 0.49}]})",
         "Rule \"s3\": \"minutes\" must be a number from 0.5 to 1440"},
        {R"({"rules": [{"id": "typo", "kind": "high-amplitude", "mindb": 70}]})",
         "Rule \"typo\" has the unknown setting \"mindb\"; a high-amplitude rule takes: id, kind, level, on, "
         "classes, minDb"},
        {R"({"rules": [{"id": "other", "kind": "stopped", "minutes": 3}]})",
         "Rule \"other\" has the unknown setting \"minutes\""},
    };
    for (const auto &C : Cases) {
        // QByteArray(C.Json) copies up to the terminating zero, so each case is exactly its raw
        // string literal.
        const TProcedureRead Read = ReadProcedure(QByteArray(C.Json));
        // The JSON and the actual message are printed on failure, because all cases run inside one
        // test and would otherwise be hard to tell apart.
        EXPECT_TRUE(Read.Error.contains(QString::fromUtf8(C.Says)))
            << C.Json << "\n  said: " << qPrintable(Read.Error);
        EXPECT_TRUE(Read.Error.endsWith(
            QStringLiteral("The default evaluation stays in force: correct the file and load it again.")))
            << qPrintable(Read.Error);
        EXPECT_EQ(Read.Procedure, DefaultProcedure()) << C.Json;
    }
}

// Follows one path through its life: absent, saved, overwritten by hand with a bad value, and
// finally a save whose folder cannot be made.
TEST(Procedure, LoadsAndSavesTheFile)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // The settings subfolder does not exist yet, so SaveProcedureFile must create it before it can
    // write the file.
    const QString Path = Dir.filePath(QStringLiteral("settings/evaluation.json"));

    const TProcedureRead Missing = LoadProcedureFile(Path);
    EXPECT_EQ(Missing.Error, QString()) << "no file yet is no error";
    EXPECT_EQ(Missing.Procedure, DefaultProcedure());

    TProcedure P = DefaultProcedure();
    // Changing one value makes the saved procedure differ from the defaults. Equality after
    // loading therefore proves the file was read rather than the defaults returned.
    P.Rules[4].Minutes = 12;
    ASSERT_EQ(SaveProcedureFile(Path, P), QString());
    const TProcedureRead Saved = LoadProcedureFile(Path);
    EXPECT_EQ(Saved.Error, QString());
    EXPECT_EQ(Saved.Procedure, P);

    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // -2 minutes is outside the accepted 0.5 to 1440. The file is valid JSON but is refused by its
    // rule, which the message must name as "Rule "x"".
    F.write(R"({"rules": [{"id": "x", "kind": "silence", "minutes": -2}]})");
    F.close();
    const TProcedureRead Damaged = LoadProcedureFile(Path);
    // A load error starts with the path in native separators, so the message tells which file to
    // correct.
    EXPECT_TRUE(Damaged.Error.startsWith(QDir::toNativeSeparators(Path))) << qPrintable(Damaged.Error);
    EXPECT_TRUE(Damaged.Error.contains(QStringLiteral("Rule \"x\""))) << qPrintable(Damaged.Error);
    EXPECT_EQ(Damaged.Procedure, DefaultProcedure());

    // A folder that cannot be made (a file stands in its place), even for root.
    const QString Blocked = Dir.filePath(QStringLiteral("plain-file"));
    QFile B(Blocked);
    ASSERT_TRUE(B.open(QIODevice::WriteOnly));
    B.close();
    // Blocked is a regular file, so the save must make a folder where a file already stands; the
    // expected message begins with "Cannot create the folder".
    const QString Error = SaveProcedureFile(Blocked + QStringLiteral("/evaluation.json"), P);
    EXPECT_TRUE(Error.startsWith(QStringLiteral("Cannot create the folder"))) << qPrintable(Error);
}

// What stands in the file's place at start-up; the default rules stay in force and the reason is said.
TEST(Procedure, RefusesWhatIsNotAProcedureFileByName)
{
    const struct
    {
        const char *Name;
        // Make puts one odd entry at the path in an otherwise empty folder; Said is a substring of
        // the expected error.
        std::function<void(const QString &Path)> Make;
        const char *Said;
    } Cases[] = {
        {"a link to /dev/zero",
         [](const QString &P) { ::symlink("/dev/zero", QFile::encodeName(P).constData()); },
         "it is a link to a device, not a file"},
        {"a FIFO", [](const QString &P) { ::mkfifo(QFile::encodeName(P).constData(), 0600); },
         "it is a named pipe (FIFO), not a file"},
        {"a folder", [](const QString &P) { QDir().mkdir(P); }, "it is a folder, not a file"},
        {"over 1 MB",
         [](const QString &P) {
             QFile F(P);
             F.open(QIODevice::WriteOnly);
             // 1024 × 1024 + 1 = 1,048,577 spaces, one byte past 1 MB, so the smallest possible
             // excess already gives the "larger than 1 MB" message.
             F.write(QByteArray(1024 * 1024 + 1, ' '));
         },
         "larger than 1 MB"},
    };
    for (const auto &C : Cases) {
        // Each case gets a fresh temporary folder, so what one Make leaves at the path cannot
        // affect the next case.
        QTemporaryDir Dir;
        const QString Path = Dir.filePath(QStringLiteral("evaluation.json"));
        C.Make(Path);
        const TProcedureRead R = LoadProcedureFile(Path);
        EXPECT_EQ(R.Procedure, DefaultProcedure()) << C.Name;
        EXPECT_TRUE(R.Error.contains(QString::fromUtf8(C.Said))) << C.Name << ": " << qPrintable(R.Error);
        EXPECT_TRUE(R.Error.contains(QStringLiteral("The default evaluation stays in force")))
            << C.Name << ": " << qPrintable(R.Error);
    }
}

// A save that fails leaves the laboratory's own file as it was and says so; one over a link
// replaces the link and leaves what it pointed to.
TEST(Procedure, ASaveThatFailsKeepsTheLabsFile)
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("evaluation.json"));
    TProcedure Lab = DefaultProcedure();
    Lab.Rules[0].MinDb = 85;
    // The lab's version is first saved for real, so its exact bytes can be kept in Before and
    // compared after the failed save.
    ASSERT_EQ(SaveProcedureFile(Path, Lab), QString());
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QByteArray Before = F.readAll();
    F.close();

    TProcedure Changed = Lab;
    Changed.Rules[0].MinDb = 60;
    TWholeFileCalls Full;
    // The fake write sets errno to ENOSPC and returns -1, as a full disk does. SaveProcedureFile
    // must turn that errno into the words "the disk is full".
    Full.Write = [](int, const char *, size_t) -> qint64 {
        errno = ENOSPC;
        return -1;
    };
    // SetWholeFileCalls returns the calls in force before. They are put back right after the save
    // and before any check, so the checks and later tests run with the real calls.
    const TWholeFileCalls Old = SetWholeFileCalls(Full);
    const QString Error = SaveProcedureFile(Path, Changed);
    SetWholeFileCalls(Old);
    EXPECT_TRUE(Error.startsWith(QStringLiteral("The evaluation was not saved to "))) << qPrintable(Error);
    EXPECT_TRUE(Error.contains(QStringLiteral("the disk is full"))) << qPrintable(Error);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    // Byte-for-byte equality shows the failed save neither truncated nor partly overwrote the
    // lab's file, and the load that follows still gives Lab.
    EXPECT_EQ(F.readAll(), Before);
    F.close();
    EXPECT_EQ(LoadProcedureFile(Path).Procedure, Lab);

    // The file is moved to elsewhere.json, and a relative link named evaluation.json points to it.
    // The save must then replace the link itself with a regular file.
    const QString Elsewhere = Dir.filePath(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(QFile::rename(Path, Elsewhere));
    ASSERT_EQ(::symlink("elsewhere.json", QFile::encodeName(Path).constData()), 0);
    ASSERT_EQ(SaveProcedureFile(Path, Changed), QString());
    EXPECT_FALSE(QFileInfo(Path).isSymLink());
    EXPECT_EQ(LoadProcedureFile(Path).Procedure, Changed);
    // elsewhere.json still reads as Lab, so the save did not write through the link into its
    // target.
    EXPECT_EQ(LoadProcedureFile(Elsewhere).Procedure, Lab);
}

// Matching ignores case and accents, so "Hóld" and "Prüfdruck" match their plain forms. A phrase
// must appear as adjacent words in the same order, and a word inside a longer one, as in
// "Threshold" or "Holding", does not count. An empty text and an empty word both give false.
TEST(Procedure, FindsHoldWordsWhateverTheirCaseAndAccents)
{
    const struct
    {
        const char *Text, *Word;
        bool Found;
    } Cases[] = {
        {"Hold at 75 bar", "hold", true},
        {"HOLD", "hold", true},
        {"Pressure 50 bar, hold", "Hold", true},
        {"Hóld at 75 bar", "hold", true},
        {"Prüfdruck halten", "PRUFDRUCK", true},
        {"hold at 75 bar", "hold at", true},
        {"hold 75 at bar", "hold at", false},
        {"Threshold check", "hold", false}, // words, not pieces of words
        {"Holding pressure", "hold", false},
        {"Pressure 50 bar", "hold", false},
        {"", "hold", false},
        {"hold", "", false},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(ContainsWords(QString::fromUtf8(C.Text), QString::fromUtf8(C.Word)), C.Found)
            << C.Text << " / " << C.Word;
}

} // namespace
