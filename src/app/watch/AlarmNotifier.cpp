#include "AlarmNotifier.h"

#include "AlarmLevels.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const char *const Service = "org.freedesktop.Notifications";
const char *const Path = "/org/freedesktop/Notifications";
// The service may be slow or hung: an answer that takes longer is given up.
constexpr int AnswerMs = 5000;

} // namespace

TNotice NoticeFor(const TAlarm &Alarm, const QString &TestTitle)
{
    TNotice N;
    N.Level = Alarm.Level;
    N.Summary = QCoreApplication::translate("TAlarmNotifier", "Test %1 \"%2\": %3")
                    .arg(Alarm.TestId)
                    .arg(TestTitle, KindCaption(Alarm.Kind));
    N.Body = Alarm.Text + QLatin1Char('\n') +
             QCoreApplication::translate("TAlarmNotifier", "Rule %1, %2.")
                 .arg(Alarm.RuleId, alarmlevels::LevelWord(int(Alarm.Level)));
    return N;
}

void NotifyChanges(IAlarmNotifier &Notifier, const QList<TAlarmChange> &Changes, const QString &TestTitle)
{
    for (const TAlarmChange &C : Changes)
        Notifier.Notify(QString::number(C.Alarm.TestId) + QLatin1Char('/') + C.Alarm.Key(),
                        NoticeFor(C.Alarm, TestTitle));
}

TDesktopNotifier::TDesktopNotifier(const QDBusConnection &Bus, QObject *Parent) : QObject(Parent), FBus(Bus)
{
}

void TDesktopNotifier::Notify(const QString &Key, const TNotice &Notice)
{
    TShown &S = FShown[Key];
    if (S.Waiting) {
        S.Held = Notice;
        return;
    }
    Send(Key, Notice);
}

void TDesktopNotifier::Send(const QString &Key, const TNotice &Notice)
{
    if (!FBus.isConnected()) {
        FLastError = QCoreApplication::translate("TAlarmNotifier",
                                                 "No desktop session bus: alarms show in the window only.");
        emit Failed(Key, FLastError);
        return;
    }
    TShown &S = FShown[Key];
    S.Waiting = true;
    QDBusMessage Call = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                                       QLatin1String(Service), QStringLiteral("Notify"));
    // Urgency: 0 low, 1 normal, 2 critical (stays until dismissed on most desktops).
    const QVariantMap Hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(Notice.Level))},
                            {QStringLiteral("desktop-entry"), QStringLiteral("corvane")}};
    Call << QStringLiteral("Corvane") << S.Id << QStringLiteral("corvane") << Notice.Summary << Notice.Body
         << QStringList() << Hints << qint32(-1);
    auto *Watcher = new QDBusPendingCallWatcher(FBus.asyncCall(Call, AnswerMs), this);
    connect(Watcher, &QDBusPendingCallWatcher::finished, this, [this, Key](QDBusPendingCallWatcher *W) {
        W->deleteLater();
        const QDBusPendingReply<uint> Reply = *W;
        TShown &S = FShown[Key];
        S.Waiting = false;
        if (Reply.isError()) {
            FLastError = QCoreApplication::translate("TAlarmNotifier",
                                                     "The desktop notification service did not answer: %1")
                             .arg(Reply.error().message());
            S.Held.reset();
            emit Failed(Key, FLastError);
            return;
        }
        FReached = true;
        S.Id = Reply.value();
        emit Delivered(Key, S.Id);
        if (S.Held) {
            const TNotice Next = *S.Held;
            S.Held.reset();
            Send(Key, Next);
        }
    });
}
