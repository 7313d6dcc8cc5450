// The resolver functions: dotted-quad recognition, host, port and protocol
// resolution with their fixed error texts, the local host's name and
// addresses, and the texts of the error numbers.
#include "socket/WSocketResolve.h"

#include "platform/Exceptions.h"
#include "platform/SocketApi.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace orv {
namespace {

// The exception text of a call, or "" when it did not throw.
std::string failure(const std::function<void()>& call)
{
    // Only ESocketException is caught; any other exception leaves this helper and fails the test.
    try {
        call();
    } catch (const ESocketException& e) {
        return e.what();
    }
    return {};
}

// Returns true when some line starts with the word followed by a tab or a space, that is, when the
// word is a first-column entry of the table. A missing file yields no lines and so gives false.
bool fileMentions(const char* path, const std::string& word)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(word + '\t', 0) == 0 || line.rfind(word + ' ', 0) == 0)
            return true;
    return false;
}

TEST(WSocketResolve, IsDottedQuad)
{
    // The cases show the rules: spaces are allowed only around the whole text, never inside it;
    // leading zeros are allowed ("0099" is read as 99); each part must be at most 255; and digit
    // runs too long to fit are refused rather than wrapped.
    const std::pair<std::string, bool> cases[] = {
        {"1.2.3.4", true},
        {"  1.2.3.4  ", true},
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"01.02.03.0099", true},
        {"1.2.3.256", false},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1..2.3", false},
        {"1.2.3.", false},
        {".1.2.3", false},
        {"  .1.2.3.4", false},
        {"1.2.3.4x", false},
        {"1.2.3.4  x", false},
        {"1.2 .3.4", false},
        {"1. 2.3.4", false},
        {"a.b.c.d", false},
        {"", false},
        {"    ", false},
        {"99999999999999999999999.1.1.1", false},
        {"1.1.1.99999999999999999999999", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsDottedQuad(text), expected) << "'" << text << "'";
}

TEST(WSocketResolve, ResolveHost)
{
    // The result is in network byte order, hence the htonl. All-ones on the next line reads the
    // same in either order.
    EXPECT_EQ(WSocketResolveHost("127.0.0.1"), htonl(0x7F000001));
    EXPECT_EQ(WSocketResolveHost("  127.0.0.1 "), htonl(0x7F000001));
    EXPECT_EQ(WSocketResolveHost("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(WSocketResolveHost("localhost"), htonl(0x7F000001));

    const std::string longName(257, 'a');
    // The empty name and the 257-byte name are both refused as invalid before any look-up, with
    // the name quoted as given.
    EXPECT_EQ(failure([] { WSocketResolveHost(""); }), "WSocketResolveHost: '' Invalid Hostname.");
    EXPECT_EQ(failure([&] { WSocketResolveHost(longName); }), "WSocketResolveHost: '" + longName + "' Invalid Hostname.");
    EXPECT_EQ(failure([] { WSocketResolveHost("no-such-host.invalid"); }),
              "WSocketResolveHost: Cannot convert host address 'no-such-host.invalid', Error #11001");
}

// Texts that are not dotted quads go to the name look-up.  The look-up is
// answered through the entry table, so that the test asks no name server.
std::string lastLookedUp;
// Records the name it was asked for and answers EAI_NONAME, so no name server is asked.
// lastLookedUp is shared with the test below.
int noSuchHost(const char* name, const char*, const addrinfo*, addrinfo**)
{
    lastLookedUp = name;
    return EAI_NONAME;
}

TEST(WSocketResolve, TextsThatAreNotDottedQuadsGoToTheNameLookUp)
{
    // The entry table is restored at the end, so later tests get the real getaddrinfo again.
    const platform::SocketEntries saved = platform::socketEntries();
    platform::socketEntries().getaddrinfo = noSuchHost;
    struct Case {
        const char* text;
        const char* lookedUp;
    };
    for (const Case& c : {Case{" 1.2 .3.4", "1.2 .3.4"}, Case{"1.2.3.256", "1.2.3.256"}}) {
        lastLookedUp.clear();
        // The message keeps the text as given; the look-up gets it trimmed.
        EXPECT_EQ(failure([&] { WSocketResolveHost(c.text); }),
                  std::string("WSocketResolveHost: Cannot convert host address '") + c.text + "', Error #11001");
        EXPECT_EQ(lastLookedUp, c.lookedUp);
    }
    platform::socketEntries() = saved;
}

TEST(WSocketResolve, ResolvePort)
{
    EXPECT_EQ(WSocketResolvePort("80", "tcp"), 80);
    // Only the leading digits count, so "80abc" gives 80. The 31-character text of zeros ending in
    // 7 is still accepted as 7.
    EXPECT_EQ(WSocketResolvePort("80abc", "tcp"), 80);
    EXPECT_EQ(WSocketResolvePort("0", "tcp"), 0);
    EXPECT_EQ(WSocketResolvePort("65535", "udp"), 65535);
    EXPECT_EQ(WSocketResolvePort(std::string(30, '0') + "7", "tcp"), 7);

    const std::string invalidPort = "WSocketResolvePort: Invalid Port.";
    const std::string invalidProto = "WSocketResolvePort: Invalid Proto.";
    EXPECT_EQ(failure([] { WSocketResolvePort("", "tcp"); }), invalidPort);
    // The 32-character text is refused for its length. The 31-character run of nines two lines
    // below passes that length check and is refused because it is out of range.
    EXPECT_EQ(failure([] { WSocketResolvePort(std::string(32, '1'), "tcp"); }), invalidPort);
    // Beyond the port range: refused instead of wrapped to another port.
    EXPECT_EQ(failure([] { WSocketResolvePort("65536", "tcp"); }), invalidPort);
    EXPECT_EQ(failure([] { WSocketResolvePort(std::string(31, '9'), "tcp"); }), invalidPort);
    EXPECT_EQ(failure([] { WSocketResolvePort("80", ""); }), invalidProto);
    EXPECT_EQ(failure([] { WSocketResolvePort("80", std::string(32, 't')); }), invalidProto);
    EXPECT_EQ(failure([] { WSocketResolvePort("no-such-service", "tcp"); }),
              "WSocketResolvePort: Cannot convert port 'no-such-service', Error #11004");
}

TEST(WSocketResolve, ResolvePortByServiceName)
{
    // Skipped when the system's service table lacks the entries this test relies on.
    if (!fileMentions("/etc/services", "ftp") || !fileMentions("/etc/services", "domain"))
        GTEST_SKIP() << "no service table";
    EXPECT_EQ(WSocketResolvePort("ftp", "tcp"), 21);
    // Both the service name and the protocol are trimmed before the look-up.
    EXPECT_EQ(WSocketResolvePort(" smtp ", " tcp "), 25);
    EXPECT_EQ(WSocketResolvePort("domain", "udp"), 53);
    // A service of another protocol is not found.
    EXPECT_EQ(failure([] { WSocketResolvePort("ftp", "udp"); }),
              "WSocketResolvePort: Cannot convert port 'ftp', Error #11004");
}

TEST(WSocketResolve, ResolveProto)
{
    EXPECT_EQ(WSocketResolveProto("6"), 6);
    // The same rule of leading digits applies as for ports: " 17abc " gives 17.
    EXPECT_EQ(WSocketResolveProto(" 17abc "), 17);
    EXPECT_EQ(failure([] { WSocketResolveProto(""); }), "WSocketResolveProto: Invalid Protocol.");
    EXPECT_EQ(failure([] { WSocketResolveProto(std::string(32, 'x')); }), "WSocketResolveProto: Invalid Protocol.");
    // The message carries the trimmed text.
    EXPECT_EQ(failure([] { WSocketResolveProto("  nosuchproto "); }),
              "WSocketResolveProto: Cannot convert protocol 'nosuchproto', Error #11004");
    // The names are checked only where the protocol table lists them.
    if (fileMentions("/etc/protocols", "tcp") && fileMentions("/etc/protocols", "udp")) {
        EXPECT_EQ(WSocketResolveProto("tcp"), 6);
        EXPECT_EQ(WSocketResolveProto(" udp "), 17);
    }
}

TEST(WSocketResolve, GetHostByName)
{
    EXPECT_EQ(failure([] { WSocketGetHostByName(""); }), "WSocketGetHostByName: Invalid Hostname.");
    EXPECT_EQ(failure([] { WSocketGetHostByName(std::string(257, 'a')); }), "WSocketGetHostByName: Invalid Hostname.");
    // Unlike WSocketResolveHost, an unknown name gives an empty result instead of throwing.
    EXPECT_FALSE(WSocketGetHostByName("no-such-host.invalid").has_value());
    const auto entry = WSocketGetHostByName("localhost");
    ASSERT_TRUE(entry.has_value());
    EXPECT_NE(std::find(entry->addresses.begin(), entry->addresses.end(), htonl(0x7F000001)), entry->addresses.end());
}

TEST(WSocketResolve, LocalNodeNameAndAddresses)
{
    char expected[256] = {};
    // The zeroed array, with one byte held back, keeps the name terminated even if it is cut
    // short.
    ASSERT_EQ(::gethostname(expected, sizeof expected - 1), 0);
    EXPECT_EQ(LocalNodeName(), expected);

    // The same addresses the system's own resolver gives for that name.
    std::set<std::string> system;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    // If this look-up fails, the set stays empty, and LocalAddressList is then expected to be
    // empty too.
    if (::getaddrinfo(expected, nullptr, &hints, &list) == 0) {
        for (addrinfo* ai = list; ai; ai = ai->ai_next)
            system.insert(::inet_ntoa(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr));
        ::freeaddrinfo(list);
    }
    const std::vector<std::string>& first = LocalAddressList();
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), system);
    // The list is rebuilt, not appended to, by the next call.
    const std::size_t size = first.size();
    EXPECT_EQ(LocalAddressList().size(), size);
}

TEST(WSocketResolve, ErrorTexts)
{
    EXPECT_EQ(WinsockErrorText(0), "No Error");
    EXPECT_EQ(WinsockErrorText(10035), "Operation would block");
    EXPECT_EQ(WinsockErrorText(10047), "Address family not supported by protocol family");
    EXPECT_EQ(WinsockErrorText(10061), "Connection refused");
    EXPECT_EQ(WinsockErrorText(10093), "WinSock not initialized");
    EXPECT_EQ(WinsockErrorText(11004), "No Data");
    // Numbers that the table lacks, whether inside its range like 10072 or negative like -1, all
    // get the same fallback text.
    EXPECT_EQ(WinsockErrorText(10072), "Not a WinSock error");
    EXPECT_EQ(WinsockErrorText(-1), "Not a WinSock error");
}

} // namespace
} // namespace orv
