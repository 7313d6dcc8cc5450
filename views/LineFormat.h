#pragma once
// The texts of the lines the chat views print.  Stateless: the pages decide
// where a line goes and in which colour; this only says what it reads.
#include <string>

namespace orv {

class TLineFormat {
public:
    // "[hh:mm] " with the current local time, or nothing.  Fixes the
    // process-wide long time format to "hh:mm" on every call, also when the
    // stamp is not wanted, so every other local time the program writes
    // reads the same from the first line on.
    static std::string TimeStamp(bool withTime);

    static std::string MessagePrefix(const std::string& nick);
    static std::string TopicChanged(const std::string& topic, const std::string& nick);
    static std::string TopicIs(const std::string& topic);
    static std::string Joined(const std::string& nick, const std::string& channel);
    static std::string Parted(const std::string& nick, const std::string& channel);
    static std::string Quit(const std::string& nick, const std::string& reason);
    static std::string NickChange(const std::string& oldNick, const std::string& newNick);
    static std::string OwnAction(const std::string& myNick, const std::string& text);
    static std::string MessageEcho(const std::string& target, const std::string& text);
    static std::string LinkRefused(const std::string& word);
    static std::string LinkFailed(const std::string& address);

    static constexpr const char* NotConnected = "- Not connected";
    static constexpr const char* UnknownCommand = "- Unknown command";
    static constexpr const char* NotOnChannel = "- Not on a channel!";
};

} // namespace orv
