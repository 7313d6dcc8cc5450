// Handlers that destroy their own socket, or end its session and start the
// next one, from inside one of its events: the socket must notice and leave
// the destroyed object (or the new session) alone.  Under the address
// sanitizer a read of the freed socket fails these tests at once.
#include "CustomWSocketTestKit.h"
#include "SocksTestSupport.h"

#include "socket/WSocket.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace orv::test {
namespace {

// The whole class chain, telling when it is gone.
class WatchedSocket : public TWSocket {
public:
    explicit WatchedSocket(bool& destroyed) : destroyed_(destroyed) {}
    ~WatchedSocket() override { destroyed_ = true; }

private:
    bool& destroyed_;
};

// One socket on the heap, a listener and a peer for it, and the deletion a
// handler performs.
struct Scene {
    Scene() : socket(new WatchedSocket(destroyed)) {}
    ~Scene() { delete socket; }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // What the handler under test calls.
    void destroy() { delete std::exchange(socket, nullptr); }
    std::function<void()> destroyer()
    {
        return [this] { destroy(); };
    }

    void connect()
    {
        socket->SetAddr("127.0.0.1");
        socket->SetPort(listener.portText());
        socket->Connect();
    }
    // Connects and waits until the connection is usable and accepted.
    void connectAndAccept()
    {
        bool usable = false;
        socket->OnDataSent = [&](TCustomWSocket*, std::uint16_t) { usable = true; };
        connect();
        ASSERT_TRUE(pumpUntil([&] { return usable; }));
        socket->OnDataSent = nullptr;
        peer = listener.accept();
        ASSERT_TRUE(peer.valid());
    }

    bool destroyed = false;
    WatchedSocket* socket;
    LoopbackListener listener;
    PeerConnection peer;
    std::unique_ptr<ScriptedPeer> proxy;
};

struct DeleteCase {
    const char* name;
    // Arms the handler that deletes the socket and starts what raises it.
    std::function<void(Scene&)> act;
};

void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteInsideHandler : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteInsideHandler, LeavesNothingToTouchAndNoEventAfterwards)
{
    const int live = TCustomWSocket::LiveSocketCount();
    Scene scene;
    ASSERT_NO_FATAL_FAILURE(GetParam().act(scene));
    ASSERT_TRUE(pumpUntil([&] { return scene.destroyed; }));
    // Notifications still queued for the socket (the rest of the data, the
    // close) must be dropped without calling into it.
    pumpFor(50ms);
    EXPECT_EQ(scene.socket, nullptr);
    EXPECT_EQ(TCustomWSocket::LiveSocketCount(), live);
    if (scene.peer.valid()) {
        EXPECT_EQ(scene.peer.readUntilClose(2s), "") << "the connection must be closed with the socket";
    }
}

// Data the handler leaves unread keeps the receive loop going after it.
void deleteOnData(Scene& s)
{
    ASSERT_NO_FATAL_FAILURE(s.connectAndAccept());
    s.socket->OnDataAvailable = [d = s.destroyer()](TCustomWSocket*, std::uint16_t) { d(); };
    ASSERT_TRUE(s.peer.write(std::string(4000, 'x')));
}

// Two lines in one read: the delivery must not go on to the second line.
void deleteOnFirstLine(Scene& s)
{
    s.socket->SetLineMode(true);
    s.socket->SetLineEnd("\n");
    ASSERT_NO_FATAL_FAILURE(s.connectAndAccept());
    s.socket->OnDataAvailable = [&s](TCustomWSocket* sender, std::uint16_t) {
        sender->ReceiveText();
        s.destroy();
    };
    ASSERT_TRUE(s.peer.write("one\ntwo\nthree"));
}

// The bytes without line end left at a peer close are offered as a last line
// from inside the close.
void deleteOnLastLineAtClose(Scene& s)
{
    s.socket->SetLineMode(true);
    ASSERT_NO_FATAL_FAILURE(s.connectAndAccept());
    s.socket->OnDataAvailable = [&s](TCustomWSocket* sender, std::uint16_t) {
        if (sender->ReceiveText() == "tail")
            s.destroy();
    };
    const int before = s.socket->ReadCount();
    ASSERT_TRUE(s.peer.write("tail"));
    ASSERT_TRUE(pumpUntil([&] { return s.socket->ReadCount() > before; }));
    s.peer.close();
}

void deleteOnSessionConnected(Scene& s)
{
    s.socket->OnSessionConnected = [d = s.destroyer()](TCustomWSocket*, std::uint16_t) { d(); };
    s.connect();
}

void deleteOnFirstDataSent(Scene& s)
{
    s.socket->OnDataSent = [d = s.destroyer()](TCustomWSocket*, std::uint16_t) { d(); };
    s.connect();
}

void deleteOnChangeStateToConnected(Scene& s)
{
    s.socket->OnChangeState = [d = s.destroyer()](TCustomWSocket*, TSocketState, TSocketState to) {
        if (to == wsConnected)
            d();
    };
    s.connect();
}

void deleteOnSessionClosedByPeer(Scene& s)
{
    ASSERT_NO_FATAL_FAILURE(s.connectAndAccept());
    s.socket->OnSessionClosed = [d = s.destroyer()](TCustomWSocket*, std::uint16_t) { d(); };
    ASSERT_TRUE(s.peer.write("last words"));
    s.peer.close();
}

void deleteOnSessionClosedAfterRefusal(Scene& s)
{
    s.socket->OnSessionClosed = [d = s.destroyer()](TCustomWSocket*, std::uint16_t) { d(); };
    s.socket->SetAddr("127.0.0.1");
    s.socket->SetPort(std::to_string(freeLoopbackPort()));
    s.socket->Connect();
}

void deleteOnSessionConnectedAfterRefusal(Scene& s)
{
    s.socket->OnSessionConnected = [d = s.destroyer()](TCustomWSocket*, std::uint16_t) { d(); };
    s.socket->SetAddr("127.0.0.1");
    s.socket->SetPort(std::to_string(freeLoopbackPort()));
    s.socket->Connect();
}

void deleteOnSessionClosedByLocalClose(Scene& s)
{
    ASSERT_NO_FATAL_FAILURE(s.connectAndAccept());
    s.socket->OnSessionClosed = [d = s.destroyer()](TCustomWSocket*, std::uint16_t) { d(); };
    s.socket->Close();
}

void deleteOnChangeStateToClosed(Scene& s)
{
    ASSERT_NO_FATAL_FAILURE(s.connectAndAccept());
    s.socket->OnChangeState = [d = s.destroyer()](TCustomWSocket*, TSocketState, TSocketState to) {
        if (to == wsClosed)
            d();
    };
    s.socket->Close();
}

// The proxy of the SOCKS cases answers the greeting with the given method
// reply and, when there is one, the request with the given reply followed
// by data; then it waits for the close.
void throughProxy(Scene& s, const std::string& methodReply, const std::string& connectReply)
{
    s.proxy = std::make_unique<ScriptedPeer>([methodReply, connectReply](PeerConnection& p) {
        p.readExactly(3);
        p.write(methodReply);
        if (!connectReply.empty()) {
            p.readExactly(7 + 9); // the request for the 9-byte name 127.0.0.1
            p.write(connectReply + "data after the reply");
        }
        p.readUntilClose();
    });
    aimThruProxy(*s.socket, s.proxy->port(), "5", "127.0.0.1", "6667");
    s.socket->Connect();
}

void deleteOnSocksError(Scene& s)
{
    s.socket->OnSocksError = [d = s.destroyer()](TCustomWSocket*, int, const std::string&) { d(); };
    throughProxy(s, bytes({5, 0xFF}), "");
}

void deleteOnSessionConnectedThroughProxy(Scene& s)
{
    s.socket->OnSessionConnected = [d = s.destroyer()](TCustomWSocket*, std::uint16_t) { d(); };
    throughProxy(s, bytes({5, 0}), socks5Granted());
}

void deleteOnSocksConnected(Scene& s)
{
    s.socket->OnSocksConnected = [d = s.destroyer()](TCustomWSocket*, std::uint16_t) { d(); };
    throughProxy(s, bytes({5, 0}), socks5Granted());
}

INSTANTIATE_TEST_SUITE_P(
    Reentry, DeleteInsideHandler,
    ::testing::Values(DeleteCase{"OnDataAvailable", deleteOnData}, DeleteCase{"OnDataAvailableInLineMode", deleteOnFirstLine},
                      DeleteCase{"OnDataAvailableForTheLastLineAtClose", deleteOnLastLineAtClose},
                      DeleteCase{"OnSessionConnected", deleteOnSessionConnected},
                      DeleteCase{"OnDataSent", deleteOnFirstDataSent},
                      DeleteCase{"OnChangeStateToConnected", deleteOnChangeStateToConnected},
                      DeleteCase{"OnChangeStateToClosed", deleteOnChangeStateToClosed},
                      DeleteCase{"OnSessionClosedAfterPeerClose", deleteOnSessionClosedByPeer},
                      DeleteCase{"OnSessionClosedAfterRefusedConnect", deleteOnSessionClosedAfterRefusal},
                      DeleteCase{"OnSessionConnectedOfARefusedConnect", deleteOnSessionConnectedAfterRefusal},
                      DeleteCase{"OnSessionClosedAfterLocalClose", deleteOnSessionClosedByLocalClose},
                      DeleteCase{"OnSocksError", deleteOnSocksError},
                      DeleteCase{"OnSocksConnected", deleteOnSocksConnected},
                      DeleteCase{"OnSessionConnectedThroughProxy", deleteOnSessionConnectedThroughProxy}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Starting the next session from OnSessionClosed --------------------------

struct ReconnectCase {
    const char* name;
    // Starts the first session and ends it; the handler reconnects.
    std::function<void(TWSocket&, LoopbackListener&, PeerConnection& first)> endFirstSession;
};

void PrintTo(const ReconnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReconnectInsideSessionClosed : public ::testing::TestWithParam<ReconnectCase> {};

TEST_P(ReconnectInsideSessionClosed, GivesAWorkingSecondSession)
{
    LoopbackListener listener;
    TWSocket s;
    EventLog log(s);
    const auto record = s.OnSessionClosed;
    int closed = 0;
    s.OnSessionClosed = [&](TCustomWSocket* sender, std::uint16_t error) {
        record(sender, error);
        if (++closed > 1)
            return;
        // After a peer close the event comes while the ended session still
        // holds its handle (its state is wsConnected), which Connect would
        // refuse as in use: the handler closes it first.
        if (s.State() != wsClosed)
            s.Close();
        s.SetAddr("127.0.0.1");
        s.SetPort(listener.portText());
        s.Connect();
    };
    PeerConnection first;
    ASSERT_NO_FATAL_FAILURE(GetParam().endFirstSession(s, listener, first));
    ASSERT_TRUE(pumpUntil([&] { return closed == 1; }));
    const std::size_t mark = log.events.size();
    const int connectedBefore = log.count("SessionConnected(0)");

    PeerConnection second = listener.accept();
    ASSERT_TRUE(second.valid());
    ASSERT_TRUE(pumpUntil([&] { return log.count("SessionConnected(0)") > connectedBefore; }))
        << ::testing::PrintToString(log.events);
    EXPECT_EQ(s.State(), wsConnected);
    ASSERT_TRUE(second.write("second session"));
    ASSERT_TRUE(pumpUntil([&] { return log.received.ends_with("second session"); }));
    EXPECT_EQ(s.SendText("answer"), 6);
    EXPECT_EQ(second.readExactly(6), "answer");

    // The second session ends as any session does, once.
    second.close();
    ASSERT_TRUE(pumpUntil([&] { return closed == 2; }));
    pumpFor(50ms);
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(s.State(), wsClosed);
    EXPECT_EQ(s.Handle(), INVALID_SOCKET);
    EXPECT_EQ(log.since(mark).back(), "ChangeState(wsConnected,wsClosed)");
}

void refusedConnect(TWSocket& s, LoopbackListener&, PeerConnection&)
{
    s.SetAddr("127.0.0.1");
    s.SetPort(std::to_string(freeLoopbackPort()));
    s.Connect();
}

void connectFirst(TWSocket& s, LoopbackListener& listener, PeerConnection& first)
{
    bool usable = false;
    const auto record = s.OnDataSent;
    s.OnDataSent = [&](TCustomWSocket*, std::uint16_t) { usable = true; };
    s.SetAddr("127.0.0.1");
    s.SetPort(listener.portText());
    s.Connect();
    ASSERT_TRUE(pumpUntil([&] { return usable; }));
    s.OnDataSent = record;
    first = listener.accept();
    ASSERT_TRUE(first.valid());
}

void localClose(TWSocket& s, LoopbackListener& listener, PeerConnection& first)
{
    ASSERT_NO_FATAL_FAILURE(connectFirst(s, listener, first));
    s.Close();
    EXPECT_EQ(s.State(), wsConnecting) << "the new session must survive the end of the old one";
}

void peerClose(TWSocket& s, LoopbackListener& listener, PeerConnection& first)
{
    ASSERT_NO_FATAL_FAILURE(connectFirst(s, listener, first));
    first.close();
}

INSTANTIATE_TEST_SUITE_P(Reentry, ReconnectInsideSessionClosed,
                         ::testing::Values(ReconnectCase{"AfterRefusedConnect", refusedConnect},
                                           ReconnectCase{"AfterLocalClose", localClose},
                                           ReconnectCase{"AfterPeerClose", peerClose}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orv::test
