/*
 * Replays scripted steps against a TAlarmBanner and checks which alarm the banner ends up showing.
 * Each TBannerCase lists its steps (raise, click the band, acknowledge, flood line, forbid
 * acknowledging) and the expected end state. The test wires OnAcknowledge to record the alarm and
 * remove it from the banner, and it wires OnShow to a counter. So an acknowledge step moves the
 * banner on to its next choice, while a stray click shows up as a count. A separate test checks
 * how the acknowledge right is reflected on the buttons.
 */
#include "AlarmBanner.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// What a person or the watcher does to the banner, in order.
struct TStep
{
    // Only Raise reads the Test, Rule, Level and Count fields below. The other kinds ignore them.
    enum TWhat
    {
        Raise,
        ClickBand, // a click on the band itself, beside its buttons
        ClickAcknowledge,
        Flood,
        Forbid // the person signed in may not acknowledge
    } What;
    qint64 Test = 0;
    const char *Rule = "";
    TAlarmLevel Level = TAlarmLevel::Warning;
    int Count = 1;
};

struct TBannerCase
{
    const char *Name;
    std::vector<TStep> Steps;
    // What the banner shows at the end: its test and rule ("" when hidden), whether it says a higher
    // level took the place, and its count line.
    qint64 ShownTest;
    const char *ShownRule;
    bool RaisedShown;
    QString More;
    QStringList Acknowledged; // "test/rule", in order
    int Shows = 0;            // times Show was asked for
};

// Every alarm gets the same Episode, so test and rule are what tell alarms apart. Text carries
// Count, which lets the label check below tell whether the latest count of the shown alarm is
// displayed.
TAlarm AlarmOf(const TStep &S)
{
    TAlarm A;
    A.TestId = S.Test;
    A.RuleId = QString::fromLatin1(S.Rule);
    A.Level = S.Level;
    A.Episode = QStringLiteral("mark:1");
    A.Count = S.Count;
    A.Text = QStringLiteral("%1 hits counted.").arg(S.Count);
    return A;
}

// A short alias that keeps the case table below readable.
const TStep::TWhat Raise = TStep::Raise;
// In the acknowledge case, 5/a goes first. Among the remaining Alarm-level entries, 6/b is the
// oldest, and 7/c and 7/d stay behind it as "2 more alarms in 1 test". In the update case,
// re-raising 6/b with count 9 does not move the banner off 5/a.
const TBannerCase BannerCases[] = {
    {"ANewerAlarmOfTheSameLevelOnlyChangesTheCount",
     {{Raise, 5, "a"}, {Raise, 6, "b"}, {Raise, 7, "c"}},
     5,
     "a",
     false,
     "2 more alarms in 2 tests",
     {}},
    {"AHigherLevelTakesThePlaceAndSaysSo",
     {{Raise, 5, "a", TAlarmLevel::Notice}, {Raise, 5, "b", TAlarmLevel::Alarm}},
     5,
     "b",
     true,
     "1 more alarm in 1 test",
     {}},
    {"AcknowledgeActsOnTheAlarmShownThenTheOldestOfTheHighestComes",
     {{Raise, 5, "a", TAlarmLevel::Alarm},
      {Raise, 6, "b", TAlarmLevel::Alarm},
      {Raise, 7, "c", TAlarmLevel::Alarm},
      {Raise, 7, "d", TAlarmLevel::Notice},
      {TStep::ClickAcknowledge}},
     6,
     "b",
     false,
     "2 more alarms in 1 test",
     {"5/a"}},
    {"AnUpdateOfAnotherAlarmLeavesTheOneShown",
     {{Raise, 5, "a"},
      {Raise, 6, "b"},
      {Raise, 6, "b", TAlarmLevel::Warning, 9},
      {Raise, 5, "a", TAlarmLevel::Warning, 4}},
     5,
     "a",
     false,
     "1 more alarm in 1 test",
     {}},
    {"AClickOnTheBandBesideTheButtonsDoesNothing",
     {{Raise, 5, "a"}, {TStep::ClickBand}},
     5,
     "a",
     false,
     "",
     {},
     0},
    {"AFloodLineTakesThePlaceOfTheCount",
     {{Raise, 5, "a"}, {Raise, 6, "b"}, {TStep::Flood}, {Raise, 7, "c", TAlarmLevel::Warning}},
     5,
     "a",
     false,
     "14 alarms in 10 min on 4 tests: open the list",
     {}},
    {"WhoMayNotAcknowledgeCannot",
     {{TStep::Forbid}, {Raise, 5, "a"}, {TStep::ClickAcknowledge}},
     5,
     "a",
     false,
     "",
     {}},
};

class AlarmBanner : public ::testing::TestWithParam<TBannerCase>
{
};

} // namespace

TEST_P(AlarmBanner, HoldsStillWhileItIsRead)
{
    const TBannerCase &C = GetParam();
    TAlarmBanner Banner;
    // Gives the banner a real size, so the click at (4,4) lands on the band itself rather than on
    // an unlaid widget.
    Banner.resize(900, 60);
    QStringList Acknowledged;
    int Shows = 0;
    // Removing the acknowledged alarm here is what makes the banner pick the next one to show.
    Banner.OnAcknowledge = [&](const TAlarmBanner::TItem &I) {
        Acknowledged << QStringLiteral("%1/%2").arg(I.Alarm.TestId).arg(I.Alarm.RuleId);
        Banner.Remove(I.Alarm.TestId, I.Alarm.Key());
    };
    Banner.OnShow = [&](const TAlarmBanner::TItem &) { ++Shows; };
    for (const TStep &S : C.Steps)
        switch (S.What) {
        case TStep::Raise:
            Banner.Raise(AlarmOf(S), QStringLiteral("Vessel %1").arg(S.Test));
            break;
        case TStep::ClickBand:
            // Clicks both the bare band and the alarm label. The case expects neither click to
            // acknowledge or to call OnShow.
            QTest::mouseClick(&Banner, Qt::LeftButton, {}, QPoint(4, 4));
            QTest::mouseClick(Banner.lblAlarm, Qt::LeftButton);
            break;
        case TStep::ClickAcknowledge:
            Banner.btnAcknowledge->click();
            break;
        case TStep::Flood:
            Banner.SetFlood(QStringLiteral("14 alarms in 10 min on 4 tests: open the list"));
            break;
        case TStep::Forbid:
            Banner.SetMayAcknowledge(false, QStringLiteral("Only a role that may run tests."));
            break;
        }

    const TAlarmBanner::TItem *Shown = Banner.Shown();
    // An assertion rather than an expectation, because the lines below dereference Shown.
    ASSERT_NE(Shown, nullptr);
    EXPECT_EQ(Shown->Alarm.TestId, C.ShownTest);
    EXPECT_EQ(Shown->Alarm.RuleId.toStdString(), C.ShownRule);
    // The text is of the alarm shown, at its latest count.
    EXPECT_TRUE(Banner.lblAlarm->text().contains(Shown->Alarm.Text)) << Banner.lblAlarm->text().toStdString();
    // The label names the test as "test N " with a trailing space, so test 5 cannot match test 50.
    EXPECT_TRUE(Banner.lblAlarm->text().contains(QStringLiteral("test %1 ").arg(C.ShownTest)));
    EXPECT_EQ(Banner.lblRaised->isVisibleTo(&Banner), C.RaisedShown);
    // A hidden count line compares as an empty string, which is how cases with no other alarms
    // expect "".
    EXPECT_EQ(Banner.lblMore->isVisibleTo(&Banner) ? Banner.lblMore->text() : QString(), C.More);
    EXPECT_EQ(Acknowledged, C.Acknowledged);
    EXPECT_EQ(Shows, C.Shows);
}

// Each instance is named after its case's Name, so the cases must stay unique and valid as
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, AlarmBanner, ::testing::ValuesIn(BannerCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Whoever may not acknowledge sees why, on the disabled button; Show stays for everyone.
TEST(AlarmBannerRights, TheReasonIsOnTheDisabledButton)
{
    TAlarmBanner Banner;
    Banner.SetMayAcknowledge(false, QStringLiteral("Only a role that may run tests."));
    EXPECT_FALSE(Banner.btnAcknowledge->isEnabled());
    EXPECT_EQ(Banner.btnAcknowledge->toolTip(), QStringLiteral("Only a role that may run tests."));
    EXPECT_TRUE(Banner.btnShowAlarm->isEnabled());
    // Once acknowledging is allowed again, the enabled button still carries a tooltip of its own
    // and is not left blank.
    Banner.SetMayAcknowledge(true, QString());
    EXPECT_TRUE(Banner.btnAcknowledge->isEnabled());
    EXPECT_FALSE(Banner.btnAcknowledge->toolTip().isEmpty());
}
