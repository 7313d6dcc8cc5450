#pragma once
// The loopback burst server: plain blocking sockets, one client at a time.
// It waits for the client's NICK and USER, sends the whole script as fast
// as the client reads it, and times from the first byte sent to the PONG
// that answers the script's closing PING.  Every blocking call has a time
// limit, so a client that stalls ends its run with an error.
#include "Script.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace orv::bench {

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

struct ServeOutcome {
    bool Ok = false;
    std::string Error;
    // First byte of the script sent to the PONG received.
    std::chrono::duration<double> Elapsed{};
};

class BurstServer {
public:
    BurstServer();
    std::uint16_t Port() const { return port_; }

    // Serves one client that connects within the limit.
    ServeOutcome Serve(const Script& script);

    // The steps of Serve, for a server that paces its own traffic: the next
    // client (invalid after the limit), its registration, and a blocking
    // send of every byte (false when the client stopped reading).
    Fd AcceptClient();
    bool AwaitRegistration(int fd);
    bool SendAll(int fd, const std::string& bytes);

private:
    bool AwaitPong(int fd, const std::string& token);

    Fd listener_;
    std::uint16_t port_ = 0;
};

} // namespace orv::bench
