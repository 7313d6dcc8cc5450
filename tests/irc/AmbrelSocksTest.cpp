// The engine through a real SOCKS 5 proxy (microsocks, started on a free
// loopback port) to a real IRC server (ngircd), with and without a user
// name and password.
#include "AmbrelTestKit.h"

#include "support/ChildProcess.h"
#include "support/IrcServer.h"

#include <fstream>
#include <sstream>

namespace orv::test {
namespace {

// Each test gets a fresh IRC server, temporary directory, proxy and engine. log_ is declared after
// engine_ because its constructor binds to every event of engine_.
class SocksToServer : public ::testing::Test {
protected:
    // A server that failed to start stops the test here, with the server's log as the failure
    // message.
    void SetUp() override { ASSERT_TRUE(server_.running()) << server_.log(); }

    // The port was free when chosen, but a test running in parallel may
    // take it first; another port is tried then.
    void startProxy(const std::vector<std::string>& extra = {})
    {
        // An ASSERT inside a void helper only returns from the helper, so callers wrap startProxy
        // in ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_FALSE(ChildProcess::find("microsocks").empty()) << "microsocks is not installed";
        for (int attempt = 0; attempt < 3; ++attempt) {
            proxyPort_ = freeLoopbackPort();
            std::vector<std::string> args = {"-i", "127.0.0.1", "-p", std::to_string(proxyPort_)};
            args.insert(args.end(), extra.begin(), extra.end());
            proxy_ = std::make_unique<ChildProcess>("microsocks", args, dir_.file("proxy.log"));
            // The proxy counts as up only once something accepts on the port within five seconds;
            // otherwise this child is stopped and a new port is drawn.
            if (proxy_->running() && waitForListener(proxyPort_, 5s))
                return;
            proxy_->stop();
        }
        // Reached only after all three attempts failed.
        FAIL() << "microsocks did not come up";
    }

    void aim(const std::string& user = {}, const std::string& password = {})
    {
        engine_.IrcOptions().ServerHost = "127.0.0.1";
        engine_.IrcOptions().ServerPort = server_.portText();
        engine_.IrcOptions().MyNick = "Socks";
        engine_.SocksOptions().SocksServer = "127.0.0.1";
        engine_.SocksOptions().SocksPort = std::to_string(proxyPort_);
        engine_.SocksOptions().SocksLevel = "5";
        // With an empty user name the authentication option keeps the engine's default, so the
        // proxy is offered no user name.
        if (!user.empty()) {
            engine_.SocksOptions().SocksAuthentication = socksAuthenticateUsercode;
            engine_.SocksOptions().SocksUserCode = user;
            engine_.SocksOptions().SocksPassword = password;
        }
    }

    std::string proxyLog() const
    {
        std::ifstream in(dir_.file("proxy.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void expectRegisteredThroughTheProxy()
    {
        engine_.Connect();
        // On a timeout the failure shows every recorded event and the proxy's log, so a proxy-side
        // refusal is visible.
        ASSERT_TRUE(log_.waitFor(ev("OnIRCMotd", {"End of MOTD command", "true"}), 10s))
            << ::testing::PrintToString(log_.events) << proxyLog();
        EXPECT_EQ(engine_.GetCurrentServer(), server_.name());
        // A non-empty bind address shows that the connection took the proxy's reply path.
        EXPECT_EQ(engine_.Socket()->ProxyBindAddr().empty(), false);
        engine_.Join("#socks");
        EXPECT_TRUE(log_.waitFor(ev("AfterJoined", {"#socks"})));
        // The new channel has no key, limit 0, an empty topic and setter, and only Socks, as
        // operator.
        EXPECT_EQ(describe(engine_.ChannelRegistry()), std::vector<std::string>{"#socks key= limit=0 topic=| users=@Socks"});
    }

    IrcServer server_;
    TempDir dir_;
    std::uint16_t proxyPort_ = 0;
    std::unique_ptr<ChildProcess> proxy_;
    TAmbrel engine_;
    EngineLog log_{engine_};
};

TEST_F(SocksToServer, RegistersThroughAProxyWithoutAuthentication)
{
    ASSERT_NO_FATAL_FAILURE(startProxy());
    aim();
    expectRegisteredThroughTheProxy();
}

TEST_F(SocksToServer, RegistersThroughAProxyThatWantsAUserName)
{
    ASSERT_NO_FATAL_FAILURE(startProxy({"-u", "orv", "-P", "secret"}));
    aim("orv", "secret");
    expectRegisteredThroughTheProxy();
}

// A refused login is no connection: the error and the end are reported.
TEST_F(SocksToServer, AWrongPasswordEndsTheAttempt)
{
    ASSERT_NO_FATAL_FAILURE(startProxy({"-u", "orv", "-P", "secret"}));
    aim("orv", "wrong");
    engine_.Connect();
    ASSERT_TRUE(log_.waitFor("SocketDisconnect"));
    // A short extra pump lets any late event arrive before the absence checks below.
    pumpFor(30ms);
    EXPECT_FALSE(log_.contains("SocketConnect"));
    EXPECT_FALSE(engine_.IsConnected());
    // Exactly one SocketError is expected, carrying that code.
    EXPECT_EQ(log_.matching("SocketError\t"), (Events{ev("SocketError", {"20015"})}));
}

} // namespace
} // namespace orv::test
