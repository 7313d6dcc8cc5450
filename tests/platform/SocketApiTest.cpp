/*
 * Checks the Windows Sockets style layer over POSIX sockets: platform and resolver codes
 * translated to Winsock numbers, a per-thread last error, entry slots bound by name from a socket
 * library on first use and emptied on unload, and the ws:: calls on real loopback sockets and
 * blocking look-ups. After a call returns -1 or an empty result, its failure is read back through
 * lastError(). The Binding fixture restores the library name and unloads after each of its tests,
 * so that renamed libraries and overwritten slots do not reach later tests.
 */
#include "PlatformTestKit.h"

#include "platform/Exceptions.h"
#include "platform/SocketApi.h"
#include "platform/SocketLibrary.h"
#include "platform/WinsockErrors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <netdb.h>

namespace orv::platform::test {
namespace {

// ---------------------------------------------------------------------------
// Error numbers

struct ErrnoCase {
    // err is the code given to the mapper, wsa the number expected back.
    int err;
    int wsa;
};

// Several platform codes share one number: EAGAIN, EWOULDBLOCK and EINPROGRESS all give 10035,
// EBADF and ENOTSOCK both give 10038, EPIPE and ECONNABORTED both give 10053, and zero stays zero.
TEST(WinsockErrors, ErrnoValuesMapToWindowsSocketsNumbers)
{
    const ErrnoCase cases[] = {
        {0, 0},
        {EAGAIN, 10035}, {EWOULDBLOCK, 10035}, {EINPROGRESS, 10035},
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {ENOTCONN, 10057},
        {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049}, {EBADF, 10038}, {ENOTSOCK, 10038},
        {EPIPE, 10053}, {ECONNABORTED, 10053}, {ETIMEDOUT, 10060}, {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051}, {EINVAL, 10022}, {EINTR, 10004}, {EMFILE, 10024},
        {EACCES, 10013}, {EALREADY, 10037}, {EISCONN, 10056}, {EMSGSIZE, 10040},
        {ENOBUFS, 10055}, {EAFNOSUPPORT, 10047}, {EPROTONOSUPPORT, 10043},
        {ENOPROTOOPT, 10042}, {EOPNOTSUPP, 10045}, {ESHUTDOWN, 10058}, {ENETDOWN, 10050},
        {EFAULT, 10014}, {EDESTADDRREQ, 10039}, {EHOSTDOWN, 10064},
        {ENOENT, 10022}, // no equivalent
    };
    // The message names the errno and its text, so a failing row can be found without counting
    // entries.
    for (const auto& c : cases)
        EXPECT_EQ(winsockErrorFromErrno(c.err), c.wsa) << "errno " << c.err << " (" << std::strerror(c.err) << ")";
}

TEST(WinsockErrors, ResolverFailuresMapToHostErrors)
{
    const ErrnoCase cases[] = {
        {0, 0},
        {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003},
        {EAI_NODATA, 11004}, {EAI_ADDRFAMILY, 11004}, {EAI_MEMORY, 10055},
    };
    // Each row passes 0 as the errno, which matters only for EAI_SYSTEM.
    for (const auto& c : cases)
        EXPECT_EQ(winsockErrorFromResolver(c.err, 0), c.wsa) << gai_strerror(c.err);
    // EAI_SYSTEM carries no meaning of its own, so the errno passed with it is mapped instead:
    // ECONNREFUSED gives 10061, as in the errno table.
    EXPECT_EQ(winsockErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(SocketApi, LastErrorBelongsToTheThread)
{
    setLastError(wsaECONNRESET);
    int other = -1;
    // A fresh thread starts with a last error of 0, and the main thread's value is left untouched.
    std::thread([&] { other = lastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(lastError(), wsaECONNRESET);
}

// ---------------------------------------------------------------------------
// Run-time binding

class Binding : public ::testing::Test {
protected:
    // Restores the default library and unloads after every test, so the next test starts with an
    // unbound table that rebinds from libc even if this one renamed the library or wrote its own
    // function into a slot.
    ~Binding() override
    {
        setSocketLibraryName("libc.so.6");
        UnloadSocketApi();
    }
};

TEST_F(Binding, SlotsFillOnFirstCallAndEmptyOnUnload)
{
    UnloadSocketApi();
    EXPECT_FALSE(socketApiLoaded());
    EXPECT_EQ(socketEntries().socket, nullptr);
    // The first call through ws::socket loads the library and binds that one slot.
    const int h = ws::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(socketApiLoaded());
    EXPECT_NE(socketEntries().socket, nullptr);
    EXPECT_EQ(socketEntries().send, nullptr) << "only the slot that was called is bound";
    EXPECT_EQ(ws::closesocket(h), 0);
    // The close slot is bound by its own first use.
    EXPECT_NE(socketEntries().close, nullptr);

    UnloadSocketApi();
    EXPECT_FALSE(socketApiLoaded());
    EXPECT_EQ(socketEntries().socket, nullptr);
    EXPECT_EQ(socketEntries().close, nullptr);
    // The next call loads the library again.
    const int again = ws::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_GE(again, 0);
    EXPECT_TRUE(socketApiLoaded());
    ws::closesocket(again);
}

TEST_F(Binding, EmptyNameOnlyLoadsAndUnknownNamesThrow)
{
    UnloadSocketApi();
    // An empty name binds nothing and returns null, yet it still loads the library.
    EXPECT_EQ(BindSocketEntry(""), nullptr);
    EXPECT_TRUE(socketApiLoaded());
    // A known name returns its entry point.
    EXPECT_NE(BindSocketEntry("recv"), nullptr);
    try {
        BindSocketEntry("orv_no_such_procedure");
        FAIL() << "no exception";
    } catch (const ESocketException& e) {
        // The message names both the procedure and the library it was looked up in.
        EXPECT_STREQ(e.what(), "Procedure orv_no_such_procedure not found in libc.so.6 Error #2");
    }
}

TEST_F(Binding, ALibraryThatCannotBeLoadedThrowsFromTheCallThatNeedsIt)
{
    // Unloading first makes the next call load again under the new name; without it the libc
    // already loaded would serve the call.
    UnloadSocketApi();
    setSocketLibraryName("liborv-missing.so.0");
    try {
        ws::socket(AF_INET, SOCK_STREAM, 0);
        FAIL() << "no exception";
    } catch (const ESocketException& e) {
        // rfind at position 0 checks only the prefix, because the error number after it comes from
        // the loader.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to load liborv-missing.so.0 Error #", 0), 0u) << e.what();
    }
    // A failed load leaves the API marked as not loaded.
    EXPECT_FALSE(socketApiLoaded());
}

// Fault injection: a test's own function in a slot is used as it is and
// reports failure through errno like the real one.
ssize_t resetSend(int, const void*, size_t, int)
{
    // The errno is set the way the real call sets it, so the layer translates it into its last
    // error as usual.
    errno = ECONNRESET;
    return -1;
}

ssize_t halfSend(int fd, const void* data, size_t len, int flags)
{
    // Passes on only half of the bytes: when 4 are asked for, 2 are sent, and ws::send returns
    // that count unchanged.
    return ::send(fd, data, len / 2, flags);
}

int interruptedClose(int fd)
{
    ::close(fd);
    // Closes the descriptor for real, then reports an interruption.
    errno = EINTR;
    return -1;
}

TEST_F(Binding, AnOverwrittenSlotIsUsedForFaultInjection)
{
    Fd listener = loopbackListener();
    // The client is made through ws::socket, so its later calls go through the slots this test
    // overwrites.
    const int client = ws::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(ws::connect(client, loopbackAddress(localPort(listener.get()))), 0);
    Fd server = acceptWithin(listener.get());

    socketEntries().send = &resetSend;
    EXPECT_EQ(ws::send(client, "abcd", 4, 0), -1);
    EXPECT_EQ(lastError(), wsaECONNRESET);

    socketEntries().send = &halfSend;
    EXPECT_EQ(ws::send(client, "abcd", 4, 0), 2);
    char buf[8];
    // The server reads only the 2 bytes, "ab", that the half send let through.
    EXPECT_EQ(::recv(server.get(), buf, sizeof buf, 0), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");

    // An interrupted close has released the descriptor all the same.
    socketEntries().close = &interruptedClose;
    EXPECT_EQ(ws::closesocket(client), 0);
}

// ---------------------------------------------------------------------------
// Calls on real sockets

TEST(SocketApi, SendToAPeerThatWentAwayFailsWithoutASignal)
{
    // Ends the test program if a send blocks for ever.
    Watchdog dog;
    Fd listener = loopbackListener();
    const int client = ws::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(ws::connect(client, loopbackAddress(localPort(listener.get()))), 0);
    acceptWithin(listener.get()); // accepted and closed at once
    // The first sends may still be accepted; the ones after the peer's
    // reset fail.  A SIGPIPE would end the test program here.
    int rc = 0;
    // At most 1000 one-byte sends, 1ms apart; the loop stops at the first failure.
    for (int i = 0; i < 1000 && rc >= 0; ++i) {
        rc = ws::send(client, "x", 1, 0);
        if (rc >= 0)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(rc, -1);
    // Which number appears depends on whether the peer's reset has arrived yet: EPIPE gives the
    // aborted number and ECONNRESET the reset number, as mapped above.
    EXPECT_TRUE(lastError() == wsaECONNABORTED || lastError() == wsaECONNRESET) << lastError();
    ws::closesocket(client);
}

TEST(SocketApi, GatheredSendDeliversTheBlocksInOrder)
{
    Fd listener = loopbackListener();
    const int client = ws::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(ws::connect(client, loopbackAddress(localPort(listener.get()))), 0);
    Fd server = acceptWithin(listener.get());
    char a[] = "first,", b[] = "second,", c[] = "third";
    // The lengths leave out each array's terminating NUL, so 6 + 7 + 5 = 18 bytes, and sendv must
    // report all 18 as sent.
    const iovec chunks[] = {{a, 6}, {b, 7}, {c, 5}};
    ASSERT_EQ(ws::sendv(client, chunks, 3, 0), 18);
    std::string got;
    char buf[64];
    // TCP may split the stream, so reads are joined until 18 bytes arrive, the peer ends, or
    // nothing comes for 5 seconds.
    while (got.size() < 18 && readableWithin(server.get(), 5000ms)) {
        const auto n = ::recv(server.get(), buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "first,second,third");

    unsigned long readable = 0;
    ASSERT_EQ(::send(server.get(), "12345", 5, 0), 5);
    ASSERT_TRUE(readableWithin(client, 5000ms));
    // Readability is waited for first, so the 5 bytes are all there when the count is taken.
    EXPECT_EQ(ws::readableCount(client, readable), 0);
    EXPECT_EQ(readable, 5u);
    ws::closesocket(client);
}

TEST(SocketApi, AddressesOfBothEndsAreReported)
{
    Fd listener = loopbackListener();
    const int client = ws::socket(AF_INET, SOCK_STREAM, 0);
    const std::uint16_t port = localPort(listener.get());
    ASSERT_EQ(ws::connect(client, loopbackAddress(port)), 0);
    sockaddr_in peer{}, self{};
    ASSERT_EQ(ws::getpeername(client, &peer), 0);
    ASSERT_EQ(ws::getsockname(client, &self), 0);
    EXPECT_EQ(ntohs(peer.sin_port), port);
    // inet_ntoa takes the address in network order, as sin_addr holds it.
    EXPECT_EQ(ws::inet_ntoa(self.sin_addr.s_addr), "127.0.0.1");
    ws::closesocket(client);

    sockaddr_in none{};
    // After closesocket the handle no longer names a socket, so the call fails with wsaENOTSOCK.
    EXPECT_EQ(ws::getpeername(client, &none), -1);
    EXPECT_EQ(lastError(), wsaENOTSOCK);
}

TEST(SocketApi, RefusedBlockingConnectAndBadOptionsReportTheirErrors)
{
    Fd refusing = refusingPort();
    const int h = ws::socket(AF_INET, SOCK_STREAM, 0);
    // The port is bound but not listening, so the blocking connect is refused.
    EXPECT_EQ(ws::connect(h, loopbackAddress(localPort(refusing.get()))), -1);
    EXPECT_EQ(lastError(), wsaECONNREFUSED);
    const int on = 1;
    // An option name the socket level does not know fails, and the error maps to wsaENOPROTOOPT.
    EXPECT_EQ(ws::setsockopt(h, SOL_SOCKET, 0x7FFF, &on, sizeof on), -1);
    EXPECT_EQ(lastError(), wsaENOPROTOOPT);
    ws::closesocket(h);
}

// ---------------------------------------------------------------------------
// Text conversions and blocking look-ups

TEST(SocketApi, DottedTextConvertsStrictly)
{
    struct Case {
        const char* text;
        std::uint32_t hostOrder;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001}, {"0.0.0.0", 0}, {"10.20.30.40", 0x0A141E28},
        {"010.0.0.1", 0x0A000001}, {"255.255.255.255", 0xFFFFFFFF},
        {"1.2.3.256", INADDR_NONE}, {"1.2.3", INADDR_NONE}, {"1.2.3.4.5", INADDR_NONE},
        {" 1.2.3.4", INADDR_NONE}, {"1.2.3.4 ", INADDR_NONE}, {"a.b.c.d", INADDR_NONE},
        {"", INADDR_NONE}, {"1..2.3", INADDR_NONE}, {"1.2.3.", INADDR_NONE}, {".1.2.3", INADDR_NONE},
        {"99999999999.1.1.1", INADDR_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ws::inet_addr(c.text), htonl(c.hostOrder)) << '"' << c.text << '"';
    // 0xC0A80001 has the bytes C0, A8, 00 and 01, that is 192.168.0.1.
    EXPECT_EQ(ws::inet_ntoa(htonl(0xC0A80001)), "192.168.0.1");
    EXPECT_EQ(ws::inet_ntoa(htonl(0xFFFFFFFF)), "255.255.255.255");
}

TEST(SocketApi, HostLookupReturnsEachAddressOnce)
{
    const auto entry = ws::gethostbyname("localhost");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->name.empty());
    auto addresses = entry->addresses;
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), htonl(INADDR_LOOPBACK)), addresses.end());
    std::sort(addresses.begin(), addresses.end());
    // Sorting puts equal addresses next to each other, so when adjacent_find finds no pair, each
    // address occurs once.
    EXPECT_EQ(std::adjacent_find(addresses.begin(), addresses.end()), addresses.end());

    const auto dotted = ws::gethostbyname("127.0.0.1");
    ASSERT_TRUE(dotted);
    // Dotted text comes back as exactly that one address.
    EXPECT_EQ(dotted->addresses, std::vector<std::uint32_t>{htonl(INADDR_LOOPBACK)});
}

TEST(SocketApi, NamesUnderTheInvalidDomainFailAtOnce)
{
    // Matching ignores case and a trailing dot, and it also covers the bare top-level name.
    for (const char* name : {"nothing.invalid", "a.b.INVALID.", "invalid"}) {
        // Cleared first, so that the expected number cannot be left over from an earlier call.
        setLastError(0);
        EXPECT_FALSE(ws::gethostbyname(name)) << name;
        EXPECT_EQ(lastError(), wsaHOST_NOT_FOUND) << name;
    }
}

TEST(SocketApi, ServiceAndProtocolDatabases)
{
    // The port comes back in network order, and an empty protocol matches any protocol.
    EXPECT_EQ(ws::getservbyname("http", "tcp"), htons(80));
    EXPECT_EQ(ws::getservbyname("http", ""), htons(80));
    EXPECT_FALSE(ws::getservbyname("orv-no-such-service", "tcp"));
    // A missing entry gives an empty result and wsaNO_DATA.
    EXPECT_EQ(lastError(), wsaNO_DATA);
    EXPECT_EQ(ws::getprotobyname("tcp"), 6);
    EXPECT_EQ(ws::getprotobyname("udp"), 17);
    EXPECT_FALSE(ws::getprotobyname("orv-no-such-protocol"));
    EXPECT_EQ(lastError(), wsaNO_DATA);
}

TEST(SocketApi, HostNameFitsOrFailsWithABadBuffer)
{
    char name[256] = {};
    ASSERT_EQ(ws::gethostname(name, sizeof name), 0);
    EXPECT_GT(std::strlen(name), 0u);
    char tiny[1];
    // A one-byte buffer holds only the terminator, so any name fails with wsaEFAULT.
    EXPECT_EQ(ws::gethostname(tiny, sizeof tiny), -1);
    EXPECT_EQ(lastError(), wsaEFAULT);
}

} // namespace
} // namespace orv::platform::test
