#pragma once
// The nicks whose messages the chat does not show.  Kept for the life of
// the control only; membership ignores ASCII letter case, as nicks do.
#include "views/IgnoreList.h"

#include <string>
#include <vector>

namespace orv {

class TIgnoreList : public IIgnoreList {
public:
    bool IsIgnored(const std::string& nick) const override;
    // Adds the nick unless it is there already, in any letter case.
    void AddIgnore(const std::string& nick) override;
    void RemoveIgnore(const std::string& nick) override;

    // In the order they were added, as they were first given.
    const std::vector<std::string>& Nicks() const { return FNicks; }

private:
    std::vector<std::string>::const_iterator Find(const std::string& nick) const;

    std::vector<std::string> FNicks;
};

} // namespace orv
