#pragma once

#include "Evaluation.h"

#include <QCoreApplication>
#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// The band across the window that says an alarm stands until a person acknowledges it. It shows the
// worst unacknowledged alarm (the newest among equals) and how many more wait; it never takes the
// focus from what the person is typing and never opens a box: the person at the rig may be away.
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
    // The alarm shown, or null when the banner is hidden.
    const TItem *Shown() const;
    // What the banner says of an alarm: the test, the rule and the hit.
    static QString TextOf(const TAlarm &Alarm, const QString &TestTitle);

    // Show: the person wants to see the test and the hit. Acknowledge: they have seen the alarm.
    std::function<void(const TItem &)> OnShow;
    std::function<void(const TItem &)> OnAcknowledge;

    // controls, public so that tests can reach them as a user would
    QLabel *lblAlarm = nullptr;
    QLabel *lblMore = nullptr;
    QPushButton *btnShowAlarm = nullptr;
    QPushButton *btnAcknowledge = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    void Refresh();

    QList<TItem> FItems;
    qsizetype FShown = -1;
};
