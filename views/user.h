#pragma once
// One user of a channel page's nick list.
#include <string>

namespace orv {

class TUser {
public:
    bool HasVoice = false;
    bool IsOp = false;
    std::string Nick; // the bare nick, without "@" or "+"

    // What the nick list shows: "@" for an operator, else "+" for a voiced
    // user, before the nick.
    std::string Caption() const;
};

} // namespace orv
