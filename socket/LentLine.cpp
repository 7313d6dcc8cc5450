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

// A reader taking line after line from one buffer keeps its hold on it
// from one line to the next instead of giving it up and taking it again.
void TLentLine::Lend(detail::LineStorage* storage, std::string_view text)
{
    if (storage != FStorage) {
        ++storage->Holders;
        detail::LetGo(FStorage);
        FStorage = storage;
    }
    FText = text;
}

void TLentLine::Keep(std::string text)
{
    Return();
    FCopy = std::move(text);
    FText = FCopy;
}

} // namespace orv
