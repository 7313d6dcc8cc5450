// The page registry: look-up by exact bytes among plain channel pages only,
// new pages appended unselected, nick changes on every channel page.
#include "ViewsTestKit.h"

#include "views/channellist.h"
#include "views/quizpanel.h"

#include <gtest/gtest.h>

namespace orv::test {
namespace {

TEST(Registry, FindsPlainChannelPagesByExactName)
{
    PageFixture f;
    // Tab order here is Status, a channel list, "#a" and "#b". A quiz panel is then put in front
    // and renamed "#a", so look-up must skip it and the channel list despite their tab texts.
    TChannel* status = f.registry.NewChannel("Status");
    new TChannelList(&f.owner, &f.pages, &f.engine);
    TChannel* a = f.registry.NewChannel("#a");
    TChannel* b = f.registry.NewChannel("#b");
    auto* quiz = new TQuizzPanel(&f.owner);
    f.pages.insertTab(0, quiz, "#q");
    f.pages.setTabText(0, "#a");

    EXPECT_EQ(f.pages.currentWidget(), status) << "new pages are not selected";
    // Matching is exact and case-sensitive: "#B" and "status" miss, and so does an empty name.
    const std::pair<const char*, TChannel*> cases[] = {
        {"#b", b}, {"#B", nullptr}, {"#a", a}, {"Channel", nullptr}, {"Status", status}, {"status", nullptr},
        {"", nullptr},
    };
    for (const auto& [name, page] : cases)
        EXPECT_EQ(f.registry.FindChannel(name), page) << name;
    // A second page of a name is found only after the first.
    TChannel* second = f.registry.NewChannel("#a");
    EXPECT_EQ(f.pages.indexOf(second), f.pages.count() - 1);
    EXPECT_EQ(f.registry.FindChannel("#a"), a);
}

TEST(Registry, NickChangeRenamesAndPrintsOnlyWhereTheNickIsListed)
{
    PageFixture f;
    TChannel* withBob = f.registry.NewChannel("#a");
    TChannel* without = f.registry.NewChannel("#b");
    // bob's caption later shows "@rob", while bobby is not renamed: a nick that only starts with
    // the old nick does not match.
    withBob->AddNick("bob", 1);
    without->AddNick("bobby", 0);
    f.registry.NickChanged("bob", "rob");
    EXPECT_EQ(withBob->NickList().CaptionAt(0), "@rob");
    EXPECT_EQ(withBob->MessagePane()->LineCount(), 1);
    // The eight characters skipped are the "[hh:mm] " stamp.
    EXPECT_EQ(LastLine(*withBob->MessagePane()).substr(8), "* bob is now known as rob");
    EXPECT_EQ(without->NickList().CaptionAt(0), "bobby");
    EXPECT_EQ(without->MessagePane()->LineCount(), 0);
}

TEST(Registry, IgnoreCallsReachTheChatControlsList)
{
    PageFixture f;
    // The registry passes these calls to the fixture's case-insensitive list, so any letter case
    // adds and removes the same nick.
    f.registry.AddIgnore("Spammer");
    EXPECT_TRUE(f.registry.IsIgnored("spammer"));
    f.registry.RemoveIgnore("SPAMMER");
    EXPECT_FALSE(f.registry.IsIgnored("spammer"));
    // A control built without an ignore list keeps nothing that AddIgnore is given.
    TChannelControl withoutList(&f.pages, &f.owner, nullptr, nullptr);
    withoutList.AddIgnore("x");
    EXPECT_FALSE(withoutList.IsIgnored("x"));
}

} // namespace
} // namespace orv::test
