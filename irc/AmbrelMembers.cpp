#include "irc/AmbrelMembers.h"

#include "irc/AmbrelCommon.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <random>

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
std::uint64_t SortKeyOf(int rank, std::string_view name)
{
    std::uint64_t key = static_cast<std::uint64_t>(rank);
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
// Hashing names.

namespace {

std::uint64_t Load32(const char* at)
{
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ull;

// A name of 4 to 16 bytes, as most nicks are, read as four pieces of four
// bytes at offsets 0, step, size-4-step and size-4 (step a third of size-4,
// rounded up): together they cover every byte and stay inside the name.
// Hashing, comparing and copying such names then take the same steps
// whatever their length, and nothing the processor must guess depends on
// it; a name a byte either side of eight would otherwise send it one way
// or the other at random.
constexpr std::size_t shortestQuartered = 4;
constexpr std::size_t longestQuartered = 16;

bool IsQuartered(std::size_t size)
{
    return size - shortestQuartered <= longestQuartered - shortestQuartered;
}

struct Quarters {
    std::size_t Step;
    std::size_t Last;
};

Quarters QuartersOf(std::size_t size)
{
    return {(size - 2) / 3, size - 4};
}

// The four pieces as two words.
std::uint64_t FrontHalf(const char* name, Quarters at)
{
    return Load32(name) << 32 | Load32(name + at.Step);
}

std::uint64_t BackHalf(const char* name, Quarters at)
{
    return Load32(name + at.Last - at.Step) << 32 | Load32(name + at.Last);
}

// Drawn once per process, so that which names crowd into one run of a
// channel's table differs from one client to the next: nicks cannot be
// chosen in advance to collide and make every client's look-ups slow.
std::uint64_t DrawHashSeed()
{
    try {
        std::random_device device;
        return std::uint64_t{device()} << 32 | device();
    } catch (const std::exception&) {
        return std::uint64_t{0};
    }
}

// Drawn at start-up rather than on first use, which spares every hash the
// test of whether it was drawn yet.  It comes before the other objects of
// static duration are made, so that even a name hashed while they are
// sees the seed every later hash sees.
struct HashSeed {
    std::uint64_t Value = DrawHashSeed();
};
[[gnu::init_priority(101)]] const HashSeed hashSeed;

inline std::uint64_t Mix(std::uint64_t hash, std::uint64_t word)
{
    hash = (hash ^ word) * golden;
    return hash ^ hash >> 29;
}

constexpr std::uint64_t caseBits = 0x2020202020202020ull;

// Out of line: the loop's registers would cost every hash of a short name
// their saving and restoring.
[[gnu::noinline]] std::uint64_t MixLongName(std::uint64_t hash, const char* p, std::size_t size)
{
    const char* const last = p + size - 8;
    for (; p < last; p += 8)
        hash = Mix(hash, detail::LoadWord(p) | caseBits);
    return Mix(hash, detail::LoadWord(last) | caseBits);
}

} // namespace

// Eight bytes at a time with their 0x20 bits set: names equal without
// ASCII case differ at most in that bit of their letters, so they hash
// alike, and setting the bit needs no test of the byte.  The bytes are
// read in whole words, a long name's last word overlapping the one before
// it, a name of 4 to 16 bytes in its four quarters and a shorter one as
// three bytes, so that no name costs a loop over its tail; the length
// enters the hash first, which keeps the overlaps apart.
inline std::uint32_t TChannelMembers::HashOf(std::string_view name)
{
    const char* p = name.data();
    const std::size_t size = name.size();
    std::uint64_t hash = (size + 1) * golden ^ hashSeed.Value;
    if (IsQuartered(size)) {
        const Quarters at = QuartersOf(size);
        hash = Mix(hash, FrontHalf(p, at) | caseBits);
        hash = Mix(hash, BackHalf(p, at) | caseBits);
    } else if (size > longestQuartered) {
        hash = MixLongName(hash, p, size);
    } else if (size > 0) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
        hash = Mix(hash, (byte(0) << 16 | byte(size / 2) << 8 | byte(size - 1)) | 0x202020u);
    }
    hash *= golden;
    return static_cast<std::uint32_t>(hash ^ hash >> 32);
}

// ---------------------------------------------------------------------------
// Members.
//
// The small steps a join, quit or NAMES item goes through (hash, look-up,
// name compare and copy, placing) are defined inline: they are private and
// used in this file only, and as calls they cost a join about twice the
// instructions of its work.

namespace {

constexpr std::uint8_t opMark = 1;
constexpr std::uint8_t voiceMark = 2;

int RankOf(std::uint8_t marks)
{
    if (marks & opMark)
        return 1;
    return marks & voiceMark ? 2 : 3;
}

std::uint8_t MarksOfItem(bool op, bool voice)
{
    return static_cast<std::uint8_t>((op ? opMark : 0) | (voice ? voiceMark : 0));
}

} // namespace

inline std::string_view TChannelMembers::NameOf(const Entry& entry) const
{
    if (entry.Size != longName)
        return {entry.Bytes, entry.Size};
    std::uint32_t at;
    std::memcpy(&at, entry.Bytes, sizeof at);
    return FLongNames[at];
}

std::uint8_t& TChannelMembers::MarksOf(const MemberRef& member)
{
    return member.Namesake == none ? FEntries[member.At].Marks : FNamesakes[member.Namesake].Marks;
}

std::uint8_t TChannelMembers::MarksOf(const MemberRef& member) const
{
    return member.Namesake == none ? FEntries[member.At].Marks : FNamesakes[member.Namesake].Marks;
}

std::uint64_t& TChannelMembers::SeqOf(const MemberRef& member)
{
    return member.Namesake == none ? FEntries[member.At].Seq : FNamesakes[member.Namesake].Seq;
}

std::uint64_t TChannelMembers::SeqOf(const MemberRef& member) const
{
    return member.Namesake == none ? FEntries[member.At].Seq : FNamesakes[member.Namesake].Seq;
}

namespace {

// Bytes of two names of one length up to 16 compared in their quarters,
// so that no call and no loop over the bytes is needed.
bool SameShortBytes(const char* a, const char* b, std::size_t size)
{
    if (size >= shortestQuartered) {
        const Quarters at = QuartersOf(size);
        return ((FrontHalf(a, at) ^ FrontHalf(b, at)) | (BackHalf(a, at) ^ BackHalf(b, at))) == 0;
    }
    for (std::size_t i = 0; i < size; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Copies a name of up to 16 bytes as SameShortBytes compares one: in its
// quarters, with no call.  Nothing is read or written for an empty name,
// which may be a view of nothing.
void CopyShortBytes(char* to, const char* from, std::size_t size)
{
    if (size >= shortestQuartered) {
        const Quarters at = QuartersOf(size);
        for (const std::size_t offset : {std::size_t{0}, at.Step, at.Last - at.Step, at.Last}) {
            const auto piece = static_cast<std::uint32_t>(Load32(from + offset));
            std::memcpy(to + offset, &piece, 4);
        }
    } else {
        for (std::size_t i = 0; i < size; ++i)
            to[i] = from[i];
    }
}

} // namespace

inline bool TChannelMembers::NameIs(const Entry& entry, std::string_view name) const
{
    if (entry.Size != longName)
        return entry.Size == name.size() && SameShortBytes(entry.Bytes, name.data(), name.size());
    return NameOf(entry) == name;
}

namespace {

// The marks of a group's control bytes.  The quick zero-byte test may
// mark a byte above a marked one for a borrow, never below, so the lowest
// mark is exact.  A borrow marks only a byte that differs from the pattern
// in its lowest bit: for a tag that is a member's byte, so a tag's false
// marks cost a comparison of hashes and never reach a free or passed
// entry's stale contents; and no control byte differs from a free one
// that way, so the free marks are exact.  Free and passed bytes are the
// only ones with their top bit set.
std::uint64_t TagMarks(std::uint64_t controls, std::uint8_t tag)
{
    return detail::ZeroBytes(controls ^ detail::byteOnes * tag);
}

std::uint64_t FreeMarks(std::uint64_t controls)
{
    return detail::ZeroBytes(controls ^ detail::byteHighs);
}

std::uint64_t OpenMarks(std::uint64_t controls)
{
    return controls & detail::byteHighs;
}

// The position in its group of the lowest marked byte.
std::size_t FirstMarked(std::uint64_t marks)
{
    return static_cast<std::size_t>(std::countr_zero(marks)) >> 3;
}

} // namespace

inline std::uint64_t TChannelMembers::ControlsOf(std::size_t group) const
{
    std::uint64_t controls;
    std::memcpy(&controls, FControls.data() + group * groupSize, sizeof controls);
    if constexpr (std::endian::native == std::endian::big)
        controls = __builtin_bswap64(controls);
    return controls;
}

// The probe goes from group to group until one with a free entry, past
// which no member of the name can stand.
inline TChannelMembers::Spot TChannelMembers::Locate(std::uint32_t hash, std::string_view name) const
{
    const std::uint8_t tag = TagOf(hash);
    std::size_t open = noEntry;
    for (std::size_t group = HomeGroup(hash);; group = NextGroup(group)) {
        const std::uint64_t controls = ControlsOf(group);
        const std::size_t first = group * groupSize;
        for (std::uint64_t marks = TagMarks(controls, tag); marks != 0; marks &= marks - 1) {
            const std::size_t at = first + FirstMarked(marks);
            if (FEntries[at].Hash == hash && NameIs(FEntries[at], name))
                return {at, true};
        }
        if (open == noEntry && OpenMarks(controls) != 0)
            open = first + FirstMarked(OpenMarks(controls));
        if (FreeMarks(controls) != 0)
            return {open, false};
    }
}

inline std::size_t TChannelMembers::FirstFree(std::uint32_t hash) const
{
    std::size_t group = HomeGroup(hash);
    std::uint64_t free;
    while ((free = FreeMarks(ControlsOf(group))) == 0)
        group = NextGroup(group);
    return group * groupSize + FirstMarked(free);
}

inline std::size_t TChannelMembers::FindExact(std::uint32_t hash, std::string_view name) const
{
    if (FEntries.empty())
        return noEntry;
    const Spot spot = Locate(hash, name);
    return spot.Found ? spot.At : noEntry;
}

// The smallest table, of at least 16 entries, that holds `count` entries
// at most three quarters full.
std::size_t TChannelMembers::SizeFor(std::size_t count)
{
    std::size_t size = 16;
    while (count * 4 > size * 3)
        size *= 2;
    return size;
}

// One growth to the size the entries need, however many doublings that is:
// the entries move once.  Passed entries take room until then, so a table
// that many members left is rehashed at its size, without them, rather
// than grown.
inline void TChannelMembers::Reserve(std::size_t more)
{
    if (FUsed + more > FUsedLimit)
        Rehash(SizeFor(FCount + more));
}

inline void TChannelMembers::StoreName(Entry& entry, std::string_view name)
{
    if (name.size() <= inlineName) {
        entry.Size = static_cast<std::uint8_t>(name.size());
        CopyShortBytes(entry.Bytes, name.data(), name.size());
        return;
    }
    std::uint32_t at;
    if (!FFreeLongNames.empty()) {
        at = FFreeLongNames.back();
        FFreeLongNames.pop_back();
        FLongNames[at].assign(name);
    } else {
        at = static_cast<std::uint32_t>(FLongNames.size());
        FLongNames.emplace_back(name);
    }
    entry.Size = longName;
    std::memcpy(entry.Bytes, &at, sizeof at);
}

std::uint32_t TChannelMembers::NewNamesake(std::uint8_t marks, std::uint64_t seq)
{
    std::uint32_t at;
    if (!FFreeNamesakes.empty()) {
        at = FFreeNamesakes.back();
        FFreeNamesakes.pop_back();
    } else {
        at = static_cast<std::uint32_t>(FNamesakes.size());
        FNamesakes.emplace_back();
    }
    FNamesakes[at] = Namesake{seq, none, marks};
    return at;
}

inline void TChannelMembers::Insert(std::uint32_t hash, std::string_view name, std::uint8_t marks)
{
    Reserve(1);
    const Spot spot = Locate(hash, name);
    if (spot.Found)
        AddNamesake(spot.At, marks);
    else
        PlaceNew(spot.At, hash, name, marks);
}

void TChannelMembers::AddNamesake(std::size_t at, std::uint8_t marks)
{
    Changed();
    const std::uint32_t added = NewNamesake(marks, FNextSeq++);
    FNamesakes[added].Next = FEntries[at].Namesakes;
    FEntries[at].Namesakes = added;
    NoteAdded(FNamesakes[added].Seq, NameOf(FEntries[at]), marks);
}

inline void TChannelMembers::PlaceNew(std::size_t at, std::uint32_t hash, std::string_view name, std::uint8_t marks)
{
    Changed();
    FUsed += FControls[at] == freeControl;
    FControls[at] = TagOf(hash);
    Entry& entry = FEntries[at];
    entry.Hash = hash;
    entry.Marks = marks;
    entry.Namesakes = none;
    entry.Seq = FNextSeq++;
    StoreName(entry, name);
    ++FCount;
    NoteAdded(entry.Seq, name, marks);
}

inline void TChannelMembers::Release(Entry& entry)
{
    for (std::uint32_t at = entry.Namesakes; at != none; at = FNamesakes[at].Next)
        FFreeNamesakes.push_back(at);
    entry.Namesakes = none;
    if (entry.Size == longName) {
        std::uint32_t at;
        std::memcpy(&at, entry.Bytes, sizeof at);
        FLongNames[at].clear();
        FFreeLongNames.push_back(at);
        entry.Size = 0;
    }
}

inline void TChannelMembers::EraseEntry(std::size_t at)
{
    Changed();
    if (FNoting) {
        NoteGone(FEntries[at].Seq);
        for (std::uint32_t n = FEntries[at].Namesakes; n != none; n = FNamesakes[n].Next)
            NoteGone(FNamesakes[n].Seq);
    }
    Release(FEntries[at]);
    if (FreeMarks(ControlsOf(at / groupSize)) != 0) {
        FControls[at] = freeControl;
        --FUsed;
    } else {
        FControls[at] = passedControl;
    }
    --FCount;
}

// The entries keep their namesakes and long names, which hang on by
// position in lists of their own.
void TChannelMembers::Rehash(std::size_t size)
{
    std::vector<Entry> old(size);
    old.swap(FEntries);
    std::vector<std::uint8_t> oldControls(size, freeControl);
    oldControls.swap(FControls);
    FGroupMask = size / groupSize - 1;
    FUsed = FCount;
    FUsedLimit = size / 4 * 3;
    for (std::size_t from = 0; from < old.size(); ++from) {
        if (oldControls[from] >= freeControl)
            continue;
        const Entry& entry = old[from];
        const std::size_t at = FirstFree(entry.Hash);
        FEntries[at] = entry;
        FControls[at] = TagOf(entry.Hash);
    }
}

TChannelMembers::MemberRef TChannelMembers::FirstOf(std::size_t at, MemberRef best) const
{
    const auto consider = [&](MemberRef member) {
        if (best.At == noEntry) {
            best = member;
            return;
        }
        const int rank = RankOf(MarksOf(member));
        const int bestRank = RankOf(MarksOf(best));
        if (rank < bestRank || (rank == bestRank && SeqOf(member) > SeqOf(best)))
            best = member;
    };
    consider({at, none});
    for (std::uint32_t n = FEntries[at].Namesakes; n != none; n = FNamesakes[n].Next)
        consider({at, n});
    return best;
}

// The entry's own member, when it goes, gives its place to its first
// namesake, so that the entry lives as long as the name has members.
void TChannelMembers::RemoveMember(const MemberRef& member)
{
    Entry& entry = FEntries[member.At];
    if (member.Namesake == none && entry.Namesakes == none) {
        EraseEntry(member.At);
        return;
    }
    Changed();
    NoteGone(SeqOf(member));
    std::uint32_t gone = member.Namesake;
    if (gone == none) {
        gone = entry.Namesakes;
        entry.Marks = FNamesakes[gone].Marks;
        entry.Seq = FNamesakes[gone].Seq;
    }
    if (entry.Namesakes == gone) {
        entry.Namesakes = FNamesakes[gone].Next;
    } else {
        std::uint32_t before = entry.Namesakes;
        while (FNamesakes[before].Next != gone)
            before = FNamesakes[before].Next;
        FNamesakes[before].Next = FNamesakes[gone].Next;
    }
    FFreeNamesakes.push_back(gone);
}

void TChannelMembers::Remark(const MemberRef& member, std::uint8_t marks)
{
    Changed();
    NoteGone(SeqOf(member));
    MarksOf(member) = marks;
    SeqOf(member) = FNextSeq++;
    NoteAdded(SeqOf(member), NameOf(FEntries[member.At]), marks);
}

void TChannelMembers::RecordAdded(std::uint64_t seq, std::string_view name, std::uint8_t marks)
{
    TUser user;
    user.Name.assign(name);
    user.IsOp = marks & opMark;
    user.IsVoice = marks & voiceMark;
    FAddedSince.push_back({std::move(user), seq});
    if (NotesOutgrowList())
        FNoting = false;
}

void TChannelMembers::RecordGone(std::uint64_t seq)
{
    FGoneSince.push_back(seq);
    if (NotesOutgrowList())
        FNoting = false;
}

bool TChannelMembers::NotesOutgrowList() const
{
    return FGoneSince.size() + FAddedSince.size() > std::max<std::size_t>(64, FUsers.size());
}

const TChannelMembers::UserList& TChannelMembers::Users() const
{
    Settle();
    if (FListed)
        return FUsers;
    if (FNoting)
        MergeNotes();
    else
        ListAll();
    FGoneSince.clear();
    FAddedSince.clear();
    FListed = true;
    FNoting = true;
    return FUsers;
}

// The order is worked out on small records (key, order of adding, entry)
// and the names are copied once, into the list in that order.
void TChannelMembers::ListAll() const
{
    struct Place {
        std::uint64_t SortKey;
        std::uint64_t Seq;
        std::uint32_t At;
        std::uint8_t Marks;
    };
    std::vector<Place> places;
    places.reserve(FCount + FNamesakes.size() - FFreeNamesakes.size());
    for (std::size_t at = 0; at < FEntries.size(); ++at) {
        if (!IsMember(at))
            continue;
        const Entry& entry = FEntries[at];
        const std::string_view name = NameOf(entry);
        const auto index = static_cast<std::uint32_t>(at);
        places.push_back({SortKeyOf(RankOf(entry.Marks), name), entry.Seq, index, entry.Marks});
        for (std::uint32_t n = entry.Namesakes; n != none; n = FNamesakes[n].Next) {
            const Namesake& more = FNamesakes[n];
            places.push_back({SortKeyOf(RankOf(more.Marks), name), more.Seq, index, more.Marks});
        }
    }
    std::sort(places.begin(), places.end(), [this](const Place& a, const Place& b) {
        if (a.SortKey != b.SortKey)
            return a.SortKey < b.SortKey;
        // Equal keys mean equal ranks.
        if (const int order = CompareNoCase(NameOf(FEntries[a.At]), NameOf(FEntries[b.At])); order != 0)
            return order < 0;
        return a.Seq < b.Seq;
    });
    FUsers.resize(places.size());
    FListedSeqs.resize(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        TUser& user = FUsers[i];
        user.Name.assign(NameOf(FEntries[places[i].At]));
        user.IsOp = places[i].Marks & opMark;
        user.IsVoice = places[i].Marks & voiceMark;
        FListedSeqs[i] = places[i].Seq;
    }
}

// The members still listed keep their order; the added ones, sorted, are
// merged in.  A member added and gone again since the last read is noted
// on both sides and drops out.
void TChannelMembers::MergeNotes() const
{
    std::sort(FGoneSince.begin(), FGoneSince.end());
    const auto gone = [this](std::uint64_t seq) {
        return std::binary_search(FGoneSince.begin(), FGoneSince.end(), seq);
    };
    const auto before = [](const TUser& a, std::uint64_t seqA, const TUser& b, std::uint64_t seqB) {
        const int order = CompareUsers(a, b);
        return order != 0 ? order < 0 : seqA < seqB;
    };
    std::erase_if(FAddedSince, [&](const Added& added) { return gone(added.Seq); });
    std::sort(FAddedSince.begin(), FAddedSince.end(),
              [&](const Added& a, const Added& b) { return before(a.User, a.Seq, b.User, b.Seq); });

    UserList users;
    std::vector<std::uint64_t> seqs;
    users.reserve(FUsers.size() + FAddedSince.size());
    seqs.reserve(users.capacity());
    auto added = FAddedSince.begin();
    for (std::size_t i = 0; i < FUsers.size(); ++i) {
        if (gone(FListedSeqs[i]))
            continue;
        for (; added != FAddedSince.end() && before(added->User, added->Seq, FUsers[i], FListedSeqs[i]); ++added) {
            users.push_back(std::move(added->User));
            seqs.push_back(added->Seq);
        }
        users.push_back(std::move(FUsers[i]));
        seqs.push_back(FListedSeqs[i]);
    }
    for (; added != FAddedSince.end(); ++added) {
        users.push_back(std::move(added->User));
        seqs.push_back(added->Seq);
    }
    FUsers.swap(users);
    FListedSeqs.swap(seqs);
}

namespace {

// Exactly the zero bytes of a word, each marked by its top bit: unlike the
// quick test, a byte is never marked for a borrow out of the byte below, so
// every mark stands for a byte of its own.
std::uint64_t ExactZeroBytes(std::uint64_t word)
{
    constexpr std::uint64_t low7 = detail::byteOnes * 0x7F;
    return ~(((word & low7) + low7) | word | low7);
}

// Marks the blanks and commas of a word with the top bit of their bytes
// and nothing else: unlike the quick zero-byte test, a byte is never marked
// for a borrow out of the byte below, so the marks can be counted.
std::uint64_t SeparatorMarks(std::uint64_t word)
{
    constexpr std::uint64_t blanks = detail::byteOnes * ' ';
    constexpr std::uint64_t commas = detail::byteOnes * ',';
    return ExactZeroBytes(word ^ blanks) | ExactZeroBytes(word ^ commas);
}

// At least as many as the items of a NAMES text: one more than its
// separators, counted a word at a time.  Empty items (two separators in a
// row) count too, but never more than an item of one byte each could make,
// so a text of separators alone gets no more room than one of one-letter
// names.
std::size_t ItemsAtMost(std::string_view text)
{
    const char* const bytes = text.data();
    const std::size_t size = text.size();
    std::size_t separators = 0;
    std::size_t at = 0;
    // A mark's byte becomes 1 and the multiplication adds up the bytes in
    // the top one: a count with no call and no branch.
    for (; at + 8 <= size; at += 8)
        separators += static_cast<std::size_t>(((SeparatorMarks(detail::LoadWord(bytes + at)) >> 7) * detail::byteOnes) >> 56);
    for (; at < size; ++at)
        separators += bytes[at] == ' ' || bytes[at] == ',';
    return std::min(separators, size / 2) + 1;
}

// Calls visit(item) for each item of a NAMES text.  The text is walked a
// word at a time and each separator of a word taken from its marks, so an
// item costs a few steps whatever its length and wherever it falls against
// the words.
template <class Visit>
void ForEachNamesItem(std::string_view text, Visit&& visit)
{
    const char* const bytes = text.data();
    const std::size_t size = text.size();
    std::size_t item = 0;
    const auto separatorAt = [&](std::size_t at) {
        if (at != item)
            visit(std::string_view(bytes + item, at - item));
        item = at + 1;
    };
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 8 <= size; at += 8)
            for (std::uint64_t marks = SeparatorMarks(detail::LoadWord(bytes + at)); marks != 0; marks &= marks - 1)
                separatorAt(at + (static_cast<std::size_t>(std::countr_zero(marks)) >> 3));
    }
    for (; at < size; ++at)
        if (bytes[at] == ' ' || bytes[at] == ',')
            separatorAt(at);
    if (item < size)
        visit(std::string_view(bytes + item, size - item));
}

// The staged lines are placed before they hold much more than the largest
// replies: a server repeating one reply cannot make them grow for ever, and
// the table made for them stays within a few MB.
constexpr std::size_t stagedNamesLimit = 256 * 1024;

} // namespace

// A reply's lines are kept as they come and placed together, when the
// members are next used, so that a channel filled by its first reply grows
// its table once, to the reply's size, rather than doubling again and again
// while a large reply comes in.  Any other use of the members places them
// first, in the order they came, so that nothing can tell when they were
// placed.
void TChannelMembers::AddNames(std::string_view text)
{
    Changed();
    FStagedNames.emplace_back(text);
    FStagedBytes += text.size();
    if (FStagedBytes > stagedNamesLimit)
        PlaceStagedNames();
}

// Placing changes what the members are made of, not which members there
// are, so a reading use may do it: the object is never one defined const,
// as staging needs a call that is not.
inline void TChannelMembers::Settle() const
{
    if (!FStagedNames.empty())
        const_cast<TChannelMembers*>(this)->PlaceStagedNames();
}

// A table that held nobody is grown for every item at once.  The items of a
// later reply mostly renew known members, which take no room; and a reply
// that lists one name many times leaves the table far too large, so it is
// brought back to the size its members need.
void TChannelMembers::PlaceStagedNames()
{
    std::vector<std::string> staged;
    staged.swap(FStagedNames);
    FStagedBytes = 0;
    if (FCount == 0) {
        std::size_t items = 0;
        for (const std::string& text : staged)
            items += ItemsAtMost(text);
        Reserve(items);
    }
    for (const std::string& text : staged)
        ForEachNamesItem(text, [&](std::string_view item) { AddOrRenew(item); });
    if (const std::size_t needed = SizeFor(FCount); needed * 4 <= FEntries.size())
        Rehash(needed);
}

// A NAMES reply for a channel whose members are known (the server sends
// one on every NAMES query) describes the same people again: a member
// already listed takes the reply's marks rather than a second entry, which
// a later rename would leave behind under the old name.
inline void TChannelMembers::AddOrRenew(std::string_view text)
{
    const Item item = ItemOf(text);
    const std::uint8_t marks = MarksOfItem(item.IsOp, item.IsVoice);
    const std::uint32_t hash = HashOf(item.Name);
    Reserve(1);
    const Spot spot = Locate(hash, item.Name);
    if (!spot.Found) {
        PlaceNew(spot.At, hash, item.Name, marks);
        return;
    }
    const MemberRef member = FirstExactMember(spot.At);
    if (MarksOf(member) != marks)
        Remark(member, marks);
}

void TChannelMembers::AddUser(std::string_view nick)
{
    Settle();
    const Item item = ItemOf(nick);
    Insert(HashOf(item.Name), item.Name, MarksOfItem(item.IsOp, item.IsVoice));
}

bool TChannelMembers::HasUser(std::string_view nick) const
{
    Settle();
    return FindExact(HashOf(nick), nick) != noEntry;
}

void TChannelMembers::RemoveUser(std::string_view nick)
{
    if (!nick.empty() && (nick.front() == '+' || nick.front() == '@'))
        nick.remove_prefix(1);
    RemoveQuitter(nick);
}

TChannelMembers::NickKey::NickKey(std::string_view nick) : Nick(nick), Hash(HashOf(nick)) {}

// Every member of the name goes with its entry.
void TChannelMembers::RemoveQuitter(const NickKey& nick)
{
    Settle();
    if (const std::size_t at = FindExact(nick.Hash, nick.Nick); at != noEntry)
        EraseEntry(at);
}

// The renamed member counts as added anew, under the new name.
void TChannelMembers::RenameUser(const NickKey& oldNick, std::string_view newNick)
{
    Settle();
    const std::size_t at = FindExact(oldNick.Hash, oldNick.Nick);
    if (at == noEntry)
        return;
    const MemberRef member = FirstExactMember(at);
    const std::uint8_t marks = MarksOf(member);
    RemoveMember(member);
    Insert(HashOf(newNick), newNick, marks);
}

// Names equal without case share the hash, so they stand in the probe
// sequence of the nick's hash.
void TChannelMembers::SetUserFlag(std::string_view nick, char letter, bool on)
{
    Settle();
    if ((letter != 'o' && letter != 'v') || FEntries.empty())
        return;
    const std::uint32_t hash = HashOf(nick);
    const std::uint8_t tag = TagOf(hash);
    MemberRef first{noEntry, none};
    for (std::size_t group = HomeGroup(hash);; group = NextGroup(group)) {
        const std::uint64_t controls = ControlsOf(group);
        for (std::uint64_t marks = TagMarks(controls, tag); marks != 0; marks &= marks - 1) {
            const std::size_t at = group * groupSize + FirstMarked(marks);
            if (FEntries[at].Hash == hash && SameTextAscii(NameOf(FEntries[at]), nick))
                first = FirstOf(at, first);
        }
        if (FreeMarks(controls) != 0)
            break;
    }
    if (first.At == noEntry)
        return;
    const std::uint8_t mark = letter == 'o' ? opMark : voiceMark;
    const std::uint8_t marks = MarksOf(first);
    Remark(first, static_cast<std::uint8_t>(on ? marks | mark : marks & ~mark));
}

} // namespace orv
