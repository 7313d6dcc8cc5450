// The engine's text helpers: prefix masks, numbers, formatting codes and
// the word and colon deletion the registration lines are taken apart with.
#include "AmbrelTestKit.h"

namespace orv::test {
namespace {

struct MaskCase {
    std::string mask, nick, ident, host, address;
};

TEST(AmbrelText, MasksSplitIntoNickIdentHostAndAddress)
{
    const MaskCase cases[] = {
        {"a!b@c", "a", "b", "c", "b@c"},
        {"  a!b@c\r", "a", "b", "c", "b@c"},            // trimmed first
        {"irc.x.net", "irc.x.net", "", "", ""},         // a server name stays whole
        {"a!b", "a", "b", "", "b"},                     // no host
        {"a@c!b", "a@c", "", "c!b", "b"},               // "@" before "!": no ident
        {"a!b!x@c@d", "a", "b!x", "c@d", "b!x@c@d"},    // later separators are data
        {"", "", "", "", ""},
        {"!b@c", "", "b", "c", "b@c"},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(NickFromMask(c.mask), c.nick);
        EXPECT_EQ(IdentFromMask(c.mask), c.ident);
        EXPECT_EQ(HostFromMask(c.mask), c.host);
        EXPECT_EQ(AddressFromMask(c.mask), c.address);
    }
}

// Every range length up to three words and every place of the match, with
// the bytes just outside the range holding the byte searched for, so that a
// search that strays outside its range or misses its last bytes fails.
TEST(AmbrelText, ByteSearchesFindTheFirstMatchInsideTheirRangeOnly)
{
    constexpr std::size_t margin = 8;
    for (std::size_t length = 0; length <= 24; ++length) {
        for (std::size_t first = 0; first <= length; ++first) {
            for (std::size_t second = first; second <= length; ++second) {
                SCOPED_TRACE(testing::Message() << "length " << length << ", '!' at " << first << ", '@' at " << second);
                // '!' at `first`, '@' at `second` (a place equal to the length
                // means none); '"' and 'A' are one bit away from them.
                std::string buffer(margin, '!');
                buffer += std::string(length, '"');
                buffer += std::string(margin, '@');
                char* const begin = buffer.data() + margin;
                char* const end = begin + length;
                for (std::size_t i = 0; i < length; i += 3)
                    begin[i] = 'A';
                if (second < length)
                    begin[second] = '@';
                if (first < length)
                    begin[first] = '!';
                const char* const bang = first < length ? begin + first : nullptr;
                const char* const at = second < length && second != first ? begin + second : nullptr;
                EXPECT_EQ(FindByte(begin, end, '!'), bang);
                EXPECT_EQ(FindByte(begin, end, '@'), at);
            }
        }
    }
}

TEST(AmbrelText, NumbersAreWholeDecimal32BitIntegers)
{
    EXPECT_TRUE(IsNumber("001"));
    EXPECT_TRUE(IsNumber("-12"));
    EXPECT_TRUE(IsNumber("+7"));
    EXPECT_TRUE(IsNumber("2147483647"));
    EXPECT_FALSE(IsNumber("2147483648"));
    EXPECT_FALSE(IsNumber(""));
    EXPECT_FALSE(IsNumber("12a"));
    EXPECT_FALSE(IsNumber(" 12"));
    EXPECT_FALSE(IsNumber("++1"));
    EXPECT_FALSE(IsNumber("PRIVMSG"));
    EXPECT_EQ(StrToInt("-12"), -12);
    EXPECT_THROW(StrToInt("x5"), EConvertError);
}

TEST(AmbrelText, StripColorsRemovesCodesAndTheirNumbers)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\x03" "4,12red", "red"},
        {"\x03" "45x", "5x"},               // 4 is the colour, 5 is text
        {"\x03" "4,x", "x"},                 // the comma goes even without a background
        {"\x03" "12,05ab", "ab"},
        {"\x03" "05,1x", "x"},
        {"\x03" "x", "x"},                   // a lone code
        {"\x03", ""},
        {"a\x02" "b\x1F" "c\x16" "d\x0F" "e", "abcde"},
        {"\x03" "1\x02" "2x", "x"},          // the number counts once the bold code is gone
        {"\x03" "3\x03" "4,5y\x03", "y"},
        {"plain text", "plain text"},
        {"99 \x03" "99", "99 9"},           // 9 is a one-digit colour
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StripColors(in), out) << visible(in);
}

TEST(AmbrelText, TrimDeleteWordAndDeleteThroughColon)
{
    EXPECT_EQ(Trim(" \t\r x y \r\n\x01"), "x y");
    EXPECT_EQ(Trim(" \r "), "");
    EXPECT_EQ(DeleteWord(":s 001 Bob"), "001 Bob");
    EXPECT_EQ(DeleteWord("alone"), "alone");
    EXPECT_EQ(DeleteThroughColon(":s 001 Bob :Welcome: here", 2), "Welcome: here");
    EXPECT_EQ(DeleteThroughColon(":s 001 Bob", 2), "s 001 Bob");
    EXPECT_EQ(DeleteThroughColon("no colon", 2), "no colon");
    EXPECT_EQ(ReplaceAll("a :b :c", " :", " "), "a b c");
    EXPECT_EQ(LowerAscii("BoB[\xC4]"), "bob[\xC4]");
    EXPECT_TRUE(SameTextAscii("#Chan", "#cHAN"));
    EXPECT_FALSE(SameTextAscii("#Chan", "#Chan2"));
}

} // namespace
} // namespace orv::test
