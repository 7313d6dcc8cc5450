// Moving bytes with TCustomWSocket: the send queue against a slow peer,
// receiving up to and through a close, and the send and close failures
// injected through the entry table.
#include "CustomWSocketTestKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace orv::test {
namespace {

using Events = std::vector<std::string>;

// ASSERT_EQ inside a void helper returns only from the helper, so a failed setsockopt is recorded
// but the calling test keeps running with the kernel's default send buffer.
void shrinkSendBuffer(TCustomWSocket& s, int bytes)
{
    ASSERT_EQ(::setsockopt(s.Handle(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes), 0);
}

// One row of the slow-peer table: a test name, the bytes to send and how they are cut into Send
// calls.
struct SendCase {
    const char* name;
    std::size_t total;
    std::size_t piece; // bytes per Send call; 0 means one Send of everything
};

// Lets gtest print a case by its name instead of dumping the struct's bytes when a parameterised
// test fails.
void PrintTo(const SendCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlowPeerTransfer : public ::testing::TestWithParam<SendCase> {};

TEST_P(SlowPeerTransfer, EveryByteArrivesInOrderAfterPartialSends)
{
    const SendCase& c = GetParam();
    // A 4096-byte receive window on the peer plus the 8192-byte send buffer set below keep only a
    // few kilobytes in flight, so almost all of each megabyte-sized case has to wait in the
    // socket's own queue.
    LoopbackListener listener(4096);
    TCustomWSocket s;
    EventLog log(s);
    // Uses the socket's handle to shrink its send buffer, so it must come after connectToPeer,
    // once the handle exists.
    PeerConnection peer = connectToPeer(s, listener, log);
    ASSERT_TRUE(peer.valid());
    shrinkSendBuffer(s, 8192);

    const std::string data = pattern(c.total);
    // A piece of 0 means one Send of everything. For example, BlockSizedSends sends 3 MiB in
    // 1460-byte pieces: 2155 calls, the last one carrying 3145728 - 2154*1460 = 888 bytes.
    const std::size_t piece = c.piece ? c.piece : c.total;
    for (std::size_t at = 0; at < c.total; at += piece) {
        const int len = static_cast<int>(std::min(piece, c.total - at));
        // Send reports the full length even when the kernel takes only part of it; the rest counts
        // as accepted because it sits in the queue.
        ASSERT_EQ(s.Send(data.data() + at, len), len);
    }
    // The peer reads nothing yet: the queue must be holding the rest.
    pumpFor(50ms);
    EXPECT_FALSE(s.IsSendQueueEmpty());
    EXPECT_GT(s.BufferedSendBytes(), 0u);
    // The one DataSent so far is the one connectToPeer waited for; a second one should come only
    // when the queue drains.
    EXPECT_EQ(log.count("DataSent(0)"), 1);
    const int callsBeforeReading = log.sendCalls;

    std::string got;
    // readExactly blocks, so the peer reads on its own thread while this thread keeps pumping the
    // event loop that sends the queued rest.
    std::thread reader([&] { got = peer.readExactly(c.total, 30s); });
    const bool drained = pumpUntil([&] { return log.count("DataSent(0)") == 2; }, 30s);
    reader.join();
    ASSERT_TRUE(drained);
    EXPECT_EQ(s.BufferedSendBytes(), 0u);
    // More OnSendData calls after the peer starts reading show that the queue kept going out on
    // later write notifications, not in the first Send.
    EXPECT_GT(log.sendCalls, callsBeforeReading) << "the rest must go out on write notifications";
    EXPECT_EQ(log.sentBytes, c.total);
    ASSERT_EQ(got.size(), data.size());
    // Compared with == so that a failure does not print megabytes of pattern bytes.
    EXPECT_TRUE(got == data) << "bytes arrived out of order or altered";
}

// 4u << 20 is 4 MiB. The name generator turns each case name into the test's suffix, for example
// SlowPeerTransfer/OneSend.
INSTANTIATE_TEST_SUITE_P(CustomWSocketTransfer, SlowPeerTransfer,
                         ::testing::Values(SendCase{"OneSend", 4u << 20, 0}, SendCase{"BlockSizedSends", 3u << 20, 1460},
                                           SendCase{"OddSizedSends", 2u << 20, 1000},
                                           SendCase{"LargerThanBlockSends", 2u << 20, 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CustomWSocketTransfer, SendFromOnSendDataIsQueuedOnce)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    const std::string head = pattern(20000);
    const std::string tail = "-tail-";
    bool tailSent = false;
    // Replaces EventLog's OnSendData, so log.sendCalls and sentBytes stay unchanged here; DataSent
    // is still logged. tailSent lets only the first callback queue the tail.
    s.OnSendData = [&](TCustomWSocket* sender, int) {
        if (!tailSent) {
            tailSent = true;
            sender->SendText(tail);
        }
    };
    s.SendText(head);
    // The second DataSent means both head and tail have been handed over.
    ASSERT_TRUE(pumpUntil([&] { return log.count("DataSent(0)") == 2; }));
    const std::string got = peer.readExactly(head.size() + tail.size());
    EXPECT_TRUE(got == head + tail);
    // A 100 ms read that returns nothing shows that no byte came a second time.
    EXPECT_EQ(peer.readSome(100ms), "") << "nothing may be sent twice";
}

TEST(CustomWSocketTransfer, DatagramSendFromOnSendDataIsSentOnce)
{
    TCustomWSocket server;
    server.SetProto("udp");
    server.SetAddr("127.0.0.1");
    // The UDP server listens on whatever port freeLoopbackPort returns, and the client takes the
    // same port from server.Port().
    server.SetPort(std::to_string(freeLoopbackPort()));
    server.Listen();
    std::vector<std::string> datagrams;
    server.OnDataAvailable = [&](TCustomWSocket* sender, std::uint16_t) {
        char buf[100];
        // Each Receive takes one datagram, so every entry in the vector is one datagram's payload.
        const int n = sender->Receive(buf, sizeof buf);
        if (n > 0)
            datagrams.emplace_back(buf, static_cast<std::size_t>(n));
    };
    TCustomWSocket client;
    client.SetProto("udp");
    client.SetAddr("127.0.0.1");
    client.SetPort(server.Port());
    client.Connect();
    bool tailSent = false;
    client.OnSendData = [&](TCustomWSocket* sender, int) {
        if (!tailSent) {
            tailSent = true;
            sender->SendText("tail");
        }
    };
    client.SendText("head");
    ASSERT_TRUE(pumpUntil([&] { return datagrams.size() >= 2; }));
    // The extra 100 ms gives a duplicate "tail" time to arrive before the exact comparison.
    pumpFor(100ms);
    EXPECT_EQ(datagrams, (std::vector<std::string>{"head", "tail"}));
}

TEST(CustomWSocketTransfer, FlushPushesTheWholeQueue)
{
    LoopbackListener listener(4096);
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    // The same small buffers as SlowPeerTransfer, so the 1 MiB text cannot all go out at once and
    // SendText leaves part of it queued.
    shrinkSendBuffer(s, 8192);
    const std::string data = pattern(1u << 20);
    s.SendText(data);
    ASSERT_FALSE(s.IsSendQueueEmpty());

    // The peer starts reading only after a while, during which the flush has
    // nothing to do but wait.
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(300ms);
        got = peer.readExactly(data.size(), 30s);
    });
    bool watchdogFired = false;
    auto& loop = platform::EventLoop::current();
    // If Flush never returns, the watchdog aborts the socket after 20 s so the test ends and fails
    // instead of hanging.
    const auto watchdog = loop.startTimer(20s, false, [&] {
        watchdogFired = true;
        s.Abort();
    });
    // The 150 ms probe ends before the reader's 300 ms delay, so the whole period falls inside
    // Flush's idle wait.
    QuietPeriodProbe probe(150ms);
    s.Flush();
    loop.stopTimer(watchdog);
    reader.join();
    EXPECT_FALSE(watchdogFired);
    EXPECT_TRUE(s.IsSendQueueEmpty());
    EXPECT_TRUE(got == data);
    // The probe's timer can only fire while Flush runs the loop; if waits is unset, Flush never
    // let timers run.
    ASSERT_TRUE(probe.waits);
    EXPECT_LT(*probe.waits, QuietPeriodProbe::sleepingLimit) << "the flush polls instead of sleeping";
}

// The platform we mirror refuses a send after the sending direction was shut
// down with its own error; the receiving direction stays open.
TEST(CustomWSocketTransfer, SendAfterShutdownIsAnErrorThatKeepsTheSession)
{
    for (bool withOnError : {true, false}) {
        SCOPED_TRACE(withOnError ? "OnError assigned" : "exception");
        LoopbackListener listener;
        TCustomWSocket s;
        EventLog log(s);
        PeerConnection peer = connectToPeer(s, listener, log);
        std::vector<int> errors;
        if (withOnError)
            s.OnError = [&](TCustomWSocket* sender) { errors.push_back(sender->LastError()); };
        // Shutdown(1) closes only the sending direction. The peer sees end of stream, so
        // readUntilClose returns no bytes.
        s.Shutdown(1);
        EXPECT_EQ(peer.readUntilClose(2s), "");
        const std::size_t mark = log.events.size();

        // With OnError assigned the failure goes to the handler with no exception; without it, the
        // same failure is thrown with this text.
        const std::string text = thrownText([&] { s.SendText("too late"); });
        if (withOnError) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(errors, std::vector<int>{10058});
        } else {
            EXPECT_EQ(text, "Error 10058 in function TryToSend failed\r\nCan't send after socket shutdown");
        }
        EXPECT_EQ(s.LastError(), 10058);
        // The refused bytes are dropped rather than kept queued.
        EXPECT_TRUE(s.IsSendQueueEmpty()) << "bytes that can never go must not keep a flush waiting";

        ASSERT_TRUE(peer.write("still listening"));
        ASSERT_TRUE(pumpUntil([&] { return log.received == "still listening"; }));
        EXPECT_EQ(s.State(), wsConnected);
        // Since the failed send, only incoming data was recorded: no state change and no session
        // close.
        EXPECT_EQ(log.since(mark), Events{"DataAvailable(0)"});
    }
}

TEST(CustomWSocketTransfer, CloseAfterDataSentDeliversEverySentByte)
{
    LoopbackListener listener(4096);
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    const std::string data = pattern(1u << 20, 5);
    // The usual way to end a reply: close once everything was handed over.
    s.OnDataSent = [&](TCustomWSocket* sender, std::uint16_t) {
        // This handler replaces the log's own, so "DataSent" without a code marks that the close
        // came from this callback.
        log.add("DataSent");
        // Close runs inside OnDataSent. The peer must still get every byte, so the close must not
        // throw away what the kernel has not yet delivered.
        sender->Close();
    };
    s.SendText(data);
    ASSERT_TRUE(log.waitFor("SessionClosed(0)"));
    ASSERT_TRUE(log.has("DataSent")) << "closed before the queue was handed over";
    const std::string got = peer.readUntilClose(20s);
    ASSERT_EQ(got.size(), data.size()) << "bytes reported as sent were thrown away";
    EXPECT_TRUE(got == data);
}

TEST(CustomWSocketTransfer, CloseInsideOnDataAvailableEndsTheSessionOnce)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    bool errorRaised = false;
    s.OnError = [&](TCustomWSocket*) { errorRaised = true; };
    int calls = 0;
    // Reads only 10 of the 5000 bytes, then closes. The test expects exactly one call, so the
    // receive loop must stop after the close.
    s.OnDataAvailable = [&](TCustomWSocket* sender, std::uint16_t) {
        ++calls;
        char buf[10];
        sender->Receive(buf, sizeof buf);
        sender->Close();
    };
    // More than one read's worth is pending, so the loop would go on if it
    // did not notice the close.
    ASSERT_TRUE(peer.write(pattern(5000)));
    ASSERT_TRUE(log.waitFor("SessionClosed(0)"));
    // Closing the peer after the local close must not raise a second SessionClosed or an error.
    peer.close();
    pumpFor(100ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.count("SessionClosed(0)"), 1);
    EXPECT_FALSE(errorRaised);
    EXPECT_EQ(s.State(), wsClosed);
}

TEST(CustomWSocketTransfer, PeerCloseOffersEveryUnreadByteFirst)
{
    // Runs once with the receive loop and once with wsoNoReceiveLoop. In both, the unread bytes
    // must be offered before the close is reported.
    for (TWSocketOptions options : {TWSocketOptions{0}, TWSocketOptions{wsoNoReceiveLoop}}) {
        SCOPED_TRACE(options ? "wsoNoReceiveLoop" : "receive loop");
        LoopbackListener listener;
        TCustomWSocket s;
        EventLog log(s);
        // Options are set before connecting so they apply to the whole session.
        s.SetComponentOptions(options);
        PeerConnection peer = connectToPeer(s, listener, log);
        const std::string data = pattern(200000, 3);
        std::string received;
        std::size_t receivedAtClose = 0;
        // Small reads, so that much is still pending when the close arrives.
        s.OnDataAvailable = [&](TCustomWSocket* sender, std::uint16_t) {
            char buf[1000];
            // 1000-byte reads of a 200000-byte stream need at least 200 callbacks, so much is
            // still pending when the peer's close arrives.
            const int n = sender->Receive(buf, sizeof buf);
            if (n > 0)
                received.append(buf, static_cast<std::size_t>(n));
        };
        // Records how much had been read when SessionClosed fired; it must already be the whole
        // stream.
        s.OnSessionClosed = [&](TCustomWSocket*, std::uint16_t) { receivedAtClose = received.size(); };
        ASSERT_TRUE(peer.write(data));
        peer.close();
        ASSERT_TRUE(pumpUntil([&] { return s.State() == wsClosed; }));
        EXPECT_EQ(receivedAtClose, data.size());
        EXPECT_TRUE(received == data);
        // After the close, ReadCount is back at 0.
        EXPECT_EQ(s.ReadCount(), 0) << "reset by the close";
    }
}

TEST(CustomWSocketTransfer, InputWithoutHandlerIsDrained)
{
    LoopbackListener listener;
    TCustomWSocket s;
    // Passing false leaves OnDataAvailable unset, so the socket itself must discard input.
    // Otherwise RcvdCount would never drop to 0.
    EventLog log(s, false);
    PeerConnection peer = connectToPeer(s, listener, log);
    ASSERT_TRUE(peer.write(pattern(10000)));
    ASSERT_TRUE(pumpUntil([&] { return s.RcvdCount() == 0; }));
    peer.close();
    ASSERT_TRUE(log.waitFor("SessionClosed(0)"));
}

// --- Faults injected through the entry table --------------------------------

ssize_t sendMsgReset(int, const msghdr*, int)
{
    // Like the real call: fails with -1 and errno set, sending nothing.
    errno = ECONNRESET;
    return -1;
}

ssize_t sendMsgNoBuffers(int, const msghdr*, int)
{
    errno = ENOBUFS;
    return -1;
}

// A send goes out through send() when nothing is queued and through sendmsg()
// for the queue, so both entries carry the fault.
template <int Errno>
ssize_t sendFails(int, const void*, size_t, int)
{
    errno = Errno;
    return -1;
}

TEST(CustomWSocketTransfer, SendErrorsEndTheSessionOrAreReported)
{
    struct Case {
        const char* name;
        ssize_t (*fault)(int, const msghdr*, int);
        ssize_t (*directFault)(int, const void*, size_t, int);
        Events events;
        const char* error;
    };
    // A reset ends the session (state change, then SessionClosed(10054)) and throws nothing;
    // running out of buffers throws and leaves the session alone.
    const Case cases[] = {
        {"reset", sendMsgReset, sendFails<ECONNRESET>, {"ChangeState(wsConnected,wsClosed)", "SessionClosed(10054)"}, ""},
        {"no buffers", sendMsgNoBuffers, sendFails<ENOBUFS>, {}, "Error 10055 in function TryToSend failed\r\nNo buffer space available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first, so it is destroyed last and the real table comes back only after the
        // socket and listener are gone.
        EntryTableGuard guard;
        LoopbackListener listener;
        TCustomWSocket s;
        EventLog log(s);
        PeerConnection peer = connectToPeer(s, listener, log);
        const std::size_t mark = log.events.size();
        // The faults go in after connecting, so the handshake and the first DataSent used the real
        // entries.
        platform::socketEntries().sendmsg = c.fault;
        platform::socketEntries().send = c.directFault;
        EXPECT_EQ(thrownText([&] { s.SendText("doomed"); }), c.error);
        EXPECT_EQ(log.since(mark), c.events);
    }
}

int getPeerNameNotConnected(int, sockaddr*, socklen_t*)
{
    errno = ENOTCONN;
    return -1;
}

int ioctlReset(int, unsigned long, ...)
{
    errno = ECONNRESET;
    return -1;
}

TEST(CustomWSocketTransfer, LostConnectionErrorsCloseBeforeTheyAreReported)
{
    struct Case {
        const char* name;
        void (*inject)(platform::SocketEntries&);
        std::function<void(TCustomWSocket&)> call;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"getpeername", [](platform::SocketEntries& t) { t.getpeername = getPeerNameNotConnected; },
         [](TCustomWSocket& s) { s.PeerAddr(); }, 10057,
         "Error 10057 in function GetPeerName\r\nSocket is not connected"},
        {"readable count", [](platform::SocketEntries& t) { t.ioctl = ioctlReset; },
         [](TCustomWSocket& s) { s.RcvdCount(); }, 10054, "Error 10054 in function ioctlSocket\r\nConnection reset by peer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackListener listener;
        TCustomWSocket s;
        EventLog log(s);
        PeerConnection peer = connectToPeer(s, listener, log);
        // A paused socket shows that the session's flags do not outlive it.
        s.Pause();
        const std::size_t mark = log.events.size();
        {
            // The guard sits in an inner block, so the real entries are back before the events are
            // checked and the socket reconnects.
            EntryTableGuard guard;
            c.inject(platform::socketEntries());
            EXPECT_EQ(thrownText([&] { c.call(s); }), c.text);
        }
        // Here SessionClosed comes before the state change, the reverse of the reset case above.
        EXPECT_EQ(log.since(mark), (Events{"SessionClosed(" + std::to_string(c.error) + ")",
                                           "ChangeState(wsConnected,wsClosed)"}));
        EXPECT_EQ(s.LastError(), c.error);
        EXPECT_EQ(s.Handle(), INVALID_SOCKET);
        EXPECT_EQ(peer.readUntilClose(2s), "");

        // The next session on the same object runs normally.
        log.events.clear();
        // The same listener accepts the second connection. log.received still counts, because the
        // log's OnDataAvailable was never replaced.
        PeerConnection next = connectToPeer(s, listener, log);
        ASSERT_TRUE(next.write("again"));
        EXPECT_TRUE(pumpUntil([&] { return log.received == "again"; }));
    }
}

int closeFailing(int fd)
{
    ::close(fd); // Linux releases the descriptor even when close fails.
    errno = EIO;
    return -1;
}

TEST(CustomWSocketTransfer, FailingCloseIsReportedAndLeavesNoHandle)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    const std::size_t mark = log.events.size();
    {
        EntryTableGuard guard;
        platform::socketEntries().close = closeFailing;
        // The failed close throws, clears the handle and leaves the state at wsConnected with no
        // events recorded.
        EXPECT_EQ(thrownText([&] { s.Close(); }), "Error 10022 in function Disconnect (closesocket)\r\nInvalid argument");
    }
    EXPECT_EQ(s.Handle(), INVALID_SOCKET);
    EXPECT_EQ(s.State(), wsConnected);
    EXPECT_EQ(s.LastError(), 10022);
    EXPECT_TRUE(log.since(mark).empty());

    // A second Close, with no handle left, only moves the state to wsClosed; no SessionClosed is
    // raised for this session.
    s.Close();
    EXPECT_EQ(log.since(mark), (Events{"ChangeState(wsConnected,wsClosed)"}));
}

int closeNotInitialised(int fd)
{
    ::close(fd);
    errno = 10093; // passed through unchanged: POSIX has no such error
    return -1;
}

TEST(CustomWSocketTransfer, CloseFailingWithLibraryNotInitialisedStillCompletes)
{
    LoopbackListener listener;
    TCustomWSocket s;
    EventLog log(s);
    PeerConnection peer = connectToPeer(s, listener, log);
    const std::size_t mark = log.events.size();
    {
        EntryTableGuard guard;
        platform::socketEntries().close = closeNotInitialised;
        // Unlike EIO above, this error is not thrown; the close completes and raises both events.
        EXPECT_EQ(thrownText([&] { s.Close(); }), "");
    }
    EXPECT_EQ(s.Handle(), INVALID_SOCKET);
    EXPECT_EQ(s.State(), wsClosed);
    EXPECT_EQ(log.since(mark), (Events{"ChangeState(wsConnected,wsClosed)", "SessionClosed(0)"}));
    // The peer sees an orderly end of stream with no bytes.
    EXPECT_EQ(peer.readUntilClose(2s), "");
}

} // namespace
} // namespace orv::test
