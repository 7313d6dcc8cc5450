/*
 * Builds the text of each line a chat page prints, as bytes, by joining fixed wording with the
 * given nicks, channels and texts. No method keeps any state of its own. TimeStamp is the only
 * method that reads the clock or changes a setting, and every page line goes through it.
 */
#include "views/LineFormat.h"

#include "platform/LongTimeFormat.h"

namespace orv {

std::string TLineFormat::TimeStamp(bool withTime)
{
    SetLongTimeFormat("hh:mm");
    // Brackets and a trailing blank around CurrentLongTime, so that the stamp can be put straight
    // in front of the line's text.
    return withTime ? "[" + CurrentLongTime() + "] " : std::string();
}

std::string TLineFormat::MessagePrefix(const std::string& nick)
{
    return "<" + nick + "> ";
}

std::string TLineFormat::TopicChanged(const std::string& topic, const std::string& nick)
{
    return "* " + nick + " changes topic to '" + topic + "'";
}

std::string TLineFormat::TopicIs(const std::string& topic)
{
    return "* Topic is '" + topic + "'";
}

std::string TLineFormat::Joined(const std::string& nick, const std::string& channel)
{
    return "*** " + nick + " joined " + channel;
}

std::string TLineFormat::Parted(const std::string& nick, const std::string& channel)
{
    return "*** " + nick + " left " + channel;
}

std::string TLineFormat::Quit(const std::string& nick, const std::string& reason)
{
    // The reason is padded with blanks inside its parentheses, so an empty reason still prints as
    // "( )".
    return "*** " + nick + " quit IRC ( " + reason + " )";
}

std::string TLineFormat::NickChange(const std::string& oldNick, const std::string& newNick)
{
    return "* " + oldNick + " is now known as " + newNick;
}

std::string TLineFormat::OwnAction(const std::string& myNick, const std::string& text)
{
    return "* " + myNick + " " + text;
}

std::string TLineFormat::MessageEcho(const std::string& target, const std::string& text)
{
    // Example: target "#a" and text "hi" give "-> #a -> hi".
    return "-> " + target + " -> " + text;
}

std::string TLineFormat::LinkRefused(const std::string& word)
{
    return "- Not a web address, not opened: " + word;
}

std::string TLineFormat::LinkFailed(const std::string& address)
{
    return "- Could not start a browser for " + address;
}

} // namespace orv
