// How a command line splits into words, and the rest of a line from a word.
#include "views/DStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

using Words = std::vector<std::string>;

TEST(InputWords, SplitsAtBlanksAndControlsAndKeepsQuotedWordsWhole)
{
    struct Case {
        std::string line;
        Words words;
    };
    // The explicit length keeps the embedded NUL in the string; the cases show a doubled quote
    // inside quotes giving one quote, an unclosed quote running to the line's end, a mid-word
    // quote kept as it is, and bytes above 127 never splitting.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"/msg bob  hello   world", {"/msg", "bob", "hello", "world"}},
        {std::string("a\tb\x01" "c\0d", 8), {"a", "b", "c", "d"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {"/ns \"two words\" x", {"/ns", "two words", "x"}},
        {"say \"a \"\"quoted\"\" word\"", {"say", "a \"quoted\" word"}},
        {"\"\" empty", {"", "empty"}},
        {"\"never closed  here", {"never closed  here"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"it\"s mid-word", {"it\"s", "mid-word"}},
        {"caf\xc3\xa9 \xe9t\xe9", {"caf\xc3\xa9", "\xe9t\xe9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDStrings(c.line).Words(), c.words) << c.line;
}

// Words count from 0, with "/msg" as word 0; a quoted word keeps its inner blanks, and an index
// past the end gives an empty string.
TEST(InputWords, RestFromJoinsTheRemainingWordsWithSingleBlanks)
{
    const TDStrings words("/msg  bob hello   \"big  world\"");
    EXPECT_EQ(words.RestFrom(2), "hello big  world");
    EXPECT_EQ(words.RestFrom(3), "big  world");
    EXPECT_EQ(words.RestFrom(4), "");
    EXPECT_EQ(words.RestFrom(40), "");
    EXPECT_EQ(words.Word(1), "bob");
    EXPECT_EQ(words.Word(9), "");
}

} // namespace
} // namespace orv
