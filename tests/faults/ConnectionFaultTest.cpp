// Resets and would-blocks at every call of a plain line-mode session
// (connect, the first send, the receives, shutdown and close), and a server
// that hangs up in the middle of a line.
#include "FaultsTestKit.h"

#include "irc/ambrel.h"


namespace orv::test {
namespace {

const Events cleanSession = Joined({opening, {"connected(0)"}, linesThenClose});

Outcome RunSession(TWSocket& socket)
{
    return orv::test::RunSession(socket, [](TWSocket& s, std::uint16_t port) {
        s.SetAddr("127.0.0.1");
        s.SetPort(std::to_string(port));
    });
}

// A would-block only delays the call it hits: the session runs as if
// nothing happened.  A reset ends the session where it hits: a refused
// attempt at connect; a lost connection, reported with its error, at the
// first send (from inside the connect event) or at the receive; at
// shutdown or close the session was over already and closes as usual.
Expected ExpectedAfter(Fault fault, Call call)
{
    if (fault == Fault::WouldBlock)
        return {cleanSession, greeting};
    switch (call) {
    case Call::Connect:
        return {Joined({opening, {"connected(10054)", "state:wsConnected>wsClosed", "closed(0)"}}), ""};
    case Call::Send: return {Joined({opening, {"connected(0)", "state:wsConnected>wsClosed", "closed(10054)"}}), ""};
    case Call::Recv:
        return {Joined({opening, {"connected(0)", "closed(10054)", "state:wsConnected>wsClosed"}}), greeting};
    default: return {cleanSession, greeting};
    }
}

class SessionFault : public ::testing::TestWithParam<Fault> {
protected:
    // The calls a session makes when nothing goes wrong.
    static std::vector<Call> CleanTrace()
    {
        FaultInjector injector;
        TWSocket socket;
        const Outcome outcome = RunSession(socket);
        EXPECT_EQ(outcome.events, cleanSession) << Shown(outcome.events);
        return injector.Trace();
    }
};

TEST_P(SessionFault, AtEveryCallEndsInTheDocumentedEventsAndTheSocketConnectsAgain)
{
    const Fault fault = GetParam();
    const std::vector<Call> trace = CleanTrace();
    ASSERT_EQ(trace, (std::vector<Call>{Call::Connect, Call::Send, Call::Recv, Call::Shutdown, Call::Close}));
    for (std::size_t position = 0; position < trace.size(); ++position) {
        SCOPED_TRACE(std::string(FaultName(fault)) + " at " + CallName(trace[position]));
        const int descriptors = OpenDescriptors();
        TWSocket socket;
        Outcome outcome;
        {
            FaultInjector injector;
            injector.Arm(position, fault);
            outcome = RunSession(socket);
            EXPECT_TRUE(injector.Fired());
        }
        const Expected expected = ExpectedAfter(fault, trace[position]);
        EXPECT_TRUE(outcome.closed);
        EXPECT_EQ(outcome.events, expected.events) << Shown(outcome.events);
        EXPECT_EQ(outcome.serverGot, expected.serverGot);
        EXPECT_EQ(socket.State(), wsClosed);
        EXPECT_EQ(socket.Handle(), INVALID_SOCKET);
        EXPECT_EQ(OpenDescriptors(), descriptors);

        // The same object runs the next session as if nothing had happened.
        const Outcome next = RunSession(socket);
        EXPECT_EQ(next.events, cleanSession) << Shown(next.events);
        EXPECT_EQ(next.serverGot, greeting);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionFault, ::testing::Values(Fault::Reset, Fault::WouldBlock),
                         [](const auto& info) { return info.param == Fault::Reset ? "Reset" : "WouldBlock"; });

// A server that hangs up in the middle of a line, closing or resetting.
enum class Hangup { Close, Reset };
void PrintTo(Hangup hangup, std::ostream* out) { *out << (hangup == Hangup::Reset ? "Reset" : "Close"); }

class MidLineHangup : public ::testing::TestWithParam<Hangup> {
protected:
    // The peer sends the bytes and hangs up at once.
    ScriptedPeer Hanging(const std::string& bytes)
    {
        return ScriptedPeer([bytes, hangup = GetParam()](PeerConnection& c) {
            c.write(bytes);
            if (hangup == Hangup::Reset)
                c.reset();
            else
                c.close();
        });
    }
    std::uint16_t ClosingError() const { return GetParam() == Hangup::Reset ? 10054 : 0; }
};

// The unfinished line is handed out once, as a last line without its line
// end, before the close is reported; nothing before it is lost or repeated.
TEST_P(MidLineHangup, TheUnfinishedLineIsTheLastLineBeforeTheClose)
{
    ScriptedPeer server = Hanging("line1\nline2\npart");
    TWSocket socket;
    SocketRecord record(socket);
    UseLines(socket);
    socket.SetAddr("127.0.0.1");
    socket.SetPort(server.portText());
    socket.Connect();
    // The loop runs only once the server is gone, so the connection's
    // completion, the bytes and the hang-up are all news at once.
    EXPECT_TRUE(server.join(3s));
    EXPECT_TRUE(record.WaitForClose());
    const std::string code = std::to_string(ClosingError());
    EXPECT_EQ(record.events, Joined({opening, {"connected(0)", "line:line1\n", "line:line2\n", "line:part",
                                               "closed(" + code + ")", "state:wsConnected>wsClosed"}}))
        << Shown(record.events);
    EXPECT_EQ(socket.Handle(), INVALID_SOCKET);
}

// The engine takes the unfinished line as the server's last line: its
// message is raised once, after every whole line, and the disconnect
// follows; a new connection registers again.
TEST_P(MidLineHangup, TheEngineHandlesTheUnfinishedLineOnceBeforeTheDisconnect)
{
    const std::string registration = ":irc.test 001 tester :Welcome\r\n:irc.test 376 tester :End of MOTD\r\n";
    const std::string from = ":ann!a@host PRIVMSG #chan :";
    ScriptedPeer server([&](PeerConnection& c) {
        c.readUntil("NICK :tester\r\n", 2s);
        c.write(registration + from + "one\r\n" + from + "two\r\n" + from + "unfinis");
        if (GetParam() == Hangup::Reset)
            c.reset();
        else
            c.close();
    }, 2);
    TAmbrel engine;
    engine.IrcOptions().ServerHost = "127.0.0.1";
    engine.IrcOptions().ServerPort = server.portText();
    engine.IrcOptions().MyNick = "tester";
    Events events;
    engine.OnMessageChannel = [&](TObject*, std::string_view channel, std::string_view content, std::string_view nick,
                                  std::string_view, std::string_view) {
        events.push_back("message:" + std::string(channel) + ":" + std::string(nick) + ":" + std::string(content));
    };
    engine.SocketDisconnect = [&](TObject*) { events.push_back("disconnect"); };
    engine.SocketError = [&](TObject*, std::uint16_t error) { events.push_back("error:" + std::to_string(error)); };
    int quoted = 0;
    engine.OnServerQuote = [&](TObject*, std::string_view) { ++quoted; };

    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE("session " + std::to_string(session + 1));
        events.clear();
        quoted = 0;
        engine.Connect();
        EXPECT_TRUE(pumpUntil([&] { return !events.empty() && events.back() == "disconnect"; }));
        pumpFor(30ms);
        EXPECT_EQ(events, (Events{"message:#chan:ann:one", "message:#chan:ann:two", "message:#chan:ann:unfinis",
                                  "disconnect"}));
        EXPECT_EQ(quoted, 5);
        EXPECT_FALSE(engine.IsConnected());
    }
    EXPECT_TRUE(server.join(3s));
}

INSTANTIATE_TEST_SUITE_P(Faults, MidLineHangup, ::testing::Values(Hangup::Close, Hangup::Reset),
                         [](const auto& info) { return info.param == Hangup::Reset ? "Reset" : "Close"; });

} // namespace
} // namespace orv::test
