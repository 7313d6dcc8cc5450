#pragma once
// Host look-ups shared by the blocking resolver functions and the
// asynchronous look-ups.  They run with the resolver entry points handed to
// them, so that a look-up thread never touches the entry table, which its
// owner thread may unload meanwhile.
#include "platform/SocketApi.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orv::platform {

struct ResolverCalls {
    decltype(SocketEntries::getaddrinfo) getaddrinfo = nullptr;
    decltype(SocketEntries::freeaddrinfo) freeaddrinfo = nullptr;
    decltype(SocketEntries::getnameinfo) getnameinfo = nullptr;
};

struct LookupResult {
    std::optional<HostEntry> entry;
    int error = 0; // Windows Sockets number; 0 with an entry
};

// The resolver entries of the table, bound now on the calling thread.
ResolverCalls resolverCallsFromTable();

// Forward look-up of IPv4 addresses.  Names under the reserved "invalid"
// top-level domain fail at once without asking any server.
LookupResult lookupHostByName(const std::string& name, const ResolverCalls& calls);
// Reverse look-up; the entry carries the official name and the address.
LookupResult lookupHostByAddr(std::uint32_t address, const ResolverCalls& calls);

} // namespace orv::platform
