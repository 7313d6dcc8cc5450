#pragma once
// The asynchronous select of one event loop: watched socket handles are
// registered in the loop's epoll set, and readiness becomes one queued
// notification per event, re-enabled the way the platform we mirror does it.
// Each event is "armed" while it may be reported; reporting disarms it, and
// the socket call that consumes the condition (recv, a refused send, accept)
// arms it again.  The epoll interest follows the armed events, so a
// level-triggered condition nobody asked about cannot make the loop spin.
//
// Interest that grows is applied at once, so that a foreign loop polling the
// loop's descriptor sees the handle; interest that shrinks is applied lazily
// before the next wait, which spares a read-report-recv cycle any epoll_ctl.
#include <cstdint>
#include <memory>
#include <vector>

namespace orv::platform {

struct Mailbox;

class SelectWatcher {
public:
    SelectWatcher(int epollDescriptor, Mailbox& mailbox);
    ~SelectWatcher();

    SelectWatcher(const SelectWatcher&) = delete;
    SelectWatcher& operator=(const SelectWatcher&) = delete;

    // The watcher of the calling thread's loop, or null when the thread has
    // none (looking does not create one).
    static SelectWatcher* ofThisThread();

    // Starts, changes or (with an empty mask) cancels the watch of handle.
    // Returns 0 or the errno value of the failure.
    int request(int handle, std::uint64_t notifierId, unsigned msgId, unsigned mask);
    // The handle is being closed, or its number was just handed out again.
    void forget(int handle);
    // A connect or listen call on the handle succeeded or is in progress.
    void connectStarted(int handle);
    void listenStarted(int handle);
    // The program consumed the condition behind event (one event bit).
    void rearm(int handle, unsigned event);
    // A receive on the handle failed with the error (an errno value) that
    // ended its connection.  The call took the kernel's record of that error,
    // so the close notification reports it from here.
    void connectionLost(int handle, int error);

    // Called by the loop for every epoll event whose tag is a watch tag.
    void onReady(std::uint64_t tag, std::uint32_t events);
    // Applies lazily recorded interest changes; called before every wait.
    void applyInterest();
    // Whether a notification produced by that watch may still be delivered.
    bool isCurrent(int handle, std::uint64_t generation) const;

private:
    struct Watch;

    Watch* find(int handle) const;
    Watch& watchFor(int handle);
    void onConnectDone(Watch& w, std::uint32_t events);
    void onStreamReady(Watch& w, std::uint32_t events);
    void onReadable(Watch& w, std::uint32_t events, bool hangup);
    void onListenerReady(Watch& w, std::uint32_t events);
    void onDatagramReady(Watch& w, std::uint32_t events);
    void report(Watch& w, unsigned event, int wsaError);
    void disarm(Watch& w, unsigned event);
    void markDirty(Watch& w);
    void applyIfGrown(Watch& w);
    void apply(Watch& w);

    int epoll_;
    Mailbox& mailbox_;
    std::vector<std::unique_ptr<Watch>> watches_;
    std::vector<int> dirty_;
    std::uint64_t nextGeneration_ = 1;
};

} // namespace orv::platform
