// The control's spine: what exists after creation, how the host's writes
// connect, the connection reports, the one automatic join, own joins, nick
// collisions, the ignore list, and the tab captions' colours and places.
#include "ControlTestKit.h"

#include "control/IgnoreList.h"
#include "control/PageControl.h"
#include "views/channelControl.h"
#include "views/tmyedit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QListView>
#include <QTimer>

namespace orv::test {
namespace {

using Lines = std::vector<std::string>;

// Returns at most the last count lines; the min keeps a short page from stepping before begin, so
// asking for 2 lines of a 1-line page gives that one line.
Lines lastLines(const TChannel& page, std::size_t count)
{
    const Lines lines = paneLines(page);
    return Lines(lines.end() - long(std::min(count, lines.size())), lines.end());
}

TEST(ControlFormTest, CreatedWithStatusAndChannelListPagesAndStoredEngineOptions)
{
    TORVChat control;
    EXPECT_EQ(control.size(), QSize(721, 555));
    EXPECT_EQ(control.windowTitle(), "ORVChat");
    EXPECT_EQ(control.font().pointSize(), 8);
    // Where Tahoma is not installed the font falls back to the system's general font, so this
    // check holds on any machine.
    const bool tahoma = QFontDatabase::families().contains("Tahoma");
    EXPECT_EQ(control.font().family(),
              tahoma ? QString("Tahoma") : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());

    EXPECT_EQ(tabCaptions(control), (Lines{"Status", "Channel"}));
    EXPECT_EQ(selectedCaption(control), "Status");
    ASSERT_NE(control.StatusPage(), nullptr);
    // The status page exists from creation but only reports IsStatus once a nickname is set, as
    // the next test shows.
    EXPECT_FALSE(control.StatusPage()->IsStatus());
    EXPECT_TRUE(control.Timer1().isActive());
    EXPECT_EQ(control.Timer1().interval(), 1000);
    ASSERT_EQ(control.Images().size(), 1u);
    EXPECT_EQ(control.Images()[0].size(), QSize(16, 16));

    const TAmbrel& engine = control.IRCClient();
    EXPECT_EQ(engine.Name(), "IRCClient");
    EXPECT_EQ(engine.Socket(), nullptr) << "no connection before the port is written";
    EXPECT_EQ(engine.IrcOptions().ServerHost, TORVChat::DefaultServerHost);
    EXPECT_EQ(engine.IrcOptions().ServerPort, "6667");
    EXPECT_EQ(engine.IrcOptions().UserName, "ORV ActiveX Client");
    // One word: a blank would split the USER line's parameter.
    EXPECT_EQ(engine.IrcOptions().UserIdent, "ORV_ActiveX_Client");
    EXPECT_EQ(engine.IrcOptions().MyNick, "nonick");
    EXPECT_EQ(engine.IrcOptions().DefaultQuitMessage, "Quit");
    EXPECT_EQ(engine.CtcpOptions().VersionReply, "ORV Chat ( Using Ambrel )");
    EXPECT_EQ(engine.CtcpOptions().FingerReply, "YliDwf");
    EXPECT_TRUE(engine.CtcpOptions().AnswerCtcps);
    EXPECT_FALSE(engine.CtcpOptions().ReplyOnPing);
    EXPECT_EQ(engine.SocksOptions().SocksPassword.size(), 1u);
    EXPECT_EQ(engine.AuthOptions().System, "Ambrel");
    EXPECT_FALSE(engine.AuthOptions().UseAuth);
    EXPECT_EQ(engine.AuthOptions().Listener(), nullptr);

    // Only the events the chat shows are bound; errors, kicks, invitations
    // and the rest are left to the engine's defaults.
    EXPECT_TRUE(engine.SocketConnect && engine.SocketDisconnect && engine.AfterJoined && engine.OnIRCNickInUse);
    EXPECT_TRUE(engine.OnMessageChannel && engine.OnUserCtcp && engine.OnIRCNotify && engine.OnServerQuote);
    EXPECT_FALSE(engine.SocketError || engine.SocketBgException || engine.OnServerError || engine.OnUserKick ||
                 engine.AfterKicked || engine.AfterParted || engine.OnUserInvite || engine.OnIRCWho ||
                 engine.OnIRCCannotJoin || engine.AfterNickChanged || engine.OnDccChat || engine.BeforeQuote);
}

// The announcement names whatever server is set when the nickname comes.
TEST(ControlFormTest, NicknameBeforeServerAnnouncesTheDefaultHost)
{
    TORVChat control;
    control.SetNickname("me");
    // Setting the nickname alone writes the connecting line with the default host, while Socket
    // stays null: only the port write connects.
    EXPECT_EQ(lastLines(*control.StatusPage(), 1), (Lines{"[t] Connecting to irc.orvchat.example{text}"}));
    EXPECT_TRUE(control.StatusPage()->IsStatus());
    // The status page hides its nick list.
    EXPECT_TRUE(control.StatusPage()->NickListView()->isHidden());
    EXPECT_EQ(control.IRCClient().IrcOptions().MyNick, "me");
    EXPECT_EQ(control.IRCClient().Socket(), nullptr);
}

TEST(ControlFormTest, IgnoreListIgnoresLetterCaseAndHoldsEachNickOnce)
{
    TORVChat control;
    // "BOB" after "Bob" adds nothing and the first spelling is kept, so the list ends up as "Bob",
    // "carol" in the order they were added.
    control.AddIgnore("Bob");
    control.AddIgnore("BOB");
    control.AddIgnore("carol");
    EXPECT_EQ(control.IgnoreList().Nicks(), (Lines{"Bob", "carol"}));
    EXPECT_TRUE(control.IsIgnored("bob"));
    // The pages reach the same list through the registry.
    EXPECT_TRUE(control.Channels().IsIgnored("bOb"));
    // Removal through the registry also ignores letter case.
    control.Channels().RemoveIgnore("CAROL");
    EXPECT_FALSE(control.IsIgnored("carol"));
    // Removing a nick that is not listed leaves the list unchanged.
    control.RemoveIgnore("nobody");
    EXPECT_EQ(control.IgnoreList().Nicks(), (Lines{"Bob"}));
    // After SetupHostEvents the list no longer ignores "bob".
    control.SetupHostEvents();
    EXPECT_FALSE(control.IsIgnored("bob"));
}

TEST_F(ScriptedControlTest, HostWritesConnectAndEveryChangeOfConnectionIsReported)
{
    ASSERT_NO_FATAL_FAILURE(start("me", "#chat"));
    // sent holds the USER and NICK lines that start read, NICK being the later.
    EXPECT_EQ(sent.back(), "NICK :me");
    EXPECT_EQ(control->DefaultChannel(), "#chat");
    TChannel& status = *page("Status");
    // The connected line carries the scripted server's own loopback port.
    EXPECT_EQ(lastLines(status, 2),
              (Lines{"[t] Connecting to 127.0.0.1{text}", "[t] Connected to 127.0.0.1:" + server.portText() + "{text}"}));

    ASSERT_NO_FATAL_FAILURE(toSession());
    joined("#keep");
    // Closing the peer's end is the only disconnect; waitFor runs the loop until the engine
    // notices it.
    peer->close();
    ASSERT_TRUE(waitFor([&] { return !engine().IsConnected(); }));
    EXPECT_EQ(lastLines(status, 1), (Lines{"[t] Disconnected from 127.0.0.1{text}"}));
    // The page of a joined channel stays open after the connection drops.
    EXPECT_EQ(tabCaptions(*control), (Lines{"Status", "Channel", "#keep"}));
}

class DefaultChannelTest : public ScriptedControlTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start("me"));
        ASSERT_NO_FATAL_FAILURE(toSession());
    }

    // One tick; returns the join requests it sent.
    Lines tick()
    {
        // Calling the tick handler directly, instead of waiting for the 1000 ms timer, makes each
        // check one deterministic step.
        control->Timer1Timer();
        // sync collects everything the control wrote, so lines left over from earlier steps land
        // in the same batch and are filtered below.
        sync();
        Lines joins;
        for (const std::string& line : takeSent())
            if (line.starts_with("Join"))
                joins.push_back(line);
        return joins;
    }

    // Index 0 is the status page and index 1 the channel list page, as the captions in the first
    // test show.
    void select(int index) { control->PageControl().setCurrentIndex(index); }
};

TEST_F(DefaultChannelTest, JoinedOnceWhenAChannelPageIsSelectedAndTheChannelHasNoPage)
{
    EXPECT_EQ(tick(), Lines{}) << "no default channel";
    control->SetDefaultChannel("#chat");
    select(1);
    EXPECT_EQ(tick(), Lines{}) << "the channel list page is selected";
    // While nothing has been joined, the timer keeps running.
    EXPECT_TRUE(control->Timer1().isActive());

    // The status page counts as a channel page here; only the channel list page at index 1 held
    // the join back.
    select(0);
    // The real tick may come first; either way exactly one request goes out.
    EXPECT_EQ(tick(), Lines{"Join #chat"});
    // Once the request has gone out the timer stops, so later real ticks cannot join again.
    EXPECT_FALSE(control->Timer1().isActive());

    // The server's confirmation opens, selects and activates the page and moves focus to its input
    // line.
    joined("#chat");
    ASSERT_NE(page("#chat"), nullptr);
    EXPECT_EQ(selectedCaption(*control), "#chat");
    EXPECT_TRUE(control->DefaultChannelJoined());
    EXPECT_EQ(QApplication::focusWidget(), page("#chat")->InputLine());
    EXPECT_TRUE(page("#chat")->Active());
    EXPECT_FALSE(page("Status")->Active());

    // Never again, not even after the page went.
    page("#chat")->ClosePage();
    takeSent();
    // Even a direct tick sends nothing once DefaultChannelJoined is set, although no #chat page is
    // open any more.
    EXPECT_EQ(tick(), Lines{});
}

TEST_F(DefaultChannelTest, AnOpenPageOfTheChannelHoldsTheJoinBack)
{
    joined("#chat");
    control->SetDefaultChannel("#chat");
    // The timer is restarted so that the check below shows the tick left it running.
    control->Timer1().start();
    EXPECT_EQ(tick(), Lines{});
    EXPECT_TRUE(control->Timer1().isActive()) << "the timer keeps checking";
}

// Every confirmation opens a page, and only the exact name counts as the
// default channel.
TEST_F(DefaultChannelTest, OwnJoinsOpenAPageEachAndOnlyTheExactNameCountsAsDefault)
{
    control->SetDefaultChannel("#chat");
    // Stopping the timer keeps a real tick from joining #chat while the confirmations below are
    // handled.
    control->Timer1().stop();
    // "#Chat" differs from the default only in letter case, and that is enough for
    // DefaultChannelJoined to stay false.
    joined("#Chat");
    EXPECT_FALSE(control->DefaultChannelJoined());
    // A second confirmation of the same name opens a second page instead of reusing the first.
    joined("#Chat");
    EXPECT_EQ(tabCaptions(*control), (Lines{"Status", "Channel", "#Chat", "#Chat"}));
    EXPECT_EQ(control->PageControl().currentIndex(), 3);
    // FindChannel returns the first page of that name (index 2), and its lookup is case-sensitive.
    EXPECT_EQ(control->Channels().FindChannel("#Chat"), control->PageControl().widget(2));
    EXPECT_EQ(control->Channels().FindChannel("#chat"), nullptr);
}

TEST_F(ScriptedControlTest, NickCollisionsCountOnForTheLifeOfTheControl)
{
    ASSERT_NO_FATAL_FAILURE(start("guest"));
    send(":irc.x.net 433 * guest :Nickname is already in use");
    sync();
    send(":irc.x.net 433 * guest :Nickname is already in use");
    sync();
    const Lines requests = takeSent();
    // USER and "NICK :guest" from start, then one "Nick" request per 433 reply.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1], "NICK :guest");
    // Each new nick is the base name plus the next number of one counter, so two collisions give
    // _1 and then _2.
    EXPECT_EQ(Lines(requests.begin() + 2, requests.end()), (Lines{"Nick :guest_1", "Nick :guest_2"}));
    EXPECT_EQ(lastLines(*page("Status"), 2), (Lines{"[t] Nickname is in use. Changing nick to guest_1{red}",
                                                    "[t] Nickname is in use. Changing nick to guest_2{red}"}));

    // Entering the session does not reset the counter.
    ASSERT_NO_FATAL_FAILURE(toSession("guest_2"));
    send(":irc.x.net 433 guest_2 bob :Nickname is already in use");
    sync();
    // The base is the nick the reply names ("bob"), and the number continues at 3 because the
    // counter belongs to the control, not to the session.
    EXPECT_EQ(takeSent(), Lines{"Nick :bob_3"});
    // NickSuffix holds the number the next collision will use.
    EXPECT_EQ(control->NickSuffix(), 4);
}

// --- Tab captions ----------------------------------------------------------------

// The box around a caption's ink inside a tab, and whether any of it is red.
struct Ink {
    // Union of the ink pixels, in coordinates relative to the tab's top-left, so that boxes from
    // different tabs can be compared.
    QRect box;
    bool red = false;
    bool black = false;
};

Ink captionInk(TORVChat& control, int index)
{
    QTabBar& bar = control.PageControl().CaptionBar();
    QImage image(bar.size(), QImage::Format_RGB32);
    // The whole bar is rendered into an image and then one tab's rectangle is scanned.
    bar.render(&image);
    const QRect tab = bar.tabRect(index);
    Ink ink;
    // The outermost pixel ring is skipped (start at +1, stop before bottom and right), so the
    // tab's frame is never taken for ink.
    for (int y = tab.top() + 1; y < tab.bottom(); ++y)
        for (int x = tab.left() + 1; x < tab.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels that are neither clearly red nor near black, such as the background or pale
            // edge shading, are skipped. For example, (200, 40, 40) counts as red and (30, 30, 30)
            // as black.
            const bool red = c.red() > 150 && c.green() < 90 && c.blue() < 90;
            const bool black = c.red() < 90 && c.green() < 90 && c.blue() < 90;
            if (!red && !black)
                continue;
            ink.red |= red;
            ink.black |= black;
            // A pixel at tab.left()+5, tab.top()+3 adds QRect(5, 3, 1, 1) to the box.
            ink.box |= QRect(x - tab.left(), y - tab.top(), 1, 1);
        }
    return ink;
}

TEST_F(ScriptedControlTest, UnreadChannelTabsAreRedUntilSelected)
{
    ASSERT_NO_FATAL_FAILURE(start("me"));
    ASSERT_NO_FATAL_FAILURE(toSession());
    joined("#a");
    joined("#b");
    send(":bob!b@h PRIVMSG #a :are you there");
    sync();
    EXPECT_TRUE(page("#a")->Unread());
    EXPECT_TRUE(captionInk(*control, 2).red);
    // #b was joined last and so is selected; the message to #a marks only #a.
    EXPECT_FALSE(captionInk(*control, 3).red) << "the selected page does not turn red";

    // Selecting the page clears Unread, and its caption is drawn in black again.
    control->PageControl().setCurrentIndex(2);
    EXPECT_FALSE(page("#a")->Unread());
    EXPECT_FALSE(captionInk(*control, 2).red);
    EXPECT_TRUE(captionInk(*control, 2).black);

    // A private conversation opens behind the selected page, already red.
    send(":alice!a@h PRIVMSG me :psst");
    sync();
    // The private page opens at index 4 without taking the selection from #a.
    EXPECT_EQ(selectedCaption(*control), "#a");
    EXPECT_TRUE(captionInk(*control, 4).red);

    // The channel list and quiz tabs never turn red.  A quiz selected from
    // code leaves #a the page being looked at, so #a stays black.
    send(":irc.x.net 322 me #x 1 :topic");
    send(":qm!q@h PRIVMSG me :\x01ORV 200 01 Quiz\x01");
    send(":bob!b@h PRIVMSG #a :still there?");
    sync();
    // Only the quiz page moved the selection; the listing reply added a channel list row, not a
    // tab.
    EXPECT_EQ(selectedCaption(*control), "Quiz");
    EXPECT_FALSE(captionInk(*control, 1).red);
    EXPECT_FALSE(captionInk(*control, 5).red);
    EXPECT_FALSE(captionInk(*control, 2).red);
}

TEST(ControlFormTest, SelectedCaptionSitsFourPixelsRightAndOneLower)
{
    TORVChat control;
    control.show();
    // Two pages with the same caption give ink boxes of the same size, so only their positions can
    // differ.
    control.Channels().NewChannel("#same");
    control.Channels().NewChannel("#same");
    control.PageControl().setCurrentIndex(2);
    const Ink active = captionInk(control, 2);
    const Ink inactive = captionInk(control, 3);
    // An empty box would mean no ink was found, which would make the size and offset checks
    // meaningless.
    ASSERT_FALSE(active.box.isEmpty());
    EXPECT_EQ(active.box.size(), inactive.box.size());
    EXPECT_EQ(active.box.topLeft() - inactive.box.topLeft(), QPoint(4, 1));
}

} // namespace
} // namespace orv::test
