#pragma once
// A private ngircd: its own configuration in a temporary folder, a free
// loopback port, and no life beyond its owner's.  It is stopped (and the
// folder removed) by the destructor and, should the owning program die
// without running it, by the kernel: the child asks to be ended with its
// parent.
#include "apps/private_ngircd/NgircdConfig.h"

#include <cstdint>
#include <string>

#include <sys/types.h>

namespace orv::ircd {

class TPrivateNgircd {
public:
    TPrivateNgircd() = default;
    ~TPrivateNgircd();
    TPrivateNgircd(const TPrivateNgircd&) = delete;
    TPrivateNgircd& operator=(const TPrivateNgircd&) = delete;

    // Starts the server with these settings (their folder and port are
    // chosen here) and waits until it accepts connections.  On failure
    // returns false with the reason in Error().  folderPrefix names the
    // temporary folder, so that a left-over one tells whose it was.
    bool Start(NgircdSettings settings, const std::string& folderPrefix);
    void Stop();

    std::uint16_t Port() const { return FPort; }
    pid_t Pid() const { return FPid; }
    const std::string& Error() const { return FError; }

private:
    bool Launch(const std::string& program, std::uint16_t port, const std::string& config);
    bool Running();

    std::string FDirectory;
    std::uint16_t FPort = 0;
    pid_t FPid = -1;
    std::string FError;
};

} // namespace orv::ircd
