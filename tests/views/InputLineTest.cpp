// The input line's keys: the history behind the arrow keys, Tab completion
// from the page's nick list, Enter handing the line over, and what a pasted
// line break or a refused command leaves behind.
#include "ViewsTestKit.h"

#include "views/nicklist.h"
#include "views/tmyedit.h"

#include <QTest>

#include <gtest/gtest.h>

namespace orv::test {
namespace {

// An input line on its own, recording what it hands over.
class InputHistory : public ::testing::Test {
protected:
    InputHistory()
    {
        edit.SetOnLine([this](TCEdit* sender, const std::string& text) {
            EXPECT_EQ(sender, &edit);
            entered.push_back(text);
            return true;
        });
    }

    void Enter(const QString& text)
    {
        QTest::keyClicks(&edit, text);
        QTest::keyClick(&edit, Qt::Key_Return);
    }
    std::string Shown() const { return FromTyped(edit.text()); }

    TCEdit edit;
    std::vector<std::string> entered;
};

TEST_F(InputHistory, KeepsTheLastTwentyLinesAndWalksThemWithTheArrows)
{
    for (int i = 1; i <= 21; ++i)
        Enter(QString("line %1").arg(i));
    ASSERT_EQ(entered.size(), 21u);
    EXPECT_EQ(entered.back(), "line 21");
    EXPECT_TRUE(edit.text().isEmpty());
    ASSERT_EQ(edit.History().size(), 20u);
    EXPECT_EQ(edit.History().front(), "line 2");

    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(Shown(), "line 21");
    EXPECT_EQ(edit.cursorPosition(), edit.text().size());
    for (int i = 0; i < 19; ++i)
        QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(Shown(), "line 2");
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(Shown(), "line 2");

    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(Shown(), "line 3");
}

TEST_F(InputHistory, DownPastTheNewestClearsEvenTypedText)
{
    Enter("first");
    Enter("/join #a");
    QTest::keyClick(&edit, Qt::Key_Up);
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(Shown(), "first");
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(Shown(), "/join #a");
    QTest::keyClicks(&edit, " typed");
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(edit.HistoryIndex(), 2);
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(Shown(), "/join #a");
}

TEST_F(InputHistory, EmptyLinesEnterTheHistoryAndUpOnAnEmptyHistoryDoesNothing)
{
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_TRUE(edit.History().empty());
    QTest::keyClick(&edit, Qt::Key_Enter);
    ASSERT_EQ(entered, std::vector<std::string>{""});
    EXPECT_EQ(edit.History().size(), 1u);
}

TEST(InputLine, WithoutAHandlerEnterOnlyClears)
{
    TCEdit edit;
    QTest::keyClicks(&edit, "lost");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_TRUE(edit.History().empty());
}

// Enter acts when it goes down: a character typed before Enter comes up
// belongs to the next line.
TEST_F(InputHistory, CharacterTypedWhileEnterIsDownStartsTheNextLine)
{
    QTest::keyClicks(&edit, "hello");
    QTest::keyPress(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_X);
    QTest::keyRelease(&edit, Qt::Key_Return);
    EXPECT_EQ(entered, std::vector<std::string>{"hello"});
    EXPECT_EQ(Shown(), "x");
}

TEST_F(InputHistory, PastedLineBreaksBecomeBlanksSoTheLineStaysOneLine)
{
    const std::string pasted("hi\r\nQUIT\nbye\0x", 14);
    edit.setText(QString::fromStdString(pasted));
    QTest::keyClick(&edit, Qt::Key_Return);
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0], std::string("hi  QUIT bye x"));
}

TEST_F(InputHistory, TypedTextIsHandedOverAsUtf8)
{
    // QTest types ASCII only; other characters arrive as key events that
    // carry their text, as a keyboard layout delivers them.
    for (const QChar c : QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"))
        QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(entered, std::vector<std::string>{"caf\xc3\xa9 \xe2\x82\xac"});
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
}

// Completion on a real page: the page hands its nick list to its input line.
class TabCompletion : public ::testing::Test {
protected:
    TabCompletion() : page(*fixture.registry.NewChannel("#chat")), edit(*page.InputLine())
    {
        page.AddNick("albert", 0);
        page.AddNick("alice", 0);
        page.AddNick("bob", 0);
    }

    void Tab() { QTest::keyClick(&edit, Qt::Key_Tab); }
    std::string Shown() const { return FromTyped(edit.text()); }

    PageFixture fixture;
    TChannel& page;
    TCEdit& edit;
};

TEST_F(TabCompletion, StepsThroughMatchesInListOrderAndStopsBeforeTheEnd)
{
    QTest::keyClicks(&edit, "hi al");
    Tab();
    EXPECT_EQ(Shown(), "hi albert");
    EXPECT_EQ(edit.cursorPosition(), 9);
    EXPECT_FALSE(edit.hasSelectedText());
    Tab();
    EXPECT_EQ(Shown(), "hi alice");
    Tab();
    EXPECT_EQ(Shown(), "hi alice");
}

TEST_F(TabCompletion, FromTheLastEntryTheNextTabStartsAtTheTop)
{
    page.RemoveNick("bob");
    QTest::keyClicks(&edit, "hi al");
    for (const char* expected : {"hi albert", "hi alice", "hi albert", "hi alice"}) {
        Tab();
        EXPECT_EQ(Shown(), expected);
    }
}

TEST_F(TabCompletion, KeyMatchesAnywhereWithoutRegardToCase)
{
    QTest::keyClicks(&edit, "hi LI");
    Tab();
    EXPECT_EQ(Shown(), "hi alice");
}

TEST_F(TabCompletion, WordBeforeTheCaretIsReplacedAndTheRestKept)
{
    page.SetOp("bob");
    QTest::keyClicks(&edit, "B you there?");
    edit.setCursorPosition(1);
    Tab();
    // The bare nick goes in, not the "@" of its caption.
    EXPECT_EQ(Shown(), "bob you there?");
    EXPECT_EQ(edit.cursorPosition(), 3);

    // After the word and one blank the caret still counts as behind it.
    QTest::keyClick(&edit, Qt::Key_End);
    edit.setText("hey alb ");
    Tab();
    EXPECT_EQ(Shown(), "hey albert ");
    EXPECT_EQ(edit.cursorPosition(), 10);
}

TEST_F(TabCompletion, AnotherKeyStartsANewCompletion)
{
    QTest::keyClicks(&edit, "al");
    Tab();
    EXPECT_EQ(Shown(), "albert");
    QTest::keyClicks(&edit, " bo");
    Tab();
    EXPECT_EQ(Shown(), "albert bob");
    QTest::keyClick(&edit, Qt::Key_Shift);
    QTest::keyClicks(&edit, " x");
    Tab();
    EXPECT_EQ(Shown(), "albert bob x");
}

TEST_F(TabCompletion, TabNeverTypesATabNorMovesTheFocus)
{
    fixture.pages.setCurrentWidget(&page);
    fixture.owner.show();
    fixture.owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.owner));
    edit.setFocus();
    ASSERT_TRUE(edit.hasFocus());
    Tab();
    EXPECT_TRUE(edit.text().isEmpty());
    QTest::keyClicks(&edit, "zz");
    Tab();
    QTest::keyClick(&edit, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Shown(), "zz");
    EXPECT_TRUE(edit.hasFocus());
}

} // namespace
} // namespace orv::test
