// Bytes to screen and back: UTF-8 when the whole string is valid UTF-8,
// Windows-1252 otherwise; typed text leaves as UTF-8.
#include "views/TextCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

struct DisplayCase {
    const char* name;
    std::string bytes;
    std::u16string shown;
};

TEST(TextCodec, ShowsUtf8WhenValidAndWindows1252Otherwise)
{
    const DisplayCase cases[] = {
        {"ascii", "hello", u"hello"},
        {"utf-8 two bytes", "caf\xC3\xA9", u"caf\u00E9"},
        {"utf-8 four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"latin byte", "caf\xE9", u"caf\u00E9"},
        {"windows-1252 euro and quotes", "\x80 \x93x\x94", u"\u20AC \u201Cx\u201D"},
        {"unassigned 1252 byte", "a\x81" "b", u"a\u0081b"},
        {"overlong slash is not utf-8", "\xC0\xAF", u"\u00C0\u00AF"},
        {"utf-16 surrogate is not utf-8", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
        {"truncated sequence", "ok\xE2\x82", u"ok\u00E2\u201A"},
        {"one bad byte makes the whole string 1252", "\xC3\xA9\xFF", u"\u00C3\u00A9\u00FF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},
    };
    for (const DisplayCase& c : cases)
        EXPECT_EQ(ToDisplay(c.bytes), QString::fromStdU16String(c.shown)) << c.name;
}

TEST(TextCodec, TypedTextLeavesAsUtf8AndMapsBackTo1252Bytes)
{
    EXPECT_EQ(FromTyped(QString::fromStdU16String(u"gr\u00FC\u00DF \u20AC")), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
    EXPECT_EQ(Windows1252Bytes(QString::fromStdU16String(u"gr\u00FC\u20AC")), "gr\xFC\x80");
    // No Windows-1252 form for a character outside it.
    EXPECT_EQ(Windows1252Bytes(QString::fromStdU16String(u"\u4E2D")), "");
}

} // namespace
} // namespace orv
