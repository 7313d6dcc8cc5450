#pragma once
// The engine's model of the channels the user is on and of the users in
// each.  Users are kept in display order (operators, then voiced users, then
// the rest, each group by name without regard to ASCII case) and indexed by
// name, so that a join, quit, rename or mode change costs a logarithm or a
// hash look-up, never a scan of a large channel.
#include <cstdint>
#include <memory>
#include <set>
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
    // A member as the channel keeps it: the user and a key that orders most
    // pairs of members by one integer comparison (the rank and the first
    // bytes of the name without case), so that finding a place among
    // thousands of members rarely walks two names byte by byte.
    struct Member : TUser {
        explicit Member(TUser user);
        std::uint64_t SortKey = 0;
        // The name's hash for the name index, kept to find the member's
        // index slot again without hashing.
        std::size_t NameHash = 0;
    };

private:
    struct DisplayOrder {
        bool operator()(const Member& a, const Member& b) const
        {
            if (a.SortKey != b.SortKey)
                return a.SortKey < b.SortKey;
            return CompareUsers(a, b) < 0;
        }
    };

public:
    using UserList = std::multiset<Member, DisplayOrder>;

    // The name index points into the user list's nodes, which a copy would
    // not share; a move keeps the nodes and so the index.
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

    // The members in display order.
    const UserList& Users() const { return FUsers; }

    // One user per name of a NAMES reply (blank or comma separated; "@" and
    // "+" mark operators and voiced users); a name already listed takes the
    // reply's marks instead of being added again.
    void AddNames(std::string_view text);
    void AddUser(std::string_view nick);
    bool HasUser(std::string_view nick) const;
    // Drops one leading "+" or "@", then removes every user of that name.
    void RemoveUser(std::string_view nick);
    // What a QUIT does to each channel: every user named exactly `nick`
    // goes, in one look-up.
    void RemoveQuitter(std::string_view nick);
    void RenameUser(std::string_view oldNick, std::string_view newNick);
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
    using Position = UserList::iterator;

    // Name -> member, open addressing with linear probing over the names'
    // hashes without ASCII case, so that adding or finding a member
    // allocates nothing and hashes its name once.  A slot whose Hash is 0
    // is free (real hashes are never 0).
    class NameIndex {
    public:
        struct Slot {
            std::size_t Hash = 0;
            Position At;
        };
        static std::size_t HashOf(std::string_view name);
        void Add(std::size_t hash, Position at);
        void Remove(std::size_t hash, Position at);
        // Calls visit(position) for each member whose name hashes to `hash`
        // until it returns false.
        template <class Visit>
        void ForEach(std::size_t hash, Visit&& visit) const;

    private:
        void Grow();
        std::vector<Slot> FSlots;
        std::size_t FCount = 0;
    };

    Position Insert(TUser user, std::size_t hash);
    void Erase(Position position);
    void AddOrRenew(TUser user);
    // The first (in display order) user named exactly `nick`, or end().
    Position FirstExact(std::string_view nick, std::size_t hash) const;
    Position FirstNoCase(std::string_view nick, std::size_t hash) const;
    // Re-sorts a member after `change` altered its marks or name, moving its
    // node instead of allocating a new one.
    template <class Change>
    void Reinsert(Position position, Change&& change);
    Position End() const { return const_cast<UserList&>(FUsers).end(); }

    std::string FName;
    std::string FTopic;
    std::string FTopicSetter;
    std::string FKey;
    std::int32_t FLimit = 0;
    std::int32_t FIndex = 0;
    UserList FUsers;
    NameIndex FByName;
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
    void Clear() { FEntries.clear(); }
    std::size_t Count() const { return FEntries.size(); }
    const std::vector<Entry>& Entries() const { return FEntries; }

private:
    std::vector<Entry> FEntries;
};

} // namespace orv
