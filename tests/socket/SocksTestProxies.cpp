// The SOCKS client against real proxies from the system's packages:
// microsocks (SOCKS 5, with and without username/password) and danted
// (SOCKS 4 and 5), each started on a free loopback port for one test and
// reaching a scripted server of the test on loopback.
#include "SocksTestSupport.h"

#include "socket/WSocket.h"
#include "support/ChildProcess.h"

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace orv::test {
namespace {

using Events = std::vector<std::string>;

class RealProxy : public ::testing::Test {
protected:
    void startMicrosocks(const std::vector<std::string>& extraArgs = {})
    {
        start("microsocks", [&] {
            std::vector<std::string> args = {"-i", "127.0.0.1", "-p", std::to_string(port_)};
            args.insert(args.end(), extraArgs.begin(), extraArgs.end());
            return args;
        });
    }

    void startDanted()
    {
        start("danted", [&] {
            dir_.write("danted.conf", "logoutput: " + logFile() + "\n"
                                      "internal: 127.0.0.1 port = " + std::to_string(port_) + "\n"
                                      "external: 127.0.0.1\n"
                                      "clientmethod: none\n"
                                      "socksmethod: none\n"
                                      "user.privileged: root\n"
                                      "user.unprivileged: nobody\n"
                                      "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                      "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
            return std::vector<std::string>{"-f", dir_.file("danted.conf"), "-N", "1"};
        });
    }

    std::uint16_t port() const { return port_; }

    std::string proxyLog() const
    {
        std::ifstream in(logFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // The port was free when chosen, but a test running in parallel may take
    // it before the proxy binds it; another port is tried then.
    void start(const std::string& program, const std::function<std::vector<std::string>()>& argsForPort)
    {
        ASSERT_FALSE(ChildProcess::find(program).empty())
            << program << " is not installed (scripts/install-deps.sh installs it)";
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = freeLoopbackPort();
            process_ = std::make_unique<ChildProcess>(program, argsForPort(), logFile());
            if (process_->running() && waitForListener(port_, 5s) && process_->running())
                return;
            process_->stop();
        }
        FAIL() << program << " did not come up listening on loopback:\n" << proxyLog();
    }

    std::string logFile() const { return dir_.file("proxy.log"); }

    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// A loopback service that greets, expects one answer and then closes.
struct GreetingServer {
    explicit GreetingServer(std::string greeting, std::size_t answerSize)
        : peer([this, greeting, answerSize](PeerConnection& c) {
              c.write(greeting);
              answer = c.readExactly(answerSize);
          })
    {
    }
    std::string answer; // valid once the peer has served
    ScriptedPeer peer;
};

// Runs one session through the proxy and returns its events; the client
// answers "reply\n" to the line given.
Events runSession(TCustomSocksWSocket& socket, const std::string& answerTo)
{
    SocksEventLog log(socket);
    log.onData = [&](const std::string& chunk) {
        if (chunk == answerTo)
            socket.SendText("reply\n");
    };
    socket.Connect();
    EXPECT_TRUE(log.waitForClose()) << ::testing::PrintToString(log.events);
    return log.events;
}

const Events welcomedAndClosed = {"sessionConnected(0)", "data:welcome\n", "sessionClosed(0)", "state:closed"};

TEST_F(RealProxy, MicrosocksSocks5WithoutAuthentication)
{
    ASSERT_NO_FATAL_FAILURE(startMicrosocks());
    GreetingServer server("welcome\n", 6);
    TCustomSocksWSocket socket;
    aimThruProxy(socket, port(), "5", "127.0.0.1", server.peer.portText());

    EXPECT_EQ(runSession(socket, "welcome\n"), concat({proxyReached(), welcomedAndClosed}));
    ASSERT_EQ(server.peer.served(), 1);
    EXPECT_EQ(server.answer, "reply\n");
}

TEST_F(RealProxy, MicrosocksSocks5WithPassword)
{
    ASSERT_NO_FATAL_FAILURE(startMicrosocks({"-u", "user", "-P", "secret"}));
    GreetingServer server("welcome\n", 6);
    TCustomSocksWSocket socket;
    socket.SetSocksAuthentication(socksAuthenticateUsercode);
    socket.SetSocksUsercode("user");
    socket.SetSocksPassword("secret");
    aimThruProxy(socket, port(), "5", "127.0.0.1", server.peer.portText());

    EXPECT_EQ(runSession(socket, "welcome\n"),
              concat({proxyReached(), {"auth:start", "auth:success"}, welcomedAndClosed}));
    ASSERT_EQ(server.peer.served(), 1);
    EXPECT_EQ(server.answer, "reply\n");
}

TEST_F(RealProxy, MicrosocksRefusesAWrongPassword)
{
    ASSERT_NO_FATAL_FAILURE(startMicrosocks({"-u", "user", "-P", "secret"}));
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    socket.SetSocksAuthentication(socksAuthenticateUsercode);
    socket.SetSocksUsercode("user");
    socket.SetSocksPassword("wrong");
    aimThruProxy(socket, port(), "5", "127.0.0.1", "6667");
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(log.events, concat({proxyReached(), {"auth:start"}, socksFailed(20015, "socks authentication failed")}));
}

TEST_F(RealProxy, MicrosocksReportsARefusedDestination)
{
    ASSERT_NO_FATAL_FAILURE(startMicrosocks());
    TCustomSocksWSocket socket;
    SocksEventLog log(socket);
    aimThruProxy(socket, port(), "5", "127.0.0.1", std::to_string(freeLoopbackPort()));
    socket.Connect();

    ASSERT_TRUE(log.waitForClose());
    EXPECT_EQ(log.events, concat({proxyReached(), socksFailed(20008, "connection refused")}));
}

// However the proxy tells of a destination that refuses (each level has its
// own reply codes, and some proxies just hang up), the users see a failed
// connection: an error, then OnSessionConnected and OnSessionClosed with it.
TEST_F(RealProxy, DantedRefusedDestinationFailsTheConnectionAtEveryLevel)
{
    ASSERT_NO_FATAL_FAILURE(startDanted());
    for (const char* level : {"5", "4", "4A"}) {
        SCOPED_TRACE(level);
        TCustomSocksWSocket socket;
        SocksEventLog log(socket);
        aimThruProxy(socket, port(), level, "127.0.0.1", std::to_string(freeLoopbackPort()));
        socket.Connect();
        ASSERT_TRUE(log.waitForClose());

        const Events reached = proxyReached();
        ASSERT_GT(log.events.size(), reached.size()) << proxyLog();
        const std::string& error = log.events[reached.size()];
        ASSERT_TRUE(error.starts_with("socksError(")) << ::testing::PrintToString(log.events);
        const std::size_t comma = error.find(',');
        const int code = std::stoi(error.substr(11, comma - 11));
        const std::string text = error.substr(comma + 1, error.size() - comma - 2);
        EXPECT_EQ(log.events, concat({reached, socksFailed(code, text)}));
    }
}

TEST_F(RealProxy, DantedSocks4)
{
    ASSERT_NO_FATAL_FAILURE(startDanted());
    GreetingServer server("welcome\n", 6);
    TCustomSocksWSocket socket;
    socket.SetSocksUsercode("someone");
    aimThruProxy(socket, port(), "4", "127.0.0.1", server.peer.portText());

    EXPECT_EQ(runSession(socket, "welcome\n"), concat({proxyReached(), welcomedAndClosed})) << proxyLog();
    ASSERT_EQ(server.peer.served(), 1);
    EXPECT_EQ(server.answer, "reply\n");
}

// The engine's way: the whole class chain in line mode.
TEST_F(RealProxy, DantedSocks5InLineMode)
{
    ASSERT_NO_FATAL_FAILURE(startDanted());
    GreetingServer server("one\ntwo\n", 6);
    TWSocket socket;
    socket.SetLineMode(true);
    socket.SetLineEnd("\n");
    aimThruProxy(socket, port(), "5", "127.0.0.1", server.peer.portText());

    EXPECT_EQ(runSession(socket, "two\n"),
              concat({proxyReached(), {"sessionConnected(0)", "data:one\n", "data:two\n", "sessionClosed(0)", "state:closed"}}))
        << proxyLog();
    ASSERT_EQ(server.peer.served(), 1);
    EXPECT_EQ(server.answer, "reply\n");
    EXPECT_EQ(socket.ProxyBindAddr(), "127.0.0.1");
}

} // namespace
} // namespace orv::test
