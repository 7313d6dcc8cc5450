/*
 * Keeps ignored nicks in a vector and matches them with SameTextAscii, so every lookup is a linear
 * scan.
 */
#include "control/IgnoreList.h"

#include "irc/AmbrelCommon.h"

#include <algorithm>

namespace orv {

std::vector<std::string>::const_iterator TIgnoreList::Find(const std::string& nick) const
{
    return std::find_if(FNicks.begin(), FNicks.end(),
                        [&nick](const std::string& listed) { return SameTextAscii(listed, nick); });
}

bool TIgnoreList::IsIgnored(const std::string& nick) const
{
    return Find(nick) != FNicks.end();
}

void TIgnoreList::AddIgnore(const std::string& nick)
{
    if (!IsIgnored(nick))
        FNicks.push_back(nick);
}

void TIgnoreList::RemoveIgnore(const std::string& nick)
{
    const auto found = Find(nick);
    // Only the first match is erased, and AddIgnore's check ensures there is at most one.
    if (found != FNicks.end())
        FNicks.erase(found);
}

} // namespace orv
