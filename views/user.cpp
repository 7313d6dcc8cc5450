/*
 * Builds the nick list caption from mode flags and nick.
 */
#include "views/user.h"

namespace orv::views {

std::string TUser::Caption() const
{
    if (IsOp)
        return "@" + Nick;
    if (HasVoice)
        return "+" + Nick;
    return Nick;
}

} // namespace orv::views
