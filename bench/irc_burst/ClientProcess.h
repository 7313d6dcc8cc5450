#pragma once
// One comparison client run as its own process, so that its peak resident
// size is its own: started with the server's port, it prints one report
// line of key=value words when the server has closed the connection.
#include "BurstServer.h"

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::bench {

class ClientProcess {
public:
    // Starts `program` with the port and our nick as its arguments, behind
    // the words of `wrapper` (a profiler's command line) when there are any.
    ClientProcess(const std::string& program, std::uint16_t port, const std::vector<std::string>& wrapper = {});
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // Reads the report until the client exits or the limit passes; a client
    // still running then is killed.  Empty when no report arrived.
    std::map<std::string, std::string> Finish(std::chrono::seconds limit);

private:
    void Kill();

    pid_t pid_ = -1;
    Fd output_;
};

} // namespace orv::bench
