// Where each server event shows: which page, which text in which colour,
// how the nick lists and the channel list change, and which events show
// nothing at all.  One control plays a whole session against a scripted
// server; the rows run in order, so each row starts from what the rows
// before it left.
#include "ControlTestKit.h"

#include "control/PageControl.h"
#include "views/channelControl.h"
#include "views/channellist.h"

#include <QTreeView>

#include <map>

namespace orv::test {
namespace {

using Lines = std::vector<std::string>;
using PageLines = std::map<std::string, Lines>;

// One step of the scripted session. The default member initializers let a row stop after shown.
struct Row {
    // Used by SCOPED_TRACE to tell which row failed.
    const char* name;
    // Sent to the control as they are, before a single sync.
    std::vector<std::string> lines;
    // New lines per page, by page name; pages not named get none.
    PageLines shown;
    // Nick lists afterwards (sorted captions), for the pages named.
    PageLines nicks = {};
    // Rows the channel list gains, as "name|topic|users".
    Lines listed = {};
    // Tabs added, by caption.
    Lines newTabs = {};
    // A tab to select (by caption) before the lines are sent.
    const char* select = nullptr;
};

// SetUp leaves the session with pages #chat and #other, where #other is selected because it was
// joined last, #chat's nick list filled from the NAMES reply, and "troll" ignored.
class EventRoutingTest : public ScriptedControlTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start("me"));
        ASSERT_NO_FATAL_FAILURE(toSession());
        joined("#chat");
        joined("#other");
        send(":irc.x.net 353 me = #chat :@op +voice plain bob");
        send(":irc.x.net 366 me #chat :End of /NAMES list.");
        control->AddIgnore("troll");
        // One sync covers both joins and the NAMES lines, so every row starts after all of them
        // have been handled.
        sync();
    }

    // Keyed by page, so a page that opens during a row has no entry and its lines are counted from
    // 0.
    std::map<const TChannel*, std::size_t> LineCounts() const
    {
        std::map<const TChannel*, std::size_t> counts;
        for (const TChannel* page : ChannelPages(control->PageControl()))
            counts[page] = paneLines(*page).size();
        return counts;
    }

    // Starts at the row count taken before the row, so only rows the listing gained are returned,
    // each as name|topic|users.
    Lines ListRows(int from) const
    {
        Lines rows;
        const QAbstractItemModel* model = control->ChannelListPage().List()->model();
        for (int row = from; row < model->rowCount(); ++row)
            rows.push_back(model->index(row, 0).data().toString().toStdString() + "|" +
                           model->index(row, 1).data().toString().toStdString() + "|" +
                           model->index(row, 2).data().toString().toStdString());
        return rows;
    }

    void Select(const std::string& caption)
    {
        const Lines tabs = tabCaptions(*control);
        const auto at = std::find(tabs.begin(), tabs.end(), caption);
        ASSERT_NE(at, tabs.end()) << caption;
        // The first tab with that caption is selected.
        control->PageControl().setCurrentIndex(int(at - tabs.begin()));
    }

    void Check(const Row& row)
    {
        SCOPED_TRACE(row.name);
        if (row.select) {
            ASSERT_NO_FATAL_FAILURE(Select(row.select));
        }
        // The snapshots come after the selection, so any lines that selecting adds are not charged
        // to the row.
        const auto before = LineCounts();
        const Lines tabsBefore = tabCaptions(*control);
        const int rowsBefore = control->ChannelListPage().RowCount();
        for (const std::string& line : row.lines)
            send(line);
        // The one sync makes sure every line of the row has been handled before anything is
        // compared.
        ASSERT_NO_FATAL_FAILURE(sync());

        PageLines shown;
        for (const TChannel* page : ChannelPages(control->PageControl())) {
            const Lines lines = paneLines(*page);
            const auto known = before.find(page);
            const std::size_t from = known == before.end() ? 0 : known->second;
            // Pages that gained nothing are left out of shown, so a row must name only pages that
            // received lines.
            if (lines.size() > from)
                shown[page->ChannelName()] = Lines(lines.begin() + long(from), lines.end());
        }
        EXPECT_EQ(shown, row.shown);
        for (const auto& [name, captions] : row.nicks) {
            ASSERT_NE(page(name), nullptr) << name;
            EXPECT_EQ(nickCaptions(*page(name)), captions) << name;
        }
        EXPECT_EQ(ListRows(rowsBefore), row.listed);
        const Lines tabs = tabCaptions(*control);
        ASSERT_GE(tabs.size(), tabsBefore.size());
        // The tabs already open keep their order, and new tabs may only be appended at the end.
        EXPECT_EQ(Lines(tabs.begin(), tabs.begin() + long(tabsBefore.size())), tabsBefore);
        EXPECT_EQ(Lines(tabs.begin() + long(tabsBefore.size()), tabs.end()), row.newTabs);
    }
};

// The byte that wraps a CTCP request such as ACTION inside a PRIVMSG.
const std::string A = "\x01";

TEST_F(EventRoutingTest, EachEventShowsOnItsPage)
{
    // The rows build on each other, so order matters. For example, "quit shows where the nick was
    // listed" expects #other's nick list to be empty, and "notice on the selected page" lands on
    // #other because SetUp left it selected; the last rows move the selection with the select
    // field. Nick lists compare sorted by byte, which puts "Troll" before "bob".
    const Row rows[] = {
        // Messages.
        {"channel message", {":bob!b@h PRIVMSG #chat :hello"}, {{"#chat", {"[t] <bob> {white}hello{text}"}}}},
        {"channel without a page", {":bob!b@h PRIVMSG #gone :hello"}, {}},
        {"ignored sender, any case", {":Troll!t@h PRIVMSG #chat :spam"}, {}},
        {"private message opens a page",
         {":alice!a@h PRIVMSG me :psst"},
         {{"alice", {"[t] <alice> {white}psst{text}"}}},
         {},
         {},
         {"alice"}},
        {"second private message, same page", {":alice!a@h PRIVMSG me :again"}, {{"alice", {"[t] <alice> {white}again{text}"}}}},
        {"ignored private message opens nothing", {":TROLL!t@h PRIVMSG me :psst"}, {}},
        {"action", {":bob!b@h PRIVMSG #chat :" + A + "ACTION waves" + A}, {{"#chat", {"[t] * bob waves{purple}"}}}},
        {"private action has no page", {":bob!b@h PRIVMSG me :" + A + "ACTION waves" + A}, {}},
        {"ignored action", {":troll!t@h PRIVMSG #chat :" + A + "ACTION spams" + A}, {}},
        {"notice on the selected page",
         {":bob!b@h NOTICE me :hi there"},
         {{"#other", {"[t] -bob- hi there{red}", "-{grey}"}}}},
        {"ignored notice", {":troll!t@h NOTICE me :spam"}, {}},

        // Channel members.
        {"join",
         {":carol!c@h JOIN :#chat"},
         {{"#chat", {"[t] *** carol joined #chat{text}"}}},
         {{"#chat", {"+voice", "@op", "bob", "carol", "plain"}}}},
        {"an ignored nick's join shows", {":Troll!t@h JOIN :#chat"}, {{"#chat", {"[t] *** Troll joined #chat{text}"}}}},
        {"join without a page", {":carol!c@h JOIN :#gone"}, {}},
        {"part",
         {":carol!c@h PART #chat :bye"},
         {{"#chat", {"[t] *** carol left #chat{text}"}}},
         {{"#chat", {"+voice", "@op", "Troll", "bob", "plain"}}}},
        {"quit shows where the nick was listed",
         {":plain!p@h QUIT :gone fishing"},
         {{"#chat", {"[t] *** plain quit IRC ( gone fishing ){text}"}}},
         {{"#chat", {"+voice", "@op", "Troll", "bob"}}, {"#other", {}}}},
        {"quit of a nick nobody lists", {":nobody!n@h QUIT :x"}, {}},
        {"nick change",
         {":voice!v@h NICK :vox"},
         {{"#chat", {"[t] * voice is now known as vox{text}"}}},
         {{"#chat", {"+vox", "@op", "Troll", "bob"}}}},

        // Topics.
        {"topic change", {":bob!b@h TOPIC #chat :new topic"}, {{"#chat", {"[t] * bob changes topic to 'new topic'{green}"}}}},
        {"topic on joining", {":irc.x.net 332 me #chat :old topic"}, {{"#chat", {"* Topic is 'old topic'{text}"}}}},
        {"topic without a page", {":bob!b@h TOPIC #gone :x"}, {}},

        // Server replies on the status page.
        {"motd line", {":irc.x.net 372 me :- hello"}, {{"Status", {"- hello{text}"}}}},
        {"end of motd", {":irc.x.net 376 me :End of /MOTD command."}, {{"Status", {"-{grey}"}}}},
        {"whois line", {":irc.x.net 311 me bob b h * :Bob Real"}, {{"Status", {"- b h * :Bob Real{text}"}}}},
        {"end of whois",
         {":irc.x.net 318 me bob :End of /WHOIS list."},
         {{"Status", {"- End of /WHOIS list.{text}", "-{grey}"}}}},

        // Channel listings.
        {"listing heading adds no row", {":irc.x.net 321 me Channel :Users  Name"}, {}},
        {"listed channel with a page",
         {":irc.x.net 322 me #chat 12 :talk here"},
         {{"#chat", {"[t] * Talking in #chat, talk here | 12 users in channel{text}"}}},
         {},
         {"#chat|talk here|12"}},
        {"listed channel without a page", {":irc.x.net 322 me #elsewhere 3 :x"}, {}, {}, {"#elsewhere|x|3"}},
        {"end of listing", {":irc.x.net 323 me :End of /LIST"}, {}},

        // Names.
        {"names", {":irc.x.net 353 me = #other :@op2 +v2 p2"}, {}, {{"#other", {"+v2", "@op2", "p2"}}}},
        {"only the first mark counts", {":irc.x.net 353 me = #other :@+ann"}, {}, {{"#other", {"+v2", "@+ann", "@op2", "p2"}}}},
        {"empty names add no entry",
         {":irc.x.net 353 me = #other :x1  x2"},
         {},
         {{"#other", {"+v2", "@+ann", "@op2", "p2", "x1", "x2"}}}},
        {"end of names", {":irc.x.net 366 me #other :End of /NAMES list."}, {}, {{"#other", {"+v2", "@+ann", "@op2", "p2", "x1", "x2"}}}},

        // Modes.
        {"op by another user",
         {":x!x@h MODE #chat +o bob Troll"},
         {{"#chat", {"[t] x sets mode +o to bob Troll{amber}"}}},
         {{"#chat", {"+vox", "@Troll", "@bob", "@op"}}}},
        {"voice by us",
         {":me!u@h MODE #chat +v bob"},
         {{"#other", {"[t] * me sets mode bob{amber}", "-{grey}"}}, {"#chat", {"[t] me sets mode +v to bob{amber}"}}},
         {{"#chat", {"+vox", "@Troll", "@bob", "@op"}}}},
        {"our own user mode", {":me!u@h MODE me :+i"}, {{"#other", {"[t] * me sets mode +i{amber}", "-{grey}"}}}},
        {"channel mode by another user", {":x!x@h MODE #chat +m"}, {}},
        {"deop keeps voice",
         {":x!x@h MODE #chat -o bob"},
         {{"#chat", {"[t] x sets mode -o to bob{amber}"}}},
         {{"#chat", {"+bob", "+vox", "@Troll", "@op"}}}},
        {"first two characters decide",
         {":x!x@h MODE #chat +ov vox bob"},
         {{"#chat", {"[t] x sets mode +ov to vox bob{amber}"}}},
         {{"#chat", {"@Troll", "@bob", "@op", "@vox"}}}},
        {"devoice", {":x!x@h MODE #chat -v bob"}, {{"#chat", {"[t] x sets mode -v to bob{amber}"}}}, {{"#chat", {"@Troll", "@bob", "@op", "@vox"}}}},
        {"mode for a channel without a page", {":x!x@h MODE #gone +o bob"}, {}},

        // Events the control leaves alone.
        {"unbound events",
         {":x!x@h KICK #chat bob :out", ":x!x@h INVITE me :#secret", ":irc.x.net 401 me nobody :No such nick",
          ":irc.x.net 352 me #chat u h irc.x.net bob H :0 Bob", ":irc.x.net 315 me #chat :End of /WHO list.",
          ":irc.x.net 471 me #full :Cannot join channel (+l)", ":irc.x.net 001 me :Welcome again", "ERROR: going"},
         {},
         {{"#chat", {"@Troll", "@bob", "@op", "@vox"}}}},

        // The selected page decides where notices and our own modes go.
        {"notice while the channel list is selected", {":bob!b@h NOTICE me :unseen"}, {}, {}, {}, {}, "Channel"},
        {"our mode while the channel list is selected", {":me!u@h MODE me :+w"}, {}},
        {"notice on another selected page", {":bob!b@h NOTICE me :seen"}, {{"#chat", {"[t] -bob- seen{red}", "-{grey}"}}}, {}, {}, {}, "#chat"},
    };
    for (const Row& row : rows)
        ASSERT_NO_FATAL_FAILURE(Check(row));
    // None of the rows, including the ERROR line, dropped the connection.
    EXPECT_TRUE(engine().IsConnected());
}

// Before the welcome the engine calls the server "server"; the control
// names the host it connected to instead.
TEST_F(ScriptedControlTest, ServerNoticeNamesTheServerHost)
{
    // No welcome is sent, so the engine is still before its session phase when the notice arrives.
    ASSERT_NO_FATAL_FAILURE(start("me"));
    send(":irc.x.net NOTICE * :*** Looking up your hostname");
    sync();
    const Lines lines = paneLines(*page("Status"));
    ASSERT_GE(lines.size(), 2u);
    // The server notice is written in red with the connected host as sender and is followed by a
    // grey "-" line.
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"[t] -127.0.0.1- *** Looking up your hostname{red}", "-{grey}"}));
}

} // namespace
} // namespace orv::test
