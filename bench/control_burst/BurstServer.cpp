/*
 * Plays a line-based chat server for one client on a loopback port chosen by the system. The
 * constructor starts Serve on its own thread. Serve accepts a single connection, waits for the
 * client's NICK, and sends the welcome numerics plus one JOIN per planned channel. It then waits
 * for FStart before Burst streams PRIVMSG lines at the planned rate, ending with a PING. NextLine
 * counts lines per channel and per private nick in FLast, which LastNumbers hands out once
 * FFinished is set. The destructor sets FStop, which every wait checks, then joins the thread.
 */
#include "BurstServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orv::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Polls in 100 ms steps so FStop is noticed. EAGAIN and EINTR retry, while a zero or failed send
// returns false. Stopping before everything is written also returns false.
bool WriteAll(int fd, const std::string& bytes, const std::atomic<bool>& stop)
{
    std::size_t done = 0;
    while (done < bytes.size() && !stop) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return done == bytes.size();
}

} // namespace

// If listening fails, FError is set and no thread is started. Error still reports this at once,
// because its text is non-empty.
BurstServer::BurstServer(BurstPlan plan) : FPlan(std::move(plan))
{
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(FListen, 1) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        FError = "cannot listen on the loopback";
        return;
    }
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
}

BurstServer::~BurstServer()
{
    // FStop is set first so that Serve's loops end. The join comes before the listener is closed,
    // so Serve never polls a closed descriptor.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    if (FListen >= 0)
        ::close(FListen);
}

std::map<std::string, std::int64_t> BurstServer::LastNumbers() const
{
    // FLast is written by the serving thread during Burst, so it is only handed out once that
    // thread has set FFinished.
    return FFinished ? FLast : std::map<std::string, std::int64_t>{};
}

std::string BurstServer::Error() const
{
    return FFinished || !FError.empty() ? FError : std::string();
}

void BurstServer::Serve()
{
    pollfd p{FListen, POLLIN, 0};
    // Waiting in 100 ms polls lets the destructor end a run that no client joins.
    while (!FStop && ::poll(&p, 1, 100) <= 0) {
    }
    const int fd = FStop ? -1 : ::accept(FListen, nullptr, nullptr);
    if (fd < 0) {
        FError = "no client came";
        FFinished = true;
        return;
    }
    if (Welcome(fd)) {
        // Holds the burst in 5 ms steps until FStart is set, or until the server stops.
        while (!FStart && !FStop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!Burst(fd))
            FError = "the client stopped reading";
    } else {
        FError = "the client never registered";
    }
    // FFinished is set before the wait, so results are readable while the connection stays open
    // until FStop.
    FFinished = true;
    // The client reads to the end before the connection goes.
    while (!FStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(fd);
}

// Waits for the client's NICK, then welcomes it and confirms its joins.
bool BurstServer::Welcome(int fd)
{
    std::string received;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Reads pile up in received, so a NICK split across two reads is still found. Giving up after
    // 10 s makes the final check fail.
    while (received.find("NICK") == std::string::npos && Clock::now() < deadline && !FStop) {
        pollfd p{fd, POLLIN, 0};
        char buffer[4096];
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            received.append(buffer, std::size_t(n));
        }
    }
    // Sends the 001 and 376 replies, then echoes a JOIN for each planned channel.
    std::string welcome = ":burst.test 001 " + FPlan.Nick + " :Welcome\r\n:burst.test 376 " + FPlan.Nick + " :End\r\n";
    for (const std::string& channel : FPlan.Channels)
        welcome += ":" + FPlan.Nick + "!u@127.0.0.1 JOIN :" + channel + "\r\n";
    return received.find("NICK") != std::string::npos && WriteAll(fd, welcome, FStop);
}

std::string BurstServer::NextLine()
{
    const std::int64_t index = FIndex++;
    // Every PrivateEvery-th line is private, taking nicks in turn. With PrivateEvery 10 and two
    // nicks, index 9 goes to nick 0, index 19 to nick 1, and index 29 to nick 0 again.
    // PrivateEvery must then be non-zero, and Channels must be non-empty.
    if (!FPlan.PrivateNicks.empty() && index % FPlan.PrivateEvery == FPlan.PrivateEvery - 1) {
        const std::string& nick = FPlan.PrivateNicks[std::size_t(index / FPlan.PrivateEvery) % FPlan.PrivateNicks.size()];
        // Numbers start at 1 for each target, so the last number equals the lines sent to it.
        const std::int64_t number = ++FLast[nick];
        return ":" + nick + "!p@127.0.0.1 PRIVMSG " + FPlan.Nick + " :private line n=" + std::to_string(number) + "\r\n";
    }
    // Channel lines take turns among the channels on their own count, so
    // that every channel gets its share whatever the private cadence.
    const std::string& channel = FPlan.Channels[std::size_t(FChannelIndex++) % FPlan.Channels.size()];
    const std::int64_t number = ++FLast[channel];
    return ":talker" + std::to_string(index % 7) + "!t@127.0.0.1 PRIVMSG " + channel +
           " :a line of ordinary chat, not too short and not too long, n=" + std::to_string(number) + "\r\n";
}

// Sends what is due every couple of milliseconds, so the rate holds while
// the lines arrive in small bursts as real traffic does.
bool BurstServer::Burst(int fd)
{
    const auto start = Clock::now();
    // For example, 5000 lines per second with a Duration count of 10 gives a total of 50000.
    const std::int64_t total = std::int64_t(FPlan.LinesPerSecond) * FPlan.Duration.count();
    while (FSent < total && !FStop) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Lines fall due by elapsed time, so a late wake-up sends the backlog in one write. At
        // 5000 per second, 0.3 s in makes 1500 lines due in all.
        const std::int64_t due = std::min(total, std::int64_t(elapsed * FPlan.LinesPerSecond));
        std::string bytes;
        for (; FSent < due; ++FSent)
            bytes += NextLine();
        if (!bytes.empty() && !WriteAll(fd, bytes, FStop))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Timed before the closing PING, which marks the end of the stream for the client.
    FSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WriteAll(fd, "PING :burst-done\r\n", FStop);
}

} // namespace orv::bench
