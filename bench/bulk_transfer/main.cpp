// bench_bulk_transfer: moves a large stream over 127.0.0.1 through TWSocket
// and, for comparison, through plain blocking sockets with the same write and
// read size, and prints the throughput of both.
//
//   send:    TWSocket::Send, the next write issued from OnDataSent, against
//            a plain blocking send() loop; the reader is a plain blocking
//            recv() loop in another thread in both cases.
//   receive: OnDataAvailable + Receive against a plain blocking recv() loop;
//            the sender is a plain blocking send() loop in another thread.
//
// Every run checks the byte count and the content of the stream, so a figure
// is only printed for a transfer that arrived whole.  The runs of the two
// cases alternate, and each case reports the median of its runs, which
// holds still from one invocation to the next on a shared machine where the
// best run swings with whatever else runs; the best run is printed beside it.
//
//   bench_bulk_transfer [--mb N] [--runs N] [--case NAME]
//   --mb N: MiB per run (256); --runs N: runs per case (7)
//   NAME: wsocket-send, plain-send, wsocket-receive or plain-receive
#include "LoopbackPeers.h"
#include "Pattern.h"

#include "platform/EventLoop.h"
#include "platform/WinsockErrors.h"
#include "socket/WSocket.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orv::bench;
using namespace std::chrono_literals;
using orv::platform::EventLoop;

// A run that takes longer than this is reported as failed.
constexpr auto runLimit = 60s;

struct Config {
    std::uint64_t totalBytes = 256ull * 1024 * 1024;
    int runs = 7;
    std::string onlyCase;
};

// The result of one run: its duration, or why it has none.  The processor
// time of the measured side (this thread) is kept too: on a busy machine it
// tells the cost of each path more steadily than the elapsed time.
struct Figure {
    double seconds = 0;
    std::string problem;
    double cpuSeconds = 0;
    bool Valid() const { return problem.empty(); }
};

Figure checkedFigure(const ReadOutcome& outcome, std::uint64_t total, Clock::time_point start)
{
    Figure figure;
    if (outcome.failed)
        figure.problem = "read error";
    else if (outcome.bytes != total)
        figure.problem = "received " + std::to_string(outcome.bytes) + " of " + std::to_string(total) + " bytes";
    else if (!outcome.intact)
        figure.problem = "stream content altered";
    else
        figure.seconds = std::chrono::duration<double>(outcome.lastByte - start).count();
    return figure;
}

// Runs the thread's event loop until done() holds or the run limit passes.
// The repeating timer wakes the loop so that a condition set by another
// thread is noticed.
bool pumpUntil(const std::function<bool()>& done)
{
    EventLoop& loop = EventLoop::current();
    const auto wakeUp = loop.startTimer(5ms, true, [] {});
    const bool reached = loop.runUntil(done, std::chrono::duration_cast<std::chrono::milliseconds>(runLimit));
    loop.stopTimer(wakeUp);
    return reached;
}

void connectTo(orv::TWSocket& socket, std::uint16_t port)
{
    socket.SetAddr("127.0.0.1");
    socket.SetPort(std::to_string(port));
    socket.SetProto("tcp");
    socket.Connect();
}

// --- send ----------------------------------------------------------------

Figure plainSend(const Pattern& pattern, std::uint64_t total)
{
    std::uint16_t port = 0;
    ReadingPeer peer(ListenOnLoopback(port), pattern, total);
    Fd connection = ConnectToLoopback(port);
    const auto start = Clock::now();
    const bool written = connection.Valid() && WriteStream(connection.Get(), pattern, total);
    connection.Reset();
    peer.Join();
    Figure figure = checkedFigure(peer.Outcome(), total, start);
    if (!written && figure.Valid())
        figure.problem = "write error";
    return figure;
}

Figure wsocketSend(const Pattern& pattern, std::uint64_t total)
{
    std::uint16_t port = 0;
    ReadingPeer peer(ListenOnLoopback(port), pattern, total);
    orv::TWSocket socket;
    std::uint64_t issued = 0;
    std::optional<Clock::time_point> start;
    bool sendFailed = false;
    // The first OnDataSent comes as soon as the connection can take data; each
    // later one means the previous write has been handed to the network.
    socket.OnDataSent = [&](orv::TCustomWSocket*, std::uint16_t error) {
        if (!start)
            start = Clock::now();
        if (error != 0 || issued >= total || socket.State() != orv::wsConnected)
            return;
        const int want = static_cast<int>(std::min<std::uint64_t>(chunkSize, total - issued));
        if (socket.Send(pattern.At(issued), want) != want)
            sendFailed = true;
        issued += static_cast<std::uint64_t>(want);
    };
    connectTo(socket, port);
    // The socket is closed only once the reader has everything: closing
    // earlier could drop what is still in flight.
    pumpUntil([&] { return peer.Done() || sendFailed || socket.State() == orv::wsClosed; });
    socket.Close();
    peer.Join();
    if (sendFailed || !start)
        return Figure{0, sendFailed ? "Send failed" : "never connected"};
    return checkedFigure(peer.Outcome(), total, *start);
}

// --- receive -------------------------------------------------------------

Figure plainReceive(const Pattern& pattern, std::uint64_t total)
{
    std::uint16_t port = 0;
    SendingPeer peer(ListenOnLoopback(port), pattern, total);
    Fd connection = ConnectToLoopback(port);
    ReadOutcome outcome;
    outcome.failed = true;
    if (connection.Valid())
        outcome = ReadStream(connection.Get(), pattern, total);
    connection.Reset();
    peer.Join();
    return checkedFigure(outcome, total, peer.FirstWrite());
}

Figure wsocketReceive(const Pattern& pattern, std::uint64_t total)
{
    std::uint16_t port = 0;
    SendingPeer peer(ListenOnLoopback(port), pattern, total);
    orv::TWSocket socket;
    const auto buffer = std::make_unique<char[]>(chunkSize);
    StreamCheck check(pattern);
    ReadOutcome outcome;
    bool closed = false;
    socket.OnDataAvailable = [&](orv::TCustomWSocket*, std::uint16_t error) {
        const int n = socket.Receive(buffer.get(), static_cast<int>(chunkSize));
        if (n > 0) {
            check.Take(buffer.get(), static_cast<std::size_t>(n));
            if (check.Bytes() == total)
                outcome.lastByte = Clock::now();
        } else if (n < 0 && socket.LastError() != orv::platform::wsaEWOULDBLOCK) {
            outcome.failed = true;
        }
        outcome.failed = outcome.failed || error != 0;
    };
    socket.OnSessionClosed = [&](orv::TCustomWSocket*, std::uint16_t) { closed = true; };
    connectTo(socket, port);
    pumpUntil([&] { return check.Bytes() >= total || closed || outcome.failed; });
    socket.Close();
    peer.Join();
    outcome.bytes = check.Bytes();
    outcome.intact = check.Intact();
    Figure figure = checkedFigure(outcome, total, peer.FirstWrite());
    if (!peer.Succeeded() && figure.Valid())
        figure.problem = "sender failed";
    return figure;
}

// --- running and reporting -----------------------------------------------

using Measurement = std::function<Figure(const Pattern&, std::uint64_t)>;

double megabytesPerSecond(std::uint64_t bytes, const Figure& figure)
{
    return static_cast<double>(bytes) / 1e6 / figure.seconds;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string describe(std::uint64_t bytes, const Figure& figure)
{
    if (!figure.Valid())
        return "FAILED (" + figure.problem + ")";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB/s", megabytesPerSecond(bytes, figure));
    return text;
}

std::string describeCpu(std::uint64_t bytes, const Figure& figure)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f ms/GB", figure.cpuSeconds * 1e3 / (static_cast<double>(bytes) / 1e9));
    return text;
}

// The valid runs of one case, or its first problem when no run was valid.
// Elapsed and processor times are summed up each on its own: the median run
// by one need not be the median run by the other.
class CaseRuns {
public:
    void Add(const Figure& figure)
    {
        if (figure.Valid())
            valid_.push_back(figure);
        else if (firstProblem_.Valid())
            firstProblem_ = figure;
    }
    Figure Median() const { return Summary(median); }
    Figure Best() const { return Summary(least); }

private:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }
    static double least(std::vector<double> values) { return *std::min_element(values.begin(), values.end()); }

    Figure Summary(double (*of)(std::vector<double>)) const
    {
        if (valid_.empty())
            return firstProblem_;
        std::vector<double> seconds;
        std::vector<double> cpuSeconds;
        for (const Figure& figure : valid_) {
            seconds.push_back(figure.seconds);
            cpuSeconds.push_back(figure.cpuSeconds);
        }
        Figure summary;
        summary.seconds = of(seconds);
        summary.cpuSeconds = of(cpuSeconds);
        return summary;
    }

    std::vector<Figure> valid_;
    Figure firstProblem_;
};

Figure runOnce(const Config& config, const std::string& name, int run, const Measurement& measure,
               const Pattern& pattern)
{
    Figure figure;
    const double cpuBefore = threadCpuSeconds();
    try {
        figure = measure(pattern, config.totalBytes);
    } catch (const std::exception& e) {
        figure.problem = e.what();
    }
    figure.cpuSeconds = threadCpuSeconds() - cpuBefore;
    std::printf("  %-16s run %d: %s", name.c_str(), run, describe(config.totalBytes, figure).c_str());
    if (figure.Valid())
        std::printf(", CPU %s", describeCpu(config.totalBytes, figure).c_str());
    std::printf("\n");
    std::fflush(stdout);
    return figure;
}

// One summary line of both cases: throughput, processor time and how the
// socket layer compares with plain sockets.
void report(const Config& config, const std::string& label, bool withWsocket, const Figure& wsocket, bool withPlain,
            const Figure& plain)
{
    const bool comparable = withWsocket && withPlain && wsocket.Valid() && plain.Valid();
    // Plain cost over wsocket cost: above 1 means the socket layer is faster.
    auto ratio = [&](double wsocketCost, double plainCost) {
        if (!comparable)
            return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", plainCost / wsocketCost);
        return std::string(text);
    };
    std::printf("%s: wsocket %s, plain %s, ratio %s", label.c_str(),
                withWsocket ? describe(config.totalBytes, wsocket).c_str() : "-",
                withPlain ? describe(config.totalBytes, plain).c_str() : "-", ratio(wsocket.seconds, plain.seconds).c_str());
    if (comparable)
        std::printf("  (CPU of the measured side: wsocket %s, plain %s, ratio %s)",
                    describeCpu(config.totalBytes, wsocket).c_str(), describeCpu(config.totalBytes, plain).c_str(),
                    ratio(wsocket.cpuSeconds, plain.cpuSeconds).c_str());
    std::printf("\n");
}

bool selected(const Config& config, const std::string& name)
{
    return config.onlyCase.empty() || config.onlyCase == name;
}

// The runs of both cases alternate, so that both meet the same load from
// whatever else the machine is doing.
void compare(const Config& config, const Pattern& pattern, const std::string& direction,
             const Measurement& wsocket, const Measurement& plain)
{
    const std::string wsocketName = "wsocket-" + direction;
    const std::string plainName = "plain-" + direction;
    const bool withWsocket = selected(config, wsocketName);
    const bool withPlain = selected(config, plainName);
    if (!withWsocket && !withPlain)
        return;
    CaseRuns ws;
    CaseRuns pl;
    for (int run = 1; run <= config.runs; ++run) {
        if (withWsocket)
            ws.Add(runOnce(config, wsocketName, run, wsocket, pattern));
        if (withPlain)
            pl.Add(runOnce(config, plainName, run, plain, pattern));
    }
    report(config, direction + " median", withWsocket, ws.Median(), withPlain, pl.Median());
    report(config, direction + " best", withWsocket, ws.Best(), withPlain, pl.Best());
    std::fflush(stdout);
}

std::optional<int> parsePositive(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<Config> parseArguments(const std::vector<std::string>& args)
{
    Config config;
    if (args.size() % 2 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--case") {
            static const std::vector<std::string> cases = {"wsocket-send", "plain-send", "wsocket-receive",
                                                           "plain-receive"};
            if (std::find(cases.begin(), cases.end(), value) == cases.end())
                return std::nullopt;
            config.onlyCase = value;
            continue;
        }
        const std::optional<int> number = parsePositive(value);
        if (!number)
            return std::nullopt;
        if (name == "--mb")
            config.totalBytes = static_cast<std::uint64_t>(*number) * 1024 * 1024;
        else if (name == "--runs")
            config.runs = *number;
        else
            return std::nullopt;
    }
    return config;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Config> config = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!config) {
        std::fprintf(stderr, "usage: bench_bulk_transfer [--mb N] [--runs N] "
                             "[--case wsocket-send|plain-send|wsocket-receive|plain-receive]\n");
        return 2;
    }
    const Pattern pattern;
    std::printf("bulk transfer over 127.0.0.1: %llu MiB per run, %zu KiB writes and reads, median and best of %d "
                "interleaved runs (MB = 10^6 bytes; ratio = wsocket / plain throughput, or plain / wsocket CPU time)\n",
                static_cast<unsigned long long>(config->totalBytes >> 20), chunkSize / 1024, config->runs);
    compare(*config, pattern, "send", wsocketSend, plainSend);
    compare(*config, pattern, "receive", wsocketReceive, plainReceive);
    return 0;
}
