// The SOCKS settings: what the setters accept and refuse, what Connect and
// Listen refuse through a proxy, and what a close forgets.
#include "SocksTestSupport.h"

namespace orv::test {
namespace {

using Events = std::vector<std::string>;

// The level is kept in a normalised form: lower-case "4a" is stored as "4A". Unlike the server and
// port texts, it is not trimmed, so " 5" and "5 " are refused along with the empty text.
TEST(SocksSettings, LevelAcceptsOnlyTheKnownLevels)
{
    TCustomSocksWSocket socket;
    EXPECT_EQ(socket.SocksLevel(), "5");
    const std::pair<const char*, const char*> accepted[] = {{"4", "4"}, {"4a", "4A"}, {"4A", "4A"}, {"5", "5"}};
    for (auto [given, stored] : accepted) {
        socket.SetSocksLevel(given);
        EXPECT_EQ(socket.SocksLevel(), stored) << given;
    }
    // The level is moved off the default first, so the check after each refusal shows that a
    // refused value neither takes effect nor resets the level to "5".
    socket.SetSocksLevel("4");
    for (const char* refused : {"6", "4b", " 5", "", "45", "5 "}) {
        EXPECT_EQ(refusalOf([&] { socket.SetSocksLevel(refused); }), "Invalid socks level. Must be 4, 4A or 5.")
            << '"' << refused << '"';
        EXPECT_EQ(socket.SocksLevel(), "4");
    }
}

// No refusalOf wrapper is used here, so an escaping exception would fail the test. With OnError
// assigned, a refused setting is reported to that handler instead of being thrown.
TEST(SocksSettings, RefusalsGoToOnErrorWhenItIsAssigned)
{
    TCustomSocksWSocket socket;
    int errors = 0;
    socket.OnError = [&](TCustomWSocket*) { ++errors; };
    socket.SetSocksLevel("6");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(socket.SocksLevel(), "5");

    // A proxy server makes Listen a refusal (see the test of Listen below), so this becomes the
    // second reported error, and the socket never leaves wsClosed.
    socket.SetSocksServer("127.0.0.1");
    socket.Listen();
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(socket.State(), wsClosed);
}

TEST(SocksSettings, ProxyTextsAreTrimmedAndABlankServerMeansADirectConnection)
{
    std::string received;
    // The peer reads exactly the two bytes sent from onConnected and then returns, which ends its
    // side of the connection.
    ScriptedPeer server([&](PeerConnection& peer) { received = peer.readExactly(2); });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    log.onConnected = [&](std::uint16_t) { socket.SendText("hi"); };
    socket.SetSocksPort(" 1080\t");
    EXPECT_EQ(socket.SocksPort(), "1080");
    socket.SetSocksServer(" 127.0.0.1 ");
    EXPECT_EQ(socket.SocksServer(), "127.0.0.1");
    // An all-blank server is stored as "", and "" means no proxy, so the following Connect goes
    // straight to the address and port set below.
    socket.SetSocksServer("   ");
    EXPECT_EQ(socket.SocksServer(), "");

    socket.SetAddr("127.0.0.1");
    socket.SetPort(server.portText());
    socket.Connect();
    // This waits for the peer to be served first, because the session closes only after the peer
    // has read "hi" and hung up.
    ASSERT_TRUE(pumpUntil([&] { return server.served() == 1; }));
    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(received, "hi");
    // No socksConnected event appears, which shows that no proxy negotiation took place.
    EXPECT_EQ(log.events, Events({"state:opened", "state:connecting", "state:connected", "sessionConnected(0)",
                                  "sessionClosed(0)", "state:closed"}));
}

TEST(SocksSettings, ProxySettingsAreRefusedWhileNotClosed)
{
    // The peer keeps the connection open until the socket closes it, so the socket stays connected
    // while the refusals are checked.
    ScriptedPeer server([](PeerConnection& peer) { peer.readUntilClose(); });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    socket.SetAddr("127.0.0.1");
    socket.SetPort(server.portText());
    socket.Connect();

    auto checkRefusals = [&](const char* when) {
        EXPECT_EQ(refusalOf([&] { socket.SetSocksServer("127.0.0.1"); }), "Can't change socks server if not closed") << when;
        EXPECT_EQ(refusalOf([&] { socket.SetSocksPort("1080"); }), "Can't change socks port if not closed") << when;
        EXPECT_EQ(refusalOf([&] { socket.SetSocksLevel("4"); }), "Can't change socks level if not closed") << when;
        EXPECT_EQ(socket.SocksServer(), "") << when;
        EXPECT_EQ(socket.SocksPort(), "") << when;
        EXPECT_EQ(socket.SocksLevel(), "5") << when;
    };
    // Connect returns while the connection is still being made, so the first round of refusals
    // runs in wsConnecting.
    ASSERT_EQ(socket.State(), wsConnecting);
    checkRefusals("connecting");
    ASSERT_TRUE(log.waitFor("sessionConnected(0)"));
    checkRefusals("connected");
    socket.Close();
}

// Both refusals happen before any socket is opened, so not even state:opened is logged.
TEST(SocksSettings, ListenAndOtherProtocolsAreRefusedThruAProxy)
{
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    socket.SetSocksServer("127.0.0.1");
    socket.SetSocksPort("1080");
    socket.SetAddr("127.0.0.1");
    socket.SetPort("6667");
    EXPECT_EQ(refusalOf([&] { socket.Listen(); }), "Listening is not supported thru socks server");
    socket.SetProto("udp");
    EXPECT_EQ(refusalOf([&] { socket.Connect(); }), "tcp is the only protocol supported thru socks server");
    EXPECT_EQ(socket.State(), wsClosed);
    EXPECT_TRUE(log.events.empty()) << ::testing::PrintToString(log.events);
}

// Each case is a setting that a SOCKS request of the given level cannot carry, together with the
// exact text that Connect throws for it.
struct UnexpressibleCase {
    const char* name;
    std::string level;
    bool authenticate;
    std::string addr;
    std::string usercode;
    std::string password;
    std::string message;
};

// Printing only the name keeps the 256-byte strings out of the test output.
void PrintTo(const UnexpressibleCase& c, std::ostream* os) { *os << c.name; }

class SocksUnexpressible : public ::testing::TestWithParam<UnexpressibleCase> {};

// Refused by Connect before any socket exists, so nothing reaches the proxy.
TEST_P(SocksUnexpressible, IsRefusedByConnect)
{
    const auto& c = GetParam();
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    // Credentials are checked only when user-code authentication is turned on (see
    // CredentialsAreCheckedOnlyWhenTheyWillBeOffered), so the credential cases turn it on.
    if (c.authenticate)
        socket.SetSocksAuthentication(socksAuthenticateUsercode);
    socket.SetSocksUsercode(c.usercode);
    socket.SetSocksPassword(c.password);
    // Nothing listens on the free port, and nothing should reach it: the refusal comes first.
    aimThruProxy(socket, freeLoopbackPort(), c.level, c.addr, "6667");

    EXPECT_EQ(refusalOf([&] { socket.Connect(); }), c.message);
    EXPECT_EQ(socket.State(), wsClosed);
    EXPECT_EQ(socket.SocksPhase(), socksPhaseData);
    // Pumps briefly so that an event raised late would still appear in the log.
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(log.events.empty()) << ::testing::PrintToString(log.events);
}

// 255 bytes is the limit for SOCKS 5 names and credentials. For levels 4 and 4A a zero byte is
// refused in the user code and the host name, because those fields end at a zero. The explicit
// lengths keep the zero bytes inside the strings.
INSTANTIATE_TEST_SUITE_P(
    Socks, SocksUnexpressible,
    ::testing::Values(
        UnexpressibleCase{"Socks5NameOf256Bytes", "5", false, std::string(256, 'h'), "", "",
                          "Socks 5 host name longer than 255 bytes"},
        UnexpressibleCase{"Socks5UserCodeOf256Bytes", "5", true, "irc.example", std::string(256, 'u'), "pass",
                          "Socks user code longer than 255 bytes"},
        UnexpressibleCase{"Socks5PasswordOf256Bytes", "5", true, "irc.example", "user", std::string(256, 'p'),
                          "Socks password longer than 255 bytes"},
        UnexpressibleCase{"Socks4UserCodeWithZeroByte", "4", false, "127.0.0.1", std::string("us\0er", 5), "",
                          "Socks user code must not contain a zero byte"},
        UnexpressibleCase{"Socks4ANameWithZeroByte", "4A", false, std::string("irc\0example", 11), "", "",
                          "Socks host name must not contain a zero byte"}),
    [](const auto& info) { return std::string(info.param.name); });

// Credentials that could not be sent do not matter while no authentication
// is asked for.
TEST(SocksSettings, CredentialsAreCheckedOnlyWhenTheyWillBeOffered)
{
    std::string greeting;
    // The three greeting bytes are version 5, one method, and method 0 (no authentication).
    // Because authentication is not turned on, the 300-byte credentials are never offered and are
    // not refused.
    ScriptedPeer proxy([&](PeerConnection& peer) { greeting = peer.readExactly(3); });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    socket.SetSocksUsercode(std::string(300, 'u'));
    socket.SetSocksPassword(std::string(300, 'p'));
    aimThruProxy(socket, proxy.port(), "5", "irc.example", "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(greeting, bytes({5, 1, 0}));
    // The proxy hangs up after reading the greeting, so the session fails with the proxyHungUp
    // events.
    EXPECT_EQ(log.events, concat({proxyReached(), proxyHungUp()}));
}

// A session through a proxy: a second Connect in the middle is refused
// without touching it, and the close forgets the proxy but not the
// credentials.
TEST(SocksSettings, CloseForgetsTheProxyButKeepsTheCredentials)
{
    std::string request, answer;
    ScriptedPeer proxy([&](PeerConnection& peer) {
        // Ten bytes make up the whole SOCKS 4 request carrying the one-byte user code and its
        // terminating zero.
        request = peer.readExactly(10);
        // The grant and "ping" arrive in the same stream; everything after the grant is delivered
        // to the application as data.
        peer.write(socks4Granted());
        peer.write("ping");
        answer = peer.readExactly(4);
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    std::string secondConnect;
    // The second Connect is made from inside OnSessionConnected, while the session is up.
    log.onConnected = [&](std::uint16_t) { secondConnect = refusalOf([&] { socket.Connect(); }); };
    log.onData = [&](const std::string&) { socket.SendText("pong"); };
    socket.SetSocksUsercode("u");
    socket.SetSocksPassword("p");
    socket.SetSocksAuthentication(socksAuthenticateUsercode);
    aimThruProxy(socket, proxy.port(), "4", "127.0.0.1", "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(secondConnect, "Connect: Socket already in use");
    EXPECT_EQ(request, bytes({4, 1, 0x1A, 0x0B, 127, 0, 0, 1, 'u', 0}));
    EXPECT_EQ(answer, "pong");
    EXPECT_EQ(log.events, concat({proxyReached(), {"sessionConnected(0)", "data:ping", "sessionClosed(0)", "state:closed"}}));
    // After the close, the server and port are empty again and the level is back to its default
    // "5". The phase, credentials and authentication keep their values.
    EXPECT_EQ(socket.SocksServer(), "");
    EXPECT_EQ(socket.SocksPort(), "");
    EXPECT_EQ(socket.SocksLevel(), "5");
    EXPECT_EQ(socket.SocksPhase(), socksPhaseData);
    EXPECT_EQ(socket.SocksUsercode(), "u");
    EXPECT_EQ(socket.SocksPassword(), "p");
    EXPECT_EQ(socket.SocksAuthentication(), socksAuthenticateUsercode);
}

// A direct Connect that failed after resolving its port must not leave that
// port behind for the next Connect through a proxy.
TEST(SocksSettings, ProxyPortIsUsedAfterAFailedDirectConnect)
{
    const std::string longName(257, 'n'); // the resolver refuses it without a look-up
    std::string request;
    // The nine bytes before the name are the fixed SOCKS 4A header plus the zero that ends the
    // empty user code. After them comes the name with its own zero.
    ScriptedPeer proxy([&](PeerConnection& peer) { request = peer.readExactly(9 + longName.size() + 1); });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    socket.SetAddr(longName);
    socket.SetPort(std::to_string(freeLoopbackPort()));
    // The direct attempt to the long name fails inside Connect itself, with a message that starts
    // "connect: ".
    EXPECT_TRUE(refusalOf([&] { socket.Connect(); }).starts_with("connect: "));
    ASSERT_EQ(socket.State(), wsClosed);

    // At level 4A the unresolved name is sent to the proxy as text, and the check at the end
    // relies on this.
    socket.SetSocksLevel("4A");
    socket.SetSocksServer("127.0.0.1");
    socket.SetSocksPort(proxy.portText());
    socket.Connect();
    ASSERT_TRUE(log.waitForClose());
    // The proxy's own port received the request, not the free port that the failed direct Connect
    // had resolved.
    ASSERT_EQ(proxy.served(), 1);
    EXPECT_EQ(log.events, concat({proxyReached(), proxyHungUp()}));
    EXPECT_EQ(request.substr(9), longName + std::string(1, '\0'));
}

} // namespace
} // namespace orv::test
