/*
 * Generates nicks, idents, hosts, chat text and part and quit reasons from fixed tables, with
 * every choice drawn from the caller's Random, so a given seed always yields the same text.
 * NickPool wraps MakeNick and keeps the lowercased form of each nick it hands out, so that no two
 * live nicks differ only in ASCII case.
 */
#include "Vocabulary.h"

#include <array>
#include <string_view>

namespace orv::bench {

namespace {

// Each pick consumes one Next(), so the order of calls fixes the output for a seed; inserting or
// reordering a draw changes everything generated after it.
template <std::size_t N>
std::string_view Pick(Random& random, const std::array<std::string_view, N>& items)
{
    return items[random.Below(N)];
}

// Every syllable is lowercase, which MakeNick relies on when it capitalises by arithmetic.
constexpr std::array<std::string_view, 24> syllables = {
    "ka", "ri", "zo", "mel", "tan", "dor", "vex", "li", "ny", "que", "bar", "fen",
    "ol", "gri", "su", "mak", "ter", "pho", "wyn", "ash", "el", "jo", "rin", "cus"};

constexpr std::array<std::string_view, 110> words = {
    "the", "a", "is", "it", "to", "and", "of", "in", "that", "you", "for", "on", "was", "with", "he", "as", "I",
    "his", "they", "be", "at", "one", "have", "this", "from", "or", "had", "by", "not", "word", "but", "what",
    "some", "we", "can", "out", "other", "were", "all", "there", "when", "up", "use", "your", "how", "said",
    "an", "each", "she", "which", "do", "their", "time", "if", "will", "way", "about", "many", "then", "them",
    "write", "would", "like", "so", "these", "her", "long", "make", "thing", "see", "him", "two", "has", "look",
    "more", "day", "could", "go", "come", "did", "number", "sound", "no", "most", "people", "my", "over",
    "know", "water", "than", "call", "first", "who", "may", "down", "side", "been", "now", "find", "lol",
    "kernel", "build", "server", "patch", "compile", "segfault", "thanks!", "anyone?", "hmm", "ok"};

constexpr std::array<std::string_view, 8> hostStyles = {
    "user/", "gateway/web/irccloud.com/x-", "host-", "static.", "", "unaffiliated/", "pool-", "cpe-"};

constexpr std::array<std::string_view, 10> quitReasons = {
    "Quit: Leaving", "Ping timeout: 240 seconds", "Remote host closed the connection", "Quit: bye all",
    "Read error: Connection reset by peer", "Quit: Client closed", "Excess Flood", "Quit: brb",
    "Changing host", "Quit: My computer has gone to sleep"};

// The two empty entries make a part with no reason come up one time in three.
constexpr std::array<std::string_view, 6> partReasons = {
    "", "", "Leaving", "bye", "see you tomorrow", "\"closing window\""};

void AppendNumber(std::string& text, std::size_t value)
{
    text += std::to_string(value);
}

std::string Word(Random& random)
{
    return std::string(Pick(random, words));
}

// A word wrapped in a colour code (foreground, sometimes background).
std::string Coloured(Random& random, const std::string& word)
{
    // Writes the colour code with a foreground index from 0 to 15, and in three cases out of ten a
    // comma and a background index; the closing code ends the colour.
    std::string text = "\x03";
    AppendNumber(text, random.Below(16));
    if (random.Percent(30)) {
        text += ',';
        AppendNumber(text, random.Below(16));
    }
    return text + word + "\x03";
}

std::string Decorated(Random& random, const std::string& word)
{
    // Out of 100: kinds 0 to 3 are coloured (4%), 4 and 5 are wrapped in \x02 (2%), 6 is wrapped
    // in \x1F (1%), and the rest stay plain.
    const std::size_t kind = random.Below(100);
    if (kind < 4)
        return Coloured(random, word);
    if (kind < 6)
        return "\x02" + word + "\x02";
    if (kind == 6)
        return "\x1F" + word + "\x1F";
    return word;
}

} // namespace

std::string MakeNick(Random& random)
{
    std::string nick;
    // Two or three syllables of 2 or 3 letters each give 4 to 9 letters before any suffix; for
    // example "ka" + "mel" gives "kamel", or "Kamel" 40% of the time.
    const std::size_t parts = 2 + random.Below(2);
    for (std::size_t i = 0; i < parts; ++i)
        nick += Pick(random, syllables);
    // The first character is still a lowercase syllable letter here, so this shift yields its
    // capital.
    if (random.Percent(40))
        nick[0] = static_cast<char>(nick[0] - 'a' + 'A');
    if (random.Percent(30))
        AppendNumber(nick, random.Below(100));
    if (random.Percent(10))
        nick += random.Percent(50) ? "_" : "|away";
    if (random.Percent(3))
        nick = "[" + nick + "]";
    return nick;
}

std::string NickPool::Key(const std::string& nick)
{
    std::string key = nick;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// A few random tries, then a serial number behind a dash, which random
// nicks never contain, so the loop always ends.
std::string NickPool::Fresh(Random& random)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string nick = MakeNick(random);
        if (taken_.insert(Key(nick)).second)
            return nick;
    }
    // No syllable or suffix contains a dash, and serial_ only grows, so this fallback cannot
    // repeat an earlier fallback or a random nick.
    std::string nick = MakeNick(random).substr(0, 20) + "-" + std::to_string(++serial_);
    taken_.insert(Key(nick));
    return nick;
}

void NickPool::Release(const std::string& nick)
{
    // Erasing the key lets Fresh hand out the nick again, in any mix of case.
    taken_.erase(Key(nick));
}

std::string MakeIdent(Random& random, const std::string& nick)
{
    // The tilde counts toward the cap of 10; letters are lowercased by setting bit 0x20. For
    // example "[Kamel42]" gives "kamel", or "~kamel" when the tilde is drawn.
    std::string ident = random.Percent(40) ? "~" : "";
    for (char c : nick) {
        if (ident.size() >= 10)
            break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            ident += static_cast<char>(c | 0x20);
    }
    // A nick with no letters would leave "" or "~", so "user" is appended to it.
    return ident.empty() || ident == "~" ? ident + "user" : ident;
}

std::string MakeHost(Random& random)
{
    // The empty style becomes a dotted address made of four numbers from 0 to 255, the "/" styles
    // get two syllables, and the rest get a number under a million and a domain.
    const std::string_view style = Pick(random, hostStyles);
    std::string host(style);
    if (style == "user/" || style == "unaffiliated/") {
        host += Pick(random, syllables);
        host += Pick(random, syllables);
    } else if (style.empty()) {
        for (int i = 0; i < 4; ++i) {
            AppendNumber(host, random.Below(256));
            if (i < 3)
                host += '.';
        }
    } else {
        AppendNumber(host, random.Below(1000000));
        host += random.Percent(50) ? ".dsl.example.net" : ".cable.example.com";
    }
    return host;
}

std::string MakeSentence(Random& random)
{
    // 15% of sentences have 2 to 41 words, and the rest have 2 to 15.
    const std::size_t count = 2 + random.Below(random.Percent(15) ? 40 : 14);
    // One sentence in a hundred colours every word instead of using the usual mix.
    const bool rainbow = random.Percent(1);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        const std::string word = Word(random);
        text += rainbow ? Coloured(random, word) : Decorated(random, word);
    }
    if (random.Percent(4)) {
        text += " https://example.org/p/";
        AppendNumber(text, random.Below(1000000));
    }
    return text;
}

std::string MakeQuitReason(Random& random)
{
    return std::string(Pick(random, quitReasons));
}

std::string MakePartReason(Random& random)
{
    return std::string(Pick(random, partReasons));
}

} // namespace orv::bench
