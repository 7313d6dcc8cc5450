#pragma once
// Plain blocking loopback sockets: the peers that the measured side talks to,
// and the plain send and receive loops that the socket layer is compared
// with.  Every blocking call has a time limit, so a stalled run ends with an
// error instead of hanging the benchmark.
#include "Pattern.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace orv::bench {

using Clock = std::chrono::steady_clock;

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset();

private:
    int fd_;
};

// A listening socket on 127.0.0.1 with a port picked by the system.
Fd ListenOnLoopback(std::uint16_t& port);
Fd AcceptOne(const Fd& listener);
Fd ConnectToLoopback(std::uint16_t port);

// What a reading loop saw.
struct ReadOutcome {
    std::uint64_t bytes = 0;
    bool intact = false;
    bool failed = false;
    Clock::time_point lastByte{};
};

// Reads in chunkSize pieces until expected bytes arrived, the peer closed or
// an error (or the time limit) stopped it.
ReadOutcome ReadStream(int fd, const Pattern& pattern, std::uint64_t expected);

// Writes total bytes of the pattern in chunkSize pieces; false on failure.
bool WriteStream(int fd, const Pattern& pattern, std::uint64_t total);

// Accepts one connection in its own thread and reads the stream from it.
class ReadingPeer {
public:
    ReadingPeer(Fd listener, const Pattern& pattern, std::uint64_t expected);
    ~ReadingPeer();

    bool Done() const { return done_.load(std::memory_order_acquire); }
    // Valid once Done() is true or after Join().
    const ReadOutcome& Outcome() const { return outcome_; }
    void Join();

private:
    void Run(const Pattern& pattern, std::uint64_t expected);

    Fd listener_;
    ReadOutcome outcome_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Accepts one connection in its own thread, writes the stream to it and
// closes it.
class SendingPeer {
public:
    SendingPeer(Fd listener, const Pattern& pattern, std::uint64_t total);
    ~SendingPeer();

    // Valid after Join().
    Clock::time_point FirstWrite() const { return firstWrite_; }
    bool Succeeded() const { return succeeded_; }
    void Join();

private:
    void Run(const Pattern& pattern, std::uint64_t total);

    Fd listener_;
    Clock::time_point firstWrite_{};
    bool succeeded_ = false;
    std::thread thread_;
};

} // namespace orv::bench
