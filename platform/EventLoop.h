#pragma once
// The per-thread event loop.  Every thread that creates sockets owns one
// (EventLoop::current() makes it on first use).  It queues private
// notifications for the notifiers of that thread, watches socket handles for
// the asynchronous select of SocketApi, and runs timers.
//
// The loop can run itself (run(), runUntil()) or be driven by another
// toolkit's main loop: descriptor() becomes readable whenever work is pending,
// and processPending() then does that work without blocking.
#include "platform/Message.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace orv::platform {

class Notifier;
class SelectWatcher;
struct Mailbox;

class EventLoop {
public:
    using TimerId = std::uint64_t;
    using Clock = std::chrono::steady_clock;

    // The loop of the calling thread, created on first use and destroyed when
    // the thread ends.
    static EventLoop& current();

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    // Readable while anything is pending: a queued notification, a due timer
    // or a watched handle with news.  For integration into a foreign loop.
    int descriptor() const;

    // Processes what is pending once, without blocking: collects handle
    // readiness and due timers, then dispatches the notifications that were
    // queued at that point.  Returns true when anything was dispatched.  A
    // quit request met here is kept for the enclosing run() and makes
    // terminating() true.
    bool processPending();

    // Dispatches queued notifications until none is left, also those posted
    // meanwhile.  Returns true when a quit request is pending; the request is
    // not consumed.
    bool processUntilIdle();

    // Runs until quit() is called; the quit request is consumed on return.
    void run();

    // Runs until done() returns true or the timeout passes; returns done().
    // The check is made after every dispatch.  Nested calls are allowed.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Blocks for at most timeout waiting for work, then processes it.
    bool waitAndProcess(std::chrono::milliseconds timeout);

    void quit();
    bool terminating() const;

    // Timers fire from the loop, on this thread.  A one-shot timer forgets
    // itself before its callback runs; stopping an unknown id does nothing.
    TimerId startTimer(std::chrono::milliseconds interval, bool repeat, std::function<void()> callback);
    void stopTimer(TimerId id);

    // Milliseconds since an arbitrary start, monotonic.
    static std::uint64_t tickCount();

    // How many times the loop has looked for work, blocking or not.  A
    // waiter that polls instead of sleeping until something happens makes
    // this climb by the thousand, which is how tests tell the two apart.
    std::uint64_t waitCount() const;

    // Internal collaborators.
    SelectWatcher& selectWatcher();
    const std::shared_ptr<Mailbox>& mailbox() const;

private:
    friend class Notifier;
    EventLoop();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orv::platform
