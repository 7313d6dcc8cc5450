#pragma once
// Drives the calling thread's event loop until a condition holds, with a
// watchdog so that a missing event fails the test instead of hanging it.
#include <chrono>
#include <functional>

namespace orv::test {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds defaultWait = 5s;

// Runs the loop until done() is true or the timeout passes; returns done().
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = defaultWait);

// Runs the loop for a while, for checks that something does NOT happen.
void pumpFor(std::chrono::milliseconds duration);

} // namespace orv::test
