#pragma once
// The engine's socket class, its veto events and the text helpers shared by
// the engine's line handling: masks, numbers, formatting codes, trimming and
// word deletion.  Everything works on byte strings.
#include "platform/Event.h"
#include "platform/Exceptions.h"
#include "socket/WSocket.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The engine's connection and ident sockets: a line-mode TWSocket with a
// class of its own.
class TAmbrelSocket : public TWSocket {
public:
    using TWSocket::TWSocket;
};

// A veto event: a true answer cancels the action.  An unassigned veto
// lets everything pass.
template <class... Args>
using Veto = Callback<bool, Args...>;

template <class F, class... Args>
bool Vetoed(const F& veto, Args&&... args)
{
    return veto && veto(std::forward<Args>(args)...);
}

// A text from a remote party that should have been a number and is not.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EConvertError"; }
};

// --- Prefix (mask) helpers: each trims its input first --------------------
// The nick, ident and host of a prefix in one pass, each exactly as the
// helper of that name gives it; for handlers that need more than one.
struct MaskParts {
    std::string_view Nick;
    std::string_view Ident;
    std::string_view Host;
    // Everything after the first "!" (as AddressFromMask).
    std::string_view Address;
};
// Inline: nearly every received line has its prefix split.
inline MaskParts SplitMask(std::string_view mask);
std::string NickFromMask(std::string_view mask);
std::string IdentFromMask(std::string_view mask);
std::string HostFromMask(std::string_view mask);
std::string AddressFromMask(std::string_view mask);
// AddressFromMask without the copy: a view into `mask`.
std::string_view MaskAddress(std::string_view mask);

// --- Numbers ----------------------------------------------------------------
// The whole text as a decimal 32-bit integer with an optional sign.
std::optional<std::int32_t> ParseInt32(std::string_view text);
bool IsNumber(std::string_view text);
// As ParseInt32, but a text that is no number throws EConvertError.
std::int32_t StrToInt(std::string_view text);
// The whole text as a decimal 64-bit integer with an optional sign.
std::optional<std::int64_t> ParseInt64(std::string_view text);
// An IPv4 address given as one number (the form DCC offers use): its low
// 32 bits as four decimal bytes, most significant first.
std::string LongToIp(std::int64_t address);

// --- Text -------------------------------------------------------------------
// Removes the bold, underline, reverse and plain codes and every colour code
// with its colour numbers.
std::string StripColors(std::string_view text);
// Leading and trailing bytes up to 0x20 (blanks, CR and other controls) go.
// Inline: every received line and every prefix is trimmed.
inline std::string_view TrimView(std::string_view text)
{
    auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && isTrimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

namespace detail {

constexpr std::uint64_t byteOnes = 0x0101010101010101ull;
constexpr std::uint64_t byteHighs = 0x8080808080808080ull;

// Marks the zero bytes of a word (little-endian order).  The lowest mark is
// the first zero byte: a borrow only marks bytes above a zero byte.
inline std::uint64_t ZeroBytes(std::uint64_t word)
{
    return (word - byteOnes) & ~word & byteHighs;
}

inline std::uint64_t LoadWord(const char* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

// Searches [p, end) eight bytes at a time for the bytes whose marks
// `marks(word)` sets (as ZeroBytes does for the word compared with a
// pattern).  A range of eight bytes or more ends with one load of its last
// eight bytes instead of a byte-by-byte tail; shorter ranges are walked byte by byte with `is`.
template <class Marks, class Is>
inline const char* FindFirst(const char* p, const char* end, Marks marks, Is is)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (end - p >= 8) {
            while (end - p >= 8) {
                if (const std::uint64_t found = marks(LoadWord(p)); found != 0)
                    return p + (std::countr_zero(found) >> 3);
                p += 8;
            }
            if (p == end)
                return nullptr;
            // The last eight bytes overlap bytes searched already, which
            // hold no match and so no mark either: the lowest mark is the
            // first match after them.
            const std::uint64_t found = marks(LoadWord(end - 8));
            return found != 0 ? end - 8 + (std::countr_zero(found) >> 3) : nullptr;
        }
    }
    for (; p != end; ++p)
        if (is(*p))
            return p;
    return nullptr;
}

} // namespace detail

// The first `c` in [p, end), or null.  Eight bytes at a time: the words
// of a line (prefix, command, channel) are short, and a call to memchr
// costs more than the search itself.
inline const char* FindByte(const char* p, const char* end, char c)
{
    const std::uint64_t pattern = detail::byteOnes * static_cast<unsigned char>(c);
    return detail::FindFirst(
        p, end, [pattern](std::uint64_t word) { return detail::ZeroBytes(word ^ pattern); },
        [c](char b) { return b == c; });
}

inline MaskParts SplitMask(std::string_view mask)
{
    mask = TrimView(mask);
    MaskParts parts;
    if (mask.empty())
        return parts;
    const char* const begin = mask.data();
    const char* const end = begin + mask.size();
    // The "@" is looked for after the "!" unless the nick holds one: the
    // first of the two decides, and the other is looked for after it.  The
    // first of each in the whole mask is exactly that, so two plain searches
    // do it.
    const auto size = static_cast<std::size_t>(end - begin);
    const auto* bang = static_cast<const char*>(std::memchr(begin, '!', size));
    const auto* at = static_cast<const char*>(std::memchr(begin, '@', size));
    const auto view = [](const char* from, const char* to) {
        return std::string_view(from, static_cast<std::size_t>(to - from));
    };
    parts.Nick = view(begin, bang ? bang : end);
    if (bang) {
        parts.Address = view(bang + 1, end);
        if (!at || at > bang)
            parts.Ident = view(bang + 1, at ? at : end);
    }
    if (at)
        parts.Host = view(at + 1, end);
    return parts;
}
std::string Trim(std::string_view text);
// Deletes everything up to and including the first blank; a text without a
// blank stays whole.
std::string_view DeleteWord(std::string_view text);
// Deletes everything up to and including the n-th colon (through the colons
// that exist when there are fewer).
std::string_view DeleteThroughColon(std::string_view text, int n);
// Replaces every occurrence of `from` by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// ASCII letters only; other bytes stay as they are.  Inline because every
// nick comparison and look-up runs it once per byte.
inline char LowerAsciiChar(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);
// Inline: the command table and every registry look-up compare this way.
inline bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAsciiChar(a[i]) != LowerAsciiChar(b[i]))
            return false;
    return true;
}
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

} // namespace orv
