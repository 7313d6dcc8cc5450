#pragma once
// What the fuzz targets share: a finding that names the broken rule, a
// loopback listener and the peer end of its connections (the scripted
// server, proxy or peer the code under test talks to), and loop driving
// with a watchdog, so that a hang shows as a finding instead of a stall.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orv::fuzz {

using namespace std::chrono_literals;

// Reports a broken rule on stderr and aborts, which libFuzzer records as a
// crash with the input that caused it.
[[noreturn]] void Fail(const std::string& what);

#define ORV_FUZZ_CHECK(condition)                                                                                    \
    ((condition) ? void() : ::orv::fuzz::Fail(std::string("check failed: " #condition " at ") + __FILE__ + ":" +   \
                                              std::to_string(__LINE__)))

// The peer end of one loopback connection, blocking for writes and read
// without waiting.
class PeerSocket {
public:
    PeerSocket() = default;
    explicit PeerSocket(int fd) : fd_(fd) {}
    PeerSocket(PeerSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    PeerSocket& operator=(PeerSocket&& other) noexcept;
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;
    ~PeerSocket() { Close(); }

    bool Valid() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    void Write(std::string_view bytes);
    // What has arrived so far, without waiting.
    std::string ReadAvailable();
    // A reset instead of an orderly close when `reset` is set.
    void Close(bool reset = false);

private:
    int fd_ = -1;
};

// A listening socket on 127.0.0.1 and a free port, for the whole run.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    // The next connection, waiting while the thread's loop runs; a
    // connection that never comes is a finding.
    PeerSocket Accept();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Runs the thread's event loop until done() holds; after `timeout` the
// wait is a finding named by `what`.  Between looks it sleeps until the
// loop has work or `watch` (a peer's descriptor, when the condition is
// about what arrives there) becomes readable.
void PumpUntil(const std::function<bool()>& done, const char* what, int watch = -1,
               std::chrono::milliseconds timeout = 8s);
// Runs the loop until it has nothing more to do right now (bounded).
void PumpIdle();

// Host names find nothing, so that no input makes the code under test ask
// a name server.  The socket layer empties its entry table when its last
// socket goes, so this is set again before every new socket.
void RefuseHostLookups();

// A stable measure of a text, so that every byte an event hands over is
// read (a dangling reference then shows under the address sanitizer).
std::size_t Touch(std::string_view text);

} // namespace orv::fuzz
