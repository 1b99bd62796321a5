/*
 * Tests the TAlarmList view over a fixed set of four alarm rows. Each test loads rows with
 * SetRows, then drives the view through its public widgets (the test, level, state and sort combo
 * boxes, the tree, and the buttons) and reads the results back from ShownRows, SelectedRows, the
 * tree items, the count label, the OnAcknowledge callback or Csv. Some behaviour depends on the
 * order of calls: SetRows can be called again with an updated list, and the view must keep its
 * existing items and selection. Times are fixed in UTC, so the rendered texts can be compared
 * verbatim.
 */
#include "AlarmList.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A fixed UTC day keeps the rendered times and the CSV timestamps independent of the clock and the
// local zone.
qint64 At(int Hour, int Minute)
{
    return QDateTime(QDate(2026, 12, 14), QTime(Hour, Minute), Qt::UTC).toMSecsSinceEpoch();
}

// Every row is for hit index 3, with Latest equal to Hit and a count of 1. The key is the rule
// plus "/mark:1", so the rule alone tells rows of one test apart.
TAlarmListRow Row(qint64 Test, const char *Rule, TAlarmLevel Level, qint64 FirstMs, bool Active)
{
    TAlarmListRow R;
    R.TestId = Test;
    R.TestTitle = QStringLiteral("Vessel %1").arg(Test);
    R.Entry.Key = QString::fromLatin1(Rule) + QStringLiteral("/mark:1");
    R.Entry.RuleId = QString::fromLatin1(Rule);
    R.Entry.Level = Level;
    R.Entry.TimeMs = FirstMs;
    R.Entry.Hit.Index = 3;
    R.Entry.Hit.TimeMs = FirstMs;
    R.Entry.Latest = R.Entry.Hit;
    R.Entry.Count = 1;
    R.Stretch = QStringLiteral("Hold 25 bar");
    R.Active = Active;
    return R;
}

// Four alarms of three tests: one of each state worth telling apart.
QList<TAlarmListRow> Fixture()
{
    // From oldest to newest the rows are: 7/d at 9:59 (Alarm level, over, not acknowledged); 5/a
    // at 10:00 (Alarm level, active); 6/b at 10:01 (Warning level, acknowledged at 10:05, over);
    // and 5/c at 10:02 (Notice level, active, shelved until 10:33). The default oldest-first order
    // is therefore 7/d, 5/a, 6/b, 5/c.
    TAlarmListRow Acked = Row(6, "b", TAlarmLevel::Warning, At(10, 1), false);
    Acked.Entry.AckBy = QStringLiteral("lab");
    Acked.Entry.AckMs = At(10, 5);
    TAlarmListRow Shelved = Row(5, "c", TAlarmLevel::Notice, At(10, 2), true);
    Shelved.Entry.ShelvedMs = At(10, 3);
    Shelved.Entry.ShelvedUntilMs = At(10, 33);
    Shelved.Entry.ShelvedBy = QStringLiteral("lab");
    Shelved.Entry.ShelveReason = QStringLiteral("sensor re-glued");
    return {Row(5, "a", TAlarmLevel::Alarm, At(10, 0), true), Acked, Shelved,
            Row(7, "d", TAlarmLevel::Alarm, At(9, 59), false)};
}

QStringList Ids(const QList<TAlarmListRow> &Rows)
{
    QStringList Out;
    for (const TAlarmListRow &R : Rows)
        Out << QStringLiteral("%1/%2").arg(R.TestId).arg(R.Entry.RuleId);
    return Out;
}

// Selects the combo entry by its item data rather than by its text. The assertion only returns
// from this helper, but it still fails the test.
void Choose(QComboBox *Box, const QVariant &Data)
{
    const int I = Box->findData(Data);
    ASSERT_GE(I, 0) << Data.toString().toStdString();
    Box->setCurrentIndex(I);
}

struct TViewCase
{
    const char *Name;
    qint64 Test; // 0: all
    int Level;   // -1: all
    TAlarmList::TStateFilter State;
    TAlarmList::TSort Sort;
    QStringList Shown;
};

using TState = TAlarmList::TStateFilter;
using TSort = TAlarmList::TSort;
// Sorting by level puts the Alarm level first (7/d before 5/a, oldest first), then Warning, then
// Notice. "Over" holds the inactive rows 7/d and 6/b. "Not acknowledged" keeps the shelved 5/c,
// because shelving is not acknowledging.
const TViewCase ViewCases[] = {
    {"AllOldestFirst", 0, -1, TState::All, TSort::Oldest, {"7/d", "5/a", "6/b", "5/c"}},
    {"AllNewestFirst", 0, -1, TState::All, TSort::Newest, {"5/c", "6/b", "5/a", "7/d"}},
    {"OneTest", 5, -1, TState::All, TSort::Oldest, {"5/a", "5/c"}},
    {"OneLevelByTest", 0, int(TAlarmLevel::Alarm), TState::All, TSort::Test, {"5/a", "7/d"}},
    {"ByLevelTheOldestFirstWithinOne", 0, -1, TState::All, TSort::Level, {"7/d", "5/a", "6/b", "5/c"}},
    {"NotAcknowledged", 0, -1, TState::Unacknowledged, TSort::Oldest, {"7/d", "5/a", "5/c"}},
    {"Acknowledged", 0, -1, TState::Acknowledged, TSort::Oldest, {"6/b"}},
    {"Shelved", 0, -1, TState::Shelved, TSort::Oldest, {"5/c"}},
    {"Over", 0, -1, TState::Over, TSort::Oldest, {"7/d", "6/b"}},
    {"ActiveOfOneTest", 5, -1, TState::Active, TSort::Newest, {"5/c", "5/a"}},
};

class AlarmListView : public ::testing::TestWithParam<TViewCase>
{
};

} // namespace

TEST_P(AlarmListView, FiltersAndSortsAsChosen)
{
    const TViewCase &C = GetParam();
    TAlarmList List;
    List.SetRows(Fixture());
    Choose(List.cbTest, C.Test);
    Choose(List.cbLevel, C.Level);
    Choose(List.cbState, int(C.State));
    Choose(List.cbSort, int(C.Sort));
    EXPECT_EQ(Ids(List.ShownRows()), C.Shown);
    // An assertion, so the loop below never indexes past the tree's items.
    ASSERT_EQ(List.lvAlarms->topLevelItemCount(), C.Shown.size());
    // Columns 0 and 2 hold the test id and the rule, so each tree row can be compared against the
    // "test/rule" ids.
    for (int I = 0; I < C.Shown.size(); ++I)
        EXPECT_EQ(List.lvAlarms->topLevelItem(I)->text(0) + "/" + List.lvAlarms->topLevelItem(I)->text(2),
                  C.Shown[I]);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlarmListView, ::testing::ValuesIn(ViewCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Each state reads as the person needs it: who acknowledged and when, that it was here, the shelf.
TEST(AlarmList, SaysTheStateWhoAndWhen)
{
    // Column 8 holds the acknowledgement or shelf state, and column 9 says whether the alarm is
    // active or over. The rows come in the default oldest-first order.
    TAlarmList List;
    List.SetRows(Fixture());
    QStringList States;
    for (int I = 0; I < List.lvAlarms->topLevelItemCount(); ++I)
        States << List.lvAlarms->topLevelItem(I)->text(8) + " | " + List.lvAlarms->topLevelItem(I)->text(9);
    EXPECT_EQ(States.join('\n').toStdString(),
              "new | over\nnew | active\nacknowledged here by lab at 2026-12-14 10:05:00 UTC | over\n"
              "shelved here until 2026-12-14 10:33:00 UTC by lab: sensor re-glued | active");
    // Three rows are not acknowledged: 7/d, 5/a and the shelved 5/c.
    EXPECT_EQ(List.lblAlarms->text(), "4 shown of 4, 3 not acknowledged");
}

// New alarms arrive while the person has one selected: the rows are updated in place, the selected
// row stays selected and no other row is selected for them.
TEST(AlarmList, ANewAlarmLeavesTheSelectionWhereItIs)
{
    TAlarmList List;
    List.SetRows(Fixture());
    // Row 1 in the default oldest-first order is 5/a.
    QTreeWidgetItem *Picked = List.lvAlarms->topLevelItem(1); // 5/a
    List.lvAlarms->setCurrentItem(Picked);
    QList<TAlarmListRow> More = Fixture();
    // More[0] is 5/a again, now with a count of 12. The new 8/e at 10:04 sorts last, so 5/a stays
    // at row 1.
    More[0].Entry.Count = 12;
    More << Row(8, "e", TAlarmLevel::Alarm, At(10, 4), true);
    List.SetRows(More);
    ASSERT_EQ(List.lvAlarms->topLevelItemCount(), 5);
    // Comparing pointers shows that the existing item was updated in place and not rebuilt.
    EXPECT_EQ(List.lvAlarms->topLevelItem(1), Picked) << "the same row, not a new one";
    // Column 7 holds the count.
    EXPECT_EQ(Picked->text(7), "12");
    EXPECT_EQ(Ids(List.SelectedRows()), QStringList({"5/a"}));
}

// The three ways to acknowledge act on what they say, and nothing else.
TEST(AlarmList, AcknowledgesTheSelectedAllOfATestOrAllShown)
{
    struct TRow
    {
        const char *Name;
        QList<int> Select; // rows of the list, oldest first
        TState State;
        // A pointer to member, so one loop can click whichever of the three acknowledge buttons a
        // row names.
        QPushButton *TAlarmList::*Button;
        QStringList Acknowledged;
    };
    // Selecting rows 1 and 3 picks 5/a and 5/c. "Of the test" widens 5/a to all of test 5, and row
    // 0 gives test 7's 7/d alone. "Shown" ignores the selection and takes the two rows the "Over"
    // filter leaves.
    const TRow Rows[] = {
        {"selected", {1, 3}, TState::All, &TAlarmList::btnAcknowledge, {"5/a", "5/c"}},
        {"of the test", {1}, TState::All, &TAlarmList::btnAcknowledgeTest, {"5/a", "5/c"}},
        {"of another test", {0}, TState::All, &TAlarmList::btnAcknowledgeTest, {"7/d"}},
        {"shown", {}, TState::Over, &TAlarmList::btnAcknowledgeShown, {"7/d", "6/b"}},
    };
    for (const TRow &R : Rows) {
        SCOPED_TRACE(R.Name);
        TAlarmList List;
        List.SetRows(Fixture());
        Choose(List.cbState, int(R.State));
        for (int I : R.Select)
            List.lvAlarms->topLevelItem(I)->setSelected(true);
        QStringList Acknowledged;
        List.OnAcknowledge = [&](const QList<TAlarmListRow> &Rows) { Acknowledged << Ids(Rows); };
        // A disabled button's click would do nothing, which would otherwise read as a wrong
        // callback result.
        ASSERT_TRUE((List.*R.Button)->isEnabled());
        (List.*R.Button)->click();
        EXPECT_EQ(Acknowledged, R.Acknowledged);
    }
}

// Whoever may not acknowledge sees the reason on each disabled button; Show and CSV stay.
TEST(AlarmList, WhoMayNotAcknowledgeSeesWhy)
{
    TAlarmList List;
    List.SetRows(Fixture());
    // A row is selected, so the disabled buttons can only come from the missing right and not from
    // an empty selection.
    List.lvAlarms->topLevelItem(0)->setSelected(true);
    List.SetMayAcknowledge(false, QStringLiteral("Only a role that may run tests."));
    for (QPushButton *B : {List.btnAcknowledge, List.btnAcknowledgeTest, List.btnAcknowledgeShown}) {
        EXPECT_FALSE(B->isEnabled()) << B->objectName().toStdString();
        EXPECT_EQ(B->toolTip(), "Only a role that may run tests.");
    }
    EXPECT_TRUE(List.btnShow->isEnabled());
    EXPECT_TRUE(List.btnCsv->isEnabled());
}

// The CSV holds the rows shown, in their order, with UTC times; a title that reads as a formula
// is written as text.
TEST(AlarmList, TheCsvHoldsTheRowsShown)
{
    QList<TAlarmListRow> Rows = Fixture();
    // In the CSV, a title beginning with "=" is expected to gain a leading apostrophe and to have
    // its quotes doubled inside a quoted field.
    Rows[0].TestTitle = QStringLiteral("=HYPERLINK(\"x\")");
    TAlarmList List;
    List.SetRows(Rows);
    Choose(List.cbTest, qint64(5));
    const QList<QByteArray> Lines = List.Csv().split('\n');
    // Splitting on '\n' leaves an empty last element after the final line end, which is why two
    // data rows give four parts.
    ASSERT_EQ(Lines.size(), 4) << List.Csv().toStdString(); // header, two rows, the last line end
    EXPECT_TRUE(
        Lines[1].startsWith("5,\"'=HYPERLINK(\"\"x\"\")\",a,alarm,Hold 25 bar,2026-12-14T10:00:00.000Z"))
        << Lines[1].toStdString();
    EXPECT_TRUE(Lines[2].contains(",c,notice,")) << Lines[2].toStdString();
    // The shelved row carries its until time, its reason and a "yes" column among its fields.
    EXPECT_TRUE(Lines[2].contains("2026-12-14T10:33:00.000Z,sensor re-glued,yes,")) << Lines[2].toStdString();
}
