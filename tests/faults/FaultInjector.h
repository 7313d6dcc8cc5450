#pragma once
// Faults injected through the socket layer's entry table.  While an
// injector lives, the table's connection calls (socket, connect, accept,
// send, recv, shutdown, close) go through wrappers that record, in order,
// every call made on a descriptor created since, and that can turn one of
// those calls into a fault:
//  - a reset: the connection is really aborted (the kernel sends a reset
//    to the peer and holds "connection reset" for the next call), then the
//    call runs and reports what the kernel says;
//  - a would-block: the call is not made and reports "try again", as a
//    non-blocking socket does when the kernel has no room or no data.
// Because the reset is real, every later call and notification sees a
// consistent connection, as it would after a reset from the network.
#include "platform/SocketApi.h"

#include <ostream>
#include <string>
#include <vector>

namespace orv::test {

enum class Call { Connect, Accept, Send, Recv, Shutdown, Close };
enum class Fault { Reset, WouldBlock };

const char* CallName(Call call);
const char* FaultName(Fault fault);
// Test names show the fault by name rather than as the enum's bytes.
inline void PrintTo(Fault fault, std::ostream* out) { *out << FaultName(fault); }

class FaultInjector {
public:
    FaultInjector();
    ~FaultInjector();
    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    // Turns the call at this position of the trace (counted from 0) into
    // the fault.  One fault per injector.
    void Arm(std::size_t position, Fault fault);
    bool Fired() const { return fired_; }
    // The calls made so far on the descriptors created while the injector
    // lives, in order.
    const std::vector<Call>& Trace() const { return trace_; }

    // Called by the wrappers.
    bool Tracked(int fd) const;
    void Track(int fd);
    void Untrack(int fd);
    // Records the call; true when it is the one to fail.
    bool Due(Call call);
    Fault Armed() const { return fault_; }

private:
    platform::SocketEntries saved_;
    std::vector<int> tracked_;
    std::vector<Call> trace_;
    std::size_t position_ = static_cast<std::size_t>(-1);
    Fault fault_ = Fault::Reset;
    bool fired_ = false;
};

// The descriptors this process has open now; a case that leaves one more
// behind leaked it.
int OpenDescriptors();

} // namespace orv::test
