/*
 * Plays the companion's scripted side of the demonstration through its own IRC engine. The
 * constructor copies the settings into the engine's options and hooks three engine events. Start
 * connects, the end of the message of the day triggers the join, and a names list or a join that
 * shows the guest starts the steps. The steps then run one per timer, StepMs apart, with FStep as
 * the shared cursor into FSteps, and each step's name is printed on standard output.
 */
#include "Companion.h"

#include "platform/EventLoop.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace orv::host {

TCompanion::TCompanion(TSettings settings) : FSettings(std::move(settings)), FEngine(std::make_unique<TAmbrel>())
{
    TIrcOptions& irc = FEngine->IrcOptions();
    irc.ServerHost = FSettings.Host;
    irc.ServerPort = FSettings.Port;
    irc.MyNick = FSettings.Nick;
    irc.UserName = FSettings.Nick;
    irc.UserIdent = FSettings.Nick;
    // The end of the message of the day is taken as the sign that registration is done, so the
    // join is sent only then.
    FEngine->OnIRCMotd = [this](TObject*, std::string_view, bool end) {
        if (end)
            Registered();
    };
    FEngine->OnIRCNames = [this](TObject*, std::string_view nicks, std::string_view channel, bool) {
        NamesArrived(std::string(nicks), std::string(channel));
    };
    FEngine->OnUserJoin = [this](TObject*, std::string_view nick, std::string_view, std::string_view channel) {
        Joined(std::string(nick), std::string(channel));
    };
    BuildSteps();
}

TCompanion::~TCompanion() = default;

void TCompanion::Start()
{
    FEngine->Connect();
}

void TCompanion::BuildSteps()
{
    const std::string& channel = FSettings.Channel;
    // The channel name is copied into each lambda that uses it, while FSettings.Guest is read only
    // when the step runs.
    FSteps = {
        {"greet", [this, channel] { FEngine->PrivateMessage(channel, "Hello " + FSettings.Guest + ", welcome to " + channel + "!"); }},
        {"talk",
         [this, channel] {
             FEngine->PrivateMessage(channel, "This chat runs inside a control that the host placed in its window.");
             FEngine->Action(channel, "waves at everyone");
         }},
        {"topic", [this, channel] { FEngine->Quote("TOPIC " + channel + " :ORVChat demo: a greeting, a quiz and a private word"); }},
        {"quiz",
         [this] {
             Ctcp("ORV 200 07 A small quiz");
             Ctcp("ORV 201 07 01 Which port does IRC use by default?");
             Ctcp("ORV 202 07 01 01 6667");
             Ctcp("ORV 202 07 01 02 113");
         }},
        {"private", [this] { FEngine->PrivateMessage(FSettings.Guest, "Psst, " + FSettings.Guest + ": this one is just for you."); }},
    };
}

// The quiz commands travel as CTCP requests to the channel.
void TCompanion::Ctcp(const std::string& text)
{
    // CTCP framing: the text between two \x01 bytes, sent as an ordinary channel message.
    FEngine->PrivateMessage(FSettings.Channel, "\x01" + text + "\x01");
}

void TCompanion::Say(const char* line) const
{
    // Flushed per line so that a reader on a pipe, where stdout is block-buffered, sees each step
    // as it happens.
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void TCompanion::Registered()
{
    FEngine->Join(FSettings.Channel);
}

// The guest may have joined before we did: then the names list tells.
void TCompanion::NamesArrived(const std::string& nicks, const std::string& channel)
{
    if (channel != FSettings.Channel)
        return;
    std::istringstream words(nicks);
    // The separator is a comma when the list holds any comma, otherwise a space: "@guide,+visitor"
    // splits on commas, "@guide visitor" on spaces.
    for (std::string nick; std::getline(words, nick, nicks.find(',') != std::string::npos ? ',' : ' ');)
        if (IsGuest(nick))
            GuestArrived();
}

void TCompanion::Joined(const std::string& nick, const std::string& channel)
{
    if (channel == FSettings.Channel && IsGuest(nick))
        GuestArrived();
}

// A nick collision gives the guest a suffix; the channel marks may
// precede the nick in a names list.
bool TCompanion::IsGuest(std::string nick) const
{
    while (!nick.empty() && (nick.front() == '@' || nick.front() == '+'))
        nick.erase(0, 1);
    const std::string& guest = FSettings.Guest;
    if (nick.size() < guest.size())
        return false;
    for (std::size_t i = 0; i < guest.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(nick[i])) != std::tolower(static_cast<unsigned char>(guest[i])))
            return false;
    // A case-insensitive prefix match that accepts an exact length or a following '_': with guest
    // "visitor", the nick "Visitor_2" passes (7 letters match, nick[7] is '_'), but "visitors"
    // fails.
    return nick.size() == guest.size() || nick[guest.size()] == '_';
}

void TCompanion::GuestArrived()
{
    // The flag lets only the first sighting start the steps, so a names list and a join that both
    // show the guest do not start two timer chains.
    if (FGuestHere)
        return;
    FGuestHere = true;
    Say("step joined");
    platform::EventLoop::current().startTimer(std::chrono::milliseconds(FSettings.StepMs), false, [this] { RunStep(); });
}

void TCompanion::RunStep()
{
    if (Finished())
        return;
    // FStep advances before the action runs, so Finished() below already counts this step: with
    // five steps, the fifth call leaves FStep at 5 and prints "end" instead of arming another
    // timer.
    const TStep& step = FSteps[FStep++];
    step.Action();
    Say((std::string("step ") + step.Name).c_str());
    if (Finished())
        Say("end");
    else
        platform::EventLoop::current().startTimer(std::chrono::milliseconds(FSettings.StepMs), false, [this] { RunStep(); });
}

} // namespace orv::host
