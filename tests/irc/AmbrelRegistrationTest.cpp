// Connecting and registering, against a scripted server that sends lines
// no real server sends on demand: the registration lines, the welcome
// burst, PING in both phases, nick in use, a server that never ends its
// MOTD, a refused connection and Connect while connected or from inside an
// event.
#include "AmbrelTestKit.h"

#include "socket/WSocketResolve.h"

#include <regex>

namespace orv::test {
namespace {

using Registration = ScriptedEngineTest;

TEST_F(Registration, SendsUserAndNickThenReadsTheWelcomeBurst)
{
    aim("Bobby");
    engine->IrcOptions().UserIdent = "id";
    engine->IrcOptions().UserName = "Bob the Builder";
    bool connectedDuringSocketConnect = true;
    log->onEvent = [&](const std::string& e) {
        if (e == "SocketConnect")
            connectedDuringSocketConnect = engine->IsConnected();
    };
    ASSERT_NO_FATAL_FAILURE(connect());

    // The address is the host's first local address, or the connection's
    // own where the host name does not resolve.
    EXPECT_TRUE(std::regex_match(userLine, std::regex(R"(USER bobby id \d+\.\d+\.\d+\.\d+ :Bob the Builder\r\n)")))
        << visible(userLine);
    EXPECT_EQ(nickLine, "NICK :Bobby\r\n");
    EXPECT_FALSE(connectedDuringSocketConnect);
    EXPECT_TRUE(engine->IsConnected());
    EXPECT_EQ(log->take(), (Events{ev("BeforeConnect", {"127.0.0.1", server.portText()}), ev("SocketConnect")}));

    struct Step {
        std::string line;
        Events events;
        std::string currentServer;
    };
    const Step steps[] = {
        {"NOTICE AUTH :*** Looking up your hostname", {ev("OnMessageNotice", {"server", "*** Looking up your hostname"})}, ""},
        {":irc.x.net NOTICE * :*** No ident", {ev("OnMessageNotice", {"server", "*** No ident"})}, ""},
        {":irc.x.net 433 * Bobby :Nickname is already in use", {ev("OnIRCNickInUse", {"Bobby"})}, ""},
        {"PING :1234", {ev("BeforeQuote", {"PONG :1234"}), ev("AfterServerPing")}, ""},
        {":irc.w.net 001 Bob :Welcome Bob", {ev("OnIRCMotd", {"Welcome Bob", "false"})}, "irc.w.net"},
        {":irc.x.net 002 Bob :Your host is irc.x.net, v1", {ev("OnIRCMotd", {"Your host is irc.x.net, v1", "false"})}, "irc.w.net"},
        {":irc.x.net 003 Bob :Created 12:00", {ev("OnIRCMotd", {"Created 12:00", "false"})}, "irc.w.net"},
        {":irc.x.net 005 Bob A=1 B :are supported", {ev("OnIRCMotd", {"A=1 B are supported", "false"})}, "irc.x.net"},
        {":irc.y.net 004 Bob irc.x.net v1 abc def", {ev("OnIRCMotd", {"irc.x.net v1 abc def", "false"})}, "irc.y.net"},
        {":irc.x.net 251 Bob :There are 2 users :here", {ev("OnIRCMotd", {"There are 2 users here", "false"})}, "irc.y.net"},
        {":irc.x.net 254 Bob 3 :channels formed", {ev("OnIRCMotd", {"3 channels formed", "false"})}, "irc.y.net"},
        {":irc.x.net 265 Bob 1 1 :Current local users", {}, "irc.y.net"},
        {":irc.x.net 375 Bob :- irc.x.net Message of the Day -", {ev("OnIRCMotd", {"Message of the day, 127.0.0.1", "false"})}, "irc.y.net"},
        {":irc.x.net 372 Bob :- hello :)", {ev("OnIRCMotd", {"- hello :)", "false"})}, "irc.y.net"},
        {":a!b@c PRIVMSG Bob :too early", {}, "irc.y.net"},
        {":a!b@c JOIN :#chan", {}, "irc.y.net"},
        {"ERROR :Closing link: too slow", {ev("OnServerError", {"ERROR :Closing link: too slow"})}, "irc.y.net"},
        {"   \r", {}, "irc.y.net"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(lineEvents(step.line, Trim(step.line)), step.events) << visible(step.line);
        EXPECT_EQ(engine->GetCurrentServer(), step.currentServer) << visible(step.line);
    }

    EXPECT_EQ(readLine(), "PONG :1234\r\n");
    EXPECT_EQ(engine->IrcOptions().MyNick, "Bob");
    EXPECT_FALSE(engine->InSession());
    EXPECT_EQ(describe(engine->ChannelRegistry()), std::vector<std::string>{});

    EXPECT_EQ(lineEvents(":irc.x.net 376 Bob :End of /MOTD command."),
              (Events{ev("OnIRCMotd", {"End of /MOTD command.", "true"})}));
    EXPECT_TRUE(engine->InSession());
    // The session phase answers PING without the colon and knows no 001.
    EXPECT_EQ(lineEvents("PING :5678"), (Events{ev("BeforeQuote", {"PONG 5678"}), ev("AfterServerPing")}));
    EXPECT_EQ(readLine(), "PONG 5678\r\n");
    EXPECT_EQ(lineEvents(":irc.x.net 001 Bob :again"), Events{});
    EXPECT_EQ(engine->GetCurrentServer(), "irc.y.net");
}

// The nick-in-use answer names the nick first offered until the welcome
// line names another: ChangeNick sends, the server decides.
TEST_F(Registration, NickInUseNamesTheOfferedNickUntilTheWelcome)
{
    aim("Bob");
    log->onEvent = [&](const std::string& e) {
        if (e.starts_with("OnIRCNickInUse\t"))
            engine->ChangeNick(engine->IrcOptions().MyNick + "_");
    };
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(lineEvents(":irc.x.net 433 * Bob :Nickname is already in use"),
              (Events{ev("OnIRCNickInUse", {"Bob"}), ev("BeforeQuote", {"Nick :Bob_"})}));
    EXPECT_EQ(readLine(), "Nick :Bob_\r\n");
    EXPECT_EQ(lineEvents(":irc.x.net 433 * Bob_ :Nickname is already in use"),
              (Events{ev("OnIRCNickInUse", {"Bob"}), ev("BeforeQuote", {"Nick :Bob_"})}));
    EXPECT_EQ(readLine(), "Nick :Bob_\r\n");
    EXPECT_EQ(engine->IrcOptions().MyNick, "Bob");
    lineEvents(":irc.x.net 001 Bob_ :Welcome");
    EXPECT_EQ(engine->IrcOptions().MyNick, "Bob_");
}

// The texts of BeforeConnect and OnIRCNickInUse name the engine's own
// options, which these handlers are the place to change: a handler that
// rewrites them still reads the values the event was raised with.
TEST_F(Registration, HandlersThatRewriteTheOptionsStillReadTheirTexts)
{
    aim("Bob");
    const std::string port = server.portText();
    std::string hostSeen, portSeen, nickSeen;
    engine->BeforeConnect = [&](TObject*, std::string_view host, std::string_view serverPort) {
        engine->IrcOptions().ServerHost = std::string(200, 'h');
        engine->IrcOptions().ServerPort = std::string(200, '9');
        hostSeen = host;
        portSeen = serverPort;
        engine->IrcOptions().ServerHost = "127.0.0.1";
        engine->IrcOptions().ServerPort = port;
        return false;
    };
    engine->OnIRCNickInUse = [&](TObject*, std::string_view nick) {
        engine->IrcOptions().MyNick = std::string(200, 'n');
        nickSeen = nick;
        engine->IrcOptions().MyNick = "Bob";
    };
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(hostSeen, "127.0.0.1");
    EXPECT_EQ(portSeen, port);
    send(":irc.x.net 433 * Bob :Nickname is already in use");
    ASSERT_TRUE(pumpUntil([&] { return !nickSeen.empty(); }));
    EXPECT_EQ(nickSeen, "Bob");
}

// Formatting codes are stripped only to find the command word; the
// numeric's text is taken from the line as it came.
TEST_F(Registration, IgnoreColorsOnlyFindsTheCommandWord)
{
    aim();
    ASSERT_NO_FATAL_FAILURE(connect());
    const std::string line = ":irc.x.net \x02" "372\x02 Bob :- \x03" "4red";
    EXPECT_EQ(lineEvents(line), Events{});
    engine->IrcOptions().IgnoreColors = true;
    EXPECT_EQ(lineEvents(line), (Events{ev("OnIRCMotd", {visible("- \x03" "4red"), "false"})}));
}

TEST_F(Registration, AServerThatNeverEndsTheMotdKeepsTheRegistrationPhase)
{
    aim();
    ASSERT_NO_FATAL_FAILURE(connect());
    lineEvents(":irc.x.net 001 Bob :Welcome Bob");
    lineEvents(":irc.x.net 372 Bob :- motd");
    EXPECT_EQ(lineEvents(":a!b@c PRIVMSG #chan :hi"), Events{});
    EXPECT_EQ(lineEvents(":Bob!b@c JOIN :#chan"), Events{});
    EXPECT_EQ(lineEvents(":irc.x.net 353 Bob = #chan :@Bob"), Events{});
    EXPECT_EQ(lineEvents("PING :again"), (Events{ev("BeforeQuote", {"PONG :again"}), ev("AfterServerPing")}));
    EXPECT_FALSE(engine->InSession());
    EXPECT_EQ(describe(engine->ChannelRegistry()), std::vector<std::string>{});

    log->take();
    peer->close();
    ASSERT_TRUE(log->waitFor("SocketDisconnect"));
    EXPECT_EQ(log->take(), Events{"SocketDisconnect"});
    EXPECT_FALSE(engine->IsConnected());
}

// A failed attempt is no connection: the error and the end of the attempt
// are reported, nothing is sent.
TEST_F(Registration, ARefusedConnectionReportsTheErrorAndTheEnd)
{
    aim();
    engine->IrcOptions().ServerPort = std::to_string(freeLoopbackPort());
    engine->Connect();
    ASSERT_TRUE(log->waitFor("SocketDisconnect"));
    pumpFor(50ms);
    EXPECT_EQ(log->events, (Events{ev("BeforeConnect", {"127.0.0.1", engine->IrcOptions().ServerPort}),
                                   ev("SocketError", {"10061"}), "SocketDisconnect"}));
    EXPECT_FALSE(engine->IsConnected());
}

TEST_F(Registration, AVetoedConnectOrABlankHostConnectsNothing)
{
    aim();
    log->veto = [](const std::string& name) { return name == "BeforeConnect"; };
    engine->Connect();
    pumpFor(100ms);
    EXPECT_EQ(log->take(), (Events{ev("BeforeConnect", {"127.0.0.1", server.portText()})}));
    EXPECT_EQ(server.accepted(), 0);
    ASSERT_NE(engine->Socket(), nullptr);
    EXPECT_EQ(engine->Socket()->State(), wsClosed);

    log->veto = nullptr;
    engine->IrcOptions().ServerHost = " \t\r";
    engine->IrcOptions().ServerPort = "";
    engine->Connect();
    pumpFor(100ms);
    EXPECT_EQ(engine->IrcOptions().ServerPort, "6667");
    EXPECT_EQ(log->take(), (Events{ev("BeforeConnect", {visible(" \t\r"), ""})}));
    EXPECT_EQ(server.accepted(), 0);
    EXPECT_FALSE(engine->IsConnected());
    ASSERT_NE(engine->ChannelRegistry(), nullptr);
}

// The old connection is dropped without a word and without a disconnect
// report; the new one registers from the start; the registry stays.
TEST_F(Registration, ConnectWhileConnectedStartsAFreshRegistration)
{
    aim();
    ASSERT_NO_FATAL_FAILURE(connect(0));
    ASSERT_NO_FATAL_FAILURE(toSession());
    lineEvents(":Bob!b@c JOIN :#chan");
    PeerConnection& first = *peer;

    ASSERT_NO_FATAL_FAILURE(connect(1));
    EXPECT_EQ(first.readUntilClose(3s), "");
    EXPECT_EQ(nickLine, "NICK :Bob\r\n");
    EXPECT_FALSE(engine->InSession());
    EXPECT_TRUE(engine->IsConnected());
    pumpFor(50ms);
    EXPECT_FALSE(log->contains("SocketDisconnect"));
    EXPECT_EQ(lineEvents(":a!b@c PRIVMSG Bob :hi"), Events{});
    EXPECT_EQ(lineEvents(":irc.x.net 422 Bob :MOTD File is missing"),
              (Events{ev("OnIRCMotd", {"MOTD File is missing", "true"})}));
    EXPECT_EQ(lineEvents(":a!b@c PRIVMSG Bob :hi"), (Events{ev("OnMessagePrivate", {"a", "b", "c", "hi"})}));
    EXPECT_EQ(describe(engine->ChannelRegistry()), (std::vector<std::string>{"#chan key= limit=0 topic=| users="}));
}

// A handler may reconnect while the line that raised its event is still
// being handled: the socket under that line outlives the handler.
TEST_F(Registration, ConnectFromInsideAnEventReplacesTheSocketSafely)
{
    aim();
    ASSERT_NO_FATAL_FAILURE(connect(0));
    ASSERT_NO_FATAL_FAILURE(toSession());
    log->onEvent = [&](const std::string& e) {
        if (e.starts_with("OnMessagePrivate\t"))
            engine->Connect();
    };
    // Two lines in one write: the second is still buffered in the old
    // socket when the first one's handler replaces it.
    ASSERT_TRUE(peer->write(":a!b@c PRIVMSG Bob :reconnect\r\n:a!b@c PRIVMSG Bob :stale\r\n"));
    PeerConnection& second = server.connection(1);
    ASSERT_TRUE(second.valid());
    ASSERT_TRUE(log->waitFor("SocketConnect"));
    log->onEvent = nullptr;
    EXPECT_EQ(second.readUntil("\r\n", 3s).rfind("USER bob x ", 0), 0u);
    EXPECT_EQ(second.readUntil("\r\n", 3s), "NICK :Bob\r\n");
    pumpFor(50ms);
    EXPECT_FALSE(log->contains(ev("OnMessagePrivate", {"a", "b", "c", "stale"})));
    EXPECT_FALSE(log->contains("SocketDisconnect"));
    EXPECT_TRUE(engine->IsConnected());
}

// A handler may also destroy the engine: nothing of it is touched after.
TEST_F(Registration, AHandlerMayDestroyTheEngine)
{
    aim();
    ASSERT_NO_FATAL_FAILURE(connect());
    log->onEvent = [&](const std::string& e) {
        if (e.starts_with("OnServerQuote\t"))
            engine.reset();
    };
    ASSERT_TRUE(peer->write(":irc.x.net 001 Bob :Welcome\r\n:irc.x.net 376 Bob :End\r\n"));
    ASSERT_TRUE(pumpUntil([&] { return engine == nullptr; }));
    pumpFor(50ms);
    EXPECT_EQ(log->matching("OnServerQuote\t"), (Events{ev("OnServerQuote", {":irc.x.net 001 Bob :Welcome"})}));
    EXPECT_EQ(log->events.back(), ev("OnServerQuote", {":irc.x.net 001 Bob :Welcome"}));
    EXPECT_EQ(peer->readUntilClose(3s), "");
}

// In the session too, where the lines held behind the one being handled
// are taken without a notification of their own: none is handled after.
TEST_F(Registration, AHandlerMayDestroyTheEngineWithMoreLinesOfTheSameReadHeld)
{
    aim();
    ASSERT_NO_FATAL_FAILURE(connect(0));
    ASSERT_NO_FATAL_FAILURE(toSession());
    log->onEvent = [&](const std::string& e) {
        if (e == ev("OnMessagePrivate", {"a", "b", "c", "first"}))
            engine.reset();
    };
    ASSERT_TRUE(peer->write(":a!b@c PRIVMSG Bob :first\r\n:a!b@c PRIVMSG Bob :second\r\n:a!b@c PRIVMSG Bob :third\r\n"));
    ASSERT_TRUE(pumpUntil([&] { return engine == nullptr; }));
    pumpFor(50ms);
    EXPECT_EQ(log->matching("OnMessagePrivate\t"), (Events{ev("OnMessagePrivate", {"a", "b", "c", "first"})}));
}

} // namespace
} // namespace orv::test
