/*
 * Keeps the raised alarms in FItems in the order they arrived and shows one of them. The shown
 * alarm is remembered by its test and key in FShownTest and FShownKey rather than by index, so
 * removals and updates cannot shift it. Raise, Remove and Clear change the list and then call
 * Refresh. Refresh keeps the shown alarm unless one of a higher level exists, recolours the band
 * and sets its text; ShowMore then fills the side label with the flood line or a count of the
 * others. The two buttons look up the shown alarm when clicked and hand a copy of it to OnShow or
 * OnAcknowledge.
 */
#include "AlarmBanner.h"

#include "AlarmLevels.h"
#include "CountText.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSet>

#include <utility>

TAlarmBanner::TAlarmBanner(QWidget *Parent) : QFrame(Parent)
{
    setObjectName(QStringLiteral("pnlAlarm"));
    // Without this, the Window colour that Refresh puts in the palette would not be painted behind
    // the labels.
    setAutoFillBackground(true);
    auto *Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(12, 6, 12, 6);
    lblAlarm = new QLabel(this);
    lblAlarm->setTextFormat(Qt::PlainText); // titles and mark texts come from the server
    lblAlarm->setWordWrap(true);
    QFont Bold = lblAlarm->font();
    Bold.setBold(true);
    lblAlarm->setFont(Bold);
    lblRaised = new QLabel(tr("Higher level"), this);
    lblRaised->setToolTip(tr("A higher level alarm took the place of the one shown before"));
    lblRaised->setFrameShape(QFrame::Box);
    lblRaised->setVisible(false);
    lblMore = new QLabel(this);
    lblMore->setTextFormat(Qt::PlainText);
    btnShowAlarm = new QPushButton(tr("Show"), this);
    btnShowAlarm->setToolTip(tr("Show the test and the hit that raised the alarm"));
    btnShowAlarm->setFocusPolicy(Qt::TabFocus); // an alarm never takes the keys from what is being typed
    btnAcknowledge = new QPushButton(tr("Acknowledge"), this);
    btnAcknowledge->setFocusPolicy(Qt::TabFocus);
    Layout->addWidget(lblRaised);
    Layout->addWidget(lblAlarm, 1);
    Layout->addWidget(lblMore);
    Layout->addWidget(btnShowAlarm);
    Layout->addWidget(btnAcknowledge);
    const std::pair<QObject *, const char *> Controls[] = {
        {lblAlarm, "lblAlarm"},         {lblRaised, "lblRaised"},           {lblMore, "lblMore"},
        {btnShowAlarm, "btnShowAlarm"}, {btnAcknowledge, "btnAcknowledge"},
    };
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));
    // Both act on the alarm shown when the click lands, named by its key, never on one that arrived
    // since: the banner does not move to a newer one.
    connect(btnShowAlarm, &QPushButton::clicked, this, [this] {
        // The item is copied before the call, so the handler gets a value that outlives any change
        // it makes to the banner's list.
        if (const TItem *I = Shown(); I && OnShow)
            OnShow(TItem(*I));
    });
    connect(btnAcknowledge, &QPushButton::clicked, this, [this] {
        if (const TItem *I = Shown(); I && FMayAcknowledge && OnAcknowledge)
            OnAcknowledge(TItem(*I)); // the handler removes it from under the reference
    });
    // Starts with acknowledging allowed, which also sets the button's tooltip; the banner stays
    // hidden until Refresh finds an alarm to show.
    SetMayAcknowledge(true, QString());
    setVisible(false);
}

QString TAlarmBanner::TextOf(const TAlarm &A, const QString &TestTitle)
{
    // The last three values go in one arg call, so a percent sign followed by a digit in the
    // server's test title cannot be taken as a later placeholder.
    QString Text = tr("%1: test %2 \"%3\", %4 (rule %5)")
                       .arg(alarmlevels::LevelCaption(int(A.Level)))
                       .arg(A.TestId)
                       .arg(TestTitle, KindCaption(A.Kind), A.RuleId);
    const TAlarmHit &H = A.Hit;
    // The hit part is added only when the alarm names a hit (Index not negative) and that hit has
    // a time; class text and amplitude are likewise filled in one arg call.
    if (H.Index >= 0 && H.TimeMs != NoTimeMs)
        Text += tr(": hit at %1 UTC, channel %2, %3, %4 dB")
                    .arg(MsToUtcText(H.TimeMs).mid(11))
                    .arg(H.Channel)
                    .arg(H.ClassText, QLocale().toString(H.AmplitudeDb, 'f', 1));
    return Text + QStringLiteral(". ") + A.Text;
}

qsizetype TAlarmBanner::IndexOf(qint64 TestId, const QString &Key) const
{
    for (qsizetype I = 0; I < FItems.size(); ++I)
        if (FItems[I].Alarm.TestId == TestId && FItems[I].Alarm.Key() == Key)
            return I;
    return -1;
}

void TAlarmBanner::Raise(const TAlarm &Alarm, const QString &TestTitle)
{
    // An update keeps the item's place in FItems, so it stays as old as when first raised, and no
    // screen-reader alert is sent for it.
    if (const qsizetype I = IndexOf(Alarm.TestId, Alarm.Key()); I >= 0) {
        FItems[I] = {Alarm, TestTitle};
        Refresh();
        return;
    }
    FItems.append({Alarm, TestTitle});
    Refresh();
    // Screen readers announce the band when an alarm arrives, without moving the focus to it.
    QAccessibleEvent Event(lblAlarm, QAccessible::Alert);
    QAccessible::updateAccessibility(&Event);
}

void TAlarmBanner::Remove(qint64 TestId, const QString &Key)
{
    // If the shown alarm goes, Refresh no longer finds FShownKey and shows the worst remaining one
    // with lblRaised hidden.
    FItems.removeIf([&](const TItem &I) { return I.Alarm.TestId == TestId && I.Alarm.Key() == Key; });
    Refresh();
}

void TAlarmBanner::Clear()
{
    FItems.clear();
    // The flood line goes too, so a later Raise starts with the plain count.
    FFlood.clear();
    Refresh();
}

const TAlarmBanner::TItem *TAlarmBanner::Shown() const
{
    // Looked up by test and key on each call, so the pointer is null once the shown alarm was
    // removed; it is valid only until FItems next changes.
    const qsizetype I = FShownKey.isEmpty() ? -1 : IndexOf(FShownTest, FShownKey);
    return I >= 0 ? &FItems[I] : nullptr;
}

void TAlarmBanner::SetMayAcknowledge(bool May, const QString &Reason)
{
    FMayAcknowledge = May;
    btnAcknowledge->setEnabled(May);
    btnAcknowledge->setToolTip(May ? tr("Record that you have seen this alarm") : Reason);
}

void TAlarmBanner::SetFlood(const QString &Line)
{
    // An unchanged line leaves the label alone.
    if (Line == FFlood)
        return;
    FFlood = Line;
    ShowMore();
}

void TAlarmBanner::Refresh()
{
    qsizetype Current = FShownKey.isEmpty() ? -1 : IndexOf(FShownTest, FShownKey);
    // The oldest of the highest level; an alarm being read gives way only to a higher level.
    qsizetype Worst = -1;
    // Strict > keeps the earliest of equal levels, since FItems is in raised order: with Warning,
    // Alarm, Alarm it picks the first Alarm.
    for (qsizetype I = 0; I < FItems.size(); ++I)
        if (Worst < 0 || int(FItems[I].Alarm.Level) > int(FItems[Worst].Alarm.Level))
            Worst = I;
    // A switch marks lblRaised only when something was shown before; on a first show it stays
    // hidden. When Current is negative FItems[Worst] is never read, which matters when FItems is
    // empty and Worst is -1.
    if (Current < 0 || int(FItems[Worst].Alarm.Level) > int(FItems[Current].Alarm.Level)) {
        lblRaised->setVisible(Current >= 0);
        Current = Worst;
    }
    setVisible(Current >= 0);
    if (Current < 0) {
        FShownTest = 0;
        FShownKey.clear();
        lblRaised->setVisible(false);
        return;
    }
    const TItem &I = FItems[Current];
    FShownTest = I.Alarm.TestId;
    FShownKey = I.Alarm.Key();
    const int Level = int(I.Alarm.Level);
    QPalette P = palette();
    P.setColor(QPalette::Window, alarmlevels::LevelColor(Level));
    P.setColor(QPalette::WindowText, alarmlevels::LevelTextColor(Level));
    setPalette(P);
    lblAlarm->setText(TextOf(I.Alarm, I.TestTitle));
    ShowMore();
    // Screen readers get the whole alarm text as the band's name.
    setAccessibleName(lblAlarm->text());
}

void TAlarmBanner::ShowMore()
{
    // Counts every alarm but the shown one, and the distinct tests among those: with four alarms,
    // the shown one on test 7 and the others on tests 7, 8 and 8, it counts 3 more alarms in 2
    // tests. A non-empty flood line takes the place of this count.
    const int More = int(FItems.size()) - 1;
    QSet<qint64> Tests;
    for (const TItem &I : FItems)
        if (I.Alarm.TestId != FShownTest || I.Alarm.Key() != FShownKey)
            Tests.insert(I.Alarm.TestId);
    QString Text = FFlood;
    if (Text.isEmpty() && More > 0)
        Text = tr("%1 in %2")
                   .arg(CountText(More, tr("%n more alarm(s)", nullptr, CountForm(More))),
                        CountText(Tests.size(), tr("%n test(s)", nullptr, CountForm(Tests.size()))));
    lblMore->setText(Text);
    lblMore->setVisible(!Text.isEmpty());
}
