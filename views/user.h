#pragma once
// One user of a channel page's nick list.
#include <string>

// The engine's channel registry has a user record of the same name; the chat
// view's own lives in orv::views.
namespace orv::views {

class TUser {
public:
    bool HasVoice = false;
    bool IsOp = false;
    std::string Nick; // the bare nick, without "@" or "+"

    // What the nick list shows: "@" for an operator, else "+" for a voiced
    // user, before the nick.
    std::string Caption() const;
};

} // namespace orv::views
