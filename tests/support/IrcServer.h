#pragma once
// A private ngircd for one test process: started on a free loopback port
// with its own temporary configuration, ready once it accepts connections,
// stopped by the destructor.  Its PING interval is five seconds.
#include "support/ChildProcess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orv::test {

class IrcServer {
public:
    // Starts the server; running() tells whether it came up.
    IrcServer();
    ~IrcServer();
    IrcServer(const IrcServer&) = delete;
    IrcServer& operator=(const IrcServer&) = delete;

    bool running() const;
    std::uint16_t port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    // The server's own name, as it appears in the prefix of its replies.
    const std::string& name() const { return name_; }
    const std::string& motd() const { return motd_; }
    // What the server wrote to its log so far, for failure messages.
    std::string log() const;

private:
    TempDir dir_;
    std::string name_;
    std::string motd_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace orv::test
