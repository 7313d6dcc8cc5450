// The engine against a real IRC server: a private ngircd on a free loopback
// port.  Two engines (and where simpler a raw client) meet on it; after each
// step the test compares the events each engine raised and its registry.
#include "AmbrelTestKit.h"

#include "support/IrcServer.h"

namespace orv::test {
namespace {

// One engine aimed at the test's server, with every event recorded.
struct LiveEngine {
    LiveEngine(const IrcServer& server, const std::string& nick)
    {
        engine.IrcOptions().ServerHost = "127.0.0.1";
        engine.IrcOptions().ServerPort = server.portText();
        engine.IrcOptions().MyNick = nick;
        engine.IrcOptions().UserIdent = "orv";
        engine.IrcOptions().UserName = "Live " + nick;
    }

    // Connects and waits for the end of the welcome burst.
    bool connect()
    {
        engine.Connect();
        return log.waitFor(ev("OnIRCMotd", {"End of MOTD command", "true"}), 10s);
    }

    // Sends a raw line and waits until the server's answer raised `event`.
    bool quoteAndWait(const std::string& line, const std::string& event)
    {
        engine.Quote(line);
        return log.waitFor(event);
    }

    std::vector<std::string> registry() const { return describe(engine.ChannelRegistry()); }

    TAmbrel engine;
    EngineLog log{engine};
};

class LiveServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new IrcServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->running()) << server_->log(); }

    const IrcServer& server() const { return *server_; }

    // Connects a new engine under `nick` and waits for its registration.
    std::unique_ptr<LiveEngine> registered(const std::string& nick)
    {
        auto live = std::make_unique<LiveEngine>(server(), nick);
        EXPECT_TRUE(live->connect()) << ::testing::PrintToString(live->log.events);
        return live;
    }

private:
    static IrcServer* server_;
};

IrcServer* LiveServer::server_ = nullptr;

TEST_F(LiveServer, RegistersAndSwitchesToTheSessionPhase)
{
    LiveEngine bob(server(), "Bob");
    ASSERT_TRUE(bob.connect()) << ::testing::PrintToString(bob.log.events);

    ASSERT_GE(bob.log.events.size(), 2u);
    EXPECT_EQ(bob.log.events[0], ev("BeforeConnect", {"127.0.0.1", server().portText()}));
    EXPECT_EQ(bob.log.events[1], ev("SocketConnect"));
    EXPECT_EQ(bob.engine.GetCurrentServer(), server().name());
    EXPECT_EQ(bob.engine.IrcOptions().MyNick, "Bob");
    EXPECT_TRUE(bob.engine.IsConnected());
    EXPECT_TRUE(bob.engine.InSession());

    const Events motd = bob.log.matching("OnIRCMotd\t");
    ASSERT_GE(motd.size(), 10u) << ::testing::PrintToString(motd);
    EXPECT_EQ(motd[0], ev("OnIRCMotd", {"Welcome to the Internet Relay Network Bob!~bob@127.0.0.1", "false"}));
    EXPECT_EQ(motd[1].rfind("OnIRCMotd\tYour host is " + server().name() + ", running version ngircd-", 0), 0u);
    EXPECT_EQ(motd[2].rfind("OnIRCMotd\tThis server has been started ", 0), 0u);
    EXPECT_EQ(motd[3].rfind("OnIRCMotd\t" + server().name() + " ngircd-", 0), 0u);
    EXPECT_TRUE(bob.log.contains(ev("OnIRCMotd", {"Message of the day, 127.0.0.1", "false"})));
    EXPECT_TRUE(bob.log.contains(ev("OnIRCMotd", {"- \"" + server().motd() + "\"", "false"})));
    EXPECT_EQ(motd.back(), ev("OnIRCMotd", {"End of MOTD command", "true"}));

    // Lines of the session phase: the server's answer to a query, each one
    // its own event, the last (250) included although registration skips it.
    bob.log.take();
    bob.engine.Quote("LUSERS");
    ASSERT_TRUE(bob.log.waitForPrefix("OnIRCMotd\tHighest connection count: "));
    const Events lusers = bob.log.matching("OnIRCMotd\t");
    ASSERT_EQ(lusers.size(), 6u) << ::testing::PrintToString(bob.log.events);
    EXPECT_EQ(lusers[0].rfind("OnIRCMotd\tThere are ", 0), 0u);
    EXPECT_NE(lusers[3].find(" :Current local users: "), std::string::npos);
}

} // namespace
} // namespace orv::test
