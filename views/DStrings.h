#pragma once
// The words of a command line.  Runs of blanks and control characters
// separate words; a word that starts with a double quote runs to the
// matching closing quote, which lets a word hold blanks ("two words"), and a
// doubled quote inside stands for one.  Words are bytes, like the line.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TDStrings {
public:
    TDStrings() = default;
    explicit TDStrings(std::string_view line) { SetText(line); }

    void SetText(std::string_view line);

    std::size_t Count() const { return FWords.size(); }
    // The word at an index, or the empty string past the last word.
    const std::string& Word(std::size_t index) const;
    // Words index, index + 1, ... joined with single blanks; empty when
    // there are fewer words.
    std::string RestFrom(std::size_t index) const;
    const std::vector<std::string>& Words() const { return FWords; }

private:
    std::vector<std::string> FWords;
};

} // namespace orv
