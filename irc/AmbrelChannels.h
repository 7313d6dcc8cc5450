#pragma once
// The engine's model of the channels the user is on: each channel's own
// settings and its members, and the registry of the channels.
#include "irc/AmbrelMembers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

class TChannels {
public:
    using UserList = TChannelMembers::UserList;
    using NickKey = TChannelMembers::NickKey;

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

    // The members, as TChannelMembers keeps them.
    const UserList& Users() const { return FMembers.Users(); }
    void AddNames(std::string_view text) { FMembers.AddNames(text); }
    void AddUser(std::string_view nick) { FMembers.AddUser(nick); }
    bool HasUser(std::string_view nick) const { return FMembers.HasUser(nick); }
    void RemoveUser(std::string_view nick) { FMembers.RemoveUser(nick); }
    void RemoveQuitter(std::string_view nick) { FMembers.RemoveQuitter(nick); }
    void RemoveQuitter(const NickKey& nick) { FMembers.RemoveQuitter(nick); }
    void RenameUser(std::string_view oldNick, std::string_view newNick) { FMembers.RenameUser(oldNick, newNick); }
    void RenameUser(const NickKey& oldNick, std::string_view newNick) { FMembers.RenameUser(oldNick, newNick); }
    void SetUserFlag(std::string_view nick, char letter, bool on) { FMembers.SetUserFlag(nick, letter, on); }

    // The MODE handling: letters + - o v with one argument word per o or v.
    void ApplyUserModes(std::string_view modes, std::string_view arguments);
    // The MODE handling: letters + - k l; +k and +l take one word each.  A
    // limit that is no number throws EConvertError after the letters
    // before it were applied.
    void ApplyChannelModes(std::string_view modes, std::string_view arguments);

private:
    std::string FName;
    std::string FTopic;
    std::string FTopicSetter;
    std::string FKey;
    std::int32_t FLimit = 0;
    std::int32_t FIndex = 0;
    TChannelMembers FMembers;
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
