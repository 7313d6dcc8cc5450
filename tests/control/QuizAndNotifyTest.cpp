// Quiz commands pushed by a remote party, the notify box that keeps the
// chat flowing while it is open, and lines no handler may choke on.
#include "ControlTestKit.h"

#include "control/EventRouter.h"
#include "control/NotifyBox.h"
#include "control/PageControl.h"
#include "views/quizpanel.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <random>

namespace orv::test {
namespace {

using Lines = std::vector<std::string>;

// Each quiz page in tab order as "caption#id [question (answer) ...]".
std::string describeQuizzes(const TORVChat& control)
{
    // Produces, for example, "Port quiz#7 [3 Which port? (1 6667) (2 7000)]; "; ids are printed as
    // numbers, so the "03" of a command shows as 3, and pages that are not quizzes add nothing.
    std::string out;
    const QTabWidget& pages = control.PageControl();
    for (int i = 0; i < pages.count(); ++i) {
        const TQuizzPanel* quiz = AsQuizPage(pages.widget(i));
        if (!quiz)
            continue;
        out += control.PageControl().CaptionBar().Caption(i).toStdString() + "#" + std::to_string(quiz->QuizId);
        for (const auto& [text, question] : quiz->Questions()) {
            out += " [" + std::to_string(question->QuestionId()) + " " + text;
            for (const auto& [answerText, answer] : question->Answers())
                out += " (" + std::to_string(answer->AnswerId()) + " " + answerText + ")";
            out += "]";
        }
        out += "; ";
    }
    return out;
}

std::string ctcp(const std::string& text)
{
    // The CTCP text comes from "qm" as a private message to us, framed by \x01 on both sides.
    return ":qm!q@h PRIVMSG me :\x01" + text + "\x01";
}

class QuizTest : public ScriptedControlTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start("me"));
        ASSERT_NO_FATAL_FAILURE(toSession());
        // The default-channel timer is stopped, so no tick runs between the commands of a test.
        control->Timer1().stop();
    }
};

// One command with what must follow it: the status lines it adds, the quiz description, and the
// selected tab's caption.
struct QuizRow {
    std::string command;
    // The status page's new lines: the trace, or nothing.
    Lines traced;
    std::string quizzes;
    std::string selected;
    // When zero or more, that tab index is selected before the command is sent, so a malformed
    // command can be seen not to move the selection.
    int selectFirst = -1;
};

TEST_F(QuizTest, CommandsMakeAndFillQuizPagesAndMalformedOnesStopAtTheirTrace)
{
    const std::string quiz7 = "Port quiz#7 [3 Which port? (1 6667) (2 7000)]; ";
    // "orv" in lower case neither traces nor acts; 999 and commands for an unknown question (05)
    // or quiz (08) are traced and change nothing; the rows from the first "x7" on start with
    // Status selected and must leave it there.
    const QuizRow rows[] = {
        {"ORV 999 01 hello", {"COMMAND: 999, SUB: 01, DATA: hello{yellow}"}, "", "Status"},
        {"orv 200 01 lower case", {}, "", "Status"},
        {"ORV 200 07 Port quiz", {"COMMAND: 200, SUB: 07, DATA: Port quiz{yellow}"}, "Port quiz#7; ", "Port quiz"},
        {"ORV 201 07 03 Which port?", {"COMMAND: 201, SUB: 07, DATA: 03 Which port?{yellow}"}, "Port quiz#7 [3 Which port?]; ", "Port quiz"},
        {"ORV 202 07 03 01 6667", {"COMMAND: 202, SUB: 07, DATA: 03 01 6667{yellow}"}, "Port quiz#7 [3 Which port? (1 6667)]; ", "Port quiz"},
        {"ORV 202 07 03 02 7000", {"COMMAND: 202, SUB: 07, DATA: 03 02 7000{yellow}"}, quiz7, "Port quiz"},
        {"ORV 202 07 05 01 nope", {"COMMAND: 202, SUB: 07, DATA: 05 01 nope{yellow}"}, quiz7, "Port quiz"},
        {"ORV 201 08 01 Nobody", {"COMMAND: 201, SUB: 08, DATA: 01 Nobody{yellow}"}, quiz7, "Port quiz"},
        // Numbers that are not decimal numbers: traced, then dropped whole.
        {"ORV 200 x7 Bad", {"COMMAND: 200, SUB: x7, DATA: Bad{yellow}"}, quiz7, "Status", 0},
        {"ORV 201 07 a3 Bad", {"COMMAND: 201, SUB: 07, DATA: a3 Bad{yellow}"}, quiz7, "Status"},
        {"ORV 202 07 03 0x Bad", {"COMMAND: 202, SUB: 07, DATA: 03 0x Bad{yellow}"}, quiz7, "Status"},
        {"ORV 201 07 3 Short", {"COMMAND: 201, SUB: 07, DATA: 3 Short{yellow}"}, quiz7, "Status"},
        {"ORV 200", {"COMMAND: 200, SUB: , DATA: {yellow}"}, quiz7, "Status"},
        {"ORV 201 7", {"COMMAND: 201, SUB: 7, DATA: {yellow}"}, quiz7, "Status"},
        // A quiz number used again makes a new page, but the older page
        // keeps receiving that number's questions.
        {"ORV 200 07 Again", {"COMMAND: 200, SUB: 07, DATA: Again{yellow}"}, quiz7 + "Again#7; ", "Again"},
        {"ORV 201 07 04 Where?", {"COMMAND: 201, SUB: 07, DATA: 04 Where?{yellow}"},
         "Port quiz#7 [3 Which port? (1 6667) (2 7000)] [4 Where?]; Again#7; ", "Again"},
        {"ORV 200 05 Q & A", {"COMMAND: 200, SUB: 05, DATA: Q & A{yellow}"},
         "Port quiz#7 [3 Which port? (1 6667) (2 7000)] [4 Where?]; Again#7; Q & A#5; ", "Q & A"},
    };
    for (const QuizRow& row : rows) {
        SCOPED_TRACE(row.command);
        if (row.selectFirst >= 0)
            control->PageControl().setCurrentIndex(row.selectFirst);
        // Only the lines added after this count are compared, since the status page keeps the
        // earlier rows' traces.
        const std::size_t before = paneLines(*page("Status")).size();
        send(ctcp(row.command));
        ASSERT_NO_FATAL_FAILURE(sync());
        const Lines lines = paneLines(*page("Status"));
        EXPECT_EQ(Lines(lines.begin() + long(before), lines.end()), row.traced);
        EXPECT_EQ(describeQuizzes(*control), row.quizzes);
        EXPECT_EQ(selectedCaption(*control), row.selected);
    }
}

// Lines that arrive together are handed out from the socket's buffer; a
// malformed command among them must not end the connection either.
TEST_F(QuizTest, MalformedCommandsInOneBurstKeepTheConnection)
{
    joined("#chat");
    std::string burst;
    // All four malformed commands and the channel line go out in a single write, so they are
    // handled back to back.
    for (const char* command : {"ORV 200 ab x", "ORV 201 01 zz q", "ORV 202 01 01 -- a", "ORV 200 -"})
        burst += ctcp(command) + "\r\n";
    burst += ":bob!b@h PRIVMSG #chat :still here\r\n";
    ASSERT_TRUE(peer->write(burst));
    sync();
    EXPECT_TRUE(engine().IsConnected());
    EXPECT_EQ(paneLines(*page("#chat")).back(), "[t] <bob> {white}still here{text}");
    EXPECT_EQ(describeQuizzes(*control), "");
    EXPECT_EQ(selectedCaption(*control), "#chat");
}

TEST_F(QuizTest, AFloodOfNewQuizzesStopsAtTheirLimit)
{
    std::string burst;
    // Ids run 10 to 99 by i % 90, so they repeat; a repeated id still makes a new page, so the
    // limit counts pages, not distinct ids.
    for (int i = 0; i < TEventRouter::MaxQuizPages + 30; ++i)
        burst += ctcp("ORV 200 " + std::to_string(10 + i % 90) + " flood") + "\r\n";
    ASSERT_TRUE(peer->write(burst));
    sync();
    EXPECT_EQ(QuizPageCount(control->PageControl()), TEventRouter::MaxQuizPages);
    EXPECT_TRUE(engine().IsConnected());
}

// Private messages from more made-up nicks than the page limit: the pages
// stop at the limit, and what the nicks without a page say still shows, on
// the status page.
TEST_F(QuizTest, AFloodOfNewPrivateTalkersStopsAtThePageLimit)
{
    std::string burst;
    // Twenty more senders than the limit allows pages for.
    const int talkers = TEventRouter::MaxPrivatePages + 20;
    for (int i = 0; i < talkers; ++i)
        burst += ":spam" + std::to_string(i) + "!s@h PRIVMSG me :buy " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(peer->write(burst));
    sync();
    int privatePages = 0;
    // Only pages of the made-up "spam" nicks are counted; Status and any other page are left out.
    for (const TChannel* page : ChannelPages(control->PageControl()))
        privatePages += page->ChannelName().starts_with("spam") ? 1 : 0;
    EXPECT_EQ(privatePages, TEventRouter::MaxPrivatePages);
    const std::vector<std::string> status = paneLines(*control->StatusPage());
    ASSERT_FALSE(status.empty());
    const std::string last = std::to_string(talkers - 1);
    // The last sender had no page, so its message must be the status page's last line.
    EXPECT_EQ(status.back(), "[t] <spam" + last + "> {white}buy " + last + "{text}");
    EXPECT_TRUE(engine().IsConnected());
}

// --- Notify results ---------------------------------------------------------

// While the box is open the chat goes on: a channel message shows on its
// page, and a further result joins the open box instead of opening another.
TEST_F(ScriptedControlTest, NotifyBoxKeepsTheChatFlowingAndNeverStacks)
{
    ASSERT_NO_FATAL_FAILURE(start("me"));
    ASSERT_NO_FATAL_FAILURE(toSession());
    joined("#chat");

    // state 0 waits for the box, 1 means the three further lines were sent, 2 means everything was
    // recorded and the box was closed.
    struct Seen {
        int state = 0;
        QString firstText;
        QString laterText;
        Lines chatWhileOpen;
        int boxesOpen = 0;
    } seen;
    // Polls every 10 ms while the box is open and acts from inside the running event loop.
    QTimer driver;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QMessageBox* box = control->NotifyBox().OpenBox();
        // Past the deadline any open box is closed and polling stops; state then stays below 2 and
        // the check after sync fails instead of the test hanging.
        if (std::chrono::steady_clock::now() > deadline) {
            if (box)
                box->done(QMessageBox::Ok);
            driver.stop();
            return;
        }
        // The first visible box holds the first 303 result; a channel line, a second 303 result
        // and a PING follow it.
        if (seen.state == 0 && box && box->isVisible()) {
            seen.firstText = box->text();
            send(":bob!b@h PRIVMSG #chat :while the box is open");
            send(":irc.x.net 303 me :carol");
            send("PING :inside");
            seen.state = 1;
        } else if (seen.state == 1 && std::find(quotes.begin(), quotes.end(), "PING :inside") != quotes.end()) {
            driver.stop();
            if (!box)
                return;
            seen.laterText = box->text();
            seen.chatWhileOpen = paneLines(*page("#chat"));
            // Counting every message box under the control shows that the second result did not
            // open another.
            seen.boxesOpen = int(control->findChildren<QMessageBox*>().size());
            seen.state = 2;
            // Clicking Ok closes the box; OpenBox is expected to be null afterwards.
            box->button(QMessageBox::Ok)->click();
        }
    });
    driver.start(10);
    // A 303 (ISON) reply naming bob and alice opens the box; carol's later result is appended on a
    // new line.
    send(":irc.x.net 303 me :bob alice");
    ASSERT_NO_FATAL_FAILURE(sync());

    EXPECT_EQ(seen.state, 2);
    EXPECT_EQ(seen.firstText, "bob alice");
    EXPECT_EQ(seen.laterText, "bob alice\ncarol");
    ASSERT_FALSE(seen.chatWhileOpen.empty());
    EXPECT_EQ(seen.chatWhileOpen.back(), "[t] <bob> {white}while the box is open{text}");
    EXPECT_EQ(seen.boxesOpen, 1);
    EXPECT_EQ(control->NotifyBox().OpenBox(), nullptr);
    EXPECT_TRUE(engine().IsConnected());
}

// --- Hostile lines ------------------------------------------------------------

// Lines built from every command the chat shows, with parameters that are
// empty, huge, full of separators, control codes and high bytes.  None may
// crash a handler or cost the connection; the chat still shows what comes
// after them.
TEST_F(ScriptedControlTest, HostileLinesNeverCostTheConnection)
{
    ASSERT_NO_FATAL_FAILURE(start("me"));
    ASSERT_NO_FATAL_FAILURE(toSession());
    joined("#chat");
    // A fixed seed makes every run produce the same lines.
    std::mt19937 random(20240611);
    const auto pick = [&](std::initializer_list<std::string> items) {
        return *(items.begin() + long(random() % items.size()));
    };
    // Token kinds: empty, one letter repeated 300 to 599 times, separators, a CTCP start byte
    // followed by a control byte, two bytes from 0x80 to 0xFE, names the control knows, an ORV
    // command, or a signed decimal.
    const auto token = [&] {
        switch (random() % 8) {
        case 0:
            return std::string();
        case 1:
            return std::string(300 + random() % 300, char('a' + random() % 26));
        case 2:
            return pick({":", "::", "#", "@", "+", "@+", ",", ",,", "!", "!@"});
        case 3:
            return std::string{char(0x01), char(0x02 + random() % 30)};
        case 4:
            return std::string{char(0x80 + random() % 0x7F), char(0x80 + random() % 0x7F)};
        case 5:
            return pick({"#chat", "#gone", "me", "bob", "Status", "Channel"});
        case 6:
            return "ORV " + std::to_string(random() % 1000) + " " + std::to_string(random() % 100);
        default:
            return std::to_string(int(random()));
        }
    };
    const auto nick = [&] { return pick({"bob", "alice", "me", "x", "", "!", "@op"}); };
    // 20 writes of 100 lines each, with a sync after each write.
    for (int batch = 0; batch < 20; ++batch) {
        std::string burst;
        for (int i = 0; i < 100; ++i) {
            const std::string command = pick({"PRIVMSG", "NOTICE", "JOIN", "PART", "QUIT", "NICK", "MODE", "TOPIC",
                                              "353", "366", "322", "321", "332", "311", "318", "372", "433"});
            // Each line has a prefix whose nick may be empty, the command, two middle tokens and a
            // trailing part made of two more tokens.
            burst += ":" + nick() + "!u@h " + command + " " + token() + " " + token() + " :" + token() + " " +
                     token() + "\r\n";
        }
        ASSERT_TRUE(peer->write(burst));
        ASSERT_NO_FATAL_FAILURE(sync());
    }
    // A normal line after all the hostile ones shows that the connection still delivers to #chat.
    send(":bob!b@h PRIVMSG #chat :the end");
    sync();
    EXPECT_TRUE(engine().IsConnected());
    ASSERT_NE(page("#chat"), nullptr);
    EXPECT_EQ(paneLines(*page("#chat")).back(), "[t] <bob> {white}the end{text}");
}

} // namespace
} // namespace orv::test
