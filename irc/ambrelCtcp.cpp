// CTCP requests found in PRIVMSG: actions, DCC offers, the queries the
// engine answers by itself, and everything else for the host.
#include "irc/ambrel.h"

#include "platform/LongTimeFormat.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace orv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The request inside the message: after the opening 0x01, up to the closing
// one.  A CR, LF or NUL ends it too: echoed or answered, such a byte would
// let the sender smuggle a second command of its own into our reply.
// Searched eight bytes at a time for all four bytes at once: the general
// search for any of a set of bytes tests each byte of the text against the
// set in a call of its own.
std::string_view CtcpText(std::string_view content)
{
    content.remove_prefix(1);
    const char* const begin = content.data();
    const char* const end = begin + content.size();
    const char* p = begin;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        // Marks the zero bytes of a word; the lowest mark is the first zero
        // byte, since a borrow marks only bytes above a zero byte.  So the
        // lowest mark of the four marks together is the first stop byte.
        const auto zeros = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t stops = zeros(word ^ ones * 0x01u) | zeros(word ^ ones * '\r') |
                                        zeros(word ^ ones * '\n') | zeros(word);
            if (stops != 0)
                return content.substr(0, static_cast<std::size_t>(p - begin) + (std::countr_zero(stops) >> 3));
            p += 8;
        }
    }
    for (; p != end; ++p)
        if (*p == '\x01' || *p == '\r' || *p == '\n' || *p == '\0')
            break;
    return content.substr(0, static_cast<std::size_t>(p - begin));
}

std::string_view AfterFirstBlank(std::string_view text)
{
    const auto blank = text.find(' ');
    return blank == npos ? std::string_view() : text.substr(blank + 1);
}

// The word at the front of `rest`, which loses it and the blank after it;
// the last word counts only when `last` allows it.
std::string_view TakeWord(std::string_view& rest, bool last)
{
    const auto blank = rest.find(' ');
    if (blank == npos) {
        const std::string_view word = last ? rest : std::string_view();
        if (last)
            rest = {};
        return word;
    }
    const std::string_view word = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
    return word;
}

// A name a peer chose for a file we may store: only its last path part.
std::string_view WithoutPath(std::string_view name)
{
    if (const auto slash = name.rfind('/'); slash != npos)
        name.remove_prefix(slash + 1);
    if (const auto backslash = name.rfind('\\'); backslash != npos)
        name.remove_prefix(backslash + 1);
    return name;
}

bool IsDecimal(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == npos;
}

bool IsPort(std::string_view text)
{
    const auto value = ParseInt32(text);
    return IsDecimal(text) && value && *value <= 0xFFFF;
}

bool IsSize(std::string_view text)
{
    return IsDecimal(text) && ParseInt64(text).has_value();
}

// The dotted form of a DCC address word, or nothing when the word is no
// number.
std::optional<std::string> DccAddress(std::string_view word)
{
    const auto value = ParseInt64(word);
    if (!value)
        return std::nullopt;
    return LongToIp(*value);
}

// ---------------------------------------------------------------------------
// SEND and CHAT offers: DCC type name address port [size].

struct DccOffer {
    std::string FileName;
    // The first six words (each trimmed) and whatever follows them.
    std::array<std::string, 6> Words;
    std::string Tail;
};

// The file name leaves the offer first, so that a quoted name with blanks
// does not shift the words after it.  An opening quote that is never closed
// leaves no offer at all.
std::optional<DccOffer> SplitDccOffer(std::string_view text)
{
    DccOffer offer;
    std::string work(text);
    if (const auto open = work.find('"'); open != npos) {
        const auto close = work.find("\" ", open + 1);
        if (close == npos)
            return std::nullopt;
        offer.FileName = work.substr(open + 1, close - open - 1);
        work.erase(open, close - open + 2);
    } else {
        std::string_view rest = text;
        TakeWord(rest, false);
        TakeWord(rest, false);
        offer.FileName = TakeWord(rest, true);
        // The name stands after a four-letter type word such as SEND or
        // CHAT: it goes together with the blank before it.
        constexpr std::size_t nameBlank = 8;
        if (work.size() > nameBlank)
            work.erase(nameBlank, offer.FileName.size() + 1);
    }
    std::string_view rest = work;
    for (auto& word : offer.Words) {
        if (rest.find(' ') == npos)
            break;
        word = TrimView(TakeWord(rest, false));
    }
    offer.Tail = rest;
    return offer;
}

// ACCEPT answers our request to resume a file: file name (quoted when it
// holds blanks), port and the position the transfer goes on from.  Words
// after these (the token of a passive transfer) are not ours to report.
void ReportDccAccept(TAmbrel& engine, std::string_view nick, std::string_view rest)
{
    std::string_view name;
    if (rest.starts_with('"')) {
        const auto close = rest.find('"', 1);
        if (close == npos)
            return;
        name = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!rest.empty() && !rest.starts_with(' '))
            return;
        if (!rest.empty())
            rest.remove_prefix(1);
    } else {
        name = TakeWord(rest, true);
    }
    const std::string_view port = TakeWord(rest, true);
    const std::string_view position = TakeWord(rest, true);
    if (!IsPort(port) || !IsSize(position))
        return;
    name = WithoutPath(name);
    Fire(engine.OnDccFileGetResume, &engine, nick, name.empty() ? std::string_view("file.ext") : name, port, position);
}

void ReportDccSendOrChat(TAmbrel& engine, std::string_view nick, std::string_view text)
{
    const auto offer = SplitDccOffer(text);
    if (!offer)
        return;
    const auto address = DccAddress(offer->Words[2]);
    if (!address)
        return;
    if (SameTextAscii(offer->Words[1], "CHAT")) {
        if (IsPort(offer->Tail))
            Fire(engine.OnDccChat, &engine, nick, offer->Tail, *address);
    } else if (SameTextAscii(offer->Words[1], "SEND")) {
        if (IsPort(offer->Words[3]) && IsSize(offer->Tail))
            Fire(engine.OnDccFileGet, &engine, nick, offer->Words[3], *address,
                 WithoutPath(offer->FileName), offer->Tail);
    }
}

// True when the offer was dealt with: reported, or dropped because a word
// that must be a number is none.  A RESUME, a request to send one of our
// own files from a position on, is not a file we get: like every other
// type it goes on as an ordinary request, for the host to read whole.
bool HandleDccOffer(TAmbrel& engine, std::string_view nick, std::string_view text)
{
    std::string_view rest = text;
    TakeWord(rest, false);
    const std::string type = UpperAscii(TakeWord(rest, true));
    if (type == "ACCEPT") {
        ReportDccAccept(engine, nick, rest);
        return true;
    }
    if (type != "SEND" && type != "CHAT")
        return false;
    ReportDccSendOrChat(engine, nick, text);
    return true;
}

// ---------------------------------------------------------------------------
// Automatic answers.

// The answer to one of the standard queries, matched by the first bytes of
// the request in this order; a PING only counts with something to echo.
std::optional<std::string> AutomaticReply(const TCtcpOptions& options, std::string_view text)
{
    if (text.size() > 4 && StartsWithNoCase(text, "PING"))
        return std::string(text);
    if (StartsWithNoCase(text, "VERSION"))
        return "VERSION " + options.VersionReply;
    if (StartsWithNoCase(text, "FINGER"))
        return "FINGER " + options.FingerReply;
    if (StartsWithNoCase(text, "TIME"))
        return "TIME " + (options.TimeReply.empty() ? CurrentLongTime() : options.TimeReply);
    if (StartsWithNoCase(text, "CLIENTINFO"))
        return options.ClientInfoReply;
    return std::nullopt;
}

void AnswerCtcp(TAmbrel& engine, std::string_view nick, std::string_view target, std::string_view text)
{
    if (!engine.CtcpOptions().AnswerCtcps)
        return;
    const auto reply = AutomaticReply(engine.CtcpOptions(), text);
    if (!reply) {
        Fire(engine.OnUserCtcp, &engine, nick, text, target);
        return;
    }
    // The nick becomes the target of our NOTICE: one that could end the
    // command early gets no answer.
    if (!nick.empty() && nick.find_first_of(std::string_view(" \r\n\0", 4)) == npos)
        engine.CtcpReply(std::string(nick), *reply);
}

} // namespace

// Each path below raises at most one event or sends one reply and then
// returns, so nothing is touched after a handler that may have destroyed
// the engine or replaced its socket.
void TAmbrel::HandleCtcp(std::string_view nick, std::string_view target, std::string_view content)
{
    const std::string_view text = CtcpText(content);
    if (StartsWithNoCase(text, "ACTION")) {
        Fire(OnMessageAction, this, nick, AfterFirstBlank(text), target);
        return;
    }
    if (StartsWithNoCase(text, "DCC") && HandleDccOffer(*this, nick, text))
        return;
    AnswerCtcp(*this, nick, target, text);
}

} // namespace orv
