// The engine's inbound side: the registration-phase and session-phase line
// handlers, the session parser and one short handler per command.
#include "irc/ambrel.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Trims in place, so that the received line keeps its buffer.  Most lines
// lose only their line end.
inline void TrimLine(std::string& line)
{
    const std::string_view trimmed = TrimView(line);
    if (trimmed.size() == line.size())
        return;
    const std::size_t start = static_cast<std::size_t>(trimmed.data() - line.data());
    line.erase(start + trimmed.size());
    if (start != 0)
        line.erase(0, start);
}

// The position of the first " :" of a text.  Found by its colon: a line
// holds few colons but many blanks, each of which a search for the blank
// would stop at.
std::size_t FindBlankColon(std::string_view text)
{
    std::size_t from = 1;
    while (from < text.size()) {
        const auto* colon = static_cast<const char*>(std::memchr(text.data() + from, ':', text.size() - from));
        if (!colon)
            return npos;
        const auto at = static_cast<std::size_t>(colon - text.data());
        if (text[at - 1] == ' ')
            return at - 1;
        from = at + 1;
    }
    return npos;
}

// The text after the first " :", or empty when there is none.
std::string_view AfterBlankColon(std::string_view text)
{
    const auto at = FindBlankColon(text);
    return at == npos ? std::string_view() : text.substr(at + 2);
}

// The word that stands right before the first " :" of a line, which in a
// NAMES reply and its end is the channel name.
std::string_view ChannelBeforeTrailing(std::string_view line)
{
    const auto at = FindBlankColon(line);
    const std::string_view head = line.substr(0, at);
    const auto blank = head.rfind(' ');
    return blank == npos ? head : head.substr(blank + 1);
}

bool IsThreeDigitNumeric(std::string_view command)
{
    return command.size() == 3 && command[0] >= '1' && command[0] <= '9' && command[1] >= '0' && command[1] <= '9' &&
           command[2] >= '0' && command[2] <= '9';
}

int NumericValue(std::string_view command)
{
    return (command[0] - '0') * 100 + (command[1] - '0') * 10 + (command[2] - '0');
}

} // namespace

// ---------------------------------------------------------------------------
// Registration phase.

void TAmbrel::RegistrationLineAvailable(TCustomWSocket* sender, std::uint16_t)
{
    if (!FSocket || sender != FSocket.get())
        return;
    const NotificationGuard guard(FLife);

    const LineScope scope(*this, sender);
    std::string& line = scope.Line();
    FSocket->ReceiveTextInto(line);
    TrimLine(line);
    try {
        HandleRegistrationLine(scope, line);
    } catch (const EConvertError&) {
        // A remote party's text that should have been a number: the rest of
        // this line is dropped, the connection stays.
    }
}

void TAmbrel::HandleRegistrationLine(const LineScope& scope, const std::string& line)
{
    const std::string stripped = FIrcOptions.IgnoreColors ? StripColors(line) : line;
    std::string_view command = DeleteWord(stripped);
    command = command.substr(0, command.find(' '));

    Fire(OnServerQuote, this, line);
    if (!scope.Valid())
        return;

    const std::string_view text = line;
    if (text.starts_with("PING")) {
        SendLine("PONG " + std::string(text.substr(std::min<std::size_t>(5, text.size()))));
        if (scope.Valid())
            Fire(AfterServerPing, this);
    } else if (text.starts_with("ERROR")) {
        Fire(OnServerError, this, line);
    } else if (text.starts_with("NOTICE AUTH")) {
        Fire(OnMessageNotice, this, std::string("server"), std::string(text.substr(std::min<std::size_t>(13, text.size()))));
    } else if (command.starts_with("NOTICE")) {
        const auto at = text.find(" :");
        Fire(OnMessageNotice, this, std::string("server"), std::string(at == npos ? text : text.substr(at + 2)));
    } else if (const auto numeric = ParseInt32(command)) {
        HandleRegistrationNumeric(scope, line, *numeric);
    }
}

namespace {

// The server name of a registration line: from its second byte to the
// byte before its first blank.
std::string RegistrationPrefix(std::string_view line)
{
    const auto blank = line.find(' ');
    return blank == npos ? std::string() : Trim(line.substr(1, blank - 1));
}

std::string_view DeleteWords(std::string_view text, int count)
{
    for (int i = 0; i < count; ++i)
        text = DeleteWord(text);
    return text;
}

} // namespace

void TAmbrel::HandleRegistrationNumeric(const LineScope& scope, const std::string& line, int numeric)
{
    const std::string_view text = line;
    switch (numeric) {
    case 1: {
        FCurrentServer = RegistrationPrefix(text);
        const std::string_view rest = DeleteWords(text, 2);
        FIrcOptions.MyNick = Trim(rest.substr(0, rest.find(' ')));
        Fire(OnIRCMotd, this, std::string(DeleteThroughColon(text, 2)), false);
        break;
    }
    case 2:
    case 3:
        Fire(OnIRCMotd, this, std::string(DeleteThroughColon(text, 2)), false);
        break;
    case 4:
    case 5:
        FCurrentServer = RegistrationPrefix(text);
        Fire(OnIRCMotd, this, Trim(ReplaceAll(DeleteWords(text, 3), " :", " ")), false);
        break;
    case 251:
    case 255:
        Fire(OnIRCMotd, this, ReplaceAll(DeleteThroughColon(text, 2), " :", " "), false);
        break;
    case 252:
    case 253:
    case 254:
        Fire(OnIRCMotd, this, ReplaceAll(DeleteWords(text, 3), " :", " "), false);
        break;
    case 372: {
        std::string motd(DeleteWords(text, 3));
        if (const auto colon = motd.find(':'); colon != npos)
            motd.erase(colon, 1);
        Fire(OnIRCMotd, this, motd, false);
        break;
    }
    case 375:
        Fire(OnIRCMotd, this, "Message of the day, " + FIrcOptions.ServerHost, false);
        break;
    case 376:
    case 422:
        EndOfRegistration(scope, line);
        break;
    case 433:
        // A copy: a handler that picks another nick may rewrite MyNick while
        // it still reads the text.
        Fire(OnIRCNickInUse, this, std::string(FIrcOptions.MyNick));
        break;
    default:
        break;
    }
}

// The session-phase handler takes over before the send queue is flushed, so
// that a line delivered while Flush waits is already read as a session line.
void TAmbrel::EndOfRegistration(const LineScope& scope, const std::string& line)
{
    Fire(OnIRCMotd, this, std::string(DeleteThroughColon(line, 2)), true);
    if (!scope.Valid())
        return;
    FInSession = true;
    FSocket->OnDataAvailable = [this](TCustomWSocket* sender, std::uint16_t error) { SessionLineAvailable(sender, error); };
    FSocket->Flush();
}

// ---------------------------------------------------------------------------
// Session phase.

// The lines the last read brought in behind the one on offer are handled
// here as well, sparing each the socket's notification path.  A handler
// that replaces the socket or destroys the engine ends the loop; the
// socket's own delivery goes on with whatever is left.  One scope serves
// them all: a line's handling is over before the next is read, and a line
// delivered by a nested event loop inside a handler gets a scope, and
// buffers, of its own.  The lines are lent from the socket's buffer rather
// than copied: the scope holds the one being handled, which stays intact
// even if a handler makes the socket read, close or go away.
void TAmbrel::SessionLineAvailable(TCustomWSocket* sender, std::uint16_t)
{
    if (sender != FSocket.get())
        return;
    const NotificationGuard guard(FLife);
    const LineScope scope(*this, sender);
    for (bool held = false;; held = true)
        if (!HandleSessionInput(scope, held) || !scope.Valid())
            return;
}

// Reads the line on offer, or with `held` the next one held, and handles
// it; false when there was none to read.
bool TAmbrel::HandleSessionInput(const LineScope& scope, bool held)
{
    TLentLine& lent = scope.Lent();
    if (!held)
        FSocket->LendLine(lent);
    else if (!FSocket->LendHeldLine(lent))
        return false;
    // Trimmed as a view: the line end goes without touching the bytes.
    std::string_view line = TrimView(lent.Text());
    if (FIrcOptions.IgnoreColors) {
        std::string& stripped = scope.Line();
        stripped = StripColors(line);
        line = TrimView(stripped);
    }
    if (line.empty())
        return true;
    try {
        HandleSessionLine(scope, line);
    } catch (const EConvertError&) {
        // As in the registration phase: the line is dropped, the connection
        // stays.
    }
    return true;
}

// Splits prefix, command, two middle parameters and the trailing text.  A
// line whose command word ends it ("PING", ":n!u@h QUIT") still yields its
// command, and a last parameter of one byte is kept as trailing.
TAmbrel::ParsedLine TAmbrel::ParseLine(std::string_view line)
{
    ParsedLine parts;
    const char* p = line.data();
    const char* const end = p + line.size();
    // Takes the word from p to the blank at `blank`, when it holds at least
    // `minimum` bytes, and moves p past the blank.
    const auto take = [&](const char* blank, std::size_t minimum) {
        std::string_view word;
        if (static_cast<std::size_t>(blank - p) >= minimum)
            word = std::string_view(p, static_cast<std::size_t>(blank - p));
        p = blank + 1;
        return word;
    };
    const auto shortBlank = [&] { return FindByte(p, end, ' '); };
    if (p != end && *p == ':') {
        // The prefix is the line's longest word: memchr pays off here.
        if (const auto* blank = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)))) {
            parts.Prefix = take(blank, 2);
            if (!parts.Prefix.empty())
                parts.Prefix.remove_prefix(1);
        }
    }
    const char* blank = shortBlank();
    if (!blank) {
        parts.Command = std::string_view(p, static_cast<std::size_t>(end - p));
        return parts;
    }
    parts.Command = take(blank, 1);
    if (p == end || *p != ':') {
        if ((blank = shortBlank()))
            parts.Param1 = take(blank, 1);
        if ((p == end || *p != ':') && (blank = shortBlank()))
            parts.Param2 = take(blank, 1);
    }
    if (p != end && *p == ':')
        ++p;
    parts.Trailing = std::string_view(p, static_cast<std::size_t>(end - p));
    return parts;
}

namespace {

// The command word's bytes from `at` on, four of them, with their 0x20 bits
// set: for a letter that is its lower case, and only a letter of either
// case turns into a lower-case letter that way, so comparing with a word
// of lower-case letters ignores ASCII case and nothing else.
inline std::uint32_t LowerWord4(const char* at)
{
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return word | 0x20202020u;
}

// The four letters as LowerWord4 loads them.
constexpr std::uint32_t Word4(const char (&text)[5])
{
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (3 - i);
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << shift;
    }
    return word;
}

inline bool SameLetters(std::string_view command, std::size_t from, const char (&letters)[5])
{
    return LowerWord4(command.data() + from) == Word4(letters);
}

inline bool IsLetterNoCase(char c, char lower)
{
    return (c | 0x20) == lower;
}

} // namespace

// The command word is matched without ASCII case by its length and its
// bytes four at a time.
TAmbrel::CommandHandler TAmbrel::FindCommand(std::string_view command)
{
    switch (command.size()) {
    case 4:
        switch (LowerWord4(command.data())) {
        case Word4("ping"): return &TAmbrel::CommandPing;
        case Word4("join"): return &TAmbrel::CommandJoin;
        case Word4("quit"): return &TAmbrel::CommandQuit;
        case Word4("part"): return &TAmbrel::CommandPart;
        case Word4("mode"): return &TAmbrel::CommandMode;
        case Word4("kick"): return &TAmbrel::CommandKick;
        case Word4("nick"): return &TAmbrel::CommandNick;
        default: return nullptr;
        }
    case 5:
        if (IsLetterNoCase(command[4], 'c') && SameLetters(command, 0, "topi"))
            return &TAmbrel::CommandTopic;
        if (IsLetterNoCase(command[4], 'r') && SameLetters(command, 0, "erro"))
            return &TAmbrel::CommandError;
        return nullptr;
    case 6:
        if (SameLetters(command, 2, "tice") && SameLetters(command, 0, "noti"))
            return &TAmbrel::CommandNotice;
        if (SameLetters(command, 2, "vite") && SameLetters(command, 0, "invi"))
            return &TAmbrel::CommandInvite;
        if (command[5] == ':' && SameLetters(command, 1, "rror") && IsLetterNoCase(command[0], 'e'))
            return &TAmbrel::CommandError;
        return nullptr;
    case 7:
        if (SameLetters(command, 3, "vmsg") && SameLetters(command, 0, "priv"))
            return &TAmbrel::CommandPrivmsg;
        return nullptr;
    default:
        return nullptr;
    }
}

void TAmbrel::HandleSessionLine(const LineScope& scope, std::string_view line)
{
    const ParsedLine parts = ParseLine(line);
    Fire(OnServerQuote, this, line);
    if (!scope.Valid())
        return;
    // No command name is a number, so a numeric skips the command words.
    if (IsThreeDigitNumeric(parts.Command)) {
        DispatchNumeric(scope, line, parts);
        return;
    }
    if (const CommandHandler handler = FindCommand(parts.Command))
        (this->*handler)(scope, line, parts);
}

void TAmbrel::CommandPing(const LineScope& scope, std::string_view, const ParsedLine& parts)
{
    SendLine("PONG " + std::string(parts.Trailing));
    if (scope.Valid())
        Fire(AfterServerPing, this);
}

void TAmbrel::CommandJoin(const LineScope&, std::string_view, const ParsedLine& parts)
{
    const MaskParts mask = SplitMask(parts.Prefix);
    const std::string_view nick = mask.Nick;
    const std::string_view channel = parts.Trailing.empty() ? parts.Param1 : parts.Trailing;
    if (IsMyNick(nick)) {
        Registry().Append(std::string(channel));
        Fire(AfterJoined, this, channel);
        return;
    }
    if (TChannels* entry = Registry().FindExact(channel))
        entry->AddUser(nick);
    Fire(OnUserJoin, this, nick, mask.Address, channel);
}

void TAmbrel::CommandQuit(const LineScope&, std::string_view, const ParsedLine& parts)
{
    const MaskParts mask = SplitMask(parts.Prefix);
    const std::string_view nick = mask.Nick;
    if (IsMyNick(nick)) {
        Registry().Clear();
        return;
    }
    // A nick with a mark byte in front would lose it in RemoveUser, so it
    // goes only where that exact name is listed.
    const bool marked = !nick.empty() && (nick.front() == '+' || nick.front() == '@');
    const TChannels::NickKey key(nick);
    for (const auto& [name, entry] : Registry().Entries()) {
        if (!marked)
            entry->RemoveQuitter(key);
        else if (entry->HasUser(nick))
            entry->RemoveUser(nick);
    }
    Fire(OnUserQuit, this, nick, mask.Address, mask.Ident, parts.Trailing);
}

// The channel is the line's first parameter, so that neither a part message
// holding "#" nor a channel named with "&" can change which channel a PART
// names; the reason is the trailing text after it.
void TAmbrel::CommandPart(const LineScope&, std::string_view, const ParsedLine& parts)
{
    const bool channelFirst = !parts.Param1.empty();
    const std::string_view channel = channelFirst ? parts.Param1 : parts.Trailing;
    const std::string_view reason = channelFirst ? parts.Trailing : std::string_view();
    const MaskParts mask = SplitMask(parts.Prefix);
    const std::string_view nick = mask.Nick;
    if (IsMyNick(nick)) {
        Registry().Remove(channel);
        Fire(AfterParted, this, channel);
        return;
    }
    if (TChannels* entry = Registry().Find(channel))
        entry->RemoveUser(nick);
    Fire(OnUserPart, this, nick, mask.Address, channel, reason);
}

// A mode string that ends the line ("MODE #c -l", "MODE #c +m") is left in
// the trailing text by the parser; the registry still takes it from there,
// with the words after it as its arguments, while the event reports the
// positions as parsed.
void TAmbrel::CommandMode(const LineScope&, std::string_view, const ParsedLine& parts)
{
    std::string_view modes = parts.Param2;
    std::string_view arguments = parts.Trailing;
    if (modes.empty()) {
        modes = arguments.substr(0, arguments.find(' '));
        arguments.remove_prefix(std::min(arguments.size(), modes.size() + 1));
    }
    if (TChannels* entry = Registry().Find(parts.Param1)) {
        if (std::ranges::any_of(modes, [](char letter) { return letter == 'o' || letter == 'v'; }))
            entry->ApplyUserModes(modes, arguments);
        else
            entry->ApplyChannelModes(modes, arguments);
    }
    if (!parts.Prefix.empty())
        Fire(OnIRCMode, this, SplitMask(parts.Prefix).Nick, parts.Param1, parts.Trailing, parts.Param2);
}

void TAmbrel::CommandNotice(const LineScope&, std::string_view, const ParsedLine& parts)
{
    if (!parts.Prefix.empty())
        Fire(OnMessageNotice, this, SplitMask(parts.Prefix).Nick, parts.Trailing);
}

void TAmbrel::CommandInvite(const LineScope&, std::string_view, const ParsedLine& parts)
{
    Fire(OnUserInvite, this, SplitMask(parts.Prefix).Nick, parts.Trailing);
}

// A KICK without a reason carries the kicked nick as its last word, which
// the parser leaves in the trailing text.
void TAmbrel::CommandKick(const LineScope&, std::string_view, const ParsedLine& parts)
{
    const bool hasReason = !parts.Param2.empty();
    const std::string_view kicked = hasReason ? parts.Param2 : parts.Trailing;
    const std::string_view reason = hasReason ? parts.Trailing : std::string_view();
    const std::string_view kicker = SplitMask(parts.Prefix).Nick;
    const std::string_view channel = parts.Param1;
    if (IsMyNick(kicked)) {
        Registry().Remove(channel);
        Fire(AfterKicked, this, kicker, channel, reason);
        return;
    }
    if (TChannels* entry = Registry().Find(channel))
        entry->RemoveUser(kicked);
    Fire(OnUserKick, this, kicked, kicker, channel, reason);
}

void TAmbrel::CommandTopic(const LineScope& scope, std::string_view, const ParsedLine& parts)
{
    HandleTopic(scope, parts.Param1, SplitMask(parts.Prefix).Nick, parts.Trailing);
}

void TAmbrel::HandleTopic(const LineScope& scope, std::string_view channel, std::string_view nick,
                          std::string_view topic)
{
    Fire(OnUserTopic, this, channel, nick, topic);
    if (!scope.Valid())
        return;
    if (TChannels* entry = Registry().Find(channel)) {
        entry->SetTopic(std::string(topic));
        entry->SetTopicSetter(std::string(nick));
    }
}

void TAmbrel::CommandNick(const LineScope& scope, std::string_view, const ParsedLine& parts)
{
    const std::string_view oldNick = SplitMask(parts.Prefix).Nick;
    const std::string_view newNick = parts.Trailing.empty() ? parts.Param1 : parts.Trailing;
    if (Vetoed(BeforeNickChange, this, oldNick, newNick) || !scope.Valid())
        return;
    const TChannels::NickKey key(oldNick);
    for (const auto& [name, entry] : Registry().Entries())
        entry->RenameUser(key, newNick);
    if (IsMyNick(oldNick)) {
        FIrcOptions.MyNick = newNick;
        Fire(AfterNickChanged, this, oldNick, newNick);
    } else {
        Fire(OnUserNickChange, this, oldNick, newNick);
    }
}

void TAmbrel::CommandPrivmsg(const LineScope&, std::string_view, const ParsedLine& parts)
{
    if (parts.Trailing.empty())
        return;
    const MaskParts mask = SplitMask(parts.Prefix);
    const std::string_view nick = mask.Nick;
    const std::string_view ident = mask.Ident;
    const std::string_view host = mask.Host;
    const std::string_view target = parts.Param1;
    const std::string_view content = parts.Trailing;
    if (content.front() == '\x01')
        HandleCtcp(nick, target, content);
    else if (target.starts_with('#'))
        Fire(OnMessageChannel, this, target, content, nick, ident, host);
    else
        Fire(OnMessagePrivate, this, nick, ident, host, content);
}

void TAmbrel::CommandError(const LineScope&, std::string_view line, const ParsedLine&)
{
    Fire(OnServerError, this, line);
}

// ---------------------------------------------------------------------------
// Numeric replies: only the numbers below are known to the session phase.

void TAmbrel::DispatchNumeric(const LineScope& scope, std::string_view line, const ParsedLine& parts)
{
    const std::string_view trailing = parts.Trailing;
    constexpr std::string_view empty;
    switch (NumericValue(parts.Command)) {
    case 250: case 251: case 252: case 253: case 254: case 255:
    case 265: case 266: case 372: case 373: case 375:
        Fire(OnIRCMotd, this, trailing, false);
        break;
    case 376:
        Fire(OnIRCMotd, this, trailing, true);
        break;
    case 301: case 311: case 312: case 313: case 317: case 319:
        Fire(OnIRCWhois, this, trailing, false);
        break;
    case 318:
        Fire(OnIRCWhois, this, trailing, true);
        break;
    case 303:
        Fire(OnIRCNotify, this, trailing);
        break;
    case 352:
        HandleWhoEntry(scope, line, parts);
        break;
    case 315:
        Fire(OnIRCWho, this, std::string("End of /Who"), empty, empty, empty, empty, empty, empty, empty, true);
        break;
    case 321: case 322:
        HandleListEntry(scope, parts);
        break;
    case 323:
        Fire(OnIRCList, this, empty, empty, 0, true);
        break;
    case 324: case 329:
        Fire(OnIRCMode, this, SplitMask(parts.Prefix).Nick, parts.Param1, trailing, parts.Param2);
        break;
    case 332:
        HandleTopic(scope, parts.Param2, empty, trailing);
        break;
    case 333:
        if (TChannels* entry = Registry().Find(parts.Param2))
            entry->SetTopicSetter(std::string(parts.Trailing));
        break;
    case 353:
        HandleNamesEntry(scope, line);
        break;
    case 366:
        HandleEndOfNames(scope, line);
        break;
    case 401:
        // The name that was not found, which is what a host can act on.
        Fire(OnIRCNoSuchNickChannel, this, parts.Param2);
        break;
    case 433:
        Fire(OnIRCNickInUse, this, parts.Param2);
        break;
    case 471: case 473: case 474: case 475:
        Fire(OnIRCCannotJoin, this, parts.Prefix, parts.Param2, parts.Param1, trailing);
        break;
    default:
        break;
    }
}

// ":s 352 me #chan user host server nick H :0 Real Name"
void TAmbrel::HandleWhoEntry(const LineScope&, std::string_view line, const ParsedLine& parts)
{
    std::string_view rest = DeleteWords(line, 4);
    const auto colon = rest.find(':');
    const std::string realName = colon == npos || colon + 2 > rest.size() ? std::string() : Trim(rest.substr(colon + 2));
    std::string words[6];
    for (std::string& word : words) {
        const auto blank = rest.find(' ');
        if (blank == npos)
            break;
        word = Trim(rest.substr(0, blank));
        rest.remove_prefix(blank + 1);
    }
    const auto& [user, host, server, nick, flags, hops] = words;
    Fire(OnIRCWho, this, std::string(parts.Param2), nick, user, host, realName, server, flags, hops, false);
}

void TAmbrel::HandleListEntry(const LineScope&, const ParsedLine& parts)
{
    const std::string_view trailing = parts.Trailing;
    const auto colon = trailing.find(':');
    const std::string topic(colon == npos ? trailing : trailing.substr(colon + 1));
    const auto count = colon == npos ? std::nullopt : ParseInt32(TrimView(trailing.substr(0, colon)));
    Fire(OnIRCList, this, std::string(parts.Param2), topic, static_cast<int>(count.value_or(0)), false);
}

// The names are reported comma separated: each blank becomes a comma.
void TAmbrel::HandleNamesEntry(const LineScope& scope, std::string_view line)
{
    const std::string_view channel = ChannelBeforeTrailing(line);
    const std::string_view names = AfterBlankColon(line);
    if (TChannels* entry = Registry().Find(channel))
        entry->AddNames(names);
    std::string& listed = scope.Scratch(DeleteThroughColon(names, 1));
    // Written as a select rather than a conditional store, which the
    // compiler turns into vector code.
    for (char& c : listed)
        c = c == ' ' ? ',' : c;
    Fire(OnIRCNames, this, listed, channel, false);
}

void TAmbrel::HandleEndOfNames(const LineScope&, std::string_view line)
{
    static const std::string endOfNames = "End of /Names";
    Fire(OnIRCNames, this, endOfNames, ChannelBeforeTrailing(line), true);
}

} // namespace orv
