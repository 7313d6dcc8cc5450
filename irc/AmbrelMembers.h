#pragma once
// The members of one channel.  They are presented in display order
// (operators, then voiced users, then the rest, each group by name without
// regard to ASCII case) and indexed by name: a join, quit, rename or mode
// change costs a hash look-up and no scan or ordered insertion into a large
// channel; the order is brought up to date when the members are read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The engine's own record of a channel member.
class TUser {
public:
    std::string Name;
    bool IsOp = false;
    bool IsVoice = false;
};

// Operators (rank 1) before voiced users (2) before the rest (3); equal
// ranks by name compared over ASCII letters without case.  Returns <0, 0, >0.
int CompareUsers(const TUser& a, const TUser& b);

class TChannelMembers {
public:
    using UserList = std::vector<TUser>;

    // The members in display order; the list stays valid until the channel
    // changes.  The first read sorts the channel's members; a later one
    // merges the changes made since the read before it, in time linear in
    // the channel's size plus a sort of the members added.
    const UserList& Users() const;

    // One user per name of a NAMES reply (blank or comma separated; "@" and
    // "+" mark operators and voiced users); a name already listed takes the
    // reply's marks instead of being added again.
    void AddNames(std::string_view text);
    void AddUser(std::string_view nick);
    bool HasUser(std::string_view nick) const;
    // Drops one leading "+" or "@", then removes every user of that name.
    void RemoveUser(std::string_view nick);
    // A nick with the hash the members are indexed by, for the QUIT and NICK
    // handling, which look the same nick up in every channel.
    struct NickKey {
        explicit NickKey(std::string_view nick);
        std::string_view Nick;
        std::uint32_t Hash;
    };
    // What a QUIT does: every user named exactly `nick` goes, in one
    // look-up.
    void RemoveQuitter(std::string_view nick) { RemoveQuitter(NickKey(nick)); }
    void RemoveQuitter(const NickKey& nick);
    void RenameUser(std::string_view oldNick, std::string_view newNick) { RenameUser(NickKey(oldNick), newNick); }
    void RenameUser(const NickKey& oldNick, std::string_view newNick);
    // "o" sets IsOp, "v" sets IsVoice of the first user whose name matches
    // without case; other letters change nothing.
    void SetUserFlag(std::string_view nick, char letter, bool on);

private:
    // The members live in one open-addressed table, one entry per exact
    // name, placed by the name's hash.  The entry holds the name itself (a
    // short one inline), so that finding, adding or removing a member
    // touches the entry's own 32 bytes and nothing else of the table's
    // entries.  Beside each entry stands a control byte: free, passed (freed
    // where a probe must go on beyond it), or seven bits of the member's
    // hash.  A probe reads the control bytes of a group of eight entries at
    // once; they take a thirty-second of the entries' room and stay in the
    // cache, so a look-up reads only the entries whose bits match, and
    // adding a member writes its entry without reading any.  Names equal but
    // for ASCII case hash alike and so share one probe sequence.  A server
    // may list one nick several times; the members after the first of a name
    // hang off its entry as namesakes.
    static constexpr std::uint32_t none = static_cast<std::uint32_t>(-1);
    static constexpr std::size_t inlineName = 14;
    static constexpr std::uint8_t longName = 0xFF;

    struct alignas(32) Entry {
        std::uint32_t Hash = 0;
        // The name's length, or longName for a name kept in FLongNames
        // whose position then stands in Bytes.
        std::uint8_t Size = 0;
        // Bit 0 marks an operator, bit 1 a voiced user.
        std::uint8_t Marks = 0;
        char Bytes[inlineName] = {};
        // The first of this name's further members, or none.
        std::uint32_t Namesakes = none;
        // The order of adding: a member whose marks or name change counts
        // as added anew.  Members that sort alike stand in this order.
        std::uint64_t Seq = 0;
    };
    static_assert(sizeof(Entry) == 32);

    struct Namesake {
        std::uint64_t Seq = 0;
        std::uint32_t Next = none;
        std::uint8_t Marks = 0;
    };

    // One member: an entry's own (Namesake none) or one of its namesakes.
    struct MemberRef {
        std::size_t At;
        std::uint32_t Namesake;
    };
    static constexpr std::size_t noEntry = static_cast<std::size_t>(-1);

    static std::uint32_t HashOf(std::string_view name);
    std::string_view NameOf(const Entry& entry) const;
    std::uint8_t& MarksOf(const MemberRef& member);
    std::uint8_t MarksOf(const MemberRef& member) const;
    std::uint64_t& SeqOf(const MemberRef& member);
    std::uint64_t SeqOf(const MemberRef& member) const;

    static constexpr std::size_t groupSize = 8;
    static constexpr std::uint8_t freeControl = 0x80;
    static constexpr std::uint8_t passedControl = 0xFE;
    static std::uint8_t TagOf(std::uint32_t hash) { return static_cast<std::uint8_t>(hash >> 25); }
    // The control bytes of one group, the first entry's in the lowest byte.
    std::uint64_t ControlsOf(std::size_t group) const;
    std::size_t HomeGroup(std::uint32_t hash) const { return hash & FGroupMask; }
    std::size_t NextGroup(std::size_t group) const { return (group + 1) & FGroupMask; }
    bool IsMember(std::size_t at) const { return FControls[at] < freeControl; }
    bool NameIs(const Entry& entry, std::string_view name) const;
    // Where `name` stands: its entry, or else the first free or passed
    // entry of its probe sequence, which is where it would go.
    struct Spot {
        std::size_t At;
        bool Found;
    };
    Spot Locate(std::uint32_t hash, std::string_view name) const;
    // The entry of exactly `name`, or noEntry.
    std::size_t FindExact(std::uint32_t hash, std::string_view name) const;
    // Grows the table until `more` entries fit besides the ones it holds.
    void Reserve(std::size_t more);
    static std::size_t SizeFor(std::size_t count);
    // Places the NAMES items staged by AddNames.
    void Settle() const;
    void PlaceStagedNames();
    // Adds a member under `name`: a namesake when the name has its entry,
    // else a new entry.
    void Insert(std::uint32_t hash, std::string_view name, std::uint8_t marks);
    void AddNamesake(std::size_t at, std::uint8_t marks);
    void PlaceNew(std::size_t at, std::uint32_t hash, std::string_view name, std::uint8_t marks);
    void StoreName(Entry& entry, std::string_view name);
    // Frees what the entry holds besides itself: namesakes, a long name.
    void Release(Entry& entry);
    // The entry becomes free when its group has a free entry already: no
    // probe goes on past such a group, so none needs to pass this one.
    // Otherwise it is passed, and stays used until the next rehash.
    void EraseEntry(std::size_t at);
    // The first free entry of a probe sequence, for the rehash, which
    // leaves nothing passed.
    std::size_t FirstFree(std::uint32_t hash) const;
    void RemoveMember(const MemberRef& member);
    // Moves every entry into a new table of `size` entries, larger or
    // smaller.
    [[gnu::noinline]] void Rehash(std::size_t size);

    // Of the members of one entry, the one a look-up takes: the lower rank,
    // and of equal ranks the one added last.
    MemberRef FirstOf(std::size_t at, MemberRef best) const;
    MemberRef FirstExactMember(std::size_t at) const { return FirstOf(at, {noEntry, none}); }
    void AddOrRenew(std::string_view item);
    std::uint32_t NewNamesake(std::uint8_t marks, std::uint64_t seq);
    // New marks for a member, which counts as added anew.
    void Remark(const MemberRef& member, std::uint8_t marks);
    void Changed() { FListed = false; }

    // The display list is kept up to date by what changed since it was
    // last read: the members gone from it (by order of adding, which no
    // two members share and which every change renews) and the members
    // added.  The notes stop, and the next read sorts anew, once they
    // outgrow the list.
    struct Added {
        TUser User;
        std::uint64_t Seq;
    };
    void NoteAdded(std::uint64_t seq, std::string_view name, std::uint8_t marks)
    {
        if (FNoting)
            RecordAdded(seq, name, marks);
    }
    void NoteGone(std::uint64_t seq)
    {
        if (FNoting)
            RecordGone(seq);
    }
    void RecordAdded(std::uint64_t seq, std::string_view name, std::uint8_t marks);
    void RecordGone(std::uint64_t seq);
    bool NotesOutgrowList() const;
    void ListAll() const;
    void MergeNotes() const;

    std::vector<Entry> FEntries;
    std::vector<std::uint8_t> FControls;
    // The number of groups less one, which they come in a power of two of.
    std::size_t FGroupMask = 0;
    std::size_t FCount = 0;
    // The entries that are not free (members and passed ones), and how
    // many may be before the table is rehashed: three quarters of it.
    std::size_t FUsed = 0;
    std::size_t FUsedLimit = 0;
    std::vector<Namesake> FNamesakes;
    std::vector<std::uint32_t> FFreeNamesakes;
    std::vector<std::string> FLongNames;
    std::vector<std::uint32_t> FFreeLongNames;
    std::uint64_t FNextSeq = 0;
    // NAMES texts not placed yet, and their size.
    std::vector<std::string> FStagedNames;
    std::size_t FStagedBytes = 0;
    // The display list as last read and the order of adding of each of its
    // members; FListed while it is up to date, FNoting while the notes
    // below, with it, tell the members.
    mutable UserList FUsers;
    mutable std::vector<std::uint64_t> FListedSeqs;
    mutable bool FListed = true;
    mutable bool FNoting = false;
    mutable std::vector<std::uint64_t> FGoneSince;
    mutable std::vector<Added> FAddedSince;
};

} // namespace orv
