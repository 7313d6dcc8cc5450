#pragma once
// The words, names and addresses the scripts are made of: nicks and hosts
// in the styles real networks show, and chat text of varied length with
// the formatting codes people use (colours, bold, underline).
#include "Script.h"

#include <cstddef>
#include <string>
#include <unordered_set>

namespace orv::bench {

// Hands out nicks no one else holds, compared without ASCII case as a
// server compares them.
class NickPool {
public:
    std::string Fresh(Random& random);
    void Release(const std::string& nick);

private:
    static std::string Key(const std::string& nick);

    std::unordered_set<std::string> taken_;
    std::size_t serial_ = 0;
};

std::string MakeNick(Random& random);
std::string MakeIdent(Random& random, const std::string& nick);
std::string MakeHost(Random& random);
// One chat message; some carry colour, bold or underline codes or a link.
std::string MakeSentence(Random& random);
std::string MakeQuitReason(Random& random);
std::string MakePartReason(Random& random);

} // namespace orv::bench
