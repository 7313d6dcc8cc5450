/*
 * Runs forward and reverse IPv4 host look-ups through the resolver entry points passed in as
 * ResolverCalls. lookupHostByName rejects names under "invalid" before asking getaddrinfo, then
 * entryFrom turns the answer into a HostEntry. lookupHostByAddr asks getnameinfo for a real name.
 * Both turn resolver failures into Windows Sockets numbers through winsockErrorFromResolver and
 * pair success with error 0.
 */
#include "platform/HostLookup.h"

#include "platform/WinsockErrors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <string_view>

namespace orv::platform {

namespace {

// RFC 6761 asks resolver libraries to answer names under "invalid" with a
// negative response at once.
bool isReservedInvalidName(std::string name)
{
    // The name is taken by value, so lower-casing it here leaves the caller's string alone.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // One trailing dot is dropped, so "host.invalid." is caught too.
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    constexpr std::string_view tld = "invalid";
    if (name == tld)
        return true;
    // "a.invalid" passes because the character before the suffix is '.', while "notinvalid" fails
    // because it is 't'.
    return name.size() > tld.size() && name.ends_with(tld) && name[name.size() - tld.size() - 1] == '.';
}

HostEntry entryFrom(const addrinfo* list, const std::string& asked)
{
    HostEntry entry;
    // Only the first entry's canonical name counts; without one the asked name is kept.
    entry.name = (list && list->ai_canonname) ? list->ai_canonname : asked;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const auto address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
        // Addresses repeated across entries are kept once, in the order first seen.
        if (std::find(entry.addresses.begin(), entry.addresses.end(), address) == entry.addresses.end())
            entry.addresses.push_back(address);
    }
    return entry;
}

} // namespace

LookupResult lookupHostByName(const std::string& name, const ResolverCalls& calls)
{
    if (isReservedInvalidName(name))
        return {std::nullopt, wsaHOST_NOT_FOUND};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type is enough: the addresses would repeat once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    errno = 0;
    const int rc = calls.getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (rc != 0)
        return {std::nullopt, winsockErrorFromResolver(rc, errno)};
    // From here on the list is freed on every return, with the table's own freeaddrinfo.
    const std::unique_ptr<addrinfo, decltype(calls.freeaddrinfo)> owner(list, calls.freeaddrinfo);
    HostEntry entry = entryFrom(list, name);
    if (entry.addresses.empty())
        return {std::nullopt, wsaNO_DATA};
    return {std::move(entry), 0};
}

LookupResult lookupHostByAddr(std::uint32_t address, const ResolverCalls& calls)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = address;
    char host[NI_MAXHOST] = {};
    errno = 0;
    // NI_NAMEREQD makes the call fail instead of writing the address in numeric form.
    const int rc = calls.getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host, sizeof host,
                                     nullptr, 0, NI_NAMEREQD);
    if (rc != 0)
        return {std::nullopt, winsockErrorFromResolver(rc, errno)};
    HostEntry entry;
    entry.name = host;
    entry.addresses.push_back(address);
    return {std::move(entry), 0};
}

} // namespace orv::platform
