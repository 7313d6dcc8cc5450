#include "platform/Notifier.h"

#include "platform/EventLoopImpl.h"

#include <atomic>

namespace orv::platform {

namespace {

// Ids are unique in the process, so an address kept after its notifier died
// can never reach a newer notifier.
std::uint64_t nextNotifierId()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

} // namespace

bool NotifierAddress::post(Message message) const
{
    const std::shared_ptr<Mailbox> mailbox = mailbox_.lock();
    if (!mailbox)
        return false;
    Envelope envelope;
    envelope.notifierId = id_;
    envelope.message = std::move(message);
    return mailbox->post(std::move(envelope));
}

Notifier::Notifier(Handler handler) : loop_(EventLoop::current()), id_(nextNotifierId())
{
    loop_.impl_->handlers.emplace(id_, std::make_shared<Handler>(std::move(handler)));
    loop_.impl_->mailbox->addNotifier(id_);
}

Notifier::~Notifier()
{
    // When the thread's loop is already gone (a notifier destroyed by a
    // static destructor after the thread's locals), there is nothing left to
    // unregister from.
    if (threadLoopIfAny() != &loop_)
        return;
    loop_.impl_->mailbox->removeNotifier(id_);
    auto& handlers = loop_.impl_->handlers;
    auto it = handlers.find(id_);
    if (it == handlers.end())
        return;
    // The handler's captures are destroyed after the entry is gone: their
    // destructors may release other notifiers of this loop.
    const std::shared_ptr<Handler> handler = std::move(it->second);
    handlers.erase(it);
}

void Notifier::post(Message message) const
{
    if (threadLoopIfAny() != &loop_)
        return; // the loop is gone, or this is not the owner thread
    Envelope envelope;
    envelope.notifierId = id_;
    envelope.message = std::move(message);
    loop_.impl_->mailbox->postLocal(std::move(envelope));
}

NotifierAddress Notifier::address() const
{
    return NotifierAddress(loop_.mailbox(), id_);
}

} // namespace orv::platform
