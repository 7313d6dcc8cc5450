// The channel registry on its own: member order, prefixes, renames, the
// mode letters and the registry's look-ups.
#include "AmbrelTestKit.h"

namespace orv::test {
namespace {

std::string users(const TChannels& channel)
{
    return describe(channel).substr(describe(channel).find("users=") + 6);
}

TEST(AmbrelChannels, NamesAreOrderedOperatorsVoicedThenTheRestByName)
{
    TChannels channel;
    channel.AddNames("@c +b a d");
    EXPECT_EQ(users(channel), "@c,+b,a,d");

    channel.AddNames("Zed,,@Alpha  +@both");       // commas, doubled blanks; one prefix byte only
    EXPECT_EQ(users(channel), "@Alpha,@c,+@both,+b,a,d,Zed");

    channel.AddUser("@Op2");
    channel.AddUser("bravo");
    EXPECT_EQ(users(channel), "@Alpha,@c,@Op2,+@both,+b,a,bravo,d,Zed");
}

TEST(AmbrelChannels, NamesThatDifferInCaseStandTogether)
{
    TChannels channel;
    channel.AddNames("bob x Bob a BOB");
    const std::string order = users(channel);
    EXPECT_EQ(order.substr(0, 2), "a,");
    EXPECT_EQ(order.substr(order.size() - 2), ",x");
    EXPECT_EQ(channel.Users().size(), 5u);
}

TEST(AmbrelChannels, RemoveHasAndRenameMatchTheExactName)
{
    TChannels channel;
    channel.AddNames("@a b c");
    channel.AddUser("b");                           // a second join of the same nick
    EXPECT_TRUE(channel.HasUser("a"));
    EXPECT_FALSE(channel.HasUser("@a"));
    EXPECT_FALSE(channel.HasUser("A"));

    channel.RemoveUser("@a");                       // one prefix byte is dropped
    channel.RemoveUser("b");                        // every user of the name goes
    channel.RemoveUser("C");                        // no exact match: nothing
    EXPECT_EQ(users(channel), "c");

    channel.AddNames("m +z");
    channel.RenameUser("c", "zz");
    channel.RenameUser("z", "a");                   // keeps the voice, moves by the new name
    EXPECT_EQ(users(channel), "+a,m,zz");
    channel.RenameUser("nobody", "x");
    EXPECT_EQ(users(channel), "+a,m,zz");
}

// The server answers every NAMES query with the whole list again: known
// members are renewed, not doubled, so a later rename leaves no trace of
// the old name.
TEST(AmbrelChannels, ARepeatedNamesReplyRenewsTheMembers)
{
    TChannels channel;
    channel.AddNames("@Alice Bob b");
    channel.AddNames("Alice +Bob b b Carol");
    EXPECT_EQ(users(channel), "+Bob,Alice,b,Carol");
    channel.RenameUser("Bob", "Bobby");
    EXPECT_FALSE(channel.HasUser("Bob"));
    EXPECT_EQ(users(channel), "+Bobby,Alice,b,Carol");
}

TEST(AmbrelChannels, UserModesTakeOneWordPerOperatorOrVoiceLetter)
{
    struct Case {
        std::string names, modes, arguments, result;
    };
    const Case cases[] = {
        {"x m y z", "+ov", "x y", "@x,+y,m,z"},
        {"@x m y z", "+b-o", "m x", "@x,m,y,z"},       // the ban letter takes no word here
        {"x m y z", "+o", "X", "@x,m,y,z"},            // the flag matches without case
        {"x m y z", "+v-v", "y y", "m,x,y,z"},
        {"x m y z", "o", "z", "@z,m,x,y"},             // no sign yet: adding
        {"x m y z", "+oo", "m", "@m,x,y,z"},           // a missing word changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes + " " + c.arguments);
        TChannels channel;
        channel.AddNames(c.names);
        channel.ApplyUserModes(c.modes, c.arguments);
        EXPECT_EQ(users(channel), c.result);
    }
}

TEST(AmbrelChannels, ChannelModesSetAndClearKeyAndLimit)
{
    TChannels channel;
    channel.ApplyChannelModes("+kl", "k1 25");
    EXPECT_EQ(channel.Key(), "k1");
    EXPECT_EQ(channel.Limit(), 25);
    channel.ApplyChannelModes("-k", "");
    EXPECT_EQ(channel.Key(), "");
    EXPECT_EQ(channel.Limit(), 25);
    channel.ApplyChannelModes("+mt-l", "");
    EXPECT_EQ(channel.Limit(), 0);

    // A limit that is no number stops at that letter: what came before it
    // stays applied, what follows does not.
    EXPECT_THROW(channel.ApplyChannelModes("+klk", "k2 many k3"), EConvertError);
    EXPECT_EQ(channel.Key(), "k2");
    EXPECT_EQ(channel.Limit(), 0);
}

TEST(AmbrelChannels, RegistryFindsTheFirstEntryWithoutCaseAndKeepsDuplicates)
{
    TChannelRegistry registry;
    registry.Append("#Chan").SetTopic("old");
    registry.Append("#other");
    registry.Append("#chan").SetTopic("new");
    EXPECT_EQ(registry.Count(), 3u);
    EXPECT_EQ(registry.Entries()[2].second->Index(), 3);

    ASSERT_NE(registry.Find("#CHAN"), nullptr);
    EXPECT_EQ(registry.Find("#CHAN")->Topic(), "old");
    ASSERT_NE(registry.FindExact("#chan"), nullptr);
    EXPECT_EQ(registry.FindExact("#chan")->Topic(), "new");
    EXPECT_EQ(registry.FindExact("#CHAN"), nullptr);

    registry.Remove("#chan");                       // the first match goes
    ASSERT_NE(registry.Find("#chan"), nullptr);
    EXPECT_EQ(registry.Find("#chan")->Topic(), "new");
    registry.Remove("#nothing");
    EXPECT_EQ(registry.Count(), 2u);
}

} // namespace
} // namespace orv::test
