/*
 * Keeps a channel's users as a Qt list model sorted by caption. FEntries owns each Entry and is
 * keyed by the address of its user. FRows holds the same entries in list order, and two multimaps
 * find them by exact nick and by ASCII-folded nick. Every edit follows one path: look up by nick,
 * unindex, edit, reindex, then move only that row, found by binary search, and tell attached views
 * of each insert, removal or move.
 */
#include "views/nicklist.h"

#include "irc/AmbrelCommon.h"
#include "views/Palette.h"
#include "views/TextCodec.h"

#include <QBrush>

#include <algorithm>

namespace orv {

struct TNickList::Entry {
    Entry(views::TUser u, QCollatorSortKey k, std::uint64_t s) : user(std::move(u)), key(std::move(k)), sequence(s) {}

    views::TUser user;
    QCollatorSortKey key;
    QString display;
    // Arrival order breaks ties between equal captions, so that the order is
    // total and every entry's row can be found by binary search.
    std::uint64_t sequence;
};

namespace {

// Compares collation keys first and falls back to arrival sequence, so two distinct entries never
// compare equal.
bool Before(const QCollatorSortKey& key, std::uint64_t sequence, const QCollatorSortKey& otherKey,
            std::uint64_t otherSequence)
{
    const int order = key.compare(otherKey);
    return order != 0 ? order < 0 : sequence < otherSequence;
}

} // namespace

TNickList::TNickList(QObject* parent) : QAbstractListModel(parent) {}

TNickList::~TNickList() = default;

views::TUser* TNickList::At(int row) const
{
    // The user sits inside its Entry, which FEntries owns by unique_ptr. FRows only shuffles
    // pointers, so this address stays valid until the entry is removed.
    return row >= 0 && row < Count() ? &FRows[std::size_t(row)]->user : nullptr;
}

std::string TNickList::CaptionAt(int row) const
{
    const views::TUser* user = At(row);
    return user ? user->Caption() : std::string();
}

int TNickList::LowerBound(const Entry& entry) const
{
    // Because the order is total, the lower bound of a listed entry is exactly its own row. For an
    // unlisted entry it is the insertion point.
    const auto at = std::lower_bound(FRows.begin(), FRows.end(), &entry, [](const Entry* a, const Entry* b) {
        return Before(a->key, a->sequence, b->key, b->sequence);
    });
    return int(at - FRows.begin());
}

TNickList::Entry* TNickList::EntryOf(const views::TUser* user) const
{
    const auto found = FEntries.find(user);
    return found == FEntries.end() ? nullptr : found->second.get();
}

int TNickList::RowOf(const views::TUser* user) const
{
    const Entry* entry = EntryOf(user);
    if (!entry)
        return -1;
    const int row = LowerBound(*entry);
    // The found row must hold this very entry; otherwise the entry is not in FRows.
    return row < Count() && FRows[std::size_t(row)] == entry ? row : -1;
}

void TNickList::Place(Entry& entry)
{
    // Must run after any edit to the user and before its position is sought, since the search uses
    // the cached key.
    entry.display = ToDisplay(entry.user.Caption());
    entry.key = FCollator.sortKey(entry.display);
}

views::TUser* TNickList::Add(const std::string& nick, int kind)
{
    views::TUser user;
    user.Nick = nick;
    user.IsOp = kind == nkOperator;
    user.HasVoice = kind == nkVoiced;
    const QString display = ToDisplay(user.Caption());
    // The sequence only grows, so a new entry lands after every existing entry with an equal
    // caption.
    auto owned = std::make_unique<Entry>(std::move(user), FCollator.sortKey(display), FNextSequence++);
    Entry& entry = *owned;
    entry.display = display;
    FEntries.emplace(&entry.user, std::move(owned));

    const int row = LowerBound(entry);
    beginInsertRows(QModelIndex(), row, row);
    FRows.insert(FRows.begin() + row, &entry);
    endInsertRows();
    IndexEntry(entry);
    return &entry.user;
}

int TNickList::Remove(const std::string& nick)
{
    const std::vector<views::TUser*> matches = FindAll(nick);
    for (views::TUser* user : matches) {
        // Rows are looked up afresh for each match, since an earlier removal shifts later rows.
        // The entry leaves the indexes before FEntries destroys it.
        const int row = RowOf(user);
        beginRemoveRows(QModelIndex(), row, row);
        FRows.erase(FRows.begin() + row);
        endRemoveRows();
        UnindexEntry(*EntryOf(user));
        FEntries.erase(user);
    }
    return int(matches.size());
}

std::vector<views::TUser*> TNickList::InListOrder(std::vector<Entry*> entries) const
{
    std::vector<std::pair<int, views::TUser*>> rows;
    rows.reserve(entries.size());
    // Pairs each entry with its current row, so the result follows list order rather than the hash
    // order of the index.
    for (Entry* entry : entries)
        rows.emplace_back(LowerBound(*entry), &entry->user);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<views::TUser*> users;
    users.reserve(rows.size());
    for (const auto& row : rows)
        users.push_back(row.second);
    return users;
}

std::vector<views::TUser*> TNickList::FindAll(const std::string& nick) const
{
    std::vector<Entry*> entries;
    const auto [first, last] = FByNick.equal_range(nick);
    for (auto it = first; it != last; ++it)
        entries.push_back(it->second);
    return InListOrder(std::move(entries));
}

views::TUser* TNickList::Find(const std::string& nick) const
{
    const std::vector<views::TUser*> all = FindAll(nick);
    return all.empty() ? nullptr : all.back();
}

std::vector<views::TUser*> TNickList::FindNoCase(std::string_view nick) const
{
    std::vector<Entry*> entries;
    const auto [first, last] = FByFoldedNick.equal_range(LowerAscii(nick));
    for (auto it = first; it != last; ++it)
        entries.push_back(it->second);
    return InListOrder(std::move(entries));
}

std::vector<views::TUser*> TNickList::Change(const std::string& nick, const std::function<void(views::TUser&)>& change)
{
    const std::vector<views::TUser*> matches = FindAll(nick);
    for (views::TUser* user : matches) {
        // Unindexing and taking the row both rely on the old nick and key, so they come before the
        // change.
        Entry& entry = *EntryOf(user);
        UnindexEntry(entry);
        const int row = RowOf(user);
        change(entry.user);
        IndexEntry(entry);
        Reposition(entry, row);
    }
    return matches;
}

void TNickList::Reposition(Entry& entry, int row)
{
    Place(entry);
    // The new place among the other entries: the list without this entry is
    // sorted, so search the part before its row and the part after it.
    const auto less = [](const Entry* a, const Entry* b) { return Before(a->key, a->sequence, b->key, b->sequence); };
    const auto begin = FRows.begin();
    const auto before = std::lower_bound(begin, begin + row, &entry, less);
    int target = int(before - begin);
    // Example: with rows A,B,C,D, B at row 1 now sorts after D. Searching [0,1) yields 1, which
    // equals row, so searching [2,4) yields 4 and target becomes 3.
    if (target == row)
        target = int(std::lower_bound(begin + row + 1, FRows.end(), &entry, less) - begin) - 1;

    if (target != row) {
        // Qt counts the destination before the move, so moving down passes target+1. In the
        // example, rotating rows 1 to 3 gives A,C,D,B.
        beginMoveRows(QModelIndex(), row, row, QModelIndex(), target < row ? target : target + 1);
        if (target < row)
            std::rotate(begin + target, begin + row, begin + row + 1);
        else
            std::rotate(begin + row, begin + row + 1, begin + target + 1);
        endMoveRows();
    }
    const QModelIndex at = index(target);
    // Signalled even when the row stays put, since its caption may have changed.
    emit dataChanged(at, at);
}

void TNickList::IndexEntry(Entry& entry)
{
    FByNick.emplace(entry.user.Nick, &entry);
    FByFoldedNick.emplace(LowerAscii(entry.user.Nick), &entry);
}

void TNickList::UnindexEntry(Entry& entry)
{
    EraseFrom(FByNick, entry.user.Nick, &entry);
    EraseFrom(FByFoldedNick, LowerAscii(entry.user.Nick), &entry);
}

void TNickList::EraseFrom(Index& index, const std::string& key, const Entry* entry)
{
    // Erases only this entry's pair, so other entries sharing the nick stay indexed.
    const auto [first, last] = index.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second == entry) {
            index.erase(it);
            return;
        }
    }
}

void TNickList::RefreshColors()
{
    // Only the foreground role is named; an empty list has no rows to signal.
    if (Count() > 0)
        emit dataChanged(index(0), index(Count() - 1), {Qt::ForegroundRole});
}

int TNickList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant TNickList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const Entry& entry = *FRows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return entry.display;
    case Qt::ForegroundRole:
        // Without an IsIgnored callback, every nick keeps the view's default colour.
        if (IsIgnored && IsIgnored(entry.user.Nick))
            return QBrush(ToQColor(clRed));
        return {};
    default:
        return {};
    }
}

} // namespace orv
