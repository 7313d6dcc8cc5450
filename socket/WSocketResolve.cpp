/*
 * Turns host, port and protocol texts into the numbers socket calls need, and turns Winsock error
 * codes into text. Numeric forms are parsed here: dotted quads are checked by IsDottedQuad and
 * digits are read by readDecimal. Names go to the platform's blocking gethostbyname, getservbyname
 * and getprotobyname. Bad input or a failed look-up throws ESocketException, and the message
 * carries the platform's last error code through format. LocalAddressList combines LocalNodeName
 * with WSocketGetHostByName to list this machine's IPv4 addresses as dotted text.
 */
#include "socket/WSocketResolve.h"

#include "platform/Exceptions.h"
#include "platform/WinsockErrors.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace orv {

namespace {

// Host texts of up to 256 characters are accepted; 257 or more throw before any look-up.
constexpr std::size_t maxHostLength = 256;
// Port and protocol texts of this length or longer are refused.
constexpr std::size_t maxServiceLength = 32;
constexpr std::uint32_t maxPort = 65535;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Trims spaces only at both ends. Tabs and inner spaces stay, and an all-space text gives an empty
// string.
std::string withoutSpaces(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Leading spaces, then decimal digits up to the first other character.  The
// value saturates instead of overflowing: any text too long for a port or a
// protocol number stays recognisably out of range.
std::uint64_t readDecimal(const std::string& text)
{
    // 2^40 is far above any port or int protocol number, and clamping there keeps value * 10 from
    // overflowing 64 bits.
    constexpr std::uint64_t ceiling = 1ull << 40;
    // For an all-space text, i is npos, so the loop never runs and the result is 0. For " 8080x"
    // the loop stops at 'x' and gives 8080.
    std::size_t i = text.find_first_not_of(' ');
    std::uint64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        value = std::min(value * 10 + static_cast<std::uint64_t>(text[i] - '0'), ceiling);
    return value;
}

std::string format(const char* fmt, ...)
{
    std::va_list args;
    va_start(args, fmt);
    // A va_list can be walked only once, so the sizing pass uses a copy and the original is kept
    // for the real write.
    std::va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, sizing);
    va_end(sizing);
    // A negative length from an encoding error, or a zero length, gives an empty string. Otherwise
    // the extra byte passed to vsnprintf is the string's own terminator slot.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

} // namespace

bool IsDottedQuad(const std::string& s)
{
    std::size_t i = s.find_first_not_of(' ');
    // An empty or all-space text, or one that starts with a dot, is not an address.
    if (i == std::string::npos || s[i] == '.')
        return false;
    int dots = 0;
    // Saturated: only "above 255" matters.
    int group = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (isDigit(c)) {
            group = std::min(group * 10 + (c - '0'), 256);
        } else if (c == '.') {
            // A dot must close a group within range and be followed by a digit. This rules out a
            // trailing dot and two dots in a row.
            if (++dots > 3 || group > 255 || i + 1 == s.size() || !isDigit(s[i + 1]))
                return false;
            group = 0;
        } else {
            // Only a run of spaces up to the end may follow the address.
            if (s.find_first_not_of(' ', i) != std::string::npos)
                return false;
            break;
        }
    }
    return dots == 3 && group <= 255;
}

std::uint32_t WSocketResolveHost(const std::string& host)
{
    if (host.empty() || host.size() > maxHostLength)
        throw ESocketException("WSocketResolveHost: '" + host + "' Invalid Hostname.");
    const std::string text = withoutSpaces(host);
    if (IsDottedQuad(host)) {
        const std::uint32_t address = platform::ws::inet_addr(text);
        if (address == INADDR_NONE && text != "255.255.255.255")
            throw ESocketException("WSocketResolveHost: '" + host + "' Invalid IP address.");
        return address;
    }
    const auto entry = platform::ws::gethostbyname(text);
    // A name known without an IPv4 address has no data for us; the error
    // says so instead of whatever an earlier call left behind.
    if (entry && entry->addresses.empty())
        platform::setLastError(platform::wsaNO_DATA);
    if (!entry || entry->addresses.empty())
        throw ESocketException(format("WSocketResolveHost: Cannot convert host address '%s', Error #%d", host.c_str(),
                                      platform::lastError()));
    // The first IPv4 address in the host entry is returned as the platform gave it, with no byte
    // swap here.
    return entry->addresses.front();
}

std::uint16_t WSocketResolvePort(const std::string& port, const std::string& proto)
{
    if (port.empty() || port.size() >= maxServiceLength)
        throw ESocketException("WSocketResolvePort: Invalid Port.");
    if (proto.empty() || proto.size() >= maxServiceLength)
        throw ESocketException("WSocketResolvePort: Invalid Proto.");
    // The digit test looks at the untrimmed text: " 80" goes to getservbyname as "80", while
    // "70000" is read as a number and throws.
    if (isDigit(port[0])) {
        // A number beyond the port range is refused rather than cut to 16
        // bits, which would quietly name some other port.
        const std::uint64_t value = readDecimal(port);
        if (value > maxPort)
            throw ESocketException("WSocketResolvePort: Invalid Port.");
        // Characters after a numeric prefix are ignored, so "8080abc" gives 8080.
        return static_cast<std::uint16_t>(value);
    }
    const auto found = platform::ws::getservbyname(withoutSpaces(port), withoutSpaces(proto));
    if (!found)
        throw ESocketException(
            format("WSocketResolvePort: Cannot convert port '%s', Error #%d", port.c_str(), platform::lastError()));
    // The looked-up port is passed through ntohs, so this branch returns host byte order like the
    // numeric branch.
    return ntohs(*found);
}

int WSocketResolveProto(const std::string& proto)
{
    if (proto.empty() || proto.size() >= maxServiceLength)
        throw ESocketException("WSocketResolveProto: Invalid Protocol.");
    const std::string text = withoutSpaces(proto);
    // Unlike the port, the protocol is trimmed before the digit test, so " 17" counts as numeric.
    // Values above INT_MAX are clamped.
    if (!text.empty() && isDigit(text[0]))
        return static_cast<int>(std::min<std::uint64_t>(readDecimal(text), INT_MAX));
    const auto found = platform::ws::getprotobyname(text);
    if (!found)
        throw ESocketException(format("WSocketResolveProto: Cannot convert protocol '%s', Error #%d", text.c_str(),
                                      platform::lastError()));
    return *found;
}

std::optional<platform::HostEntry> WSocketGetHostByName(const std::string& name)
{
    if (name.empty() || name.size() > maxHostLength)
        throw ESocketException("WSocketGetHostByName: Invalid Hostname.");
    // A failed look-up returns an empty optional instead of throwing; only an empty or over-long
    // name throws.
    return platform::ws::gethostbyname(name);
}

std::string LocalNodeName()
{
    char name[64] = {};
    if (platform::ws::gethostname(name, sizeof name) != 0)
        throw ESocketException("Winsock.GetHostName failed");
    // The last byte is forced to zero in case gethostname filled the buffer without a terminator.
    name[sizeof name - 1] = '\0';
    return name;
}

const std::vector<std::string>& LocalAddressList()
{
    // One static list is cleared and refilled on every call, so a reference kept from an earlier
    // call sees the newest contents. An unknown local name leaves the list empty rather than
    // throwing.
    static std::vector<std::string> addresses;
    addresses.clear();
    if (const auto entry = WSocketGetHostByName(LocalNodeName())) {
        for (std::uint32_t address : entry->addresses)
            addresses.push_back(platform::ws::inet_ntoa(address));
    }
    return addresses;
}

std::string WinsockErrorText(int error)
{
    static const std::map<int, const char*> texts = {
        {10004, "Interrupted system call"},
        {10009, "Bad file number"},
        {10013, "Permission denied"},
        {10014, "Bad address"},
        {10022, "Invalid argument"},
        {10024, "Too many open files"},
        {10035, "Operation would block"},
        {10036, "Operation now in progress"},
        {10037, "Operation already in progress"},
        {10038, "Socket operation on non-socket"},
        {10039, "Destination address required"},
        {10040, "Message too long"},
        {10041, "Protocol wrong type for socket"},
        {10042, "Protocol not available"},
        {10043, "Protocol not supported"},
        {10044, "Socket type not supported"},
        {10045, "Operation not supported on socket"},
        {10046, "Protocol family not supported"},
        {10047, "Address family not supported by protocol family"},
        {10048, "Address already in use"},
        {10049, "Address not available"},
        {10050, "Network is down"},
        {10051, "Network is unreachable"},
        {10052, "Network dropped connection on reset"},
        {10053, "Connection aborted"},
        {10054, "Connection reset by peer"},
        {10055, "No buffer space available"},
        {10056, "Socket is already connected"},
        {10057, "Socket is not connected"},
        {10058, "Can't send after socket shutdown"},
        {10059, "Too many references: can't splice"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10062, "Too many levels of symbolic links"},
        {10063, "File name too long"},
        {10064, "Host is down"},
        {10065, "No route to host"},
        {10066, "Directory not empty"},
        {10067, "Too many processes"},
        {10068, "Too many users"},
        {10069, "Disc quota exceeded"},
        {10070, "Stale NFS file handle"},
        {10071, "Too many levels of remote in path"},
        {10091, "Network sub-system is unusable"},
        {10092, "WinSock DLL cannot support this application"},
        {10093, "WinSock not initialized"},
        {11001, "Host not found"},
        {11002, "Non-authoritative host not found"},
        {11003, "Non-recoverable error"},
        {11004, "No Data"},
    };
    // Zero has its own text. Any code missing from the table, negative ones included, gets the
    // generic reply.
    if (error == 0)
        return "No Error";
    const auto it = texts.find(error);
    return it != texts.end() ? it->second : "Not a WinSock error";
}

} // namespace orv
