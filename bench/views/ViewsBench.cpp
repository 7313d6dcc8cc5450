// The chat views under load, as printed figures:
//  - a channel page's nick list through a netsplit (names reply, every user
//    quits, every user rejoins) at 2,000 and 20,000 users; linear work shows
//    a ratio near 10 between the two, quadratic work near 100;
//  - 100,000 lines appended to a page with its line cap: the rate over the
//    first and the last 10,000 lines, and the resident size around it.
//
//   bench_views [nicks|output [LINES]]    both halves by default; LINES
//                                         (at least 20,000) for a shorter
//                                         output run under a profiler
#include "views/IgnoreList.h"
#include "views/MessagePane.h"
#include "views/channel.h"
#include "views/channelControl.h"

#include <QApplication>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

class NoIgnores : public orv::IIgnoreList {
public:
    bool IsIgnored(const std::string&) const override { return false; }
    void AddIgnore(const std::string&) override {}
    void RemoveIgnore(const std::string&) override {}
};

struct Window {
    Window() : registry(&pages, &owner, &ignores, nullptr)
    {
        owner.resize(721, 555);
        pages.setParent(&owner);
        pages.resize(721, 555);
        owner.show();
    }
    QWidget owner;
    QTabWidget pages;
    NoIgnores ignores;
    orv::TChannelControl registry;
};

std::string NickOf(int i)
{
    // Spread over the alphabet so that inserts land all over the list.
    return std::string(1, char('a' + (i * 7) % 26)) + "user" + std::to_string(i * 7919 % 100003);
}

double Netsplit(int users)
{
    Window window;
    orv::TChannel& page = *window.registry.NewChannel("#big");
    window.pages.setCurrentWidget(&page);
    QApplication::processEvents();
    std::vector<std::string> nicks;
    for (int i = 0; i < users; ++i)
        nicks.push_back(NickOf(i));

    const auto start = Clock::now();
    for (int i = 0; i < users; ++i)
        page.AddNick(nicks[std::size_t(i)], i % 10 == 0 ? 1 : i % 10 == 1 ? 2 : 0);
    const double names = Seconds(start);
    auto phase = Clock::now();
    for (const std::string& nick : nicks)
        page.UserQuit(nick, "*.net *.split");
    const double quits = Seconds(phase);
    phase = Clock::now();
    for (const std::string& nick : nicks)
        page.UserJoined(nick);
    const double joins = Seconds(phase);
    for (int i = 0; i < users; i += 10)
        page.SetOp(nicks[std::size_t(i)]);
    QApplication::processEvents();
    const double total = Seconds(start);
    std::printf("nick list, %6d users: names %.2f us/user, quits %.2f us/user, rejoins %.2f us/user, "
                "total %.2f us/user (%.3f s)\n",
                users, names / users * 1e6, quits / users * 1e6, joins / users * 1e6, total / users * 1e6, total);
    return total;
}

void Output(int lines)
{
    Window window;
    orv::TChannel& page = *window.registry.NewChannel("#flood");
    window.pages.setCurrentWidget(&page);
    QApplication::processEvents();
    const long before = ResidentKiB();
    constexpr int window10k = 10000;
    double first = 0, last = 0;
    auto slice = Clock::now();
    for (int i = 1; i <= lines; ++i) {
        if (i % 2)
            page.AddLine("*** user" + std::to_string(i) + " joined #flood", orv::TextColor, true);
        else
            page.AddMessage("user" + std::to_string(i), "a line of ordinary chat text, number " + std::to_string(i),
                            orv::NickColor, orv::TextColor, true);
        if (i == window10k)
            first = Seconds(slice);
        if (i == lines - window10k)
            slice = Clock::now();
        if (i % 1000 == 0)
            QApplication::processEvents();
    }
    last = Seconds(slice);
    const long after = ResidentKiB();
    std::printf("output, %d lines, cap 400: first 10,000 at %.0f lines/s, last 10,000 at %.0f lines/s "
                "(ratio %.2f, target: at least 0.8); resident %ld KiB before, %ld KiB after; the page holds %d lines\n",
                lines, window10k / first, window10k / last, first / last, before, after,
                page.MessagePane()->LineCount());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string half = argc > 1 ? argv[1] : "";
    if (half.empty() || half == "nicks") {
        const double small = Netsplit(2000);
        const double large = Netsplit(20000);
        std::printf("nick list: 20,000 users took %.1f times as long as 2,000 (linear: 10, target: at most 15)\n",
                    large / small);
    }
    if (half.empty() || half == "output")
        Output(argc > 2 ? std::max(20000, std::atoi(argv[2])) : 100000);
    return 0;
}
