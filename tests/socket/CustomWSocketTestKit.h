#pragma once
// Helpers shared by the TCustomWSocket suites: an event recorder, a plain
// loopback listener whose connections the test accepts itself, byte
// patterns and a guard for the fault seam of the socket entry table.
#include "platform/EventLoop.h"
#include "platform/SocketApi.h"
#include "socket/CustomWSocket.h"
#include "support/LoopDriver.h"
#include "support/Net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::test {

// Records the socket's events as text, in the order they are raised.
// OnDataAvailable is recorded once per burst (consecutive calls collapse),
// because how often it repeats depends on how the kernel splits the bytes.
class EventLog {
public:
    explicit EventLog(TCustomWSocket& s, bool readData = true) : socket_(&s)
    {
        s.OnChangeState = [this](TCustomWSocket*, TSocketState o, TSocketState n) {
            add(std::string("ChangeState(") + SocketStateName(o) + "," + SocketStateName(n) + ")");
        };
        s.OnSessionConnected = [this](TCustomWSocket*, std::uint16_t e) { add("SessionConnected(" + num(e) + ")"); };
        s.OnSessionClosed = [this](TCustomWSocket*, std::uint16_t e) { add("SessionClosed(" + num(e) + ")"); };
        s.OnSessionAvailable = [this](TCustomWSocket*, std::uint16_t e) { add("SessionAvailable(" + num(e) + ")"); };
        s.OnDataSent = [this](TCustomWSocket*, std::uint16_t e) { add("DataSent(" + num(e) + ")"); };
        s.OnDnsLookupDone = [this](TCustomWSocket*, std::uint16_t e) { add("DnsLookupDone(" + num(e) + ")"); };
        s.OnSendData = [this](TCustomWSocket*, int n) { sentBytes += static_cast<std::size_t>(n); ++sendCalls; };
        if (readData) {
            s.OnDataAvailable = [this](TCustomWSocket* sock, std::uint16_t e) {
                if (events.empty() || events.back() != "DataAvailable(" + num(e) + ")")
                    add("DataAvailable(" + num(e) + ")");
                received += sock->ReceiveText();
            };
        }
    }

    // A socket outliving its log (its destructor still raises
    // OnChangeState) must not call into the log any more.
    ~EventLog()
    {
        if (!socket_)
            return;
        socket_->OnChangeState = nullptr;
        socket_->OnSessionConnected = nullptr;
        socket_->OnSessionClosed = nullptr;
        socket_->OnSessionAvailable = nullptr;
        socket_->OnDataSent = nullptr;
        socket_->OnDnsLookupDone = nullptr;
        socket_->OnSendData = nullptr;
        socket_->OnDataAvailable = nullptr;
    }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // For a socket that destroyed itself: nothing is left to detach from.
    void forgetSocket() { socket_ = nullptr; }

    void add(const std::string& event) { events.push_back(event); }
    int count(const std::string& event) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e == event;
        return n;
    }
    bool has(const std::string& event) const { return count(event) > 0; }
    // The events recorded since the given position.
    std::vector<std::string> since(std::size_t from) const
    {
        return std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(from), events.end());
    }
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = defaultWait)
    {
        return pumpUntil([&] { return has(event); }, timeout);
    }

    std::vector<std::string> events;
    std::string received;
    std::size_t sentBytes = 0;
    int sendCalls = 0;

private:
    static std::string num(unsigned v) { return std::to_string(v); }
    TCustomWSocket* socket_;
};

// A listening TCP socket on 127.0.0.1 (any free port) made with plain POSIX
// calls; the test accepts its connections when it wants to.
class LoopbackListener {
public:
    // A receive buffer given here is inherited by the accepted connections,
    // which then never advertise more window than they can hold (shrinking
    // it after the handshake makes the kernel drop and retransmit).
    explicit LoopbackListener(int receiveBuffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || ::listen(fd_, 8) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sin), &len) != 0)
            throw std::runtime_error("loopback listener failed");
        port_ = ntohs(sin.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }

    // The next connection, or an invalid one after the timeout.
    PeerConnection accept(std::chrono::milliseconds timeout = defaultWait)
    {
        return PeerConnection(acceptHandle(timeout));
    }
    // The same as a bare handle that the caller owns; -1 after the timeout.
    int acceptHandle(std::chrono::milliseconds timeout = defaultWait)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1)
            return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Bytes whose position can be checked: a run that is shifted, cut or
// repeated anywhere does not match.
inline std::string pattern(std::size_t size, std::size_t offset = 0)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i + offset) * 7 % 251);
    return bytes;
}

// Restores the whole entry table when a fault-injection test ends.
class EntryTableGuard {
public:
    EntryTableGuard() : saved_(platform::socketEntries()) {}
    ~EntryTableGuard() { platform::socketEntries() = saved_; }
    EntryTableGuard(const EntryTableGuard&) = delete;
    EntryTableGuard& operator=(const EntryTableGuard&) = delete;

private:
    platform::SocketEntries saved_;
};

// Connects s to a fresh loopback listener and returns the accepted peer,
// once the socket saw its first OnDataSent (the connection is usable).
inline PeerConnection connectToPeer(TCustomWSocket& s, LoopbackListener& listener, EventLog& log)
{
    s.SetAddr("127.0.0.1");
    s.SetPort(listener.portText());
    s.Connect();
    EXPECT_TRUE(log.waitFor("DataSent(0)"));
    return listener.accept();
}

// Counts how often the thread's event loop looks for work from now until a
// timer fires after a quiet period in which nothing is meant to happen.  A
// wait that sleeps until the next notification looks a few times at most; one
// that polls looks thousands of times.
class QuietPeriodProbe {
public:
    explicit QuietPeriodProbe(std::chrono::milliseconds period)
        : loop_(platform::EventLoop::current()), start_(loop_.waitCount()),
          timer_(loop_.startTimer(period, false, [this] { waits = loop_.waitCount() - start_; }))
    {
    }
    ~QuietPeriodProbe() { loop_.stopTimer(timer_); }
    QuietPeriodProbe(const QuietPeriodProbe&) = delete;
    QuietPeriodProbe& operator=(const QuietPeriodProbe&) = delete;

    // Far above what a sleeping wait needs in a quiet period, far below what
    // a polling one needs in a tenth of a second.
    static constexpr std::uint64_t sleepingLimit = 50;

    // Set when the period has passed.
    std::optional<std::uint64_t> waits;

private:
    platform::EventLoop& loop_;
    std::uint64_t start_;
    platform::EventLoop::TimerId timer_;
};

// The text of the exception an operation throws, or "" when none.
template <class F>
std::string thrownText(F&& operation)
{
    try {
        operation();
    } catch (const ESocketException& e) {
        return e.what();
    }
    return {};
}

} // namespace orv::test
