#pragma once
// One block of a socket's outgoing queue: a fixed-capacity byte area filled
// at its end and drained from its front.
#include <cstddef>
#include <memory>

namespace orv {

class TBuffer {
public:
    explicit TBuffer(int size);

    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // Size <= 0 means 1514.  Keeps the first WriteIndex bytes; a size smaller
    // than WriteIndex is refused (nothing changes).
    void Resize(int size);
    // Copies as much of data as fits; returns the number of bytes taken.
    int Append(const void* data, int len);
    // The pending bytes (nullptr and 0 when none); nothing changes.
    const char* ViewPending(int& len) const;
    // Removes up to len pending bytes from the front; returns how many.
    int Consume(int len);

    int Capacity() const { return Capacity_; }
    int WriteIndex() const { return WriteIndex_; }
    int ReadIndex() const { return ReadIndex_; }
    int Pending() const { return WriteIndex_ - ReadIndex_; }

private:
    std::unique_ptr<char[]> Area;
    int Capacity_ = 0;
    int WriteIndex_ = 0;
    int ReadIndex_ = 0;
};

} // namespace orv
