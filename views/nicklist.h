#pragma once
// The users of a channel page, in the order the nick list shows them:
// ascending by caption under the locale's collation, ties in order of
// arrival.  Entries are found by nick through an index, and a changed
// caption moves only its own row, so joins, quits, modes and renames cost a
// binary search and never a re-sort or a scan of the whole list.  Nicks are
// compared byte for byte; duplicates are allowed (a names reply adds to what
// is listed).
#include "views/user.h"

#include <QAbstractListModel>
#include <QCollator>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv {


class TNickList : public QAbstractListModel {
public:
    enum TNickKind { nkPlain = 0, nkOperator = 1, nkVoiced = 2 };

    explicit TNickList(QObject* parent = nullptr);
    ~TNickList() override;

    int Count() const { return int(FRows.size()); }
    // The entry at a row in list order; null outside the list.
    views::TUser* At(int row) const;
    std::string CaptionAt(int row) const;
    // -1 when the entry is not (or no longer) listed.
    int RowOf(const views::TUser* user) const;

    views::TUser* Add(const std::string& nick, int kind);
    // Removes every entry with this nick; returns how many went.
    int Remove(const std::string& nick);
    // The last entry in list order with this nick, or null.
    views::TUser* Find(const std::string& nick) const;
    // Every entry with this nick, in list order.
    std::vector<views::TUser*> FindAll(const std::string& nick) const;
    // Every entry whose nick equals `nick` without regard to ASCII letter
    // case, in list order.
    std::vector<views::TUser*> FindNoCase(std::string_view nick) const;

    // Applies a change to every entry with this nick, then places each by its
    // new caption.  Returns the entries changed, in their old list order.
    std::vector<views::TUser*> Change(const std::string& nick, const std::function<void(views::TUser&)>& change);

    // Asked when an entry is drawn: an ignored nick is shown in red.
    std::function<bool(const std::string& nick)> IsIgnored;
    // Repaints every row, after the ignore list changed.
    void RefreshColors();

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Entry;
    using Index = std::unordered_multimap<std::string, Entry*>;

    void Place(Entry& entry);
    int LowerBound(const Entry& entry) const;
    void Reposition(Entry& entry, int row);
    void IndexEntry(Entry& entry);
    void UnindexEntry(Entry& entry);
    Entry* EntryOf(const views::TUser* user) const;
    static void EraseFrom(Index& index, const std::string& key, const Entry* entry);
    std::vector<views::TUser*> InListOrder(std::vector<Entry*> entries) const;

    QCollator FCollator;
    std::uint64_t FNextSequence = 0;
    std::vector<Entry*> FRows; // list order
    std::unordered_map<const views::TUser*, std::unique_ptr<Entry>> FEntries;
    Index FByNick;
    Index FByFoldedNick;
};

} // namespace orv
