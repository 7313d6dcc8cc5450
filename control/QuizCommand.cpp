/*
 * Splits a quiz command into code, quiz number and data by fixed 1-based positions when it is
 * constructed, and reads the question and answer fields later from the kept text through the same
 * Field helper.
 */
#include "control/QuizCommand.h"

#include "irc/AmbrelCommon.h"

namespace orv {

namespace {

constexpr std::string_view Prefix = "ORV";

// Characters first..last (1-based, inclusive) of the text; last 0 means to
// the end.  What lies beyond the end is simply not there.
std::string Field(std::string_view text, std::size_t first, std::size_t last = 0)
{
    if (first > text.size())
        return {};
    // Example: Field("ORV 201 07 03 Which port?", 12, 13) takes two characters from index 11,
    // giving "03"; from 15 to the end it gives "Which port?".
    const std::size_t count = last == 0 ? std::string_view::npos : last - first + 1;
    return std::string(text.substr(first - 1, count));
}

std::optional<int> Number(const std::string& field)
{
    return ParseInt32(field);
}

} // namespace

std::optional<TQuizCommand> TQuizCommand::Parse(std::string_view command)
{
    // Only the first three characters are tested; the separator after them is not.
    if (!command.starts_with(Prefix))
        return std::nullopt;
    return TQuizCommand(command);
}

TQuizCommand::TQuizCommand(std::string_view command)
    : FCommand(command), FCode(Field(command, 5, 7)), FQuiz(Field(command, 9, 10)), FData(Field(command, 12))
{
}

std::string TQuizCommand::TraceLine() const
{
    return "COMMAND: " + FCode + ", SUB: " + FQuiz + ", DATA: " + FData;
}

std::optional<int> TQuizCommand::QuizNumber() const
{
    return Number(FQuiz);
}

std::optional<int> TQuizCommand::QuestionNumber() const
{
    return Number(Field(FCommand, 12, 13));
}

std::optional<int> TQuizCommand::AnswerNumber() const
{
    return Number(Field(FCommand, 15, 16));
}

std::string TQuizCommand::QuestionText() const
{
    return Field(FCommand, 15);
}

std::string TQuizCommand::AnswerText() const
{
    return Field(FCommand, 18);
}

} // namespace orv
