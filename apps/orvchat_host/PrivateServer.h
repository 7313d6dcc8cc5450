#pragma once
// A private ngircd for the demonstration: its own configuration in a
// temporary folder, a free loopback port, and no life beyond this
// program's: it is stopped by the destructor and, should this program die
// without running it, by the kernel (the child asks to be ended with its
// parent).
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace orv::host {

class TPrivateServer {
public:
    // Starts the server and waits until it accepts connections; throws
    // std::runtime_error when it does not come up.
    TPrivateServer();
    ~TPrivateServer();
    TPrivateServer(const TPrivateServer&) = delete;
    TPrivateServer& operator=(const TPrivateServer&) = delete;

    std::uint16_t Port() const { return FPort; }
    pid_t Pid() const { return FPid; }
    void Stop();

private:
    bool StartOn(std::uint16_t port);

    std::string FDirectory;
    std::uint16_t FPort = 0;
    pid_t FPid = -1;
};

} // namespace orv::host
