/*
 * Serves one client: Serve accepts it, waits for its registration, starts a reader thread on Drain
 * and lets Pace send the opening, the rate-paced traffic and a closing PING, then waits for that
 * PING's PONG and shuts the socket. The atomic counters are updated as the run goes, so other
 * threads may read them; error_ and sendingTime_ are plain fields and are read after Join. Setting
 * stop_ ends the pacing loop and the PONG wait.
 */
#include "SoakServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace orv::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int ioLimitSeconds = 60;
constexpr auto pongLimit = 60s;
// The longest burst sent at once after the sender fell behind: a client
// that cannot keep the rate is not flooded with the whole backlog.
constexpr std::uint64_t burstDivisor = 20;
constexpr std::string_view finalToken = "soak-end";

void LimitBlockingCalls(int fd)
{
    // Sixty-second timeouts make send and recv on a stalled client fail rather than block forever;
    // a timed-out recv gives EAGAIN, which Drain retries.
    timeval limit{ioLimitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

} // namespace

SoakServer::SoakServer(SoakPlan plan) : plan_(plan) {}

SoakServer::~SoakServer()
{
    // Ends the pacing loop and the PONG wait early, so the join is not held for the whole run.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void SoakServer::Start()
{
    thread_ = std::thread([this] { Serve(); });
}

bool SoakServer::Join()
{
    if (thread_.joinable())
        thread_.join();
    return error_.empty();
}

void SoakServer::Serve()
{
    const Fd client = server_.AcceptClient();
    if (!client.Valid()) {
        error_ = "no client connected";
        return;
    }
    LimitBlockingCalls(client.Get());
    if (!server_.AwaitRegistration(client.Get())) {
        error_ = "client did not register";
        return;
    }
    std::thread reader([this, fd = client.Get()] { Drain(fd); });
    if (Pace(client.Get())) {
        const auto deadline = Clock::now() + pongLimit;
        while (!finalPong_ && !stop_ && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (!finalPong_)
            error_ = "no PONG to the closing PING";
    }
    // Wakes the reader, which ends on the closed connection.
    ::shutdown(client.Get(), SHUT_RDWR);
    reader.join();
}

// Sends the opening, then as many lines as the clock says are due, in
// bursts of at most a twentieth of a second, then the closing PING.
bool SoakServer::Pace(int fd)
{
    Script script;
    ScriptWriter writer(script);
    writer.Registration(12000, traffic_.ChannelCount());
    traffic_.Opening(writer);
    // Each flush sends the buffer, empties it and publishes the totals; script.Lines keeps
    // counting across flushes.
    const auto flush = [&] {
        const bool ok = server_.SendAll(fd, script.Bytes);
        script.Bytes.clear();
        sent_ = script.Lines;
        pings_ = traffic_.PingsSent() + (script.PingToken.empty() ? 0 : 1);
        return ok;
    };
    if (!flush()) {
        error_ = "client stopped reading during the opening";
        return false;
    }
    const std::uint64_t opening = script.Lines;
    // At 50000 lines/s a burst holds at most 2500 lines; at 10 lines/s the floor of one still
    // sends.
    const std::uint64_t burst = std::max<std::uint64_t>(1, plan_.LinesPerSecond / burstDivisor);
    const auto start = Clock::now();
    for (auto now = start; now - start < plan_.Duration && !stop_; now = Clock::now()) {
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const auto due = static_cast<std::uint64_t>(elapsed * static_cast<double>(plan_.LinesPerSecond));
        const std::uint64_t body = script.Lines - opening;
        if (body >= due) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        // Next may write several lines, so the loop can pass target. For example, 0.5 s in at
        // 50000/s with 20000 traffic lines sent, due is 25000 and this round adds 2500.
        const std::uint64_t target = script.Lines + std::min(due - body, burst);
        while (script.Lines < target)
            traffic_.Next(writer, script.Lines);
        if (!flush()) {
            error_ = "client stopped reading";
            return false;
        }
    }
    sendingTime_ = Clock::now() - start;
    writer.Ping(std::string(finalToken));
    if (!flush()) {
        error_ = "client stopped reading before the closing PING";
        return false;
    }
    return true;
}

// Reads the client's lines until the connection ends, counting PONGs.
void SoakServer::Drain(int fd)
{
    std::string pending;
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero means the peer closed or shutdown ran; a timeout or interrupted call is retried
        // unless stop_ is set.
        if (got == 0 || (got < 0 && (stop_ || (errno != EAGAIN && errno != EINTR))))
            return;
        if (got < 0)
            continue;
        pending.append(chunk, static_cast<std::size_t>(got));
        std::size_t start = 0;
        // Complete lines are scanned in place; the partial tail stays in pending for the next
        // recv.
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string_view line(pending.data() + start, end - start);
            if (!line.starts_with("PONG"))
                continue;
            ++pongs_;
            if (line.find(finalToken) != std::string_view::npos)
                finalPong_ = true;
        }
        pending.erase(0, start);
    }
}

} // namespace orv::bench
