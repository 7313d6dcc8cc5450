/*
 * Installs a callback on each engine event and turns each event into a page change. Each callback
 * copies the engine's views into owned strings and calls the matching IRCClient handler inside
 * RunGuarded. Handlers find their page by name through FChannels, walk every channel page of
 * FPageControl (quits and nick changes), or fall back to the status page or the selected page. The
 * router holds only references from Parts, so Bind must follow construction, and the engine must
 * not fire these callbacks once the router is gone.
 */
#include "control/EventRouter.h"

#include "control/NotifyBox.h"
#include "control/PageControl.h"
#include "control/QuizCommand.h"
#include "irc/ambrel.h"
#include "views/IgnoreList.h"
#include "views/Palette.h"
#include "views/channel.h"
#include "views/channelControl.h"
#include "views/channellist.h"
#include "views/quizpanel.h"

#include <QTabWidget>

#include <vector>

namespace orv {

namespace {

// What the engine calls a notice from the server itself.
constexpr std::string_view ServerNoticeName = "server";
// The engine's last reply of a names listing.
constexpr std::string_view EndOfNames = "End of /Names";
// The heading of a channel listing, which the engine reports like a channel.
constexpr std::string_view ListHeading = "Channel";

// Splits at every separator and keeps empty pieces: "a,,b" gives "a", "", "b"; "a," gives "a", "";
// an empty text gives one empty word. The loop runs while start <= size, so a trailing separator
// still yields its empty last piece.
std::vector<std::string> Words(const std::string& text, std::string_view separators)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Names as the engine hands them on: separated by commas (or blanks), each
// with "@" for an operator or "+" for a voiced user in front.  Only the
// first character tells the kind.
void AddNames(TChannel& page, const std::string& commaNicks)
{
    // For example "@alice,+bob carol" adds alice as kind 1, bob as kind 2 and carol as kind 0,
    // with the prefix stripped from the first two.
    for (const std::string& item : Words(commaNicks, ", ")) {
        // Separators in a row, or one at the end, leave nothing between
        // them: no nick, so no entry.
        if (item.empty())
            continue;
        const int kind = item.front() == '@' ? 1 : item.front() == '+' ? 2 : 0;
        page.AddNick(kind == 0 ? item : item.substr(1), kind);
    }
}

// The engine's texts are views that end with its event; the chat's
// handlers keep what they show, so they are handed strings of their own.
std::string Own(std::string_view text)
{
    return std::string(text);
}

// Callers pass only "+o", "-o", "+v" or "-v", so the final branch is reached by "-v" alone.
void ApplyUserMode(TChannel& page, std::string_view flags, const std::string& target)
{
    if (flags == "+o")
        page.SetOp(target);
    else if (flags == "-o")
        page.ClearOp(target);
    else if (flags == "+v")
        page.SetVoice(target);
    else
        page.ClearVoice(target);
}

} // namespace

// Only references are kept, so every object named in Parts must outlive the router.
TEventRouter::TEventRouter(const Parts& parts)
    : FEngine(parts.Engine), FChannels(parts.Channels), FPageControl(parts.PageControl),
      FIgnoreList(parts.IgnoreList), FChannelListPage(parts.ChannelListPage), FNotifyBox(parts.NotifyBox),
      FOwner(parts.Owner)
{
}

void TEventRouter::Bind()
{
    using Text = std::string_view;
    TAmbrel& e = FEngine;
    // Each callback captures this and drops the engine's leading object pointer and the arguments
    // its handler does not use; the handlers run at once, so capturing by reference inside
    // RunGuarded is enough.
    e.OnMessageChannel = [this](TObject*, Text channel, Text content, Text nick, Text, Text) {
        RunGuarded("message", [&] { IRCClientMessageChannel(Own(channel), Own(content), Own(nick)); });
    };
    e.OnMessagePrivate = [this](TObject*, Text nick, Text, Text, Text content) {
        RunGuarded("private message", [&] { IRCClientMessagePrivate(Own(nick), Own(content)); });
    };
    e.OnMessageAction = [this](TObject*, Text nick, Text content, Text destination) {
        RunGuarded("action", [&] { IRCClientMessageAction(Own(nick), Own(content), Own(destination)); });
    };
    e.OnMessageNotice = [this](TObject*, Text nick, Text content) {
        RunGuarded("notice", [&] { IRCClientMessageNotice(Own(nick), Own(content)); });
    };
    e.OnUserJoin = [this](TObject*, Text nick, Text, Text channel) {
        RunGuarded("join", [&] { IRCClientUserJoin(Own(nick), Own(channel)); });
    };
    e.OnUserPart = [this](TObject*, Text nick, Text, Text channel, Text) {
        RunGuarded("part", [&] { IRCClientUserPart(Own(nick), Own(channel)); });
    };
    e.OnUserQuit = [this](TObject*, Text nick, Text, Text, Text reason) {
        RunGuarded("quit", [&] { IRCClientUserQuit(Own(nick), Own(reason)); });
    };
    e.OnUserNickChange = [this](TObject*, Text oldNick, Text newNick) {
        RunGuarded("nick change", [&] { IRCClientUserNickChange(Own(oldNick), Own(newNick)); });
    };
    e.OnUserTopic = [this](TObject*, Text channel, Text nick, Text topic) {
        RunGuarded("topic", [&] { IRCClientUserTopic(Own(channel), Own(nick), Own(topic)); });
    };
    e.OnUserCtcp = [this](TObject*, Text, Text command, Text) {
        RunGuarded("ctcp", [&] { IRCClientUserCtcp(Own(command)); });
    };
    e.OnIRCMotd = [this](TObject*, Text line, bool end) {
        RunGuarded("motd", [&] { IRCClientIRCMotd(Own(line), end); });
    };
    e.OnIRCList = [this](TObject*, Text channel, Text topic, int users, bool end) {
        RunGuarded("list", [&] { IRCClientIRCList(Own(channel), Own(topic), users, end); });
    };
    e.OnIRCNames = [this](TObject*, Text nicks, Text channel, bool) {
        RunGuarded("names", [&] { IRCClientIRCNames(Own(nicks), Own(channel)); });
    };
    e.OnIRCMode = [this](TObject*, Text nick, Text destination, Text mode, Text parameter) {
        RunGuarded("mode", [&] { IRCClientIRCMode(Own(nick), Own(destination), Own(mode), Own(parameter)); });
    };
    e.OnIRCNotify = [this](TObject*, Text users) { RunGuarded("notify", [&] { IRCClientIRCNotify(Own(users)); }); };
    e.OnIRCWhois = [this](TObject*, Text info, bool end) {
        RunGuarded("whois", [&] { IRCClientIRCWhois(Own(info), end); });
    };
    // Every line the server sends is quoted here; the chat shows none of
    // them as they are.
    e.OnServerQuote = [](TObject*, Text) {};
}

// --- Pages --------------------------------------------------------------------

TChannel* TEventRouter::StatusPage() const
{
    return FChannels.FindChannel(StatusPageName);
}

TChannel* TEventRouter::SelectedPage() const
{
    return AsChannelPage(FPageControl.currentWidget());
}

TQuizzPanel* TEventRouter::FindQuizPage(int quizNumber) const
{
    // A linear scan in tab order, so with duplicate quiz numbers the earliest tab wins.
    for (int i = 0; i < FPageControl.count(); ++i)
        if (TQuizzPanel* page = AsQuizPage(FPageControl.widget(i)); page && page->QuizId == quizNumber)
            return page;
    return nullptr;
}

void TEventRouter::StatusLine(const std::string& text, std::uint32_t color, bool withTime) const
{
    if (TChannel* status = StatusPage())
        status->AddLine(text, color, withTime);
}

void TEventRouter::Separator(TChannel& page)
{
    // A grey "-" line without a timestamp closes a block such as a notice, a mode echo, an MOTD or
    // a whois.
    page.AddLine("-", clGrey, false);
}

// --- Messages -----------------------------------------------------------------

void TEventRouter::IRCClientMessageChannel(const std::string& channelName, const std::string& content,
                                           const std::string& nickname)
{
    // The ignore check comes first, so an ignored nick's message is dropped even when its channel
    // page exists.
    if (FIgnoreList.IsIgnored(nickname))
        return;
    if (TChannel* page = FChannels.FindChannel(channelName))
        page->AddMessage(nickname, content, NickColor, TextColor, true);
}

void TEventRouter::IRCClientMessagePrivate(const std::string& nickname, const std::string& content)
{
    // Checked before any lookup, so an ignored nick can never open a private page.
    if (FIgnoreList.IsIgnored(nickname))
        return;
    // Fallback order: the nick's own page, then a new page while fewer than MaxPrivatePages exist,
    // then the status page; with no status page the message is dropped. With 100 private pages
    // open, a new nick's message lands on the status page.
    TChannel* page = FChannels.FindChannel(nickname);
    if (!page && PrivatePageCount() < MaxPrivatePages)
        page = NewPrivatePage(nickname);
    if (!page)
        page = StatusPage();
    if (page)
        page->AddMessage(nickname, content, NickColor, TextColor, true);
}

// The channel pages that are neither the status page nor a channel's.
int TEventRouter::PrivatePageCount() const
{
    int count = 0;
    for (const TChannel* page : ChannelPages(FPageControl))
        count += page->ChannelName() != StatusPageName && !page->ChannelName().starts_with('#') ? 1 : 0;
    return count;
}

// A new page starts out as the one being looked at.  This one opens behind
// the selected page, so it is not: its tab turns red with the message that
// opened it, or a new private conversation would go unnoticed.
TChannel* TEventRouter::NewPrivatePage(const std::string& nickname)
{
    TChannel* page = FChannels.NewChannel(nickname);
    // When the selected tab is a quiz page or the channel list, SelectedPage is null and the new
    // page is always marked inactive.
    if (page != SelectedPage())
        page->SetActive(false);
    return page;
}

void TEventRouter::IRCClientMessageAction(const std::string& nickName, const std::string& content,
                                          const std::string& destination)
{
    if (FIgnoreList.IsIgnored(nickName))
        return;
    if (TChannel* page = FChannels.FindChannel(destination))
        page->AddLine("* " + nickName + " " + content, clPurple, true);
}

void TEventRouter::IRCClientMessageNotice(std::string nickName, const std::string& content)
{
    // The substitution happens before the ignore check, so ignoring the server host also silences
    // the server's own notices.
    if (nickName == ServerNoticeName)
        nickName = FEngine.IrcOptions().ServerHost;
    if (FIgnoreList.IsIgnored(nickName))
        return;
    // Notices follow the user's view; when the selected tab is not a channel page, the notice is
    // shown nowhere.
    if (TChannel* page = SelectedPage()) {
        page->AddLine("-" + nickName + "- " + content, clRed, true);
        Separator(*page);
    }
}

// --- Channel members ----------------------------------------------------------

void TEventRouter::IRCClientUserJoin(const std::string& nickname, const std::string& channelName)
{
    if (TChannel* page = FChannels.FindChannel(channelName))
        page->UserJoined(nickname);
}

void TEventRouter::IRCClientUserPart(const std::string& nickname, const std::string& channelName)
{
    if (TChannel* page = FChannels.FindChannel(channelName))
        page->UserParted(nickname);
}

void TEventRouter::IRCClientUserQuit(const std::string& nickname, const std::string& reason)
{
    // Every channel page is handed the quit, since a quit names no channel.
    for (TChannel* page : ChannelPages(FPageControl))
        page->UserQuit(nickname, reason);
}

void TEventRouter::IRCClientUserNickChange(const std::string& oldNick, const std::string& newNick)
{
    for (TChannel* page : ChannelPages(FPageControl))
        page->RenameNick(oldNick, newNick);
}

void TEventRouter::IRCClientUserTopic(const std::string& channelName, const std::string& nickname,
                                      const std::string& topic)
{
    if (TChannel* page = FChannels.FindChannel(channelName))
        page->ShowTopic(topic, nickname);
}

void TEventRouter::IRCClientIRCNames(const std::string& commaNicks, const std::string& channelName)
{
    TChannel* page = FChannels.FindChannel(channelName);
    // The end marker must match the whole text; with no page for the channel, the names are
    // dropped.
    if (!page || commaNicks == EndOfNames)
        return;
    AddNames(*page, commaNicks);
}

// The flags of a change decide by their first two characters alone, so
// "+ov" makes every target an operator.
void TEventRouter::IRCClientIRCMode(const std::string& nickname, const std::string& destination,
                                    const std::string& mode, const std::string& parameter)
{
    TChannel* page = FChannels.FindChannel(destination);
    // Only changes made by our own nick are echoed, on whatever page is selected, even when the
    // destination has no page.
    TChannel* selected = nickname == FEngine.IrcOptions().MyNick ? SelectedPage() : nullptr;
    if (selected) {
        selected->AddLine("* " + nickname + " sets mode " + mode, clAmber, true);
        Separator(*selected);
    }
    // The parameter carries the flags and the mode argument carries the space-separated targets:
    // parameter "+o" with mode "alice bob" makes both operators and then shows "x sets mode +o to
    // alice bob".
    const std::string_view flags = std::string_view(parameter).substr(0, 2);
    // Any other flags, such as channel modes, end here and touch no nick list.
    if (flags != "+o" && flags != "-o" && flags != "+v" && flags != "-v")
        return;
    if (!page)
        return;
    for (const std::string& target : Words(mode, " "))
        if (!target.empty())
            ApplyUserMode(*page, flags, target);
    page->AddLine(nickname + " sets mode " + parameter + " to " + mode, clAmber, true);
}

// --- Server replies -----------------------------------------------------------

void TEventRouter::IRCClientIRCMotd(const std::string& line, bool endOfMotd)
{
    TChannel* status = StatusPage();
    if (!status)
        return;
    // The line that comes with the end marker is not shown; only the separator is.
    if (endOfMotd)
        Separator(*status);
    else
        status->AddLine(line, TextColor, false);
}

void TEventRouter::IRCClientIRCWhois(const std::string& info, bool endOfWhois)
{
    TChannel* status = StatusPage();
    if (!status)
        return;
    // Unlike the MOTD, the last whois line is shown before its separator.
    status->AddLine("- " + info, TextColor, false);
    if (endOfWhois)
        Separator(*status);
}

void TEventRouter::IRCClientIRCList(const std::string& channelName, const std::string& topic, int users,
                                    bool endOfList)
{
    // The end of a listing adds nothing, not even a separator.
    if (endOfList)
        return;
    // When the listed channel has a page, that page also gets a summary line, such as "* Talking
    // in #x, topic | 12 users in channel".
    if (TChannel* page = FChannels.FindChannel(channelName))
        page->AddLine("* Talking in " + channelName + ", " + topic + " | " + std::to_string(users) +
                          " users in channel",
                      TextColor, true);
    // The heading row may still reach a page named after it above, but it never enters the channel
    // list.
    if (channelName == ListHeading)
        return;
    FChannelListPage.AddChannel(channelName, topic, users);
}

void TEventRouter::IRCClientIRCNotify(const std::string& notifyUsers)
{
    FNotifyBox.Show(notifyUsers);
}

// --- Quiz commands ------------------------------------------------------------

// Any user may push a quiz, to a channel or privately.  Every command is
// traced on the status page; one whose numbers are not decimal numbers
// stops there, before anything is made of it.
void TEventRouter::IRCClientUserCtcp(const std::string& command)
{
    // CTCP commands that are not quiz commands are dropped without a trace line; quiz commands
    // with other codes are traced and nothing more.
    const std::optional<TQuizCommand> quiz = TQuizCommand::Parse(command);
    if (!quiz)
        return;
    StatusLine(quiz->TraceLine(), clYellow, false);
    if (quiz->Code() == TQuizCommand::NewQuiz)
        NewQuiz(*quiz);
    else if (quiz->Code() == TQuizCommand::Question)
        AddQuestion(*quiz);
    else if (quiz->Code() == TQuizCommand::Answer)
        AddAnswer(*quiz);
}

void TEventRouter::NewQuiz(const TQuizCommand& command)
{
    const std::optional<int> number = command.QuizNumber();
    // Without a quiz number, or at MaxQuizPages quiz pages, the command ends after its trace line.
    // A repeated number opens a second page, which FindQuizPage never finds while the first
    // exists.
    if (!number || QuizPageCount(FPageControl) >= MaxQuizPages)
        return;
    // The page is parented to FOwner and not to the tab control, and it is given the engine,
    // presumably so that it can send replies through it.
    auto* page = new TQuizzPanel(&FOwner);
    page->QuizId = *number;
    page->Engine = &FEngine;
    FPageControl.addTab(page, TabCaption(command.Data()));
    FPageControl.setCurrentWidget(page);
}

void TEventRouter::AddQuestion(const TQuizCommand& command) const
{
    const std::optional<int> quiz = command.QuizNumber();
    // A missing quiz number, an unknown quiz or a missing question number drops the question
    // silently.
    TQuizzPanel* page = quiz ? FindQuizPage(*quiz) : nullptr;
    const std::optional<int> question = command.QuestionNumber();
    if (page && question)
        page->AddQuestion(command.QuestionText(), *question);
}

void TEventRouter::AddAnswer(const TQuizCommand& command) const
{
    const std::optional<int> quiz = command.QuizNumber();
    TQuizzPanel* page = quiz ? FindQuizPage(*quiz) : nullptr;
    const std::optional<int> question = command.QuestionNumber();
    const std::optional<int> answer = command.AnswerNumber();
    if (page && question && answer)
        page->AddAnswer(command.AnswerText(), *question, *answer);
}

} // namespace orv
