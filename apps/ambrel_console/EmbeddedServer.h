#pragma once
// A private ngircd for the console program: started on a free loopback
// port with its own configuration in a temporary folder, stopped (and the
// folder removed) by the destructor.
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace orv::console {

class EmbeddedServer {
public:
    EmbeddedServer() = default;
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    // Starts the server and waits until it accepts connections; on failure
    // returns false with the reason in Error().
    bool Start();
    void Stop();

    std::uint16_t Port() const { return FPort; }
    const std::string& Error() const { return FError; }

private:
    bool Launch(std::uint16_t port, const std::string& config);
    bool Running();

    std::string FDirectory;
    std::uint16_t FPort = 0;
    pid_t FPid = -1;
    std::string FError;
};

} // namespace orv::console
