#pragma once

#include "Evaluation.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>
#include <utility>

// Desktop notifications of alarms. The window reaches the desktop only through IAlarmNotifier, so
// that its tests can script it; TDesktopNotifier is the real one, over the freedesktop notification
// service on the session bus.

// What one notification says.
struct TNotice
{
    QString Summary;
    QString Body;
    TAlarmLevel Level = TAlarmLevel::Alarm;

    bool operator==(const TNotice &) const = default;
};

// Names the test (id and title) and the rule, then says what happened.
TNotice NoticeFor(const TAlarm &Alarm, const QString &TestTitle);
// A body as a service that reads markup in bodies must get it: mark and class texts come from
// people, and "<" or "&" in them would otherwise be read as markup.
QString MarkupBody(const QString &Body);

class IAlarmNotifier
{
public:
    virtual ~IAlarmNotifier() = default;
    // Shows a notification for Key, or replaces the one already shown for it.
    virtual void Notify(const QString &Key, const TNotice &Notice) = 0;
};

// One notification per new alarm; a change of an alarm already raised replaces its notification.
void NotifyChanges(IAlarmNotifier &Notifier, const QList<TAlarmChange> &Changes, const QString &TestTitle);

// Which notifications the alarms make, so that a lab is told, not flooded: at most one notification
// per test and stretch (a later alarm of the same test and stretch updates it), and while more than
// FloodCount new alarms came within the last FloodMs, one notification for all of them instead.
class TNoticePlan
{
public:
    static constexpr int FloodCount = 10;
    static constexpr qint64 FloodMs = 10 * 60 * 1000;

    struct TSend
    {
        QString Key;
        TNotice Notice;
    };
    // Alarms that are news (new to the log) of one test, at NowMs (the clock): what to send.
    QList<TSend> Fresh(const QList<TAlarm> &News, const QString &TestTitle, qint64 NowMs);
    // While a flood lasts, the line the banner shows in place of its count; empty otherwise.
    QString FloodLine(qint64 NowMs);
    // The notification key of an alarm's test and stretch.
    static QString StretchKey(const TAlarm &Alarm);
    void Reset();

private:
    // Forgets what is older than the window; true while more than FloodCount remain.
    bool Flooding(qint64 NowMs);

    std::deque<std::pair<qint64, qint64>> FRecent; // time and test of each new alarm, oldest first
    QHash<QString, QList<TAlarm>> FStretches;      // by stretch key: its alarms notified so far
};

class TDesktopNotifier : public QObject, public IAlarmNotifier
{
    Q_OBJECT
public:
    explicit TDesktopNotifier(const QDBusConnection &Bus = QDBusConnection::sessionBus(),
                              QObject *Parent = nullptr);

    // Never waits for the service: the call is answered later. While a notification's first answer
    // (its id) is awaited, further changes of it are held and only the newest is sent after.
    void Notify(const QString &Key, const TNotice &Notice) override;

    // Whether the service has answered at all, and why it did not last time.
    bool Reached() const { return FReached; }
    QString LastError() const { return FLastError; }

signals:
    void Delivered(const QString &Key, uint Id);
    void Failed(const QString &Key, const QString &Error);

private:
    struct TShown
    {
        uint Id = 0;
        bool Waiting = false;
        std::optional<TNotice> Held;
    };
    void Send(const QString &Key, const TNotice &Notice);
    void AskCapabilities();

    // Whether the service reads markup in bodies: asked once, and notifications wait for the answer.
    enum class TMarkup
    {
        Unknown,
        Asking,
        Yes,
        No
    } FMarkup = TMarkup::Unknown;
    QList<std::pair<QString, TNotice>> FBeforeCapabilities;

    QDBusConnection FBus;
    QHash<QString, TShown> FShown;
    bool FReached = false;
    QString FLastError;
};
