/*
 * Tests the asynchronous host look-ups. A request by name or by address returns a nonzero handle
 * at once. It later delivers one message to the given notifier, with the handle in wParam, an
 * error read with selectError and a HostEntry payload. Each test owns a Recorder, whose notifier
 * collects the messages, and a Watchdog. Tests wait for the expected count, then settle to show
 * nothing more arrives. Cancellation is checked for requests still running, already queued,
 * finished and unknown, and a spawned child copy of the program checks that exiting with look-ups
 * pending ends cleanly.
 */
#include "PlatformTestKit.h"

#include "platform/SocketApi.h"
#include "platform/WinsockErrors.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace orv::platform::test {
namespace {

// Message id for look-up completions; the reverse look-up test passes the next id to show that the
// id given with the request is the one delivered.
constexpr unsigned msgLookup = msgUser + 2;

// Dereferences the payload without a check, so it must be set and hold a HostEntry.
const HostEntry& entryOf(const Message& m)
{
    return *static_cast<const HostEntry*>(m.payload.get());
}

// Addresses are kept in network byte order, hence the htonl on the loopback constant.
bool hasLoopback(const HostEntry& e)
{
    return std::find(e.addresses.begin(), e.addresses.end(), htonl(INADDR_LOOPBACK)) != e.addresses.end();
}

class AsyncLookup : public ::testing::Test {
protected:
    Watchdog dog;
    Recorder r;
};

TEST_F(AsyncLookup, NameLookupDeliversTheEntryWithItsRequestHandle)
{
    const auto request = ws::asyncGetHostByName(r.notifier, msgLookup, "localhost");
    ASSERT_NE(request, 0u);
    // The call itself returns only the handle; the entry comes solely through the notifier, so the
    // test must pump until the message arrives.
    ASSERT_TRUE(r.waitFor(1));
    const Message& m = r.messages.at(0);
    EXPECT_EQ(m.id, msgLookup);
    EXPECT_EQ(m.wParam, request);
    EXPECT_EQ(selectError(m), 0u);
    ASSERT_TRUE(m.payload);
    EXPECT_TRUE(hasLoopback(entryOf(m)));
}

TEST_F(AsyncLookup, DottedAddressResolvesToItself)
{
    ASSERT_NE(ws::asyncGetHostByName(r.notifier, msgLookup, "127.0.0.1"), 0u);
    ASSERT_TRUE(r.waitFor(1));
    EXPECT_EQ(selectError(r.messages.at(0)), 0u);
    // A dotted address yields exactly one address, itself, with no name service involved.
    EXPECT_EQ(entryOf(r.messages.at(0)).addresses, std::vector<std::uint32_t>{htonl(INADDR_LOOPBACK)});
}

TEST_F(AsyncLookup, UnknownNameCompletesWithHostNotFound)
{
    // Names under the .invalid domain are reserved never to resolve, so the failure path is
    // reached without depending on the network.
    ASSERT_NE(ws::asyncGetHostByName(r.notifier, msgLookup, "orv-test.invalid"), 0u);
    ASSERT_TRUE(r.waitFor(1));
    EXPECT_EQ(selectError(r.messages.at(0)), unsigned{wsaHOST_NOT_FOUND});
    // A failed look-up still carries an entry, just with no addresses.
    ASSERT_TRUE(r.messages.at(0).payload) << "receivers always get an entry";
    EXPECT_TRUE(entryOf(r.messages.at(0)).addresses.empty());
}

TEST_F(AsyncLookup, ReverseLookupOfLoopbackNamesIt)
{
    // The address is passed in network byte order, like the addresses that name look-ups return.
    const auto request = ws::asyncGetHostByAddr(r.notifier, msgLookup + 1, htonl(INADDR_LOOPBACK));
    ASSERT_NE(request, 0u);
    ASSERT_TRUE(r.waitFor(1));
    const Message& m = r.messages.at(0);
    EXPECT_EQ(m.id, msgLookup + 1);
    EXPECT_EQ(m.wParam, request);
    EXPECT_EQ(selectError(m), 0u);
    EXPECT_EQ(entryOf(m).name, "localhost");
}

TEST_F(AsyncLookup, CancelledRequestsNeverComplete)
{
    const auto cancelled = ws::asyncGetHostByName(r.notifier, msgLookup, "localhost");
    // The first cancel of a running request succeeds; a second one fails with wsaEINVAL because
    // the handle is no longer known.
    ASSERT_EQ(ws::cancelAsyncRequest(cancelled), 0);
    EXPECT_EQ(ws::cancelAsyncRequest(cancelled), -1) << "a request is cancelled once";
    EXPECT_EQ(lastError(), wsaEINVAL);
    // The later request acts as a marker: once it has completed and the loop has settled, a
    // completion of the cancelled one would have shown up too.
    const auto later = ws::asyncGetHostByName(r.notifier, msgLookup, "127.0.0.1");
    ASSERT_TRUE(r.waitFor(1));
    r.settle();
    ASSERT_EQ(r.count(), 1u);
    EXPECT_EQ(r.messages.at(0).wParam, later);
}

TEST_F(AsyncLookup, CancelWinsOverACompletionAlreadyQueued)
{
    EventLoop& loop = EventLoop::current();
    // Drains earlier work so that the descriptor turning readable below can only come from this
    // request's completion.
    loop.processUntilIdle();
    const auto request = ws::asyncGetHostByName(r.notifier, msgLookup, "127.0.0.1");
    // The loop's descriptor turns readable when the completion is queued;
    // nothing is dispatched while waiting for it.
    ASSERT_TRUE(readableWithin(loop.descriptor(), std::chrono::duration_cast<std::chrono::milliseconds>(eventTimeout)));
    // The completion already sits in the loop's queue, yet the cancel still succeeds and its
    // message must be dropped at dispatch.
    EXPECT_EQ(ws::cancelAsyncRequest(request), 0);
    r.settle();
    EXPECT_EQ(r.count(), 0u);
}

TEST_F(AsyncLookup, FinishedAndUnknownRequestsCannotBeCancelled)
{
    const auto request = ws::asyncGetHostByName(r.notifier, msgLookup, "127.0.0.1");
    ASSERT_TRUE(r.waitFor(1));
    // Once the completion has been delivered the handle is forgotten, so cancelling it fails like
    // an unknown handle.
    EXPECT_EQ(ws::cancelAsyncRequest(request), -1);
    EXPECT_EQ(lastError(), wsaEINVAL);
    // Zero is never handed out as a handle, and the all-ones value is not a live one here.
    EXPECT_EQ(ws::cancelAsyncRequest(0), -1);
    EXPECT_EQ(ws::cancelAsyncRequest(~ws::LookupHandle{0}), -1);
}

TEST_F(AsyncLookup, ManyRequestsGetDistinctHandlesAndOneCompletionEach)
{
    std::set<ws::LookupHandle> handles;
    for (int i = 0; i < 24; ++i) {
        // Alternates real name look-ups with dotted addresses so that completions can finish out
        // of request order.
        const auto h = ws::asyncGetHostByName(r.notifier, msgLookup, i % 2 ? "localhost" : "127.0.0.1");
        EXPECT_NE(h, 0u);
        handles.insert(h);
    }
    EXPECT_EQ(handles.size(), 24u);
    ASSERT_TRUE(r.waitFor(24));
    r.settle();
    std::set<ws::LookupHandle> completed;
    for (const Message& m : r.messages)
        completed.insert(m.wParam);
    EXPECT_EQ(r.count(), 24u);
    // Equal sets plus a count of 24 mean that every handle completed exactly once.
    EXPECT_EQ(completed, handles);
}

TEST_F(AsyncLookup, CompletionRunsOnTheNotifiersThread)
{
    std::thread::id handledOn;
    std::thread::id owner;
    // The notifier is created on the worker, so it belongs to that thread's own loop, which the
    // worker pumps itself.
    std::thread worker([&] {
        owner = std::this_thread::get_id();
        Notifier n([&](const Message&) { handledOn = std::this_thread::get_id(); });
        ws::asyncGetHostByName(n, msgLookup, "localhost");
        EventLoop::current().runUntil([&] { return handledOn != std::thread::id(); }, eventTimeout);
    });
    worker.join();
    EXPECT_EQ(handledOn, owner);
}

// The process may end while a look-up is still running.  A child copy of
// this test program starts look-ups and exits at once; it must exit cleanly.
TEST(AsyncLookupAtExit, ChildExitingWithPendingLookups)
{
    // Child branch: the parent sets this variable; the child starts eight look-ups and exits
    // without waiting for any of them.
    if (std::getenv("ORV_LOOKUP_EXIT_CHILD")) {
        Notifier n([](const Message&) {});
        for (int i = 0; i < 8; ++i)
            ws::asyncGetHostByName(n, msgLookup, "localhost");
        std::exit(0);
    }
    Watchdog dog;
    // The child gets the parent's environment plus the marker variable.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.emplace_back("ORV_LOOKUP_EXIT_CHILD=1");
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    // Re-executes the running binary through the Linux per-process link.
    std::string self = "/proc/self/exe";
    // Restricts the child to this one test.
    std::string filter = "--gtest_filter=AsyncLookupAtExit.ChildExitingWithPendingLookups";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A crash during exit would end the child by a signal rather than a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace orv::platform::test
