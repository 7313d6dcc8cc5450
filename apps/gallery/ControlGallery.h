#pragma once
// A picture of the whole chat control in a live session: the control talks
// to a private ngircd on the loopback, other users chat, whisper and push a
// quiz, and the picture shows the busy channel with an unread private tab.
#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace orv::gallery {

// Named pictures; empty when ngircd is not installed or the session could
// not be held (the reason goes to standard error).
std::vector<std::pair<std::string, QImage>> ControlShots();

} // namespace orv::gallery
