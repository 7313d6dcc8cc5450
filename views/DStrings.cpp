/*
 * Splits one command line into words in a single left-to-right pass and keeps them for later
 * reads. SetText skips separators, then reads one word with ReadQuoted or ReadPlain, each of which
 * returns where the scan goes on. Word and RestFrom only read what the last SetText stored.
 * Reading past the last word gives an empty string, never an error.
 */
#include "views/DStrings.h"

namespace orv {

namespace {

bool IsSeparator(char c)
{
    // Compared as unsigned, so bytes 0x80 and above belong to words and only space and the control
    // bytes below it separate. Example: the line `"a ""b"" c" x` gives the words `a "b" c` and
    // `x`, and `""` alone gives one empty word.
    return static_cast<unsigned char>(c) <= ' ';
}

// Reads a quoted word starting at the opening quote; returns the position
// just past the closing quote (or the end of the line when it never closes).
std::size_t ReadQuoted(std::string_view line, std::size_t pos, std::string& word)
{
    ++pos;
    while (pos < line.size()) {
        if (line[pos] != '"') {
            word += line[pos++];
        } else if (pos + 1 < line.size() && line[pos + 1] == '"') {
            word += '"';
            pos += 2;
        } else {
            return pos + 1;
        }
    }
    return pos;
}

std::size_t ReadPlain(std::string_view line, std::size_t pos, std::string& word)
{
    const std::size_t start = pos;
    while (pos < line.size() && !IsSeparator(line[pos]))
        ++pos;
    // A quote inside a plain word is copied as it stands; only a word's first byte decides whether
    // it is quoted.
    word.assign(line.substr(start, pos - start));
    return pos;
}

} // namespace

void TDStrings::SetText(std::string_view line)
{
    FWords.clear();
    std::size_t pos = 0;
    for (;;) {
        while (pos < line.size() && IsSeparator(line[pos]))
            ++pos;
        if (pos >= line.size())
            return;
        std::string word;
        pos = line[pos] == '"' ? ReadQuoted(line, pos, word) : ReadPlain(line, pos, word);
        FWords.push_back(std::move(word));
    }
}

const std::string& TDStrings::Word(std::size_t index) const
{
    static const std::string none;
    return index < FWords.size() ? FWords[index] : none;
}

std::string TDStrings::RestFrom(std::size_t index) const
{
    // Any quotes are not put back. Example: the words a, "b c", d with index 1 give "b c d".
    std::string rest;
    for (std::size_t i = index; i < FWords.size(); ++i) {
        if (i > index)
            rest += ' ';
        rest += FWords[i];
    }
    return rest;
}

} // namespace orv
