#include "platform/EventLoopImpl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace orv::platform {

namespace {

// Epoll tags of the loop's own descriptors; watch tags never take them.
constexpr std::uint64_t wakeTag = ~std::uint64_t{0};
constexpr std::uint64_t timerTag = ~std::uint64_t{0} - 1;

constexpr int epollBatch = 64;
// A year stands in for "no limit" in deadline arithmetic, which would
// overflow the clock with the largest durations.
constexpr std::chrono::milliseconds longestWait = std::chrono::hours(24 * 365);
constexpr int waitForever = -1;
// processUntilIdle gives up after this many passes, so that handlers that
// keep posting to each other cannot hold the thread for ever.
constexpr int idlePassLimit = 100000;

// The loop is created on first use and destroyed with its thread.  The raw
// pointer is trivially destructible, so it can still be read (as null) by
// destructors that run after the owner below.
thread_local EventLoop* threadLoop = nullptr;
thread_local bool threadLoopEnded = false;

struct LoopOwner {
    bool engaged = false;
    ~LoopOwner()
    {
        threadLoopEnded = true;
        delete std::exchange(threadLoop, nullptr);
    }
};
thread_local LoopOwner threadLoopOwner;

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
private:
    F f_;
};

int checked(int rc, const char* what)
{
    if (rc < 0)
        throw std::system_error(errno, std::generic_category(), what);
    return rc;
}

void watchInternal(int epoll, int fd, std::uint64_t tag)
{
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = tag;
    checked(::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev), "epoll_ctl");
}

int toWaitMs(std::chrono::milliseconds timeout)
{
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
}

timespec toTimespec(EventLoop::Clock::time_point t)
{
    const auto ns = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(), 1);
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

} // namespace

EventLoop* threadLoopIfAny()
{
    return threadLoop;
}

SelectWatcher* SelectWatcher::ofThisThread()
{
    return threadLoop ? &threadLoop->selectWatcher() : nullptr;
}

// ---------------------------------------------------------------------------

EventLoop::Impl::Impl()
    : epoll(checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1")),
      timerDescriptor(checked(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), "timerfd_create")),
      mailbox(std::make_shared<Mailbox>()),
      watcher(epoll, *mailbox)
{
    watchInternal(epoll, mailbox->wakeDescriptor, wakeTag);
    watchInternal(epoll, timerDescriptor, timerTag);
}

EventLoop::Impl::~Impl()
{
    mailbox->close();
    handlers.clear();
    timers.clear();
    ::close(timerDescriptor);
    ::close(epoll);
}

bool EventLoop::Impl::collect(int timeoutMs)
{
    watcher.applyInterest();
    ++waits;
    epoll_event events[epollBatch];
    int n = ::epoll_wait(epoll, events, epollBatch, timeoutMs);
    if (n < 0)
        n = 0; // interrupted by a signal: nothing happened
    bool timerExpired = false;
    {
        // Readiness turned into notifications here is dispatched by the
        // caller right away; signalling the wake-up for it would only cost
        // a write now and a read on the next pass.
        mailbox->holdWakeups(true);
        const ScopeExit release([this] { mailbox->holdWakeups(false); });
        for (int i = 0; i < n; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            if (tag == wakeTag) {
                mailbox->collectInbox();
            } else if (tag == timerTag) {
                std::uint64_t expirations = 0;
                [[maybe_unused]] auto ignored = ::read(timerDescriptor, &expirations, sizeof expirations);
                armedDeadline = Clock::time_point::max();
                timerExpired = true;
            } else {
                watcher.onReady(tag, events[i].events);
            }
        }
    }
    const bool timerDue = !schedule.empty() && schedule.begin()->first <= Clock::now();
    if (!timerExpired && !timerDue)
        return false;
    // A timer callback may wait in a nested foreign loop, which must see
    // what was just queued.
    mailbox->keepAwakeIfPending();
    return fireDueTimers();
}

bool EventLoop::Impl::dispatch(std::size_t count, const std::function<bool()>* stopWhen)
{
    bool delivered = false;
    for (std::size_t i = 0; i < count && !mailbox->local.empty(); ++i) {
        if (stopWhen && (*stopWhen)())
            break;
        Envelope envelope = std::move(mailbox->local.front());
        mailbox->local.pop_front();
        delivered = deliver(envelope) || delivered;
    }
    return delivered;
}

bool EventLoop::Impl::deliver(Envelope& envelope)
{
    if (envelope.watchGeneration != 0 && !watcher.isCurrent(envelope.watchHandle, envelope.watchGeneration))
        return false;
    auto it = handlers.find(envelope.notifierId);
    if (it == handlers.end())
        return false;
    if (envelope.gate && !envelope.gate->admit())
        return false;
    // The handler may destroy its own notifier (and the object around it);
    // this copy keeps the callable alive until it returns.
    const std::shared_ptr<Notifier::Handler> handler = it->second;
    (*handler)(envelope.message);
    return true;
}

bool EventLoop::Impl::fireDueTimers()
{
    const ScopeExit rearm([this] { rearmTimer(); });
    const auto now = Clock::now();
    // Only timers due when the pass began fire in it: a repeating timer that
    // is due again at once waits for the next pass.
    std::vector<TimerId> due;
    for (const auto& [deadline, id] : schedule) {
        if (deadline > now)
            break;
        due.push_back(id);
    }
    bool fired = false;
    for (TimerId id : due) {
        auto it = timers.find(id);
        if (it == timers.end() || it->second.deadline > now)
            continue; // stopped or rescheduled by an earlier callback
        Timer& timer = it->second;
        const auto callback = timer.callback;
        schedule.erase({timer.deadline, id});
        if (timer.repeat) {
            timer.deadline += timer.interval;
            if (timer.deadline <= now)
                timer.deadline = now + timer.interval;
            schedule.insert({timer.deadline, id});
        } else {
            timers.erase(it);
        }
        fired = true;
        (*callback)();
    }
    return fired;
}

void EventLoop::Impl::armTimer(Clock::time_point deadline)
{
    itimerspec expiry{};
    if (deadline != Clock::time_point::max())
        expiry.it_value = toTimespec(deadline);
    ::timerfd_settime(timerDescriptor, TFD_TIMER_ABSTIME, &expiry, nullptr);
    armedDeadline = deadline;
}

void EventLoop::Impl::rearmTimer()
{
    const auto earliest = schedule.empty() ? Clock::time_point::max() : schedule.begin()->first;
    if (earliest != armedDeadline)
        armTimer(earliest);
}

void EventLoop::Impl::finishPass()
{
    watcher.applyInterest();
    mailbox->keepAwakeIfPending();
}

// ---------------------------------------------------------------------------

EventLoop& EventLoop::current()
{
    if (!threadLoop) {
        threadLoop = new EventLoop();
        // A loop asked for while the thread is already ending (by a static
        // destructor, say) has no owner left to free it and lives on until
        // the process ends.
        if (!threadLoopEnded)
            threadLoopOwner.engaged = true;
    }
    return *threadLoop;
}

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() = default;

int EventLoop::descriptor() const
{
    return impl_->epoll;
}

bool EventLoop::processPending()
{
    return waitAndProcess(std::chrono::milliseconds(0));
}

bool EventLoop::processUntilIdle()
{
    for (int pass = 0; pass < idlePassLimit; ++pass) {
        if (!processPending() && impl_->mailbox->local.empty())
            break;
    }
    return terminating();
}

void EventLoop::run()
{
    impl_->mailbox->enterOwnLoop();
    const ScopeExit leave([this] { impl_->mailbox->leaveOwnLoop(); });
    while (!impl_->quitRequested.load()) {
        const ScopeExit finish([this] { impl_->finishPass(); });
        const int timeout = impl_->mailbox->local.empty() ? waitForever : 0;
        impl_->collect(timeout);
        impl_->dispatch(impl_->mailbox->local.size(), nullptr);
    }
    impl_->quitRequested = false;
}

bool EventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + std::min(timeout, longestWait);
    impl_->mailbox->enterOwnLoop();
    const ScopeExit leave([this] { impl_->mailbox->leaveOwnLoop(); });
    while (!done()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const ScopeExit finish([this] { impl_->finishPass(); });
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        const int wait = impl_->mailbox->local.empty() ? toWaitMs(remaining) : 0;
        impl_->collect(wait);
        impl_->dispatch(impl_->mailbox->local.size(), &done);
    }
    return true;
}

bool EventLoop::waitAndProcess(std::chrono::milliseconds timeout)
{
    const ScopeExit finish([this] { impl_->finishPass(); });
    const int wait = impl_->mailbox->local.empty() ? toWaitMs(timeout) : 0;
    const bool fired = impl_->collect(wait);
    // Only what is queued now is dispatched, so a handler that keeps posting
    // cannot hold this call for ever.
    const bool delivered = impl_->dispatch(impl_->mailbox->local.size(), nullptr);
    return fired || delivered;
}

void EventLoop::quit()
{
    impl_->quitRequested = true;
    impl_->mailbox->wake();
}

bool EventLoop::terminating() const
{
    return impl_->quitRequested.load();
}

EventLoop::TimerId EventLoop::startTimer(std::chrono::milliseconds interval, bool repeat,
                                         std::function<void()> callback)
{
    interval = std::clamp(interval, std::chrono::milliseconds(0), longestWait);
    // A repeating timer of no interval would keep the thread busy for ever.
    if (repeat)
        interval = std::max(interval, std::chrono::milliseconds(1));
    const TimerId id = impl_->nextTimer++;
    const auto deadline = Clock::now() + interval;
    impl_->timers.emplace(id, Impl::Timer{deadline, interval, repeat,
                                          std::make_shared<std::function<void()>>(std::move(callback))});
    impl_->schedule.insert({deadline, id});
    if (deadline < impl_->armedDeadline)
        impl_->armTimer(deadline);
    return id;
}

void EventLoop::stopTimer(TimerId id)
{
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end())
        return;
    impl_->schedule.erase({it->second.deadline, id});
    impl_->timers.erase(it);
}

std::uint64_t EventLoop::tickCount()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

std::uint64_t EventLoop::waitCount() const
{
    return impl_->waits;
}

SelectWatcher& EventLoop::selectWatcher()
{
    return impl_->watcher;
}

const std::shared_ptr<Mailbox>& EventLoop::mailbox() const
{
    return impl_->mailbox;
}

} // namespace orv::platform
