// Measures the line layer on loopback: one million IRC-like lines received in
// line mode, beside a plain recv() + memchr splitter receiving the same stream
// in the same run, and the peak resident size while a peer sends 200 MB
// without any line end.  Prints figures only.
#include "platform/EventLoop.h"
#include "socket/WSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orv::platform::EventLoop;

constexpr int linesPerBlock = 1000;
constexpr int blockRepeats = 1000; // one million lines
constexpr std::size_t floodBlock = 1000 * 1000;
constexpr std::size_t floodBytes = 200 * floodBlock; // 200 MB
constexpr auto runLimit = 120s;

// A thousand IRC-like lines of varying length, about 100 bytes each; sent a
// thousand times it makes the stream of about 100 MB.
std::string makeLineBlock()
{
    std::string block;
    for (int i = 0; i < linesPerBlock; ++i) {
        block += ":nick" + std::to_string(i) + "!user@host.example.org PRIVMSG #channel :";
        block.append(static_cast<std::size_t>(10 + (i * 37) % 80), static_cast<char>('a' + i % 26));
        block += '\n';
    }
    return block;
}

// Per-line work shared by both receivers, so that the comparison measures
// the splitting and not the consumer.
struct LineTally {
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    std::uint64_t checksum = 0;
    void add(const std::string& line)
    {
        ++lines;
        bytes += line.size();
        checksum = checksum * 31 + static_cast<unsigned char>(line[line.size() / 2]);
    }
};

// A loopback listener whose single connection is served by a thread that
// writes the same block a number of times and then closes.
class Sender {
public:
    Sender(const std::string& block, std::size_t repeats)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0
            || ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sin), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(sin.sin_port);
        thread_ = std::thread([this, &block, repeats] { serve(block, repeats); });
    }
    ~Sender()
    {
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void serve(const std::string& block, std::size_t repeats)
    {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        for (std::size_t i = 0; i < repeats; ++i) {
            std::string_view rest = block;
            while (!rest.empty()) {
                const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (sent <= 0) {
                    ::close(fd);
                    return;
                }
                rest.remove_prefix(static_cast<std::size_t>(sent));
            }
        }
        ::close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

double megabytesPerSecond(std::uint64_t bytes, Clock::duration elapsed)
{
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(elapsed).count();
}

// CPU time of the calling thread, which is the receiving one: less disturbed
// than the wall clock when other work shares the processors.
Clock::duration threadCpuTime()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

struct Run {
    LineTally tally;
    double rate = 0;
    double cpuRate = 0;
};

// Runs the event loop until the socket has closed.
bool pumpUntilClosed(orv::TWSocket& sock)
{
    return EventLoop::current().runUntil([&] { return sock.State() == orv::wsClosed; }, runLimit);
}

Run receiveInLineMode(const std::string& block)
{
    Sender sender(block, blockRepeats);
    orv::TWSocket sock;
    sock.SetLineMode(true);
    sock.SetLineEnd("\n");
    Run run;
    sock.OnDataAvailable = [&](orv::TCustomWSocket*, std::uint16_t) { run.tally.add(sock.ReceiveText()); };
    const auto start = Clock::now();
    const auto cpuStart = threadCpuTime();
    sock.SetAddr("127.0.0.1");
    sock.SetPort(std::to_string(sender.port()));
    sock.Connect();
    if (!pumpUntilClosed(sock))
        std::printf("line-mode receive did not finish in time\n");
    run.rate = megabytesPerSecond(run.tally.bytes, Clock::now() - start);
    run.cpuRate = megabytesPerSecond(run.tally.bytes, threadCpuTime() - cpuStart);
    return run;
}

Run receiveWithPlainSplitter(const std::string& block)
{
    Sender sender(block, blockRepeats);
    Run run;
    const auto start = Clock::now();
    const auto cpuStart = threadCpuTime();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(sender.port());
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
        throw std::runtime_error("plain splitter cannot connect");
    std::string buffer(1 << 20, '\0');
    std::size_t held = 0;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data() + held, buffer.size() - held, 0);
        if (got <= 0)
            break;
        const char* line = buffer.data();
        const char* const end = line + held + static_cast<std::size_t>(got);
        while (const char* lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) {
            run.tally.add(std::string(line, lf + 1));
            line = lf + 1;
        }
        held = static_cast<std::size_t>(end - line);
        std::memmove(buffer.data(), line, held);
        if (held == buffer.size())
            buffer.resize(buffer.size() * 2);
    }
    ::close(fd);
    run.rate = megabytesPerSecond(run.tally.bytes, Clock::now() - start);
    run.cpuRate = megabytesPerSecond(run.tally.bytes, threadCpuTime() - cpuStart);
    return run;
}

// Peak and current resident size in kB, from /proc/self/status.
long statusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == name) {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return value;
}

// Exposes how much the line buffer holds on to.
class ProbedSocket : public orv::TWSocket {
public:
    using TWSocket::TWSocket;
    std::size_t Capacity() const { return LineBufferCapacity; }
};

void measureFloodWithoutLineEnd()
{
    const std::string block(floodBlock, 'x');
    const long peakBefore = statusField("VmHWM:");
    Sender sender(block, floodBytes / block.size());
    long largestSampled = statusField("VmRSS:");
    ProbedSocket sock;
    sock.SetLineMode(true);
    std::uint64_t limitEvents = 0;
    std::uint64_t dropped = 0;
    std::size_t largestCapacity = 0;
    sock.OnLineLimitExceeded = [&](orv::TCustomWSocket*, int length, bool&) {
        ++limitEvents;
        dropped += static_cast<std::uint64_t>(length);
        largestCapacity = std::max(largestCapacity, sock.Capacity());
        // VmHWM is updated lazily by the kernel, so the current size is
        // sampled as well.
        if (limitEvents % 16 == 0)
            largestSampled = std::max(largestSampled, statusField("VmRSS:"));
    };
    sock.OnDataAvailable = [&](orv::TCustomWSocket*, std::uint16_t) { sock.ReceiveText(); };
    sock.SetAddr("127.0.0.1");
    sock.SetPort(std::to_string(sender.port()));
    sock.Connect();
    const auto start = Clock::now();
    long peakHalfway = -1;
    EventLoop::current().runUntil(
        [&] {
            if (peakHalfway < 0 && dropped >= floodBytes / 2)
                peakHalfway = statusField("VmHWM:");
            return sock.State() == orv::wsClosed;
        },
        runLimit);
    const long peakAfter = statusField("VmHWM:");
    std::printf("no line end: %.0f MB sent in %.2f s, LineLimit %d, %llu limit events, %.0f MB discarded, "
                "largest line buffer %zu kB\n",
                static_cast<double>(floodBytes) / 1e6, std::chrono::duration<double>(Clock::now() - start).count(),
                sock.LineLimit(), static_cast<unsigned long long>(limitEvents), static_cast<double>(dropped) / 1e6,
                largestCapacity / 1024);
    std::printf("peak resident size (VmHWM): before %ld kB, after 100 MB %ld kB, after 200 MB %ld kB; "
                "largest VmRSS sampled during the flood: %ld kB\n",
                peakBefore, peakHalfway, peakAfter, largestSampled);
}

void measureThroughput()
{
    const std::string block = makeLineBlock();
    Run best[2];
    double bestCpu[2] = {0, 0};
    for (int round = 0; round < 7; ++round) {
        const Run lineMode = receiveInLineMode(block);
        const Run plain = receiveWithPlainSplitter(block);
        if (lineMode.tally.lines != plain.tally.lines || lineMode.tally.checksum != plain.tally.checksum
            || lineMode.tally.bytes != plain.tally.bytes)
            std::printf("MISMATCH: line mode %llu lines / %llu bytes, plain %llu lines / %llu bytes\n",
                        static_cast<unsigned long long>(lineMode.tally.lines),
                        static_cast<unsigned long long>(lineMode.tally.bytes),
                        static_cast<unsigned long long>(plain.tally.lines),
                        static_cast<unsigned long long>(plain.tally.bytes));
        if (lineMode.rate > best[0].rate)
            best[0] = lineMode;
        if (plain.rate > best[1].rate)
            best[1] = plain;
        bestCpu[0] = std::max(bestCpu[0], lineMode.cpuRate);
        bestCpu[1] = std::max(bestCpu[1], plain.cpuRate);
    }
    std::printf("%llu lines, %.1f MB per run, best of 7 runs each\n",
                static_cast<unsigned long long>(best[0].tally.lines), static_cast<double>(best[0].tally.bytes) / 1e6);
    std::printf("line-mode: %.0f MB/s, plain splitter: %.0f MB/s, ratio: %.2f\n", best[0].rate, best[1].rate,
                best[0].rate / best[1].rate);
    std::printf("per receiving thread's CPU time: line-mode: %.0f MB/s, plain splitter: %.0f MB/s, ratio: %.2f\n",
                bestCpu[0], bestCpu[1], bestCpu[0] / bestCpu[1]);
}

} // namespace

int main(int argc, char** argv)
{
    // "line-mode" or "plain" alone runs only that receiver, for profiling.
    if (argc > 1) {
        const std::string only = argv[1];
        const Run run = only == "plain" ? receiveWithPlainSplitter(makeLineBlock()) : receiveInLineMode(makeLineBlock());
        std::printf("%s: %.0f MB/s, %.0f MB/s of receiving thread CPU time\n", only.c_str(), run.rate, run.cpuRate);
        return 0;
    }
    // The flood runs first so that its peak resident size is not hidden by
    // the throughput runs.
    measureFloodWithoutLineEnd();
    measureThroughput();
    return 0;
}
