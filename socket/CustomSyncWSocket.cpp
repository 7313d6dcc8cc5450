#include "socket/CustomSyncWSocket.h"

#include "platform/EventLoop.h"

#include <algorithm>

namespace orv {

namespace {

// The longest the wait sleeps without looking at the flag and the clock: a
// flag that no event of this thread sets is still seen after this long.
constexpr std::uint64_t longestSleepMs = 100;

} // namespace

int TCustomSyncWSocket::RunAndWait(const std::function<void()>& proc, bool& doneFlag)
{
    doneFlag = false;
    if (proc)
        proc();
    return WaitForFlag(doneFlag);
}

// The flag is set by a handler or timer, and those run only inside the
// thread's loop: between two looks at the flag the wait sleeps until the loop
// has something to do, or until the deadline.
int TCustomSyncWSocket::WaitForFlag(bool& doneFlag)
{
    using platform::EventLoop;
    const SessionToken token = CurrentSession();
    WaitDeadline = EventLoop::tickCount() + static_cast<std::uint64_t>(FWaitTimeout > 0 ? FWaitTimeout : 0);
    for (;;) {
        if (doneFlag)
            return 0;
        // A handler may destroy the socket while it waits.
        if (!token.Alive())
            return WaitFailed;
        const std::uint64_t now = EventLoop::tickCount();
        if (FWaitTimeout > 0 && now > WaitDeadline)
            return WaitFailed;
        if (EventLoop::current().terminating() || QuitSeen())
            return WaitFailed;
        const std::uint64_t sleep = FWaitTimeout > 0 ? std::min(WaitDeadline - now + 1, longestSleepMs) : longestSleepMs;
        WaitForMessages(std::chrono::milliseconds(sleep));
    }
}

} // namespace orv
