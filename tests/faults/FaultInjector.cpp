#include "FaultInjector.h"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::test {

namespace {

FaultInjector* active = nullptr;

// Disconnecting a TCP socket by connecting it to no address aborts the
// connection: the peer gets a reset and the socket holds ECONNRESET.
void AbortConnection(int fd)
{
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    const int saved = errno;
    ::connect(fd, &none, sizeof none);
    errno = saved;
}

// The fault due on this call, if any.
std::optional<Fault> FaultFor(int fd, Call call)
{
    if (!active || !active->Tracked(fd) || !active->Due(call))
        return std::nullopt;
    return active->Armed();
}

template <class R>
R WouldBlock()
{
    errno = EWOULDBLOCK;
    return static_cast<R>(-1);
}

int Socket(int family, int type, int protocol)
{
    const int fd = ::socket(family, type, protocol);
    if (fd >= 0 && active)
        active->Track(fd);
    return fd;
}

int Connect(int fd, const sockaddr* address, socklen_t length)
{
    const auto fault = FaultFor(fd, Call::Connect);
    const int rc = ::connect(fd, address, length);
    if (!fault)
        return rc;
    if (*fault == Fault::WouldBlock)
        return WouldBlock<int>();
    AbortConnection(fd);
    return rc;
}

// A caller that reset while waiting in the queue is gone by the time it is
// taken: the kernel reports the connection aborted.
int Accept(int fd, sockaddr* address, socklen_t* length)
{
    const auto fault = FaultFor(fd, Call::Accept);
    if (fault == Fault::WouldBlock)
        return WouldBlock<int>();
    const int accepted = ::accept(fd, address, length);
    if (accepted < 0)
        return accepted;
    if (fault == Fault::Reset) {
        AbortConnection(accepted);
        ::close(accepted);
        errno = ECONNABORTED;
        return -1;
    }
    if (active)
        active->Track(accepted);
    return accepted;
}

ssize_t Send(int fd, const void* data, size_t length, int flags)
{
    const auto fault = FaultFor(fd, Call::Send);
    if (fault == Fault::WouldBlock)
        return WouldBlock<ssize_t>();
    if (fault == Fault::Reset)
        AbortConnection(fd);
    return ::send(fd, data, length, flags);
}

ssize_t SendMsg(int fd, const msghdr* message, int flags)
{
    const auto fault = FaultFor(fd, Call::Send);
    if (fault == Fault::WouldBlock)
        return WouldBlock<ssize_t>();
    if (fault == Fault::Reset)
        AbortConnection(fd);
    return ::sendmsg(fd, message, flags);
}

// Only receives that find something (data, the end of the stream or an
// error) are steps of the exchange: how often a socket looks and finds
// nothing depends on timing alone.  A poll tells without touching a pending
// error, which a receive must still report after a would-block.  Bytes or
// an end arriving after the poll are caught by a peek, which takes nothing
// from the stream; asking the poll alone would leave such a receive out of
// the trace.  Only an error arriving in the instant between the two is
// taken by the peek: it is passed on as it came, since it cannot be put
// back for a would-block.
ssize_t Recv(int fd, void* buffer, size_t length, int flags)
{
    ssize_t peeked = 0;
    int peekError = 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) {
        char probe;
        peeked = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return peeked;
        peekError = errno;
    }
    const auto fault = FaultFor(fd, Call::Recv);
    if (peeked < 0 && fault != Fault::Reset) {
        errno = peekError;
        return peeked;
    }
    if (fault == Fault::WouldBlock)
        return WouldBlock<ssize_t>();
    if (fault == Fault::Reset)
        AbortConnection(fd);
    return ::recv(fd, buffer, length, flags);
}

int Shutdown(int fd, int how)
{
    const auto fault = FaultFor(fd, Call::Shutdown);
    if (fault == Fault::WouldBlock)
        return WouldBlock<int>();
    if (fault == Fault::Reset)
        AbortConnection(fd);
    return ::shutdown(fd, how);
}

int Close(int fd)
{
    const auto fault = FaultFor(fd, Call::Close);
    if (fault == Fault::WouldBlock)
        return WouldBlock<int>();
    if (fault == Fault::Reset)
        AbortConnection(fd);
    if (active)
        active->Untrack(fd);
    return ::close(fd);
}

} // namespace

const char* CallName(Call call)
{
    switch (call) {
    case Call::Connect: return "connect";
    case Call::Accept: return "accept";
    case Call::Send: return "send";
    case Call::Recv: return "recv";
    case Call::Shutdown: return "shutdown";
    case Call::Close: return "close";
    }
    return "?";
}

const char* FaultName(Fault fault)
{
    return fault == Fault::Reset ? "reset" : "would-block";
}

FaultInjector::FaultInjector() : saved_(platform::socketEntries())
{
    platform::SocketEntries& table = platform::socketEntries();
    table.socket = Socket;
    table.connect = Connect;
    table.accept = Accept;
    table.send = Send;
    table.sendmsg = SendMsg;
    table.recv = Recv;
    table.shutdown = Shutdown;
    table.close = Close;
    active = this;
}

FaultInjector::~FaultInjector()
{
    platform::socketEntries() = saved_;
    active = nullptr;
}

void FaultInjector::Arm(std::size_t position, Fault fault)
{
    position_ = position;
    fault_ = fault;
}

bool FaultInjector::Tracked(int fd) const
{
    return std::find(tracked_.begin(), tracked_.end(), fd) != tracked_.end();
}

void FaultInjector::Track(int fd)
{
    if (!Tracked(fd))
        tracked_.push_back(fd);
}

void FaultInjector::Untrack(int fd)
{
    std::erase(tracked_, fd);
}

bool FaultInjector::Due(Call call)
{
    trace_.push_back(call);
    if (fired_ || trace_.size() - 1 != position_)
        return false;
    fired_ = true;
    return true;
}

int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

} // namespace orv::test
