#include "LoopbackPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace orv::bench {

namespace {

// Far beyond what a healthy run needs, short enough to end a stalled one.
constexpr int ioLimitSeconds = 20;

// Port 0 lets bind pick a free port, which getsockname then reads back.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sin;
}

// A recv or send that blocks longer than the limit returns -1, which ReadStream and WriteStream
// both take as failure.
void limitBlockingCalls(int fd)
{
    timeval limit{ioLimitSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

} // namespace

Fd& Fd::operator=(Fd&& other) noexcept
{
    // Without this check, Reset would close the very descriptor that is then copied back.
    if (this != &other) {
        Reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Fd::Reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// If any step fails, the half-made socket is closed by the returned Fd's predecessor going out of
// scope, and port is left untouched. The backlog is 1 because only one connection is ever
// accepted.
Fd ListenOnLoopback(std::uint16_t& port)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in sin = loopback(0);
    socklen_t len = sizeof sin;
    if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0
        || ::listen(fd.Get(), 1) != 0 || ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&sin), &len) != 0)
        return Fd();
    port = ntohs(sin.sin_port);
    return fd;
}

// accept has no timeout of its own, so poll bounds the wait. A timeout or a poll error yields an
// empty Fd.
Fd AcceptOne(const Fd& listener)
{
    pollfd p{listener.Get(), POLLIN, 0};
    if (::poll(&p, 1, ioLimitSeconds * 1000) != 1)
        return Fd();
    Fd fd(::accept(listener.Get(), nullptr, nullptr));
    if (fd.Valid())
        limitBlockingCalls(fd.Get());
    return fd;
}

// The limits are set only after connect, so they do not bound connect itself.
Fd ConnectToLoopback(std::uint16_t port)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in sin = loopback(port);
    if (!fd.Valid() || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
        return Fd();
    limitBlockingCalls(fd.Get());
    return fd;
}

// The loop stops on reaching expected, on the peer closing (recv 0, failed stays false), or on an
// error or timeout (failed true). EINTR just retries. lastByte is stamped after the loop on every
// path.
ReadOutcome ReadStream(int fd, const Pattern& pattern, std::uint64_t expected)
{
    const auto buffer = std::make_unique<char[]>(chunkSize);
    StreamCheck check(pattern);
    ReadOutcome outcome;
    while (check.Bytes() < expected) {
        const ssize_t n = ::recv(fd, buffer.get(), chunkSize, 0);
        if (n > 0) {
            check.Take(buffer.get(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        outcome.failed = n < 0;
        break;
    }
    outcome.lastByte = Clock::now();
    outcome.bytes = check.Bytes();
    outcome.intact = check.Intact();
    return outcome;
}

// pattern.At(sent) gives at least chunkSize contiguous bytes, so want never overruns it. Partial
// sends just advance sent: for total 100000, the first want is 65536 and the next is 34464.
// MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
bool WriteStream(int fd, const Pattern& pattern, std::uint64_t total)
{
    std::uint64_t sent = 0;
    while (sent < total) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, total - sent));
        const ssize_t n = ::send(fd, pattern.At(sent), want, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::uint64_t>(n);
        else if (!(n < 0 && errno == EINTR))
            return false;
    }
    return true;
}

// thread_ is the last member, so listener_, outcome_ and done_ exist before Run starts. pattern is
// captured by reference and must outlive the peer.
ReadingPeer::ReadingPeer(Fd listener, const Pattern& pattern, std::uint64_t expected)
    : listener_(std::move(listener)), thread_([this, &pattern, expected] { Run(pattern, expected); })
{
}

ReadingPeer::~ReadingPeer()
{
    Join();
}

void ReadingPeer::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void ReadingPeer::Run(const Pattern& pattern, std::uint64_t expected)
{
    Fd connection = AcceptOne(listener_);
    if (connection.Valid())
        outcome_ = ReadStream(connection.Get(), pattern, expected);
    else
        outcome_.failed = true;
    // The release store pairs with Done()'s acquire load, so outcome_ is visible to a thread that
    // sees true.
    done_.store(true, std::memory_order_release);
    // The connection stays open until the sender is gone, so the sender
    // never meets a reset while it still has something in flight.
    char drain[256];
    // The loop ends when the sender closes, or when the receive limit expires.
    while (connection.Valid() && ::recv(connection.Get(), drain, sizeof drain, 0) > 0) {
    }
}

SendingPeer::SendingPeer(Fd listener, const Pattern& pattern, std::uint64_t total)
    : listener_(std::move(listener)), thread_([this, &pattern, total] { Run(pattern, total); })
{
}

SendingPeer::~SendingPeer()
{
    Join();
}

void SendingPeer::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void SendingPeer::Run(const Pattern& pattern, std::uint64_t total)
{
    // On failure, succeeded_ stays false and firstWrite_ keeps its default.
    Fd connection = AcceptOne(listener_);
    if (!connection.Valid())
        return;
    firstWrite_ = Clock::now();
    succeeded_ = WriteStream(connection.Get(), pattern, total);
    ::shutdown(connection.Get(), SHUT_WR);
    // Waiting for the reader's close keeps unread data from being thrown
    // away by a close of ours that would turn into a reset.
    char drain[256];
    while (::recv(connection.Get(), drain, sizeof drain, 0) > 0) {
    }
}

} // namespace orv::bench
