/*
 * Applies MODE letter strings to a channel and keeps the registry of channel entries. Both mode
 * walkers take argument words one at a time with NextWord, which consumes them from the front. The
 * registry holds its entries and a parallel vector of their case-free name hashes. The two vectors
 * must stay in step, index for index.
 */
#include "irc/AmbrelChannels.h"

#include "irc/AmbrelCommon.h"

#include <algorithm>

namespace orv {

// A letter before any sign counts as adding, as most servers and clients
// read a bare mode string.
void TChannels::ApplyUserModes(std::string_view modes, std::string_view arguments)
{
    bool adding = true;
    for (const char letter : modes) {
        // Letters other than o and v are skipped and take no word. For "+o-v alice bob", alice
        // gains o and bob loses v.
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
    // For "alice bob", the word is "alice" and text is left as "bob".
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
    // Reserving first means the push_back of the hash needs no allocation once the entry has been
    // added.
    FKeyHashes.reserve(FEntries.size() + 1);
    FEntries.emplace_back(name, std::move(entry));
    FKeyHashes.push_back(TChannels::NickKey(name).Hash);
    // Index is 1-based: the first entry gets 1. Removing an entry does not renumber the ones after
    // it.
    added.SetIndex(static_cast<std::int32_t>(FEntries.size()));
    return added;
}

TChannels* TChannelRegistry::Find(std::string_view name) const
{
    const std::uint32_t hash = TChannels::NickKey(name).Hash;
    // The cheap hash comparison filters first; SameTextAscii settles any hash collision.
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
    // The hash at the same position is erased first, keeping the two vectors aligned.
    FKeyHashes.erase(FKeyHashes.begin() + (found - FEntries.begin()));
    FEntries.erase(found);
}

} // namespace orv
