// CTCP requests found in PRIVMSG.  Until the automatic answers and DCC
// offers are handled here, a request raises nothing.
#include "irc/ambrel.h"

namespace orv {

void TAmbrel::HandleCtcp(const LineScope&, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&, const std::string&)
{
}

} // namespace orv
