#pragma once
// Where bytes meet the screen.  Everything the engine hands over stays bytes;
// only what is shown or typed converts.  A received string is UTF-8 when it
// is valid UTF-8 and Windows-1252 otherwise, decided per string, since IRC
// carries both and nothing labels which one a line is.
#include <QString>

#include <string>
#include <string_view>

namespace orv {

bool IsValidUtf8(std::string_view bytes);
QString ToDisplay(std::string_view bytes);
// Typed text goes out as UTF-8.
std::string FromTyped(const QString& text);
// The Windows-1252 bytes of a displayed string, or nothing when it holds a
// character that Windows-1252 lacks.  With FromTyped this maps a word found
// on the screen back to the bytes it may have come from.
std::string Windows1252Bytes(const QString& text);

} // namespace orv
