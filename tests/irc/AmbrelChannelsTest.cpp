// The channel registry on its own: member order, prefixes, renames, the
// mode letters and the registry's look-ups.
#include "AmbrelTestKit.h"

#include <unordered_map>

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

    channel.AddUser("@");                           // a mark alone: an operator of no name
    channel.AddUser(std::string_view());            // no name at all, as a line without a prefix gives
    EXPECT_TRUE(channel.HasUser(""));
    EXPECT_EQ(users(channel), "@,+a,,m,zz");
    channel.RemoveUser("");
    EXPECT_EQ(users(channel), "+a,m,zz");

    for (int i = 0; i < 10; ++i)                    // many joins of one nick, all removed at once
        channel.AddUser(i % 3 ? "dup" : "@dup");
    channel.RemoveUser("dup");
    EXPECT_FALSE(channel.HasUser("dup"));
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

// A plain model of a channel: a list in the order of adding, sorted by
// CompareUsers (ties in the order of adding) when read; a look-up takes,
// of the matching users, the lowest rank and of equal ranks the one added
// last, and a changed user counts as added anew.
class ModelChannel {
public:
    void Add(std::string_view item)
    {
        TUser user;
        if (!item.empty() && (item.front() == '@' || item.front() == '+')) {
            user.IsOp = item.front() == '@';
            user.IsVoice = item.front() == '+';
            item.remove_prefix(1);
        }
        user.Name = std::string(item);
        users_.push_back(user);
    }
    void AddNames(std::string_view item)
    {
        TUser user;
        const std::size_t mark = !item.empty() && (item.front() == '@' || item.front() == '+') ? 1 : 0;
        user.IsOp = mark && item.front() == '@';
        user.IsVoice = mark && item.front() == '+';
        user.Name = std::string(item.substr(mark));
        const auto known = Find(user.Name, false);
        if (known == users_.end())
            users_.push_back(user);
        else if (known->IsOp != user.IsOp || known->IsVoice != user.IsVoice)
            Renew(known, [&](TUser& u) { u = user; });
    }
    void Remove(std::string_view nick)
    {
        if (!nick.empty() && (nick.front() == '+' || nick.front() == '@'))
            nick.remove_prefix(1);
        std::erase_if(users_, [&](const TUser& u) { return u.Name == nick; });
    }
    bool Has(std::string_view nick) const
    {
        return std::any_of(users_.begin(), users_.end(), [&](const TUser& u) { return u.Name == nick; });
    }
    void Rename(std::string_view from, std::string_view to)
    {
        if (const auto known = Find(from, false); known != users_.end())
            Renew(known, [&](TUser& u) { u.Name = std::string(to); });
    }
    void Flag(std::string_view nick, char letter, bool on)
    {
        if (const auto known = Find(nick, true); known != users_.end())
            Renew(known, [&](TUser& u) { (letter == 'o' ? u.IsOp : u.IsVoice) = on; });
    }
    std::string Describe() const
    {
        std::vector<TUser> sorted = users_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const TUser& a, const TUser& b) { return CompareUsers(a, b) < 0; });
        std::string out;
        for (const TUser& u : sorted)
            out += (out.empty() ? "" : ",") + std::string(u.IsOp ? "@" : u.IsVoice ? "+" : "") + u.Name;
        return out;
    }

private:
    static int Rank(const TUser& u) { return u.IsOp ? 1 : u.IsVoice ? 2 : 3; }
    std::vector<TUser>::iterator Find(std::string_view nick, bool noCase)
    {
        auto found = users_.end();
        for (auto it = users_.begin(); it != users_.end(); ++it) {
            const bool match = noCase ? SameTextAscii(it->Name, nick) : it->Name == nick;
            if (match && (found == users_.end() || Rank(*it) <= Rank(*found)))
                found = it;
        }
        return found;
    }
    template <class Change>
    void Renew(std::vector<TUser>::iterator at, Change change)
    {
        TUser user = *at;
        users_.erase(at);
        change(user);
        users_.push_back(user);
    }
    std::vector<TUser> users_;
};

// Joins, NAMES items, parts, renames and mode changes on a small pool of
// names (so that duplicates and names differing in case are common), with
// the list read at random moments: the channel must list what the model
// lists each time, however the changes fall between reads.
TEST(AmbrelChannels, ListsTheSameAsAPlainModelWhateverTheReadsInBetween)
{
    const std::vector<std::string> pool = {"a", "A", "b", "bob", "Bob", "BOB", "carol", "d", "e", "zed",
                                           "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "long_nick_name_1",
                                           "long_nick_name_2", "m", "n", "o", "p"};
    const char* marks[] = {"", "", "", "@", "+"};
    std::uint32_t state = 12345;
    auto next = [&](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    TChannels channel;
    ModelChannel model;
    for (int step = 0; step < 20000; ++step) {
        const std::string nick = pool[next(static_cast<std::uint32_t>(pool.size()))];
        const std::string item = marks[next(5)] + nick;
        switch (next(8)) {
        case 0: case 1:
            channel.AddUser(item);
            model.Add(item);
            break;
        case 2: {
            // A reply line of a few items, whose separators fall at every
            // offset of the scan's eight-byte words.
            const char* separators[] = {" ", ",", "  ", ", "};
            std::string text = item;
            model.AddNames(item);
            for (std::uint32_t more = next(6); more > 0; --more) {
                const std::string other = marks[next(5)] + pool[next(static_cast<std::uint32_t>(pool.size()))];
                text += separators[next(4)] + other;
                model.AddNames(other);
            }
            channel.AddNames(text);
            break;
        }
        case 3: case 4:
            channel.RemoveUser(item);
            model.Remove(item);
            break;
        case 5: {
            const std::string to = pool[next(static_cast<std::uint32_t>(pool.size()))];
            channel.RenameUser(nick, to);
            model.Rename(nick, to);
            break;
        }
        case 6: {
            const char letter = next(2) ? 'o' : 'v';
            const bool on = next(2);
            channel.SetUserFlag(nick, letter, on);
            model.Flag(nick, letter, on);
            break;
        }
        default:
            ASSERT_EQ(channel.HasUser(nick), model.Has(nick)) << "step " << step;
            break;
        }
        // Reads now and then, sometimes after long runs of changes.
        if (next(step % 2000 < 1000 ? 3 : 200) == 0) {
            ASSERT_EQ(users(channel), model.Describe()) << "step " << step;
        }
    }
    EXPECT_EQ(users(channel), model.Describe());
}

// A reply larger than what the channel keeps back before placing it (the
// largest channels run to tens of thousands of names), sent line by line as
// a server does, then sent again with other marks: every name is listed
// once, in order, with the second reply's marks.
TEST(AmbrelChannels, AVeryLargeReplyListsEveryNameOnceWithTheLatestMarks)
{
    constexpr int count = 40000;
    const auto name = [](int i) { return "member" + std::to_string(i) + (i % 7 ? "" : "_with_a_long_tail"); };
    const auto reply = [&](TChannels& channel, const char* mark) {
        std::string line;
        for (int i = 0; i < count; ++i) {
            line += (i % 5 ? "" : mark) + name(i) + " ";
            if (line.size() > 400) {
                channel.AddNames(line);
                line.clear();
            }
        }
        channel.AddNames(line);
    };
    TChannels channel;
    reply(channel, "+");
    ASSERT_EQ(channel.Users().size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(channel.HasUser(name(0)));
    EXPECT_TRUE(channel.HasUser(name(count - 1)));
    EXPECT_TRUE(channel.Users().front().IsVoice);

    reply(channel, "@");
    const TChannels::UserList& users = channel.Users();
    ASSERT_EQ(users.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(std::is_sorted(users.begin(), users.end(),
                               [](const TUser& a, const TUser& b) { return CompareUsers(a, b) < 0; }));
    EXPECT_EQ(std::count_if(users.begin(), users.end(), [](const TUser& u) { return u.IsOp; }), count / 5);
    EXPECT_EQ(std::count_if(users.begin(), users.end(), [](const TUser& u) { return u.IsVoice; }), 0);
    for (int i = 0; i < count; i += 997)
        EXPECT_TRUE(channel.HasUser(name(i))) << name(i);

    // A reply that names one nick over and over is one member.
    TChannels repeated;
    std::string same;
    for (int i = 0; i < 100; ++i)
        same += "@same ";
    for (int i = 0; i < 1000; ++i)
        repeated.AddNames(same);
    ASSERT_EQ(repeated.Users().size(), 1u);
    EXPECT_TRUE(repeated.Users().front().IsOp);
}

// Names are hashed, compared and copied in pieces that overlap in ways
// that depend on their length: for every length and every position, two
// names that differ in that one byte are two members, and their hashes
// differ (a byte the hash left out would make them agree every time; two
// hashes agreeing by chance here is a matter of one in millions).
TEST(AmbrelChannels, NamesThatDifferInAnyOneByteAreDifferentMembers)
{
    for (std::size_t length = 1; length <= 24; ++length) {
        TChannels channel;
        const std::string base(length, 'a');
        channel.AddUser(base);
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = base;
            other[at] = 'b';
            channel.AddUser(other);
            EXPECT_NE(TChannels::NickKey(base).Hash, TChannels::NickKey(other).Hash) << "length " << length << ", byte " << at;
        }
        ASSERT_EQ(channel.Users().size(), length + 1) << "length " << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = base;
            other[at] = 'b';
            channel.RemoveQuitter(other);
            ASSERT_TRUE(channel.HasUser(base)) << "length " << length << ", byte " << at;
            ASSERT_FALSE(channel.HasUser(other)) << "length " << length << ", byte " << at;
        }
        EXPECT_EQ(users(channel), base) << "length " << length;
    }
}

// A server may list one nick many times (a JOIN repeated without a PART);
// the namesakes share one index entry, and removing, re-marking or
// renaming single ones among them, with later members taking the places
// of removed ones, keeps every one of them findable.
TEST(AmbrelChannels, ManyMembersOfOneNameStayInStepWithTheModel)
{
    TChannels channel;
    ModelChannel model;
    for (int i = 0; i < 3000; ++i) {
        const std::string item = i % 3 == 0 ? "dup" : (i % 3 == 1 ? "+dup" : "u" + std::to_string(i));
        channel.AddUser(item);
        model.Add(item);
    }
    ASSERT_EQ(users(channel), model.Describe());
    for (int i = 0; i < 50; ++i) {
        channel.SetUserFlag("DUP", 'o', i % 2 == 0);
        model.Flag("DUP", 'o', i % 2 == 0);
        channel.RemoveUser("u" + std::to_string(3 * i + 2));
        model.Remove("u" + std::to_string(3 * i + 2));
    }
    channel.RenameUser("dup", "solo");
    model.Rename("dup", "solo");
    ASSERT_EQ(users(channel), model.Describe());
    EXPECT_TRUE(channel.HasUser("solo"));
    channel.RemoveUser("@dup");
    model.Remove("@dup");
    EXPECT_FALSE(channel.HasUser("dup"));
    EXPECT_EQ(users(channel), model.Describe());
}

// Two different names of one length whose hashes agree, found by trying
// names until two collide (about 80,000 tries are expected).  They share
// their first bytes and differ only in the last ones.
std::pair<std::string, std::string> CollidingNames()
{
    std::unordered_map<std::uint32_t, std::string> seen;
    for (int i = 0; i < 2000000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "collide%07d", i);
        const auto [at, added] = seen.emplace(TChannels::NickKey(name).Hash, name);
        if (!added)
            return {at->second, name};
    }
    return {};
}

// A large channel, so that the members spread over a big table whose probes
// wrap around its end, with names at and past the length kept inside the
// table, and two different names of one hash: after every kind of change
// the channel lists what the model lists.
TEST(AmbrelChannels, ALargeChannelOfLongAndCollidingNamesStaysInStepWithTheModel)
{
    const auto [first, second] = CollidingNames();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(TChannels::NickKey(first).Hash, TChannels::NickKey(second).Hash);
    std::vector<std::string> pool = {first, second, "a", "fourteen_bytes", "fifteen__bytes", "FOURTEEN_BYTES"};
    for (int i = 0; i < 1500; ++i)
        pool.push_back((i % 3 ? "n" : "a_name_too_long_to_stay_inline_") + std::to_string(i));
    std::uint32_t state = 777;
    auto next = [&](std::size_t below) {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::size_t>((state >> 8) % below);
    };
    // The colliding names and the edge lengths come up far more often than
    // the rest.
    auto pick = [&]() -> const std::string& { return pool[next(3) ? next(6) : next(pool.size())]; };
    TChannels channel;
    ModelChannel model;
    for (const std::string& name : pool) {
        channel.AddUser(name);
        model.Add(name);
    }
    ASSERT_EQ(users(channel), model.Describe());
    for (int step = 0; step < 6000; ++step) {
        const std::string& nick = step % 2 ? pool[next(pool.size())] : pick();
        switch (next(6)) {
        case 0:
            channel.AddUser(nick);
            model.Add(nick);
            break;
        case 1:
            channel.AddNames("+" + nick);
            model.AddNames("+" + nick);
            break;
        case 2: case 3:
            channel.RemoveUser(nick);
            model.Remove(nick);
            break;
        case 4: {
            const std::string& to = pick();
            channel.RenameUser(nick, to);
            model.Rename(nick, to);
            break;
        }
        default: {
            const bool on = next(2) == 0;
            channel.SetUserFlag(nick, 'o', on);
            model.Flag(nick, 'o', on);
            break;
        }
        }
        ASSERT_EQ(channel.HasUser(first), model.Has(first)) << "step " << step;
        ASSERT_EQ(channel.HasUser(second), model.Has(second)) << "step " << step;
        if (step % 500 == 499) {
            ASSERT_EQ(users(channel), model.Describe()) << "step " << step;
        }
    }
}

// A channel kept as full as its table allows while members come and go for
// a long time, as on a busy network: members leaving from crowded parts of
// the table leave marks that probes must pass, and these must neither fill
// the table (every look-up would then search for ever) nor hide anyone.
TEST(AmbrelChannels, MembersComingAndGoingForLongInAFullTableStayFindable)
{
    constexpr int members = 1500;
    std::vector<std::string> present;
    TChannels channel;
    for (int i = 0; i < members; ++i) {
        present.push_back("m" + std::to_string(i));
        channel.AddUser(present.back());
    }
    std::uint32_t state = 4242;
    auto next = [&](std::size_t below) {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::size_t>((state >> 8) % below);
    };
    std::string lastGone;
    for (int step = 0; step < 200000; ++step) {
        std::string& leaving = present[next(present.size())];
        channel.RemoveQuitter(leaving);
        lastGone = std::exchange(leaving, "n" + std::to_string(step));
        channel.AddUser(leaving);
        if (step % 997 == 0) {
            ASSERT_FALSE(channel.HasUser(lastGone)) << "step " << step;
            ASSERT_TRUE(channel.HasUser(leaving)) << "step " << step;
            ASSERT_TRUE(channel.HasUser(present[next(present.size())])) << "step " << step;
        }
    }
    std::vector<std::string> listed;
    for (const TUser& user : channel.Users())
        listed.push_back(user.Name);
    std::sort(listed.begin(), listed.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(listed, present);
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
    // The entries after a removed one are still found under their names.
    ASSERT_NE(registry.Find("#OTHER"), nullptr);
    EXPECT_EQ(registry.Find("#OTHER")->Name(), "#other");

    // "@" and "`" differ in the bit that tells letters' cases apart, but
    // they are no letters: the names are different.
    registry.Append("#a`");
    EXPECT_EQ(registry.Find("#a@"), nullptr);
    ASSERT_NE(registry.Find("#A`"), nullptr);
    EXPECT_EQ(registry.Find("#A`")->Name(), "#a`");

    registry.Clear();
    EXPECT_EQ(registry.Find("#other"), nullptr);
    registry.Append("#again");
    ASSERT_NE(registry.Find("#AGAIN"), nullptr);
    EXPECT_EQ(registry.Find("#AGAIN")->Index(), 1);
}

} // namespace
} // namespace orv::test
