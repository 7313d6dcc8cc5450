#include "irc/AmbrelCommon.h"

#include <charconv>

namespace orv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

} // namespace

// ---------------------------------------------------------------------------
// Masks.  A prefix is nick!ident@host; a server name has neither separator.

// The ident is empty without a "!" and when an "@" comes before the "!".
std::string NickFromMask(std::string_view mask)
{
    return std::string(SplitMask(mask).Nick);
}

std::string IdentFromMask(std::string_view mask)
{
    return std::string(SplitMask(mask).Ident);
}

std::string HostFromMask(std::string_view mask)
{
    return std::string(SplitMask(mask).Host);
}

std::string AddressFromMask(std::string_view mask)
{
    return std::string(MaskAddress(mask));
}

std::string_view MaskAddress(std::string_view mask)
{
    mask = TrimView(mask);
    const auto bang = mask.find('!');
    return bang == npos ? std::string_view() : mask.substr(bang + 1);
}

// ---------------------------------------------------------------------------
// Numbers.

namespace {

template <class Integer>
std::optional<Integer> ParseDecimal(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    Integer value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text)
{
    return ParseDecimal<std::int32_t>(text);
}

std::optional<std::int64_t> ParseInt64(std::string_view text)
{
    return ParseDecimal<std::int64_t>(text);
}

std::string LongToIp(std::int64_t address)
{
    const auto bits = static_cast<std::uint32_t>(address);
    return std::to_string(bits >> 24) + "." + std::to_string((bits >> 16) & 0xFF) + "." +
           std::to_string((bits >> 8) & 0xFF) + "." + std::to_string(bits & 0xFF);
}

bool IsNumber(std::string_view text)
{
    return ParseInt32(text).has_value();
}

std::int32_t StrToInt(std::string_view text)
{
    if (const auto value = ParseInt32(text))
        return *value;
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

// ---------------------------------------------------------------------------
// Formatting codes.

namespace {

constexpr char colourCode = 0x03;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the colour number at pos: one digit, or two when the first is 0
// or 1 and a digit follows.
std::size_t ColourNumberLength(std::string_view text, std::size_t pos)
{
    if (pos >= text.size() || !IsDigit(text[pos]))
        return 0;
    const bool twoDigits = (text[pos] == '0' || text[pos] == '1') && pos + 1 < text.size() && IsDigit(text[pos + 1]);
    return twoDigits ? 2 : 1;
}

// Length of a colour code starting at the 0x03 at pos: the code, the
// foreground number, a comma after it, and the background number.
std::size_t ColourCodeLength(std::string_view text, std::size_t pos)
{
    std::size_t end = pos + 1;
    const std::size_t foreground = ColourNumberLength(text, end);
    if (foreground == 0)
        return 1;
    end += foreground;
    if (end < text.size() && text[end] == ',') {
        ++end;
        end += ColourNumberLength(text, end);
    }
    return end - pos;
}

bool IsAttributeCode(char c)
{
    return c == 0x02 || c == 0x1F || c == 0x16 || c == 0x0F;
}

} // namespace

std::string StripColors(std::string_view text)
{
    // The attribute codes go first and colour codes are then taken from the
    // text that remains, so a colour number split by an attribute code
    // ("\x03" "1\x02" "2") counts as one number, exactly as when the codes are
    // removed in separate passes.
    std::string plain;
    plain.reserve(text.size());
    for (char c : text)
        if (!IsAttributeCode(c))
            plain += c;
    if (plain.find(colourCode) == npos)
        return plain;

    std::string result;
    result.reserve(plain.size());
    std::size_t pos = 0;
    while (pos < plain.size()) {
        if (plain[pos] == colourCode) {
            pos += ColourCodeLength(plain, pos);
        } else {
            result += plain[pos];
            ++pos;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Text.

std::string Trim(std::string_view text)
{
    return std::string(TrimView(text));
}

std::string_view DeleteWord(std::string_view text)
{
    const auto blank = text.find(' ');
    return blank == npos ? text : text.substr(blank + 1);
}

std::string_view DeleteThroughColon(std::string_view text, int n)
{
    for (int i = 0; i < n; ++i) {
        const auto colon = text.find(':');
        if (colon == npos)
            break;
        text.remove_prefix(colon + 1);
    }
    return text;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    for (auto hit = text.find(from); hit != npos; hit = text.find(from, pos)) {
        result.append(text.substr(pos, hit - pos));
        result.append(to);
        pos = hit + from.size();
    }
    result.append(text.substr(pos));
    return result;
}

namespace {

char UpperChar(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string LowerAscii(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = LowerAsciiChar(c);
    return result;
}

std::string UpperAscii(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = UpperChar(c);
    return result;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

} // namespace orv
