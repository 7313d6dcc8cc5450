// The nick list: captions, order, look-ups by exact bytes, and that the
// incrementally kept order always equals a full sort of the captions.
#include "views/nicklist.h"

#include <QCollator>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

std::vector<std::string> Captions(const TNickList& list)
{
    std::vector<std::string> captions;
    for (int row = 0; row < list.Count(); ++row)
        captions.push_back(list.CaptionAt(row));
    return captions;
}

TEST(NickList, CaptionFollowsEveryFlagChange)
{
    struct Step {
        const char* what;
        std::function<void(TNickList&)> change;
        const char* caption;
    };
    const auto set = [](bool views::TUser::*flag, bool value) {
        return [flag, value](TNickList& list) { list.Change("bob", [&](views::TUser& u) { u.*flag = value; }); };
    };
    TNickList list;
    list.Add("bob", TNickList::nkOperator);
    const Step steps[] = {
        {"added as operator", [](TNickList&) {}, "@bob"},
        {"voice keeps @", set(&views::TUser::HasVoice, true), "@bob"},
        {"op cleared, voice shows", set(&views::TUser::IsOp, false), "+bob"},
        {"op again", set(&views::TUser::IsOp, true), "@bob"},
        {"voice cleared on an operator keeps @", set(&views::TUser::HasVoice, false), "@bob"},
        {"op cleared", set(&views::TUser::IsOp, false), "bob"},
    };
    for (const Step& step : steps) {
        step.change(list);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.CaptionAt(0), step.caption) << step.what;
    }
    list.Add("vic", TNickList::nkVoiced);
    EXPECT_EQ(list.Find("vic")->Caption(), "+vic");
}

TEST(NickList, SortsByCaptionWithPrefixesAndLooksUpExactBytes)
{
    TNickList list;
    for (const auto& [nick, kind] : std::vector<std::pair<std::string, int>>{
             {"zed", 0}, {"Bob", 0}, {"alice", 0}, {"op", 1}, {"voice", 2}, {"carl", 1}})
        list.Add(nick, kind);
    // Operators, then voiced users, then the rest; letter case does not
    // split the alphabet in two.
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"@carl", "@op", "+voice", "alice", "Bob", "zed"}));

    EXPECT_EQ(list.Find("bob"), nullptr);
    ASSERT_NE(list.Find("Bob"), nullptr);
    EXPECT_EQ(list.FindNoCase("BOB").size(), 1u);
    EXPECT_EQ(list.Remove("nobody"), 0);

    // Removing from the middle leaves every other entry in place.
    EXPECT_EQ(list.Remove("voice"), 1);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"@carl", "@op", "alice", "Bob", "zed"}));
}

TEST(NickList, DuplicatesAreAllChangedAndAllRemoved)
{
    TNickList list;
    list.Add("ann", TNickList::nkPlain);
    list.Add("ann", TNickList::nkVoiced);
    list.Add("bea", TNickList::nkPlain);
    // The last in list order: the plain "ann" sorts after "+ann".
    EXPECT_EQ(list.Find("ann"), list.At(1));
    const auto renamed = list.Change("ann", [](views::TUser& u) { u.Nick = "zoe"; });
    EXPECT_EQ(renamed.size(), 2u);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"+zoe", "bea", "zoe"}));
    EXPECT_EQ(list.Find("ann"), nullptr);
    EXPECT_EQ(list.Remove("zoe"), 2);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"bea"}));
}

// Random joins, parts, modes and renames against a list that is sorted from
// scratch after every step: the rows, the look-ups and the model's row
// count must always agree with it.
TEST(NickList, IncrementalOrderMatchesAFullSort)
{
    TNickList list;
    std::mt19937 random(42);
    const std::vector<std::string> nicks = {"a", "B", "c", "Dan", "dan", "eve", "_x", "[y]", "\xC3\xA9mile", "Zed"};
    const auto pick = [&] { return nicks[random() % nicks.size()]; };
    QCollator collator;
    for (int step = 0; step < 600; ++step) {
        const std::string nick = pick();
        switch (random() % 6) {
        case 0:
        case 1:
            list.Add(nick, int(random() % 3));
            break;
        case 2:
            list.Remove(nick);
            break;
        case 3:
            list.Change(nick, [](views::TUser& u) { u.IsOp = !u.IsOp; });
            break;
        case 4:
            list.Change(nick, [](views::TUser& u) { u.HasVoice = !u.HasVoice; });
            break;
        default:
            list.Change(nick, [&](views::TUser& u) { u.Nick = pick(); });
            break;
        }
        std::vector<std::string> sorted = Captions(list);
        std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
            return collator.compare(QString::fromUtf8(a), QString::fromUtf8(b)) < 0;
        });
        ASSERT_EQ(Captions(list), sorted) << "step " << step;
        ASSERT_EQ(list.rowCount(), list.Count());
        for (int row = 0; row < list.Count(); ++row) {
            ASSERT_EQ(list.RowOf(list.At(row)), row);
            const auto same = list.FindAll(list.At(row)->Nick);
            ASSERT_NE(std::find(same.begin(), same.end(), list.At(row)), same.end());
        }
    }
}

} // namespace
} // namespace orv
