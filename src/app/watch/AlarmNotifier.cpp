/*
 * Turns alarms into desktop notices and sends them over the freedesktop notification D-Bus
 * service. NoticeFor and MarkupBody shape a single notice. TNoticePlan groups fresh alarms by
 * stretch and collapses everything into one "flood" notice when too many arrive within a window of
 * time. TDesktopNotifier asks the service once whether it renders markup, queuing notices until
 * the answer comes. Per key it keeps at most one call in flight and holds only the newest notice
 * behind it. Each key's last bubble id is reused, so a later notice for the same key updates the
 * bubble instead of adding one.
 */
#include "AlarmNotifier.h"

#include "AlarmLevels.h"
#include "CountText.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <utility>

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
    // The title and caption go in one two-argument arg call, so a "%3" inside a test title is not
    // itself replaced.
    N.Summary = QCoreApplication::translate("TAlarmNotifier", "Test %1 \"%2\": %3")
                    .arg(Alarm.TestId)
                    .arg(TestTitle, KindCaption(Alarm.Kind));
    N.Body = Alarm.Text + QLatin1Char('\n') +
             QCoreApplication::translate("TAlarmNotifier", "Rule %1, %2.")
                 .arg(Alarm.RuleId, alarmlevels::LevelWord(int(Alarm.Level)));
    return N;
}

QString MarkupBody(const QString &Body)
{
    QString Out;
    Out.reserve(Body.size());
    for (const QChar C : Body) {
        // Escaped character by character so the text shows literally on a service that reads
        // markup, for example "a<b & c" becomes "a&lt;b &amp; c".
        if (C == QLatin1Char('&'))
            Out += QLatin1String("&amp;");
        else if (C == QLatin1Char('<'))
            Out += QLatin1String("&lt;");
        else if (C == QLatin1Char('>'))
            Out += QLatin1String("&gt;");
        else
            Out += C;
    }
    return Out;
}

QString TNoticePlan::StretchKey(const TAlarm &Alarm)
{
    // An episode names its stretch first ("mark:7"); what follows a slash tells alarms within it apart.
    return QString::number(Alarm.TestId) + QLatin1Char('/') + Alarm.Episode.section(QLatin1Char('/'), 0, 0);
}

bool TNoticePlan::Flooding(qint64 NowMs)
{
    // Drops arrivals that are FloodMs or more old, then counts the rest; flooding means more than
    // FloodCount remain.
    while (!FRecent.empty() && FRecent.front().first <= NowMs - FloodMs)
        FRecent.pop_front();
    return qsizetype(FRecent.size()) > FloodCount;
}

QString TNoticePlan::FloodLine(qint64 NowMs)
{
    if (!Flooding(NowMs))
        return {};
    QSet<qint64> Tests;
    for (const auto &[Ms, Test] : FRecent)
        Tests.insert(Test);
    const qsizetype N = qsizetype(FRecent.size());
    return QCoreApplication::translate("TAlarmNotifier", "%1 in 10 min on %2: open the list")
        .arg(
            CountText(N, QCoreApplication::translate("TAlarmNotifier", "%n alarm(s)", nullptr, CountForm(N))),
            CountText(Tests.size(), QCoreApplication::translate("TAlarmNotifier", "%n test(s)", nullptr,
                                                                CountForm(Tests.size()))));
}

QList<TNoticePlan::TSend> TNoticePlan::Fresh(const QList<TAlarm> &News, const QString &TestTitle,
                                             qint64 NowMs)
{
    QList<TSend> Out;
    if (News.isEmpty())
        return Out;
    QStringList Stretches; // those this call touched, in the order of their first alarm
    // TAlarmLevel is compared with std::max, so a later enumerator counts as worse.
    TAlarmLevel Worst = News.first().Level;
    for (const TAlarm &A : News) {
        FRecent.emplace_back(NowMs, A.TestId);
        const QString Key = StretchKey(A);
        // FStretches keeps growing across calls until Reset, so a stretch's notice sums up every
        // alarm it has had, not only this call's.
        FStretches[Key].append(A);
        if (!Stretches.contains(Key))
            Stretches << Key;
        Worst = std::max(Worst, A.Level);
    }
    // In a flood a single notice under the key "flood" replaces all per-stretch notices, and its
    // level is the worst of this call's alarms only.
    if (Flooding(NowMs)) {
        TNotice N;
        N.Level = Worst;
        N.Summary = FloodLine(NowMs);
        N.Body = QCoreApplication::translate("TAlarmNotifier",
                                             "Too many alarms to tell one by one: see them in Corvane.");
        Out.append({QStringLiteral("flood"), N});
        return Out;
    }
    for (const QString &Key : Stretches) {
        const QList<TAlarm> &All = FStretches[Key];
        // The stretch's newest alarm gives the text. With more than one alarm the level becomes
        // the worst of them and the summary counts them, e.g. "Test 42 "Ramp": 3 alarms in this
        // stretch".
        TNotice N = NoticeFor(All.last(), TestTitle);
        if (All.size() > 1) {
            for (const TAlarm &A : All)
                N.Level = std::max(N.Level, A.Level);
            N.Summary =
                QCoreApplication::translate("TAlarmNotifier", "Test %1 \"%2\": %3 in this stretch")
                    .arg(All.first().TestId)
                    .arg(TestTitle,
                         CountText(All.size(), QCoreApplication::translate("TAlarmNotifier", "%n alarm(s)",
                                                                           nullptr, CountForm(All.size()))));
        }
        Out.append({Key, N});
    }
    return Out;
}

void TNoticePlan::Reset()
{
    FRecent.clear();
    FStretches.clear();
}

void NotifyChanges(IAlarmNotifier &Notifier, const QList<TAlarmChange> &Changes, const QString &TestTitle)
{
    // Unlike TNoticePlan, one notice is sent per change, keyed by test id and alarm key, with no
    // grouping or flood check.
    for (const TAlarmChange &C : Changes)
        Notifier.Notify(QString::number(C.Alarm.TestId) + QLatin1Char('/') + C.Alarm.Key(),
                        NoticeFor(C.Alarm, TestTitle));
}

TDesktopNotifier::TDesktopNotifier(const QDBusConnection &Bus, QObject *Parent) : QObject(Parent), FBus(Bus)
{
}

void TDesktopNotifier::Notify(const QString &Key, const TNotice &Notice)
{
    // Until the service has said whether it takes markup, the body's form is unknown, so notices
    // wait in order.
    if (FMarkup == TMarkup::Unknown || FMarkup == TMarkup::Asking) {
        FBeforeCapabilities.append({Key, Notice});
        AskCapabilities();
        return;
    }
    TShown &S = FShown[Key];
    // While a call for this key is in flight only the newest notice is kept; it replaces any held
    // earlier.
    if (S.Waiting) {
        S.Held = Notice;
        return;
    }
    Send(Key, Notice);
}

void TDesktopNotifier::AskCapabilities()
{
    if (FMarkup != TMarkup::Unknown)
        return;
    const auto Flush = [this] {
        // The queue is taken out first so that re-notifying starts from an empty list. FMarkup is
        // already settled at this point, so nothing is queued again.
        const auto Waiting = std::exchange(FBeforeCapabilities, {});
        for (const auto &[Key, Notice] : Waiting)
            Notify(Key, Notice);
    };
    if (!FBus.isConnected()) {
        // Without a bus each flushed notice reaches Send, which reports Failed for it.
        FMarkup = TMarkup::No;
        Flush();
        return;
    }
    FMarkup = TMarkup::Asking;
    QDBusMessage Call =
        QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path), QLatin1String(Service),
                                       QStringLiteral("GetCapabilities"));
    auto *Watcher = new QDBusPendingCallWatcher(FBus.asyncCall(Call, AnswerMs), this);
    connect(Watcher, &QDBusPendingCallWatcher::finished, this, [this, Flush](QDBusPendingCallWatcher *W) {
        W->deleteLater();
        const QDBusPendingReply<QStringList> Reply = *W;
        // A service that does not say is sent plain text: escapes would show as they are.
        FMarkup = !Reply.isError() && Reply.value().contains(QStringLiteral("body-markup")) ? TMarkup::Yes
                                                                                            : TMarkup::No;
        Flush();
    });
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
    // Set before the call so that Notify holds further notices for this key until the reply
    // arrives.
    S.Waiting = true;
    QDBusMessage Call = QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                                       QLatin1String(Service), QStringLiteral("Notify"));
    // Urgency: 0 low, 1 normal, 2 critical (stays until dismissed on most desktops).
    const QVariantMap Hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(Notice.Level))},
                            {QStringLiteral("desktop-entry"), QStringLiteral("corvane")}};
    // Arguments in the order of the Notify method: app name, the id to replace (this key's last
    // bubble), icon, summary, body, no actions, hints, and -1 for the server's default timeout.
    Call << QStringLiteral("Corvane") << S.Id << QStringLiteral("corvane") << Notice.Summary
         << (FMarkup == TMarkup::Yes ? MarkupBody(Notice.Body) : Notice.Body) << QStringList() << Hints
         << qint32(-1);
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
            // A held notice is dropped on failure instead of being retried.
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
            // The held notice goes out only after the reply, so it can reuse the id just stored
            // and update the same bubble.
            Send(Key, Next);
        }
    });
}
