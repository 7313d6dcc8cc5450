#pragma once
// The queues of one event loop.  The owner thread posts to a plain local
// queue; other threads post to a locked inbox that the owner moves into the
// local queue when the wake-up descriptor tells it to.  The mailbox outlives
// its loop while other threads still hold it, which is why it owns the
// wake-up descriptor: a late poster then writes to a live descriptor and
// finds the mailbox closed.
#include "platform/Message.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace orv::platform {

// Decides at dispatch time whether a queued notification may still be
// delivered; a look-up that was cancelled after its result was queued says
// no.  Admitting is final: it is asked once per notification.
class DeliveryGate {
public:
    virtual ~DeliveryGate() = default;
    virtual bool admit() = 0;
};

// A notification on its way to a notifier.  Socket-event notifications name
// the watch that produced them so that they can be dropped when the handle
// was closed meanwhile.
struct Envelope {
    std::uint64_t notifierId = 0;
    Message message;
    int watchHandle = -1;
    std::uint64_t watchGeneration = 0;
    std::shared_ptr<DeliveryGate> gate;
};

struct Mailbox {
    Mailbox();
    ~Mailbox();

    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Any thread.  False when the loop or the notifier is gone.
    bool post(Envelope envelope);
    // Any thread: makes the wake-up descriptor readable.
    void wake();

    // Owner thread only.
    void postLocal(Envelope envelope);
    // Called when the wake-up descriptor was readable: consumes the wake-up
    // and appends what other threads posted to the local queue.
    void collectInbox();
    // Keeps the wake-up descriptor readable while local work is left over,
    // so that a foreign loop polling it comes back.
    void keepAwakeIfPending();
    // While held, local posts do not signal: the loop is collecting readiness
    // and dispatches what it queued right afterwards.
    void holdWakeups(bool hold) { wakeupsHeld_ = hold; }
    // While the loop runs itself (run(), runUntil()) it looks at the local
    // queue before every wait, so local posts need not signal; a foreign
    // loop driving processPending() needs the signal and gets it.
    void enterOwnLoop() { ++ownLoopDepth_; }
    void leaveOwnLoop();
    void addNotifier(std::uint64_t id);
    void removeNotifier(std::uint64_t id);
    // Refuses every later post and drops what is queued.
    void close();

    const int wakeDescriptor;
    const std::thread::id owner;
    std::deque<Envelope> local;

private:
    void signal();

    bool localWakePending_ = false;
    bool wakeupsHeld_ = false;
    int ownLoopDepth_ = 0;
    std::mutex mutex_;
    std::deque<Envelope> inbox_;
    std::unordered_set<std::uint64_t> notifiers_;
    bool open_ = true;
};

} // namespace orv::platform
