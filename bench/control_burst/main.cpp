// The chat control under a burst: a loopback server sends 10,000 chat lines
// a second for ten seconds, spread over five joined channels and private
// messages from ten nicks, to a real control (real engine, real pages, Qt's
// offscreen platform).  A 10 ms timer on the GUI thread measures how late it
// fires while the lines are shown.  Prints lines shown per second, the 99th
// percentile and the worst lateness, and the resident size along the way.
//
//   bench_control_burst [LINES_PER_SECOND [SECONDS]]
#include "BurstServer.h"

#include "control/ORVChatImpl.h"
#include "irc/ambrel.h"
#include "views/MessagePane.h"
#include "views/channel.h"
#include "views/channelControl.h"

#include <QApplication>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <fstream>
#include <map>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using orv::bench::BurstPlan;
using orv::bench::BurstServer;

double ResidentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The number a burst line carries at its end ("n=123").
std::int64_t LineNumber(std::string_view content)
{
    const std::size_t at = content.rfind("n=");
    std::int64_t number = -1;
    if (at != std::string_view::npos)
        std::from_chars(content.data() + at + 2, content.data() + content.size(), number);
    return number;
}

// Counts the lines the control showed, after its own handler has run, and
// checks that each target's lines come complete and in order.
struct ShownCounter {
    std::int64_t Shown = 0;
    std::int64_t OutOfOrder = 0;
    std::map<std::string, std::int64_t> Last;

    void Count(std::string_view target, std::string_view content)
    {
        const std::int64_t number = LineNumber(content);
        std::int64_t& last = Last[std::string(target)];
        if (number != last + 1)
            ++OutOfOrder;
        last = number;
        ++Shown;
    }

    void Attach(orv::TAmbrel& engine)
    {
        auto channel = engine.OnMessageChannel;
        engine.OnMessageChannel = [this, channel](orv::TObject* s, std::string_view name, std::string_view content,
                                                  std::string_view nick, std::string_view ident,
                                                  std::string_view mask) {
            channel(s, name, content, nick, ident, mask);
            Count(name, content);
        };
        auto privately = engine.OnMessagePrivate;
        engine.OnMessagePrivate = [this, privately](orv::TObject* s, std::string_view nick, std::string_view ident,
                                                    std::string_view mask, std::string_view content) {
            privately(s, nick, ident, mask, content);
            Count(nick, content);
        };
    }
};

struct Lateness {
    std::vector<double> Samples;
    Clock::time_point Previous;

    void Tick(std::chrono::milliseconds interval)
    {
        const auto now = Clock::now();
        if (Previous != Clock::time_point())
            Samples.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - Previous - interval).count()));
        Previous = now;
    }
    double Percentile(double p) const
    {
        if (Samples.empty())
            return 0;
        std::vector<double> sorted = Samples;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
    }
};

// The text of a page's last line, without its time stamp.
std::string LastLine(const orv::TChannel& page)
{
    QTextBlock block = page.MessagePane()->document()->lastBlock();
    if (block.text().isEmpty())
        block = block.previous();
    return block.text().toStdString();
}

bool RunUntil(QApplication& app, const std::function<bool()>& done, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done() && Clock::now() < deadline)
        app.processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BurstPlan plan;
    plan.Channels = {"#one", "#two", "#three", "#four", "#five"};
    for (int i = 0; i < 10; ++i)
        plan.PrivateNicks.push_back("friend" + std::to_string(i));
    if (argc > 1)
        plan.LinesPerSecond = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        plan.Duration = std::chrono::seconds(std::max(1, std::atoi(argv[2])));

    BurstServer server(plan);
    if (server.Port() == 0) {
        std::fprintf(stderr, "bench_control_burst: %s\n", server.Error().c_str());
        return 1;
    }
    orv::TORVChat control;
    control.show();
    ShownCounter counter;
    counter.Attach(control.IRCClient());
    std::vector<std::string> quotes;
    bool done = false;
    auto quote = control.IRCClient().OnServerQuote;
    control.IRCClient().OnServerQuote = [&](orv::TObject* s, std::string_view line) {
        quote(s, line);
        done |= line == "PING :burst-done";
    };

    control.SetServer("127.0.0.1");
    control.SetNickname(plan.Nick);
    control.SetPort(std::to_string(server.Port()));
    const auto allJoined = [&] {
        return std::all_of(plan.Channels.begin(), plan.Channels.end(),
                           [&](const std::string& c) { return control.Channels().FindChannel(c) != nullptr; });
    };
    if (!RunUntil(app, allJoined, std::chrono::seconds(10))) {
        std::fprintf(stderr, "bench_control_burst: the control never joined its channels\n");
        return 1;
    }
    const double rssStart = ResidentMiB();

    Lateness lateness;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    constexpr auto interval = std::chrono::milliseconds(10);
    QObject::connect(&probe, &QTimer::timeout, [&] { lateness.Tick(interval); });
    probe.start(interval);

    const auto start = Clock::now();
    server.Start();
    // Once every pane has filled to its cap, and again halfway: a flat
    // memory shows as the same figure at both and at the end.
    double rssWarm = 0, rssHalf = 0;
    const auto warmAt = start + std::chrono::seconds(2);
    const auto halfAt = start + plan.Duration / 2;
    const bool finished = RunUntil(app, [&] {
        if (rssWarm == 0 && Clock::now() >= warmAt)
            rssWarm = ResidentMiB();
        if (rssHalf == 0 && Clock::now() >= halfAt)
            rssHalf = ResidentMiB();
        return done;
    }, plan.Duration + std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    probe.stop();
    const double rssEnd = ResidentMiB();

    // Every target's page ends with the last line sent to it, and holds no
    // more lines than its cap.
    int pagesComplete = 0, largestPane = 0;
    const auto last = server.LastNumbers();
    for (const auto& [target, number] : last)
        if (const orv::TChannel* page = control.Channels().FindChannel(target)) {
            pagesComplete += LastLine(*page).ends_with("n=" + std::to_string(number)) ? 1 : 0;
            largestPane = std::max(largestPane, page->MessagePane()->LineCount());
        }

    std::printf("control burst: %lld lines sent in %.2f s (%d channels, %zu private nicks)\n",
                (long long)server.Sent(), server.SecondsTaken(), int(plan.Channels.size()), plan.PrivateNicks.size());
    std::printf("  lines shown          %lld of %lld%s, %lld out of order\n", (long long)counter.Shown,
                (long long)server.Sent(), finished ? "" : " (timed out)", (long long)counter.OutOfOrder);
    std::printf("  pages ending right   %d of %zu; the fullest pane holds %d lines (cap: 401)\n", pagesComplete,
                last.size(), largestPane);
    std::printf("  lines shown / s      %.0f (over %.2f s until the last line was shown)\n",
                double(counter.Shown) / seconds, seconds);
    std::printf("  probe lateness       p99 %.2f ms, worst %.2f ms (%zu ticks of 10 ms; target: worst under 50 ms)\n",
                lateness.Percentile(0.99), lateness.Percentile(1.0), lateness.Samples.size());
    std::printf("  resident size        %.1f MiB joined, %.1f MiB after 2 s, %.1f MiB halfway, %.1f MiB at the end\n",
                rssStart, rssWarm, rssHalf, rssEnd);
    if (!server.Error().empty())
        std::printf("  server: %s\n", server.Error().c_str());
    return finished ? 0 : 1;
}
