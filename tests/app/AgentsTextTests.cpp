/*
 * Tests the text that names which agents a choice covers: "*" means all, "in:" is followed by
 * comma-separated ids, and anything else counts as none. Reading is lenient about case, spaces and
 * junk ids, while writing always gives the strict form. Tick positions tie the text to the check
 * list that AgentsPicks builds from a directory: position 0 is the "all" entry, and positions 1
 * onward follow the directory's order. The last test chains AgentsTicked into AgentsTextFromTicked
 * to check the round trip.
 */
#include "AgentsText.h"

#include "AgentsTextCases.h"

#include <gtest/gtest.h>

namespace {

// Listed deliberately out of numeric order: what is stored follows the directory.
const QList<TClientAgent> Dir{
    {9, "ACME", "North tank"}, {4, "ACME", ""}, {3, "acme", "Bench"}, {5, "ACME", "Yard"}};

// Each tabled case compares both the all flag and the id list, and streams the input text so a
// failure names its case.
TEST(AgentsText, ReadsLeniently)
{
    for (const TAgentsTextCase &c : AgentsTextCases) {
        const TAgentsChoice choice = ReadAgentsText(QString::fromUtf8(c.Text));
        EXPECT_EQ(choice.All, c.All) << c.Text;
        EXPECT_EQ(choice.Ids, QList<qint32>(c.Ids.begin(), c.Ids.end())) << c.Text;
    }
}

TEST(AgentsText, TheListShowsTheTextAsAPersonReadsIt)
{
    // "3,5" without the "in:" prefix shows as none, and in "IN: 3, x ,5" the non-numeric "x" is
    // dropped while the prefix's case and the spaces are ignored.
    const std::pair<const char *, const char *> cases[] = {
        {"*", "all Ekovars"},    {" * ", "all Ekovars"}, {"in:101,102,103", "101, 102, 103"},
        {"IN: 3, x ,5", "3, 5"}, {"in:7", "7"},          {"in:", "none"},
        {"3,5", "none"},         {"", "none"},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(AgentsShown(text), QString(shown)) << text;
}

TEST(AgentsText, CheckListEntriesFollowTheDirectory)
{
    // Entry 0 is always the all-of-company entry, and each agent follows in directory order; agent
    // 4 has an empty name, so it shows as its bare id.
    EXPECT_EQ(AgentsPicks(Dir), (QStringList{"All Ekovars of the company", "9  -  North tank", "4",
                                             "3  -  Bench", "5  -  Yard"}));
    EXPECT_EQ(AgentsPicks({}), QStringList{"All Ekovars of the company"});
}

TEST(AgentsText, StartingTicks)
{
    // With Dir, id 9 sits at position 1, 4 at 2, 3 at 3 and 5 at 4, so "in:5,9" ticks "1,4" and
    // "IN: 3, x ,5" ticks "3,4".
    const std::pair<const char *, const char *> cases[] = {
        {"*", "0"},        {"IN: 3, x ,5", "3,4"},
        {"in:5,9", "1,4"}, // ascending positions, whatever the stored order
        {"in:7,4", "2"},   // 7 is no longer in the directory: not shown
        {"in:", ""},       {"none", ""},
    };
    for (const auto &[text, ticked] : cases)
        EXPECT_EQ(AgentsTicked(text, Dir), QString(ticked)) << text;
}

TEST(AgentsText, WritesStrictly)
{
    // "4,3" is read as positions 3 and 4, which give ids 3 and 5. In "2,2,99,-1,x" the repeated 2
    // counts once, and 99, -1 and x fall outside the positions and are dropped, which leaves only
    // id 4.
    const std::pair<const char *, const char *> cases[] = {
        {"0", "*"},        {"0,3", "*"},      // all of the company wins over single agents
        {"3,0", "*"},      {"1,2", "in:9,4"}, // directory order, not numeric
        {"4,3", "in:3,5"}, {"", "in:"},       {"2,2,99,-1,x", "in:4"},
    };
    for (const auto &[ticked, text] : cases)
        EXPECT_EQ(AgentsTextFromTicked(ticked, Dir), QString(text)) << ticked;
}

TEST(AgentsText, SavingDropsIdsTheDirectoryNoLongerHolds)
{
    // Ticking drops 7 and gives "2,3", and writing those positions back gives "in:4,3" in
    // directory order.
    EXPECT_EQ(AgentsTextFromTicked(AgentsTicked(" IN: 7 , 4, 3 ", Dir), Dir), QString("in:4,3"));
}

} // namespace
