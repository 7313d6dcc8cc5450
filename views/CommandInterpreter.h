#pragma once
// What a page does with an entered line: plain text becomes a message to the
// page's target, echoed on the page; a line starting with "/" is one of a
// small set of commands, recognised by its first letters, that become
// engine requests.
#include "views/Palette.h"

#include <string>

namespace orv {

class TChannel;
class TDStrings;

class TCommandInterpreter {
public:
    explicit TCommandInterpreter(TChannel& page) : FPage(page) {}

    // The page's line handler.  False when a command lacks a word it needs:
    // nothing was sent or printed, and the line should stay where the user
    // can correct it.
    bool HandleLine(const std::string& text);

private:
    bool RunCommand(const std::string& line);
    void Join(const TDStrings& words);
    bool Nick(const TDStrings& words);
    void List();
    void NickServ(const TDStrings& words);
    bool Msg(const TDStrings& words);
    void Me(const std::string& line);
    void SendPlain(const std::string& text);

    bool Connected() const;
    std::string MyNick() const;
    void NotConnected(TColor color);
    void NotOnAChannel();

    TChannel& FPage;
};

} // namespace orv
