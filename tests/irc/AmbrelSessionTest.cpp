// The session phase against a scripted server: every command and numeric
// the engine knows, with the events each line raises and what it does to
// the channel registry; the vetoes; the outbound commands byte for byte;
// formatting codes; lines that fail to convert.
#include "AmbrelTestKit.h"

#include <set>

namespace orv::test {
namespace {

// Fixture whose tests start in the session phase with the nick Bob: SetUp aims at the server,
// connects and then finishes registration. A fatal failure in SetUp stops googletest from running
// the test body, so no test runs against a half-registered engine.
class Session : public ScriptedEngineTest {
protected:
    // The order matters: aim sets the nick and target before connect reads them, and toSession
    // needs the USER and NICK exchange that connect has already done.
    void SetUp() override
    {
        aim("Bob");
        ASSERT_NO_FATAL_FAILURE(connect());
        ASSERT_NO_FATAL_FAILURE(toSession());
    }

    // Joins the describe() entries with " | " and gives an empty string for an empty registry. For
    // example, entries for #a and #b become "#a key= limit=0 topic=| users= | #b key= limit=0
    // topic=| users=", which is what the JOIN #b row expects.
    std::string registry() const
    {
        std::string out;
        for (const std::string& entry : describe(engine->ChannelRegistry()))
            out += (out.empty() ? "" : " | ") + entry;
        return out;
    }
};

// One line and what it raises; `registry` is the registry afterwards, or
// empty when the line leaves it as the row before left it.
struct Row {
    // The raw server line, sent without its CRLF.
    std::string line;
    // The events the line must raise, in order; empty means the line raises nothing.
    Events events;
    // A full expected registry string, "-" for an empty registry, or empty to mean unchanged.
    std::string registry;
};

// Sends each row's line, compares the events it raised and then compares the whole registry. A row
// with an empty registry is still checked against the previous expectation, so a stray change to
// the channel entries fails on the row that caused it.
void runRows(Session& session, const std::vector<Row>& rows, const std::function<Events(const std::string&)>& send,
             const std::function<std::string()>& registry)
{
    // The baseline is taken before any row, so leading rows with an empty registry check against
    // the state SetUp left.
    std::string expected = registry();
    for (const Row& row : rows) {
        EXPECT_EQ(send(row.line), row.events) << visible(row.line);
        // The sentinel "-" becomes an empty expectation. This is needed because an empty field
        // already means "unchanged", as in the final own QUIT row that clears every entry.
        if (!row.registry.empty())
            expected = row.registry == "-" ? std::string() : row.registry;
        EXPECT_EQ(registry(), expected) << visible(row.line);
    }
    (void)session;
}

// The lambdas capture the fixture, so the macro only works inside a Session TEST_F body, where
// lineEvents and registry() are members.
#define RUN_ROWS(rows) \
    runRows(*this, rows, [&](const std::string& line) { return lineEvents(line); }, [&] { return registry(); })

TEST_F(Session, ChannelTrafficRaisesItsEventsAndKeepsTheRegistry)
{
    // Describe form of a fresh entry: no key, limit 0, an empty topic text and setter around the
    // "|", and no users. Later rows append the user list to it.
    const std::string chan = "#chan key= limit=0 topic=| users=";
    // Each row's expected registry depends on every row above it. For example, with users
    // @a,@Bob,+v1,d, "+ov-o d d a" gives +o to d, +v to d and -o to a, leaving @Bob,@d,+v1,a. So
    // rows cannot be reordered or removed on their own.
    const std::vector<Row> rows = {
        {":Bob!bob@h JOIN :#chan", {ev("AfterJoined", {"#chan"})}, chan},
        {":irc.x.net 353 Bob = #chan :@Bob +v1 a", {ev("OnIRCNames", {"@Bob,+v1,a", "#chan", "false"})},
         chan + "@Bob,+v1,a"},
        {":irc.x.net 366 Bob #chan :End of /NAMES list.", {ev("OnIRCNames", {"End of /Names", "#chan", "true"})}, ""},
        {":d!e@f JOIN :#chan", {ev("OnUserJoin", {"d", "e@f", "#chan"})}, chan + "@Bob,+v1,a,d"},
        // Another user's join finds the entry by its exact name.
        {":x!y@z JOIN :#CHAN", {ev("OnUserJoin", {"x", "y@z", "#CHAN"})}, ""},
        {":a!b@c PRIVMSG #chan :hi", {ev("OnMessageChannel", {"#chan", "hi", "a", "b", "c"})}, ""},
        {":a!b@c PRIVMSG #chan :x", {ev("OnMessageChannel", {"#chan", "x", "a", "b", "c"})}, ""},
        {":a!b@c PRIVMSG #chan :", {}, ""},
        {":a!b@c PRIVMSG Bob :hi there", {ev("OnMessagePrivate", {"a", "b", "c", "hi there"})}, ""},
        {":a!b@c PRIVMSG &local :hi", {ev("OnMessagePrivate", {"a", "b", "c", "hi"})}, ""},
        {":a!b@c NOTICE Bob :psst", {ev("OnMessageNotice", {"a", "psst"})}, ""},
        {"NOTICE Bob :no sender", {}, ""},
        {":a!b@c INVITE Bob :#other", {ev("OnUserInvite", {"a", "#other"})}, ""},
        {":a!b@c INVITE Bob #other", {ev("OnUserInvite", {"a", "#other"})}, ""},
        {":a!b@c TOPIC #chan :new topic", {ev("OnUserTopic", {"#chan", "a", "new topic"})},
         "#chan key= limit=0 topic=new topic|a users=@Bob,+v1,a,d"},
        {":irc.x.net 332 Bob #chan :server topic", {ev("OnUserTopic", {"#chan", "", "server topic"})},
         "#chan key= limit=0 topic=server topic| users=@Bob,+v1,a,d"},
        {":irc.x.net 333 Bob #chan a!b@c 1700000000", {},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bob,+v1,a,d"},
        {":irc.x.net 332 Bob #nowhere :elsewhere", {ev("OnUserTopic", {"#nowhere", "", "elsewhere"})}, ""},
        {":v1!x@y MODE #chan +o a", {ev("OnIRCMode", {"v1", "#chan", "a", "+o"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@a,@Bob,+v1,d"},
        {":v1!x@y MODE #chan +ov-o d d a", {ev("OnIRCMode", {"v1", "#chan", "d d a", "+ov-o"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bob,@d,+v1,a"},
        {":v1!x@y MODE #chan -v v1", {ev("OnIRCMode", {"v1", "#chan", "v1", "-v"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bob,@d,a,v1"},
        {":v1!x@y MODE #chan +kl k1 25", {ev("OnIRCMode", {"v1", "#chan", "k1 25", "+kl"})},
         "#chan key=k1 limit=25 topic=server topic|a!b@c 1700000000 users=@Bob,@d,a,v1"},
        // A limit that is no number drops the line, not the connection.
        {":v1!x@y MODE #chan +l many", {}, ""},
        {":v1!x@y MODE #chan -k k1", {ev("OnIRCMode", {"v1", "#chan", "k1", "-k"})},
         "#chan key= limit=25 topic=server topic|a!b@c 1700000000 users=@Bob,@d,a,v1"},
        // A mode string that ends the line still changes the entry.
        {":v1!x@y MODE #chan -l", {ev("OnIRCMode", {"v1", "#chan", "-l", ""})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bob,@d,a,v1"},
        {":v1!x@y MODE #chan +m", {ev("OnIRCMode", {"v1", "#chan", "+m", ""})}, ""},
        {":irc.x.net MODE Bob :+i", {ev("OnIRCMode", {"irc.x.net", "Bob", "+i", ""})}, ""},
        {"MODE #chan -o nobody", {}, ""},
        {":a!b@c NICK :a2", {ev("BeforeNickChange", {"a", "a2"}), ev("OnUserNickChange", {"a", "a2"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bob,@d,a2,v1"},
        {":Bob!bob@h NICK :Bobby", {ev("BeforeNickChange", {"Bob", "Bobby"}), ev("AfterNickChanged", {"Bob", "Bobby"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bobby,@d,a2,v1"},
        // The channel comes from the first parameter, whatever the message.
        {":d!e@f PART #chan :off to #other", {ev("OnUserPart", {"d", "e@f", "#chan", "off to #other"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bobby,a2,v1"},
        {":a2!b@c PART #chan", {ev("OnUserPart", {"a2", "b@c", "#chan", ""})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bobby,v1"},
        {":Bobby!bob@h JOIN :&local", {ev("AfterJoined", {"&local"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bobby,v1 | &local key= limit=0 topic=| users="},
        {":q!r@s JOIN :&local", {ev("OnUserJoin", {"q", "r@s", "&local"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bobby,v1 | &local key= limit=0 topic=| users=q"},
        {":Bobby!bob@h KICK #chan v1 :behave", {ev("OnUserKick", {"v1", "Bobby", "#chan", "behave"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bobby | &local key= limit=0 topic=| users=q"},
        {":q!r@s QUIT :bye", {ev("OnUserQuit", {"q", "r@s", "r", "bye"})},
         "#chan key= limit=0 topic=server topic|a!b@c 1700000000 users=@Bobby | &local key= limit=0 topic=| users="},
        {":q!r@s KICK #chan Bobby", {ev("AfterKicked", {"q", "#chan", ""})}, "&local key= limit=0 topic=| users="},
        {":Bobby!bob@h PART &local :done", {ev("AfterParted", {"&local"})}, "-"},
        {":Bobby!bob@h JOIN :#a", {ev("AfterJoined", {"#a"})}, "#a key= limit=0 topic=| users="},
        {":Bobby!bob@h JOIN :#b", {ev("AfterJoined", {"#b"})},
         "#a key= limit=0 topic=| users= | #b key= limit=0 topic=| users="},
        {":Bobby!bob@h QUIT :gone", {}, "-"},
    };
    // The rows end with the client's own QUIT, whose expected registry is "-" and which raises no
    // event.
    RUN_ROWS(rows);
    // The own NICK row earlier in the table must also have updated the option, not just the
    // registry.
    EXPECT_EQ(engine->IrcOptions().MyNick, "Bobby");
    // Handling a QUIT line, even the client's own, does not close the socket.
    EXPECT_TRUE(engine->IsConnected());
}

// Each session numeric with the event text the engine cuts from it. A 322 with a non-numeric count
// still raises OnIRCList with count 0, while the MODE +l row in the previous table drops its line.
TEST_F(Session, NumericRepliesRaiseTheirEvents)
{
    // Every row leaves the registry empty: SetUp joins nothing, and a 353 for an unjoined channel
    // only raises OnIRCNames.
    const std::vector<Row> rows = {
        {":irc.x.net 311 Bob a b c * :Real Name", {ev("OnIRCWhois", {"b c * :Real Name", "false"})}, ""},
        {":irc.x.net 317 Bob a 12 1700000000 :seconds idle", {ev("OnIRCWhois", {"12 1700000000 :seconds idle", "false"})}, ""},
        {":irc.x.net 318 Bob a :End of WHOIS list", {ev("OnIRCWhois", {"End of WHOIS list", "true"})}, ""},
        {":irc.x.net 352 Bob #chan ~u host irc.x.net a H@ :0 Real Name",
         {ev("OnIRCWho", {"#chan", "a", "~u", "host", "Real Name", "irc.x.net", "H@", ":0", "false"})}, ""},
        {":irc.x.net 315 Bob #chan :End of WHO list",
         {ev("OnIRCWho", {"End of /Who", "", "", "", "", "", "", "", "true"})}, ""},
        {":irc.x.net 321 Bob Channel :Users  Name", {ev("OnIRCList", {"Channel", "Users  Name", "0", "false"})}, ""},
        {":irc.x.net 322 Bob #chan 12 :talk here", {ev("OnIRCList", {"#chan", "talk here", "12", "false"})}, ""},
        {":irc.x.net 322 Bob #chan many :talk", {ev("OnIRCList", {"#chan", "talk", "0", "false"})}, ""},
        {":irc.x.net 323 Bob :End of LIST", {ev("OnIRCList", {"", "", "0", "true"})}, ""},
        {":irc.x.net 324 Bob #chan +ntl 5", {ev("OnIRCMode", {"irc.x.net", "Bob", "+ntl 5", "#chan"})}, ""},
        {":irc.x.net 353 Bob = #nowhere :@a b", {ev("OnIRCNames", {"@a,b", "#nowhere", "false"})}, ""},
        {":irc.x.net 401 Bob nobody :No such nick or channel name", {ev("OnIRCNoSuchNickChannel", {"nobody"})}, ""},
        {":irc.x.net 433 Bob Alice :Nickname already in use", {ev("OnIRCNickInUse", {"Alice"})}, ""},
        {":irc.x.net 303 Bob :a b", {ev("OnIRCNotify", {"a b"})}, ""},
        {":irc.x.net 471 Bob #chan :Cannot join channel (+l)",
         {ev("OnIRCCannotJoin", {"irc.x.net", "#chan", "Bob", "Cannot join channel (+l)"})}, ""},
        {":irc.x.net 473 Bob #chan :Cannot join channel (+i)",
         {ev("OnIRCCannotJoin", {"irc.x.net", "#chan", "Bob", "Cannot join channel (+i)"})}, ""},
        {":irc.x.net 474 Bob #chan :Cannot join channel (+b)",
         {ev("OnIRCCannotJoin", {"irc.x.net", "#chan", "Bob", "Cannot join channel (+b)"})}, ""},
        {":irc.x.net 475 Bob #chan :Cannot join channel (+k)",
         {ev("OnIRCCannotJoin", {"irc.x.net", "#chan", "Bob", "Cannot join channel (+k)"})}, ""},
        {":irc.x.net 372 Bob :- motd", {ev("OnIRCMotd", {"- motd", "false"})}, ""},
        {":irc.x.net 266 Bob 3 4 :Current global users", {ev("OnIRCMotd", {"4 :Current global users", "false"})}, ""},
        {":irc.x.net 376 Bob :End", {ev("OnIRCMotd", {"End", "true"})}, ""},
        {":irc.x.net 001 Bob :Welcome", {}, ""},
        {":irc.x.net 0372 Bob :- motd", {}, ""},
        {":irc.x.net 999 Bob :unknown", {}, ""},
        {":irc.x.net FOO Bob :unknown", {}, ""},
        // A command word that ends the line still counts.
        {":q!r@s QUIT", {ev("OnUserQuit", {"q", "r@s", "r", ""})}, ""},
        {"ERROR :Closing link", {ev("OnServerError", {"ERROR :Closing link"})}, ""},
        {"ERROR: odd", {ev("OnServerError", {"ERROR: odd"})}, ""},
    };
    // The registry is checked after every row, so the 353 for #nowhere is proved not to create an
    // entry.
    RUN_ROWS(rows);
}

// Blank lines raise nothing at all in this phase; PING is answered
// without the colon.
TEST_F(Session, PingIsAnsweredAndBlankLinesAreIgnored)
{
    // Written without collecting events. The PING exchange that follows shows the engine still
    // answers after the blank line.
    send(" \r");
    EXPECT_EQ(lineEvents("PING :1234"), (Events{ev("BeforeQuote", {"PONG 1234"}), ev("AfterServerPing")}));
    // The trailing parameter loses its colon: "PING :1234" becomes "PONG 1234".
    EXPECT_EQ(readLine(), "PONG 1234\r\n");
    // A parameter given without a colon is echoed unchanged.
    EXPECT_EQ(lineEvents("PING irc.x.net"), (Events{ev("BeforeQuote", {"PONG irc.x.net"}), ev("AfterServerPing")}));
    EXPECT_EQ(readLine(), "PONG irc.x.net\r\n");
}

TEST_F(Session, IgnoreColorsStripsTheLineBeforeItIsParsed)
{
    // The literal is split after each \x escape because a hex escape takes every following hex
    // digit. "\x02bold" would read the b as part of the escape. The codes are bold, colour with
    // foreground and background "4,12", reset and underline.
    const std::string coloured = ":a!b@c PRIVMSG #chan :\x02" "bold\x02 \x03" "4,12red\x0F \x1F" "u";
    // With IgnoreColors off, the message text keeps every code; visible() renders them so the
    // comparison is printable.
    EXPECT_EQ(lineEvents(coloured), (Events{ev("OnMessageChannel", {"#chan", visible("\x02" "bold\x02 \x03" "4,12red\x0F \x1F" "u"), "a", "b", "c"})}));
    engine->IrcOptions().IgnoreColors = true;
    // With IgnoreColors on, every code and the colour's "4,12" digits are gone before parsing,
    // leaving "bold red u".
    EXPECT_EQ(lineEvents(coloured, ":a!b@c PRIVMSG #chan :bold red u"),
              (Events{ev("OnMessageChannel", {"#chan", "bold red u", "a", "b", "c"})}));
    // A worked case: "\x03" followed by "45x" strips to "5x", so only the colour code and the
    // digit 4 are removed here.
    EXPECT_EQ(lineEvents(":a!b@c PRIVMSG Bob :\x03" "45x", ":a!b@c PRIVMSG Bob :5x"),
              (Events{ev("OnMessagePrivate", {"a", "b", "c", "5x"})}));
}

// A line that fails to convert is dropped whether it came alone or behind
// another line in the same read; the connection and the lines after it
// stay.
TEST_F(Session, ALineThatFailsToConvertIsDroppedAlone)
{
    // The #chan entry must exist for the later MODE +l to change anything.
    lineEvents(":Bob!b@c JOIN :#chan");
    // All three lines arrive in one write, so the bad middle line sits between two good ones in
    // the same read.
    ASSERT_TRUE(peer->write(":a!b@c PRIVMSG Bob :one\r\n:v!x@y MODE #chan +l x\r\n:a!b@c PRIVMSG Bob :two\r\n"));
    // Seeing "two" proves that the line after the failed one was still handled.
    ASSERT_TRUE(log->waitFor(ev("OnMessagePrivate", {"a", "b", "c", "two"})));
    // The short pump gives any late OnIRCMode or socket event time to show up before the negative
    // checks.
    pumpFor(20ms);
    EXPECT_EQ(log->matching("OnIRCMode"), Events{});
    // No SocketError or SocketDisconnect: the conversion failure did not reach the connection.
    EXPECT_EQ(log->matching("Socket"), Events{});
    EXPECT_TRUE(engine->IsConnected());
    // The parameters come before the mode string in this event; compare "+kl" with "k1 25" in the
    // channel table.
    EXPECT_EQ(lineEvents(":v!x@y MODE #chan +l 7"), (Events{ev("OnIRCMode", {"v", "#chan", "7", "+l"})}));
    // Only the valid line set the limit, to 7; the dropped +l x left it at 0 until then.
    EXPECT_EQ(registry(), "#chan key= limit=7 topic=| users=");
}

// An event's texts view the line being handled.  A handler that runs the
// event loop lets the next lines be handled inside it; they are read into
// buffers of their own, so the running event's texts stay as they were,
// whether the next line came in the same read or a later one.
TEST_F(Session, TextsOfARunningEventSurviveLinesHandledInsideIt)
{
    // Copies of the event's texts. The handler's string_views view the line buffer, so they must
    // be copied to be compared after the handler returns.
    struct Quit {
        std::string nick, user, host, reason;
    };
    // Every call in the order it ran, including the calls nested inside the first.
    std::vector<Quit> seen;
    // The first call's views read again after the nested lines were handled, to show they still
    // hold the same text.
    std::vector<Quit> afterPumping;
    engine->OnUserQuit = [&](TObject*, std::string_view nick, std::string_view user, std::string_view host,
                             std::string_view reason) {
        seen.push_back({std::string(nick), std::string(user), std::string(host), std::string(reason)});
        // Only the outermost call nests. The nested calls just record themselves, so the recursion
        // stops at depth one.
        if (seen.size() != 1)
            return;
        // Longer than the first line, so a buffer shared with it would overwrite the first event's
        // texts.
        send(":somebody.else!other@elsewhere.example QUIT :a much longer reason than the first one had");
        // Runs the event loop inside the handler until the held line and the newly sent one have
        // both been handled.
        pumpUntil([&] { return seen.size() == 3; });
        afterPumping.push_back({std::string(nick), std::string(user), std::string(host), std::string(reason)});
    };
    // The second QUIT is held behind the first in the same read when the first handler starts
    // pumping.
    ASSERT_TRUE(peer->write(":a!b@c QUIT :bye\r\n:zz!yy@xx QUIT :held behind it\r\n"));
    // Waits for the outer handler to finish, not just for the nested events.
    ASSERT_TRUE(pumpUntil([&] { return afterPumping.size() == 1; }));
    ASSERT_EQ(seen.size(), 3u);
    const auto fields = [](const Quit& q) { return q.nick + "|" + q.user + "|" + q.host + "|" + q.reason; };
    // The third text is the part of user@host before the '@': "b" for b@c.
    EXPECT_EQ(fields(seen[0]), "a|b@c|b|bye");
    EXPECT_EQ(fields(afterPumping[0]), "a|b@c|b|bye");
    // A set, because the test does not fix which nested QUIT is handled first.
    const std::set<std::string> nested = {fields(seen[1]), fields(seen[2])};
    EXPECT_EQ(nested, (std::set<std::string>{"zz|yy@xx|yy|held behind it",
                                             "somebody.else|other@elsewhere.example|other|a much longer reason than "
                                             "the first one had"}));
}

TEST_F(Session, AVetoedNickChangeChangesNothing)
{
    // An entry with the users @Bob and a, so a vetoed rename would show in the registry.
    lineEvents(":Bob!b@c JOIN :#chan");
    lineEvents(":irc.x.net 353 Bob = #chan :@Bob a");
    log->veto = [](const std::string& name) { return name == "BeforeNickChange"; };
    // The veto stops the change before AfterNickChanged.
    EXPECT_EQ(lineEvents(":Bob!b@c NICK :Bobby"), (Events{ev("BeforeNickChange", {"Bob", "Bobby"})}));
    // The same holds for another user's rename: there is no OnUserNickChange.
    EXPECT_EQ(lineEvents(":a!b@c NICK :a2"), (Events{ev("BeforeNickChange", {"a", "a2"})}));
    EXPECT_EQ(engine->IrcOptions().MyNick, "Bob");
    // Neither Bob nor a was renamed in the user list.
    EXPECT_EQ(registry(), "#chan key= limit=0 topic=| users=@Bob,a");
}

// Each command goes out byte for byte after its veto and BeforeQuote.
TEST_F(Session, OutboundCommandsAreSentAfterTheirVetoes)
{
    // A command to call, the exact line it must write without CRLF, and the veto events it raises
    // before BeforeQuote.
    struct Case {
        std::function<void(TAmbrel&)> call;
        std::string wire;
        Events vetoes;
    };
    // The wire forms keep the engine's own casing ("Join", "part", "Nick"), because the comparison
    // is byte for byte.
    const Case cases[] = {
        {[](TAmbrel& e) { e.Join("#a"); }, "Join #a", {ev("BeforeJoin", {"#a"})}},
        {[](TAmbrel& e) { e.Join("#a", "k"); }, "Join #a :k", {ev("BeforeJoin", {"#a"})}},
        {[](TAmbrel& e) { e.Part("#a"); }, "part #a", {ev("BeforePart", {"#a"})}},
        {[](TAmbrel& e) { e.Part("#a", "Parts"); }, "part #a :Parts", {ev("BeforePart", {"#a"})}},
        {[](TAmbrel& e) { e.Whois("bob"); }, "WHOIS bob", {}},
        {[](TAmbrel& e) { e.Whois("bob", "bob"); }, "WHOIS bob bob", {}},
        {[](TAmbrel& e) { e.PrivateMessage("#a", "hi: there"); }, "PRIVMSG #a :hi: there",
         {ev("BeforePrivateMessage", {"#a", "hi: there"})}},
        {[](TAmbrel& e) { e.Action("#a", "waves"); }, "PRIVMSG #a :\x01" "ACTION waves\x01",
         {ev("BeforePrivateMessage", {"#a", "\\x01ACTION waves\\x01"})}},
        {[](TAmbrel& e) { e.ChangeNick("Bob_"); }, "Nick :Bob_", {}},
        {[](TAmbrel& e) { e.CtcpReply("Al", "VERSION x"); }, "NOTICE Al :\x01" "VERSION x\x01", {}},
        {[](TAmbrel& e) { e.Quote("LIST"); }, "LIST", {ev("BeforeQuote", {"LIST"})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.wire));
        // Drops the events left from earlier cases so that each case sees only its own.
        log->take();
        c.call(*engine);
        EXPECT_EQ(readLine(), c.wire + "\r\n");
        Events expected = c.vetoes;
        // Every command ends with BeforeQuote on the outgoing line; Whois, ChangeNick and
        // CtcpReply raise nothing before it.
        expected.push_back(ev("BeforeQuote", {visible(c.wire)}));
        EXPECT_EQ(log->take(), expected);
    }
}

// A veto that answers true stops its command; BeforeQuote stops every line
// that goes through the engine, PONG included, but not the registration.
TEST_F(Session, VetoesSilenceTheirCommands)
{
    // The lines each command writes when nothing stops it. MARK is sent unvetoed at the end as a
    // delimiter for reading.
    const std::string join = "Join #a\r\n", part = "part #a :r\r\n", message = "PRIVMSG #a :hi\r\n",
                      action = "PRIVMSG #a :\x01" "ACTION waves\x01\r\n", mark = "MARK\r\n";
    // Each veto removes only its own commands. PrivateMessage and Action both go through
    // BeforePrivateMessage, so that veto removes both. Vetoing BeforeQuote leaves only MARK.
    const std::pair<std::string, std::string> cases[] = {
        {"BeforeJoin", part + message + action + mark},
        {"BeforePart", join + message + action + mark},
        {"BeforePrivateMessage", join + part + mark},
        {"BeforeQuote", mark},
    };
    for (const auto& [vetoed, wire] : cases) {
        SCOPED_TRACE(vetoed);
        // Captures the structured binding by reference, which is valid here because the lambda is
        // used only within this iteration.
        log->veto = [&](const std::string& name) { return name == vetoed; };
        engine->Join("#a");
        engine->Part("#a", "r");
        engine->PrivateMessage("#a", "hi");
        engine->Action("#a", "waves");
        engine->Quote("LIST");
        engine->Whois("x");
        engine->ChangeNick("y");
        engine->CtcpReply("z", "PING 1");
        // The PONG answer goes through the outgoing path, so only the BeforeQuote veto silences
        // it.
        lineEvents("PING :silenced");
        log->veto = nullptr;
        // The veto is cleared first so that MARK itself goes out and ends the read below.
        engine->Quote("MARK");
        const std::string sent = peer->readUntil(mark, 3s);
        // Under the other vetoes, LIST, WHOIS, Nick, NOTICE and PONG still follow the commands
        // that were not vetoed, in call order.
        if (vetoed == "BeforeQuote")
            EXPECT_EQ(sent, wire);
        else
            EXPECT_EQ(sent, wire.substr(0, wire.size() - mark.size()) + "LIST\r\nWHOIS x\r\nNick :y\r\n"
                                "NOTICE z :\x01" "PING 1\x01\r\nPONG silenced\r\n" + mark);
    }

    // Quote asks BeforeQuote twice: once as its own veto, once on the way out.
    log->take();
    // Vetoed at its own check, Quote stops there, so BeforeQuote is raised once instead of twice.
    log->veto = [](const std::string& name) { return name == "BeforeQuote"; };
    engine->Quote("LIST");
    EXPECT_EQ(log->take(), (Events{ev("BeforeQuote", {"LIST"})}));

    // A new registration still sends USER and NICK; its PONG is silenced.
    ASSERT_NO_FATAL_FAILURE(connect(1));
    // USER goes out even though the BeforeQuote veto is still set.
    EXPECT_EQ(userLine.rfind("USER bob x ", 0), 0u);
    EXPECT_EQ(nickLine, "NICK :Bob\r\n");
    // This registration-phase PONG is raised while the veto is still set.
    lineEvents("PING :1");
    log->veto = nullptr;
    engine->Quote("MARK");
    // MARK is the next line read, so the PONG was never written.
    EXPECT_EQ(readLine(), mark);
}

// Without a socket every command stops after its vetoes, raising nothing
// else.
TEST(AmbrelOutbound, CommandsBeforeTheFirstConnectSendNothing)
{
    // A standalone engine with no fixture that is never connected.
    TAmbrel engine;
    EngineLog log(engine);
    engine.Quote("LIST");
    engine.Join("#a");
    engine.PrivateMessage("#a", "hi");
    engine.ChangeNick("x");
    // Quote raises BeforeQuote twice, once as its own veto and once on the way out. The other
    // commands raise their own veto and then BeforeQuote, and nothing follows.
    EXPECT_EQ(log.events, (Events{ev("BeforeQuote", {"LIST"}), ev("BeforeQuote", {"LIST"}), ev("BeforeJoin", {"#a"}),
                                  ev("BeforeQuote", {"Join #a"}), ev("BeforePrivateMessage", {"#a", "hi"}),
                                  ev("BeforeQuote", {"PRIVMSG #a :hi"}), ev("BeforeQuote", {"Nick :x"})}));
    // Before the first Connect there is no socket and no channel registry at all.
    EXPECT_EQ(engine.Socket(), nullptr);
    EXPECT_EQ(engine.ChannelRegistry(), nullptr);
}

} // namespace
} // namespace orv::test
