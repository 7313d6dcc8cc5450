// The quiz page: question heights, one chosen answer per question, answers
// for missing questions, and an "Answer" button that sends nothing.
#include "irc/ambrel.h"
#include "views/quizpanel.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

// Each test shows a 400 by 600 panel, so layout and mouse clicks act on real geometry.
class QuizPanelTest : public ::testing::Test {
protected:
    QuizPanelTest()
    {
        page.resize(400, 600);
        page.show();
    }

    // Each entry of Questions() pairs the question's text with its widget, and this returns the
    // widget.
    TQuestion& Question(std::size_t index) { return *page.Questions().at(index).second; }

    // Clicks like a user does, so exclusivity is the widgets' doing.
    static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, widget->height() / 2)); }

    TQuizzPanel page;
};

TEST_F(QuizPanelTest, QuestionGrowsByTwentyPixelsPerAnswer)
{
    // A question with no answers is 100 pixels high. Each answer adds 20, so three answers give
    // 100 + 3 × 20 = 160, which is also its minimum height.
    page.AddQuestion("Which port?", 1);
    EXPECT_EQ(Question(0).height(), 100);
    for (int a = 1; a <= 3; ++a)
        page.AddAnswer("port " + std::to_string(a), 1, a);
    EXPECT_EQ(Question(0).height(), 160);
    EXPECT_EQ(Question(0).minimumHeight(), 160);

    // The page lays the question out at that height, answers top-down in
    // arrival order, all inside the question.
    QTest::qWait(0);
    // Once events have run, the answers are listed as text and widget pairs in arrival order, with
    // ids 1 to 3.
    const auto& answers = Question(0).Answers();
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].first, "port " + std::to_string(i + 1));
        EXPECT_EQ(answers[i].second->AnswerId(), int(i + 1));
        EXPECT_TRUE(answers[i].second->isVisible());
        // The answer's rectangle is mapped into the question's coordinates to check that it lies
        // wholly inside the question.
        const QRect inQuestion(answers[i].second->mapTo(&Question(0), QPoint(0, 0)), answers[i].second->size());
        EXPECT_TRUE(Question(0).rect().contains(inQuestion)) << i;
        if (i > 0) {
            EXPECT_GT(answers[i].second->y(), answers[i - 1].second->y());
        }
    }
}

TEST_F(QuizPanelTest, QuestionsStackTopDownInArrivalOrder)
{
    // Question ids need not arrive in order. The first question sits at y 0, and the second at 100
    // + 20 = 120, because the first has one answer.
    page.AddQuestion("first", 2);
    page.AddQuestion("second", 1);
    page.AddAnswer("a", 2, 1);
    QTest::qWait(0);
    ASSERT_EQ(page.Questions().size(), 2u);
    EXPECT_EQ(page.Questions()[0].first, "first");
    EXPECT_EQ(Question(0).QuestionId(), 2);
    EXPECT_EQ(Question(0).mapTo(&page, QPoint(0, 0)).y(), 0);
    EXPECT_EQ(Question(1).mapTo(&page, QPoint(0, 0)).y(), 120);
}

TEST_F(QuizPanelTest, ChoosingAnAnswerClearsOnlyItsOwnQuestion)
{
    // Both questions use answer ids 1 to 3, so exclusivity must be per question and not per id.
    for (int q = 1; q <= 2; ++q) {
        page.AddQuestion("question " + std::to_string(q), q);
        for (int a = 1; a <= 3; ++a)
            page.AddAnswer("answer " + std::to_string(a), q, a);
    }
    QTest::qWait(0);
    EXPECT_EQ(Question(0).Chosen(), nullptr);
    EXPECT_EQ(Question(1).Chosen(), nullptr);

    // Choosing in question 1 first shows that a later click in question 0 leaves question 1's
    // choice checked.
    Click(Question(1).Answers()[2].second);
    Click(Question(0).Answers()[0].second);
    EXPECT_EQ(Question(0).Chosen(), Question(0).Answers()[0].second);

    // Clicking a second answer of the same question unchecks the first one.
    Click(Question(0).Answers()[1].second);
    EXPECT_EQ(Question(0).Chosen(), Question(0).Answers()[1].second);
    EXPECT_FALSE(Question(0).Answers()[0].second->isChecked());
    EXPECT_EQ(Question(1).Chosen(), Question(1).Answers()[2].second);
}

TEST_F(QuizPanelTest, AnswersGoToEveryQuestionWithTheNumberAndNowhereElse)
{
    // Two questions share id 2. An answer for id 2 goes to both of them, and an answer for id 5
    // goes to none, so the first question stays at 100 pixels.
    page.AddQuestion("one", 1);
    page.AddQuestion("two", 2);
    page.AddQuestion("two again", 2);
    page.AddAnswer("lost", 5, 1);
    page.AddAnswer("shared", 2, 7);

    EXPECT_TRUE(Question(0).Answers().empty());
    EXPECT_EQ(Question(0).height(), 100);
    for (std::size_t i : {1u, 2u}) {
        ASSERT_EQ(Question(i).Answers().size(), 1u);
        EXPECT_EQ(Question(i).Answers()[0].second->AnswerId(), 7);
        EXPECT_EQ(Question(i).height(), 120);
    }
}

TEST_F(QuizPanelTest, RemoteTextIsShownAsPlainTextInItsEncoding)
{
    // Windows-1252 where the bytes are not UTF-8, per string.
    page.AddQuestion("Caf\xe9?", 2);
    // These bytes are valid UTF-8 and are decoded that way; both strings end up as the same shown
    // word.
    page.AddAnswer("caf\xc3\xa9", 2, 1);
    EXPECT_EQ(Question(0).Header()->text(), QString::fromUtf8("Caf\xc3\xa9?"));
    EXPECT_EQ(Question(0).Answers()[0].second->text(), QString::fromUtf8("caf\xc3\xa9"));


    const std::string markup = "<b>Tom</b> & Jerry";
    // The header keeps tags and the ampersand as literal plain text.
    page.AddQuestion(markup, 1);
    page.AddAnswer(markup, 1, 1);
    EXPECT_EQ(Question(1).Header()->textFormat(), Qt::PlainText);
    EXPECT_EQ(Question(1).Header()->text(), QString::fromStdString(markup));

    // A button would take the '&' as a shortcut marker and hide it.
    TAnswer& answer = *Question(1).Answers()[0].second;
    // Text() keeps the bytes as given, while the button's own label doubles the ampersand.
    EXPECT_EQ(answer.Text(), markup);
    EXPECT_EQ(answer.text(), QStringLiteral("<b>Tom</b> && Jerry"));
}

TEST_F(QuizPanelTest, FloodsOfQuestionsAndAnswersStopAtTheirBounds)
{
    // The five questions past MaxQuestions are dropped.
    for (std::size_t i = 0; i < TQuizzPanel::MaxQuestions + 5; ++i)
        page.AddQuestion("q", 1);
    EXPECT_EQ(page.Questions().size(), TQuizzPanel::MaxQuestions);

    TQuestion& question = Question(0);
    for (std::size_t i = 0; i < TQuestion::MaxAnswers + 5; ++i)
        EXPECT_EQ(question.AddAnswer("a", 1), i < TQuestion::MaxAnswers);
    EXPECT_EQ(question.Answers().size(), TQuestion::MaxAnswers);
    EXPECT_EQ(question.height(), 100 + 20 * int(TQuestion::MaxAnswers));
}

TEST_F(QuizPanelTest, AnswerButtonChangesAndSendsNothing)
{
    // Each line the engine is offered is recorded, and the hook returns false.
    TAmbrel engine;
    std::vector<std::string> offered;
    // Every line the engine would send passes this veto first, connected
    // or not.
    engine.BeforeQuote = [&](TObject*, std::string_view line) {
        offered.emplace_back(line);
        return false;
    };
    // The panel hands this engine to each question, which the check below confirms.
    page.Engine = &engine;
    page.AddQuestion("Which port?", 3);
    page.AddAnswer("6667", 3, 1);
    page.AddAnswer("113", 3, 2);
    QTest::qWait(0);
    EXPECT_EQ(Question(0).Engine(), &engine);

    Click(Question(0).Answers()[1].second);
    // Clicking the Answer button offers no line to the engine. It keeps the choice, keeps the
    // height at 100 + 2 × 20 = 140, and leaves the single question in place.
    QTest::mouseClick(Question(0).AnswerButton(), Qt::LeftButton);

    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(Question(0).Chosen(), Question(0).Answers()[1].second);
    EXPECT_EQ(Question(0).height(), 140);
    EXPECT_EQ(page.Questions().size(), 1u);
}

} // namespace
} // namespace orv
