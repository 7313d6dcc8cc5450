/*
 * Turns a line typed on a page into an action. A line starting with '/' is matched as a command;
 * any other non-empty text is sent to the page's channel and echoed as a message. Each command
 * uses the page's engine when there is one and prints its own feedback on the page, so a missing
 * engine or lost connection gives printed notices. Only /nick or /msg without an argument makes
 * the result false; every other path returns true.
 */
#include "views/CommandInterpreter.h"

#include "irc/AmbrelCommon.h"
#include "irc/ambrel.h"
#include "views/DStrings.h"
#include "views/Palette.h"
#include "views/channel.h"
#include "views/channelControl.h"

namespace orv {

bool TCommandInterpreter::HandleLine(const std::string& text)
{
    if (!text.empty() && text.front() == '/')
        return RunCommand(text);
    // On the status page plain text is never sent. On other pages, empty text is silently dropped.
    if (FPage.IsStatus())
        NotOnAChannel();
    else if (!text.empty())
        SendPlain(text);
    return true;
}

// Commands are told apart by the first letters of the line, so any longer
// word that starts with a command's letters is that command ("/nickname x"
// changes the nick to x).
bool TCommandInterpreter::RunCommand(const std::string& line)
{
    const TDStrings words(line);
    // Matching "/j" alone means any word that starts with "/j" runs a join.
    if (StartsWithNoCase(line, "/join") || StartsWithNoCase(line, "/j")) {
        Join(words);
    } else if (StartsWithNoCase(line, "/nick")) {
        return Nick(words);
    } else if (StartsWithNoCase(line, "/list")) {
        List();
    } else if (StartsWithNoCase(line, "/ns")) {
        NickServ(words);
    } else if (StartsWithNoCase(line, "/msg")) {
        return Msg(words);
    } else if (StartsWithNoCase(line, "/me")) {
        Me(line);
    } else {
        FPage.AddLine("- Unknown command", clGrey, false);
    }
    return true;
}

void TCommandInterpreter::SendPlain(const std::string& text)
{
    if (TAmbrel* engine = FPage.Engine())
        engine->PrivateMessage(FPage.ChannelName(), text);
    FPage.AddMessage(MyNick(), text, NickColor, clGrey, true);
}

void TCommandInterpreter::Join(const TDStrings& words)
{
    if (!Connected()) {
        NotConnected(TextColor);
        return;
    }
    // Everything after the command word is passed as the join text, with an empty second argument.
    FPage.Engine()->Join(words.RestFrom(1), "");
}

bool TCommandInterpreter::Nick(const TDStrings& words)
{
    // A "/nick" with no new nick returns false and changes nothing.
    if (words.Count() < 2)
        return false;
    const std::string& newNick = words.Word(1);
    TAmbrel* engine = FPage.Engine();
    if (engine)
        engine->ChangeNick(newNick);
    // The nick changes here at once, not when the server confirms it.
    if (TChannelControl* registry = FPage.Registry())
        registry->NickChanged(MyNick(), newNick);
    if (engine)
        engine->IrcOptions().MyNick = newNick;
    return true;
}

void TCommandInterpreter::List()
{
    if (TAmbrel* engine = FPage.Engine())
        engine->Quote("LIST");
}

void TCommandInterpreter::NickServ(const TDStrings& words)
{
    if (TAmbrel* engine = FPage.Engine())
        engine->PrivateMessage("nickserv", words.RestFrom(1));
}

bool TCommandInterpreter::Msg(const TDStrings& words)
{
    // A "/msg" with no target returns false. The text taken from the third word on may be empty.
    if (words.Count() < 2)
        return false;
    const std::string& target = words.Word(1);
    const std::string text = words.RestFrom(2);
    if (TAmbrel* engine = FPage.Engine())
        engine->PrivateMessage(target, text);
    // The message goes to the engine whether or not it is connected; only the echoed line depends
    // on Connected.
    if (Connected())
        FPage.AddLine("-> " + target + " -> " + text, clRed, true);
    else
        NotConnected(clGrey);
    return true;
}

void TCommandInterpreter::Me(const std::string& line)
{
    // The status page's name is no one's target: an action there would go
    // to whoever happens to use the nick "Status".
    if (FPage.IsStatus()) {
        NotOnAChannel();
        return;
    }
    // "/me " is four characters, so "/me waves" gives "waves", and "/me" alone gives an empty
    // action.
    const std::string action = line.size() > 4 ? line.substr(4) : std::string();
    if (TAmbrel* engine = FPage.Engine())
        engine->Action(FPage.ChannelName(), action);
    if (Connected())
        FPage.AddLine("* " + MyNick() + " " + action, clYellow, true);
    else
        NotConnected(clGrey);
}

bool TCommandInterpreter::Connected() const
{
    // With no engine, the page counts as not connected.
    return FPage.Engine() && FPage.Engine()->IsConnected();
}

std::string TCommandInterpreter::MyNick() const
{
    // Without an engine the nick is empty, so echoed lines show no nick.
    return FPage.Engine() ? FPage.Engine()->IrcOptions().MyNick : std::string();
}

void TCommandInterpreter::NotConnected(TColor color)
{
    FPage.AddLine("- Not connected", color, false);
}

void TCommandInterpreter::NotOnAChannel()
{
    FPage.AddLine("- Not on a channel!", TextColor, false);
}

} // namespace orv
