// The synchronous wait: it pumps the thread's events until a flag is set by a
// timer or a socket event, and gives up on timeout or a quit request.
#include "CustomWSocketTestKit.h"

#include "socket/WSocket.h"
#include "platform/EventLoop.h"
#include "support/Net.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

using namespace std::chrono_literals;
using platform::EventLoop;

constexpr int safetyTimeout = 5000; // keeps a missing event from hanging a test

// Nothing happens until the timer fires: the wait sleeps until then instead
// of polling the loop.
TEST(SyncTest, FlagSetByTimerEndsTheWait)
{
    TWSocket sock;
    sock.SetWaitTimeout(safetyTimeout);
    bool done = true;
    EventLoop::TimerId timer = 0;
    test::QuietPeriodProbe probe(150ms);
    const int result = sock.RunAndWait(
        [&] { timer = EventLoop::current().startTimer(200ms, false, [&] { done = true; }); }, done);
    EventLoop::current().stopTimer(timer);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(done);
    ASSERT_TRUE(probe.waits);
    EXPECT_LT(*probe.waits, test::QuietPeriodProbe::sleepingLimit) << "the wait polls instead of sleeping";
}

TEST(SyncTest, FlagSetBySocketEventEndsTheWait)
{
    test::ScriptedPeer peer([](test::PeerConnection& c) {
        c.write("hello\r\n");
        c.readUntilClose();
    });
    TWSocket sock;
    sock.SetWaitTimeout(safetyTimeout);
    sock.SetLineMode(true);
    std::string line;
    bool done = false;
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        line = sock.ReceiveText();
        done = true;
    };
    const int result = sock.RunAndWait(
        [&] {
            sock.SetAddr("127.0.0.1");
            sock.SetPort(peer.portText());
            sock.Connect();
        },
        done);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(line, "hello\r\n");
    sock.Close();
}

TEST(SyncTest, ElapsedTimeoutGivesUp)
{
    TWSocket sock;
    sock.SetWaitTimeout(200);
    bool done = false;
    test::QuietPeriodProbe probe(150ms);
    const std::uint64_t start = EventLoop::tickCount();
    EXPECT_EQ(sock.WaitForFlag(done), TCustomSyncWSocket::WaitFailed);
    EXPECT_EQ(TCustomSyncWSocket::WaitFailed, 12001);
    EXPECT_GE(EventLoop::tickCount() - start, 200u);
    ASSERT_TRUE(probe.waits);
    EXPECT_LT(*probe.waits, test::QuietPeriodProbe::sleepingLimit) << "the wait polls instead of sleeping";
}

TEST(SyncTest, RunAndWaitClearsTheFlagBeforeRunningTheAction)
{
    TWSocket sock;
    sock.SetWaitTimeout(50);
    bool done = true;
    EXPECT_EQ(sock.RunAndWait(nullptr, done), TCustomSyncWSocket::WaitFailed);
    EXPECT_FALSE(done);
    EXPECT_EQ(sock.RunAndWait([&] { done = true; }, done), 0);
}

class SyncQuitTest : public ::testing::TestWithParam<bool> {
protected:
    // Leaves the thread's loop without a pending quit request for the tests
    // that follow: run() returns on the pending request, or on the timer's
    // own request when the wait consumed the first one.
    void TearDown() override
    {
        EventLoop& loop = EventLoop::current();
        const EventLoop::TimerId stopper = loop.startTimer(10ms, false, [&loop] { loop.quit(); });
        loop.run();
        loop.stopTimer(stopper);
        EXPECT_FALSE(loop.terminating());
    }
};

TEST_P(SyncQuitTest, QuitRequestGivesUp)
{
    TWSocket sock;
    sock.SetMultiThreaded(GetParam());
    sock.SetWaitTimeout(safetyTimeout);
    bool done = false;
    EventLoop::current().startTimer(20ms, false, [] { EventLoop::current().quit(); });
    EXPECT_EQ(sock.WaitForFlag(done), TCustomSyncWSocket::WaitFailed);
    EXPECT_FALSE(done);
}

INSTANTIATE_TEST_SUITE_P(Pumps, SyncQuitTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OwnPump" : "ApplicationLoop"; });

} // namespace
} // namespace orv
