// The IRC burst benchmark: a loopback server plays recorded scenarios to
// the engine and to comparison clients, each run as its own process, in
// interleaved rounds, and prints lines per second, each client's ratio to
// the engine and peak resident sizes.  Prints figures only.
//
// A client's figures depend on the process that ran just before it, not
// only on its own work: right after a libcommuni run (a large Qt process,
// 30 to 50 times slower than the others) the engine took some 15 percent
// longer over the 20,000-user netsplit than right after libircclient, and
// libircclient some 4 percent longer than after the plain client.  So the
// fast clients take turns among themselves, each after another fast one,
// and libcommuni's rounds follow theirs.
//
//   bench_irc_burst [--rounds N] [--lines N] [--scenario chatter|netsplit|all] [--only NAME,...]
//                   [--wrap "valgrind --tool=callgrind"]
//
// --rounds counts the chatter's rounds (3 by default); each netsplit takes
// seven times as many, as its rounds last milliseconds.
// --only takes client labels: engine, recv+memchr, libircclient, libcommuni.
// --wrap runs each client behind a profiler's command line.
#include "BurstServer.h"
#include "ClientProcess.h"
#include "Scenarios.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orv::bench::Script;

constexpr auto clientLimit = 150s;

struct Client {
    std::string Label;
    std::string Program;
    // False for a client whose runs would slow the run after them (see the
    // head of this file): its rounds come after the interleaved ones.
    bool Interleaved = true;
};

struct Sample {
    double LinesPerSecond = 0;
    long PeakKb = -1;
    // The client process's CPU time from its connection on, which leaves
    // out process start-up and library loading.
    double CpuSeconds = -1;
};

struct Options {
    int Rounds = 3;
    std::size_t Lines = 1000 * 1000;
    std::string Scenario = "all";
    std::string Only;
    std::vector<std::string> Wrapper;
};

std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--rounds")
            options.Rounds = std::clamp(std::atoi(value.c_str()), 1, 50);
        else if (name == "--lines")
            options.Lines = std::clamp<std::size_t>(std::strtoull(value.c_str(), nullptr, 10), 1000, 10000000);
        else if (name == "--scenario")
            options.Scenario = value;
        else if (name == "--only")
            options.Only = value;
        else if (name == "--wrap")
            options.Wrapper = SplitWords(value);
    }
    return options;
}

// The client programs are built beside this one; a client whose library
// was missing at configure time is absent and reported as skipped.
std::vector<Client> FindClients(const std::string& only)
{
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::vector<Client> all = {
        {"engine", "irc_burst_engine"},
        {"recv+memchr", "irc_burst_plain"},
        {"libircclient", "irc_burst_libircclient"},
        {"libcommuni", "irc_burst_communi", false},
    };
    std::vector<Client> found;
    for (const Client& client : all) {
        if (!only.empty() && ("," + only + ",").find("," + client.Label + ",") == std::string::npos)
            continue;
        const std::filesystem::path program = here / client.Program;
        if (::access(program.c_str(), X_OK) == 0)
            found.push_back({client.Label, program.string(), client.Interleaved});
        else
            std::printf("%s: skipped, %s was not built (its library was missing at configure time)\n",
                        client.Label.c_str(), client.Program.c_str());
    }
    return found;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One client's figures over the rounds of a scenario.
struct Figures {
    int Runs = 0;
    double MedianRate = 0;
    double BestRate = 0;
    // Lines per second of the client's own CPU time: the figure that other
    // work on a shared machine disturbs least.
    double MedianCpuRate = 0;
    long MedianPeakKb = -1;
};

Figures Summarise(const std::vector<Sample>& samples, std::size_t lines)
{
    Figures figures;
    std::vector<double> rates;
    std::vector<double> cpuRates;
    std::vector<double> peaks;
    for (const Sample& sample : samples) {
        rates.push_back(sample.LinesPerSecond);
        if (sample.CpuSeconds > 0)
            cpuRates.push_back(static_cast<double>(lines) / sample.CpuSeconds);
        if (sample.PeakKb >= 0)
            peaks.push_back(static_cast<double>(sample.PeakKb));
    }
    figures.Runs = static_cast<int>(samples.size());
    figures.MedianRate = Median(rates);
    figures.BestRate = rates.empty() ? 0 : *std::max_element(rates.begin(), rates.end());
    figures.MedianCpuRate = Median(cpuRates);
    figures.MedianPeakKb = peaks.empty() ? -1 : static_cast<long>(Median(peaks));
    return figures;
}

// The engine keeps a channel model; its final contents must match what the
// script leaves, or the engine lost or duplicated someone on the way.
void CheckModel(const Script& script, const std::map<std::string, std::string>& report)
{
    const auto channels = report.find("channels");
    const auto members = report.find("members");
    if (channels == report.end() || members == report.end() || channels->second == "-1")
        return;
    if (std::stoul(channels->second) != script.ExpectedChannels || std::stoul(members->second) != script.ExpectedMembers)
        std::printf("  MODEL MISMATCH: client holds %s channels / %s members, script leaves %zu / %zu\n",
                    channels->second.c_str(), members->second.c_str(), script.ExpectedChannels,
                    script.ExpectedMembers);
}

bool RunOnce(orv::bench::BurstServer& server, const Script& script, const Client& client, const Options& options,
             Sample& sample)
{
    orv::bench::ClientProcess process(client.Program, server.Port(), options.Wrapper);
    const orv::bench::ServeOutcome outcome = server.Serve(script);
    const auto report = process.Finish(clientLimit);
    if (!outcome.Ok) {
        std::printf("  %s: run failed: %s\n", client.Label.c_str(), outcome.Error.c_str());
        return false;
    }
    sample.LinesPerSecond = static_cast<double>(script.Lines) / outcome.Elapsed.count();
    if (const auto hwm = report.find("hwm_kb"); hwm != report.end())
        sample.PeakKb = std::stol(hwm->second);
    if (const auto cpu = report.find("cpu_s"); cpu != report.end())
        sample.CpuSeconds = std::stod(cpu->second);
    CheckModel(script, report);
    return true;
}

// Cut down to hundredths rather than rounded, as ratios are printed with two
// decimals: a ratio just under a target (1.4996) must not print as 1.50
// beside a verdict that it was not met.
double Ratio(double engine, double other)
{
    return engine > 0 && other > 0 ? std::floor(engine / other * 100) / 100 : 0;
}

void PrintHeader()
{
    std::printf("  %-13s %12s %12s %9s %13s %9s %12s\n", "client", "lines/s", "best", "engine/x", "lines/CPU-s",
                "engine/x", "peak RSS kB");
}

void PrintRow(const std::string& label, const Figures& figures, const Figures& engine)
{
    if (figures.Runs == 0) {
        std::printf("  %-13s no successful run\n", label.c_str());
        return;
    }
    // A client that reported no CPU time has no CPU rate.
    char cpuRate[32] = "too short";
    char cpuRatio[32] = "-";
    if (figures.MedianCpuRate > 0) {
        std::snprintf(cpuRate, sizeof cpuRate, "%.0f", figures.MedianCpuRate);
        std::snprintf(cpuRatio, sizeof cpuRatio, "%.2f", Ratio(engine.MedianCpuRate, figures.MedianCpuRate));
    }
    std::printf("  %-13s %12.0f %12.0f %9.2f %13s %9s %12ld\n", label.c_str(), figures.MedianRate, figures.BestRate,
                Ratio(engine.MedianRate, figures.MedianRate), cpuRate, cpuRatio, figures.MedianPeakKb);
}

// Figures by client label, in the order the clients ran.
using Results = std::vector<std::pair<std::string, Figures>>;

Figures Find(const Results& results, const std::string& label)
{
    for (const auto& [name, figures] : results)
        if (name == label)
            return figures;
    return {};
}

Results RunScenario(const Script& script, const std::vector<Client>& clients, int rounds, const Options& options)
{
    std::printf("\n%s: %zu lines (%zu in the scenario proper, the rest registration, joins and PING), %.1f MB\n",
                script.Name.c_str(), script.Lines, script.BodyLines, static_cast<double>(script.Bytes.size()) / 1e6);
    if (!script.Mix.empty())
        std::printf("  mix: %s\n", script.Mix.c_str());
    orv::bench::BurstServer server;
    std::vector<std::vector<Sample>> samples(clients.size());
    const auto runRounds = [&](bool interleaved) {
        for (int round = 0; round < rounds; ++round)
            for (std::size_t c = 0; c < clients.size(); ++c) {
                if (clients[c].Interleaved != interleaved)
                    continue;
                Sample sample;
                if (RunOnce(server, script, clients[c], options, sample))
                    samples[c].push_back(sample);
            }
    };
    runRounds(true);
    runRounds(false);
    Results results;
    for (std::size_t c = 0; c < clients.size(); ++c)
        results.emplace_back(clients[c].Label, Summarise(samples[c], script.Lines));
    const bool roundsApart = std::any_of(clients.begin(), clients.end(), [](const Client& c) { return !c.Interleaved; });
    std::printf("  median of %d interleaved rounds%s; wall time from the first byte sent to the PONG,\n"
                "  CPU time of the client process from its connection on\n",
                rounds, roundsApart ? " (libcommuni's after the others')" : "");
    PrintHeader();
    const Figures engine = Find(results, "engine");
    for (const auto& [label, figures] : results)
        PrintRow(label, figures, engine);
    return results;
}

void PrintSpeedTarget(const std::string& what, const Results& results)
{
    const Figures engine = Find(results, "engine");
    const Figures peer = Find(results, "libircclient");
    const double wall = Ratio(engine.MedianRate, peer.MedianRate);
    const double cpu = Ratio(engine.MedianCpuRate, peer.MedianCpuRate);
    if (wall > 0)
        std::printf("  %s: engine %.2fx libircclient by wall time, %.2fx by CPU time (target 1.5x: %s)\n",
                    what.c_str(), wall, cpu, wall >= 1.5 ? "met" : "NOT met");
}

void PrintMemoryTarget(const Results& results)
{
    const long kb = Find(results, "engine").MedianPeakKb;
    if (kb >= 0)
        std::printf("  engine peak RSS %ld kB (target < 8192 kB: %s)\n", kb, kb < 8192 ? "met" : "NOT met");
}

// A netsplit round lasts 5 to 10 milliseconds for the fast clients, some
// thirty times less than a chatter round, and a spell of a busy host
// (another guest on the same processor, say) can slow every round that
// falls in it by half or more.  Of five rounds, a spell over three decided
// a run's median; so the netsplit takes seven rounds for each round of the
// chatter, and 21 of them still pass in seconds.
constexpr int netsplitRoundsPerRound = 7;

void RunNetsplits(const std::vector<Client>& clients, const Options& options)
{
    double small = 0;
    for (std::size_t users : {2000, 20000}) {
        const Script script = orv::bench::MakeNetsplitScript(users);
        const Results results = RunScenario(script, clients, options.Rounds * netsplitRoundsPerRound, options);
        PrintSpeedTarget(script.Name, results);
        const double engine = Find(results, "engine").MedianCpuRate;
        if (users == 2000)
            small = engine;
        else if (small > 0 && engine > 0)
            std::printf("  engine lines/CPU-s at 20,000 users / at 2,000 users: %.2f (1.0 is flat, linear cost per "
                        "line; a cost per line growing with the channel would give about 0.1)\n",
                        engine / small);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    const std::vector<Client> clients = FindClients(options.Only);
    if (clients.empty())
        return 1;
    std::printf("targets (reported, not asserted): engine >= 1.5x libircclient lines/s on both scenarios; "
                "engine peak RSS < 8 MB in the chatter burst; netsplit cost per line flat in channel size\n");
    if (options.Scenario == "all" || options.Scenario == "chatter") {
        const Script script = orv::bench::MakeChatterScript(options.Lines);
        const Results results = RunScenario(script, clients, options.Rounds, options);
        PrintSpeedTarget("chatter", results);
        PrintMemoryTarget(results);
    }
    if (options.Scenario == "all" || options.Scenario == "netsplit")
        RunNetsplits(clients, options);
    return 0;
}
