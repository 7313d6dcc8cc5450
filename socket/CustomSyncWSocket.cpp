#include "socket/CustomSyncWSocket.h"

#include "platform/EventLoop.h"

#include <thread>

namespace orv {

int TCustomSyncWSocket::RunAndWait(const std::function<void()>& proc, bool& doneFlag)
{
    doneFlag = false;
    if (proc)
        proc();
    return WaitForFlag(doneFlag);
}

// The flag is set by a handler or timer that runs inside PumpMessages, so the
// loop re-reads it after every turn.  The wait yields the processor between
// turns rather than sleeping, as events must be picked up at once.
int TCustomSyncWSocket::WaitForFlag(bool& doneFlag)
{
    using platform::EventLoop;
    WaitDeadline = EventLoop::tickCount() + static_cast<std::uint64_t>(FWaitTimeout > 0 ? FWaitTimeout : 0);
    for (;;) {
        if (doneFlag)
            return 0;
        if (FWaitTimeout > 0 && EventLoop::tickCount() > WaitDeadline)
            return WaitFailed;
        if (EventLoop::current().terminating() || QuitSeen())
            return WaitFailed;
        PumpMessages();
        std::this_thread::yield();
    }
}

} // namespace orv
