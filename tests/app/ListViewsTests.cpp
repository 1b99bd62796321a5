// The lists' in-place reload: rows that stay keep their items, and with them the selection, the current
// row and the scroll position; an unchanged list announces no change.
#include "ListViews.h"

#include <QAbstractItemModel>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>

namespace {

// Both list columns used by every test here; the reloads below change only the second column's
// text, and Texts reads both.
const QList<TListColumn> Columns = {{"Key", 60, false, ""}, {"Value", 60, true, ""}};

// Flattens the list to one "key=value" string per top-level row in display order, so a single
// comparison checks row order and both cells; for example, rows a/1 and c/2 give {"a=1", "c=2"}.
QStringList Texts(const QTreeWidget &List)
{
    QStringList Out;
    for (int I = 0; I < List.topLevelItemCount(); ++I)
        Out << List.topLevelItem(I)->text(0) + "=" + List.topLevelItem(I)->text(1);
    return Out;
}

// Each row shows its key and a value; Values overrides the value of some keys.
void Sync(QTreeWidget &List, const QStringList &Keys, const std::map<QString, QString> &Values = {})
{
    // SyncListRows gets the whole key list and calls the fill callback with a row and its index
    // into Keys; a key missing from Values gets "1", so reloading the same keys without Values
    // writes the same texts as before.
    SyncListRows(&List, Columns, Keys, [&](QTreeWidgetItem *Row, int Index) {
        const auto Found = Values.find(Keys[Index]);
        SetRowTexts(Row, {Keys[Index], Found == Values.end() ? QStringLiteral("1") : Found->second});
    });
}

// One reload scenario: the keys before and after, the row selected before, the values that change,
// and the selection and count of changed cells expected afterwards.
struct TSyncCase
{
    const char *Name;
    QStringList Before;
    QString Selected; // selected before the reload
    QStringList After;
    std::map<QString, QString> Values; // changed values in the reload
    QString SelectedAfter;             // empty: nothing selected
    int Changes;                       // cells announced as changed
};

class SyncListRowsTest : public testing::TestWithParam<TSyncCase>
{
};

TEST_P(SyncListRowsTest, KeepsTheRowsThatStay)
{
    const TSyncCase &C = GetParam();
    std::unique_ptr<QTreeWidget> List(NewListView(nullptr, Columns));
    Sync(*List, C.Before);
    // Records which item held each key before the reload, so item identity can be compared
    // afterwards; with a repeated key the later row overwrites the earlier one.
    std::map<QString, QTreeWidgetItem *> ItemOf;
    for (int I = 0; I < List->topLevelItemCount(); ++I)
        ItemOf[List->topLevelItem(I)->text(0)] = List->topLevelItem(I);
    if (!C.Selected.isEmpty())
        List->setCurrentItem(ItemOf.at(C.Selected));

    // Connected only after the first Sync, so the initial fill is not counted. Each dataChanged
    // covers a rectangle of rows times columns; a single cell (From equals To) adds 1.
    int Changes = 0;
    QObject::connect(List->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &From, const QModelIndex &To) {
                         Changes += (To.row() - From.row() + 1) * (To.column() - From.column() + 1);
                     });
    Sync(*List, C.After, C.Values);

    QStringList Want;
    for (const QString &K : C.After)
        Want << K + "=" + (C.Values.count(K) ? C.Values.at(K) : QStringLiteral("1"));
    EXPECT_EQ(Texts(*List), Want);
    for (int I = 0; I < List->topLevelItemCount(); ++I) {
        const QString Key = List->topLevelItem(I)->text(0);
        // Only keys that occurred exactly once before are checked, because a repeated key such as
        // "a","a" cannot be tied to one old item.
        if (C.Before.count(Key) == 1) {
            EXPECT_EQ(List->topLevelItem(I), ItemOf.at(Key)) << Key.toStdString() << " was made anew";
        }
    }
    const QList<QTreeWidgetItem *> Selected = List->selectedItems();
    if (C.SelectedAfter.isEmpty()) {
        EXPECT_TRUE(Selected.isEmpty());
    } else {
        // ASSERT stops the test here so that Selected[0] below is never read from an empty list.
        ASSERT_EQ(Selected.size(), 1);
        EXPECT_EQ(Selected[0]->text(0), C.SelectedAfter);
        EXPECT_EQ(List->currentItem(), Selected[0]);
    }
    // In the "rows added and removed" case, the new rows x and y count 2 cells each, giving 4.
    // Reordering or removing rows counts nothing.
    EXPECT_EQ(Changes, C.Changes);
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, SyncListRowsTest,
    testing::Values(TSyncCase{"unchanged", {"a", "b", "c"}, "b", {"a", "b", "c"}, {}, "b", 0},
                    TSyncCase{
                        "one value changed", {"a", "b", "c"}, "b", {"a", "b", "c"}, {{"c", "2"}}, "b", 1},
                    TSyncCase{"rows added and removed around the selection",
                              {"a", "b", "c"},
                              "c",
                              {"x", "a", "c", "y"},
                              {},
                              "c",
                              4},
                    TSyncCase{"reordered", {"a", "b", "c"}, "a", {"c", "b", "a"}, {}, "a", 0},
                    TSyncCase{"the selected row removed", {"a", "b", "c"}, "b", {"a", "c"}, {}, "", 0},
                    TSyncCase{"emptied", {"a", "b"}, "a", {}, {}, "", 0},
                    TSyncCase{"a repeated key", {"a", "a"}, "", {"a", "a", "b"}, {}, "", 2}),
    [](const testing::TestParamInfo<TSyncCase> &Info) {
        // Parameter names may only hold letters, digits and underscores, so every other character
        // becomes '_'; for example, "one value changed" becomes "one_value_changed".
        std::string Name;
        for (const char *P = Info.param.Name; *P; ++P)
            Name += std::isalnum(static_cast<unsigned char>(*P)) ? *P : '_';
        return Name;
    });

TEST(SyncListRows, KeepsTheScrollPosition)
{
    std::unique_ptr<QTreeWidget> List(NewListView(nullptr, Columns));
    // Sized and shown so that 200 rows overflow the view and the vertical scroll bar gets a range;
    // otherwise its value would stay 0 and ASSERT_GT would fail.
    List->resize(200, 120);
    List->show();
    QStringList Keys;
    for (int I = 0; I < 200; ++I)
        Keys << QString::number(I);
    Sync(*List, Keys);
    List->scrollToItem(List->topLevelItem(120), QAbstractItemView::PositionAtTop);
    const int Scrolled = List->verticalScrollBar()->value();
    ASSERT_GT(Scrolled, 0);

    // The reload appends a row at the end, removes the row at index 150 and changes key "130". All
    // of these lie below row 120 at the top, so the scroll value must not move.
    Keys << "new";
    Keys.removeAt(150);
    Sync(*List, Keys, {{"130", "2"}});
    EXPECT_EQ(List->verticalScrollBar()->value(), Scrolled);
    // Index 130 still holds key "130" because the removal at 150 is below it, so this reads the
    // changed value.
    EXPECT_EQ(List->topLevelItem(130)->text(1), "2");
}

} // namespace
