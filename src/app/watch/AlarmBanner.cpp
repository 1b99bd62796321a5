#include "AlarmBanner.h"

#include "AlarmLevels.h"
#include "CountText.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>

#include <utility>

TAlarmBanner::TAlarmBanner(QWidget *Parent) : QFrame(Parent)
{
    setObjectName(QStringLiteral("pnlAlarm"));
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    auto *Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(12, 6, 12, 6);
    lblAlarm = new QLabel(this);
    lblAlarm->setTextFormat(Qt::PlainText); // titles and mark texts come from the server
    lblAlarm->setWordWrap(true);
    QFont Bold = lblAlarm->font();
    Bold.setBold(true);
    lblAlarm->setFont(Bold);
    lblMore = new QLabel(this);
    lblMore->setTextFormat(Qt::PlainText);
    btnShowAlarm = new QPushButton(tr("Show"), this);
    btnShowAlarm->setToolTip(tr("Show the test and the hit that raised the alarm"));
    btnShowAlarm->setFocusPolicy(Qt::TabFocus); // an alarm never takes the keys from what is being typed
    btnAcknowledge = new QPushButton(tr("Acknowledge"), this);
    btnAcknowledge->setToolTip(tr("Record that you have seen this alarm"));
    btnAcknowledge->setFocusPolicy(Qt::TabFocus);
    Layout->addWidget(lblAlarm, 1);
    Layout->addWidget(lblMore);
    Layout->addWidget(btnShowAlarm);
    Layout->addWidget(btnAcknowledge);
    const std::pair<QObject *, const char *> Controls[] = {
        {lblAlarm, "lblAlarm"},
        {lblMore, "lblMore"},
        {btnShowAlarm, "btnShowAlarm"},
        {btnAcknowledge, "btnAcknowledge"},
    };
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));
    connect(btnShowAlarm, &QPushButton::clicked, this, [this] {
        if (const TItem *I = Shown(); I && OnShow)
            OnShow(*I);
    });
    connect(btnAcknowledge, &QPushButton::clicked, this, [this] {
        if (const TItem *I = Shown(); I && OnAcknowledge)
            OnAcknowledge(TItem(*I)); // the handler removes it from under the reference
    });
    setVisible(false);
}

QString TAlarmBanner::TextOf(const TAlarm &A, const QString &TestTitle)
{
    QString Text = tr("%1: test %2 \"%3\", %4 (rule %5)")
                       .arg(alarmlevels::LevelCaption(int(A.Level)))
                       .arg(A.TestId)
                       .arg(TestTitle, KindCaption(A.Kind), A.RuleId);
    const TAlarmHit &H = A.Hit;
    if (H.Index >= 0 && H.TimeMs != NoTimeMs)
        Text += tr(": hit at %1 UTC, channel %2, %3, %4 dB")
                    .arg(MsToUtcText(H.TimeMs).mid(11))
                    .arg(H.Channel)
                    .arg(H.ClassText, QLocale().toString(H.AmplitudeDb, 'f', 1));
    return Text + QStringLiteral(". ") + A.Text;
}

void TAlarmBanner::Raise(const TAlarm &Alarm, const QString &TestTitle)
{
    for (TItem &I : FItems)
        if (I.Alarm.TestId == Alarm.TestId && I.Alarm.Key() == Alarm.Key()) {
            I.Alarm = Alarm;
            I.TestTitle = TestTitle;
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
    FItems.removeIf([&](const TItem &I) { return I.Alarm.TestId == TestId && I.Alarm.Key() == Key; });
    Refresh();
}

void TAlarmBanner::Clear()
{
    FItems.clear();
    Refresh();
}

const TAlarmBanner::TItem *TAlarmBanner::Shown() const
{
    return FShown >= 0 && FShown < FItems.size() ? &FItems[FShown] : nullptr;
}

void TAlarmBanner::Refresh()
{
    // The worst level first; among equals the one raised last, which is the freshest news.
    FShown = -1;
    for (qsizetype I = 0; I < FItems.size(); ++I)
        if (FShown < 0 || int(FItems[I].Alarm.Level) >= int(FItems[FShown].Alarm.Level))
            FShown = I;
    const TItem *I = Shown();
    setVisible(I != nullptr);
    if (!I)
        return;
    const int Level = int(I->Alarm.Level);
    QPalette P = palette();
    P.setColor(QPalette::Window, alarmlevels::LevelColor(Level));
    P.setColor(QPalette::WindowText, alarmlevels::LevelTextColor(Level));
    setPalette(P);
    lblAlarm->setText(TextOf(I->Alarm, I->TestTitle));
    const int More = int(FItems.size()) - 1;
    lblMore->setText(More == 0 ? QString()
                               : CountText(More, tr("%n more alarm(s)", nullptr, CountForm(More))));
    lblMore->setVisible(More > 0);
    setAccessibleName(lblAlarm->text());
}

void TAlarmBanner::mouseReleaseEvent(QMouseEvent *Event)
{
    QFrame::mouseReleaseEvent(Event);
    if (Event->button() == Qt::LeftButton)
        if (const TItem *I = Shown(); I && OnShow)
            OnShow(*I);
}
