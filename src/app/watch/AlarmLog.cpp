/*
 * Keeps each test's alarm entries in memory and in one JSON file per test, loading a file the
 * first time its test is touched and rewriting it whole after each change. Loaded reads and checks
 * the file into a TTestLog, which holds the entries and a key-to-position index. A damaged file is
 * moved aside; if that fails the log is held, and Save then refuses to write. Record, Acknowledge,
 * Shelve and Unshelve all go through Loaded and end in Save; the last three share ChangeEntry,
 * which undoes the in-memory change when the write fails. Tests lists ids from the cache and the
 * file names, and Csv exports one test's entries.
 */
#include "AlarmLog.h"

#include "CsvExport.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

// Times are kept as the server's UTC texts, so that a person can read the file too.
QJsonValue TimeValue(qint64 Ms)
{
    // An unset time is written as JSON null, and TimeOf reads null or a missing field back as
    // NoTimeMs, so unset times round-trip.
    return Ms == NoTimeMs ? QJsonValue() : QJsonValue(MsToUtcText(Ms));
}

qint64 TimeOf(const QJsonValue &V)
{
    return V.isString() ? UtcTextToMs(V.toString()) : NoTimeMs;
}

QJsonObject HitObject(const TAlarmHit &H)
{
    return {{QStringLiteral("index"), double(H.Index)},
            {QStringLiteral("time"), TimeValue(H.TimeMs)},
            {QStringLiteral("channel"), H.Channel},
            {QStringLiteral("class"), H.ClassText},
            {QStringLiteral("db"), H.AmplitudeDb}};
}

TAlarmHit HitFrom(const QJsonObject &O)
{
    TAlarmHit H;
    // A missing index reads as -1, the value Csv takes to mean the entry has no hit.
    H.Index = qsizetype(O.value(QLatin1String("index")).toDouble(-1));
    H.TimeMs = TimeOf(O.value(QLatin1String("time")));
    H.Channel = O.value(QLatin1String("channel")).toInt();
    H.ClassText = O.value(QLatin1String("class")).toString();
    H.AmplitudeDb = O.value(QLatin1String("db")).toDouble();
    return H;
}

QJsonObject EntryObject(const TAlarmLogEntry &E)
{
    return {{QStringLiteral("key"), E.Key},
            {QStringLiteral("rule"), E.RuleId},
            {QStringLiteral("kind"), KindName(E.Kind)},
            {QStringLiteral("level"), LevelName(E.Level)},
            {QStringLiteral("time"), TimeValue(E.TimeMs)},
            {QStringLiteral("hit"), HitObject(E.Hit)},
            {QStringLiteral("latest"), HitObject(E.Latest)},
            {QStringLiteral("count"), E.Count},
            {QStringLiteral("text"), E.Text},
            {QStringLiteral("ackBy"), E.AckBy},
            {QStringLiteral("ackTime"), TimeValue(E.AckMs)},
            {QStringLiteral("shelvedTime"), TimeValue(E.ShelvedMs)},
            {QStringLiteral("shelvedUntil"), TimeValue(E.ShelvedUntilMs)},
            {QStringLiteral("shelvedBy"), E.ShelvedBy},
            {QStringLiteral("shelveReason"), E.ShelveReason},
            {QStringLiteral("unshelvedTime"), TimeValue(E.UnshelvedMs)}};
}

bool EntryFrom(const QJsonValue &V, TAlarmLogEntry &E)
{
    const QJsonObject O = V.toObject();
    E.Key = O.value(QLatin1String("key")).toString();
    E.RuleId = O.value(QLatin1String("rule")).toString();
    // Key and RuleId are read before the check, so a rejected value leaves E partly filled; Loaded
    // discards the whole log in that case. An entry needs to be an object with a non-empty key and
    // a kind and level whose names are known. Every other field falls back to zero, empty or
    // NoTimeMs when it is missing.
    if (!V.isObject() || E.Key.isEmpty() ||
        !KindFromName(O.value(QLatin1String("kind")).toString(), E.Kind) ||
        !LevelFromName(O.value(QLatin1String("level")).toString(), E.Level))
        return false;
    E.TimeMs = TimeOf(O.value(QLatin1String("time")));
    E.Hit = HitFrom(O.value(QLatin1String("hit")).toObject());
    E.Latest = HitFrom(O.value(QLatin1String("latest")).toObject());
    E.Count = O.value(QLatin1String("count")).toInt();
    E.Text = O.value(QLatin1String("text")).toString();
    E.AckBy = O.value(QLatin1String("ackBy")).toString();
    E.AckMs = TimeOf(O.value(QLatin1String("ackTime")));
    E.ShelvedMs = TimeOf(O.value(QLatin1String("shelvedTime")));
    E.ShelvedUntilMs = TimeOf(O.value(QLatin1String("shelvedUntil")));
    E.ShelvedBy = O.value(QLatin1String("shelvedBy")).toString();
    E.ShelveReason = O.value(QLatin1String("shelveReason")).toString();
    E.UnshelvedMs = TimeOf(O.value(QLatin1String("unshelvedTime")));
    return true;
}

QString CsvTime(qint64 Ms)
{
    return Ms == NoTimeMs ? QString() : TCsvWriter::UtcTime(Ms);
}

} // namespace

TAlarmLog::TAlarmLog(QString Folder) : FFolder(std::move(Folder)) {}

QString TAlarmLog::PathOf(qint64 TestId) const
{
    return QDir(FFolder).filePath(QStringLiteral("alarms-%1.json").arg(TestId));
}

TAlarmLog::TTestLog &TAlarmLog::Loaded(qint64 TestId, QString &Error)
{
    // A test's log is read from disk only once. Later calls return the cached log and leave Error
    // untouched, so a read problem is reported only by the first call that touches the test.
    auto It = FLogs.find(TestId);
    if (It != FLogs.end())
        return *It;
    // The slot is created before reading, so every early return below leaves a cached log, even
    // when it is empty or held.
    TTestLog &Log = FLogs[TestId];
    const QString Path = PathOf(TestId);
    const QString Where = QDir::toNativeSeparators(Path);
    const TFileRead File = ReadWholeFile(Path, MaxAlarmLogBytes);
    // No file yet is the normal start of a test's log and reports no error.
    if (File.Kind == TFileReadKind::Missing)
        return Log;
    if (File.Kind == TFileReadKind::NotAFile) {
        // Nothing a person wrote is in a device or a pipe: the next write puts the log in its place.
        Error = QCoreApplication::translate(
                    "TAlarmLog", "The alarm log of test %1 cannot be read: %2 (%3). A new log begins.")
                    .arg(TestId)
                    .arg(File.Error, Where);
        return Log;
    }
    QJsonParseError Parse{};
    const QJsonDocument Doc = File.Ok() ? QJsonDocument::fromJson(File.Bytes, &Parse) : QJsonDocument();
    bool Good = File.Ok() && Parse.error == QJsonParseError::NoError && Doc.isObject() &&
                Doc.object().value(QLatin1String("alarms")).isArray();
    if (Good) {
        for (const QJsonValue &V : Doc.object().value(QLatin1String("alarms")).toArray()) {
            TAlarmLogEntry E;
            // A single bad entry or a repeated key rejects the whole file rather than keeping part
            // of it.
            if (!EntryFrom(V, E) || Log.Index.contains(E.Key)) {
                Good = false;
                break;
            }
            Log.Index.insert(E.Key, Log.Entries.size());
            Log.Entries << E;
        }
    }
    if (Good)
        return Log;
    // Drops any entries read before the bad one, so the new log starts empty.
    Log = TTestLog();
    // Kept aside whole: a person may still read what it held.
    const TFileAside Aside = KeepDamagedAside(Path, TAsideMode::Move);
    if (!Aside.Ok()) {
        // Writing a new log now would replace the only copy of the old one.
        Log.Held = QCoreApplication::translate(
                       "TAlarmLog",
                       "The alarm log of test %1 (%2) could not be read nor kept aside (%3): nothing is "
                       "written to it. Move the file elsewhere and start Corvane again.")
                       .arg(TestId)
                       .arg(Where, Aside.Error);
        // Held is what makes every later Save return this text instead of writing.
        Error = Log.Held;
        return Log;
    }
    Error = QCoreApplication::translate(
                "TAlarmLog",
                "The alarm log of test %1 could not be read; it was kept as %2 and a new log begins.")
                .arg(TestId)
                .arg(QDir::toNativeSeparators(Aside.Path));
    return Log;
}

QString TAlarmLog::Save(qint64 TestId, const TTestLog &Log)
{
    if (!Log.Held.isEmpty())
        return Log.Held;
    QJsonArray Alarms;
    for (const TAlarmLogEntry &E : Log.Entries)
        Alarms.append(EntryObject(E));
    const QByteArray Bytes = QJsonDocument(QJsonObject{{QStringLiteral("testId"), double(TestId)},
                                                       {QStringLiteral("alarms"), Alarms}})
                                 .toJson(QJsonDocument::Indented);
    const QString Path = PathOf(TestId);
    // mkpath also succeeds when the folder already exists, so the folder is created lazily on the
    // first write.
    if (!QDir().mkpath(FFolder))
        return QCoreApplication::translate(
                   "TAlarmLog",
                   "Cannot create the folder %1 for the alarm log: check that it may be written.")
            .arg(QDir::toNativeSeparators(FFolder));
    const TFileWrite W = WriteWholeFile(Path, Bytes);
    if (!W.Ok())
        return QCoreApplication::translate("TAlarmLog", "Cannot write the alarm log %1: %2.")
            .arg(QDir::toNativeSeparators(Path), W.Error);
    return {};
}

QString TAlarmLog::Record(qint64 TestId, const QList<TAlarmChange> &Changes)
{
    QString Error;
    TTestLog &Log = Loaded(TestId, Error);
    // With no changes nothing is written, but a load problem is still passed back.
    if (Changes.isEmpty())
        return Error;
    for (const TAlarmChange &C : Changes) {
        const TAlarm &A = C.Alarm;
        const auto It = Log.Index.constFind(A.Key());
        TAlarmLogEntry *E = nullptr;
        // A first sighting fixes the fields that describe the firing: key, rule, kind, level, time
        // and first hit. Later reloads only refresh Latest, Count and Text.
        if (It == Log.Index.constEnd()) {
            Log.Index.insert(A.Key(), Log.Entries.size());
            E = &Log.Entries.emplace_back();
            E->Key = A.Key();
            E->RuleId = A.RuleId;
            E->Kind = A.Kind;
            E->Level = A.Level;
            E->TimeMs = A.TimeMs;
            E->Hit = A.Hit;
        } else {
            E = &Log.Entries[*It];
        }
        E->Latest = A.Latest;
        E->Count = A.Count;
        E->Text = A.Text;
    }
    const QString Saved = Save(TestId, Log);
    // Joins both messages when loading and saving both went wrong, for example "…a new log begins.
    // Cannot write the alarm log …".
    return Error.isEmpty() ? Saved : Saved.isEmpty() ? Error : Error + QLatin1Char(' ') + Saved;
}

TAlarmLogEntry *TAlarmLog::Find(qint64 TestId, const QString &Key, QString &Error)
{
    TTestLog &Log = Loaded(TestId, Error);
    const auto It = Log.Index.constFind(Key);
    return It != Log.Index.constEnd() ? &Log.Entries[*It] : nullptr;
}

QString TAlarmLog::ChangeEntry(qint64 TestId, const QString &Key, const char *NoSuchAlarm,
                               const std::function<void(TAlarmLogEntry &)> &Change)
{
    QString Error;
    TAlarmLogEntry *E = Find(TestId, Key, Error);
    // No entry and no load error means the key is unknown; the message takes the test id as %1.
    if (!E)
        return Error.isEmpty() ? QCoreApplication::translate("TAlarmLog", NoSuchAlarm).arg(TestId) : Error;
    // E still points into the same cached list here because nothing is inserted between Find and
    // the restore below, so Before can be written back through it.
    const TAlarmLogEntry Before = *E;
    Change(*E);
    // FLogs[TestId] is the log Find just loaded, so this saves the changed entry.
    const QString Saved = Save(TestId, FLogs[TestId]);
    if (!Saved.isEmpty())
        *E = Before;
    return Saved;
}

QString TAlarmLog::Acknowledge(qint64 TestId, const QString &Key, const QString &By, qint64 AtMs)
{
    return ChangeEntry(TestId, Key, QT_TRANSLATE_NOOP("TAlarmLog", "Test %1 has no such alarm to acknowledge."),
                       [&](TAlarmLogEntry &Entry) {
                           Entry.AckBy = By;
                           Entry.AckMs = AtMs;
                       });
}

QString TAlarmLog::Shelve(qint64 TestId, const QString &Key, const QString &By, qint64 AtMs, qint64 UntilMs,
                          const QString &Reason)
{
    return ChangeEntry(TestId, Key, QT_TRANSLATE_NOOP("TAlarmLog", "Test %1 has no such alarm to shelve."),
                       [&](TAlarmLogEntry &Entry) {
                           Entry.ShelvedMs = AtMs;
                           Entry.ShelvedUntilMs = UntilMs;
                           Entry.ShelvedBy = By;
                           Entry.ShelveReason = Reason;
                       });
}

QString TAlarmLog::Unshelve(qint64 TestId, const QString &Key, qint64 AtMs)
{
    // Who shelved it and why stay: the log is the record of what was done.
    return ChangeEntry(TestId, Key, QT_TRANSLATE_NOOP("TAlarmLog", "Test %1 has no such alarm to shelve."),
                       [&](TAlarmLogEntry &Entry) {
                           // Clearing ShelvedMs is what makes Shelved() false again.
                           Entry.ShelvedMs = NoTimeMs;
                           Entry.UnshelvedMs = AtMs;
                       });
}

QList<qint64> TAlarmLog::Tests()
{
    // Ids recorded in this session count even before their file exists.
    QSet<qint64> Ids(FLogs.keyBegin(), FLogs.keyEnd());
    const QStringList Files = QDir(FFolder).entryList({QStringLiteral("alarms-*.json")}, QDir::Files);
    for (const QString &F : Files) {
        bool Ok = false;
        // Strips the 7 characters of "alarms-" and the 5 of ".json": "alarms-42.json" (14
        // characters) gives mid(7, 2), which is "42". Names whose middle is not a number are
        // skipped.
        const qint64 Id = F.mid(7, F.size() - 12).toLongLong(&Ok);
        if (Ok)
            Ids.insert(Id);
    }
    QList<qint64> Out(Ids.begin(), Ids.end());
    std::sort(Out.begin(), Out.end());
    return Out;
}

QList<TAlarmLogEntry> TAlarmLog::Entries(qint64 TestId, QString *Error)
{
    QString Said;
    // Entries returns a copy, so callers cannot change the cache; Error is filled only when asked
    // for.
    const QList<TAlarmLogEntry> Out = Loaded(TestId, Said).Entries;
    if (Error)
        *Error = Said;
    return Out;
}

QByteArray TAlarmLog::Csv(qint64 TestId, QString *Error)
{
    // A file format: its column names are the same in every language.
    TCsvWriter W({QStringLiteral("Time (UTC)"), QStringLiteral("Rule"), QStringLiteral("Kind"),
                  QStringLiteral("Level"), QStringLiteral("Hit time (UTC)"), QStringLiteral("Channel"),
                  QStringLiteral("Class"), QStringLiteral("dB"), QStringLiteral("Hits"),
                  QStringLiteral("What happened"), QStringLiteral("Acknowledged by"),
                  QStringLiteral("Acknowledged (UTC)")});
    for (const TAlarmLogEntry &E : Entries(TestId, Error)) {
        // The hit columns stay blank for an alarm that has no hit, rather than showing -1 or a
        // zero channel.
        const bool HasHit = E.Hit.Index >= 0;
        W.AddRow({CsvTime(E.TimeMs), E.RuleId, KindName(E.Kind), LevelName(E.Level),
                  HasHit ? CsvTime(E.Hit.TimeMs) : QString(),
                  HasHit ? QString::number(E.Hit.Channel) : QString(), HasHit ? E.Hit.ClassText : QString(),
                  HasHit ? TCsvWriter::Number(E.Hit.AmplitudeDb, 1) : QString(), QString::number(E.Count),
                  E.Text, E.AckBy, CsvTime(E.AckMs)});
    }
    return W.Bytes();
}
