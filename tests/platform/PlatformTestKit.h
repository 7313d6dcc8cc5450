#pragma once
// Small helpers of the platform tests: plain loopback sockets made without
// the layer under test, a recorder of notifications and a watchdog that ends
// a hanging test instead of letting it block the suite.
#include "platform/EventLoop.h"
#include "platform/Notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::platform::test {

using namespace std::chrono_literals;

// Long enough for a loaded sanitizer build, short enough to fail fast.
constexpr auto eventTimeout = 10s;
// How long "nothing more arrives" is watched for.
constexpr auto settleTime = 150ms;

// Ends the process when a test outlives its limit; a hang then fails at once
// with the test's name instead of running into the suite's timeout.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit = 60s)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
        thread_ = std::thread([this, limit, name] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                std::fprintf(stderr, "watchdog: %s did not finish in time\n", name.c_str());
                std::_Exit(3);
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// A descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

inline sockaddr_in loopbackAddress(std::uint16_t port = 0)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

inline std::uint16_t localPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A listening socket on a free loopback port.
inline Fd loopbackListener(int backlog = 8)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in a = loopbackAddress();
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), backlog) != 0)
        ADD_FAILURE() << "cannot listen on loopback";
    return fd;
}

// A loopback port that refuses connections: bound but not listening, and
// kept bound so that nobody else takes it meanwhile.
inline Fd refusingPort()
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in a = loopbackAddress();
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        ADD_FAILURE() << "cannot bind on loopback";
    return fd;
}

inline bool readableWithin(int fd, std::chrono::milliseconds timeout)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

// Accepts one pending connection, waiting at most eventTimeout.
inline Fd acceptWithin(int listener)
{
    if (!readableWithin(listener, std::chrono::duration_cast<std::chrono::milliseconds>(eventTimeout)))
        return Fd();
    return Fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

// A plain blocking client connected to port.
inline Fd connectedClient(std::uint16_t port)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in a = loopbackAddress(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        ADD_FAILURE() << "cannot connect to loopback port " << port;
    return fd;
}

inline void setBufferSizes(int fd, int bytes)
{
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Collects every notification delivered to its notifier.
class Recorder {
public:
    Recorder() : notifier([this](const Message& m) { messages.push_back(m); }) {}

    std::vector<Message> messages;
    Notifier notifier;

    std::size_t count() const { return messages.size(); }

    // Pumps the calling thread's loop until n notifications have arrived.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = eventTimeout)
    {
        return EventLoop::current().runUntil([&] { return messages.size() >= n; }, timeout);
    }

    // Pumps for a while, so that anything still coming has arrived.
    void settle() { EventLoop::current().runUntil([] { return false; }, settleTime); }
};

} // namespace orv::platform::test
