#include "views/quizpanel.h"

#include "views/TextCodec.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orv {

namespace {

// A button caption treats '&' as a shortcut marker; quiz text is plain, so
// every '&' must show as itself.
QString PlainCaption(const std::string& bytes)
{
    return ToDisplay(bytes).replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

// --- TAnswer ----------------------------------------------------------------

TAnswer::TAnswer(const std::string& text, int answerId, QWidget* parent)
    : QRadioButton(PlainCaption(text), parent), FAnswerId(answerId), FText(text)
{
    setFixedHeight(TQuestion::AnswerHeight);
}

// --- TQuestion --------------------------------------------------------------

TQuestion::TQuestion(const std::string& text, int questionId, TAmbrel* engine, QWidget* parent)
    : QFrame(parent), FQuestionId(questionId), FEngine(engine)
{
    // A raised edge tells one question from the next.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(1, 1, 1, 1);
    FLayout->setSpacing(0);
    BuildHeader(text);
    BuildAnswersPanel();
    BuildBottom();
    setFixedHeight(BaseHeight);
}

void TQuestion::BuildHeader(const std::string& text)
{
    FHeader = new QLabel(this);
    FHeader->setTextFormat(Qt::PlainText);
    FHeader->setText(ToDisplay(text));
    // A long question is cut at the panel's edge; the tip shows all of it.
    FHeader->setToolTip(FHeader->text());
    FHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FHeader->setIndent(4);
    QFont bold = FHeader->font();
    bold.setBold(true);
    FHeader->setFont(bold);
    FHeader->setMaximumHeight(20);
    FHeader->setMinimumWidth(0);
    FHeader->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FLayout->addWidget(FHeader);
}

void TQuestion::BuildAnswersPanel()
{
    FAnswersPanel = new QWidget(this);
    FAnswersLayout = new QVBoxLayout(FAnswersPanel);
    FAnswersLayout->setContentsMargins(6, 6, 6, 6);
    FAnswersLayout->setSpacing(0);
    // Answers stack from the top in the order they arrive.
    FAnswersLayout->addStretch(1);
    FLayout->addWidget(FAnswersPanel, 1);
}

void TQuestion::BuildBottom()
{
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(30);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(3, 3, 3, 3);
    row->addStretch(1);
    // The button has no action: no reply to a quiz is defined, and the
    // numbers, the chosen answer and the engine are all at hand for one.
    FAnswerButton = new QPushButton(QStringLiteral("Answer"), bottom);
    row->addWidget(FAnswerButton);
    FLayout->addWidget(bottom);
}

bool TQuestion::AddAnswer(const std::string& text, int answerId)
{
    if (FAnswers.size() >= MaxAnswers)
        return false;
    auto* answer = new TAnswer(text, answerId, FAnswersPanel);
    FAnswersLayout->insertWidget(FAnswersLayout->count() - 1, answer);
    FAnswers.emplace_back(text, answer);
    setFixedHeight(height() + AnswerHeight);
    return true;
}

TAnswer* TQuestion::Chosen() const
{
    for (const auto& [text, answer] : FAnswers)
        if (answer->isChecked())
            return answer;
    return nullptr;
}

// --- TQuizzPanel ------------------------------------------------------------

TQuizzPanel::TQuizzPanel(QWidget* owner) : QWidget(owner)
{
    // Questions stack from the top; a long quiz scrolls instead of being
    // cut off at the bottom of the page.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    FQuestionsLayout = new QVBoxLayout(content);
    FQuestionsLayout->setContentsMargins(0, 0, 0, 0);
    FQuestionsLayout->setSpacing(0);
    FQuestionsLayout->addStretch(1);
    scroll->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

void TQuizzPanel::AddQuestion(const std::string& text, int questionId)
{
    if (FQuestions.size() >= MaxQuestions)
        return;
    auto* question = new TQuestion(text, questionId, Engine, FQuestionsLayout->parentWidget());
    FQuestionsLayout->insertWidget(FQuestionsLayout->count() - 1, question);
    FQuestions.emplace_back(text, question);
}

void TQuizzPanel::AddAnswer(const std::string& text, int questionId, int answerId)
{
    for (const auto& [questionText, question] : FQuestions)
        if (question->QuestionId() == questionId)
            question->AddAnswer(text, answerId);
}

} // namespace orv
