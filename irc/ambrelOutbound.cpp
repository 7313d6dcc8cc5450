// The engine's outbound commands.  Each asks its veto, builds its line by
// plain substitution and hands it to SendLine, which asks BeforeQuote and
// writes the line with its CR LF.
#include "irc/ambrel.h"

namespace orv {

void TAmbrel::SendLine(const std::string& line)
{
    // The life token is copied before any handler runs, because a veto handler may destroy this
    // object; Alive() is checked afterwards so no member is touched once the object is gone.
    const LifeRef life = FLife;
    // A line is dropped without any error when it is vetoed, when the object died inside the
    // handler, or when there is no socket.
    if (Vetoed(BeforeQuote, this, line) || !life.Alive() || !FSocket)
        return;
    std::string wire;
    // The two extra bytes make room for the CR LF appended next.
    wire.reserve(line.size() + 2);
    wire.append(line).append("\r\n");
    FSocket->SendText(wire);
}

void TAmbrel::Quote(const std::string& raw)
{
    const LifeRef life = FLife;
    if (Vetoed(BeforeQuote, this, raw) || !life.Alive())
        return;
    SendLine(raw);
}

void TAmbrel::PrivateMessage(const std::string& destination, const std::string& content)
{
    const LifeRef life = FLife;
    if (Vetoed(BeforePrivateMessage, this, destination, content) || !life.Alive())
        return;
    SendLine("PRIVMSG " + destination + " :" + content);
}

void TAmbrel::Action(const std::string& destination, const std::string& content)
{
    // Goes through PrivateMessage, so its veto sees the wrapped text: Action("#c", "waves") sends
    // PRIVMSG #c :\x01ACTION waves\x01.
    PrivateMessage(destination, "\x01" "ACTION " + content + "\x01");
}

void TAmbrel::Whois(const std::string& nickname, const std::string& extra)
{
    SendLine(extra.empty() ? "WHOIS " + nickname : "WHOIS " + nickname + " " + extra);
}

void TAmbrel::Join(const std::string& channelName, const std::string& key)
{
    const LifeRef life = FLife;
    if (Vetoed(BeforeJoin, this, channelName) || !life.Alive())
        return;
    // The key follows a colon only when one is given; an empty key sends just the channel name.
    SendLine(key.empty() ? "Join " + channelName : "Join " + channelName + " :" + key);
}

void TAmbrel::Part(const std::string& channelName, const std::string& reason)
{
    const LifeRef life = FLife;
    if (Vetoed(BeforePart, this, channelName) || !life.Alive())
        return;
    SendLine(reason.empty() ? "part " + channelName : "part " + channelName + " :" + reason);
}

void TAmbrel::ChangeNick(const std::string& newNick)
{
    SendLine("Nick :" + newNick);
}

void TAmbrel::CtcpReply(const std::string& nickname, const std::string& text)
{
    SendLine("NOTICE " + nickname + " :\x01" + text + "\x01");
}

} // namespace orv
