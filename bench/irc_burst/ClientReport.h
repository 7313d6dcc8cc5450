#pragma once
// What every comparison client shares: its command line (port and nick),
// the tally its counting handlers keep, a watchdog that ends a client the
// server never releases, and the one report line it prints at the end.
#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::bench {

// Every handler counts its event and adds up the sizes of the fields it
// was given, so that a library that parses only when asked does the work
// a real handler would make it do.
struct Tally {
    std::uint64_t Events = 0;
    std::uint64_t FieldBytes = 0;
    // Process CPU time when the connection came up, so that the report
    // leaves out start-up and library loading.
    double CpuAtConnect = 0;
    // Process CPU time when the run ended, for a client that checks its own
    // model afterwards: the report leaves that check out.  0 until marked.
    double CpuAtEnd = 0;

    void Field(std::size_t size) { FieldBytes += size; }
    void MarkConnected();
    void MarkFinished();
};

struct ClientArguments {
    std::uint16_t Port = 0;
    std::string Nick;
};

// Exits with a message when the arguments are not a port and a nick.
ClientArguments ParseClientArguments(int argc, char** argv);

// Ends the process if it is still running after the benchmark's limit.
void ArmWatchdog();

// Peak resident size of this process in kB (VmHWM).
long PeakResidentKb();

// The CPU time of the whole process since it started, user and system.
double CpuSeconds();

// channels and members < 0: the client keeps no channel model.
void PrintReport(const Tally& tally, long channels = -1, long members = -1);

} // namespace orv::bench
