#pragma once

#include "Evaluation.h"

#include <QCoreApplication>
#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// The band across the window that says an alarm stands until a person acknowledges it. It holds
// still while it is read: it shows the oldest unacknowledged alarm of the highest level, and a newer
// alarm only changes the count beside it, unless it is of a higher level, which takes the place with
// a visible change. It never takes the focus from what the person is typing and never opens a box:
// the person at the rig may be away. Only its buttons act; a click elsewhere on it does nothing.
class TAlarmBanner : public QFrame
{
    Q_DECLARE_TR_FUNCTIONS(TAlarmBanner)

public:
    struct TItem
    {
        TAlarm Alarm;
        QString TestTitle;
    };

    explicit TAlarmBanner(QWidget *Parent = nullptr);

    // A new alarm, or a change of one already shown (the same test and key).
    void Raise(const TAlarm &Alarm, const QString &TestTitle);
    // The alarm was acknowledged (here or elsewhere): it leaves the banner.
    void Remove(qint64 TestId, const QString &Key);
    void Clear();
    int Count() const { return int(FItems.size()); }
    bool Holds(qint64 TestId, const QString &Key) const { return IndexOf(TestId, Key) >= 0; }
    // The alarm shown, or null when the banner is hidden.
    const TItem *Shown() const;
    // What the banner says of an alarm: the test, the rule and the hit.
    static QString TextOf(const TAlarm &Alarm, const QString &TestTitle);
    // Whether the person signed in may acknowledge; when not, Reason goes in the button's tooltip.
    void SetMayAcknowledge(bool May, const QString &Reason);
    // While alarms come faster than a person can read them, one line counts them in place of the
    // count of more alarms; empty when the rate has fallen.
    void SetFlood(const QString &Line);

    // Show: the person wants to see the test and the hit. Acknowledge: they have seen the alarm.
    std::function<void(const TItem &)> OnShow;
    std::function<void(const TItem &)> OnAcknowledge;

    // controls, public so that tests can reach them as a user would
    QLabel *lblAlarm = nullptr;
    QLabel *lblRaised = nullptr; // says that a higher level took the place of the alarm being read
    QLabel *lblMore = nullptr;
    QPushButton *btnShowAlarm = nullptr;
    QPushButton *btnAcknowledge = nullptr;

private:
    void Refresh();
    void ShowMore();
    qsizetype IndexOf(qint64 TestId, const QString &Key) const;

    QList<TItem> FItems; // in the order raised
    qint64 FShownTest = 0;
    QString FShownKey; // empty while nothing is shown
    QString FFlood;
    bool FMayAcknowledge = true;
    QString FAckTip;
};
