#include "irc/AmbrelChannels.h"

#include "irc/AmbrelCommon.h"

#include <algorithm>
#include <cstring>
#include <functional>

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
struct Item {
    std::string_view Name;
    bool IsOp = false;
    bool IsVoice = false;
};

Item ItemOf(std::string_view text)
{
    Item item;
    if (!text.empty() && (text.front() == '@' || text.front() == '+')) {
        item.IsOp = text.front() == '@';
        item.IsVoice = text.front() == '+';
        text.remove_prefix(1);
    }
    item.Name = text;
    return item;
}

// The rank in the top byte, then the first seven bytes of the name
// lowered, most significant first and padded with zero bytes.  Two keys
// that differ order their members as CompareUsers does: a padding byte
// stands only where a name has ended, which CompareUsers ranks first too,
// and equal keys leave the decision to CompareUsers.
std::uint64_t SortKeyOf(const TUser& user)
{
    std::uint64_t key = static_cast<std::uint64_t>(Rank(user));
    const std::string& name = user.Name;
    for (std::size_t i = 0; i < 7; ++i) {
        const auto byte = i < name.size() ? static_cast<unsigned char>(LowerAsciiChar(name[i])) : 0u;
        key = key << 8 | byte;
    }
    return key;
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
// The name index.

// FNV-1a over eight bytes at a time with their 0x20 bits set: names equal
// without ASCII case differ at most in that bit of their letters, so they
// hash alike, and setting the bit needs no test of the byte.
std::uint32_t TChannels::NameIndex::HashOf(std::string_view name)
{
    constexpr std::uint64_t caseBits = 0x2020202020202020ull;
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + i, 8);
        hash = (hash ^ (word | caseBits)) * 1099511628211ull;
        hash ^= hash >> 29;
    }
    for (; i < name.size(); ++i)
        hash = (hash ^ (static_cast<unsigned char>(name[i]) | 0x20u)) * 1099511628211ull;
    const auto folded = static_cast<std::uint32_t>(hash ^ hash >> 32);
    return folded == 0 ? 1 : folded;
}

// A new member goes to the head of its hash's chain, or into a slot of its
// own when it is the first of that hash.
void TChannels::NameIndex::Add(std::uint32_t hash, std::size_t at)
{
    if (FLinks.size() <= at)
        GrowLinks(at);
    const auto position = static_cast<std::uint32_t>(at);
    if (Slot* slot = Find(hash)) {
        FLinks[position] = Link{slot->Head, end};
        FLinks[slot->Head].Prev = position;
        slot->Head = position;
        return;
    }
    if ((FCount + 1) * 2 > FSlots.size())
        Grow();
    const std::size_t mask = FSlots.size() - 1;
    std::size_t i = hash & mask;
    while (FSlots[i].Hash != 0)
        i = (i + 1) & mask;
    FSlots[i] = Slot{hash, position};
    FLinks[position] = Link{};
    ++FCount;
}

void TChannels::NameIndex::Remove(std::uint32_t hash, std::size_t at)
{
    Slot* slot = Find(hash);
    if (!slot || at >= FLinks.size())
        return;
    const Link link = FLinks[at];
    if (link.Prev != end)
        FLinks[link.Prev].Next = link.Next;
    else if (slot->Head == at)
        slot->Head = link.Next;
    else
        return; // not in this chain
    if (link.Next != end)
        FLinks[link.Next].Prev = link.Prev;
    if (slot->Head == end)
        FreeSlot(slot);
}

// Backward-shift deletion: the entries after the freed slot that would no
// longer be reached from their home slot move into it, so that probes
// never need tombstones.
void TChannels::NameIndex::FreeSlot(Slot* slot)
{
    const std::size_t mask = FSlots.size() - 1;
    auto i = static_cast<std::size_t>(slot - FSlots.data());
    for (std::size_t next = (i + 1) & mask; FSlots[next].Hash != 0; next = (next + 1) & mask) {
        const std::size_t home = FSlots[next].Hash & mask;
        // Moves when its home does not lie cyclically in (i, next].
        if (((next - home) & mask) >= ((next - i) & mask)) {
            FSlots[i] = FSlots[next];
            i = next;
        }
    }
    FSlots[i] = Slot{};
    --FCount;
}

// `to` is free: its member was removed from the index just before.
void TChannels::NameIndex::Move(std::uint32_t hash, std::size_t from, std::size_t to)
{
    Slot* slot = Find(hash);
    if (!slot || from >= FLinks.size() || to >= FLinks.size())
        return;
    const Link link = FLinks[from];
    const auto position = static_cast<std::uint32_t>(to);
    FLinks[to] = link;
    if (link.Prev != end)
        FLinks[link.Prev].Next = position;
    else if (slot->Head == from)
        slot->Head = position;
    if (link.Next != end)
        FLinks[link.Next].Prev = position;
}

// Keeps the slots' and links' memory for the members that are added back.
void TChannels::NameIndex::Clear()
{
    std::fill(FSlots.begin(), FSlots.end(), Slot{});
    FCount = 0;
}

template <class Visit>
void TChannels::NameIndex::ForEach(std::uint32_t hash, Visit&& visit) const
{
    const Slot* slot = Find(hash);
    if (!slot)
        return;
    for (std::uint32_t at = slot->Head; at != end;) {
        const std::uint32_t next = FLinks[at].Next;
        if (!visit(static_cast<std::size_t>(at)))
            return;
        at = next;
    }
}

void TChannels::NameIndex::GrowLinks(std::size_t at)
{
    FLinks.resize(std::max<std::size_t>(at + 1, FLinks.size() * 2));
}

// Only the slots move; the chains hang on by position.
void TChannels::NameIndex::Grow()
{
    std::vector<Slot> old(std::max<std::size_t>(16, FSlots.size() * 2));
    old.swap(FSlots);
    const std::size_t mask = FSlots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.Hash == 0)
            continue;
        std::size_t i = slot.Hash & mask;
        while (FSlots[i].Hash != 0)
            i = (i + 1) & mask;
        FSlots[i] = slot;
    }
}

// ---------------------------------------------------------------------------
// Members.

namespace {

// Of two members of the same name (with or without regard to case), the
// one a look-up takes: the lower rank, and of equal ranks the one added
// last.
bool FoundBefore(const TChannels::Member& a, const TChannels::Member& b)
{
    const int rankA = Rank(a);
    const int rankB = Rank(b);
    if (rankA != rankB)
        return rankA < rankB;
    return a.Seq > b.Seq;
}

} // namespace

void TChannels::Append(std::string_view name, bool op, bool voice, std::uint32_t hash)
{
    Member& member = FUsers.emplace_back();
    member.Name.append(name.data(), name.size());
    member.IsOp = op;
    member.IsVoice = voice;
    member.Seq = FNextSeq++;
    member.NameHash = hash;
    FByName.Add(hash, FUsers.size() - 1);
}

// A member of the sorted part is marked and left in place, so that the
// order of the others holds; one added since is replaced by the last.
void TChannels::Erase(std::size_t at)
{
    Member& member = FUsers[at];
    FByName.Remove(member.NameHash, at);
    if (at < FSorted) {
        member.Gone = true;
        member.Name = std::string();
        ++FGone;
        return;
    }
    const std::size_t last = FUsers.size() - 1;
    if (at != last) {
        FByName.Move(FUsers[last].NameHash, last, at);
        member = std::move(FUsers[last]);
    }
    FUsers.pop_back();
}

void TChannels::DropGoneWhenMany()
{
    if (FGone > 16 && FGone * 2 > FSorted)
        Normalize();
}

// The removed members go, the added ones are sorted and merged in, and the
// index learns the new positions: linear in the channel's size plus the
// sort of the added members.  The order is worked out on small records
// (key, order of adding, position) and the members are then moved once,
// into a fresh list in that order.
void TChannels::Normalize() const
{
    if (FGone == 0 && FSorted == FUsers.size())
        return;
    struct Place {
        std::uint64_t SortKey;
        std::uint64_t Seq;
        std::size_t At;
    };
    const auto before = [this](const Place& a, const Place& b) {
        if (a.SortKey != b.SortKey)
            return a.SortKey < b.SortKey;
        if (const int order = CompareUsers(FUsers[a.At], FUsers[b.At]); order != 0)
            return order < 0;
        return a.Seq < b.Seq;
    };
    std::vector<Place> places;
    places.reserve(FUsers.size() - FGone);
    for (std::size_t i = 0; i < FSorted; ++i)
        if (!FUsers[i].Gone)
            places.push_back({FUsers[i].SortKey, FUsers[i].Seq, i});
    const std::size_t kept = places.size();
    for (std::size_t i = FSorted; i < FUsers.size(); ++i) {
        Member& member = FUsers[i];
        member.SortKey = SortKeyOf(member);
        places.push_back({member.SortKey, member.Seq, i});
    }
    const auto middle = places.begin() + static_cast<std::ptrdiff_t>(kept);
    std::sort(middle, places.end(), before);
    std::inplace_merge(places.begin(), middle, places.end(), before);

    UserList ordered;
    ordered.reserve(places.size());
    for (const Place& place : places)
        ordered.push_back(std::move(FUsers[place.At]));
    FUsers.swap(ordered);
    FSorted = FUsers.size();
    FGone = 0;
    FByName.Clear();
    for (std::size_t i = 0; i < FUsers.size(); ++i)
        FByName.Add(FUsers[i].NameHash, i);
}

const TChannels::UserList& TChannels::Users() const
{
    Normalize();
    return FUsers;
}

std::size_t TChannels::FirstExact(std::string_view nick, std::uint32_t hash) const
{
    std::size_t first = none;
    FByName.ForEach(hash, [&](std::size_t at) {
        const Member& member = FUsers[at];
        if (member.Name == nick && (first == none || FoundBefore(member, FUsers[first])))
            first = at;
        return true;
    });
    return first;
}

std::size_t TChannels::FirstNoCase(std::string_view nick, std::uint32_t hash) const
{
    std::size_t first = none;
    FByName.ForEach(hash, [&](std::size_t at) {
        const Member& member = FUsers[at];
        if (SameTextAscii(member.Name, nick) && (first == none || FoundBefore(member, FUsers[first])))
            first = at;
        return true;
    });
    return first;
}

template <class Change>
void TChannels::Renew(std::size_t at, Change&& change)
{
    if (at >= FSorted) {
        // Not sorted in yet: changed in place, with a new index entry for
        // a new name.
        Member& member = FUsers[at];
        FByName.Remove(member.NameHash, at);
        change(static_cast<TUser&>(member));
        member.Seq = FNextSeq++;
        member.NameHash = NameIndex::HashOf(member.Name);
        FByName.Add(member.NameHash, at);
        return;
    }
    TUser user = std::move(static_cast<TUser&>(FUsers[at]));
    Erase(at);
    change(user);
    Append(user.Name, user.IsOp, user.IsVoice, NameIndex::HashOf(user.Name));
    DropGoneWhenMany();
}

void TChannels::AddNames(std::string_view text)
{
    const char* item = text.data();
    const char* const end = item + text.size();
    for (const char* p = item; p != end; ++p) {
        if (*p != ' ' && *p != ',')
            continue;
        if (p != item)
            AddOrRenew(std::string_view(item, static_cast<std::size_t>(p - item)));
        item = p + 1;
    }
    if (item != end)
        AddOrRenew(std::string_view(item, static_cast<std::size_t>(end - item)));
}

// A NAMES reply for a channel whose members are known (the server sends
// one on every NAMES query) describes the same people again: a member
// already listed takes the reply's marks rather than a second entry, which
// a later rename would leave behind under the old name.
void TChannels::AddOrRenew(std::string_view text)
{
    const Item item = ItemOf(text);
    const std::uint32_t hash = NameIndex::HashOf(item.Name);
    const std::size_t known = FirstExact(item.Name, hash);
    if (known == none) {
        Append(item.Name, item.IsOp, item.IsVoice, hash);
        return;
    }
    if (FUsers[known].IsOp != item.IsOp || FUsers[known].IsVoice != item.IsVoice)
        Renew(known, [&](TUser& member) {
            member.IsOp = item.IsOp;
            member.IsVoice = item.IsVoice;
        });
}

void TChannels::AddUser(std::string_view nick)
{
    const Item item = ItemOf(nick);
    Append(item.Name, item.IsOp, item.IsVoice, NameIndex::HashOf(item.Name));
}

bool TChannels::HasUser(std::string_view nick) const
{
    bool found = false;
    FByName.ForEach(NameIndex::HashOf(nick), [&](std::size_t at) {
        found = FUsers[at].Name == nick;
        return !found;
    });
    return found;
}

void TChannels::RemoveUser(std::string_view nick)
{
    if (!nick.empty() && (nick.front() == '+' || nick.front() == '@'))
        nick.remove_prefix(1);
    RemoveQuitter(nick);
}

TChannels::NickKey::NickKey(std::string_view nick) : Nick(nick), Hash(NameIndex::HashOf(nick)) {}

// The matches are collected first, since removing one changes the index
// under a running probe, and removed from the last position down, since
// removing one may move the last member into its place.  One probe finds
// them all, however many members share the name.
void TChannels::RemoveNamed(const NickKey& key)
{
    std::size_t few[4];
    std::vector<std::size_t> many;
    std::size_t count = 0;
    FByName.ForEach(key.Hash, [&](std::size_t at) {
        if (FUsers[at].Name != key.Nick)
            return true;
        if (count < std::size(few))
            few[count] = at;
        else {
            if (many.empty())
                many.assign(few, few + count);
            many.push_back(at);
        }
        ++count;
        return true;
    });
    std::size_t* const found = many.empty() ? few : many.data();
    std::sort(found, found + count, std::greater<>());
    for (std::size_t i = 0; i < count; ++i)
        Erase(found[i]);
    DropGoneWhenMany();
}

void TChannels::RenameNamed(const NickKey& oldNick, std::string_view newNick)
{
    const std::size_t at = FirstExact(oldNick.Nick, oldNick.Hash);
    if (at != none)
        Renew(at, [&](TUser& user) { user.Name.assign(newNick); });
}

void TChannels::SetUserFlag(std::string_view nick, char letter, bool on)
{
    if (letter != 'o' && letter != 'v')
        return;
    const std::size_t at = FirstNoCase(nick, NameIndex::HashOf(nick));
    if (at != none)
        Renew(at, [&](TUser& user) { (letter == 'o' ? user.IsOp : user.IsVoice) = on; });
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
    FKeyHashes.reserve(FEntries.size() + 1);
    FEntries.emplace_back(name, std::move(entry));
    FKeyHashes.push_back(TChannels::NickKey(name).Hash);
    added.SetIndex(static_cast<std::int32_t>(FEntries.size()));
    return added;
}

TChannels* TChannelRegistry::Find(std::string_view name) const
{
    const std::uint32_t hash = TChannels::NickKey(name).Hash;
    for (std::size_t i = 0; i < FKeyHashes.size(); ++i)
        if (FKeyHashes[i] == hash && SameTextAscii(FEntries[i].first, name))
            return FEntries[i].second.get();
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
    if (found == FEntries.end())
        return;
    FKeyHashes.erase(FKeyHashes.begin() + (found - FEntries.begin()));
    FEntries.erase(found);
}

} // namespace orv
