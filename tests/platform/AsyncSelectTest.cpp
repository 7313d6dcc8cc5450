/*
 * Tests the asynchronous select. asyncSelect binds a socket handle to a notifier, a message id and
 * an event mask. Readiness changes then arrive as messages with the handle in wParam and an event
 * and error read with selectEvent and selectError. Each event is reported once and re-armed only
 * by the matching call: recv, accept, or a send that would block. Tests check this by waiting for
 * an expected count and then settling to show nothing more came. The fixture opens watched
 * sockets, closes those it still owns on teardown, and keeps a plain loopback listener as the
 * connect peer.
 */
#include "PlatformTestKit.h"

#include "platform/SocketApi.h"
#include "platform/WinsockErrors.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>

namespace orv::platform::test {
namespace {

constexpr unsigned msgSocket = msgUser + 1;
// All five events, so tests can see that no unexpected event is reported.
constexpr unsigned everyEvent = fdRead | fdWrite | fdAccept | fdConnect | fdClose;

using Report = std::pair<unsigned, unsigned>; // event, error

// Watches handles with the asynchronous select and keeps what it reports.
class AsyncSelect : public ::testing::Test {
protected:
    // Closes only handles still listed; tests that close a handle themselves must remove it first
    // with forgetOwned.
    ~AsyncSelect() override
    {
        for (int h : owned_)
            ws::closesocket(h);
    }

    // Uses EXPECT rather than ASSERT so the helper can return a value; the handle is recorded
    // before the request so teardown closes it either way.
    int watchedSocket(int type = SOCK_STREAM, unsigned mask = everyEvent)
    {
        const int h = ws::socket(AF_INET, type, 0);
        EXPECT_GE(h, 0);
        owned_.push_back(h);
        EXPECT_EQ(ws::asyncSelect(h, r.notifier, msgSocket, mask), 0);
        return h;
    }

    // Removes every entry equal to h, so if it runs before a reused number is recorded, the new
    // socket stays listed only once.
    void forgetOwned(int h) { std::erase(owned_, h); }

    // A watched client connected to a plain server socket; the connect and
    // first write reports are consumed.
    std::pair<int, Fd> connectedPair(unsigned mask = everyEvent)
    {
        const int client = watchedSocket(SOCK_STREAM, mask);
        // The request made the handle non-blocking, so connect returns at once with
        // wsaEWOULDBLOCK.
        EXPECT_EQ(ws::connect(client, loopbackAddress(localPort(listener.get()))), -1);
        EXPECT_EQ(lastError(), wsaEWOULDBLOCK);
        Fd server = acceptWithin(listener.get());
        EXPECT_GE(server.get(), 0);
        // With everyEvent the connect and the first write are both reported, so two messages are
        // awaited; with a mask of fdRead alone none are.
        const std::size_t expected = ((mask & fdConnect) ? 1 : 0) + ((mask & fdWrite) ? 1 : 0);
        EXPECT_TRUE(r.waitFor(expected));
        // Clears those reports so that tests see only what follows.
        r.messages.clear();
        return {client, std::move(server)};
    }

    // Also checks that every message carries msgSocket.
    std::vector<Report> reports() const
    {
        std::vector<Report> out;
        for (const Message& m : r.messages) {
            EXPECT_EQ(m.id, msgSocket);
            out.emplace_back(selectEvent(m), selectError(m));
        }
        return out;
    }

    std::size_t countOf(unsigned event) const
    {
        std::size_t n = 0;
        for (const Message& m : r.messages)
            n += selectEvent(m) == event;
        return n;
    }

    Watchdog dog;
    Recorder r;
    // Declared after dog and r, so it is built after them and destroyed before them.
    Fd listener = loopbackListener();

private:
    std::vector<int> owned_;
};

TEST_F(AsyncSelect, ConnectIsReportedOnceThenWriteOnce)
{
    const int client = watchedSocket();
    ASSERT_EQ(ws::connect(client, loopbackAddress(localPort(listener.get()))), -1);
    EXPECT_EQ(lastError(), wsaEWOULDBLOCK);
    // Exactly two reports are expected, the connect first and then the write, each once, even
    // after settling.
    ASSERT_TRUE(r.waitFor(2));
    r.settle();
    EXPECT_EQ(reports(), (std::vector<Report>{{fdConnect, 0}, {fdWrite, 0}}));
    for (const Message& m : r.messages)
        EXPECT_EQ(m.wParam, static_cast<std::uintptr_t>(client));
}

// A connect that succeeds at once (possible for local peers) is announced
// like one that completed later.  The injected connect blocks until done.
int connectAtOnce(int fd, const sockaddr* to, socklen_t len)
{
    // Clears O_NONBLOCK so that connect waits for completion and returns 0, then restores the
    // flags; errno is saved across the restoring fcntl so the caller sees the connect's own error.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int rc = ::connect(fd, to, len);
    const int err = errno;
    ::fcntl(fd, F_SETFL, flags);
    errno = err;
    return rc;
}

TEST_F(AsyncSelect, ImmediateConnectSuccessIsStillReportedAsConnectThenWrite)
{
    const int client = watchedSocket();
    // Replaced only around this call and reset to null at once, so later tests do not inherit the
    // blocking connect.
    socketEntries().connect = &connectAtOnce;
    const int rc = ws::connect(client, loopbackAddress(localPort(listener.get())));
    socketEntries().connect = nullptr;
    // The call succeeded outright rather than returning wsaEWOULDBLOCK, yet the same two reports
    // must follow.
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(r.waitFor(2));
    r.settle();
    EXPECT_EQ(reports(), (std::vector<Report>{{fdConnect, 0}, {fdWrite, 0}}));
}

TEST_F(AsyncSelect, RefusedConnectionIsReportedWithItsErrorAndNothingElse)
{
    Fd refusing = refusingPort();
    const int client = watchedSocket();
    ws::connect(client, loopbackAddress(localPort(refusing.get())));
    ASSERT_TRUE(r.waitFor(1));
    r.settle();
    // A refused connect yields only the connect report with wsaECONNREFUSED: no write and no
    // close.
    EXPECT_EQ(reports(), (std::vector<Report>{{fdConnect, wsaECONNREFUSED}}));
}

TEST_F(AsyncSelect, RequestSwitchesTheHandleToNonBlockingAndRefusesBadHandles)
{
    const int h = watchedSocket();
    // The request itself switches the handle to non-blocking.
    EXPECT_TRUE(::fcntl(h, F_GETFL) & O_NONBLOCK);
    // A negative handle is rejected with wsaENOTSOCK instead of being watched.
    EXPECT_EQ(ws::asyncSelect(-1, r.notifier, msgSocket, fdRead), -1);
    EXPECT_EQ(lastError(), wsaENOTSOCK);
}

TEST_F(AsyncSelect, ReadIsReportedOnceUntilTheProgramReceives)
{
    auto [client, server] = connectedPair();
    ASSERT_EQ(::send(server.get(), "abcd", 4, 0), 4);
    ASSERT_TRUE(r.waitFor(1));
    // More data before any recv must not produce a second read report.
    ASSERT_EQ(::send(server.get(), "efgh", 4, 0), 4);
    r.settle();
    EXPECT_EQ(reports(), (std::vector<Report>{{fdRead, 0}}));

    // Receiving part of it re-enables the report: more is waiting.
    char buf[16];
    // Taking 2 of the 8 bytes re-arms the report, and since 6 remain it fires again.
    ASSERT_EQ(ws::recv(client, buf, 2, 0), 2);
    ASSERT_TRUE(r.waitFor(2));
    r.settle();
    EXPECT_EQ(countOf(fdRead), 2u);

    // Receiving everything re-enables it too, but nothing is left to report
    // until the peer sends again.
    ASSERT_EQ(ws::recv(client, buf, sizeof buf, 0), 6);
    r.settle();
    EXPECT_EQ(countOf(fdRead), 2u);
    ASSERT_EQ(::send(server.get(), "i", 1, 0), 1);
    // New data after an empty buffer gives the third read report.
    ASSERT_TRUE(r.waitFor(3));
    EXPECT_EQ(countOf(fdRead), 3u);
}

TEST_F(AsyncSelect, WriteIsReportedAgainOnlyAfterASendWouldBlock)
{
    auto [client, server] = connectedPair();
    // A send that is taken whole does not re-enable the report.
    ASSERT_EQ(ws::send(client, "x", 1, 0), 1);
    r.settle();
    EXPECT_EQ(countOf(fdWrite), 0u);

    // Small buffers make the path fill after a few chunks.
    setBufferSizes(client, 4096);
    setBufferSizes(server.get(), 4096);
    const std::string chunk(16384, 'x');
    // Starts at 1 to count the byte sent above, so the drain loop knows the full amount to empty.
    long sent = 1;
    int rc = 0;
    // Fill the path to a peer that does not read until the send is refused.
    for (int i = 0; i < 100000 && (rc = ws::send(client, chunk.data(), static_cast<int>(chunk.size()), 0)) > 0; ++i)
        sent += rc;
    ASSERT_EQ(rc, -1);
    ASSERT_EQ(lastError(), wsaEWOULDBLOCK);
    r.settle();
    // A refused send re-arms the report, but it fires only once there is room again.
    EXPECT_EQ(countOf(fdWrite), 0u) << "the path is still full";

    // Draining the peer makes room: one write report follows.
    std::vector<char> sink(65536);
    long drained = 0;
    // Stops as soon as any report arrives or everything sent has been drained; processPending lets
    // the loop dispatch the write report between reads.
    while (drained < sent && r.count() == 0) {
        if (readableWithin(server.get(), 100ms)) {
            const auto n = ::recv(server.get(), sink.data(), sink.size(), MSG_DONTWAIT);
            if (n > 0)
                drained += n;
        }
        EventLoop::current().processPending();
    }
    ASSERT_TRUE(r.waitFor(1));
    r.settle();
    // Exactly one write report follows the drain, however many reads made room.
    EXPECT_EQ(reports(), (std::vector<Report>{{fdWrite, 0}}));
}

TEST_F(AsyncSelect, PeerCloseIsReportedOnceWithUnreadBytesStillReadable)
{
    auto [client, server] = connectedPair();
    ASSERT_EQ(::send(server.get(), "hello", 5, 0), 5);
    // A plain close sends the end of the stream after the five bytes, not a reset.
    server.reset();
    ASSERT_TRUE(EventLoop::current().runUntil([&] { return countOf(fdClose) > 0; }, eventTimeout));
    r.settle();
    // The unread data is reported as a read before the close.
    EXPECT_EQ(reports(), (std::vector<Report>{{fdRead, 0}, {fdClose, 0}}));

    char buf[16];
    EXPECT_EQ(ws::recv(client, buf, sizeof buf, 0), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // A return of 0 marks the end of the stream, which must raise no new read report.
    EXPECT_EQ(ws::recv(client, buf, sizeof buf, 0), 0);
    r.settle();
    EXPECT_EQ(countOf(fdClose), 1u);
    EXPECT_EQ(countOf(fdRead), 1u) << "the end of the stream is no read";
}

TEST_F(AsyncSelect, ResetIsReportedAsCloseWithConnectionReset)
{
    auto [client, server] = connectedPair();
    // Linger on with a zero timeout makes the close abortive, so the peer gets a reset.
    const linger abortive{1, 0};
    ::setsockopt(server.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    server.reset();
    ASSERT_TRUE(r.waitFor(1));
    r.settle();
    EXPECT_EQ(reports(), (std::vector<Report>{{fdClose, wsaECONNRESET}}));
}

TEST_F(AsyncSelect, AcceptIsReportedOnceUntilTheProgramAccepts)
{
    // The watched handle is used as a listener, so only accept and close matter.
    const int watchedListener = watchedSocket(SOCK_STREAM, fdAccept | fdClose);
    ASSERT_EQ(ws::bind(watchedListener, loopbackAddress()), 0);
    ASSERT_EQ(ws::listen(watchedListener, 8), 0);
    const std::uint16_t port = localPort(watchedListener);
    Fd first = connectedClient(port);
    Fd second = connectedClient(port);
    // Two pending connections still give a single accept report until the program accepts.
    ASSERT_TRUE(r.waitFor(1));
    r.settle();
    EXPECT_EQ(reports(), (std::vector<Report>{{fdAccept, 0}}));

    sockaddr_in peer{};
    const int a1 = ws::accept(watchedListener, &peer);
    ASSERT_GE(a1, 0);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // Accepting one re-arms the report, and the second pending connection fires it again.
    ASSERT_TRUE(r.waitFor(2)) << "the second pending connection is announced";
    const int a2 = ws::accept(watchedListener, nullptr);
    ASSERT_GE(a2, 0);
    r.settle();
    EXPECT_EQ(countOf(fdAccept), 2u);
    ws::closesocket(a1);
    ws::closesocket(a2);
}

// When asyncSelect is requested on an already accepted handle, the conditions holding at that
// moment are reported: it is writable and has data, but no connect is announced.
TEST_F(AsyncSelect, AnAcceptedHandleReportsWriteAndPendingDataAtRequestTime)
{
    Fd client = connectedClient(localPort(listener.get()));
    // The data is sent before the accept and the request, so it is already waiting when
    // asyncSelect is called.
    ASSERT_EQ(::send(client.get(), "hi", 2, 0), 2);
    sockaddr_in peer{};
    const int accepted = ws::accept(listener.get(), &peer);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(ws::asyncSelect(accepted, r.notifier, msgSocket, everyEvent), 0);
    ASSERT_TRUE(r.waitFor(2));
    r.settle();
    EXPECT_EQ(countOf(fdWrite), 1u);
    EXPECT_EQ(countOf(fdRead), 1u);
    // The connect happened before the request, so only write and read are reported, once each.
    EXPECT_EQ(countOf(fdConnect), 0u) << "the connection was made before the request";
    ws::closesocket(accepted);
}

TEST_F(AsyncSelect, DatagramSocketReportsWriteAtOnceAndReadPerArrival)
{
    const int udp = watchedSocket(SOCK_DGRAM, fdRead | fdWrite);
    // Binding is enough for a datagram socket to be writable, so the write report comes at once.
    ASSERT_EQ(ws::bind(udp, loopbackAddress()), 0);
    ASSERT_TRUE(r.waitFor(1));
    EXPECT_EQ(reports(), (std::vector<Report>{{fdWrite, 0}}));

    Fd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = loopbackAddress(localPort(udp));
    ASSERT_EQ(::sendto(sender.get(), "ping", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 4);
    ASSERT_TRUE(r.waitFor(2));
    char buf[16];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // recvfrom fills in the sender's address, which must match the sender socket's port.
    EXPECT_EQ(ws::recvfrom(udp, buf, sizeof buf, 0, &from, &fromLen), 4);
    EXPECT_EQ(ntohs(from.sin_port), localPort(sender.get()));
    r.settle();
    // One datagram gives one read report.
    EXPECT_EQ(countOf(fdRead), 1u);
}

TEST_F(AsyncSelect, AnEmptyMaskCancelsAndANewRequestReportsWhatHolds)
{
    auto [client, server] = connectedPair();
    // A zero mask cancels the watch, so neither the data nor the close below is reported.
    ASSERT_EQ(ws::asyncSelect(client, r.notifier, msgSocket, 0), 0);
    ASSERT_EQ(::send(server.get(), "data", 4, 0), 4);
    server.reset();
    r.settle();
    EXPECT_TRUE(r.messages.empty());

    // Requesting again reports the conditions that hold now.
    ASSERT_EQ(ws::asyncSelect(client, r.notifier, msgSocket, fdRead | fdClose), 0);
    ASSERT_TRUE(EventLoop::current().runUntil([&] { return countOf(fdClose) > 0; }, eventTimeout));
    EXPECT_EQ(reports(), (std::vector<Report>{{fdRead, 0}, {fdClose, 0}}));
}

TEST_F(AsyncSelect, NotificationsOfAClosedHandleAreDroppedEvenWhenItsNumberIsReused)
{
    // Registered first through watchedSocket to r, then re-registered below to closer, so its
    // reports go to closer.
    const int first = watchedSocket();
    int reused = -1;
    std::vector<Report> seen;
    Notifier closer([&](const Message& m) {
        seen.emplace_back(selectEvent(m), selectError(m));
        if (selectEvent(m) != fdConnect)
            return;
        // Close the handle while its write report is still queued, then
        // open a new socket, which gets the same number.
        ws::closesocket(first);
        forgetOwned(first);
        // Uses r's notifier, so a wrongly delivered old report would show up in r.messages.
        reused = watchedSocket();
    });
    ASSERT_EQ(ws::asyncSelect(first, closer, msgSocket, everyEvent), 0);
    ws::connect(first, loopbackAddress(localPort(listener.get())));
    ASSERT_TRUE(EventLoop::current().runUntil([&] { return !seen.empty(); }, eventTimeout));
    r.settle();
    // POSIX assigns the lowest free descriptor, so the new socket reuses the closed one's number.
    EXPECT_EQ(reused, first) << "the kernel hands out the lowest free number";
    EXPECT_EQ(seen, (std::vector<Report>{{fdConnect, 0}})) << "the queued write report must be dropped";
    EXPECT_TRUE(r.messages.empty()) << "the new socket has not connected";
}

} // namespace
} // namespace orv::platform::test
