/*
 * Both functions run the calling thread's EventLoop through runUntil; pumpFor's condition never
 * holds, so it runs the full duration.
 */
#include "support/LoopDriver.h"

#include "platform/EventLoop.h"

namespace orv::test {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return platform::EventLoop::current().runUntil(done, timeout);
}

void pumpFor(std::chrono::milliseconds duration)
{
    platform::EventLoop::current().runUntil([] { return false; }, duration);
}

} // namespace orv::test
