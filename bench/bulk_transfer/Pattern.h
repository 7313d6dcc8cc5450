#pragma once
// The byte stream that the benchmark moves, and a cheap check that it arrived
// unaltered.  Byte i of the stream is byte i % Period of a pseudo-random
// pattern.  The period is deliberately not a multiple of the write size, so a
// lost, repeated or reordered write shifts the phase and fails the check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace orv::bench {

constexpr std::size_t chunkSize = 64 * 1024;

class Pattern {
public:
    static constexpr std::size_t Period = chunkSize + 4093;

    Pattern() : bytes_(Period + chunkSize)
    {
        std::minstd_rand generator(20240611);
        for (std::size_t i = 0; i < Period; ++i)
            bytes_[i] = static_cast<char>(generator() >> 7);
        // The copied head lets any window of up to chunkSize bytes be read
        // without wrapping around.
        std::memcpy(bytes_.data() + Period, bytes_.data(), chunkSize);
    }

    // The stream's bytes from offset on; at least chunkSize of them.
    const char* At(std::uint64_t offset) const { return bytes_.data() + offset % Period; }

private:
    std::vector<char> bytes_;
};

// Counts what arrived and compares it with the pattern as it goes.
class StreamCheck {
public:
    explicit StreamCheck(const Pattern& pattern) : pattern_(&pattern) {}

    // count is at most chunkSize.
    void Take(const char* data, std::size_t count)
    {
        if (intact_ && std::memcmp(pattern_->At(bytes_), data, count) != 0)
            intact_ = false;
        bytes_ += count;
    }

    std::uint64_t Bytes() const { return bytes_; }
    bool Intact() const { return intact_; }

private:
    const Pattern* pattern_;
    std::uint64_t bytes_ = 0;
    bool intact_ = true;
};

} // namespace orv::bench
