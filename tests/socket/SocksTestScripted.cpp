// The SOCKS client against a scripted proxy on loopback: the exact bytes of
// every request, every reply code, replies cut into single bytes, data that
// arrives with a reply, and proxies that misbehave or vanish.
#include "SocksTestSupport.h"

#include "platform/Notifier.h"
#include "platform/SocketApi.h"
#include "socket/WSocket.h"

#include <thread>

namespace orv::test {
namespace {

using Events = std::vector<std::string>;

const std::string ircExample = "irc.example"; // an 11-byte host name

// Builds the SOCKS 5 CONNECT request that the client is expected to send for a host name. The
// bytes are version 5, command 1, reserved 0, address type 3, then the name's length, the name and
// the port high byte first. For irc.example and 6667 that is 5 + 11 + 2 = 18 bytes, with the port
// as 0x1A, 0x0B (26 * 256 + 11 = 6667).
std::string socks5Request(const std::string& host, int port)
{
    std::string request = bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host;
    return request + bytes({port >> 8, port & 0xFF});
}

// The events of a session that the test closes itself from OnSessionConnected.
Events grantedThenClosedLocally()
{
    // Because the test closes the socket itself, state:closed comes before sessionClosed. When the
    // proxy closes first, as in the request tests below, the order is the other way round.
    return {"sessionConnected(0)", "state:closed", "sessionClosed(0)"};
}

// --- SOCKS 5 requests --------------------------------------------------------

struct Socks5RequestCase {
    const char* name;
    std::string addr;
    std::string port;
    std::string request;
};

// Google Test prints a parameter through PrintTo in its messages, so a failure shows the case name
// rather than the raw request bytes.
void PrintTo(const Socks5RequestCase& c, std::ostream* os) { *os << c.name; }

class Socks5Request : public ::testing::TestWithParam<Socks5RequestCase> {};

// The proxy checks the greeting, accepts method 0 and reads the whole request. It grants with an
// IPv4 bound address and sends a first line of data. The client answers that line from onData, and
// the proxy's script ends once it has read the answer, which closes the connection from the
// proxy's side.
TEST_P(Socks5Request, GreetsRequestsAndThenCarriesDataBothWays)
{
    const auto& c = GetParam();
    std::string greeting, request, extra, answer;
    ScriptedPeer proxy([&](PeerConnection& peer) {
        greeting = peer.readExactly(3);
        peer.write(bytes({5, 0}));
        request = peer.readExactly(c.request.size());
        // Anything the client sends after the request, and before it has a reply, lands here; the
        // test expects nothing.
        extra = peer.readSome(50ms);
        peer.write(bytes({5, 0, 0, 1, 10, 1, 2, 3, 0x12, 0x34}));
        peer.write("welcome\r\n");
        answer = peer.readExactly(7);
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    log.onData = [&](const std::string&) { socket.SendText("hello\r\n"); };
    aimThruProxy(socket, proxy.port(), "5", c.addr, c.port);
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    // Exactly one connection reached the proxy, so the session did not retry or reconnect.
    ASSERT_EQ(proxy.served(), 1);
    EXPECT_EQ(greeting, bytes({5, 1, 0}));
    EXPECT_EQ(request, c.request);
    EXPECT_EQ(extra, "");
    EXPECT_EQ(answer, "hello\r\n");
    // The proxy ended the connection, so sessionClosed comes before state:closed.
    EXPECT_EQ(log.events, concat({proxyReached(), {"sessionConnected(0)", "data:welcome\r\n", "sessionClosed(0)", "state:closed"}}));
    // No authentication was enabled, so only method 0 was offered, matching the three-byte
    // greeting 5, 1, 0.
    EXPECT_EQ(socket.OfferedMethod(), 0);
    EXPECT_EQ(socket.ProxyBindAddr(), "10.1.2.3");
    EXPECT_EQ(socket.ProxyBindPort(), "4660");
}

INSTANTIATE_TEST_SUITE_P(
    Socks, Socks5Request,
    ::testing::Values(
        Socks5RequestCase{"HostName", ircExample, "6667", bytes({5, 1, 0, 3, 0x0B}) + ircExample + bytes({0x1A, 0x0B})},
        // A dotted address still goes as a name: the proxy resolves.
        Socks5RequestCase{"DottedAddress", "127.0.0.1", "80", socks5Request("127.0.0.1", 80)},
        Socks5RequestCase{"NameOf255Bytes", std::string(255, 'h'), "1", socks5Request(std::string(255, 'h'), 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- SOCKS 4 and 4A requests -------------------------------------------------

struct Socks4RequestCase {
    const char* name;
    std::string level;
    std::string usercode;
    std::string addr;
    std::string request;
};

void PrintTo(const Socks4RequestCase& c, std::ostream* os) { *os << c.name; }

class Socks4Request : public ::testing::TestWithParam<Socks4RequestCase> {};

// The reply and the first server data come in one write: the eight reply
// bytes must be read alone, leaving the data for the layers above.
TEST_P(Socks4Request, SendsTheRequestAndLeavesTheDataAfterTheReply)
{
    const auto& c = GetParam();
    std::string request, extra, answer;
    ScriptedPeer proxy([&](PeerConnection& peer) {
        // Reads the request at its exact expected length, so a request one byte longer would show
        // up in extra below.
        request = peer.readExactly(c.request.size());
        extra = peer.readSome(50ms);
        peer.write(socks4Granted() + "DATA1");
        answer = peer.readExactly(3);
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    // The data handler's reply proves that DATA1 reached the layer above and that the socket can
    // still send after the negotiation.
    log.onData = [&](const std::string&) { socket.SendText("ack"); };
    socket.SetSocksUsercode(c.usercode);
    aimThruProxy(socket, proxy.port(), c.level, c.addr, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(request, c.request);
    EXPECT_EQ(extra, "");
    EXPECT_EQ(answer, "ack");
    EXPECT_EQ(log.events, concat({proxyReached(), {"sessionConnected(0)", "data:DATA1", "sessionClosed(0)", "state:closed"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Socks, Socks4Request,
    ::testing::Values(
        Socks4RequestCase{"Socks4WithUserCode", "4", "u", "127.0.0.1", bytes({4, 1, 0x1A, 0x0B, 127, 0, 0, 1, 'u', 0})},
        Socks4RequestCase{"Socks4AWithEmptyUserCode", "4A", "", ircExample,
                          bytes({4, 1, 0x1A, 0x0B, 0, 0, 0, 1, 0}) + ircExample + bytes({0})},
        // Nothing limits a SOCKS 4A name; the request grows to hold it.
        Socks4RequestCase{"Socks4ALongNameAndUserCode", "4a", "bob", std::string(300, 'n'),
                          bytes({4, 1, 0x1A, 0x0B, 0, 0, 0, 1, 'b', 'o', 'b', 0}) + std::string(300, 'n') + bytes({0})}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Refusals by the proxy ---------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string reply;
    int code;
    std::string text;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Socks4Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Socks4Refusal, ReportsTheCodeAndCloses)
{
    const auto& c = GetParam();
    // The marker tells a script that never reached readUntilClose apart from one that read
    // nothing.
    std::string afterReply = "<not read>";
    ScriptedPeer proxy([&](PeerConnection& peer) {
        peer.readExactly(9);
        peer.write(c.reply);
        // Collects whatever the client sends after the refusal until it closes. The test expects
        // nothing.
        afterReply = peer.readUntilClose();
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    aimThruProxy(socket, proxy.port(), "4", "127.0.0.1", "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    // Waits until the proxy's script has finished, so afterReply holds its final value before it
    // is checked.
    ASSERT_TRUE(pumpUntil([&] { return proxy.served() == 1; }));
    EXPECT_EQ(log.events, concat({proxyReached(), socksFailed(c.code, c.text)}));
    EXPECT_EQ(afterReply, "");
}

INSTANTIATE_TEST_SUITE_P(
    Socks, Socks4Refusal,
    ::testing::Values(RefusalCase{"Status91", bytes({0, 91, 0, 0, 0, 0, 0, 0}), 20016, "request rejected or failed"},
                      RefusalCase{"Status92", bytes({0, 92, 0, 0, 0, 0, 0, 0}), 20008, "connection refused"},
                      RefusalCase{"Status93", bytes({0, 93, 0, 0, 0, 0, 0, 0}), 20015, "authentification failed"},
                      RefusalCase{"UnassignedStatus", bytes({0, 66, 0, 0, 0, 0, 0, 0}), 20012, "unassigned error #66"},
                      RefusalCase{"WrongVersionByte", bytes({4, 90, 0, 0, 0, 0, 0, 0}), 20002, "socks version error"}),
    [](const auto& info) { return std::string(info.param.name); });

class Socks5Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Socks5Refusal, ReportsTheCodeAndCloses)
{
    const auto& c = GetParam();
    std::string afterReply = "<not read>";
    ScriptedPeer proxy([&](PeerConnection& peer) {
        peer.readExactly(3);
        peer.write(bytes({5, 0}));
        // The proxy consumes the 18-byte request before refusing, so the refusal answers a
        // complete request.
        peer.readExactly(socks5Request(ircExample, 6667).size());
        peer.write(c.reply);
        afterReply = peer.readUntilClose();
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    ASSERT_TRUE(pumpUntil([&] { return proxy.served() == 1; }));
    EXPECT_EQ(log.events, concat({proxyReached(), socksFailed(c.code, c.text)}));
    EXPECT_EQ(afterReply, "");
}

RefusalCase socks5Rep(const char* name, int rep, int code, const std::string& text)
{
    // A ten-byte SOCKS 5 reply: version 5, the reply code, reserved 0, address type 1, then four
    // address bytes and two port bytes, all zero.
    return {name, bytes({5, rep, 0, 1, 0, 0, 0, 0, 0, 0}), code, text};
}

INSTANTIATE_TEST_SUITE_P(
    Socks, Socks5Refusal,
    ::testing::Values(socks5Rep("Rep1", 1, 20004, "general SOCKS server failure"),
                      socks5Rep("Rep2", 2, 20005, "connection not allowed by ruleset"),
                      socks5Rep("Rep3", 3, 20006, "network unreachable"),
                      socks5Rep("Rep4", 4, 20007, "host unreachable"),
                      socks5Rep("Rep5", 5, 20008, "connection refused"),
                      socks5Rep("Rep6", 6, 20009, "time to live expired"),
                      socks5Rep("Rep7", 7, 20010, "command not supported"),
                      socks5Rep("Rep8", 8, 20011, "address type not supported"),
                      socks5Rep("Rep9", 9, 20012, "unassigned error #9"),
                      socks5Rep("Rep255", 255, 20012, "unassigned error #255"),
                      RefusalCase{"WrongVersionByte", bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0}), 20002, "socks version error"}),
    [](const auto& info) { return std::string(info.param.name); });

class Socks5MethodRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Nothing may follow a refused method reply: in particular no credentials
// when the proxy picks username/password without being offered it.
TEST_P(Socks5MethodRefusal, ReportsTheCodeAndSendsNothingMore)
{
    const auto& c = GetParam();
    std::string afterReply = "<not read>";
    ScriptedPeer proxy([&](PeerConnection& peer) {
        peer.readExactly(3);
        peer.write(c.reply);
        afterReply = peer.readUntilClose();
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    // Credentials are set but authentication is not enabled, so the greeting offers only method 0.
    // A proxy that answers with method 2 has therefore picked a method the client never offered.
    socket.SetSocksUsercode("user");
    socket.SetSocksPassword("secret");
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    ASSERT_TRUE(pumpUntil([&] { return proxy.served() == 1; }));
    EXPECT_EQ(log.events, concat({proxyReached(), socksFailed(c.code, c.text)}));
    EXPECT_EQ(afterReply, "");
}

INSTANTIATE_TEST_SUITE_P(
    Socks, Socks5MethodRefusal,
    ::testing::Values(RefusalCase{"NoAcceptableMethod", bytes({5, 0xFF}), 20003, "authentification method not acceptable"},
                      RefusalCase{"GssApiPicked", bytes({5, 1}), 20003, "authentification method not acceptable"},
                      RefusalCase{"PasswordPickedUnoffered", bytes({5, 2}), 20003, "authentification method not acceptable"},
                      RefusalCase{"WrongVersionByte", bytes({4, 0}), 20002, "socks version error"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- SOCKS 5 username/password -----------------------------------------------

TEST(Socks, PasswordReplyArrivingByteByByteIsJudgedAfterItsSecondByte)
{
    std::string greeting, credentials, request, sentEarly = "<not read>";
    ScriptedPeer proxy([&](PeerConnection& peer) {
        greeting = peer.readExactly(3);
        // The proxy picks method 2, username/password, which is the method the client offered.
        peer.write(bytes({5, 2}));
        // Credentials are version 1, the length 4, user, the length 6, secret: 1 + 1 + 4 + 1 + 6 =
        // 13 bytes.
        credentials = peer.readExactly(13);
        // Only the version byte of the two-byte status reply is sent at first.
        peer.write(bytes({1}));
        // If the client judged the reply on its first byte alone, it would already have sent its
        // request, and it would show up here.
        sentEarly = peer.readSome(150ms);
        peer.write(bytes({0}));
        request = peer.readExactly(socks5Request(ircExample, 6667).size());
        peer.write(socks5Granted());
        peer.readUntilClose();
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    // Closing in OnSessionConnected ends the test right after the grant, giving the
    // grantedThenClosedLocally events.
    log.onConnected = [&](std::uint16_t) { socket.Close(); };
    socket.SetSocksAuthentication(socksAuthenticateUsercode);
    socket.SetSocksUsercode("user");
    socket.SetSocksPassword("secret");
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    // With authentication enabled the greeting lists a single method, method 2.
    EXPECT_EQ(greeting, bytes({5, 1, 2}));
    EXPECT_EQ(credentials, bytes({1, 4}) + "user" + bytes({6}) + "secret");
    EXPECT_EQ(sentEarly, "");
    EXPECT_EQ(request, socks5Request(ircExample, 6667));
    EXPECT_EQ(socket.OfferedMethod(), 2);
    EXPECT_EQ(log.events, concat({proxyReached(), {"auth:start", "auth:success"}, grantedThenClosedLocally()}));
}

class Socks5AuthRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Socks5AuthRefusal, ReportsTheCodeAndCloses)
{
    const auto& c = GetParam();
    std::string afterReply = "<not read>";
    ScriptedPeer proxy([&](PeerConnection& peer) {
        peer.readExactly(3);
        peer.write(bytes({5, 2}));
        // The credentials user and pass take 1 + 1 + 4 + 1 + 4 = 11 bytes.
        peer.readExactly(11);
        peer.write(c.reply);
        afterReply = peer.readUntilClose();
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    socket.SetSocksAuthentication(socksAuthenticateUsercode);
    socket.SetSocksUsercode("user");
    socket.SetSocksPassword("pass");
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    ASSERT_TRUE(pumpUntil([&] { return proxy.served() == 1; }));
    EXPECT_EQ(log.events, concat({proxyReached(), {"auth:start"}, socksFailed(c.code, c.text)}));
    EXPECT_EQ(afterReply, "");
}

INSTANTIATE_TEST_SUITE_P(
    Socks, Socks5AuthRefusal,
    ::testing::Values(RefusalCase{"WrongPassword", bytes({1, 1}), 20015, "socks authentication failed"},
                      RefusalCase{"WrongVersionByte", bytes({2, 0}), 20002, "socks version error"},
                      RefusalCase{"LongerReply", bytes({1, 0, 0}), 20001, "too much data availaible"}),
    [](const auto& info) { return std::string(info.param.name); });

// The greeting offers only method 2, yet a proxy that picks method 0 is accepted: no credentials
// are sent and the request follows at once.
TEST(Socks, PasswordOfferedButNotRequiredGoesStraightToTheRequest)
{
    std::string greeting, request;
    ScriptedPeer proxy([&](PeerConnection& peer) {
        greeting = peer.readExactly(3);
        peer.write(bytes({5, 0}));
        request = peer.readExactly(socks5Request(ircExample, 6667).size());
        peer.write(socks5Granted());
        peer.readUntilClose();
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    log.onConnected = [&](std::uint16_t) { socket.Close(); };
    socket.SetSocksAuthentication(socksAuthenticateUsercode);
    socket.SetSocksUsercode("user");
    socket.SetSocksPassword("pass");
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(greeting, bytes({5, 1, 2}));
    EXPECT_EQ(request, socks5Request(ircExample, 6667));
    // auth:notRequired is logged in place of the auth:start and auth:success pair.
    EXPECT_EQ(log.events, concat({proxyReached(), {"auth:notRequired"}, grantedThenClosedLocally()}));
}

// --- SOCKS 5 replies ---------------------------------------------------------

struct BoundAddressCase {
    const char* name;
    std::string reply; // possibly only the start of one
    bool granted;
    std::string bindAddr;
    std::string bindPort;
};

void PrintTo(const BoundAddressCase& c, std::ostream* os) { *os << c.name; }

class Socks5BoundAddress : public ::testing::TestWithParam<BoundAddressCase> {};

// Each reply is sent in one write, and the proxy then waits for the client to close. A client that
// waited for more bytes would never end, and waitForClose would fail.
TEST_P(Socks5BoundAddress, IsReadOrRefusedWithoutWaitingForMore)
{
    const auto& c = GetParam();
    ScriptedPeer proxy([&](PeerConnection& peer) {
        peer.readExactly(3);
        peer.write(bytes({5, 0}));
        peer.readExactly(socks5Request(ircExample, 6667).size());
        peer.write(c.reply);
        peer.readUntilClose();
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    // Only a granted session is closed here; for a refusal the socket closes by itself.
    log.onConnected = [&](std::uint16_t error) {
        if (error == 0)
            socket.Close();
    };
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    if (c.granted) {
        EXPECT_EQ(log.events, concat({proxyReached(), grantedThenClosedLocally()}));
        EXPECT_EQ(socket.ProxyBindAddr(), c.bindAddr);
        EXPECT_EQ(socket.ProxyBindPort(), c.bindPort);
    } else {
        EXPECT_EQ(log.events, concat({proxyReached(), socksFailed(20011, "address type not supported")}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Socks, Socks5BoundAddress,
    ::testing::Values(
        BoundAddressCase{"Ipv4", bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x1F, 0x90}), true, "10.0.0.1", "8080"},
        // 7 + 120 bytes: the longest reply the buffer holds.
        BoundAddressCase{"NameFillingTheBuffer", bytes({5, 0, 0, 3, 120}) + std::string(120, 'b') + bytes({0, 80}), true,
                         std::string(120, 'b'), "80"},
        // Only the header is sent: the length alone must end the negotiation.
        BoundAddressCase{"NameTooLongForTheBuffer", bytes({5, 0, 0, 3, 121}), false, "", ""},
        BoundAddressCase{"Ipv6", bytes({5, 0, 0, 4}) + std::string(16, '\0') + bytes({0, 80}), false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Socks, ReplyArrivingByteByByteIsCollected)
{
    // A 16-byte reply: the header with address type 3, the length 9, proxy.lan and the port 0x1F,
    // 0x90, which is 31 * 256 + 144 = 8080.
    const std::string reply = bytes({5, 0, 0, 3, 9}) + "proxy.lan" + bytes({0x1F, 0x90});
    ScriptedPeer proxy([&](PeerConnection& peer) {
        peer.readExactly(3);
        peer.write(bytes({5, 0}));
        peer.readExactly(socks5Request(ircExample, 6667).size());
        // One byte per write with a pause between them, so the reply is likely to reach the client
        // over many reads, each of which must be added to what came before.
        for (char b : reply) {
            peer.write(std::string(1, b));
            std::this_thread::sleep_for(5ms);
        }
        // Data sent after the reply must reach onData as one piece, not be mixed into the reply.
        peer.write("abc");
        peer.readUntilClose();
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    // Closing from onData makes this a local close, so state:closed comes before sessionClosed.
    log.onData = [&](const std::string&) { socket.Close(); };
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(log.events, concat({proxyReached(), {"sessionConnected(0)", "data:abc", "state:closed", "sessionClosed(0)"}}));
    EXPECT_EQ(socket.ProxyBindAddr(), "proxy.lan");
    EXPECT_EQ(socket.ProxyBindPort(), "8080");
}

// The proxy sends its reply and the server's first bytes in one write and
// then waits for an answer: the bytes must be handed up at once, from what
// was already read with the reply.
TEST(Socks, DataReadWithTheReplyIsHandedUpBeforeAnyFurtherRead)
{
    std::string answer;
    ScriptedPeer proxy([&](PeerConnection& peer) {
        peer.readExactly(3);
        peer.write(bytes({5, 0}));
        peer.readExactly(socks5Request(ircExample, 6667).size());
        peer.write(socks5Granted() + "HELLO");
        // The proxy sends nothing more until it has the answer, so HELLO must be delivered from
        // the bytes read together with the reply.
        answer = peer.readExactly(3);
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    std::vector<int> countsBeforeRead;
    // Records the received count each time data is announced, before any read is made.
    log.onDataAvailable = [&] { countsBeforeRead.push_back(socket.RcvdCount()); };
    log.onData = [&](const std::string&) { socket.SendText("ack"); };
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(answer, "ack");
    EXPECT_EQ(log.events, concat({proxyReached(), {"sessionConnected(0)", "data:HELLO", "sessionClosed(0)", "state:closed"}}));
    ASSERT_FALSE(countsBeforeRead.empty());
    // The first announcement already counts the 5 bytes of HELLO, so they came from the bytes read
    // with the reply.
    EXPECT_EQ(countsBeforeRead.front(), 5);
}

// The engine's configuration: line mode with a line feed as line end.
TEST(Socks, LinesReadWithTheReplyReachTheLineLayer)
{
    std::string answer;
    ScriptedPeer proxy([&](PeerConnection& peer) {
        peer.readExactly(3);
        peer.write(bytes({5, 0}));
        peer.readExactly(socks5Request(ircExample, 6667).size());
        peer.write(socks5Granted() + "line one\nline two\npartial");
        // The proxy waits for the answer before sending the rest of the partial line, so the first
        // two lines must be split out of the bytes read with the reply.
        answer = peer.readExactly(4);
        // These bytes complete "partial" into the one line "partial end\n" expected in the events.
        peer.write(" end\n");
    });
    // A plain TWSocket is used here, not the SOCKS-specific socket type used by the other tests.
    TWSocket socket;
    socket.SetLineMode(true);
    socket.SetLineEnd("\n");
    SocksEventLog log(socket);
    log.onData = [&](const std::string& line) {
        if (line == "line two\n")
            socket.SendText("ack\n");
    };
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(answer, "ack\n");
    EXPECT_EQ(log.events, concat({proxyReached(),
                                  {"sessionConnected(0)", "data:line one\n", "data:line two\n", "data:partial end\n",
                                   "sessionClosed(0)", "state:closed"}}));
}

// --- Proxies that vanish or talk nonsense ------------------------------------

struct AbruptCase {
    const char* name;
    std::string level;
    bool authenticate;
    std::function<void(PeerConnection&)> script;
    Events tail; // after OnSocksConnected(0)
};

void PrintTo(const AbruptCase& c, std::ostream* os) { *os << c.name; }

class SocksAbrupt : public ::testing::TestWithParam<AbruptCase> {};

// A connection that never reached its destination is a failed connection,
// however the proxy ended it: the users learn it from OnSessionConnected.
TEST_P(SocksAbrupt, EndsAsAFailedConnection)
{
    const auto& c = GetParam();
    // The script decides how the proxy misbehaves, and its end closes the connection.
    ScriptedPeer proxy(c.script);
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    if (c.authenticate) {
        socket.SetSocksAuthentication(socksAuthenticateUsercode);
        socket.SetSocksUsercode("user");
        socket.SetSocksPassword("pass");
    }
    aimThruProxy(socket, proxy.port(), c.level, ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(log.events, concat({proxyReached(), c.tail}));
    // Every abrupt case is expected to leave the socket in the data phase.
    EXPECT_EQ(socket.SocksPhase(), socksPhaseData);
}

// The shared tail of the cases where the proxy simply disappears.
const Events hungUp = proxyHungUp();

INSTANTIATE_TEST_SUITE_P(
    Socks, SocksAbrupt,
    ::testing::Values(
        // The proxy ends its side before reading anything: closing with the
        // greeting unread would turn into a reset.
        AbruptCase{"EndRightAfterConnect", "5", false,
                   [](PeerConnection& p) {
                       p.shutdownWrite();
                       p.readUntilClose();
                   },
                   hungUp},
        AbruptCase{"Socks4ACloseAfterRequest", "4A", false, [](PeerConnection& p) { p.readExactly(21); }, hungUp},
        AbruptCase{"CloseAfterGreeting", "5", false, [](PeerConnection& p) { p.readExactly(3); }, hungUp},
        AbruptCase{"CloseInsideMethodReply", "5", false,
                   [](PeerConnection& p) {
                       p.readExactly(3);
                       // Only the version byte of the two-byte method reply arrives before the
                       // close.
                       p.write(bytes({5}));
                   },
                   hungUp},
        AbruptCase{"CloseDuringAuthentication", "5", true,
                   [](PeerConnection& p) {
                       p.readExactly(3);
                       p.write(bytes({5, 2}));
                       p.readExactly(11);
                   },
                   concat({{"auth:start", "auth:failure"}, hungUp})},
        AbruptCase{"CloseInsideConnectReply", "5", false,
                   [](PeerConnection& p) {
                       p.readExactly(3);
                       p.write(bytes({5, 0}));
                       p.readExactly(socks5Request(ircExample, 6667).size());
                       // The first three bytes of a connect reply, cut short by the close.
                       p.write(bytes({5, 0, 0}));
                   },
                   hungUp},
        AbruptCase{"CloseInsideSocks4Reply", "4A", false,
                   [](PeerConnection& p) {
                       p.readExactly(21);
                       // Three of the eight bytes of a SOCKS 4 grant, cut short by the close.
                       p.write(bytes({0, 90, 0}));
                   },
                   hungUp},
        AbruptCase{"ResetAfterGreeting", "5", false,
                   [](PeerConnection& p) {
                       p.readExactly(3);
                       // A reset is reported as error 10054 with the receive error text, not as a
                       // hang-up.
                       p.reset();
                   },
                   socksFailed(10054, "data receive error")},
        AbruptCase{"HttpServerInsteadOfProxy", "5", false,
                   [](PeerConnection& p) {
                       p.readExactly(3);
                       // The first byte of the text is not 5, so the reply fails the version
                       // check.
                       p.write("HTTP/1.0 400 Bad Request\r\n\r\n");
                       p.readUntilClose();
                   },
                   socksFailed(20002, "socks version error")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Handlers that close the socket during the negotiation -------------------

struct CloseInsideCase {
    const char* name;
    bool proxyListening;
    std::function<void(TCustomSocksWSocket&)> arm;
    Events tail; // after the events up to the state wsConnected
};

void PrintTo(const CloseInsideCase& c, std::ostream* os) { *os << c.name; }

class SocksCloseInsideHandler : public ::testing::TestWithParam<CloseInsideCase> {};

// Whatever the negotiation was about to report is void once the session is
// closed: nothing of it may follow OnSessionClosed.
TEST_P(SocksCloseInsideHandler, NothingFollowsSessionClosed)
{
    const auto& c = GetParam();
    ScriptedPeer proxy([](PeerConnection& p) {
        p.readExactly(3);
        // The method refusal makes the socket raise OnSocksError in the case that closes from
        // there.
        p.write(bytes({5, 0xFF}));
        p.readUntilClose();
    });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    c.arm(socket);
    // In the unreachable case the proxy is not used at all; an unused loopback port makes the
    // connect fail.
    aimThruProxy(socket, c.proxyListening ? proxy.port() : freeLoopbackPort(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    // Gives any events that would arrive late a chance to reach the log before it is compared.
    pumpFor(50ms);
    // Both cases fix the events after the three state changes, so the tail must end with
    // sessionClosed.
    EXPECT_EQ(log.events, concat({{"state:opened", "state:connecting", "state:connected"}, c.tail}));
}

// Chains a Close behind the log's own record of an event.
template <class Event, class... Args>
void closeAfter(Event& event, TCustomSocksWSocket& socket)
{
    // The init capture copies the handler that was there before, and the assignment replaces it
    // only afterwards. The new handler therefore calls the log's record first and then closes,
    // without calling itself.
    event = [record = event, &socket](Args... args) {
        record(args...);
        socket.Close();
    };
}

INSTANTIATE_TEST_SUITE_P(
    Socks, SocksCloseInsideHandler,
    ::testing::Values(
        CloseInsideCase{"SocksConnectedOfAnUnreachableProxy", false,
                        [](TCustomSocksWSocket& s) {
                            // The handler's argument types cannot be deduced from the arguments,
                            // so they are given explicitly.
                            closeAfter<TSessionEvent, TCustomWSocket*, std::uint16_t>(s.OnSocksConnected, s);
                        },
                        {"socksConnected(10061)", "state:closed", "sessionClosed(0)"}},
        CloseInsideCase{"SocksError", true,
                        [](TCustomSocksWSocket& s) {
                            // OnSocksError takes an error code and a text, so its handler is
                            // wrapped with those argument types.
                            closeAfter<TSocksErrorEvent, TCustomWSocket*, int, const std::string&>(s.OnSocksError, s);
                        },
                        {"socksConnected(0)", "socksError(20003,authentification method not acceptable)",
                         "state:closed", "sessionClosed(0)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Socks, UnreachableProxyReportsTheConnectErrorOnly)
{
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    aimThruProxy(socket, freeLoopbackPort(), "5", ircExample, "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    // The connect error reaches sessionConnected unchanged, while sessionClosed carries 0.
    EXPECT_EQ(log.events, concat({proxyReached(10061), {"sessionConnected(10061)", "state:closed", "sessionClosed(0)"}}));
}

// A read notification that carries a platform error ends the negotiation
// with that error.
TEST(Socks, PlatformErrorDuringNegotiationIsPassedOn)
{
    ScriptedPeer proxy([](PeerConnection& peer) { peer.readUntilClose(); });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    aimThruProxy(socket, proxy.port(), "5", ircExample, "6667");
    socket.Connect();
    // The fake notification is posted only once the connection to the proxy is up and the
    // negotiation is waiting for the greeting's reply.
    ASSERT_TRUE(log.waitFor("socksConnected(0)"));

    // A socket-event message for this socket's handle that announces a read with error 10053. It
    // is posted to the socket's own notifier.
    platform::Message readFailed;
    readFailed.id = msgSocketEvent;
    readFailed.wParam = static_cast<std::uintptr_t>(socket.Handle());
    readFailed.lParam = platform::makeSelectReply(platform::fdRead, 10053);
    socket.Notifier()->post(readFailed);
    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(log.events, concat({proxyReached(), socksFailed(10053, "data receive error")}));
}

// --- Requests that cannot be made --------------------------------------------

TEST(Socks, Socks4DestinationThatDoesNotResolveEndsTheSession)
{
    std::string sent = "<not read>";
    ScriptedPeer proxy([&](PeerConnection& peer) { sent = peer.readUntilClose(); });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    // Too long for a host name: refused by the resolver without a look-up.
    aimThruProxy(socket, proxy.port(), "4", std::string(257, 'h'), "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    ASSERT_TRUE(pumpUntil([&] { return proxy.served() == 1; }));
    EXPECT_EQ(sent, "");
    // The four events of reaching the proxy, then the SOCKS error, state:closed and sessionClosed.
    ASSERT_EQ(log.events.size(), 7u) << ::testing::PrintToString(log.events);
    EXPECT_EQ(Events(log.events.begin(), log.events.begin() + 4), proxyReached());
    // Only the start of the error text is fixed: the code 20017 and the exception's class name.
    EXPECT_TRUE(log.events[4].starts_with("socksError(20017,ESocketException ")) << log.events[4];
    // Unlike the refusals above, sessionClosed here carries the error code 20017.
    EXPECT_EQ(Events(log.events.begin() + 5, log.events.end()), Events({"state:closed", "sessionClosed(20017)"}));
}

// The user code is a plain field that may change during the negotiation; a
// request it makes impossible is not sent cut short.
TEST(Socks, UserCodeSpoiledAfterConnectIsNotSent)
{
    std::string sent = "<not read>";
    ScriptedPeer proxy([&](PeerConnection& peer) { sent = peer.readUntilClose(); });
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    socket.SetSocksUsercode("user");
    auto recordSocksConnected = socket.OnSocksConnected;
    socket.OnSocksConnected = [&](TCustomWSocket* sender, std::uint16_t error) {
        recordSocksConnected(sender, error);
        // Built with an explicit length so the zero byte stays inside the string. Built from the
        // literal alone, the string would stop at "us". A zero byte would end a SOCKS 4 user code
        // early.
        socket.SetSocksUsercode(std::string("us\0er", 5));
    };
    aimThruProxy(socket, proxy.port(), "4", "127.0.0.1", "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    ASSERT_TRUE(pumpUntil([&] { return proxy.served() == 1; }));
    // The negotiation is abandoned before any request bytes are written.
    EXPECT_EQ(sent, "");
    EXPECT_EQ(log.events,
              concat({proxyReached(), socksFailed(20013, "internal error: Socks user code must not contain a zero byte")}));
}

} // namespace
} // namespace orv::test
