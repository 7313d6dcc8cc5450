#pragma once
// A quiz that a remote party pushes into the chat: one page per quiz, one
// panel per question and one radio button per answer.  Nothing is sent back;
// the page only keeps what a reply would need.
#include <QFrame>
#include <QRadioButton>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orv {

class TAmbrel;

class TAnswer : public QRadioButton {
public:
    TAnswer(const std::string& text, int answerId, QWidget* parent);

    int AnswerId() const { return FAnswerId; }
    const std::string& Text() const { return FText; }

private:
    int FAnswerId;
    std::string FText;
};

class TQuestion : public QFrame {
public:
    using AnswerList = std::vector<std::pair<std::string, TAnswer*>>;

    // Height of a question without answers, and what each answer adds.
    static constexpr int BaseHeight = 100;
    static constexpr int AnswerHeight = 20;
    // A remote party decides how many answers arrive; past this many a
    // question takes no more, so a flood cannot grow the page without bound.
    static constexpr std::size_t MaxAnswers = 100;

    TQuestion(const std::string& text, int questionId, TAmbrel* engine, QWidget* parent);

    // False when the question is full and the answer was dropped.
    bool AddAnswer(const std::string& text, int answerId);

    int QuestionId() const { return FQuestionId; }
    TAmbrel* Engine() const { return FEngine; }
    const AnswerList& Answers() const { return FAnswers; }
    // The checked answer, or null while none is chosen.
    TAnswer* Chosen() const;
    QPushButton* AnswerButton() const { return FAnswerButton; }
    QLabel* Header() const { return FHeader; }

private:
    void BuildHeader(const std::string& text);
    void BuildBottom();
    void BuildAnswersPanel();

    AnswerList FAnswers;
    QVBoxLayout* FLayout = nullptr;
    QWidget* FAnswersPanel = nullptr;
    QVBoxLayout* FAnswersLayout = nullptr;
    QLabel* FHeader = nullptr;
    QPushButton* FAnswerButton = nullptr;
    int FQuestionId;
    TAmbrel* FEngine;
};

class TQuizzPanel : public QWidget {
public:
    using QuestionList = std::vector<std::pair<std::string, TQuestion*>>;

    // Question numbers have two digits, so a quiz has at most 100 distinct
    // questions; repeats of a number add panels too, and this bound keeps a
    // flood of them from growing the page without limit.
    static constexpr std::size_t MaxQuestions = 100;

    explicit TQuizzPanel(QWidget* owner = nullptr);

    void AddQuestion(const std::string& text, int questionId);
    void AddAnswer(const std::string& text, int questionId, int answerId);

    int QuizId = 0;
    TAmbrel* Engine = nullptr;

    const QuestionList& Questions() const { return FQuestions; }

private:
    QuestionList FQuestions;
    QVBoxLayout* FQuestionsLayout = nullptr;
};

} // namespace orv
