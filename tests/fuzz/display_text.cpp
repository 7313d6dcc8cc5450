// Received bytes on their way to the screen: the per-string choice between
// UTF-8 and Windows-1252, the texts of the output lines, and a channel
// page's pane.  A string that is valid UTF-8 reads back as the same bytes
// through UTF-8, any other through Windows-1252, and each printed line is
// one line of the pane whatever bytes it holds.
#include "views/LineFormat.h"
#include "views/MessagePane.h"
#include "views/Palette.h"
#include "views/TextCodec.h"
#include "views/channel.h"
#include "views/channelControl.h"

#include "FuzzSupport.h"
#include "QtFuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QTabWidget>
#include <QWidget>

#include <cstddef>
#include <cstdint>

using namespace orv::fuzz;

namespace {

// Well-formed UTF-8 by the Unicode standard's table of byte sequences.
bool ReferenceUtf8(std::string_view bytes)
{
    // Each lead byte fixes the sequence length and the allowed range of the second byte: E0 and F0
    // raise the low end against overlong forms, ED lowers the high end against surrogates, and F4
    // lowers it against values past U+10FFFF. C0, C1 and F5 to FF are rejected, so "\xED\xA0\x80"
    // fails since A0 > 9F.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80)
            length = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c == 0xE0)
            length = 3, low = 0xA0;
        else if (c == 0xED)
            length = 3, high = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF)
            length = 3;
        else if (c == 0xF0)
            length = 4, low = 0x90;
        else if (c == 0xF4)
            length = 4, high = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3)
            length = 4;
        else
            return false;
        // A sequence cut off by the end of the string is invalid.
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            // Only the second byte uses the narrowed range; later bytes must be 80 to BF.
            if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

void CheckCodec(const std::string& bytes)
{
    const bool utf8 = orv::IsValidUtf8(bytes);
    ORV_FUZZ_CHECK(utf8 == ReferenceUtf8(bytes));
    const QString shown = orv::ToDisplay(bytes);
    // Valid UTF-8 must come back byte for byte through FromTyped, and any other string through
    // Windows-1252.
    if (utf8)
        ORV_FUZZ_CHECK(orv::FromTyped(shown) == bytes);
    else
        ORV_FUZZ_CHECK(orv::Windows1252Bytes(shown) == bytes);
}

struct Page {
    // owner is declared first, so it outlives pages and channels, which hang from it.
    Page() : pages(new QTabWidget(&owner)), channels(pages, &owner, nullptr, nullptr)
    {
        page = channels.NewChannel("#chan");
    }
    QWidget owner;
    QTabWidget* pages;
    orv::TChannelControl channels;
    orv::TChannel* page;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The application must exist before the first input builds widgets.
    StartOffscreenApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The page is built once and never freed, so each input clears the pane and delivers posted
    // events.
    static Page* view = new Page;
    FuzzedDataProvider input(data, size);
    // Bytes are taken in order: a nick of up to 32, another string of up to 64, then the rest as
    // text.
    const std::string nick = input.ConsumeRandomLengthString(32);
    const std::string other = input.ConsumeRandomLengthString(64);
    const std::string text = input.ConsumeRemainingBytesAsString();
    CheckCodec(nick);
    CheckCodec(other);
    CheckCodec(text);

    using F = orv::TLineFormat;
    const std::string lines[] = {
        F::MessagePrefix(nick),       F::TopicChanged(text, nick), F::TopicIs(text),
        F::Joined(nick, other),       F::Parted(nick, other),      F::Quit(nick, text),
        F::NickChange(nick, other),   F::OwnAction(nick, text),    F::MessageEcho(other, text),
        F::LinkRefused(text),         F::LinkFailed(other),
    };
    orv::TChannel& page = *view->page;
    orv::TMessagePane& pane = *page.MessagePane();
    pane.clear();
    // The count is taken after clear, so the check below counts only this input's lines.
    const int before = pane.LineCount();
    for (const std::string& line : lines)
        page.AddLine(line, orv::TextColor, false);
    page.AddMessage(nick, text, orv::NickColor, orv::TextColor, true);
    page.ShowTopic(text, nick);
    // Eleven formatted lines plus AddMessage and ShowTopic give 13, one pane line each, even when
    // the bytes hold CR or LF.
    ORV_FUZZ_CHECK(pane.LineCount() - before == static_cast<int>(std::size(lines)) + 2);
    // Reading the whole pane text exposes a dangling reference under the address sanitizer.
    Touch(orv::FromTyped(pane.Text()));
    DeliverPostedEvents();
    return 0;
}
