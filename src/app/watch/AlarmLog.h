#pragma once

#include "Evaluation.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// The alarms raised for each test, with who acknowledged them and when, kept as one small JSON file
// per test in a folder of the data folder, so that they outlive the client. Every change is written
// at once, whole or not at all.

struct TAlarmLogEntry
{
    QString Key; // the alarm's key within its test: rule and episode
    QString RuleId;
    TRuleKind Kind = TRuleKind::HighAmplitude;
    TAlarmLevel Level = TAlarmLevel::Alarm;
    qint64 TimeMs = NoTimeMs; // when it fired
    TAlarmHit Hit;            // the hit that fired it; Index -1 when none
    TAlarmHit Latest;         // the latest hit that counted for it
    int Count = 0;
    QString Text;
    QString AckBy; // empty until acknowledged
    qint64 AckMs = NoTimeMs;
    // Shelved: set aside by a person for a while, with a reason; back by itself when the time is up
    // (UntilMs) or, with UntilMs NoTimeMs, when its test's next stretch begins.
    qint64 ShelvedMs = NoTimeMs; // NoTimeMs while not shelved
    qint64 ShelvedUntilMs = NoTimeMs;
    QString ShelvedBy;
    QString ShelveReason;
    qint64 UnshelvedMs = NoTimeMs; // when the last shelving ended

    bool Acknowledged() const { return !AckBy.isEmpty(); }
    bool Shelved() const { return ShelvedMs != NoTimeMs; }
    bool operator==(const TAlarmLogEntry &) const = default;
};

class TAlarmLog
{
public:
    // A log holds one entry per alarm, not per hit; one this large is not a log.
    static constexpr qint64 MaxAlarmLogBytes = 64 * 1024 * 1024;

    // Folder: where the files go, one folder per lab server (test ids are the server's).
    explicit TAlarmLog(QString Folder);

    // Adds the new alarms and updates the others of one test's reload, with one write. The empty
    // text, or what went wrong (the entries stay in memory and are written with the next change).
    QString Record(qint64 TestId, const QList<TAlarmChange> &Changes);
    // Marks an alarm as seen by a person: who and when. The empty text, or what went wrong (the
    // alarm then stays unacknowledged).
    QString Acknowledge(qint64 TestId, const QString &Key, const QString &By, qint64 AtMs);
    // Sets the alarm aside until UntilMs (NoTimeMs: until its test's next stretch), and ends that.
    // The empty text, or what went wrong.
    QString Shelve(qint64 TestId, const QString &Key, const QString &By, qint64 AtMs, qint64 UntilMs,
                   const QString &Reason);
    QString Unshelve(qint64 TestId, const QString &Key, qint64 AtMs);
    // The tests that have a log in the folder or were recorded since, ascending.
    QList<qint64> Tests();
    // The test's alarms in the order they were raised. A file that cannot be read gives an empty
    // log and Error says so; the damaged file is kept beside it, never overwritten.
    QList<TAlarmLogEntry> Entries(qint64 TestId, QString *Error = nullptr);
    // The log as CSV: one row per alarm, UTC times, "." decimals.
    QByteArray Csv(qint64 TestId, QString *Error = nullptr);
    QString PathOf(qint64 TestId) const;

private:
    struct TTestLog
    {
        QList<TAlarmLogEntry> Entries;
        QHash<QString, qsizetype> Index;
        // Why nothing may be written: a damaged file that could not be kept aside stands there.
        QString Held;
    };
    TTestLog &Loaded(qint64 TestId, QString &Error);
    QString Save(qint64 TestId, const TTestLog &Log);
    // The entry of Key, or null (with Error set when the log could not be read).
    TAlarmLogEntry *Find(qint64 TestId, const QString &Key, QString &Error);
    // Applies Change to the entry of Key and saves; when the save fails the entry is as before, since
    // a step that is not on disk did not happen. NoSuchAlarm (with the test's id) when there is none.
    QString ChangeEntry(qint64 TestId, const QString &Key, const char *NoSuchAlarm,
                        const std::function<void(TAlarmLogEntry &)> &Change);

    QString FFolder;
    QHash<qint64, TTestLog> FLogs;
};
