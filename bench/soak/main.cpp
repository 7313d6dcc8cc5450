// The soak benchmark: the engine, every event bound to a counting handler,
// takes a loopback server's mixed traffic at a steady rate for a number of
// seconds.  Every ten seconds it prints the lines handled, the events raised
// and the resident size; at the end the lines sent against the lines
// handled.  It talks only to 127.0.0.1.
//
//   bench_soak [--seconds N] [--rate LINES_PER_SECOND]
#include "SoakHost.h"
#include "SoakServer.h"

#include "irc/ambrel.h"
#include "platform/EventLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using orv::bench::SoakHost;
using orv::bench::SoakPlan;
using orv::bench::SoakServer;
using Clock = std::chrono::steady_clock;

// The period of the progress lines that Reporter::Tick prints from the event loop's timer.
constexpr auto reportInterval = 10s;
// The run's own length plus room for the engine to catch up and answer.
constexpr auto catchUpLimit = 120s;

long ResidentKilobytes()
{
    // Reads VmRSS from the Linux process status file, in kilobytes, or -1 when the file or the
    // line is missing; strtol skips the spaces after the label.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Unknown options are passed over: the benchmark runner hands every
// benchmark the same options.
SoakPlan ParsePlan(int argc, char** argv)
{
    SoakPlan plan;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // An option given last with no value is reported as passed over.
        const bool hasValue = i + 1 < argc;
        if (name == "--seconds" && hasValue)
            plan.Duration = std::chrono::seconds(std::strtoul(argv[++i], nullptr, 10));
        else if (name == "--rate" && hasValue)
            plan.LinesPerSecond = std::strtoull(argv[++i], nullptr, 10);
        else
            std::printf("soak: option %s passed over\n", name.c_str());
    }
    // With a zero rate no line would ever be due, so it becomes one.
    if (plan.LinesPerSecond == 0)
        plan.LinesPerSecond = 1;
    return plan;
}

class Reporter {
public:
    // Holds references, so the engine, host and server must outlive it; the first interval is
    // measured from construction.
    Reporter(const orv::TAmbrel& engine, const SoakHost& host, const SoakServer& server)
        : engine_(engine), host_(host), server_(server), start_(Clock::now()), lastTick_(start_)
    {
    }

    void Tick()
    {
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - start_).count();
        // The per-interval rate: 50000 lines handled since a tick 10 s ago prints 5000/s.
        const double interval = std::chrono::duration<double>(now - lastTick_).count();
        lastTick_ = now;
        const std::uint64_t lines = host_.LinesHandled();
        const long rss = ResidentKilobytes();
        // The first tick's reading is kept as the baseline that the summary compares against.
        if (firstRss_ < 0)
            firstRss_ = rss;
        lastRss_ = rss;
        std::printf("t=%4.0fs  lines handled %10llu (%6.0f/s)  events %10llu  sent %10llu  members %5zu  RSS %6ld kB\n",
                    seconds,
                    static_cast<unsigned long long>(lines),
                    interval > 0 ? static_cast<double>(lines - lastLines_) / interval : 0.0,
                    static_cast<unsigned long long>(host_.EventsRaised()),
                    static_cast<unsigned long long>(server_.LinesSent()), RegistryMembers(), rss);
        // Flushed so that progress shows at once when output goes to a pipe or a file.
        std::fflush(stdout);
        lastLines_ = lines;
    }
    long FirstRss() const { return firstRss_; }
    long LastRss() const { return lastRss_; }

private:
    // What the engine keeps of the channels it is on: bounded when the
    // traffic's membership is.
    std::size_t RegistryMembers() const
    {
        std::size_t members = 0;
        // With no registry yet, the count is zero members.
        if (const orv::TChannelRegistry* registry = engine_.ChannelRegistry())
            for (const auto& entry : registry->Entries())
                members += entry.second->Users().size();
        return members;
    }

    const orv::TAmbrel& engine_;
    const SoakHost& host_;
    const SoakServer& server_;
    Clock::time_point start_;
    Clock::time_point lastTick_;
    std::uint64_t lastLines_ = 0;
    long firstRss_ = -1;
    long lastRss_ = -1;
};

int Summarise(const SoakPlan& plan, bool served, const SoakServer& server, const SoakHost& host,
              const Reporter& reporter)
{
    const std::uint64_t sent = server.LinesSent();
    const std::uint64_t handled = host.LinesHandled();
    const double sending = server.SendingTime().count();
    std::printf("soak: %llu s at a target of %llu lines/s\n", static_cast<unsigned long long>(plan.Duration.count()),
                static_cast<unsigned long long>(plan.LinesPerSecond));
    std::printf("  lines sent %llu, lines handled %llu, lost %lld\n", static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(handled),
                static_cast<long long>(sent) - static_cast<long long>(handled));
    std::printf("  sustained rate %.0f lines/s over %.1f s of sending\n",
                sending > 0 ? static_cast<double>(sent) / sending : 0.0, sending);
    std::printf("  events raised %llu, message numbers checked %llu, out of place %llu%s%s\n",
                static_cast<unsigned long long>(host.EventsRaised()),
                static_cast<unsigned long long>(host.MessagesChecked()),
                static_cast<unsigned long long>(host.SequenceErrors()), host.SequenceErrors() ? ": " : "",
                host.FirstSequenceError().c_str());
    std::printf("  PINGs sent %llu, PONGs received %llu, socket errors %llu\n",
                static_cast<unsigned long long>(server.PingsSent()), static_cast<unsigned long long>(server.PongsReceived()),
                static_cast<unsigned long long>(host.SocketErrors()));
    std::printf("  resident size %ld kB at the first report, %ld kB at the last, %ld kB now\n", reporter.FirstRss(),
                reporter.LastRss(), ResidentKilobytes());
    if (!served)
        std::printf("  server: %s\n", server.Error().c_str());
    // A run passes only if the server finished, every sent line was handled, no message number was
    // out of place and every PING got its PONG.
    const bool whole =
        served && sent == handled && host.SequenceErrors() == 0 && server.PongsReceived() == server.PingsSent();
    std::printf("  %s\n", whole ? "no line lost" : "LINES LOST OR OUT OF PLACE");
    // The result becomes the exit code: 0 for a whole run, 1 otherwise.
    return whole ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const SoakPlan plan = ParsePlan(argc, argv);
    // Serve blocks in AcceptClient until the engine below connects to this port.
    SoakServer server(plan);
    server.Start();

    orv::TAmbrel engine;
    engine.IrcOptions().ServerHost = "127.0.0.1";
    engine.IrcOptions().ServerPort = std::to_string(server.Port());
    engine.IrcOptions().MyNick = std::string(orv::bench::ownNick);
    SoakHost host(engine);
    Reporter reporter(engine, host, server);

    auto& loop = orv::platform::EventLoop::current();
    // A repeating timer; Tick fires every ten seconds while runUntil turns the loop.
    const auto timer = loop.startTimer(reportInterval, true, [&] { reporter.Tick(); });
    engine.Connect();
    // Ends when the engine sees the connection close, which follows the server's shutdown, or
    // after the run's length plus two minutes.
    loop.runUntil([&] { return host.Disconnected(); }, plan.Duration + catchUpLimit);
    loop.stopTimer(timer);
    // A last report after the loop, so LastRss covers the end of the run.
    reporter.Tick();
    // Joined before the summary reads the server's error text and sending time.
    const bool served = server.Join();
    return Summarise(plan, served, server, host, reporter);
}
