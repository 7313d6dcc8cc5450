// The control against a real ngircd, with a second engine as the other
// user: the host's writes, the one automatic join, and everything the other
// user does showing where it belongs.  One server serves the whole session.
#include "ControlTestKit.h"

#include "control/PageControl.h"
#include "support/IrcServer.h"
#include "views/channelControl.h"
#include "views/quizpanel.h"
#include "views/tmyedit.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace orv::test {
namespace {

using Lines = std::vector<std::string>;

// Returns false on a null page, so polls can ask about a page that does not exist yet; otherwise
// the match is against a whole pane line, including its colour tag.
bool hasLine(const TChannel* page, const std::string& line)
{
    if (!page)
        return false;
    const Lines lines = paneLines(*page);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Captions carry the mode prefix, so "@me", "+me" and "me" are different answers; the mode checks
// below rely on that.
bool hasNick(const TChannel* page, const std::string& caption)
{
    if (!page)
        return false;
    const Lines nicks = nickCaptions(*page);
    return std::find(nicks.begin(), nicks.end(), caption) != nicks.end();
}

// Each test gets its own server, control and peer; members are destroyed in reverse order, so the
// server outlives the control and the peer unless it is reset early.
class LiveControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a running server the test is skipped, not failed, and the server's log shows
        // why.
        if (!server->running())
            GTEST_SKIP() << server->log();
        // The window must be shown and active, or the input line cannot hold keyboard focus when
        // the focus check runs after the join.
        control->show();
        control->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(control.get()));
    }

    // Only sets the four options; the session test waits for "Connected to" right after this, so
    // these setters alone are expected to start the connection.
    void connectControl(TORVChat& chat, const std::string& nick, const std::string& channel)
    {
        chat.SetServer("127.0.0.1");
        chat.SetNickname(nick);
        chat.SetPort(server->portText());
        chat.SetDefaultChannel(channel);
    }

    // The other user: a plain engine on the same loop.
    void connectPeer(const std::string& nick)
    {
        peer->IrcOptions().ServerHost = "127.0.0.1";
        peer->IrcOptions().ServerPort = server->portText();
        peer->IrcOptions().MyNick = nick;
        peer->Connect();
        // Failing here only ends this helper; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
        // the whole test.
        ASSERT_TRUE(waitFor([&] { return peer->InSession(); })) << server->log();
    }

    // Null until the control has a page by that name.
    TChannel* page(const std::string& name) const { return control->Channels().FindChannel(name); }

    std::unique_ptr<IrcServer> server = std::make_unique<IrcServer>();
    std::unique_ptr<TORVChat> control = std::make_unique<TORVChat>();
    std::unique_ptr<TAmbrel> peer = std::make_unique<TAmbrel>();
};

TEST_F(LiveControlTest, ASessionWithAnotherUserShowsEverythingWhereItBelongs)
{
    const std::string host = "127.0.0.1";
    connectControl(*control, "me", "#orv");
    TChannel* status = page("Status");
    ASSERT_TRUE(waitFor([&] { return hasLine(status, "[t] Connected to " + host + ":" + server->portText() + "{text}"); }));
    EXPECT_TRUE(hasLine(status, "[t] Connecting to " + host + "{text}"));

    // The default channel, joined once by a timer tick.
    ASSERT_TRUE(waitFor([&] { return page("#orv") && hasNick(page("#orv"), "@me"); }, 10s)) << server->log();
    TChannel* channel = page("#orv");
    EXPECT_EQ(selectedCaption(*control), "#orv");
    EXPECT_EQ(QApplication::focusWidget(), channel->InputLine());
    EXPECT_TRUE(control->DefaultChannelJoined());
    // The timer is stopped once the default channel is joined, so no second join follows.
    EXPECT_FALSE(control->Timer1().isActive());
    // The MOTD text sits inside a longer status line, so a substring is searched, not a whole
    // line.
    EXPECT_TRUE(waitFor([&] {
        const Lines lines = paneLines(*status);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(server->motd()) != std::string::npos; });
    })) << ::testing::PrintToString(paneLines(*status));

    ASSERT_NO_FATAL_FAILURE(connectPeer("bob"));
    peer->Join("#orv");
    EXPECT_TRUE(waitFor([&] { return hasLine(channel, "[t] *** bob joined #orv{text}") && hasNick(channel, "bob"); }));

    peer->PrivateMessage("#orv", "hello channel");
    EXPECT_TRUE(waitFor([&] { return hasLine(channel, "[t] <bob> {white}hello channel{text}"); }));

    peer->PrivateMessage("me", "hello you");
    // A private message to "me" opens a page named after the sender; page("bob") stays null until
    // then, which hasLine treats as not yet.
    ASSERT_TRUE(waitFor([&] { return hasLine(page("bob"), "[t] <bob> {white}hello you{text}"); }));
    EXPECT_TRUE(page("bob")->Unread()) << "a new private tab is red";
    // The new private tab is marked unread but does not take the selection from the channel.
    EXPECT_EQ(selectedCaption(*control), "#orv");

    peer->Quote("NOTICE me :a notice");
    // The notice is addressed to us, not the channel, yet it is shown on the selected channel page
    // in red.
    EXPECT_TRUE(waitFor([&] { return hasLine(channel, "[t] -bob- a notice{red}"); }));

    peer->Action("#orv", "waves");
    EXPECT_TRUE(waitFor([&] { return hasLine(channel, "[t] * bob waves{purple}"); }));

    // We make bob an operator; bob takes our operator status and gives it
    // back, voices us and sets the topic.
    control->IRCClient().Quote("MODE #orv +o bob");
    // A single MODE gives two lines, the "+o to bob" form and the "* me sets mode" form.
    EXPECT_TRUE(waitFor([&] { return hasLine(channel, "[t] me sets mode +o to bob{amber}") && hasNick(channel, "@bob"); }));
    EXPECT_TRUE(hasLine(channel, "[t] * me sets mode bob{amber}"));
    peer->Quote("MODE #orv -o me");
    EXPECT_TRUE(waitFor([&] { return hasLine(channel, "[t] bob sets mode -o to me{amber}") && hasNick(channel, "me"); }));
    peer->Quote("MODE #orv +v me");
    EXPECT_TRUE(waitFor([&] { return hasLine(channel, "[t] bob sets mode +v to me{amber}") && hasNick(channel, "+me"); }));
    peer->Quote("MODE #orv +o me");
    // With voice and operator both set, the caption shows only "@".
    EXPECT_TRUE(waitFor([&] { return hasNick(channel, "@me"); }));
    peer->Quote("TOPIC #orv :live topic");
    EXPECT_TRUE(waitFor([&] { return hasLine(channel, "[t] * bob changes topic to 'live topic'{green}"); }));

    peer->ChangeNick("rob");
    // The operator prefix moves with the new nick.
    EXPECT_TRUE(waitFor([&] { return hasLine(channel, "[t] * bob is now known as rob{text}") && hasNick(channel, "@rob"); }));

    // A quiz pushed into the channel.
    peer->PrivateMessage("#orv", "\x01ORV 200 01 Live quiz\x01");
    peer->PrivateMessage("#orv", "\x01ORV 201 01 01 Which server?\x01");
    peer->PrivateMessage("#orv", "\x01ORV 202 01 01 01 ngircd\x01");
    // The 202 trace is the last of the three, so the quiz is complete once it shows.
    ASSERT_TRUE(waitFor([&] { return hasLine(status, "COMMAND: 202, SUB: 01, DATA: 01 01 ngircd{yellow}"); }));
    EXPECT_EQ(selectedCaption(*control), "Live quiz");
    const auto* quiz = AsQuizPage(control->PageControl().currentWidget());
    ASSERT_NE(quiz, nullptr);
    EXPECT_EQ(quiz->QuizId, 1);
    ASSERT_EQ(quiz->Questions().size(), 1u);
    EXPECT_EQ(quiz->Questions()[0].first, "Which server?");
    ASSERT_EQ(quiz->Questions()[0].second->Answers().size(), 1u);
    EXPECT_EQ(quiz->Questions()[0].second->Answers()[0].first, "ngircd");

    peer->Quote("QUIT :bye now");
    // The quit wording in parentheses comes from the server, so only its start and the given
    // reason are checked.
    EXPECT_TRUE(waitFor([&] { return !hasNick(channel, "@rob"); }));
    const Lines lines = paneLines(*channel);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("[t] *** rob quit IRC ( ") && line.find("bye now") != std::string::npos;
    })) << ::testing::PrintToString(lines);

    // A second control asking for the same nick.
    TORVChat second;
    // An empty default channel, so this control joins nothing; the nick collision alone is under
    // test.
    connectControl(second, "me", "");
    EXPECT_TRUE(waitFor([&] { return second.IRCClient().IrcOptions().MyNick == "me_1"; })) << server->log();
    EXPECT_TRUE(hasLine(second.StatusPage(), "[t] Nickname is in use. Changing nick to me_1{red}"));

    // The server goes away: the loss is reported and the pages stay.
    const Lines tabs = tabCaptions(*control);
    // Destroying the server drops the connection the control is using.
    server.reset();
    EXPECT_TRUE(waitFor([&] { return hasLine(status, "[t] Disconnected from " + host + "{text}"); }));
    EXPECT_EQ(tabCaptions(*control), tabs);
    EXPECT_FALSE(control->IRCClient().IsConnected());
}

} // namespace
} // namespace orv::test
