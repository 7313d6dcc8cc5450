#include "platform/Mailbox.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/eventfd.h>
#include <unistd.h>

namespace orv::platform {

namespace {

int makeWakeDescriptor()
{
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("eventfd failed: ") + std::strerror(errno));
    return fd;
}

} // namespace

Mailbox::Mailbox() : wakeDescriptor(makeWakeDescriptor()), owner(std::this_thread::get_id()) {}

Mailbox::~Mailbox()
{
    ::close(wakeDescriptor);
}

bool Mailbox::post(Envelope envelope)
{
    const bool fromOwner = std::this_thread::get_id() == owner;
    bool firstInInbox = false;
    {
        std::lock_guard lock(mutex_);
        if (!open_ || !notifiers_.contains(envelope.notifierId))
            return false;
        if (!fromOwner) {
            firstInInbox = inbox_.empty();
            inbox_.push_back(std::move(envelope));
        }
    }
    // The owner's own posts keep their order with its other local posts.
    if (fromOwner)
        postLocal(std::move(envelope));
    else if (firstInInbox)
        signal();
    return true;
}

void Mailbox::wake()
{
    signal();
}

void Mailbox::postLocal(Envelope envelope)
{
    local.push_back(std::move(envelope));
    if (!localWakePending_ && !wakeupsHeld_ && ownLoopDepth_ == 0) {
        signal();
        localWakePending_ = true;
    }
}

void Mailbox::collectInbox()
{
    // The wake-up is consumed before the inbox is taken: a post that lands
    // after the take signals again, so nothing waits unseen.
    localWakePending_ = false;
    std::uint64_t count = 0;
    while (::read(wakeDescriptor, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    while (!inbox_.empty()) {
        local.push_back(std::move(inbox_.front()));
        inbox_.pop_front();
    }
}

void Mailbox::leaveOwnLoop()
{
    --ownLoopDepth_;
    keepAwakeIfPending();
}

void Mailbox::keepAwakeIfPending()
{
    if (!local.empty() && !localWakePending_ && ownLoopDepth_ == 0) {
        signal();
        localWakePending_ = true;
    }
}

void Mailbox::addNotifier(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    notifiers_.insert(id);
}

void Mailbox::removeNotifier(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    notifiers_.erase(id);
}

void Mailbox::close()
{
    std::deque<Envelope> dropped;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        notifiers_.clear();
        dropped.swap(inbox_);
    }
    // Payloads are released outside the lock and outside the queue: their
    // destructors may post.
    dropped.clear();
    std::deque<Envelope> leftovers;
    leftovers.swap(local);
}

void Mailbox::signal()
{
    const std::uint64_t one = 1;
    // The only failure left for a non-blocking eventfd is a full counter,
    // which is readable anyway.
    while (::write(wakeDescriptor, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace orv::platform
