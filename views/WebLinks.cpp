#include "views/WebLinks.h"

#include "views/TextCodec.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <array>

namespace orv {

bool TWebLinks::HasUrlMarker(const QString& word)
{
    return word.contains(u"www.") || word.contains(u"http://") || word.contains(u"ftp.") || word.contains(u"ftp://");
}

std::optional<QUrl> TWebLinks::WebAddress(std::string_view word)
{
    QString text = ToDisplay(word);
    if (text.startsWith(u"www."))
        text.prepend(u"http://");
    else if (text.startsWith(u"ftp."))
        text.prepend(u"ftp://");
    const QUrl address(text, QUrl::TolerantMode);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    if (scheme != u"http" && scheme != u"https" && scheme != u"ftp")
        return std::nullopt;
    return address;
}

bool TWebLinks::OpenInNewBrowser(const QUrl& address)
{
    // The desktop's own choice first, then the generic openers.
    static constexpr std::array programs = {"x-www-browser", "sensible-browser", "xdg-open"};
    // Encoded, the address is plain ASCII that starts with its scheme, so no
    // program can read it as an option.
    const QString argument = address.toString(QUrl::FullyEncoded);
    for (const char* program : programs) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty())
            return QProcess::startDetached(path, {argument});
    }
    return false;
}

bool TWebLinks::OpenInExistingBrowser(const QUrl& address)
{
    return QDesktopServices::openUrl(address);
}

} // namespace orv
