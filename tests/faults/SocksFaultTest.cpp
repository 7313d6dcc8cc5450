// Resets and would-blocks at every call of a session through a real SOCKS
// proxy: microsocks for SOCKS 5 with and without a password, danted for
// SOCKS 4 and 4A.  Each step of the exchange (the greeting, the method
// reply, the credentials, the request, the proxy's reply) is one position
// of the injection.
#include "FaultsTestKit.h"

#include "support/ChildProcess.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace orv::test {
namespace {

struct ProxySetup {
    const char* name;
    const char* program; // empty: the scripted SOCKS 4A relay below
    const char* level;
    bool password;
};

// Copies bytes both ways until both sides have ended; a side that fails
// (a reset) has the other one reset too.
void Relay(PeerConnection& a, PeerConnection& b)
{
    pollfd sides[2] = {{a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
    PeerConnection* peers[2] = {&a, &b};
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while ((sides[0].fd >= 0 || sides[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (::poll(sides, 2, 100) < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (sides[i].fd < 0 || !sides[i].revents)
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(sides[i].fd, buffer, sizeof buffer, 0);
            PeerConnection& other = *peers[1 - i];
            if (got > 0) {
                other.write(std::string_view(buffer, static_cast<std::size_t>(got)));
            } else if (got == 0) {
                other.shutdownWrite();
                sides[i].fd = -1;
            } else {
                other.reset();
                return;
            }
        }
    }
}

// The SOCKS 4A requests a proxy gets: the fixed part, then the user code
// and the host name, each ended by a zero byte.
struct Socks4aRequest {
    std::uint16_t port = 0;
    std::string host;
};

std::optional<Socks4aRequest> ReadSocks4aRequest(PeerConnection& client)
{
    const std::string head = client.readExactly(8, 2s);
    if (head.size() != 8 || head[0] != 4 || head[1] != 1)
        return std::nullopt;
    std::string names;
    while (std::count(names.begin(), names.end(), '\0') < 2) {
        const std::string more = client.readSome(2s);
        if (more.empty())
            return std::nullopt;
        names += more;
    }
    const std::size_t userEnd = names.find('\0');
    Socks4aRequest request;
    request.port = static_cast<std::uint16_t>((static_cast<unsigned char>(head[2]) << 8) | static_cast<unsigned char>(head[3]));
    request.host = names.substr(userEnd + 1, names.find('\0', userEnd + 1) - userEnd - 1);
    return request;
}

// A SOCKS 4A proxy of the test's own: the packaged proxies speak 4 but
// take no host names.  It grants connections to 127.0.0.1 and relays.
ScriptedPeer::Script Socks4aRelayScript()
{
    return [](PeerConnection& client) {
        const auto request = ReadSocks4aRequest(client);
        if (!request)
            return;
        PeerConnection server = request->host == "127.0.0.1" ? PeerConnection::connectTo(request->port, 2s)
                                                              : PeerConnection();
        client.write(std::string{0, static_cast<char>(server.valid() ? 90 : 91), 0, 0, 0, 0, 0, 0});
        if (server.valid())
            Relay(client, server);
    };
}

class RealProxy {
public:
    explicit RealProxy(const ProxySetup& setup) : setup_(setup) {}

    // The port was free when chosen, but another test may take it first;
    // another one is tried then.
    bool Start()
    {
        if (!*setup_.program) {
            relay_ = std::make_unique<ScriptedPeer>(Socks4aRelayScript(), 1000);
            port_ = relay_->port();
            return true;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = freeLoopbackPort();
            process_ = std::make_unique<ChildProcess>(setup_.program, Arguments(), dir_.file("proxy.log"));
            if (process_->running() && waitForListener(port_, 5s) && process_->running())
                return true;
            process_->stop();
        }
        return false;
    }

    void Aim(TWSocket& socket, std::uint16_t serverPort) const
    {
        socket.SetAddr("127.0.0.1");
        socket.SetPort(std::to_string(serverPort));
        socket.SetSocksLevel(setup_.level);
        socket.SetSocksServer("127.0.0.1");
        socket.SetSocksPort(std::to_string(port_));
        socket.SetSocksAuthentication(setup_.password ? socksAuthenticateUsercode : socksNoAuthentication);
        socket.SetSocksUsercode(setup_.password ? "user" : "");
        socket.SetSocksPassword(setup_.password ? "secret" : "");
    }

private:
    std::vector<std::string> Arguments() const
    {
        if (std::string(setup_.program) == "microsocks") {
            std::vector<std::string> args = {"-i", "127.0.0.1", "-p", std::to_string(port_)};
            if (setup_.password)
                args.insert(args.end(), {"-u", "user", "-P", "secret"});
            return args;
        }
        dir_.write("danted.conf", "logoutput: " + dir_.file("proxy.log") + "\n"
                                  "internal: 127.0.0.1 port = " + std::to_string(port_) + "\n"
                                  "external: 127.0.0.1\n"
                                  "clientmethod: none\n"
                                  "socksmethod: none\n"
                                  "user.privileged: root\n"
                                  "user.unprivileged: nobody\n"
                                  "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                  "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
        return {"-f", dir_.file("danted.conf"), "-N", "1"};
    }

    ProxySetup setup_;
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<ScriptedPeer> relay_;
};

using Case = std::tuple<ProxySetup, Fault>;

class SocksFault : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const ProxySetup& setup = std::get<0>(GetParam());
        ASSERT_TRUE(!*setup.program || !ChildProcess::find(setup.program).empty())
            << setup.program << " is not installed (scripts/install-deps.sh installs it)";
        proxy_ = std::make_unique<RealProxy>(setup);
        ASSERT_TRUE(proxy_->Start()) << setup.program << " did not come up on loopback";
    }

    Outcome Run(TWSocket& socket)
    {
        return RunSession(socket, [this](TWSocket& s, std::uint16_t port) { proxy_->Aim(s, port); });
    }

    const ProxySetup& Setup() const { return std::get<0>(GetParam()); }
    bool Level5() const { return std::string(Setup().level) == "5"; }

    // The negotiation's calls: connect, the greeting and its reply (SOCKS
    // 5), the credentials and their reply (with a password), the request and
    // its reply.
    std::size_t CredentialsAt() const { return 3; }
    std::size_t NegotiationCalls() const { return 3 + (Level5() ? 2 : 0) + (Setup().password ? 2 : 0); }

    // The authentication events raised before the call at position.
    Events AuthBefore(std::size_t position) const
    {
        if (!Setup().password || position < CredentialsAt())
            return {};
        return position <= CredentialsAt() + 1 ? Events{"auth:0"} : Events{"auth:0", "auth:1"};
    }

    Events Clean() const
    {
        return Joined({opening, {"socksConnected(0)"}, AuthBefore(NegotiationCalls()), {"connected(0)"}, linesThenClose});
    }

    // A would-block only delays its call.  A reset at connect is a proxy
    // that cannot be reached; during the negotiation it fails it (the
    // authentication failing with it while credentials are out); after it,
    // the session ends as a direct one does.
    Expected ExpectedAfter(Fault fault, std::size_t position, Call call) const
    {
        if (fault == Fault::WouldBlock)
            return {Clean(), greeting};
        if (call == Call::Connect)
            return {Joined({opening, {"socksConnected(10054)", "connected(10054)", "state:wsConnected>wsClosed",
                                      "closed(0)"}}),
                    ""};
        const Events reached = Joined({opening, {"socksConnected(0)"}, AuthBefore(position)});
        if (position < NegotiationCalls()) {
            const bool authenticating = Setup().password && (position == CredentialsAt() || position == CredentialsAt() + 1);
            const Events authFailed = authenticating ? Events{"auth:2"} : Events{};
            const Events failed = {"socksError(10054,data receive error)", "connected(10054)"};
            if (call == Call::Send)
                return {Joined({reached, {"state:wsConnected>wsClosed"}, authFailed, failed, {"closed(10054)"}}), ""};
            return {Joined({reached, authFailed, failed, {"state:wsConnected>wsClosed", "closed(10054)"}}), ""};
        }
        switch (call) {
        case Call::Send: return {Joined({reached, {"connected(0)", "state:wsConnected>wsClosed", "closed(10054)"}}), ""};
        case Call::Recv:
            return {Joined({reached, {"connected(0)", "closed(10054)", "state:wsConnected>wsClosed"}}), greeting};
        default: return {Clean(), greeting};
        }
    }

    std::unique_ptr<RealProxy> proxy_;
};

TEST_P(SocksFault, AtEveryStepEndsInTheDocumentedEventsAndTheSocketConnectsAgain)
{
    const Fault fault = std::get<1>(GetParam());
    std::vector<Call> trace;
    {
        FaultInjector injector;
        TWSocket socket;
        const Outcome clean = Run(socket);
        EXPECT_EQ(clean.events, Clean()) << Shown(clean.events);
        trace = injector.Trace();
    }
    ASSERT_GT(trace.size(), NegotiationCalls());
    for (std::size_t position = 0; position < trace.size(); ++position) {
        SCOPED_TRACE(std::string(FaultName(fault)) + " at call " + std::to_string(position) + " (" +
                     CallName(trace[position]) + ")");
        const int descriptors = OpenDescriptors();
        TWSocket socket;
        Outcome outcome;
        {
            FaultInjector injector;
            injector.Arm(position, fault);
            outcome = Run(socket);
            EXPECT_TRUE(injector.Fired());
        }
        const Expected expected = ExpectedAfter(fault, position, trace[position]);
        EXPECT_TRUE(outcome.closed);
        EXPECT_EQ(outcome.events, expected.events) << Shown(outcome.events);
        EXPECT_EQ(outcome.serverGot, expected.serverGot);
        EXPECT_EQ(socket.State(), wsClosed);
        EXPECT_EQ(socket.Handle(), INVALID_SOCKET);
        EXPECT_EQ(OpenDescriptors(), descriptors);

        const Outcome next = Run(socket);
        EXPECT_EQ(next.events, Clean()) << Shown(next.events);
        EXPECT_EQ(next.serverGot, greeting);
    }
}

void PrintTo(const ProxySetup& setup, std::ostream* out) { *out << setup.name; }

const ProxySetup proxies[] = {
    {"Microsocks5", "microsocks", "5", false},
    {"Microsocks5Password", "microsocks", "5", true},
    {"Danted4", "danted", "4", false},
    {"Scripted4A", "", "4A", false},
};

INSTANTIATE_TEST_SUITE_P(Faults, SocksFault,
                         ::testing::Combine(::testing::ValuesIn(proxies),
                                            ::testing::Values(Fault::Reset, Fault::WouldBlock)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Fault::Reset ? "Reset" : "WouldBlock");
                         });

} // namespace
} // namespace orv::test
