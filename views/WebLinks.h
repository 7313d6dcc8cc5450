#pragma once
// Links found in the chat text.  A word is offered as a link when it holds a
// web-address marker; it is opened only when it is an http, https or ftp
// address (a leading "www." or "ftp." gets its scheme), and only by handing
// that address to a browser program as its one argument, never through a
// shell.
#include <QUrl>

#include <optional>
#include <string_view>

class QString;

namespace orv {

class TWebLinks {
public:
    // "www.", "http://", "ftp." or "ftp://" anywhere in the word, letter case
    // counting.
    static bool HasUrlMarker(const QString& word);
    // The address to open for a word, or nothing when the word is no web
    // address.
    static std::optional<QUrl> WebAddress(std::string_view word);
    // Starts the first browser program found on the path as a new process.
    static bool OpenInNewBrowser(const QUrl& address);
    // Hands the address to the desktop's default handler.
    static bool OpenInExistingBrowser(const QUrl& address);
};

} // namespace orv
