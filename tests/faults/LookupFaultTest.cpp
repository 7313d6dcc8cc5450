// Name look-ups that fail or never answer.  A look-up that fails completes
// with the resolver's error and empty results; one that never answers is
// cancelled by AbortDnsLookup, by a newer look-up or by the socket's
// destruction, each leaving the socket clean for its next connection and
// the worker that was stuck in the resolver harmless once it returns.
#include "FaultsTestKit.h"

#include "platform/HostLookup.h"

#include <condition_variable>
#include <memory>
#include <netdb.h>

namespace orv::test {
namespace {

const std::string silentName = "never.answers.test";
const std::string failingName = "no.such.host.test";

// The resolver the look-up threads call: a silent name blocks until the
// test lets it go, a failing one fails, others resolve to the loopback.
struct Resolver {
    static std::mutex mutex;
    static std::condition_variable released;
    static std::condition_variable changed;
    static bool open;
    static int waiting;

    static int Resolve(const char* name, const char* service, const addrinfo* hints, addrinfo** result)
    {
        if (name == silentName) {
            std::unique_lock lock(mutex);
            ++waiting;
            changed.notify_all();
            released.wait(lock, [] { return open; });
            --waiting;
            changed.notify_all();
            return EAI_AGAIN;
        }
        if (name == failingName)
            return EAI_NONAME;
        return ::getaddrinfo("127.0.0.1", service, hints, result);
    }

    // Lets every stuck look-up return and waits until they have.
    static void ReleaseAll()
    {
        std::unique_lock lock(mutex);
        open = true;
        released.notify_all();
        changed.wait_for(lock, 5s, [] { return waiting == 0; });
    }

    static bool AwaitStuck()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [] { return waiting == 1; });
    }
};
std::mutex Resolver::mutex;
std::condition_variable Resolver::released;
std::condition_variable Resolver::changed;
bool Resolver::open = false;
int Resolver::waiting = 0;

// What ends a look-up, and the events that ending raises.
struct LookupCase {
    const char* name;
    const std::string* host;
    // Acts on the pending look-up; may destroy the socket.
    void (*end)(std::unique_ptr<TWSocket>& socket);
    Events events;
    std::string result;
};

void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

const LookupCase lookupCases[] = {
    {"Fails", &failingName, [](std::unique_ptr<TWSocket>&) {}, {"lookupDone(11001)"}, ""},
    {"NeverAnswersAndIsAborted", &silentName, [](std::unique_ptr<TWSocket>& s) { s->AbortDnsLookup(); },
     {"lookupDone(10004)"}, ""},
    {"NeverAnswersAndANewerOneIsStarted", &silentName,
     [](std::unique_ptr<TWSocket>& s) { s->DnsLookup("loopback.test"); }, {"lookupDone(0)"}, "127.0.0.1"},
    {"NeverAnswersAndTheSocketIsDestroyed", &silentName, [](std::unique_ptr<TWSocket>& s) { s.reset(); }, {}, ""},
};

class LookupFault : public ::testing::TestWithParam<LookupCase> {
protected:
    void SetUp() override
    {
        // The thread's event loop opens its descriptors on first use and
        // keeps them; a socket made and gone first lets a test's count of
        // descriptors measure its own socket alone.  The last socket going
        // empties the entry table, so the resolver goes in after it.
        {
            TWSocket warm;
            pumpFor(1ms);
        }
        Resolver::open = false;
        platform::socketEntries().getaddrinfo = Resolver::Resolve;
    }
    void TearDown() override { Resolver::ReleaseAll(); }

    FaultInjector injector_; // restores the entry table at the end
};

TEST_P(LookupFault, EndsInItsOneEventAndLeavesTheSocketClean)
{
    const LookupCase& c = GetParam();
    const int descriptors = OpenDescriptors();
    auto socket = std::make_unique<TWSocket>();
    Events events;
    socket->OnDnsLookupDone = [&events](TCustomWSocket*, std::uint16_t error) {
        events.push_back("lookupDone(" + std::to_string(error) + ")");
    };
    socket->DnsLookup(*c.host);
    if (c.host == &silentName) {
        ASSERT_TRUE(Resolver::AwaitStuck());
    }
    c.end(socket);
    if (socket)
        pumpUntil([&] { return !events.empty(); });
    // The stuck resolver returning late must change nothing.
    Resolver::ReleaseAll();
    pumpFor(50ms);
    EXPECT_EQ(events, c.events);
    if (!socket) {
        EXPECT_EQ(OpenDescriptors(), descriptors);
        return;
    }
    EXPECT_EQ(socket->DnsResult(), c.result);
    EXPECT_EQ(socket->DnsResultList(), c.result.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.result});

    const Outcome next = RunSession(*socket, [](TWSocket& s, std::uint16_t port) {
        s.SetAddr("127.0.0.1");
        s.SetPort(std::to_string(port));
    });
    EXPECT_EQ(next.events, Joined({opening, {"connected(0)"}, linesThenClose})) << Shown(next.events);
    EXPECT_EQ(next.serverGot, greeting);
}

INSTANTIATE_TEST_SUITE_P(Faults, LookupFault, ::testing::ValuesIn(lookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orv::test
