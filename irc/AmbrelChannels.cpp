#include "irc/AmbrelChannels.h"

#include "irc/AmbrelCommon.h"

#include <algorithm>
#include <cstring>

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

namespace {

std::uint64_t Load64(const char* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

std::uint64_t Load32(const char* at)
{
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ull;

inline std::uint64_t Mix(std::uint64_t hash, std::uint64_t word)
{
    hash = (hash ^ word) * golden;
    return hash ^ hash >> 29;
}

} // namespace

// Eight bytes at a time with their 0x20 bits set: names equal without
// ASCII case differ at most in that bit of their letters, so they hash
// alike, and setting the bit needs no test of the byte.  The bytes are
// read in whole words, the last word overlapping the one before it and a
// short name read as two overlapping halves or three bytes, so that a
// name of any length costs a branch or two and no loop over its tail;
// the length seeds the hash, which keeps the overlaps apart.
std::uint32_t TChannels::NameIndex::HashOf(std::string_view name)
{
    constexpr std::uint64_t caseBits = 0x2020202020202020ull;
    const char* p = name.data();
    const std::size_t size = name.size();
    std::uint64_t hash = (size + 1) * golden;
    if (size >= 8) {
        const char* const last = p + size - 8;
        for (; p < last; p += 8)
            hash = Mix(hash, Load64(p) | caseBits);
        hash = Mix(hash, Load64(last) | caseBits);
    } else if (size >= 4) {
        hash = Mix(hash, (Load32(p) << 32 | Load32(p + size - 4)) | caseBits);
    } else if (size > 0) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
        hash = Mix(hash, (byte(0) << 16 | byte(size / 2) << 8 | byte(size - 1)) | 0x202020u);
    }
    hash *= golden;
    const auto folded = static_cast<std::uint32_t>(hash ^ hash >> 32);
    return folded == 0 ? 1 : folded;
}

TChannels::NameIndex::Slot* TChannels::NameIndex::Acquire(std::uint32_t hash)
{
    if ((FCount + 1) * 4 > FSlots.size() * 3)
        Grow();
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = FSlots[i];
        if (slot.Hash == hash)
            return &slot;
        if (slot.Hash == 0) {
            slot = Slot{hash, end};
            ++FCount;
            return &slot;
        }
    }
}

// Backward-shift deletion: the entries after the freed slot that would no
// longer be reached from their home slot move into it, so that probes
// never need tombstones.
void TChannels::NameIndex::Free(Slot* slot)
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

// Keeps the slots' memory for the members that are added back.
void TChannels::NameIndex::Clear()
{
    std::fill(FSlots.begin(), FSlots.end(), Slot{});
    FCount = 0;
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

template <class Visit>
void TChannels::ForEachOfHash(const Slot& slot, Visit&& visit) const
{
    for (std::uint32_t at = slot.Head; at != endOfChain;) {
        const std::uint32_t next = At(at).NextOfName;
        visit(static_cast<std::size_t>(at));
        at = next;
    }
}

void TChannels::Link(Slot& slot, std::size_t at) const
{
    Member& member = At(at);
    member.PrevOfName = endOfChain;
    member.NextOfName = slot.Head;
    if (slot.Head != endOfChain)
        At(slot.Head).PrevOfName = static_cast<std::uint32_t>(at);
    slot.Head = static_cast<std::uint32_t>(at);
}

void TChannels::Unlink(Slot* slot, std::size_t at)
{
    const Member& member = At(at);
    if (member.PrevOfName != endOfChain)
        At(member.PrevOfName).NextOfName = member.NextOfName;
    else
        slot->Head = member.NextOfName;
    if (member.NextOfName != endOfChain)
        At(member.NextOfName).PrevOfName = member.PrevOfName;
    if (slot->Head == endOfChain)
        FByName.Free(slot);
}

void TChannels::Append(std::string_view name, bool op, bool voice, std::uint32_t hash)
{
    Place(*FByName.Acquire(hash), name, op, voice, hash);
}

void TChannels::Place(Slot& slot, std::string_view name, bool op, bool voice, std::uint32_t hash)
{
    std::size_t at;
    if (!FFree.empty()) {
        at = FFree.back();
        FFree.pop_back();
    } else {
        at = FUsers.size() + FAdded.Push();
    }
    Member& member = At(at);
    // A member placed anew holds no name, a reused one an emptied one:
    // appending skips the general replace that assign goes through.
    member.Name.clear();
    member.Name.append(name.data(), name.size());
    member.IsOp = op;
    member.IsVoice = voice;
    member.Gone = false;
    member.Seq = FNextSeq++;
    member.NameHash = hash;
    Link(slot, at);
}

// The member stays where it is, marked: in the sorted part so that the
// order of the others holds, among the added ones to be reused.
void TChannels::Erase(Slot* slot, std::size_t at)
{
    Unlink(slot, at);
    Member& member = At(at);
    member.Gone = true;
    member.Name.clear();
    if (at < FUsers.size())
        ++FGone;
    else
        FFree.push_back(static_cast<std::uint32_t>(at));
}

void TChannels::DropGoneWhenMany()
{
    if (FGone > 16 && FGone * 2 > FUsers.size())
        Normalize();
}

// The removed members go, the added ones are sorted and merged in, and the
// index learns the new positions: linear in the channel's size plus the
// sort of the added members.  The order is worked out on small records
// (key, order of adding, position) and the members are then moved once,
// into a fresh list in that order.
void TChannels::Normalize() const
{
    if (FGone == 0 && FAdded.size() == 0)
        return;
    struct Place {
        std::uint64_t SortKey;
        std::uint64_t Seq;
        std::size_t At;
    };
    const auto before = [this](const Place& a, const Place& b) {
        if (a.SortKey != b.SortKey)
            return a.SortKey < b.SortKey;
        if (const int order = CompareUsers(At(a.At), At(b.At)); order != 0)
            return order < 0;
        return a.Seq < b.Seq;
    };
    std::vector<Place> places;
    const std::size_t sorted = FUsers.size();
    places.reserve(sorted + FAdded.size() - FGone - FFree.size());
    for (std::size_t i = 0; i < sorted; ++i)
        if (!FUsers[i].Gone)
            places.push_back({FUsers[i].SortKey, FUsers[i].Seq, i});
    const std::size_t kept = places.size();
    for (std::size_t i = 0; i < FAdded.size(); ++i) {
        Member& member = FAdded[i];
        if (member.Gone)
            continue;
        member.SortKey = SortKeyOf(member);
        places.push_back({member.SortKey, member.Seq, sorted + i});
    }
    const auto middle = places.begin() + static_cast<std::ptrdiff_t>(kept);
    std::sort(middle, places.end(), before);
    std::inplace_merge(places.begin(), middle, places.end(), before);

    UserList ordered;
    ordered.reserve(places.size());
    for (const Place& place : places)
        ordered.push_back(std::move(At(place.At)));
    FUsers.swap(ordered);
    FAdded.Clear();
    FGone = 0;
    FFree.clear();
    FByName.Clear();
    for (std::size_t i = 0; i < FUsers.size(); ++i)
        Link(*FByName.Acquire(FUsers[i].NameHash), i);
}

const TChannels::UserList& TChannels::Users() const
{
    Normalize();
    return FUsers;
}

std::size_t TChannels::FirstExact(const Slot& slot, std::string_view nick) const
{
    std::size_t first = none;
    ForEachOfHash(slot, [&](std::size_t at) {
        const Member& member = At(at);
        if (member.Name == nick && (first == none || FoundBefore(member, At(first))))
            first = at;
    });
    return first;
}

std::size_t TChannels::FirstNoCase(const Slot& slot, std::string_view nick) const
{
    std::size_t first = none;
    ForEachOfHash(slot, [&](std::size_t at) {
        const Member& member = At(at);
        if (SameTextAscii(member.Name, nick) && (first == none || FoundBefore(member, At(first))))
            first = at;
    });
    return first;
}

template <class Change>
void TChannels::Renew(std::size_t at, Change&& change)
{
    Member& member = At(at);
    if (at >= FUsers.size()) {
        // Not sorted in yet: changed in place, with a new chain for a new
        // name.
        Unlink(FByName.Find(member.NameHash), at);
        change(static_cast<TUser&>(member));
        member.Seq = FNextSeq++;
        member.NameHash = NameIndex::HashOf(member.Name);
        Link(*FByName.Acquire(member.NameHash), at);
        return;
    }
    Slot* slot = FByName.Find(member.NameHash);
    TUser user = std::move(static_cast<TUser&>(member));
    Erase(slot, at);
    change(user);
    Append(user.Name, user.IsOp, user.IsVoice, NameIndex::HashOf(user.Name));
    DropGoneWhenMany();
}

namespace {

// The first blank or comma in [p, end), eight bytes at a time.
const char* FindNameSeparator(const char* p, const char* end)
{
    constexpr std::uint64_t blanks = detail::byteOnes * ' ';
    constexpr std::uint64_t commas = detail::byteOnes * ',';
    return detail::FindFirst(
        p, end,
        [](std::uint64_t word) { return detail::ZeroBytes(word ^ blanks) | detail::ZeroBytes(word ^ commas); },
        [](char c) { return c == ' ' || c == ','; });
}

} // namespace

void TChannels::AddNames(std::string_view text)
{
    const char* item = text.data();
    const char* const end = item + text.size();
    while (item != end) {
        const char* const separator = FindNameSeparator(item, end);
        const char* const itemEnd = separator ? separator : end;
        if (itemEnd != item)
            AddOrRenew(std::string_view(item, static_cast<std::size_t>(itemEnd - item)));
        if (!separator)
            return;
        item = separator + 1;
    }
}

// A NAMES reply for a channel whose members are known (the server sends
// one on every NAMES query) describes the same people again: a member
// already listed takes the reply's marks rather than a second entry, which
// a later rename would leave behind under the old name.
void TChannels::AddOrRenew(std::string_view text)
{
    const Item item = ItemOf(text);
    const std::uint32_t hash = NameIndex::HashOf(item.Name);
    Slot& slot = *FByName.Acquire(hash);
    // A slot just taken heads no chain yet, which is the common case of a
    // first reply.
    const std::size_t known = slot.Head == endOfChain ? none : FirstExact(slot, item.Name);
    if (known == none) {
        Place(slot, item.Name, item.IsOp, item.IsVoice, hash);
        return;
    }
    if (const Member& member = At(known); member.IsOp != item.IsOp || member.IsVoice != item.IsVoice)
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
    const Slot* slot = FByName.Find(NameIndex::HashOf(nick));
    if (!slot)
        return false;
    bool found = false;
    ForEachOfHash(*slot, [&](std::size_t at) { found = found || At(at).Name == nick; });
    return found;
}

void TChannels::RemoveUser(std::string_view nick)
{
    if (!nick.empty() && (nick.front() == '+' || nick.front() == '@'))
        nick.remove_prefix(1);
    RemoveQuitter(nick);
}

TChannels::NickKey::NickKey(std::string_view nick) : Nick(nick), Hash(NameIndex::HashOf(nick)) {}

// Every member of the chain named exactly `nick` goes; nobody moves, so
// the walk goes on from each removed member's successor.  The slot is
// freed only when its chain has emptied, which ends the walk.
void TChannels::RemoveNamed(Slot* slot, std::string_view nick)
{
    for (std::uint32_t at = slot->Head; at != endOfChain;) {
        const Member& member = At(at);
        const std::uint32_t next = member.NextOfName;
        if (member.Name == nick)
            Erase(slot, at);
        at = next;
    }
    DropGoneWhenMany();
}

void TChannels::RenameNamed(const Slot& slot, std::string_view oldNick, std::string_view newNick)
{
    const std::size_t at = FirstExact(slot, oldNick);
    if (at != none)
        Renew(at, [&](TUser& user) { user.Name.assign(newNick); });
}

void TChannels::SetUserFlag(std::string_view nick, char letter, bool on)
{
    if (letter != 'o' && letter != 'v')
        return;
    const Slot* slot = FByName.Find(NameIndex::HashOf(nick));
    const std::size_t at = slot ? FirstNoCase(*slot, nick) : none;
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
