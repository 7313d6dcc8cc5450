// Asynchronous host look-ups: the blocking look-up runs on a small pool of
// worker threads and its completion is queued to the notifier's loop.  A
// request can be cancelled until the moment its completion is dispatched.
#include "platform/EventLoop.h"
#include "platform/HostLookup.h"
#include "platform/Mailbox.h"
#include "platform/Notifier.h"
#include "platform/SocketApi.h"
#include "platform/WinsockErrors.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace orv::platform {

namespace {

// Workers are detached and the pool is never destroyed, so a look-up still
// running when the process exits finds its pool intact.
class LookupPool {
public:
    using Job = std::function<void()>;

    static LookupPool& instance()
    {
        static LookupPool* pool = new LookupPool;
        return *pool;
    }

    // False when not even one worker could be started.
    bool submit(Job job)
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && workers_ < maxWorkers && !startWorker() && workers_ == 0) {
            jobs_.pop_back();
            return false;
        }
        wake_.notify_one();
        return true;
    }

private:
    static constexpr std::size_t maxWorkers = 4;
    static constexpr auto idleLifetime = std::chrono::seconds(5);

    bool startWorker()
    {
        try {
            std::thread([this] { work(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        ++workers_;
        return true;
    }

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool hasJob = wake_.wait_for(lock, idleLifetime, [this] { return !jobs_.empty(); });
            --idle_;
            if (!hasJob) {
                --workers_;
                return;
            }
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::size_t idle_ = 0;
    std::size_t workers_ = 0;
};

class LookupRequest;

// Pending requests by handle, for cancellation.  Never destroyed, like the
// pool, because requests end on worker threads.
class LookupRegistry {
public:
    static LookupRegistry& instance()
    {
        static LookupRegistry* registry = new LookupRegistry;
        return *registry;
    }

    std::shared_ptr<LookupRequest> create();
    std::shared_ptr<LookupRequest> find(ws::LookupHandle handle)
    {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(handle);
        return it == requests_.end() ? nullptr : it->second.lock();
    }
    void remove(ws::LookupHandle handle)
    {
        std::lock_guard lock(mutex_);
        requests_.erase(handle);
    }

private:
    std::mutex mutex_;
    std::unordered_map<ws::LookupHandle, std::weak_ptr<LookupRequest>> requests_;
    ws::LookupHandle next_ = 0;
};

// One request.  It lives while its worker job or its queued completion does;
// the queued completion asks it at dispatch time whether it still counts.
class LookupRequest : public DeliveryGate {
public:
    explicit LookupRequest(ws::LookupHandle handle) : handle_(handle) {}
    ~LookupRequest() override { LookupRegistry::instance().remove(handle_); }

    ws::LookupHandle handle() const { return handle_; }
    bool cancelled() const { return phase_.load() == Phase::Cancelled; }

    bool admit() override { return settle(Phase::Delivered); }
    bool cancel() { return settle(Phase::Cancelled); }

private:
    enum class Phase { Pending, Delivered, Cancelled };

    // A request settles once: delivered or cancelled, whichever comes first.
    bool settle(Phase outcome)
    {
        Phase expected = Phase::Pending;
        return phase_.compare_exchange_strong(expected, outcome);
    }

    const ws::LookupHandle handle_;
    std::atomic<Phase> phase_{Phase::Pending};
};

std::shared_ptr<LookupRequest> LookupRegistry::create()
{
    std::lock_guard lock(mutex_);
    auto request = std::make_shared<LookupRequest>(++next_);
    requests_.emplace(request->handle(), request);
    return request;
}

// Where a completion goes: the notifier's loop, held weakly so that a loop
// that ended meanwhile is simply not found.
struct Destination {
    std::weak_ptr<Mailbox> mailbox;
    std::uint64_t notifierId = 0;
    unsigned msgId = 0;
};

void complete(const std::shared_ptr<LookupRequest>& request, const Destination& to, LookupResult result)
{
    const std::shared_ptr<Mailbox> mailbox = to.mailbox.lock();
    if (!mailbox || request->cancelled())
        return;
    Envelope envelope;
    envelope.notifierId = to.notifierId;
    envelope.message.id = to.msgId;
    envelope.message.wParam = request->handle();
    envelope.message.lParam = makeSelectReply(0, static_cast<unsigned>(result.error));
    // Receivers always find an entry, an empty one when the look-up failed.
    envelope.message.payload = std::make_shared<const HostEntry>(result.entry.value_or(HostEntry{}));
    envelope.gate = request;
    mailbox->post(std::move(envelope));
}

template <class Lookup>
ws::LookupHandle start(const Notifier& notifier, unsigned msgId, Lookup lookup)
{
    // The entry points are taken here, on the owner thread; the worker only
    // uses these copies.
    const ResolverCalls calls = resolverCallsFromTable();
    const Destination to{notifier.loop().mailbox(), notifier.id(), msgId};
    std::shared_ptr<LookupRequest> request = LookupRegistry::instance().create();
    const ws::LookupHandle handle = request->handle();
    const bool started = LookupPool::instance().submit([request, calls, to, lookup] {
        if (!request->cancelled())
            complete(request, to, lookup(calls));
    });
    if (!started) {
        setLastError(wsaENOBUFS);
        return 0;
    }
    return handle;
}

} // namespace

namespace ws {

LookupHandle asyncGetHostByName(const Notifier& notifier, unsigned msgId, const std::string& name)
{
    return start(notifier, msgId, [name](const ResolverCalls& calls) { return lookupHostByName(name, calls); });
}

LookupHandle asyncGetHostByAddr(const Notifier& notifier, unsigned msgId, std::uint32_t address)
{
    return start(notifier, msgId, [address](const ResolverCalls& calls) { return lookupHostByAddr(address, calls); });
}

int cancelAsyncRequest(LookupHandle request)
{
    const std::shared_ptr<LookupRequest> pending = LookupRegistry::instance().find(request);
    if (!pending || !pending->cancel()) {
        setLastError(wsaEINVAL);
        return -1;
    }
    return 0;
}

} // namespace ws
} // namespace orv::platform
