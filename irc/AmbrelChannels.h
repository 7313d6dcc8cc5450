#pragma once
// The engine's model of the channels the user is on and of the users in
// each.  Users are presented in display order (operators, then voiced users,
// then the rest, each group by name without regard to ASCII case) and
// indexed by name: a join, quit, rename or mode change costs a hash look-up
// and no scan or ordered insertion into a large channel; the order is
// brought up to date when the users are read.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

class TChannels {
public:
    // A member as the channel keeps it: the user and what keeping the
    // display order needs.  A member fills one cache line of its own, so
    // that reaching it touches one line.  The two small fields come first,
    // so that they fill the space the user's fields leave at the end of
    // their alignment.
    struct alignas(64) Member : TUser {
        // Removed, waiting to be dropped from the sorted part or to be
        // reused by the next member added.
        bool Gone = false;
        // The name's hash for the name index.
        std::uint32_t NameHash = 0;
        // The neighbours, by position, in the chain of members whose names
        // share the hash; kept here so that following the chain touches
        // the member and nothing else.
        std::uint32_t NextOfName = 0;
        std::uint32_t PrevOfName = 0;
        // The order of adding: a member whose marks or name change counts
        // as added anew.  Members that sort alike stand in this order.
        std::uint64_t Seq = 0;
        // Set once the member is sorted into place: the rank and the
        // first bytes of the name without case, so that most pairs of
        // members are ordered by one integer comparison.
        std::uint64_t SortKey = 0;
    };
    using UserList = std::vector<Member>;

    TChannels() = default;
    TChannels(const TChannels&) = delete;
    TChannels& operator=(const TChannels&) = delete;
    TChannels(TChannels&&) = default;
    TChannels& operator=(TChannels&&) = default;

    const std::string& Name() const { return FName; }
    void SetName(std::string value) { FName = std::move(value); }
    const std::string& Topic() const { return FTopic; }
    void SetTopic(std::string value) { FTopic = std::move(value); }
    const std::string& TopicSetter() const { return FTopicSetter; }
    void SetTopicSetter(std::string value) { FTopicSetter = std::move(value); }
    const std::string& Key() const { return FKey; }
    void SetKey(std::string value) { FKey = std::move(value); }
    std::int32_t Limit() const { return FLimit; }
    void SetLimit(std::int32_t value) { FLimit = value; }
    std::int32_t Index() const { return FIndex; }
    void SetIndex(std::int32_t value) { FIndex = value; }

    // The members in display order.  Members added or removed since the
    // last call are sorted in or dropped here, in time linear in the
    // channel's size plus a sort of the added ones; the list stays valid
    // until the channel changes.
    const UserList& Users() const;

    // One user per name of a NAMES reply (blank or comma separated; "@" and
    // "+" mark operators and voiced users); a name already listed takes the
    // reply's marks instead of being added again.
    void AddNames(std::string_view text);
    void AddUser(std::string_view nick);
    bool HasUser(std::string_view nick) const;
    // Drops one leading "+" or "@", then removes every user of that name.
    void RemoveUser(std::string_view nick);
    // A nick with the hash the channels index it by, for the QUIT and NICK
    // handling, which look the same nick up in every channel.
    struct NickKey {
        explicit NickKey(std::string_view nick);
        std::string_view Nick;
        std::uint32_t Hash;
    };
    // What a QUIT does to each channel: every user named exactly `nick`
    // goes, in one look-up.
    // Both return at once, inline, in the channels that hold no name of
    // the nick's hash, which are most of them.
    void RemoveQuitter(std::string_view nick) { RemoveQuitter(NickKey(nick)); }
    void RemoveQuitter(const NickKey& nick)
    {
        if (Slot* slot = FByName.Find(nick.Hash))
            RemoveNamed(slot, nick.Nick);
    }
    void RenameUser(std::string_view oldNick, std::string_view newNick) { RenameUser(NickKey(oldNick), newNick); }
    void RenameUser(const NickKey& oldNick, std::string_view newNick)
    {
        if (const Slot* slot = FByName.Find(oldNick.Hash))
            RenameNamed(*slot, oldNick.Nick, newNick);
    }
    // "o" sets IsOp, "v" sets IsVoice of the first user whose name matches
    // without case; other letters change nothing.
    void SetUserFlag(std::string_view nick, char letter, bool on);

    // The MODE handling: letters + - o v with one argument word per o or v.
    void ApplyUserModes(std::string_view modes, std::string_view arguments);
    // The MODE handling: letters + - k l; +k and +l take one word each.  A
    // limit that is no number throws EConvertError after the letters
    // before it were applied.
    void ApplyChannelModes(std::string_view modes, std::string_view arguments);

private:
    // Name hash -> the first of the members whose names have that hash.
    // Open addressing with linear probing over eight-byte slots; the
    // members of one hash are chained through their own NextOfName and
    // PrevOfName.  Members of one name (a server may list a nick many
    // times) therefore share one slot: adding, removing or renaming a
    // member costs one probe and a few links however many namesakes it
    // has.  A slot whose Hash is 0 is free (real hashes are never 0).
    class NameIndex {
    public:
        static constexpr std::uint32_t end = static_cast<std::uint32_t>(-1);
        struct Slot {
            std::uint32_t Hash = 0;
            std::uint32_t Head = end;
        };
        static std::uint32_t HashOf(std::string_view name);
        Slot* Find(std::uint32_t hash)
        {
            if (FSlots.empty())
                return nullptr;
            const std::size_t mask = FSlots.size() - 1;
            for (std::size_t i = hash & mask; FSlots[i].Hash != 0; i = (i + 1) & mask)
                if (FSlots[i].Hash == hash)
                    return &FSlots[i];
            return nullptr;
        }
        // The slot of `hash`, taken with an empty chain when there was
        // none: one probe either way.
        Slot* Acquire(std::uint32_t hash);
        // Frees a slot whose chain has emptied.  Other slots may move.
        void Free(Slot* slot);
        void Clear();

    private:
        // Out of line, and rare: inlined, its code would make every
        // Acquire save and restore registers it never needs.
        [[gnu::noinline]] void Grow();
        std::vector<Slot> FSlots;
        std::size_t FCount = 0;
    };
    using Slot = NameIndex::Slot;

    // The members added since the last sort, in blocks that never move:
    // adding one copies nobody, and the memory of a block is touched once.
    class AddedMembers {
    public:
        Member& operator[](std::size_t at) const { return FBlocks[at >> blockBits][at & (blockSize - 1)]; }
        std::size_t size() const { return FCount; }
        // The position of a new member, whose fields the caller sets.
        std::size_t Push()
        {
            if (FCount == FBlocks.size() * blockSize)
                FBlocks.push_back(std::make_unique<Member[]>(blockSize));
            return FCount++;
        }
        // Empties the list once its members have been moved out; the first
        // block stays for the next ones.
        void Clear()
        {
            FBlocks.resize(std::min<std::size_t>(FBlocks.size(), 1));
            FCount = 0;
        }

    private:
        static constexpr std::size_t blockBits = 6;
        static constexpr std::size_t blockSize = std::size_t{1} << blockBits;
        std::vector<std::unique_ptr<Member[]>> FBlocks;
        std::size_t FCount = 0;
    };

    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    static constexpr std::uint32_t endOfChain = NameIndex::end;

    void Append(std::string_view name, bool op, bool voice, std::uint32_t hash);
    // Places a new member in the chain of `slot`, at a position freed among
    // the added members or after them.
    void Place(Slot& slot, std::string_view name, bool op, bool voice, std::uint32_t hash);
    // The member at a position: the sorted part first, the added ones
    // after it.
    Member& At(std::size_t at) const { return at < FUsers.size() ? FUsers[at] : FAdded[at - FUsers.size()]; }
    void Link(Slot& slot, std::size_t at) const;
    // Takes the member out of its chain, freeing the slot when the chain
    // empties (which may move other slots).
    void Unlink(Slot* slot, std::size_t at);
    void Erase(Slot* slot, std::size_t at);
    // Sorts the added members in and drops the removed ones once removed
    // members fill half of the sorted part, so that they cost no more than
    // the removals that made them.
    void DropGoneWhenMany();
    void Normalize() const;
    void AddOrRenew(std::string_view item);
    void RemoveNamed(Slot* slot, std::string_view nick);
    void RenameNamed(const Slot& slot, std::string_view oldNick, std::string_view newNick);
    // Calls visit(position) for each member in the chain of `slot`.
    template <class Visit>
    void ForEachOfHash(const Slot& slot, Visit&& visit) const;
    // The first (in display order) user of the chain named exactly `nick`,
    // or none.
    std::size_t FirstExact(const Slot& slot, std::string_view nick) const;
    std::size_t FirstNoCase(const Slot& slot, std::string_view nick) const;
    // A member whose marks or name `change` alters counts as added anew.
    template <class Change>
    void Renew(std::size_t at, Change&& change);

    std::string FName;
    std::string FTopic;
    std::string FTopicSetter;
    std::string FKey;
    std::int32_t FLimit = 0;
    std::int32_t FIndex = 0;
    // The members in display order, with removed ones marked Gone among
    // them (FGone of them), then in FAdded those added since.  A member
    // keeps its position until Users() sorts them all, so that a removal
    // moves nobody; the positions removed from the added ones are listed in
    // FFree and taken by the next members added.  Mutable, as reading
    // Users() sorts them.
    mutable UserList FUsers;
    mutable AddedMembers FAdded;
    mutable std::size_t FGone = 0;
    mutable std::vector<std::uint32_t> FFree;
    mutable NameIndex FByName;
    std::uint64_t FNextSeq = 0;
};

// The word before the first blank of `text`, which keeps what follows it;
// the whole text, leaving it empty, when there is no blank.
std::string NextWord(std::string_view& text);

// The ordered list of channel entries, unsorted and allowing duplicates.
// Look-ups return the first match.
class TChannelRegistry {
public:
    using Entry = std::pair<std::string, std::unique_ptr<TChannels>>;

    // A new entry under `name` whose Index is the count after adding.
    TChannels& Append(const std::string& name);
    // The first entry whose name matches without ASCII case.
    TChannels* Find(std::string_view name) const;
    // The first entry whose own Name is exactly `name`.
    TChannels* FindExact(std::string_view name) const;
    // Frees and removes the first entry whose name matches without case.
    void Remove(std::string_view name);
    void Clear()
    {
        FEntries.clear();
        FKeyHashes.clear();
    }
    std::size_t Count() const { return FEntries.size(); }
    const std::vector<Entry>& Entries() const { return FEntries; }

private:
    std::vector<Entry> FEntries;
    // The hash without ASCII case of each entry's name, in the entries'
    // order: a look-up compares names only where the hashes agree.
    std::vector<std::uint32_t> FKeyHashes;
};

} // namespace orv
