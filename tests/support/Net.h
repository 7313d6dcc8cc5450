#pragma once
// Loopback helpers for tests: free ports and plain blocking connections
// used as peers of the sockets under test.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <atomic>
#include <thread>

namespace orv::test {

using namespace std::chrono_literals;

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t freeLoopbackPort();

// True once something accepts TCP connections on 127.0.0.1:port.
bool waitForListener(std::uint16_t port, std::chrono::milliseconds timeout = 10s);

// One blocking TCP connection with bounded waits.  Owns the descriptor.
class PeerConnection {
public:
    explicit PeerConnection(int fd = -1) : fd_(fd) {}
    ~PeerConnection();
    PeerConnection(PeerConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    PeerConnection& operator=(PeerConnection&& other) noexcept;

    static PeerConnection connectTo(std::uint16_t port, std::chrono::milliseconds timeout = 5s);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Reads exactly n bytes; returns fewer only on close or timeout.
    std::string readExactly(std::size_t n, std::chrono::milliseconds timeout = 5s);
    // Reads whatever arrives within the timeout (at least one byte unless
    // closed or timed out).
    std::string readSome(std::chrono::milliseconds timeout = 5s);
    // Reads until the peer closes (or the timeout passes).
    std::string readUntilClose(std::chrono::milliseconds timeout = 5s);
    // Reads until text ends with the given suffix (or close/timeout).
    std::string readUntil(std::string_view suffix, std::chrono::milliseconds timeout = 5s);
    bool write(std::string_view bytes);
    void shutdownWrite();
    // Closes with a reset instead of an orderly close.
    void reset();
    void close();
    // Shrinks the receive buffer so that a sender fills it quickly.
    void setReceiveBuffer(int bytes);

private:
    int fd_ = -1;
};

// A listening socket on 127.0.0.1 that accepts connections in a thread and
// runs a script on each (one at a time).  The destructor stops it; join()
// waits for the running scripts to end.
class ScriptedPeer {
public:
    using Script = std::function<void(PeerConnection&)>;

    explicit ScriptedPeer(Script script, int connections = 1);
    ~ScriptedPeer();

    std::uint16_t port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    // True when every expected connection was served within the timeout.
    bool join(std::chrono::milliseconds timeout = 10s);
    int served() const { return served_; }

private:
    void serve();

    Script script_;
    int connections_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<int> served_{0};
    std::thread thread_;
};

} // namespace orv::test
