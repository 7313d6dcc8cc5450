#include "FuzzSupport.h"

#include "platform/EventLoop.h"
#include "platform/SocketApi.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::fuzz {

void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    // abort skips stdio cleanup, so the message is flushed before it.
    std::fflush(stderr);
    std::abort();
}

PeerSocket& PeerSocket::operator=(PeerSocket&& other) noexcept
{
    // Without this check, a self-move would close the descriptor and then keep the closed number.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void PeerSocket::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which would end the fuzzer.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // The other end may legitimately have closed already.
        if (sent <= 0)
            return;
        // A partial send only drops what went out, and the loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string PeerSocket::ReadAvailable()
{
    std::string out;
    char buffer[4096];
    for (;;) {
        // MSG_DONTWAIT makes recv return -1 (EAGAIN) once nothing is queued, and 0 on an orderly
        // close; both end the drain below.
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return out;
    }
}

void PeerSocket::Close(bool reset)
{
    if (fd_ < 0)
        return;
    if (reset) {
        // A linger of {1, 0} makes close send RST and drop unsent data.
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(fd_);
    // -1 makes a later Close, and the destructor, do nothing.
    fd_ = -1;
}

LoopbackListener::LoopbackListener()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves sin_port at 0, so bind picks a free port, and getsockname reads it
    // back for port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    if (fd_ >= 0)
        ::close(fd_);
}

PeerSocket LoopbackListener::Accept()
{
    int peer = -1;
    PumpUntil(
        [&] {
            pollfd ready{fd_, POLLIN, 0};
            // A zero-timeout poll keeps accept4 from blocking on the listener, and passing fd_ as
            // the watch lets PumpUntil sleep until a connection is pending.
            if (::poll(&ready, 1, 0) == 1)
                peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            return peer >= 0;
        },
        "no connection reached the loopback listener", fd_);
    return PeerSocket(peer);
}

void PumpUntil(const std::function<bool()>& done, const char* what, int watch, std::chrono::milliseconds timeout)
{
    auto& loop = platform::EventLoop::current();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            Fail(std::string("hang: ") + what);
        // When processPending returns true, the condition is checked again at once. Otherwise poll
        // sleeps for at most 20 ms.
        if (loop.processPending())
            continue;
        // With watch at -1, only the loop's entry is polled.
        pollfd ready[2] = {{loop.descriptor(), POLLIN, 0}, {watch, POLLIN, 0}};
        ::poll(ready, watch >= 0 ? 2 : 1, 20);
    }
}

namespace {

int NoSuchHost(const char*, const char*, const addrinfo*, addrinfo**)
{
    // Each lookup fails as an unknown name, whatever it asks for.
    return EAI_NONAME;
}

} // namespace

void RefuseHostLookups()
{
    platform::socketEntries().getaddrinfo = NoSuchHost;
}

void PumpIdle()
{
    auto& loop = platform::EventLoop::current();
    // The 1000-pass bound keeps a loop that always has work from hanging teardown.
    for (int pass = 0; pass < 1000 && loop.processPending(); ++pass) {
    }
}

std::size_t Touch(std::string_view text)
{
    // Seeding with the length and folding by 31 gives "ab" 2*31+97 = 159, then 159*31+98 = 5027;
    // unsigned overflow wraps.
    std::size_t sum = text.size();
    for (const char c : text)
        sum = sum * 31 + static_cast<unsigned char>(c);
    return sum;
}

} // namespace orv::fuzz
