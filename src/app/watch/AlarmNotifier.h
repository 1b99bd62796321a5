#pragma once

#include "Evaluation.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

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

class IAlarmNotifier
{
public:
    virtual ~IAlarmNotifier() = default;
    // Shows a notification for Key, or replaces the one already shown for it.
    virtual void Notify(const QString &Key, const TNotice &Notice) = 0;
};

// One notification per new alarm; a change of an alarm already raised replaces its notification.
void NotifyChanges(IAlarmNotifier &Notifier, const QList<TAlarmChange> &Changes, const QString &TestTitle);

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

    QDBusConnection FBus;
    QHash<QString, TShown> FShown;
    bool FReached = false;
    QString FLastError;
};
