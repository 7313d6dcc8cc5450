// The socket layer's text rules for addresses, ports and protocols.  Host
// names never reach a resolver: the look-up entry of the socket library is
// replaced by one that finds nothing, and a dotted quad must not even ask.
#include "socket/WSocketResolve.h"

#include "FuzzSupport.h"

#include "platform/Exceptions.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <netdb.h>

using namespace orv::fuzz;

namespace {

int lookups = 0;

int NoSuchHost(const char*, const char*, const addrinfo*, addrinfo**)
{
    ++lookups;
    return EAI_NONAME;
}

// Leading spaces, then the decimal digits up to the first other byte.
std::uint64_t DecimalPrefix(const std::string& text)
{
    std::uint64_t value = 0;
    for (std::size_t i = text.find_first_not_of(' '); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text[i] - '0'), 1ull << 40);
    return value;
}

void CheckHost(const std::string& host)
{
    lookups = 0;
    orv::platform::socketEntries().getaddrinfo = NoSuchHost;
    const bool dotted = orv::IsDottedQuad(host);
    try {
        orv::WSocketResolveHost(host);
        ORV_FUZZ_CHECK(dotted);
    } catch (const orv::ESocketException&) {
    }
    if (dotted)
        ORV_FUZZ_CHECK(lookups == 0);
}

void CheckPort(const std::string& port, const std::string& proto)
{
    try {
        const std::uint16_t value = orv::WSocketResolvePort(port, proto);
        if (port[0] >= '0' && port[0] <= '9')
            ORV_FUZZ_CHECK(value == DecimalPrefix(port));
    } catch (const orv::ESocketException&) {
    }
}

void CheckProto(const std::string& proto)
{
    try {
        const int value = orv::WSocketResolveProto(proto);
        ORV_FUZZ_CHECK(value >= 0);
    } catch (const orv::ESocketException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string host = input.ConsumeRandomLengthString(300);
    const std::string port = input.ConsumeRandomLengthString(40);
    const std::string proto = input.ConsumeRemainingBytesAsString();
    CheckHost(host);
    CheckPort(port, proto);
    CheckProto(proto);
    ORV_FUZZ_CHECK(!orv::WinsockErrorText(static_cast<int>(DecimalPrefix(port) % 12000)).empty());
    return 0;
}
