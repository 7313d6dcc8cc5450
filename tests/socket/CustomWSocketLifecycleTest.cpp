// Connection lifecycle of TCustomWSocket: the event orders of connecting,
// closing and failing, the setters' refusals and how errors are reported.
#include "CustomWSocketTestKit.h"

#include "platform/WinsockErrors.h"
#include "socket/WSocket.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <functional>
#include <thread>

namespace orv::test {
namespace {

using Events = std::vector<std::string>;

// The events of a successful connect, in order. Connect itself raises only the first two state
// changes; the change to wsConnected, SessionConnected and a DataSent with nothing queued all come
// from the loop.
const Events connectedEvents = {
    "ChangeState(wsClosed,wsOpened)",       "ChangeState(wsOpened,wsConnecting)",
    "ChangeState(wsConnecting,wsConnected)", "SessionConnected(0)",
    "DataSent(0)",
};

TEST(CustomWSocketLifecycle, NormalConnectThenPeerClose)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    s.SetAddr("127.0.0.1");
    s.SetPort(listener.portText());
    s.Connect();
    // Connect returns while the socket is still connecting, with only the first two events logged.
    EXPECT_EQ(log.events, Events(connectedEvents.begin(), connectedEvents.begin() + 2));
    EXPECT_EQ(s.State(), wsConnecting);

    // The connection completes in the listener's backlog, so every connect event can arrive before
    // the peer is accepted.
    ASSERT_TRUE(log.waitFor("DataSent(0)"));
    EXPECT_EQ(log.events, connectedEvents);
    PeerConnection peer = listener.accept();
    ASSERT_TRUE(peer.valid());

    ASSERT_TRUE(peer.write("hello"));
    ASSERT_TRUE(pumpUntil([&] { return log.received == "hello"; }));
    peer.close();
    ASSERT_TRUE(log.waitFor("SessionClosed(0)"));
    // Pumping a little longer after SessionClosed shows any event that would follow it.
    pumpFor(50ms);

    // A peer close raises SessionClosed before the change to wsClosed, the reverse of the order of
    // a local Close.
    Events expected = connectedEvents;
    expected.insert(expected.end(),
                    {"DataAvailable(0)", "SessionClosed(0)", "ChangeState(wsConnected,wsClosed)"});
    // The close notification drains what is left first, which may raise one
    // more (empty) OnDataAvailable.
    std::erase(log.events, "DataAvailable(0)");
    // With the event removed from both lists, the comparison no longer depends on how many
    // DataAvailable events came.
    std::erase(expected, "DataAvailable(0)");
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(s.State(), wsClosed);
    // The handle is given up once the socket is closed.
    EXPECT_EQ(s.Handle(), INVALID_SOCKET);
}

TEST(CustomWSocketLifecycle, LocalCloseRaisesChangeStateThenSessionClosedOnce)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    ASSERT_TRUE(peer.valid());
    const std::size_t mark = log.events.size();

    s.Close();
    // Checked right after Close without pumping: the state change comes first and SessionClosed
    // after, each once, both raised inside Close.
    EXPECT_EQ(log.since(mark), (Events{"ChangeState(wsConnected,wsClosed)", "SessionClosed(0)"}));
    // The peer sees the end of the stream with no data before it.
    EXPECT_EQ(peer.readUntilClose(2s), "");
    pumpFor(50ms);
    EXPECT_EQ(log.since(mark).size(), 2u) << "nothing may follow the close";
}

TEST(CustomWSocketLifecycle, ThrowingSessionClosedHandlerStillEndsTheSessionCleanly)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection first = connectToPeer(s, listener, log);
    s.OnSessionClosed = [&](TCustomWSocket*, std::uint16_t) { throw ESocketException("handler failed"); };
    // The handler's exception leaves Close, yet the state has already reached wsClosed.
    EXPECT_EQ(thrownText([&] { s.Close(); }), "handler failed");
    EXPECT_EQ(s.State(), wsClosed);

    // The next session raises its own OnSessionClosed: nothing of the first
    // one's bookkeeping survived the exception.
    int closedEvents = 0;
    s.OnSessionClosed = [&](TCustomWSocket*, std::uint16_t) { ++closedEvents; };
    PeerConnection second = connectToPeer(s, listener, log);
    s.Close();
    // Exactly one event for the second session shows that the failed session left nothing behind
    // that raises twice or holds the event back.
    EXPECT_EQ(closedEvents, 1);
}

TEST(CustomWSocketLifecycle, HandlerMayReplaceItsOwnEventWhileRunning)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s, false);
    PeerConnection peer = connectToPeer(s, listener, log);
    std::string seen;
    // The captured string is read after the event was reassigned: with the
    // running callable destroyed by the assignment this reads freed memory.
    const std::string tag(64, 'x');
    s.OnDataAvailable = [&, tag](TCustomWSocket* sock, std::uint16_t) {
        sock->OnDataAvailable = [&](TCustomWSocket* again, std::uint16_t) { seen += again->ReceiveText(); };
        // The first call replaces its own event and still reads its captured tag afterwards; later
        // data goes to the replacement, giving "x" + "hello", then "again".
        seen += tag.substr(0, 1) + sock->ReceiveText();
    };
    ASSERT_TRUE(peer.write("hello"));
    EXPECT_TRUE(pumpUntil([&] { return seen == "xhello"; }));
    ASSERT_TRUE(peer.write("again"));
    EXPECT_TRUE(pumpUntil([&] { return seen == "xhelloagain"; }));
}

TEST(CustomWSocketLifecycle, RefusedConnectionPassesThroughConnected)
{
    TCustomWSocket s;
    EventLog log(s);
    s.SetAddr("127.0.0.1");
    s.SetPort(std::to_string(freeLoopbackPort()));
    s.Connect();
    ASSERT_TRUE(log.waitFor("SessionClosed(0)"));
    // A refused connect still passes through wsConnected: SessionConnected carries 10061, the
    // number ECONNREFUSED maps to, and then the socket closes with SessionClosed(0).
    EXPECT_EQ(log.events, (Events{"ChangeState(wsClosed,wsOpened)", "ChangeState(wsOpened,wsConnecting)",
                                  "ChangeState(wsConnecting,wsConnected)", "SessionConnected(10061)",
                                  "ChangeState(wsConnected,wsClosed)", "SessionClosed(0)"}));
    EXPECT_EQ(s.Handle(), INVALID_SOCKET);
}

TEST(CustomWSocketLifecycle, UnresolvableAddressFailsBeforeAnySocketExists)
{
    struct Case {
        const char* addr;
        const char* expectedPrefix;
    };
    // The name fails resolution both without and with a trailing dot.
    const Case cases[] = {
        {"no-such-host.invalid", "connect: WSocketResolveHost: Cannot convert host address 'no-such-host.invalid', Error #"},
        {"no-such-host.invalid.", "connect: WSocketResolveHost: Cannot convert host address 'no-such-host.invalid.', Error #"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        TCustomWSocket s;
        EventLog log(s);
        s.SetAddr(c.addr);
        s.SetPort("6667");
        // The failure is thrown from Connect itself, before any event, state change or socket.
        const std::string text = thrownText([&] { s.Connect(); });
        ASSERT_TRUE(text.starts_with(c.expectedPrefix)) << text;
        // The number after the prefix is parsed and must be one of the host errors 11001 to 11004
        // that resolver failures map to.
        const int error = std::stoi(text.substr(std::string(c.expectedPrefix).size()));
        EXPECT_GE(error, 11001);
        EXPECT_LE(error, 11004);
        EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(s.State(), wsClosed);
        EXPECT_EQ(s.Handle(), INVALID_SOCKET);
    }
}

// Put in the getaddrinfo slot, it makes every look-up fail with EAI_NONAME, which maps to 11001.
int noSuchHost(const char*, const char*, const addrinfo*, addrinfo**)
{
    return EAI_NONAME;
}

// The handler of OnError reads LastError; it must be the number the message
// names, not the "No Error" of a socket that never failed a platform call.
TEST(CustomWSocketLifecycle, ResolverFailureReachesOnErrorWithItsNumber)
{
    struct Case {
        const char* name;
        std::function<void(TWSocket&)> act;
    };
    // Three paths reach the resolver: the remote address, the listening address, and the proxy's
    // name, with the target given as dotted text.
    const Case cases[] = {
        {"Connect",
         [](TWSocket& s) {
             s.SetAddr("unknown.host.test");
             s.SetPort("6667");
             s.Connect();
         }},
        {"Listen",
         [](TWSocket& s) {
             s.SetAddr("unknown.host.test");
             s.SetPort("0");
             s.Listen();
         }},
        {"ConnectThroughAProxy",
         [](TWSocket& s) {
             s.SetAddr("127.0.0.1");
             s.SetPort("6667");
             s.SetSocksServer("unknown.proxy.test");
             s.SetSocksPort("1080");
             s.Connect();
         }},
    };
    EntryTableGuard guard;
    // Every look-up in the cases below goes through noSuchHost.
    platform::socketEntries().getaddrinfo = noSuchHost;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWSocket thrower;
        // Without OnError the failure is thrown, and its message ends with the number.
        const std::string message = thrownText([&] { c.act(thrower); });
        EXPECT_TRUE(message.ends_with("Error #11001")) << message;

        TWSocket s;
        std::vector<int> errors;
        s.OnError = [&](TCustomWSocket* sender) { errors.push_back(sender->LastError()); };
        platform::setLastError(platform::wsaEWOULDBLOCK); // a stale number must not show through
        // With OnError assigned, the call returns normally; the handler sees 11001 once, and the
        // socket stays closed.
        c.act(s);
        EXPECT_EQ(errors, std::vector<int>{11001});
        EXPECT_EQ(s.State(), wsClosed);
    }
}

TEST(CustomWSocketLifecycle, ConnectPreChecksAndSettersRefuseWhileOpen)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);

    // Assigning the very text again is no change and no error; anything
    // else is a change, even a text that would be trimmed to the same.
    struct SetterCase {
        const char* refusal;
        std::function<void(const std::string&)> set;
        // current is the value already set; others hold texts that differ from it, if only in
        // spaces, case or a newline.
        std::string current;
        std::vector<std::string> others;
    };
    const std::string port = listener.portText();
    const SetterCase setters[] = {
        {"Cannot change Port if not closed", [&](const std::string& v) { s.SetPort(v); }, port,
         {" " + port + " ", port + " ", "\t" + port, "1"}},
        {"Cannot change Addr if not closed", [&](const std::string& v) { s.SetAddr(v); }, "127.0.0.1",
         {" 127.0.0.1", "127.0.0.1\n", "localhost"}},
        {"Cannot change Proto if not closed", [&](const std::string& v) { s.SetProto(v); }, "tcp",
         {"tcp ", "TCP", "udp"}},
    };
    for (const SetterCase& c : setters) {
        SCOPED_TRACE(c.refusal);
        // Setting the current text again throws nothing.
        EXPECT_EQ(thrownText([&] { c.set(c.current); }), "");
        for (const std::string& other : c.others)
            EXPECT_EQ(thrownText([&] { c.set(other); }), c.refusal) << "'" << other << "'";
    }
    // The refused settings left the values as they were.
    EXPECT_EQ(s.Addr(), "127.0.0.1");
    EXPECT_EQ(s.Proto(), "tcp");
    EXPECT_EQ(thrownText([&] { s.SetLocalPort("0"); }), "Cannot change LocalPort if not closed");
    EXPECT_EQ(thrownText([&] { s.SetLocalAddr(""); }), "Cannot change LocalAddr if not closed");
    // A second Connect on a connected socket is refused.
    EXPECT_EQ(thrownText([&] { s.Connect(); }), "Connect: Socket already in use");
    EXPECT_EQ(s.Port(), listener.portText());
    EXPECT_EQ(s.State(), wsConnected);

    s.Close();
    // After Close the checks are met one at a time, port first, then address, then protocol, and
    // each refusal names the first item still missing.
    EXPECT_EQ(thrownText([&] { s.Connect(); }), "Connect: No Port Specified");
    s.SetPort(listener.portText());
    EXPECT_EQ(thrownText([&] { s.Connect(); }), "Connect: No IP Address Specified");
    s.SetAddr("127.0.0.1");
    // Spaces alone count as no protocol, and " tcp " is trimmed to "tcp".
    s.SetProto("  ");
    EXPECT_EQ(thrownText([&] { s.Connect(); }), "Connect: No Protocol Specified");
    s.SetProto(" tcp ");
    EXPECT_EQ(s.Proto(), "tcp");
    s.SetLocalAddr("");
    // An empty local address reads back as 0.0.0.0.
    EXPECT_EQ(s.LocalAddr(), "0.0.0.0");
    // With all three given, Connect starts and throws nothing.
    EXPECT_EQ(thrownText([&] { s.Connect(); }), "");
    EXPECT_EQ(s.State(), wsConnecting);
}

TEST(CustomWSocketLifecycle, SendFlagsAcceptTheTwoModesOnly)
{
    TCustomWSocket s;
    s.SetSendFlags(wsSendUrgent);
    EXPECT_EQ(s.SendFlags(), wsSendUrgent);
    // 7 is neither mode, so it is refused and the earlier flag is kept.
    EXPECT_EQ(thrownText([&] { s.SetSendFlags(static_cast<TSocketSendFlags>(7)); }), "Invalid SendFlags");
    EXPECT_EQ(s.SendFlags(), wsSendUrgent);
    s.SetSendFlags(wsSendNormal);
    EXPECT_EQ(s.SendFlags(), wsSendNormal);
}

TEST(CustomWSocketLifecycle, SendWhileConnectingIsRefusedAndEndsTheAttempt)
{
    LoopbackListener listener;
    // In one round the refusal is thrown; in the other OnError takes it and Send returns -1
    // instead.
    for (bool withOnError : {false, true}) {
        SCOPED_TRACE(withOnError ? "OnError assigned" : "exception");
        TCustomWSocket s;
        EventLog log(s);
        int errors = 0;
        if (withOnError)
            s.OnError = [&](TCustomWSocket* sender) {
                ++errors;
                // 10057 is the not-connected number, the one the thrown text below names.
                EXPECT_EQ(sender->LastError(), 10057);
            };
        s.SetAddr("127.0.0.1");
        s.SetPort(listener.portText());
        s.Connect();
        ASSERT_EQ(s.State(), wsConnecting);
        const std::size_t mark = log.events.size();

        int result = 0;
        const std::string text = thrownText([&] { result = s.SendText("early"); });
        if (withOnError) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(result, -1);
            EXPECT_EQ(errors, 1);
        } else {
            EXPECT_EQ(text, "Error 10057 in function Send\r\nSocket is not connected");
        }
        EXPECT_EQ(s.LastError(), 10057);
        // The failed send ends the attempt: SessionClosed with the send's error comes before the
        // change to wsClosed.
        EXPECT_EQ(log.since(mark), (Events{"SessionClosed(10057)", "ChangeState(wsConnecting,wsClosed)"}));
        EXPECT_EQ(s.Handle(), INVALID_SOCKET);
        pumpFor(50ms);
        EXPECT_EQ(log.since(mark).size(), 2u);
        // Takes and closes any connection the abandoned attempt left waiting at the listener,
        // before the next round starts.
        PeerConnection stray = listener.accept(200ms);
    }
}

TEST(CustomWSocketLifecycle, SendOfNothingStillEndsInDataSentFromTheLoop)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);

    // Once on a socket that never queued anything, once after data went out.
    for (const char* phase : {"fresh", "after data"}) {
        SCOPED_TRACE(phase);
        const int before = log.count("DataSent(0)");
        // Sending no bytes returns 0 and raises no event during the call.
        EXPECT_EQ(s.Send("x", 0), 0);
        EXPECT_EQ(log.count("DataSent(0)"), before) << "never from inside Send";
        // Checked before Flush, which would otherwise wait for ever.
        ASSERT_TRUE(s.IsSendQueueEmpty());
        s.Flush();
        // After the empty queue is flushed, DataSent arrives from the loop.
        ASSERT_TRUE(pumpUntil([&] { return log.count("DataSent(0)") == before + 1; }));
        EXPECT_EQ(s.SendText("data"), 4);
        // A real send also ends in one more DataSent.
        ASSERT_TRUE(pumpUntil([&] { return log.count("DataSent(0)") == before + 2; }));
    }
    // The two rounds of "data" reach the peer as 8 bytes.
    EXPECT_EQ(peer.readExactly(8), "datadata");
}

TEST(CustomWSocketLifecycle, ErrorsGoToOnErrorInsteadOfBeingThrown)
{
    TCustomWSocket s;
    std::vector<int> seen;
    s.OnError = [&](TCustomWSocket* sender) { seen.push_back(sender->LastError()); };
    // Errors that are not platform failures, the missing port and the invalid flags, reach OnError
    // with a LastError of 0.
    EXPECT_NO_THROW(s.Connect());           // no port
    EXPECT_NO_THROW(s.SetSendFlags(static_cast<TSocketSendFlags>(3)));
    EXPECT_EQ(s.Accept(), INVALID_SOCKET);  // not listening: 10022
    EXPECT_EQ(s.Send("x", 1), -1);          // not connected: 10057
    // The list follows the order of the calls.
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 10022, 10057}));
    EXPECT_EQ(s.State(), wsClosed);

    s.OnError = nullptr;
    // With the handler cleared, the same error is thrown again.
    EXPECT_EQ(thrownText([&] { s.Connect(); }), "Connect: No Port Specified");
}

TEST(CustomWSocketLifecycle, PeerQueriesOnAClosedSocketSayError)
{
    TCustomWSocket s;
    EventLog log(s);
    // Queries on a socket with no handle give the text "error", and RcvdCount gives -1, with no
    // event raised.
    EXPECT_EQ(s.PeerAddr(), "error");
    EXPECT_EQ(s.PeerPort(), "error");
    EXPECT_EQ(s.GetSockAddr(), "error");
    EXPECT_EQ(s.GetSockPort(), "error");
    EXPECT_EQ(s.RcvdCount(), -1);
    EXPECT_TRUE(log.events.empty());
}

TEST(CustomWSocketLifecycle, AddressQueriesOfAConnectedSocket)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // The peer's remote end is the client's own local address, so its port is the one GetSockPort
    // must report.
    ASSERT_EQ(::getpeername(peer.fd(), reinterpret_cast<sockaddr*>(&local), &len), 0);

    EXPECT_EQ(s.PeerAddr(), "127.0.0.1");
    EXPECT_EQ(s.PeerPort(), listener.portText());
    EXPECT_EQ(s.GetSockAddr(), "127.0.0.1");
    EXPECT_EQ(s.GetSockPort(), std::to_string(ntohs(local.sin_port)));
    // No data has arrived, so nothing is waiting.
    EXPECT_EQ(s.RcvdCount(), 0);
}

TEST(CustomWSocketLifecycle, PostCloseClosesOnALaterTurn)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    const std::size_t mark = log.events.size();

    s.PostClose();
    // PostClose only queues the close, so the state is unchanged when it returns.
    EXPECT_EQ(s.State(), wsConnected);
    ASSERT_TRUE(log.waitFor("SessionClosed(0)"));
    // The later close raises the same two events, in the same order, as a direct Close.
    EXPECT_EQ(log.since(mark), (Events{"ChangeState(wsConnected,wsClosed)", "SessionClosed(0)"}));
}

// Counts its own destruction.
class ReleasedSocket : public TCustomWSocket {
public:
    // destroyed_ refers to the test's flag, which the destructor sets.
    explicit ReleasedSocket(bool& destroyed) : destroyed_(destroyed) {}
    ~ReleasedSocket() override { destroyed_ = true; }

private:
    bool& destroyed_;
};

TEST(CustomWSocketLifecycle, PostReleaseDestroysTheSocketFromTheLoop)
{
    LoopbackListener listener;
    bool destroyed = false;
    // Made with new because PostRelease destroys it; the test never deletes it.
    auto* s = new ReleasedSocket(destroyed);
    EventLog log(*s);
    PeerConnection peer = connectToPeer(*s, listener, log);
    // Taken before the release, so that the drop by one is measured against it.
    const int live = TCustomWSocket::LiveSocketCount();

    // Notifications queued behind the release must find nothing to call.
    ASSERT_TRUE(peer.write("late bytes"));
    s->PostRelease();
    s->PostClose();
    // PostRelease destroys nothing itself; the release waits for the loop.
    EXPECT_FALSE(destroyed);
    const bool released = pumpUntil([&] { return destroyed; });
    // The log forgets the socket only when the release happened, and the assertion comes after
    // this step.
    if (released)
        log.forgetSocket();
    ASSERT_TRUE(released);
    pumpFor(50ms);
    EXPECT_EQ(TCustomWSocket::LiveSocketCount(), live - 1);
    // The release closed the connection, and the peer reads nothing before the end of the stream.
    EXPECT_EQ(peer.readUntilClose(2s), "");
}

TEST(CustomWSocketLifecycle, EscapedExceptionReachesOnBgExceptionAndAborts)
{
    LoopbackListener listener;
    for (bool allowClose : {true, false}) {
        SCOPED_TRACE(allowClose ? "CanClose kept" : "CanClose cleared");
        TCustomWSocket s;
        EventLog log(s);
        PeerConnection peer = connectToPeer(s, listener, log);
        std::string caught;
        // The handler records the exception and, through canClose, decides whether the socket is
        // closed.
        s.OnBgException = [&](TCustomWSocket*, const std::exception& e, bool& canClose) {
            caught = e.what();
            canClose = allowClose;
        };
        const std::size_t mark = log.events.size();
        // Handling this posted test message on the loop throws an exception with the text below,
        // which escapes to OnBgException.
        s.Notifier()->post(platform::Message{msgTestException, 0, 0, nullptr});
        ASSERT_TRUE(pumpUntil([&] { return !caught.empty(); }));
        EXPECT_EQ(caught, "Test exception in WSocket");
        // When canClose is kept, the socket closes as a local Close does; when it is cleared, the
        // socket stays connected and raises no event.
        if (allowClose) {
            EXPECT_EQ(log.since(mark), (Events{"ChangeState(wsConnected,wsClosed)", "SessionClosed(0)"}));
        } else {
            EXPECT_TRUE(log.since(mark).empty());
            EXPECT_EQ(s.State(), wsConnected);
        }
    }
}

TEST(CustomWSocketLifecycle, StandardExceptionFromAHandlerReachesOnBgExceptionInsteadOfTheLoop)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    std::string caught;
    s.OnBgException = [&](TCustomWSocket*, const std::exception& e, bool&) { caught = e.what(); };
    // Thrown when the peer's close raises OnSessionClosed.
    s.OnSessionClosed = [](TCustomWSocket*, std::uint16_t) { throw std::out_of_range("bad peer input"); };
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return !caught.empty(); }));
    EXPECT_EQ(caught, "bad peer input");
    // The session still ends in wsClosed.
    EXPECT_EQ(s.State(), wsClosed);
}

TEST(CustomWSocketLifecycle, ExceptionFromOnDataAvailableIsDiscarded)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    bool bgException = false;
    s.OnBgException = [&](TCustomWSocket*, const std::exception&, bool&) { bgException = true; };
    int calls = 0;
    std::string received;
    s.OnDataAvailable = [&](TCustomWSocket* sender, std::uint16_t) {
        received += sender->ReceiveText();
        // Only the first call throws, after it has read "one".
        if (++calls == 1)
            throw ESocketException("handler failed");
    };
    ASSERT_TRUE(peer.write("one"));
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
    ASSERT_TRUE(peer.write("two"));
    ASSERT_TRUE(pumpUntil([&] { return received == "onetwo"; }));
    // The exception does not reach OnBgException, and the connection stays up for the next data.
    EXPECT_FALSE(bgException);
    EXPECT_EQ(s.State(), wsConnected);
}

TEST(CustomWSocketLifecycle, PauseHoldsNotificationsUntilResume)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);

    s.Pause();
    ASSERT_TRUE(peer.write("held"));
    // Pumping for 150ms while paused delivers nothing.
    pumpFor(150ms);
    EXPECT_EQ(log.received, "");
    s.Resume();
    ASSERT_TRUE(pumpUntil([&] { return log.received == "held"; }));
}

TEST(CustomWSocketLifecycle, AwaitCloseReturnsOnceThePeerHasGone)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    // A watchdog ends a wait that would otherwise never finish.
    bool watchdogFired = false;
    auto& loop = platform::EventLoop::current();
    // A one-shot timer aborts the socket after 5s, so a wait that never ends fails instead of
    // hanging the suite.
    const auto watchdog = loop.startTimer(5s, false, [&] {
        watchdogFired = true;
        s.Abort();
    });
    // From another thread, 300ms in, the peer sends a last message and closes while AwaitClose
    // holds this thread.
    std::thread closer([&] {
        std::this_thread::sleep_for(300ms);
        peer.write("bye");
        peer.close();
    });
    QuietPeriodProbe probe(150ms);
    // Blocks until the peer has gone; the data and the close are handled during the wait.
    s.AwaitClose();
    closer.join();
    loop.stopTimer(watchdog);
    EXPECT_FALSE(watchdogFired);
    ASSERT_TRUE(probe.waits);
    EXPECT_LT(*probe.waits, QuietPeriodProbe::sleepingLimit) << "the wait polls instead of sleeping";
    // Data sent just before the close was still delivered.
    EXPECT_EQ(log.received, "bye");
    ASSERT_TRUE(log.waitFor("SessionClosed(0)"));
    // SessionClosed is raised once, though both AwaitClose and waitFor waited for it.
    EXPECT_EQ(log.count("SessionClosed(0)"), 1);
}

} // namespace
} // namespace orv::test
