/*
 * Appends write at WriteIndex and Consume advances ReadIndex. Once the two meet, both go back to
 * zero, so the whole capacity can be reused.
 */
#include "socket/WSockBuf.h"

#include <algorithm>
#include <cstring>

namespace orv {

namespace {
constexpr int defaultBlockSize = 1514;
}

TBuffer::TBuffer(int size)
{
    Resize(size);
}

void TBuffer::Resize(int size)
{
    if (size <= 0)
        size = defaultBlockSize;
    // Shrinking below WriteIndex would drop queued bytes, so it is refused. With WriteIndex 100, a
    // Resize(64) keeps the old area.
    if (size == Capacity_ || size < WriteIndex_)
        return;
    // The area is written before it is read, so it is not zero-filled.
    auto area = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
    if (Pending() > 0)
        std::memcpy(area.get(), Area.get(), static_cast<std::size_t>(WriteIndex_));
    Area = std::move(area);
    Capacity_ = size;
}

int TBuffer::Append(const void* data, int len)
{
    const int room = Capacity_ - WriteIndex_;
    if (room <= 0 || len <= 0)
        return 0;
    const int n = std::min(room, len);
    std::memcpy(Area.get() + WriteIndex_, data, static_cast<std::size_t>(n));
    WriteIndex_ += n;
    return n;
}

const char* TBuffer::ViewPending(int& len) const
{
    len = Pending();
    if (len <= 0) {
        len = 0;
        return nullptr;
    }
    return Area.get() + ReadIndex_;
}

int TBuffer::Consume(int len)
{
    const int pending = Pending();
    if (pending <= 0 || len <= 0)
        return 0;
    const int n = std::min(len, pending);
    ReadIndex_ += n;
    // Resetting once the block is drained lets the next Append start at offset 0 instead of
    // finding no room at the end.
    if (ReadIndex_ == WriteIndex_)
        ReadIndex_ = WriteIndex_ = 0;
    return n;
}

} // namespace orv
