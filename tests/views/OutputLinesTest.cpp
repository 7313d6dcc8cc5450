// What the pages print: every line template with its colours and time
// stamp, the line cap, unread marking, and text kept as plain text.
#include "ViewsTestKit.h"

#include "platform/LongTimeFormat.h"
#include "views/LineFormat.h"

#include <QApplication>
#include <QDateTime>
#include <QScrollBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace orv::test {
namespace {

// Each test builds a fresh PageFixture and gets one channel page, "#chat", from the fixture's
// registry.
class OutputLines : public ::testing::Test {
protected:
    OutputLines() : page(*fixture.registry.NewChannel("#chat")) {}

    TMessagePane& pane() { return *page.MessagePane(); }

    PageFixture fixture;
    // This is a reference to the page the registry created. It works only because fixture is
    // declared above it, and members are built in declaration order.
    TChannel& page;
};

// "[hh:mm] " for the local time now; the minute may turn while a line is
// written, so both the minute before and after count.
bool IsStampOfNow(const std::string& stamp, const QTime& before, const QTime& after)
{
    // This builds the eight-character stamp expected for a time. For example, 09:05 gives "[09:05]
    // ".
    const auto of = [](const QTime& t) { return "[" + t.toString("hh:mm").toStdString() + "] "; };
    return stamp == of(before) || stamp == of(after);
}

TEST_F(OutputLines, EveryTemplateHasItsTextColourAndStamp)
{
    // The quit case below acts on bob, so bob is put on the page's nick list before any case runs.
    page.AddNick("bob", 2);
    struct Case {
        const char* what;
        std::function<void()> print;
        std::string text;
        TColor color;
        bool stamped;
    };
    // Each case prints one line and gives the single run expected for it. Stamped lines are
    // checked as stamp plus text, the others as whole text. A topic with a setter is green and
    // stamped; without one it is plain and unstamped. An empty quit reason still prints its
    // parentheses.
    const Case cases[] = {
        {"topic change", [&] { page.ShowTopic("news", "ann"); }, "* ann changes topic to 'news'", clGreen, true},
        {"topic is", [&] { page.ShowTopic("news", ""); }, "* Topic is 'news'", TextColor, false},
        {"join", [&] { page.UserJoined("cid"); }, "*** cid joined #chat", TextColor, true},
        {"part", [&] { page.UserParted("cid"); }, "*** cid left #chat", TextColor, true},
        {"quit with empty reason", [&] { page.UserQuit("bob", ""); }, "*** bob quit IRC (  )", TextColor, true},
        {"nick change", [&] { page.AddNick("dan", 0); page.RenameNick("dan", "don"); }, "* dan is now known as don",
         TextColor, true},
        {"plain line", [&] { page.AddLine("- Not connected", clGrey, false); }, "- Not connected", clGrey, false},
    };
    for (const Case& c : cases) {
        // Taking the time on both sides of the print bounds the minute that the stamp can show.
        const QTime before = QTime::currentTime();
        c.print();
        const QTime after = QTime::currentTime();
        // The pane's last line is the one just printed. One run means the stamp and the text share
        // one colour and style 0.
        const std::vector<TextRun> runs = RunsOfLine(pane(), pane().LineCount() - 1);
        ASSERT_EQ(runs.size(), 1u) << c.what;
        EXPECT_EQ(runs[0].Color, c.color) << c.what;
        EXPECT_EQ(runs[0].Style, 0) << c.what;
        const std::string line = runs[0].Text;
        if (c.stamped) {
            // The stamp takes the first eight characters, so the line's text starts at index 8.
            ASSERT_GE(line.size(), 8u) << c.what;
            EXPECT_TRUE(IsStampOfNow(line.substr(0, 8), before, after)) << c.what << ": " << line;
            EXPECT_EQ(line.substr(8), c.text) << c.what;
        } else {
            EXPECT_EQ(line, c.text) << c.what;
        }
    }
}

TEST_F(OutputLines, MessageHasNickAndTextInTheirOwnColours)
{
    // The text's markup stays literal: "<b>" shows as written and does not make a bold run.
    page.AddMessage("ann", "hi <b>there</b>", NickColor, clGrey, false);
    page.AddMessage("bob", "", NickColor, TextColor, false);
    EXPECT_EQ(RunsOfLine(pane(), 0), (std::vector<TextRun>{{"<ann> ", NickColor, 0}, {"hi <b>there</b>", clGrey, 0}}));
    // An empty text still makes a line: the nick part alone.
    EXPECT_EQ(LineText(pane(), 1), "<bob> ");
    EXPECT_EQ(pane().LineCount(), 2);
}

TEST_F(OutputLines, TimeStampFixesTheProcessWideFormat)
{
    // After this, a TimeStamp(false) call gives an empty stamp, and the process-wide format reads
    // "hh:mm", not the "hh:nn:ss" just set.
    SetLongTimeFormat("hh:nn:ss");
    EXPECT_EQ(TChannel::TimeStamp(false), "");
    EXPECT_EQ(LongTimeFormat(), "hh:mm");
    const std::string stamp = TChannel::TimeStamp(true);
    // The pattern accepts hours 00 to 23 and minutes 00 to 59, inside brackets and followed by one
    // space.
    EXPECT_TRUE(QRegularExpression("^\\[([01]\\d|2[0-3]):[0-5]\\d\\] $").match(QString::fromStdString(stamp)).hasMatch())
        << stamp;
}

TEST_F(OutputLines, PaneKeepsAtMost401LinesDroppingTheOldest)
{
    // These 401 lines fill the pane exactly to its cap.
    for (int i = 0; i < 401; ++i)
        page.AddLine("line " + std::to_string(i), TextColor, false);
    ASSERT_EQ(pane().LineCount(), 401);
    page.AddMessage("ann", "newest", NickColor, TextColor, false);
    EXPECT_EQ(pane().LineCount(), 401);
    EXPECT_EQ(LineText(pane(), 0), "line 1");
    EXPECT_EQ(LastLine(pane()), "<ann> newest");
}

TEST_F(OutputLines, NewLinesLeaveTheCaretAtTheEndAndScrollIntoViewOnShownAndHiddenPages)
{
    // This second page stays behind the current one, so its caret and scrolling are checked while
    // it is hidden.
    TChannel& behind = *fixture.registry.NewChannel("alice");
    fixture.pages.setCurrentWidget(&page);
    fixture.owner.show();
    QApplication::processEvents();
    // Two hundred lines on each page overflow the 700 by 500 window, so the scroll bars must move
    // away from the top.
    for (int i = 0; i < 200; ++i) {
        page.AddLine("line " + std::to_string(i), TextColor, true);
        behind.AddMessage("alice", "line " + std::to_string(i), NickColor, TextColor, true);
    }
    // A selection the user left is cleared by the next line.
    QTextCursor selection = pane().textCursor();
    // This selects positions 3 to 9, leaving a selection that the next line must clear.
    selection.setPosition(3);
    selection.setPosition(9, QTextCursor::KeepAnchor);
    pane().setTextCursor(selection);
    page.AddMessage("ann", "last", NickColor, TextColor, false);
    EXPECT_FALSE(pane().textCursor().hasSelection());
    EXPECT_TRUE(pane().textCursor().atEnd());

    const auto showsTheEnd = [](TMessagePane& shown) {
        // The end counts as shown when the pane has scrolled off the top and the caret's rectangle
        // lies inside the viewport.
        return shown.verticalScrollBar()->value() > 0 && shown.viewport()->rect().contains(shown.cursorRect());
    };
    QApplication::processEvents();
    EXPECT_TRUE(showsTheEnd(pane()));
    // The hidden page is only checked for its caret here; its scrolling is checked after it
    // becomes current and events have run.
    EXPECT_TRUE(behind.MessagePane()->textCursor().atEnd());
    fixture.pages.setCurrentWidget(&behind);
    QApplication::processEvents();
    EXPECT_TRUE(showsTheEnd(*behind.MessagePane()));
}

TEST_F(OutputLines, LineBreaksInsideATextNeverAddLines)
{
    // Server text and typed text can carry CR or Unicode paragraph marks; one
    // call is one line, or the cap could not bound the pane.
    page.AddLine("a\rb\nc", TextColor, false);
    // The literal is split so that "e" is not read as part of the hex escape before it.
    page.AddLine("d\xE2\x80\xA9" "e", TextColor, false);
    // Breaks in a message's nick and text also stay within its one line.
    page.AddMessage("x\ry", "z\nw", NickColor, TextColor, false);
    EXPECT_EQ(pane().LineCount(), 3);
}

TEST_F(OutputLines, OnlyAnInactivePageTurnsUnread)
{
    page.AddLine("seen", TextColor, true);
    EXPECT_FALSE(page.Unread());
    page.SetActive(false);
    page.AddMessage("ann", "while away", NickColor, TextColor, true);
    EXPECT_TRUE(page.Unread());
    page.SetActive(true);
    EXPECT_FALSE(page.Unread());
}

} // namespace
} // namespace orv::test
