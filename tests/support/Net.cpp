/*
 * Provides loopback TCP test helpers on raw sockets: a free-port probe, a listener probe, a
 * blocking connection whose reads are bounded by poll deadlines, and a peer that serves scripted
 * connections on its own thread. Each read method computes one deadline at entry, so the timeout
 * bounds the whole call, not each recv. ScriptedPeer's thread and destructor share the listening
 * socket and a pipe, and a byte written to the pipe ends the serve loop.
 */
#include "support/Net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orv::test {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sin;
}

// Clamps to zero once the deadline has passed, so poll then checks readiness without blocking.
int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is readable; false on timeout.
bool waitReadable(int fd, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, remainingMs(deadline));
        if (r > 0)
            return true;
        // On EINTR it retries with a freshly computed remaining time; a timeout or any other error
        // returns false.
        if (r == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

// Binding port 0 lets the kernel choose. The socket is closed before returning, so another process
// can take the port first.
std::uint16_t freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin = loopback(0);
    socklen_t len = sizeof sin;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(sin.sin_port);
}

bool waitForListener(std::uint16_t port, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The do-while makes at least one probe even with a zero timeout. Each round can take 200 ms
    // plus the 20 ms pause, so the call may overrun the deadline by about that much.
    do {
        PeerConnection probe = PeerConnection::connectTo(port, 200ms);
        if (probe.valid())
            return true;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return false;
}

PeerConnection::~PeerConnection()
{
    close();
}

PeerConnection& PeerConnection::operator=(PeerConnection&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

PeerConnection PeerConnection::connectTo(std::uint16_t port, std::chrono::milliseconds timeout)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return PeerConnection();
    sockaddr_in sin = loopback(port);
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    // A nonblocking connect returns EINPROGRESS. POLLOUT signals completion whether it failed or
    // not, so SO_ERROR tells which.
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1
            && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            r = 0;
    }
    if (r != 0) {
        ::close(fd);
        return PeerConnection();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return PeerConnection(fd);
}

std::string PeerConnection::readExactly(std::size_t n, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string out;
    char buf[65536];
    while (out.size() < n && waitReadable(fd_, deadline)) {
        // Asks only for the bytes still missing, so nothing past n is taken from the socket.
        ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

std::string PeerConnection::readSome(std::chrono::milliseconds timeout)
{
    char buf[65536];
    if (!waitReadable(fd_, Clock::now() + timeout))
        return {};
    ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
    return r > 0 ? std::string(buf, static_cast<std::size_t>(r)) : std::string();
}

std::string PeerConnection::readUntilClose(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string out;
    char buf[65536];
    while (waitReadable(fd_, deadline)) {
        ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

std::string PeerConnection::readUntil(std::string_view suffix, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string out;
    char c;
    // Reads one byte per recv so nothing after the suffix is consumed; an empty suffix returns
    // before any read.
    while (!out.ends_with(suffix) && waitReadable(fd_, deadline)) {
        if (::recv(fd_, &c, 1, 0) != 1)
            break;
        out.push_back(c);
    }
    return out;
}

bool PeerConnection::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE; partial sends loop on the rest.
        ssize_t r = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(r));
    }
    return true;
}

void PeerConnection::shutdownWrite()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
}

void PeerConnection::reset()
{
    if (fd_ < 0)
        return;
    // Linger on with a zero timeout makes close send a reset and drop any unsent data.
    linger lg{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close();
}

void PeerConnection::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void PeerConnection::setReceiveBuffer(int bytes)
{
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

ScriptedPeer::ScriptedPeer(Script script, int connections)
    : script_(std::move(script)), connections_(connections)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sin = loopback(0);
    socklen_t len = sizeof sin;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0
        || ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sin), &len) != 0
        || ::pipe(stopPipe_) != 0)
        throw std::runtime_error("scripted peer cannot listen");
    port_ = ntohs(sin.sin_port);
    thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer()
{
    // Wakes the poll in serve. A script already running is not interrupted, so the join below
    // waits for it to return.
    char stop = 1;
    [[maybe_unused]] ssize_t r = ::write(stopPipe_[1], &stop, 1);
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void ScriptedPeer::serve()
{
    for (int i = 0; i < connections_; ++i) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // Each wait for a connection lasts at most 30 s; a timeout, a poll error or the stop byte
        // ends serving.
        if (::poll(p, 2, 30000) <= 0 || (p[1].revents & POLLIN))
            return;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            return;
        // The connection closes when this object leaves scope after the script returns, and
        // served_ counts only finished scripts.
        PeerConnection connection(fd);
        script_(connection);
        ++served_;
    }
}

bool ScriptedPeer::join(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Polls every 5 ms; served_ is atomic because serve updates it on the other thread.
    while (served_ < connections_ && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return served_ >= connections_;
}

} // namespace orv::test
