#pragma once
// A notifier is an object's own endpoint on its thread's event loop: posted
// notifications are delivered to its handler later, in order, on that thread.
// Once the notifier is destroyed, notifications still queued for it are
// dropped.  An object may destroy itself (and with it its notifier) from
// inside its own handler: the loop keeps the handler alive until it returns
// and touches nothing of the object afterwards.
#include "platform/Message.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace orv::platform {

class EventLoop;
struct Mailbox;

// A thread-safe way to post to a notifier from any thread, for example from
// a look-up thread.  Posting to a notifier that is gone does nothing.
class NotifierAddress {
public:
    NotifierAddress() = default;
    NotifierAddress(std::weak_ptr<Mailbox> mailbox, std::uint64_t id) : mailbox_(std::move(mailbox)), id_(id) {}
    bool post(Message message) const;
    std::uint64_t id() const { return id_; }
private:
    std::weak_ptr<Mailbox> mailbox_;
    std::uint64_t id_ = 0;
};

class Notifier {
public:
    using Handler = std::function<void(const Message&)>;

    // Registers with the calling thread's loop.
    explicit Notifier(Handler handler);
    ~Notifier();

    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Owner thread only.
    void post(Message message) const;
    NotifierAddress address() const;
    std::uint64_t id() const { return id_; }
    EventLoop& loop() const { return loop_; }

private:
    EventLoop& loop_;
    std::uint64_t id_;
};

} // namespace orv::platform
