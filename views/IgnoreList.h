#pragma once
// The ignore list as the pages see it.  The chat control owns the list and
// implements this; the page registry forwards the pages' calls to it.
#include <string>

namespace orv {

class IIgnoreList {
public:
    virtual ~IIgnoreList() = default;
    // Membership ignores letter case.
    virtual bool IsIgnored(const std::string& nick) const = 0;
    virtual void AddIgnore(const std::string& nick) = 0;
    virtual void RemoveIgnore(const std::string& nick) = 0;
};

} // namespace orv
