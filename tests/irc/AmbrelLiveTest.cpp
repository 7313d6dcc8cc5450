// The engine against a real IRC server: a private ngircd on a free loopback
// port.  Two engines (and where simpler a raw client) meet on it; after each
// step the test compares the events each engine raised and its registry.
#include "AmbrelTestKit.h"

#include "support/IrcServer.h"

namespace orv::test {
namespace {

// One engine aimed at the test's server, with every event recorded.
struct LiveEngine {
    // Only fills in the engine's options and sends nothing. A test can therefore hook log.onEvent
    // before connect() calls Connect, as the second Alice does to pick another nick.
    LiveEngine(const IrcServer& server, const std::string& nick)
    {
        engine.IrcOptions().ServerHost = "127.0.0.1";
        engine.IrcOptions().ServerPort = server.portText();
        engine.IrcOptions().MyNick = nick;
        engine.IrcOptions().UserIdent = "orv";
        engine.IrcOptions().UserName = "Live " + nick;
    }

    // Connects and waits for the end of the welcome burst.
    bool connect()
    {
        engine.Connect();
        // Registration counts as done only when the MOTD event with the final flag "true" arrives.
        // Returns false if it has not arrived after 10s.
        return log.waitFor(ev("OnIRCMotd", {"End of MOTD command", "true"}), 10s);
    }

    // Sends a raw line and waits until the server's answer raised `event`.
    bool quoteAndWait(const std::string& line, const std::string& event)
    {
        engine.Quote(line);
        return log.waitFor(event);
    }

    // Entries are compared as text such as "#orv key= limit=0 topic=hello world|Alice
    // users=@Alice,Bob": the topic, then its setter after '|', then the users with their prefixes.
    std::vector<std::string> registry() const { return describe(engine.ChannelRegistry()); }

    // Members are built in declaration order, so the engine already exists when log is built from
    // it, and log is destroyed first.
    TAmbrel engine;
    EngineLog log{engine};
};

class LiveServer : public ::testing::Test {
protected:
    // One server serves every test of the suite. Tests share it, so each test's nicks and channels
    // live on the same server as the other tests'.
    static void SetUpTestSuite() { server_ = new IrcServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    // If the server did not start, every test fails at once and shows the server's log.
    void SetUp() override { ASSERT_TRUE(server_->running()) << server_->log(); }

    const IrcServer& server() const { return *server_; }

    // Connects a new engine under `nick` and waits for its registration.
    std::unique_ptr<LiveEngine> registered(const std::string& nick)
    {
        auto live = std::make_unique<LiveEngine>(server(), nick);
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void. A failed registration is recorded, but the engine is still returned.
        EXPECT_TRUE(live->connect()) << ::testing::PrintToString(live->log.events);
        return live;
    }

private:
    static IrcServer* server_;
};

IrcServer* LiveServer::server_ = nullptr;


// What an engine raised since the last look, without the raw quotes and the
// vetoes its own commands asked: the typed events a host acts on.
Events typed(LiveEngine& live)
{
    Events out;
    // take() hands over the events and the filter keeps the rest. Checking the "Before" prefix
    // drops BeforeConnect, BeforeQuote and any other veto event alike.
    for (const std::string& e : live.log.take())
        if (!e.starts_with("OnServerQuote\t") && !e.starts_with("Before"))
            out.push_back(e);
    return out;
}

// Waits until every engine raised the last event expected of it, then
// compares all that each raised.
void expectStep(const std::vector<std::pair<LiveEngine*, Events>>& expected)
{
    // An engine whose expected list is empty does not gate the wait. On a timeout the comparison
    // still runs, so the failure shows what did arrive.
    const bool arrived = pumpUntil([&] {
        for (const auto& [live, events] : expected)
            if (!events.empty() && !live->log.contains(events.back()))
                return false;
        return true;
    });
    // Waits a little past the last expected event so a stray extra event lands in this step's
    // comparison instead of leaking into the next step.
    pumpFor(30ms);
    // typed() takes the events, so each step starts from an empty log.
    for (const auto& [live, events] : expected)
        EXPECT_EQ(typed(*live), events) << live->engine.IrcOptions().MyNick << (arrived ? "" : " (timed out)");
}

TEST_F(LiveServer, RegistersAndSwitchesToTheSessionPhase)
{
    LiveEngine bob(server(), "Bob");
    ASSERT_TRUE(bob.connect()) << ::testing::PrintToString(bob.log.events);

    ASSERT_GE(bob.log.events.size(), 2u);
    // BeforeConnect carries the host and the port text set in LiveEngine, and it is raised before
    // the socket connects.
    EXPECT_EQ(bob.log.events[0], ev("BeforeConnect", {"127.0.0.1", server().portText()}));
    EXPECT_EQ(bob.log.events[1], ev("SocketConnect"));
    EXPECT_EQ(bob.engine.GetCurrentServer(), server().name());
    EXPECT_EQ(bob.engine.IrcOptions().MyNick, "Bob");
    EXPECT_TRUE(bob.engine.IsConnected());
    EXPECT_TRUE(bob.engine.InSession());

    const Events motd = bob.log.matching("OnIRCMotd\t");
    ASSERT_GE(motd.size(), 10u) << ::testing::PrintToString(motd);
    EXPECT_EQ(motd[0], ev("OnIRCMotd", {"Welcome to the Internet Relay Network Bob!~bob@127.0.0.1", "false"}));
    // rfind(prefix, 0) == 0 is a starts-with test; the server's version and start time vary from
    // run to run.
    EXPECT_EQ(motd[1].rfind("OnIRCMotd\tYour host is " + server().name() + ", running version ngircd-", 0), 0u);
    EXPECT_EQ(motd[2].rfind("OnIRCMotd\tThis server has been started ", 0), 0u);
    EXPECT_EQ(motd[3].rfind("OnIRCMotd\t" + server().name() + " ngircd-", 0), 0u);
    EXPECT_TRUE(bob.log.contains(ev("OnIRCMotd", {"Message of the day, 127.0.0.1", "false"})));
    EXPECT_TRUE(bob.log.contains(ev("OnIRCMotd", {"- \"" + server().motd() + "\"", "false"})));
    EXPECT_EQ(motd.back(), ev("OnIRCMotd", {"End of MOTD command", "true"}));

    // Lines of the session phase: the server's answer to a query, each one
    // its own event, the last (250) included although registration skips it.
    bob.log.take();
    bob.engine.Quote("LUSERS");
    // Waits on a prefix because the counts in the last reply change between runs.
    ASSERT_TRUE(bob.log.waitForPrefix("OnIRCMotd\tHighest connection count: "));
    const Events lusers = bob.log.matching("OnIRCMotd\t");
    // Six lines in all, the one awaited above being the last of them.
    ASSERT_EQ(lusers.size(), 6u) << ::testing::PrintToString(bob.log.events);
    EXPECT_EQ(lusers[0].rfind("OnIRCMotd\tThere are ", 0), 0u);
    EXPECT_NE(lusers[3].find(" :Current local users: "), std::string::npos);
}

TEST_F(LiveServer, AnswersTheServersPingAndStaysConnected)
{
    auto bob = registered("Bob");
    // 12s, longer than the usual wait, gives the server time to send its PING.
    ASSERT_TRUE(bob->log.waitFor("AfterServerPing", 12s));
    // The server's "PING :<name>" is answered with "PONG <name>".
    EXPECT_TRUE(bob->log.contains(ev("OnServerQuote", {"PING :" + server().name()})));
    EXPECT_TRUE(bob->log.contains(ev("BeforeQuote", {"PONG " + server().name()})));
    // Unanswered, the server would have dropped the connection by now.
    bob->log.take();
    // The log was just cleared, so a drop during these 6s would show up as SocketDisconnect.
    pumpFor(6s);
    EXPECT_TRUE(bob->engine.IsConnected());
    EXPECT_FALSE(bob->log.contains("SocketDisconnect"));
}

TEST_F(LiveServer, NickInUseDuringRegistrationAndLater)
{
    auto alice = registered("Alice");
    auto bob = registered("Bob");

    // A second Alice is told during registration and takes another nick.
    LiveEngine second(server(), "Alice");
    // The hook runs as each event is raised, so the new nick is asked for while registration is
    // still under way.
    second.log.onEvent = [&](const std::string& e) {
        if (e.starts_with("OnIRCNickInUse\t"))
            second.engine.ChangeNick("Alice2");
    };
    ASSERT_TRUE(second.connect()) << ::testing::PrintToString(second.log.events);
    EXPECT_TRUE(second.log.contains(ev("OnIRCNickInUse", {"Alice"})));
    EXPECT_EQ(second.engine.IrcOptions().MyNick, "Alice2");

    // Later, the nick asked for is the one reported.
    bob->log.take();
    // After registration a refused nick does not change MyNick. The event names the nick that was
    // asked for ("Alice"), and MyNick stays "Bob".
    bob->engine.ChangeNick("Alice");
    expectStep({{bob.get(), {ev("OnIRCNickInUse", {"Alice"})}}});
    EXPECT_EQ(bob->engine.IrcOptions().MyNick, "Bob");
}

// Alice opens #orv and is its operator; Bob joins her.  After each step
// both engines' events and registries are compared.
TEST_F(LiveServer, TwoUsersMeetInAChannel)
{
    auto alice = registered("Alice");
    auto bob = registered("Bob");
    alice->log.take();
    bob->log.take();
    const std::string aliceMask = "~alice@127.0.0.1", bobMask = "~bob@127.0.0.1";
    // Common start of the #orv entry. The topic text, '|', and its setter follow right after
    // "topic=".
    const std::string chan = "#orv key= limit=0 topic=";

    alice->engine.Join("#orv");
    // The first user in an empty channel becomes its operator, hence "@Alice".
    expectStep({{alice.get(), {ev("AfterJoined", {"#orv"}), ev("OnIRCNames", {"@Alice", "#orv", "false"}),
                                ev("OnIRCNames", {"End of /Names", "#orv", "true"})}}});
    EXPECT_EQ(alice->registry(), std::vector<std::string>{chan + "| users=@Alice"});

    bob->engine.Join("#orv");
    expectStep({{alice.get(), {ev("OnUserJoin", {"Bob", bobMask, "#orv"})}},
                {bob.get(), {ev("AfterJoined", {"#orv"}), ev("OnIRCNames", {"Bob,@Alice", "#orv", "false"}),
                             ev("OnIRCNames", {"End of /Names", "#orv", "true"})}}});
    // NAMES gave "Bob,@Alice", but both registries list the users as "@Alice,Bob".
    EXPECT_EQ(alice->registry(), std::vector<std::string>{chan + "| users=@Alice,Bob"});
    EXPECT_EQ(bob->registry(), std::vector<std::string>{chan + "| users=@Alice,Bob"});

    bob->engine.PrivateMessage("#orv", "hi all");
    alice->engine.PrivateMessage("Bob", "psst");
    alice->engine.Quote("NOTICE Bob :note");
    // The three messages are sent together and checked in one step; the notice event carries only
    // the sender and the text.
    expectStep({{alice.get(), {ev("OnMessageChannel", {"#orv", "hi all", "Bob", "~bob", "127.0.0.1"})}},
                {bob.get(), {ev("OnMessagePrivate", {"Alice", "~alice", "127.0.0.1", "psst"}),
                             ev("OnMessageNotice", {"Alice", "note"})}}});

    alice->engine.Quote("TOPIC #orv :hello world");
    expectStep({{alice.get(), {ev("OnUserTopic", {"#orv", "Alice", "hello world"})}},
                {bob.get(), {ev("OnUserTopic", {"#orv", "Alice", "hello world"})}}});
    // The setter, Alice, is stored after the '|'.
    EXPECT_EQ(bob->registry(), std::vector<std::string>{chan + "hello world|Alice users=@Alice,Bob"});
    bob->engine.Quote("TOPIC #orv");
    // A TOPIC query is answered with an empty setter.
    expectStep({{bob.get(), {ev("OnUserTopic", {"#orv", "", "hello world"})}}});
    ASSERT_EQ(bob->registry().size(), 1u);
    // Only the start and the users part are checked. Whatever stands between the setter and "
    // users=" after the query is not pinned.
    EXPECT_EQ(bob->registry()[0].rfind(chan + "hello world|Alice", 0), 0u) << bob->registry()[0];
    EXPECT_NE(bob->registry()[0].find(" users=@Alice,Bob"), std::string::npos) << bob->registry()[0];

    struct ModeStep {
        std::string command, mode, parameter, after;
    };
    // The second and third fields become the last two event arguments. For example, "+v Bob"
    // expects OnIRCMode Alice, #orv, Bob, +v. For "-k secret" the server reports "*", and for "-l"
    // the last argument is empty.
    const ModeStep modes[] = {
        {"+v Bob", "Bob", "+v", "#orv key= limit=0 topic=hello world|* users=@Alice,+Bob"},
        {"+o Bob", "Bob", "+o", "#orv key= limit=0 topic=hello world|* users=@Alice,@Bob"},
        {"-o Bob", "Bob", "-o", "#orv key= limit=0 topic=hello world|* users=@Alice,+Bob"},
        {"+k secret", "secret", "+k", "#orv key=secret limit=0 topic=hello world|* users=@Alice,+Bob"},
        {"-k secret", "*", "-k", "#orv key= limit=0 topic=hello world|* users=@Alice,+Bob"},
        {"+l 5", "5", "+l", "#orv key= limit=5 topic=hello world|* users=@Alice,+Bob"},
        {"-l", "-l", "", "#orv key= limit=0 topic=hello world|* users=@Alice,+Bob"},
    };
    for (const ModeStep& m : modes) {
        SCOPED_TRACE(m.command);
        alice->engine.Quote("MODE #orv " + m.command);
        const Events seen = {ev("OnIRCMode", {"Alice", "#orv", m.mode, m.parameter})};
        // Both engines must raise the same single event.
        expectStep({{alice.get(), seen}, {bob.get(), seen}});
        for (LiveEngine* live : {alice.get(), bob.get()}) {
            ASSERT_EQ(live->registry().size(), 1u);
            std::string entry = live->registry()[0];
            const auto bar = entry.find('|');
            // Replaces the text between '|' and " users=" with "*". For example, "topic=hello
            // world|Alice users=@Alice,+Bob" becomes "topic=hello world|* users=@Alice,+Bob", so
            // both engines meet one expected string whatever setter text each holds.
            entry.replace(bar + 1, entry.find(" users=") - bar - 1, "*");
            EXPECT_EQ(entry, m.after) << live->engine.IrcOptions().MyNick;
        }
    }

    bob->engine.ChangeNick("Bobby");
    // Bob's own rename raises AfterNickChanged; Alice sees OnUserNickChange. The voice prefix
    // carries over as "+Bobby".
    expectStep({{alice.get(), {ev("OnUserNickChange", {"Bob", "Bobby"})}},
                {bob.get(), {ev("AfterNickChanged", {"Bob", "Bobby"})}}});
    EXPECT_EQ(bob->engine.IrcOptions().MyNick, "Bobby");
    EXPECT_NE(alice->registry()[0].find(" users=@Alice,+Bobby"), std::string::npos) << alice->registry()[0];

    // A NAMES reply for a channel whose members are known renews them.
    bob->engine.Quote("NAMES #orv");
    expectStep({{bob.get(), {ev("OnIRCNames", {"+Bobby,@Alice", "#orv", "false"}),
                             ev("OnIRCNames", {"End of /Names", "#orv", "true"})}}});
    // After the reply "+Bobby,@Alice" the registry holds "@Alice,+Bobby".
    EXPECT_EQ(bob->registry()[0].substr(bob->registry()[0].find(" users=")), " users=@Alice,+Bobby");

    bob->engine.Part("#orv", "bye for now");
    expectStep({{alice.get(), {ev("OnUserPart", {"Bobby", bobMask, "#orv", "bye for now"})}},
                {bob.get(), {ev("AfterParted", {"#orv"})}}});
    // Parting removes the channel from Bob's registry entirely.
    EXPECT_EQ(bob->registry(), std::vector<std::string>{});
    EXPECT_EQ(alice->registry()[0].substr(alice->registry()[0].find(" users=")), " users=@Alice");

    bob->engine.Join("#orv");
    // On a rejoin the channel already has a topic, so OnUserTopic (with an empty setter) comes
    // between AfterJoined and NAMES. The voice is gone: "Bobby", not "+Bobby".
    expectStep({{alice.get(), {ev("OnUserJoin", {"Bobby", bobMask, "#orv"})}},
                {bob.get(), {ev("AfterJoined", {"#orv"}), ev("OnUserTopic", {"#orv", "", "hello world"}),
                             ev("OnIRCNames", {"Bobby,@Alice", "#orv", "false"}),
                             ev("OnIRCNames", {"End of /Names", "#orv", "true"})}}});
    bob->engine.Part("#orv");
    // A part without a reason gives an empty last argument.
    expectStep({{alice.get(), {ev("OnUserPart", {"Bobby", bobMask, "#orv", ""})}},
                {bob.get(), {ev("AfterParted", {"#orv"})}}});

    bob->engine.Join("#orv");
    // Only Alice's side is compared here; Bob's join events are awaited and then discarded so the
    // kick step starts clean.
    expectStep({{alice.get(), {ev("OnUserJoin", {"Bobby", bobMask, "#orv"})}}});
    ASSERT_TRUE(bob->log.waitFor(ev("OnIRCNames", {"End of /Names", "#orv", "true"})));
    bob->log.take();
    alice->engine.Quote("KICK #orv Bobby :behave");
    expectStep({{alice.get(), {ev("OnUserKick", {"Bobby", "Alice", "#orv", "behave"})}},
                {bob.get(), {ev("AfterKicked", {"Alice", "#orv", "behave"})}}});
    EXPECT_EQ(bob->registry(), std::vector<std::string>{});
    EXPECT_EQ(alice->registry()[0].substr(alice->registry()[0].find(" users=")), " users=@Alice");

    bob->engine.Join("#orv");
    expectStep({{alice.get(), {ev("OnUserJoin", {"Bobby", bobMask, "#orv"})}}});
    ASSERT_TRUE(bob->log.waitFor(ev("OnIRCNames", {"End of /Names", "#orv", "true"})));
    bob->log.take();
    bob->engine.Quote("QUIT :see you");
    // The server quotes the quit reason, so it arrives as "\"see you\"", the same as in the ERROR
    // line below.
    expectStep({{alice.get(), {ev("OnUserQuit", {"Bobby", bobMask, "~bob", "\"see you\""})}}});
    ASSERT_TRUE(bob->log.waitFor("SocketDisconnect"));
    const Events farewell = typed(*bob);
    ASSERT_EQ(farewell.size(), 3u) << ::testing::PrintToString(farewell);
    // A prefix check, because the statistics numbers follow the text.
    EXPECT_EQ(farewell[0].rfind(ev("OnMessageNotice", {server().name(), "Connection statistics: "}), 0), 0u);
    EXPECT_EQ(farewell[1], ev("OnServerError", {"ERROR :\"see you\""}));
    EXPECT_EQ(farewell[2], "SocketDisconnect");
    EXPECT_FALSE(bob->engine.IsConnected());
    // Bobby's quit leaves Alice alone in her registry.
    EXPECT_EQ(alice->registry()[0].substr(alice->registry()[0].find(" users=")), " users=@Alice");
}

// Queries answered with lists: one event per entry, then one for the end.
TEST_F(LiveServer, QueriesAnswerEntryByEntry)
{
    auto alice = registered("Alice");
    auto bob = registered("Bob");
    alice->engine.Join("#orv");
    ASSERT_TRUE(alice->log.waitFor(ev("OnIRCNames", {"End of /Names", "#orv", "true"})));
    alice->engine.Quote("TOPIC #orv :the topic");
    ASSERT_TRUE(alice->log.waitForPrefix("OnUserTopic\t"));
    bob->log.take();

    bob->engine.Quote("LIST");
    // The end of the list is an event with an empty channel and topic, a count of "0", and "true".
    ASSERT_TRUE(bob->log.waitFor(ev("OnIRCList", {"", "", "0", "true"})));
    // One entry per channel: name, topic, and user count.
    EXPECT_TRUE(bob->log.contains(ev("OnIRCList", {"#orv", "the topic", "1", "false"})))
        << ::testing::PrintToString(bob->log.events);
    bob->log.take();

    bob->engine.Whois("Alice");
    // The reply's length is not fixed, so the wait runs until the newest WHOIS event ends with the
    // final flag "true".
    ASSERT_TRUE(bob->log.waitForPrefix("OnIRCWhois\t") && pumpUntil([&] {
        return !bob->log.matching("OnIRCWhois\t").empty() && bob->log.matching("OnIRCWhois\t").back().ends_with("\ttrue");
    }));
    const Events whois = bob->log.matching("OnIRCWhois\t");
    EXPECT_EQ(whois.front(), ev("OnIRCWhois", {"~alice 127.0.0.1 * :Live Alice", "false"}));
    // The channel line is accepted with or without a trailing space.
    EXPECT_TRUE(bob->log.contains(ev("OnIRCWhois", {"@#orv ", "false"})) ||
                bob->log.contains(ev("OnIRCWhois", {"@#orv", "false"})))
        << ::testing::PrintToString(whois);
    EXPECT_EQ(whois.back(), ev("OnIRCWhois", {"End of WHOIS list", "true"}));
    bob->log.take();

    bob->engine.Quote("WHO #orv");
    ASSERT_TRUE(bob->log.waitFor(ev("OnIRCWho", {"End of /Who", "", "", "", "", "", "", "", "true"})));
    // Exactly one member plus the end marker. "H@" and ":0" are expected as the server sends them.
    EXPECT_EQ(bob->log.matching("OnIRCWho\t"),
              (Events{ev("OnIRCWho", {"#orv", "Alice", "~alice", "127.0.0.1", "Live Alice", server().name(), "H@", ":0",
                                      "false"}),
                      ev("OnIRCWho", {"End of /Who", "", "", "", "", "", "", "", "true"})}));
    bob->log.take();

    bob->engine.Whois("nobody");
    // An unknown nick still ends with "End of WHOIS list".
    expectStep({{bob.get(), {ev("OnIRCNoSuchNickChannel", {"nobody"}), ev("OnIRCWhois", {"End of WHOIS list", "true"})}}});
}

// The four refusals of a join, and an invitation that opens the door.
TEST_F(LiveServer, RefusedJoinsAndAnInvitation)
{
    auto alice = registered("Alice");
    auto bob = registered("Bob");
    struct Door {
        std::string channel, mode, numeric;
    };
    // For "+l 1" Alice alone already fills the limit. Each other mode shuts Bob out in its own
    // way.
    const Door doors[] = {
        {"#full", "+l 1", "471"},
        {"#invite", "+i", "473"},
        {"#banned", "+b Bob!*@*", "474"},
        {"#keyed", "+k sesame", "475"},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.channel);
        alice->engine.Join(door.channel);
        // Alice must be in the channel, and its operator, before she can set the mode.
        ASSERT_TRUE(alice->log.waitFor(ev("OnIRCNames", {"End of /Names", door.channel, "true"})));
        alice->engine.Quote("MODE " + door.channel + " " + door.mode);
        ASSERT_TRUE(alice->log.waitForPrefix("OnIRCMode\tAlice\t" + door.channel + "\t"));
        alice->log.take();
        bob->log.take();
        bob->engine.Join(door.channel);
        ASSERT_TRUE(bob->log.waitForPrefix("OnIRCCannotJoin\t"));
        pumpFor(30ms);
        const Events seen = typed(*bob);
        ASSERT_EQ(seen.size(), 1u) << ::testing::PrintToString(seen);
        // Only the start is checked; the server's reason text follows "Cannot join channel".
        EXPECT_EQ(seen[0].rfind(ev("OnIRCCannotJoin", {server().name(), door.channel, "Bob", "Cannot join channel"}), 0),
                  0u)
            << seen[0];
        EXPECT_EQ(bob->log.matching("OnServerQuote\t:" + server().name() + " " + door.numeric + " ").size(), 0u);
    }

    // The second argument supplies the key set on #keyed.
    bob->engine.Join("#keyed", "sesame");
    expectStep({{alice.get(), {ev("OnUserJoin", {"Bob", "~bob@127.0.0.1", "#keyed"})}},
                {bob.get(), {ev("AfterJoined", {"#keyed"}), ev("OnIRCNames", {"Bob,@Alice", "#keyed", "false"}),
                             ev("OnIRCNames", {"End of /Names", "#keyed", "true"})}}});
    EXPECT_EQ(bob->registry(), std::vector<std::string>{"#keyed key= limit=0 topic=| users=@Alice,Bob"});

    alice->engine.Quote("INVITE Bob #invite");
    // Bob is told who invited him and to which channel.
    expectStep({{bob.get(), {ev("OnUserInvite", {"Alice", "#invite"})}}});
    bob->engine.Join("#invite");
    expectStep({{alice.get(), {ev("OnUserJoin", {"Bob", "~bob@127.0.0.1", "#invite"})}}});
    // Only Alice's side was compared in the step above, so Bob's own join is awaited separately.
    EXPECT_TRUE(bob->log.waitFor(ev("AfterJoined", {"#invite"})));
}

} // namespace
} // namespace orv::test
