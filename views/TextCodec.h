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
// The bytes a displayed string came from: its UTF-8 form when that form reads
// back as the same text, else its Windows-1252 form.  Used to map words
// found on the screen back to nicks; a character Windows-1252 lacks makes
// the second form empty.
std::string Windows1252Bytes(const QString& text);

} // namespace orv
