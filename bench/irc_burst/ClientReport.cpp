#include "ClientReport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace orv::bench {

namespace {

constexpr unsigned clientLimitSeconds = 150;

} // namespace

ClientArguments ParseClientArguments(int argc, char** argv)
{
    ClientArguments arguments;
    if (argc == 3) {
        const long port = std::strtol(argv[1], nullptr, 10);
        if (port > 0 && port < 65536) {
            arguments.Port = static_cast<std::uint16_t>(port);
            arguments.Nick = argv[2];
            return arguments;
        }
    }
    std::fprintf(stderr, "usage: %s PORT NICK  (run by bench_irc_burst)\n", argv[0]);
    std::exit(2);
}

void ArmWatchdog()
{
    ::alarm(clientLimitSeconds);
}

long PeakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long value = -1;
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// The process clock counts what the scheduler charged to the process's
// threads to the nanosecond; the user and system times of getrusage move
// in whole ticks, which a run of a few milliseconds cannot resolve.
double CpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Tally::MarkConnected()
{
    if (CpuAtConnect == 0)
        CpuAtConnect = CpuSeconds();
}

void Tally::MarkFinished()
{
    if (CpuAtEnd == 0)
        CpuAtEnd = CpuSeconds();
}

void PrintReport(const Tally& tally, long channels, long members)
{
    const double cpuAtEnd = tally.CpuAtEnd != 0 ? tally.CpuAtEnd : CpuSeconds();
    std::printf("events=%llu fields=%llu hwm_kb=%ld channels=%ld members=%ld cpu_s=%.6f\n",
                static_cast<unsigned long long>(tally.Events), static_cast<unsigned long long>(tally.FieldBytes),
                PeakResidentKb(), channels, members, cpuAtEnd - tally.CpuAtConnect);
    std::fflush(stdout);
}

} // namespace orv::bench
