/*
 * Tests the per-thread event loop and its notifiers. Posts to a Notifier, made directly or through
 * a NotifierAddress that other threads may copy, are queued on the owner thread's loop and reach
 * the handler in post order. The loop is pumped by processPending (one pass over what was queued
 * when it started), processUntilIdle (follows chains of posts), runUntil (a condition with a
 * timeout) and run (until quit), and it also fires timers. Other tests drive the loop from outside
 * by polling its descriptor, and check that released notifiers, ended loops and self-deleting
 * handlers drop their pending work.
 */
#include "PlatformTestKit.h"

#include "platform/SocketApi.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

namespace orv::platform::test {
namespace {

Message numbered(std::uintptr_t n)
{
    // The number goes in wParam so that delivery order can be read back from the recorded
    // messages.
    return Message{msgUser, n, 0, nullptr};
}

std::vector<std::uintptr_t> numbers(const std::vector<Message>& messages)
{
    std::vector<std::uintptr_t> out;
    for (const Message& m : messages)
        out.push_back(m.wParam);
    return out;
}

// ---------------------------------------------------------------------------
// Notifiers

TEST(Notifier, DeliversInPostOrderAcrossOwnerPostsAndAddressPosts)
{
    Recorder r;
    const NotifierAddress address = r.notifier.address();
    for (std::uintptr_t i = 0; i < 20; ++i) {
        // Odd numbers go through the address and even ones through the notifier, showing that both
        // paths share one order.
        if (i % 2)
            ASSERT_TRUE(address.post(numbered(i)));
        else
            r.notifier.post(numbered(i));
    }
    EventLoop::current().processUntilIdle();
    std::vector<std::uintptr_t> expected;
    for (std::uintptr_t i = 0; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(numbers(r.messages), expected);
}

TEST(Notifier, PostsFromOtherThreadsArriveInOrderPerThread)
{
    Watchdog dog;
    Recorder r;
    constexpr std::uintptr_t perThread = 500;
    const NotifierAddress address = r.notifier.address();
    std::vector<std::thread> senders;
    for (std::uintptr_t t = 0; t < 3; ++t) {
        // Each sender copies the address, because an address, unlike the notifier, may be used
        // from other threads.
        senders.emplace_back([address, t] {
            for (std::uintptr_t i = 0; i < perThread; ++i)
                address.post(numbered((t << 16) | i));
        });
    }
    // Waits before joining so the loop dispatches while senders run; the result is asserted only
    // after the join, because a joinable std::thread that is destroyed calls std::terminate.
    const bool all = r.waitFor(3 * perThread);
    for (auto& s : senders)
        s.join();
    ASSERT_TRUE(all);
    std::uintptr_t next[3] = {0, 0, 0};
    for (const Message& m : r.messages) {
        const std::uintptr_t t = m.wParam >> 16;
        ASSERT_LT(t, 3u);
        // Order is kept within each thread only; messages from different threads may interleave.
        EXPECT_EQ(m.wParam & 0xFFFF, next[t]) << "thread " << t;
        next[t] = (m.wParam & 0xFFFF) + 1;
    }
}

TEST(Notifier, NotificationsOfAReleasedNotifierAreDropped)
{
    std::vector<std::string> log;
    auto gone = std::make_unique<Notifier>([&](const Message&) { log.push_back("gone"); });
    Notifier kept([&](const Message&) { log.push_back("kept"); });
    const NotifierAddress goneAddress = gone->address();
    gone->post(numbered(1));
    kept.post(numbered(2));
    // Releasing before dispatch drops the message already queued for it, while kept's still
    // arrives.
    gone.reset();
    EventLoop::current().processUntilIdle();
    EXPECT_EQ(log, std::vector<std::string>{"kept"});
    // Posting through the address of a released notifier reports failure.
    EXPECT_FALSE(goneAddress.post(numbered(3)));
    EventLoop::current().processUntilIdle();
    EXPECT_EQ(log.size(), 1u);
}

// An object that deletes itself from inside its own notification, as a
// socket does on its release request.  The handler still uses its own
// captures after the delete, which is only sound while the loop keeps the
// handler alive; the address sanitizer reports any touch of freed memory.
class SelfDestroyer {
public:
    // The handler reads its own tag capture after delete this; with 64 characters, tag.size()/64
    // is 1, so handled counts completed handler runs.
    SelfDestroyer(int& handled, int& destroyed)
        : destroyed_(destroyed),
          notifier_(std::make_unique<Notifier>([this, &handled, tag = std::string(64, 'x')](const Message& m) {
              onMessage(m);
              handled += static_cast<int>(tag.size() / 64);
          }))
    {
    }
    ~SelfDestroyer() { ++destroyed_; }
    void post(std::uintptr_t n) { notifier_->post(numbered(n)); }

private:
    void onMessage(const Message& m)
    {
        // Deleting the object also destroys notifier_, the very handler now running.
        if (m.wParam == 1)
            delete this;
    }

    int& destroyed_;
    std::unique_ptr<Notifier> notifier_;
};

TEST(Notifier, HandlerMayDestroyItsObjectAndNotifier)
{
    int handled = 0;
    int destroyed = 0;
    auto* object = new SelfDestroyer(handled, destroyed);
    object->post(1);
    object->post(2); // queued behind the release: must be dropped
    EventLoop::current().processUntilIdle();
    // Only message 1 was handled, and the object was destroyed once.
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST(Notifier, AddressOfALoopThatEndedPostsNothing)
{
    NotifierAddress address;
    // The address outlives the thread, and with it that thread's loop.
    std::thread([&] {
        Notifier n([](const Message&) {});
        address = n.address();
        EXPECT_TRUE(address.post(numbered(1)));
    }).join();
    // Once the owning loop has ended, a post reports failure.
    EXPECT_FALSE(address.post(numbered(2)));
}

// ---------------------------------------------------------------------------
// Dispatch

TEST(EventLoop, EachThreadHasItsOwnLoop)
{
    EventLoop* mine = &EventLoop::current();
    EventLoop* other = nullptr;
    // Asked from another thread, current() gives a different loop, while repeated calls on one
    // thread give the same one.
    std::thread([&] { other = &EventLoop::current(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine, &EventLoop::current());
}

TEST(EventLoop, NestedProcessingFromInsideAHandlerDispatchesTheRest)
{
    std::vector<std::string> log;
    std::unique_ptr<Notifier> n;
    n = std::make_unique<Notifier>([&](const Message& m) {
        if (m.wParam == 1) {
            log.push_back("outer begins");
            n->post(numbered(3));
            // The nested pass dispatches 2, queued before it, and 3, posted just now, before the
            // outer handler continues.
            EventLoop::current().processPending();
            log.push_back("outer ends");
        } else {
            log.push_back("inner " + std::to_string(m.wParam));
        }
    });
    n->post(numbered(1));
    n->post(numbered(2));
    EventLoop::current().processUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"outer begins", "inner 2", "inner 3", "outer ends"}));
}

TEST(EventLoop, ProcessPendingDispatchesOnlyWhatWasQueuedWhenItStarted)
{
    int handled = 0;
    std::unique_ptr<Notifier> n;
    n = std::make_unique<Notifier>([&](const Message&) {
        ++handled;
        n->post(numbered(0)); // keeps itself busy for ever
    });
    n->post(numbered(0));
    // Returns true here: the handler left a new post queued. Each call dispatches just the one
    // message that was queued when it started.
    EXPECT_TRUE(EventLoop::current().processPending());
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(EventLoop::current().processPending());
    EXPECT_EQ(handled, 2);
    // processUntilIdle must give up on such a handler instead of spinning.
    Watchdog dog;
    // Returns after bounded work despite the endless chain; the watchdog catches a hang.
    EventLoop::current().processUntilIdle();
    EXPECT_GT(handled, 2);
    // Releasing the notifier drops its pending self-post, and the drain leaves the loop idle for
    // later tests.
    n.reset();
    EventLoop::current().processUntilIdle();
}

TEST(EventLoop, ProcessUntilIdleFollowsChainsOfPosts)
{
    int handled = 0;
    std::unique_ptr<Notifier> n;
    n = std::make_unique<Notifier>([&](const Message& m) {
        ++handled;
        if (m.wParam > 0)
            n->post(numbered(m.wParam - 1));
    });
    // Counts down from 9 to 0: ten messages, all handled by a single processUntilIdle.
    n->post(numbered(9));
    // Returns false after the chain has run to an empty queue, and processPending then finds
    // nothing.
    EXPECT_FALSE(EventLoop::current().processUntilIdle());
    EXPECT_EQ(handled, 10);
    EXPECT_FALSE(EventLoop::current().processPending());
}

TEST(EventLoop, RunUntilReportsWhetherTheConditionWasMet)
{
    Recorder r;
    // With nothing posted, the condition stays false until the 30ms run times out.
    EXPECT_FALSE(EventLoop::current().runUntil([&] { return r.count() > 0; }, 30ms));
    r.notifier.post(numbered(1));
    EXPECT_TRUE(EventLoop::current().runUntil([&] { return r.count() > 0; }, eventTimeout));
}

// ---------------------------------------------------------------------------
// Quit

TEST(EventLoop, QuitIsSeenByNestedPumpingAndConsumedByRun)
{
    Watchdog dog;
    EventLoop& loop = EventLoop::current();
    bool nestedSawQuit = false;
    bool untilIdleSawQuit = false;
    int after = 0;
    Notifier n([&](const Message& m) {
        if (m.wParam == 1) {
            // The quit request is visible to pumping nested inside the handler: terminating() is
            // true and processUntilIdle returns true.
            loop.quit();
            loop.processPending();
            nestedSawQuit = loop.terminating();
            untilIdleSawQuit = loop.processUntilIdle();
        } else {
            ++after;
        }
    });
    n.post(numbered(1));
    // run returns because of the quit, and in doing so clears the request.
    loop.run();
    EXPECT_TRUE(nestedSawQuit);
    EXPECT_TRUE(untilIdleSawQuit);
    EXPECT_FALSE(loop.terminating());
    // A later run is not ended by the old request.
    n.post(numbered(2));
    n.post(numbered(3));
    // Quitting from another thread ends this second run; messages 2 and 3 are handled before that.
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        loop.quit();
    });
    loop.run();
    stopper.join();
    EXPECT_EQ(after, 2);
    EXPECT_FALSE(loop.terminating());
}

// ---------------------------------------------------------------------------
// Timers

TEST(Timers, OneShotFiresOnceAndForgetsItselfBeforeItsCallback)
{
    EventLoop& loop = EventLoop::current();
    int fired = 0;
    EventLoop::TimerId id = 0;
    // The id is captured by reference and assigned when startTimer returns, before the callback
    // can run.
    id = loop.startTimer(5ms, false, [&] {
        ++fired;
        loop.stopTimer(id); // already forgotten: must do nothing
    });
    ASSERT_TRUE(loop.runUntil([&] { return fired > 0; }, eventTimeout));
    // Runs another 50ms so that a second firing would be seen.
    loop.runUntil([] { return false; }, 50ms);
    EXPECT_EQ(fired, 1);
}

TEST(Timers, RepeatingTimerFiresUntilStopped)
{
    EventLoop& loop = EventLoop::current();
    int fired = 0;
    EventLoop::TimerId id = 0;
    // A 1ms repeating timer that stops itself on its third firing.
    id = loop.startTimer(1ms, true, [&] {
        if (++fired == 3)
            loop.stopTimer(id);
    });
    ASSERT_TRUE(loop.runUntil([&] { return fired >= 3; }, eventTimeout));
    loop.runUntil([] { return false; }, 50ms);
    EXPECT_EQ(fired, 3);
}

TEST(Timers, FireInDeadlineOrderAndStoppedOnesNever)
{
    EventLoop& loop = EventLoop::current();
    std::vector<std::string> log;
    // Started out of deadline order; the 1ms one is stopped before the loop runs, so it never
    // fires.
    loop.startTimer(40ms, false, [&] { log.push_back("late"); });
    const auto cancelled = loop.startTimer(1ms, false, [&] { log.push_back("stopped"); });
    loop.startTimer(10ms, false, [&] { log.push_back("early"); });
    loop.stopTimer(cancelled);
    loop.stopTimer(987654321); // unknown: nothing happens
    ASSERT_TRUE(loop.runUntil([&] { return log.size() >= 2; }, eventTimeout));
    EXPECT_EQ(log, (std::vector<std::string>{"early", "late"}));
}

TEST(Timers, TickCountIsMonotonicMilliseconds)
{
    const auto first = EventLoop::tickCount();
    std::this_thread::sleep_for(20ms);
    const auto second = EventLoop::tickCount();
    // tickCount counts milliseconds, so a 20ms sleep advances it by at least 20.
    EXPECT_GE(second, first + 20);
}

// ---------------------------------------------------------------------------
// A foreign loop drives ours through descriptor() and processPending().

class ForeignLoop : public ::testing::Test {
protected:
    // One turn of a toolkit loop: wait on the descriptor, then let our loop
    // do its work.  Returns false when the descriptor stayed quiet.
    bool turn(std::chrono::milliseconds timeout = std::chrono::duration_cast<std::chrono::milliseconds>(eventTimeout))
    {
        // Returns false without dispatching when the descriptor stays quiet for the whole timeout.
        if (!readableWithin(loop.descriptor(), timeout))
            return false;
        loop.processPending();
        return true;
    }
    bool turnUntil(const std::function<bool()>& done)
    {
        // At most 100 turns; a turn that times out ends the wait with false.
        for (int i = 0; i < 100 && !done(); ++i) {
            if (!turn())
                return false;
        }
        return done();
    }

    // Bound at construction to the loop of the test thread.
    EventLoop& loop = EventLoop::current();
    Watchdog dog;
};

TEST_F(ForeignLoop, WakesForAPostFromAnotherThread)
{
    Recorder r;
    // Drains earlier work, so the descriptor is not readable before the post.
    loop.processUntilIdle();
    EXPECT_FALSE(readableWithin(loop.descriptor(), 0ms));
    std::thread sender([address = r.notifier.address()] {
        // The delay makes the post arrive while the turn is already waiting on the descriptor.
        std::this_thread::sleep_for(20ms);
        address.post(numbered(7));
    });
    EXPECT_TRUE(turnUntil([&] { return r.count() == 1; }));
    sender.join();
}

TEST_F(ForeignLoop, WakesForATimer)
{
    bool fired = false;
    loop.startTimer(20ms, false, [&] { fired = true; });
    EXPECT_TRUE(turnUntil([&] { return fired; }));
}

TEST_F(ForeignLoop, WakesForSocketReadiness)
{
    Fd listener = loopbackListener();
    Fd client = connectedClient(localPort(listener.get()));
    Fd server = acceptWithin(listener.get());
    ASSERT_GE(server.get(), 0);
    Recorder r;
    // Socket readiness for a watched handle has to wake the loop's descriptor too.
    ASSERT_EQ(ws::asyncSelect(server.get(), r.notifier, msgUser, fdRead), 0);
    ASSERT_EQ(::send(client.get(), "x", 1, 0), 1);
    EXPECT_TRUE(turnUntil([&] { return r.count() == 1; }));
    EXPECT_EQ(selectEvent(r.messages.at(0)), unsigned{fdRead});
    // The handle is taken out of Fd and closed through ws::closesocket, so it is closed once and
    // through the same layer that watches it.
    ws::closesocket(server.release());
}

TEST_F(ForeignLoop, StaysReadableWhileWorkIsLeftOver)
{
    int handled = 0;
    std::unique_ptr<Notifier> n;
    n = std::make_unique<Notifier>([&](const Message& m) {
        ++handled;
        if (m.wParam == 1)
            n->post(numbered(2)); // left for the next turn
    });
    n->post(numbered(1));
    ASSERT_TRUE(turn());
    EXPECT_EQ(handled, 1);
    // A message posted during processPending leaves the descriptor readable, so a zero-timeout
    // wait still succeeds.
    ASSERT_TRUE(turn(0ms)) << "the follow-up post must keep the descriptor readable";
    EXPECT_EQ(handled, 2);
}

} // namespace
} // namespace orv::platform::test
