/*
 * Gives up a line's share of the receive-buffer storage, freeing it at the last holder, or
 * replaces the view with an owned copy.
 */
#include "socket/LentLine.h"

#include <utility>

namespace orv {

namespace detail {

LineStorage::LineStorage(std::size_t capacity)
    : Bytes(std::make_unique_for_overwrite<char[]>(capacity)), Capacity(capacity)
{
}

void LetGo(LineStorage* storage)
{
    if (storage && --storage->Holders == 0)
        delete storage;
}

} // namespace detail

void TLentLine::Return()
{
    detail::LetGo(FStorage);
    FStorage = nullptr;
    FText = {};
}

void TLentLine::Keep(std::string text)
{
    Return();
    FCopy = std::move(text);
    FText = FCopy;
}

} // namespace orv
