// Quiz commands as any user may push them inside CTCP requests, one per
// input line, through the chat control's handler for them into quiz pages.
// Each input gets a fresh set of pages.  The pages stay within their bounds
// and every parsed command reads back fields of the sizes it promises.
#include "control/EventRouter.h"
#include "control/NotifyBox.h"
#include "control/PageControl.h"
#include "control/QuizCommand.h"
#include "irc/ambrel.h"
#include "views/IgnoreList.h"
#include "views/channel.h"
#include "views/channelControl.h"
#include "views/channellist.h"
#include "views/quizpanel.h"

#include "FuzzSupport.h"
#include "QtFuzzSupport.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace orv::fuzz;

namespace {

// An ignore list that ignores nobody: every sender counts as not ignored, and the add and remove
// calls do nothing, so no command can change who gets through.
class NoIgnores : public orv::IIgnoreList {
public:
    bool IsIgnored(const std::string&) const override { return false; }
    void AddIgnore(const std::string&) override {}
    void RemoveIgnore(const std::string&) override {}
};

// Runs the parser alone on each line before the router sees it; a line that does not parse is
// skipped, while one that parses must keep its code to at most 3 bytes, its quiz to at most 2, and
// every number it carries inside -9 to 99.
void CheckParsed(std::string_view line)
{
    const auto quiz = orv::TQuizCommand::Parse(line);
    if (!quiz)
        return;
    ORV_FUZZ_CHECK(quiz->Code().size() <= 3 && quiz->Quiz().size() <= 2);
    for (const auto number : {quiz->QuizNumber(), quiz->QuestionNumber(), quiz->AnswerNumber()})
        ORV_FUZZ_CHECK(!number || (*number >= -9 && *number <= 99));
    // Every text field of the parsed command is read as well, so a field whose bounds are wrong is
    // caught here and not only when the router uses it.
    Touch(quiz->TraceLine());
    Touch(quiz->QuestionText());
    Touch(quiz->AnswerText());
    Touch(quiz->Data());
}

// The chat control's parts that quiz commands reach.
struct Control {
    // Members are built in declaration order, so owner exists before pages and channelList are
    // made with it, and router, built last, gets references to all the parts before it.
    Control()
        : pages(new orv::TPageControl(&owner)),
          channels(pages, &owner, &ignores, &engine),
          channelList(new orv::TChannelList(&owner, pages, &engine)),
          notifyBox(&owner),
          router({engine, channels, *pages, ignores, *channelList, notifyBox, owner})
    {
        // The status page exists before the first command arrives, under the name the router uses
        // for it.
        channels.NewChannel(orv::TEventRouter::StatusPageName)->SetStatusPage(true);
    }

    // Runs once, after all lines: the number of quiz pages, the questions on each quiz page and
    // the answers to each question must stay under their limits; pages that AsQuizPage does not
    // take as quiz pages are skipped.
    void CheckBounds() const
    {
        ORV_FUZZ_CHECK(orv::QuizPageCount(*pages) <= orv::TEventRouter::MaxQuizPages);
        for (int i = 0; i < pages->count(); ++i) {
            const orv::TQuizzPanel* quiz = orv::AsQuizPage(pages->widget(i));
            if (!quiz)
                continue;
            ORV_FUZZ_CHECK(quiz->Questions().size() <= orv::TQuizzPanel::MaxQuestions);
            for (const auto& question : quiz->Questions())
                ORV_FUZZ_CHECK(question.second->Answers().size() <= orv::TQuestion::MaxAnswers);
        }
    }

    orv::TAmbrel engine;
    NoIgnores ignores;
    QWidget owner;
    orv::TPageControl* pages;
    orv::TChannelControl channels;
    orv::TChannelList* channelList;
    orv::TNotifyBox notifyBox;
    orv::TEventRouter router;
};

} // namespace

// Widgets need an application object, so one offscreen application is started once per process,
// before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartOffscreenApplication();
    return 0;
}

// The input is split at '\n' and each piece is one CTCP line; "a\n" gives the single line "a" and
// then stops, while "\n\n" gives two empty lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view commands(reinterpret_cast<const char*>(data), size);
    // Each input gets a fresh control, so quiz pages left by one input cannot count against the
    // limits of the next.
    auto control = std::make_unique<Control>();
    while (!commands.empty()) {
        const auto end = commands.find('\n');
        const std::string line(commands.substr(0, end));
        // Without a newline the rest of the input is the last line and is consumed whole.
        commands.remove_prefix(end == std::string_view::npos ? commands.size() : end + 1);
        CheckParsed(line);
        control->router.IRCClientUserCtcp(line);
    }
    control->CheckBounds();
    return 0;
}
