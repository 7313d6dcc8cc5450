#include "irc/AmbrelChannels.h"

#include "irc/AmbrelCommon.h"

#include <algorithm>

namespace orv {

namespace {

int Rank(const TUser& user)
{
    if (user.IsOp)
        return 1;
    return user.IsVoice ? 2 : 3;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(LowerAsciiChar(a[i]));
        const auto y = static_cast<unsigned char>(LowerAsciiChar(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// A NAMES item or a joining nick: one leading "@" or "+" marks the user.
TUser UserFromItem(std::string_view item)
{
    TUser user;
    if (!item.empty() && (item.front() == '@' || item.front() == '+')) {
        user.IsOp = item.front() == '@';
        user.IsVoice = item.front() == '+';
        item.remove_prefix(1);
    }
    user.Name = std::string(item);
    return user;
}

} // namespace

int CompareUsers(const TUser& a, const TUser& b)
{
    const int rankA = Rank(a);
    const int rankB = Rank(b);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    return CompareNoCase(a.Name, b.Name);
}

// ---------------------------------------------------------------------------
// Members.

// FNV-1a over the bytes with their 0x20 bit set: names equal without
// ASCII case differ at most in that bit of their letters, so they hash
// alike, and setting the bit needs no test of the byte.
std::size_t TChannels::NameHash::operator()(std::string_view name) const
{
    std::size_t hash = 14695981039346656037ull;
    for (const char c : name)
        hash = (hash ^ (static_cast<unsigned char>(c) | 0x20u)) * 1099511628211ull;
    return hash;
}

bool TChannels::NameEqual::operator()(std::string_view a, std::string_view b) const noexcept
{
    return SameTextAscii(a, b);
}

void TChannels::Insert(TUser user)
{
    const Position position = FUsers.insert(std::move(user));
    FByName.emplace(position->Name, position);
}

// The index entry goes first: its key views the name in the node.
void TChannels::Erase(Position position)
{
    auto [entry, last] = FByName.equal_range(position->Name);
    for (; entry != last; ++entry) {
        if (entry->second == position) {
            FByName.erase(entry);
            break;
        }
    }
    FUsers.erase(position);
}

TChannels::Position TChannels::FirstExact(std::string_view nick) const
{
    auto* mutableUsers = const_cast<UserList*>(&FUsers);
    Position first = mutableUsers->end();
    for (auto [entry, last] = Namesakes(nick); entry != last; ++entry) {
        const Position position = entry->second;
        if (position->Name == nick && (first == mutableUsers->end() || CompareUsers(*position, *first) < 0))
            first = position;
    }
    return first;
}

TChannels::Position TChannels::FirstNoCase(std::string_view nick) const
{
    auto* mutableUsers = const_cast<UserList*>(&FUsers);
    Position first = mutableUsers->end();
    for (auto [entry, last] = Namesakes(nick); entry != last; ++entry)
        if (first == mutableUsers->end() || CompareUsers(*entry->second, *first) < 0)
            first = entry->second;
    return first;
}

void TChannels::Reinsert(Position position, const std::function<void(TUser&)>& change)
{
    TUser user = *position;
    Erase(position);
    change(user);
    Insert(std::move(user));
}

void TChannels::AddNames(std::string_view text)
{
    std::size_t start = 0;
    for (std::size_t end = 0; end <= text.size(); ++end) {
        if (end < text.size() && text[end] != ' ' && text[end] != ',')
            continue;
        if (end > start)
            AddOrRenew(UserFromItem(text.substr(start, end - start)));
        start = end + 1;
    }
}

// A NAMES reply for a channel whose members are known (the server sends
// one on every NAMES query) describes the same people again: a member
// already listed takes the reply's marks rather than a second entry, which
// a later rename would leave behind under the old name.
void TChannels::AddOrRenew(TUser user)
{
    const Position known = FirstExact(user.Name);
    if (known == FUsers.end())
        return Insert(std::move(user));
    if (known->IsOp != user.IsOp || known->IsVoice != user.IsVoice)
        Reinsert(known, [&](TUser& member) {
            member.IsOp = user.IsOp;
            member.IsVoice = user.IsVoice;
        });
}

void TChannels::AddUser(std::string_view nick)
{
    Insert(UserFromItem(nick));
}

bool TChannels::HasUser(std::string_view nick) const
{
    return FirstExact(nick) != FUsers.end();
}

void TChannels::RemoveUser(std::string_view nick)
{
    if (!nick.empty() && (nick.front() == '+' || nick.front() == '@'))
        nick.remove_prefix(1);
    // One walk over the namesakes removes every exact match; erasing an
    // index entry leaves the others and the range's end valid.
    auto [entry, last] = FByName.equal_range(nick);
    while (entry != last) {
        if (entry->second->Name != nick) {
            ++entry;
            continue;
        }
        const Position position = entry->second;
        entry = FByName.erase(entry);
        FUsers.erase(position);
    }
}

void TChannels::RenameUser(std::string_view oldNick, std::string_view newNick)
{
    const Position position = FirstExact(oldNick);
    if (position != FUsers.end())
        Reinsert(position, [&](TUser& user) { user.Name = std::string(newNick); });
}

void TChannels::SetUserFlag(std::string_view nick, char letter, bool on)
{
    if (letter != 'o' && letter != 'v')
        return;
    const Position position = FirstNoCase(nick);
    if (position == FUsers.end())
        return;
    Reinsert(position, [&](TUser& user) { (letter == 'o' ? user.IsOp : user.IsVoice) = on; });
}

// A letter before any sign counts as adding, as most servers and clients
// read a bare mode string.
void TChannels::ApplyUserModes(std::string_view modes, std::string_view arguments)
{
    bool adding = true;
    for (const char letter : modes) {
        if (letter == '+' || letter == '-')
            adding = letter == '+';
        else if (letter == 'o' || letter == 'v')
            SetUserFlag(NextWord(arguments), letter, adding);
    }
}

void TChannels::ApplyChannelModes(std::string_view modes, std::string_view arguments)
{
    bool adding = true;
    for (const char letter : modes) {
        if (letter == '+' || letter == '-')
            adding = letter == '+';
        else if (letter == 'k')
            SetKey(adding ? NextWord(arguments) : std::string());
        else if (letter == 'l')
            SetLimit(adding ? StrToInt(NextWord(arguments)) : 0);
    }
}

std::string NextWord(std::string_view& text)
{
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) {
        std::string word(text);
        text = {};
        return word;
    }
    std::string word(text.substr(0, blank));
    text.remove_prefix(blank + 1);
    return word;
}

// ---------------------------------------------------------------------------
// The registry.

TChannels& TChannelRegistry::Append(const std::string& name)
{
    auto entry = std::make_unique<TChannels>();
    entry->SetName(name);
    TChannels& added = *entry;
    FEntries.emplace_back(name, std::move(entry));
    added.SetIndex(static_cast<std::int32_t>(FEntries.size()));
    return added;
}

TChannels* TChannelRegistry::Find(std::string_view name) const
{
    for (const auto& [key, entry] : FEntries)
        if (SameTextAscii(key, name))
            return entry.get();
    return nullptr;
}

TChannels* TChannelRegistry::FindExact(std::string_view name) const
{
    for (const auto& [key, entry] : FEntries)
        if (entry->Name() == name)
            return entry.get();
    return nullptr;
}

void TChannelRegistry::Remove(std::string_view name)
{
    const auto found = std::find_if(FEntries.begin(), FEntries.end(),
                                    [&](const Entry& entry) { return SameTextAscii(entry.first, name); });
    if (found != FEntries.end())
        FEntries.erase(found);
}

} // namespace orv
