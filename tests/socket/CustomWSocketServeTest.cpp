// Serving with TCustomWSocket (listen, accept, adopting a handle, datagram
// sockets) and its asynchronous host look-ups.
#include "CustomWSocketTestKit.h"

#include <gtest/gtest.h>

#include <memory>

namespace orv::test {
namespace {

using Events = std::vector<std::string>;

// Every listen in these tests is on the loopback address; the protocol defaults to "tcp", and the
// datagram test passes "udp" to get a bound, immediately usable datagram socket instead of a
// listening one.
void listenOn(TCustomWSocket& s, const std::string& port, const char* proto = "tcp")
{
    s.SetAddr("127.0.0.1");
    s.SetPort(port);
    s.SetProto(proto);
    s.Listen();
}

// A served connection works like this: the listener's OnSessionAvailable makes a fresh socket and
// gives it the accepted handle through Dup. The adopted socket then reports its own connected
// state and first DataSent, and the listener stays wsListening.
TEST(CustomWSocketServe, ListenAcceptAndDupServeAConnection)
{
    TCustomWSocket listener;
    EventLog listenerLog(listener);
    std::unique_ptr<TCustomWSocket> server;
    std::unique_ptr<EventLog> serverLog;
    // The server socket and its log are both made inside the handler, before Dup. The expected
    // server events start at ChangeState(wsClosed,wsConnected), so the log has to be attached
    // before that change is raised.
    listener.OnSessionAvailable = [&](TCustomWSocket* sender, std::uint16_t error) {
        listenerLog.add("SessionAvailable(" + std::to_string(error) + ")");
        server = std::make_unique<TCustomWSocket>();
        serverLog = std::make_unique<EventLog>(*server);
        server->Dup(sender->Accept());
    };
    const std::string port = std::to_string(freeLoopbackPort());
    listenOn(listener, port);
    // These two state changes are checked right after listenOn with no pumping, so Listen raises
    // both inside the call.
    EXPECT_EQ(listenerLog.events, (Events{"ChangeState(wsClosed,wsBound)", "ChangeState(wsBound,wsListening)"}));
    EXPECT_EQ(listener.GetSockPort(), port);

    // The port text is turned back into a number because the raw peer connects by number.
    PeerConnection peer = PeerConnection::connectTo(static_cast<std::uint16_t>(std::stoi(port)));
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(listenerLog.waitFor("SessionAvailable(0)"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(serverLog->waitFor("DataSent(0)"));
    EXPECT_EQ(serverLog->events, (Events{"ChangeState(wsClosed,wsConnected)", "DataSent(0)"}));
    EXPECT_EQ(listener.State(), wsListening);

    // The peer's own local port, read from its descriptor and converted from network order by
    // ntohs, must be what the server reports as PeerPort.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ASSERT_EQ(::getsockname(peer.fd(), reinterpret_cast<sockaddr*>(&local), &len), 0);
    EXPECT_EQ(server->PeerAddr(), "127.0.0.1");
    EXPECT_EQ(server->PeerPort(), std::to_string(ntohs(local.sin_port)));

    ASSERT_TRUE(peer.write("ping"));
    ASSERT_TRUE(pumpUntil([&] { return serverLog->received == "ping"; }));
    server->SendText("pong");
    EXPECT_EQ(peer.readExactly(4), "pong");
    // Closing the serving side lets the peer read end-of-stream with no bytes left over.
    server->Close();
    EXPECT_EQ(peer.readUntilClose(2s), "");

    listener.Close();
    EXPECT_EQ(listenerLog.events.back(), "SessionClosed(0)");
}

// Each refusal throws before any handle or event exists, so the socket is left wsClosed with
// INVALID_SOCKET. The "without protocol" case leaves the address unset as well, yet it expects the
// protocol message. So the protocol is checked before the address, and the port before both.
TEST(CustomWSocketServe, RefusalsOfAcceptDupAndListen)
{
    struct Case {
        const char* name;
        std::function<void(TCustomWSocket&)> call;
        const char* text;
    };
    const Case cases[] = {
        {"Accept when not listening", [](TCustomWSocket& s) { s.Accept(); },
         "Error 10022 in function not a listening socket\r\nInvalid argument"},
        {"Dup of -1", [](TCustomWSocket& s) { s.Dup(INVALID_SOCKET); }, "Error 10022 in function Dup\r\nInvalid argument"},
        {"Listen without port", [](TCustomWSocket& s) { s.Listen(); },
         "Error 10022 in function listen: port not assigned\r\nInvalid argument"},
        {"Listen without address",
         [](TCustomWSocket& s) {
             s.SetPort("1");
             s.Listen();
         },
         "Error 10022 in function listen: address not assigned\r\nInvalid argument"},
        {"Listen without protocol",
         [](TCustomWSocket& s) {
             s.SetPort("1");
             s.SetProto("");
             s.Listen();
         },
         "Error 10022 in function listen: protocol not assigned\r\nInvalid argument"},
        {"Listen on a bad port",
         [](TCustomWSocket& s) {
             // The address is set here so that Listen gets as far as resolving the port name; that
             // failure uses its own message form.
             s.SetPort("no-such-service");
             s.SetAddr("127.0.0.1");
             s.Listen();
         },
         "listen: WSocketResolvePort: Cannot convert port 'no-such-service', Error #11004"},
    };
    // Each case uses a fresh socket, so no state from an earlier refusal carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCustomWSocket s;
        EventLog log(s);
        EXPECT_EQ(thrownText([&] { c.call(s); }), c.text);
        EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(s.State(), wsClosed);
        EXPECT_EQ(s.Handle(), INVALID_SOCKET);
    }
}

// With OnError assigned, Accept on a connected socket does not throw. It reports error 10022
// through the handler, returns INVALID_SOCKET and leaves the session connected.
TEST(CustomWSocketServe, AcceptOnAConnectedSocketIsRefused)
{
    LoopbackListener plain;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, plain, log);
    int reported = 0;
    s.OnError = [&](TCustomWSocket* sender) {
        ++reported;
        EXPECT_EQ(sender->LastError(), 10022);
    };
    EXPECT_EQ(s.Accept(), INVALID_SOCKET);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(s.State(), wsConnected);
}

// Dup onto a live session throws away that session's unsent data. It ends the session with state
// changes only, not with a SessionClosed event.
TEST(CustomWSocketServe, DupOnAConnectedSocketDropsTheOldSessionQuietly)
{
    LoopbackListener plain(4096);
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection oldPeer = connectToPeer(s, plain, log);
    // Bytes the old peer never reads stay queued for the old session.
    const int sndbuf = 8192;
    ::setsockopt(s.Handle(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    // 1u << 20 is 1048576 bytes. Against an 8192-byte send buffer and a peer that never reads,
    // they cannot all leave at once, so part of them stays in the socket's own send queue.
    s.SendText(std::string(1u << 20, 'o'));
    ASSERT_FALSE(s.IsSendQueueEmpty());

    // A second connection to adopt, accepted from the plain listener.
    TCustomWSocket other;
    EventLog otherLog(other);
    other.SetAddr("127.0.0.1");
    other.SetPort(plain.portText());
    other.Connect();
    ASSERT_TRUE(otherLog.waitFor("DataSent(0)"));
    // acceptHandle gives the raw descriptor of the server end of `other`'s connection, which `s`
    // then adopts.
    const int adopted = plain.acceptHandle();
    ASSERT_GE(adopted, 0);
    // Only events from Dup onward are compared, measured from this mark.
    const std::size_t mark = log.events.size();

    s.Dup(adopted);
    EXPECT_EQ(s.Handle(), adopted);
    EXPECT_EQ(log.since(mark), (Events{"ChangeState(wsConnected,wsClosed)", "ChangeState(wsClosed,wsConnected)"}));
    EXPECT_TRUE(s.IsSendQueueEmpty());
    // The old peer may get fewer bytes than were sent, but nothing other than 'o'; npos also holds
    // when nothing arrived before the close.
    EXPECT_EQ(oldPeer.readUntilClose(5s).find_first_not_of('o'), std::string::npos);

    s.SendText("new");
    ASSERT_TRUE(pumpUntil([&] { return otherLog.received == "new"; }));
    pumpFor(50ms);
    // The extra 50ms of pumping shows that no queued 'o' bytes went out on the adopted handle
    // after "new".
    EXPECT_EQ(otherLog.received, "new") << "nothing of the old session may reach the new peer";
    EXPECT_EQ(log.count("SessionClosed(0)"), 0);
}

// The server end is closed first here, and a new listener must still bind the same port
// afterwards.
TEST(CustomWSocketServe, ListenerRestartsOnItsPortWhileOldConnectionsLinger)
{
    const std::string port = std::to_string(freeLoopbackPort());
    {
        TCustomWSocket listener;
        std::unique_ptr<TCustomWSocket> server;
        listener.OnSessionAvailable = [&](TCustomWSocket* sender, std::uint16_t) {
            server = std::make_unique<TCustomWSocket>();
            server->Dup(sender->Accept());
        };
        listenOn(listener, port);
        PeerConnection peer = PeerConnection::connectTo(static_cast<std::uint16_t>(std::stoi(port)));
        // The loop is pumped until the accepted connection has been adopted and is connected.
        ASSERT_TRUE(pumpUntil([&] { return server && server->State() == wsConnected; }));
        // Closing from the serving side first leaves its end in TIME_WAIT.
        server->Close();
        EXPECT_EQ(peer.readUntilClose(2s), "");
        listener.Close();
    }
    TCustomWSocket restarted;
    // An empty thrownText means Listen threw nothing, even though the earlier closed connection
    // used this port.
    EXPECT_EQ(thrownText([&] { listenOn(restarted, port); }), "");
    EXPECT_EQ(restarted.State(), wsListening);
}

// The same failed bind is tried twice: once with OnError, where it is reported with 10048 and
// nothing is thrown, and once without, where it throws the Bind text.
TEST(CustomWSocketServe, ListenOnATakenPortReportsBindAndEndsClosed)
{
    LoopbackListener taken;
    for (bool withOnError : {false, true}) {
        SCOPED_TRACE(withOnError ? "OnError assigned" : "exception");
        TCustomWSocket s;
        EventLog log(s);
        int reported = 0;
        if (withOnError)
            s.OnError = [&](TCustomWSocket* sender) {
                ++reported;
                EXPECT_EQ(sender->LastError(), 10048);
            };
        const std::string text = thrownText([&] { listenOn(s, taken.portText()); });
        EXPECT_EQ(text, withOnError ? "" : "Error 10048 in function Bind\r\nAddress already in use");
        EXPECT_EQ(reported, withOnError ? 1 : 0);
        EXPECT_EQ(s.LastError(), 10048);
        EXPECT_EQ(s.State(), wsClosed);
        EXPECT_EQ(s.Handle(), INVALID_SOCKET) << "a failed Listen keeps no handle";
        // Not even a wsBound change is logged, so a failed bind raises no state events at all.
        EXPECT_TRUE(log.events.empty());
    }
}

// A datagram Listen runs through wsBound and wsListening straight to wsConnected with
// SessionConnected, all inside the call.
TEST(CustomWSocketServe, DatagramListenAndExchange)
{
    TCustomWSocket server;
    EventLog serverLog(server, false);
    const std::string port = std::to_string(freeLoopbackPort());
    listenOn(server, port, "udp");
    EXPECT_EQ(serverLog.events, (Events{"ChangeState(wsClosed,wsBound)", "ChangeState(wsBound,wsListening)",
                                        "ChangeState(wsListening,wsConnected)", "SessionConnected(0)"}));
    std::string request;
    // The server answers whichever address ReceiveFrom filled in; a result of zero or less is
    // ignored, so no reply goes to an unset address.
    server.OnDataAvailable = [&](TCustomWSocket* sender, std::uint16_t) {
        char buf[100];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const int n = sender->ReceiveFrom(buf, sizeof buf, &from, &fromLen);
        if (n <= 0)
            return;
        request.assign(buf, static_cast<std::size_t>(n));
        sender->SendTo(from, static_cast<int>(fromLen), "world", 5);
    };

    TCustomWSocket client;
    EventLog clientLog(client);
    client.SetProto("udp");
    client.SetAddr("127.0.0.1");
    client.SetPort(port);
    client.Connect();
    // A datagram Connect goes wsOpened then wsConnected inside the call, with no wsConnecting
    // state between them.
    EXPECT_EQ(clientLog.events, (Events{"ChangeState(wsClosed,wsOpened)", "ChangeState(wsOpened,wsConnected)",
                                        "SessionConnected(0)"}));
    EXPECT_NE(client.LocalPort(), "0") << "a datagram socket is bound at once";
    EXPECT_EQ(client.SendText("hello"), 5);
    ASSERT_TRUE(pumpUntil([&] { return clientLog.received == "world"; }));
    EXPECT_EQ(request, "hello");
    // ReadCount equals the five bytes of "hello".
    EXPECT_EQ(server.ReadCount(), 5);
    // Unconnected, the datagram socket has no peer; asking must not end it.
    EXPECT_EQ(client.PeerAddr(), "error");
    EXPECT_EQ(client.State(), wsConnected);
}

// --- Host look-ups -----------------------------------------------------------

TEST(CustomWSocketServe, DnsLookupOfADottedAddressCompletesInsideTheCall)
{
    TCustomWSocket s;
    EventLog log(s);
    // The spaces around the dotted address are stripped, and the result is ready before DnsLookup
    // returns.
    s.DnsLookup(" 127.0.0.1 ");
    EXPECT_EQ(log.events, (Events{"DnsLookupDone(0)"}));
    EXPECT_EQ(s.DnsResult(), "127.0.0.1");
    EXPECT_EQ(s.DnsResultList(), (std::vector<std::string>{"127.0.0.1"}));
}

TEST(CustomWSocketServe, DnsLookupOfLocalhostCompletesFromTheLoop)
{
    TCustomWSocket s;
    EventLog log(s);
    s.DnsLookup("localhost");
    // A name, unlike a dotted address, completes only from the event loop: nothing is logged right
    // after the call.
    EXPECT_TRUE(log.events.empty());
    ASSERT_TRUE(log.waitFor("DnsLookupDone(0)"));
    const auto& list = s.DnsResultList();
    EXPECT_NE(std::find(list.begin(), list.end(), "127.0.0.1"), list.end());
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(s.DnsResult(), list.front());
}

TEST(CustomWSocketServe, DnsLookupOfAnUnknownNameFails)
{
    TCustomWSocket s;
    EventLog log(s);
    // A failed look-up reports its error in the completion event and leaves both results empty.
    s.DnsLookup("no-such-host.invalid");
    ASSERT_TRUE(log.waitFor("DnsLookupDone(11001)"));
    EXPECT_EQ(s.DnsResult(), "");
    EXPECT_TRUE(s.DnsResultList().empty());
}

TEST(CustomWSocketServe, AbortedLookupCompletesWithInterruptedAndNothingLater)
{
    TCustomWSocket s;
    EventLog log(s);
    s.AbortDnsLookup(); // idle: nothing happens
    EXPECT_TRUE(log.events.empty());
    s.DnsLookup("localhost");
    // Aborting a pending look-up completes it at once with 10004. The following pumpFor shows that
    // the look-up's own completion never arrives later.
    s.AbortDnsLookup();
    EXPECT_EQ(log.events, (Events{"DnsLookupDone(10004)"}));
    pumpFor(300ms);
    EXPECT_EQ(log.events.size(), 1u);
    EXPECT_TRUE(s.DnsResultList().empty());
}

TEST(CustomWSocketServe, SecondLookupSupersedesThePendingOne)
{
    TCustomWSocket s;
    EventLog log(s);
    // Only one completion, with code 0, is expected, so the superseded look-up of the unknown name
    // never reports at all.
    s.DnsLookup("no-such-host.invalid");
    s.DnsLookup("localhost");
    ASSERT_TRUE(pumpUntil([&] { return !log.events.empty(); }));
    pumpFor(300ms);
    EXPECT_EQ(log.events, (Events{"DnsLookupDone(0)"}));
    EXPECT_FALSE(s.DnsResultList().empty());
}

TEST(CustomWSocketServe, ReverseLookupOfLoopbackGivesOneName)
{
    TCustomWSocket s;
    EventLog log(s);
    s.ReverseDnsLookup("127.0.0.1");
    ASSERT_TRUE(log.waitFor("DnsLookupDone(0)"));
    EXPECT_FALSE(s.DnsResult().empty());
    // A reverse look-up's list holds exactly one name, the same one as DnsResult.
    EXPECT_EQ(s.DnsResultList(), (std::vector<std::string>{s.DnsResult()}));
}

TEST(CustomWSocketServe, LookupRefusalsOfBadNames)
{
    struct Case {
        const char* name;
        std::function<void(TCustomWSocket&)> call;
        const char* text;
    };
    const Case cases[] = {
        {"empty name", [](TCustomWSocket& s) { s.DnsLookup(""); }, "DNS lookup: invalid host name."},
        {"empty address", [](TCustomWSocket& s) { s.ReverseDnsLookup(""); }, "ReverseDnsLookup: Invalid host name."},
        {"address too long", [](TCustomWSocket& s) { s.ReverseDnsLookup(std::string(257, '1')); },
         "ReverseDnsLookup: Invalid host name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCustomWSocket thrower;
        EventLog throwerLog(thrower);
        // Without OnError, each bad name throws before any completion event is raised.
        EXPECT_EQ(thrownText([&] { c.call(thrower); }), c.text);
        EXPECT_TRUE(throwerLog.events.empty());

        // With OnError the refusal is reported and the look-up completes
        // with "invalid argument".
        TCustomWSocket reporter;
        EventLog reporterLog(reporter);
        reporter.OnError = [&](TCustomWSocket*) { reporterLog.add("Error"); };
        // This call is outside thrownText, so any exception here would fail the test. The expected
        // order is the error report first, then the completion.
        c.call(reporter);
        EXPECT_EQ(reporterLog.events, (Events{"Error", "DnsLookupDone(10022)"}));
    }
}

} // namespace
} // namespace orv::test
