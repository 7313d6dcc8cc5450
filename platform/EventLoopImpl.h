#pragma once
// The inside of EventLoop, shared with Notifier, which registers its handler
// here.  Everything in it belongs to the loop's thread except the mailbox's
// inbox and the quit flag.
#include "platform/EventLoop.h"
#include "platform/Mailbox.h"
#include "platform/Notifier.h"
#include "platform/SelectWatcher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

namespace orv::platform {

// The calling thread's loop if it has one; never creates it, and is null
// again once the thread's loop was destroyed at thread exit.
EventLoop* threadLoopIfAny();

struct EventLoop::Impl {
    Impl();
    ~Impl();

    struct Timer {
        Clock::time_point deadline;
        Clock::duration interval;
        bool repeat = false;
        std::shared_ptr<std::function<void()>> callback;
    };

    const int epoll;
    const int timerDescriptor;
    std::shared_ptr<Mailbox> mailbox;
    SelectWatcher watcher;
    std::unordered_map<std::uint64_t, std::shared_ptr<Notifier::Handler>> handlers;
    std::atomic<bool> quitRequested{false};

    std::map<TimerId, Timer> timers;
    std::set<std::pair<Clock::time_point, TimerId>> schedule;
    TimerId nextTimer = 1;
    // The deadline the timer descriptor is set to; max() when disarmed.
    Clock::time_point armedDeadline = Clock::time_point::max();
    std::uint64_t waits = 0;

    bool collect(int timeoutMs);
    bool dispatch(std::size_t count, const std::function<bool()>* stopWhen);
    bool deliver(Envelope& envelope);
    bool fireDueTimers();
    void armTimer(Clock::time_point deadline);
    void rearmTimer();
    void finishPass();
};

} // namespace orv::platform
