// Lines entered on a page: plain text, each slash command while not
// connected (the engine is real but has no server, so every request it is
// asked for is seen at its BeforeQuote event and goes no further), and the
// commands that must reach a server against a private ngircd.
#include "ViewsTestKit.h"

#include "support/IrcServer.h"
#include "support/LoopDriver.h"
#include "views/tmyedit.h"
#include "views/user.h"

#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace orv::test {
namespace {

using Lines = std::vector<std::string>;

// A printed line: its text without the time stamp, and how it was printed.
struct Printed {
    std::string Text;
    // Colour of the line's first run, or clBlack when the line has no runs at all (see
    // PrintedSince).
    TColor Color;
    // True when the pane line began with an eight-character "[dd:dd] " stamp; Text then no longer
    // holds it.
    bool Stamped;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of Printed field by field.
    bool operator==(const Printed&) const = default;
};

// gtest prints Printed values in failure messages through this; the colour goes out in hex and the
// stream is set back to decimal so later output is not hex.
std::ostream& operator<<(std::ostream& out, const Printed& line)
{
    return out << "\"" << line.Text << "\" colour " << std::hex << line.Color << std::dec
               << (line.Stamped ? " stamped" : "");
}

// Matches "[", two digits, ":", two digits, "] ": "[12:34] hi" is a stamp, "[1:23] hi" is not; the
// casts keep isdigit defined for UTF-8 bytes above 127.
bool IsStamp(const std::string& text)
{
    // The size check comes first so the indexing and compare below never run past a short text.
    return text.size() >= 8 && text[0] == '[' && std::isdigit((unsigned char)text[1]) &&
           std::isdigit((unsigned char)text[2]) && text[3] == ':' && std::isdigit((unsigned char)text[4]) &&
           std::isdigit((unsigned char)text[5]) && text.compare(6, 2, "] ") == 0;
}

// The lines a page printed since it held `from` lines, each with the
// colour it starts in.
std::vector<Printed> PrintedSince(const TMessagePane& pane, int from)
{
    std::vector<Printed> lines;
    // When from equals LineCount nothing was printed and the result is empty.
    for (int line = from; line < pane.LineCount(); ++line) {
        const std::vector<TextRun> runs = RunsOfLine(pane, line);
        const std::string text = LineText(pane, line);
        const bool stamped = IsStamp(text);
        // substr(8) drops exactly the stamp IsStamp matched, so Text starts with what follows the
        // blank.
        lines.push_back({stamped ? text.substr(8) : text, runs.empty() ? clBlack : runs[0].Color, stamped});
    }
    return lines;
}

// The runs of a message line after its stamp: the nick part and the text.
std::vector<TextRun> MessageRuns(const TMessagePane& pane, int line)
{
    std::vector<TextRun> runs = RunsOfLine(pane, line);
    // Only the first run's text is cut; the run stays, so its colour still counts when compared.
    if (!runs.empty() && IsStamp(runs[0].Text))
        runs[0].Text.erase(0, 8);
    return runs;
}

class PageInput : public ::testing::Test {
protected:
    // Every page starts out with us as "me", so echoes read "<me> ..." and /nick renames from
    // "me".
    PageInput() { fixture.engine.IrcOptions().MyNick = "me"; }

    // Reuses a page already made under that name instead of making a second one.
    TChannel& Page(const std::string& name)
    {
        if (TChannel* page = fixture.registry.FindChannel(name))
            return *page;
        return *fixture.registry.NewChannel(name);
    }

    // Types a line into a page's input line and presses Enter.
    void Type(TChannel& page, const std::string& line)
    {
        // keyClicks types the characters one by one, then Return hands the line over.
        QTest::keyClicks(page.InputLine(), QString::fromStdString(line));
        QTest::keyClick(page.InputLine(), Qt::Key_Return);
    }

    PageFixture fixture;
};

TEST_F(PageInput, EachCommandWhileNotConnected)
{
    struct Case {
        std::string line;
        Lines sent;
        std::optional<Printed> printed;
    };
    // These cases are asked of the engine (seen at BeforeQuote) and only then reported in grey,
    // unlike a join, which is refused in TextColor before anything is sent.
    const Printed notConnectedGrey{"- Not connected", clGrey, false};
    // The "\x01" "ACTION" literals are split because A is a hex digit and would be read into the
    // escape; "/mess" comes out as an action with text "s", and "/quit" is unknown here.
    const Case cases[] = {
        {"/J #chat", {}, Printed{"- Not connected", TextColor, false}},
        {"/joinme #x", {}, Printed{"- Not connected", TextColor, false}},
        {"/list", {"LIST"}, std::nullopt},
        {"/ns identify  \"my secret\"", {"PRIVMSG nickserv :identify my secret"}, std::nullopt},
        {"/msg bob  hello   world", {"PRIVMSG bob :hello world"}, notConnectedGrey},
        {"/msg bob", {"PRIVMSG bob :"}, notConnectedGrey},
        {"/me waves", {"PRIVMSG #chat :\x01" "ACTION waves\x01"}, notConnectedGrey},
        {"/mess", {"PRIVMSG #chat :\x01" "ACTION s\x01"}, notConnectedGrey},
        {"/quit", {}, Printed{"- Unknown command", clGrey, false}},
        {"/", {}, Printed{"- Unknown command", clGrey, false}},
        {"plain  text", {"PRIVMSG #chat :plain  text"}, std::nullopt},
    };
    TChannel& chat = Page("#chat");
    for (const Case& c : cases) {
        // Cleared per case so each case sees only the requests its own line caused.
        fixture.sent.clear();
        const int before = chat.MessagePane()->LineCount();
        Type(chat, c.line);
        EXPECT_EQ(fixture.SentLines(), c.sent) << c.line;
        const std::vector<Printed> printed = PrintedSince(*chat.MessagePane(), before);
        // Plain text gets a stamped echo, so its runs are checked instead of one unstamped note.
        if (c.line == "plain  text") {
            // Plain text is sent and echoed without asking for a connection.
            ASSERT_EQ(printed.size(), 1u);
            EXPECT_TRUE(printed[0].Stamped);
            EXPECT_EQ(MessageRuns(*chat.MessagePane(), before),
                      (std::vector<TextRun>{{"<me> ", NickColor, 0}, {"plain  text", clGrey, 0}}));
        } else if (c.printed) {
            EXPECT_EQ(printed, std::vector<Printed>{*c.printed}) << c.line;
        } else {
            EXPECT_TRUE(printed.empty()) << c.line;
        }
        // Every case here empties the input line, unlike a command lacking its target below.
        EXPECT_TRUE(chat.InputLine()->text().isEmpty()) << c.line;
    }
}

// "/NICKname" is taken as /nick whatever its case and length, and the extra word is dropped; the
// rename shows at once, without a server.
TEST_F(PageInput, NickCommandRenamesAtOnceOnEveryPageListingUs)
{
    TChannel& a = Page("#a");
    TChannel& b = Page("#b");
    // Only #a lists us, as an operator; #b, where the command is typed, does not.
    a.AddNick("me", 1);
    const int beforeA = a.MessagePane()->LineCount();
    const int beforeB = b.MessagePane()->LineCount();

    Type(b, "/NICKname rob extra");

    EXPECT_EQ(fixture.SentLines(), Lines{"Nick :rob"});
    EXPECT_EQ(fixture.engine.IrcOptions().MyNick, "rob");
    ASSERT_NE(a.FindNick("rob"), nullptr);
    // The renamed entry keeps the operator flag the old one had.
    EXPECT_TRUE(a.FindNick("rob")->IsOp);
    EXPECT_EQ(a.FindNick("me"), nullptr);
    EXPECT_EQ(PrintedSince(*a.MessagePane(), beforeA),
              (std::vector<Printed>{{"* me is now known as rob", TextColor, true}}));
    // Nothing is printed on #b, since it does not list us.
    EXPECT_TRUE(PrintedSince(*b.MessagePane(), beforeB).empty());
}

// Without the word it needs a command does nothing at all, and the line
// stays where the user can correct it (it is in the history already).
TEST_F(PageInput, CommandWithoutItsTargetIsRefusedAndKeptInTheLine)
{
    TChannel& chat = Page("#chat");
    // "/MSG   " shows that trailing blanks supply no target word either.
    for (const std::string line : {"/nick", "/msg", "/MSG   "}) {
        fixture.sent.clear();
        const int before = chat.MessagePane()->LineCount();
        Type(chat, line);
        EXPECT_TRUE(fixture.sent.empty()) << line;
        EXPECT_TRUE(PrintedSince(*chat.MessagePane(), before).empty()) << line;
        // The refused line stays exactly as typed, trailing blanks included.
        EXPECT_EQ(FromTyped(chat.InputLine()->text()), line);
        EXPECT_EQ(chat.InputLine()->History().back(), line);
        // Cleared by hand, since the refused line stays, so the next case types into an empty
        // line.
        chat.InputLine()->clear();
    }
    EXPECT_EQ(fixture.engine.IrcOptions().MyNick, "me");
}

TEST_F(PageInput, StatusPageRefusesTextAndActionsAndSendsNothing)
{
    TChannel& status = Page("Status");
    // Marked as the status page, where text and actions have no channel to go to.
    status.SetStatusPage(true);
    // Even an empty line prints the note here, unlike on a channel page.
    for (const std::string line : {"hello", "", "/me waves"}) {
        const int before = status.MessagePane()->LineCount();
        Type(status, line);
        EXPECT_EQ(PrintedSince(*status.MessagePane(), before),
                  (std::vector<Printed>{{"- Not on a channel!", TextColor, false}}))
            << line;
    }
    EXPECT_TRUE(fixture.sent.empty());
}

TEST_F(PageInput, EmptyLineOnAChannelPageSendsAndPrintsNothing)
{
    TChannel& chat = Page("#chat");
    Type(chat, "");
    EXPECT_TRUE(fixture.sent.empty());
    // Counting from 0 checks that the whole pane stays empty.
    EXPECT_TRUE(PrintedSince(*chat.MessagePane(), 0).empty());
}

// --- Against a real server ------------------------------------------------

// A second user on the server, who sees what the page's user sends.
struct Peer {
    // Registers as "bob" on the same server; each callback records what it hears in the form Heard
    // compares against.
    explicit Peer(const IrcServer& server)
    {
        engine.IrcOptions().ServerHost = "127.0.0.1";
        engine.IrcOptions().ServerPort = server.portText();
        engine.IrcOptions().MyNick = "bob";
        engine.IrcOptions().UserIdent = "bob";
        engine.IrcOptions().UserName = "Bob";
        engine.OnMessagePrivate = [this](TObject*, std::string_view nick, std::string_view, std::string_view,
                                         std::string_view content) { heard.push_back("private " + std::string(nick) + ": " + std::string(content)); };
        engine.OnMessageChannel = [this](TObject*, std::string_view channel, std::string_view content,
                                         std::string_view nick, std::string_view, std::string_view) {
            heard.push_back(std::string(channel) + " " + std::string(nick) + ": " + std::string(content));
        };
        engine.OnMessageAction = [this](TObject*, std::string_view nick, std::string_view content,
                                        std::string_view destination) {
            heard.push_back("action " + std::string(destination) + " " + std::string(nick) + ": " + std::string(content));
        };
        engine.OnUserNickChange = [this](TObject*, std::string_view from, std::string_view to) {
            heard.push_back("nick " + std::string(from) + " -> " + std::string(to));
        };
    }

    // Waits in pumpUntil until exactly this string was recorded, and returns false if it never
    // comes within that wait.
    bool Heard(const std::string& line)
    {
        return pumpUntil([&] { return std::find(heard.begin(), heard.end(), line) != heard.end(); });
    }

    TAmbrel engine;
    Lines heard;
};

bool Registered(TAmbrel& engine)
{
    // Connect only starts the session; registration shows as InSession, awaited for up to ten
    // seconds.
    engine.Connect();
    return pumpUntil([&] { return engine.InSession(); }, 10s);
}

class PageInputLive : public PageInput {
protected:
    // One server serves the whole suite; each test registers fresh engines as "me" and "bob".
    static void SetUpTestSuite() { server_ = new IrcServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        // Stops the test before connecting when the server failed to start, with its log.
        ASSERT_TRUE(server_->running()) << server_->log();
        TIrcOptions& options = fixture.engine.IrcOptions();
        options.ServerHost = "127.0.0.1";
        options.ServerPort = server_->portText();
        options.UserIdent = "me";
        options.UserName = "Me";
        // Set before Registered so no join or listing answer can arrive before it.
        fixture.engine.AfterJoined = [this](TObject*, std::string_view channel) { joined.emplace_back(channel); };
        fixture.engine.OnIRCList = [this](TObject*, std::string_view channel, std::string_view, int users, bool end) {
            // The end call only marks the listing's close; rows are kept as "channel users".
            if (!end)
                listed.push_back(std::string(channel) + " " + std::to_string(users));
        };
        ASSERT_TRUE(Registered(fixture.engine)) << server_->log();
        ASSERT_TRUE(Registered(peer.engine)) << server_->log();
    }

    static IrcServer* server_;
    // gtest builds the fixture after SetUpTestSuite, so server_ already points at the server here.
    Peer peer{*server_};
    Lines joined;
    Lines listed;
};

IrcServer* PageInputLive::server_ = nullptr;

TEST_F(PageInputLive, CommandsReachTheServerAndEchoOnThePage)
{
    TChannel& chat = Page("#chat");
    Type(chat, "/join #chat");
    // On failure the requests sent are printed, to show how far the join got.
    ASSERT_TRUE(pumpUntil([&] { return joined == Lines{"#chat"}; })) << ::testing::PrintToString(fixture.sent);
    peer.engine.Join("#chat");
    // The peer must have the channel in its registry before it receives channel lines.
    ASSERT_TRUE(pumpUntil([&] { return peer.engine.ChannelRegistry()->Find("#chat"); }));

    int before = chat.MessagePane()->LineCount();
    Type(chat, "/msg bob  hello   world");
    // Blanks are collapsed the same way as without a server.
    ASSERT_TRUE(peer.Heard("private me: hello world"));
    Type(chat, "/me waves");
    ASSERT_TRUE(peer.Heard("action #chat me: waves"));
    Type(chat, "hi all");
    ASSERT_TRUE(peer.Heard("#chat me: hi all"));
    // A private line echoes in red, an action in yellow, and text starts with the nick's colour.
    EXPECT_EQ(PrintedSince(*chat.MessagePane(), before),
              (std::vector<Printed>{{"-> bob -> hello world", clRed, true},
                                    {"* me waves", clYellow, true},
                                    {"<me> hi all", NickColor, true}}));
    EXPECT_EQ(MessageRuns(*chat.MessagePane(), before + 2),
              (std::vector<TextRun>{{"<me> ", NickColor, 0}, {"hi all", clGrey, 0}}));

    Type(chat, "/list");
    // "#chat 2" counts both users, so the listing was made after the peer's join.
    ASSERT_TRUE(pumpUntil([&] { return std::find(listed.begin(), listed.end(), "#chat 2") != listed.end(); }))
        << ::testing::PrintToString(listed);

    // The page must list us, or the rename would not be printed on it.
    chat.AddNick("me", 0);
    before = chat.MessagePane()->LineCount();
    Type(chat, "/nick rob");
    // The peer hearing the change shows the server took the new nick.
    ASSERT_TRUE(peer.Heard("nick me -> rob"));
    EXPECT_EQ(fixture.engine.IrcOptions().MyNick, "rob");
    EXPECT_NE(chat.FindNick("rob"), nullptr);
    EXPECT_EQ(PrintedSince(*chat.MessagePane(), before),
              (std::vector<Printed>{{"* me is now known as rob", TextColor, true}}));
}

TEST_F(PageInputLive, ShortJoinInCapitalsJoinsEveryListedChannel)
{
    TChannel& page = Page("#one");
    // A capital /J with a comma list joins each channel in it.
    Type(page, "/J #one,#two");
    ASSERT_TRUE(pumpUntil([&] { return joined.size() == 2; })) << ::testing::PrintToString(fixture.sent);
    EXPECT_EQ(joined, (Lines{"#one", "#two"}));
    // Joins succeed silently, so the page prints nothing at all.
    EXPECT_TRUE(PrintedSince(*page.MessagePane(), 0).empty());
}

} // namespace
} // namespace orv::test
