#pragma once
// A quiz command as a remote party sends it inside a CTCP request:
//
//   ORV 200 07 Title                  a new quiz (number 7)
//   ORV 201 07 03 Which port?         question 3 of quiz 7
//   ORV 202 07 03 02 6667             answer 2 of that question
//
// Fields sit at fixed character positions; the separators between them may
// be any character, and a field past the end of the text is empty.  The
// numbers are only read when asked for, and a field that is not a decimal
// number reads as none, so a malformed command can be told apart before
// anything is done with it.
#include <optional>
#include <string>
#include <string_view>

namespace orv {

class TQuizCommand {
public:
    static constexpr std::string_view NewQuiz = "200";
    static constexpr std::string_view Question = "201";
    static constexpr std::string_view Answer = "202";

    // None unless the text begins with "ORV" exactly.
    static std::optional<TQuizCommand> Parse(std::string_view command);

    const std::string& Code() const { return FCode; }
    // The quiz number as sent (two characters at most).
    const std::string& Quiz() const { return FQuiz; }
    // Everything after the quiz number: the title of a new quiz, the
    // question or answer fields of the others.
    const std::string& Data() const { return FData; }

    // The trace line every quiz command leaves on the status page.
    std::string TraceLine() const;

    std::optional<int> QuizNumber() const;
    std::optional<int> QuestionNumber() const;
    std::optional<int> AnswerNumber() const;
    std::string QuestionText() const;
    std::string AnswerText() const;

private:
    explicit TQuizCommand(std::string_view command);

    std::string FCommand;
    std::string FCode;
    std::string FQuiz;
    std::string FData;
};

} // namespace orv
