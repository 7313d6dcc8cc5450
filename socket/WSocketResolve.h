#pragma once
// Turning the Addr, Port and Proto texts into network values, the local
// host's name and addresses, and the texts of the socket error numbers.
// These functions have no socket and so no OnError: they throw
// ESocketException with fixed texts.
#include "platform/SocketApi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv {

bool IsDottedQuad(const std::string& s);

// IPv4 address in network byte order.
std::uint32_t WSocketResolveHost(const std::string& host);
// Port in host byte order.
std::uint16_t WSocketResolvePort(const std::string& port, const std::string& proto);
int WSocketResolveProto(const std::string& proto);
// The blocking look-up; nullopt when nothing was found.
std::optional<platform::HostEntry> WSocketGetHostByName(const std::string& name);

std::string LocalNodeName();
// Owned by the socket layer and valid until the next call.
const std::vector<std::string>& LocalAddressList();

std::string WinsockErrorText(int error);

} // namespace orv
