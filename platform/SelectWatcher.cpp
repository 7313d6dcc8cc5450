#include "platform/SelectWatcher.h"

#include "platform/Mailbox.h"
#include "platform/SocketApi.h"
#include "platform/WinsockErrors.h"

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace orv::platform {

namespace {

constexpr unsigned allEvents = fdRead | fdWrite | fdOob | fdAccept | fdConnect | fdClose;

// What a watched handle is doing decides which epoll conditions mean what.
// An unconnected stream socket is not registered at all: epoll reports a
// hang-up for it before any connection was tried.
enum class Mode { Idle, Connecting, Connected, Listening, Datagram, Failed };

std::uint64_t tagOf(int handle, std::uint64_t generation)
{
    return (generation << 32) | static_cast<std::uint32_t>(handle);
}

int pendingSocketError(int handle)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

bool hasPeer(int handle)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    return ::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

int readableNow(int handle)
{
    int count = 0;
    return ::ioctl(handle, FIONREAD, &count) == 0 ? count : 0;
}

Mode classifyTcpState(int state)
{
    switch (state) {
    case TCP_SYN_SENT:
    case TCP_SYN_RECV: return Mode::Connecting;
    case TCP_LISTEN: return Mode::Listening;
    case TCP_CLOSE: return Mode::Idle;
    default: return Mode::Connected;
    }
}

Mode classify(int handle, int type)
{
    if (type != SOCK_STREAM)
        return Mode::Datagram;
    int listening = 0;
    socklen_t len = sizeof listening;
    if (::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening)
        return Mode::Listening;
    tcp_info info{};
    len = sizeof info;
    if (::getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &len) == 0)
        return classifyTcpState(info.tcpi_state);
    return hasPeer(handle) ? Mode::Connected : Mode::Idle;
}

} // namespace

struct SelectWatcher::Watch {
    int handle = -1;
    std::uint64_t generation = 0;
    std::uint64_t notifierId = 0;
    unsigned msgId = 0;
    unsigned mask = 0;
    unsigned armed = 0;
    Mode mode = Mode::Idle;
    // Set after a hang-up or error round left events armed: epoll reports
    // those conditions whatever the interest, so the handle leaves the set
    // until the program re-arms something.
    bool parked = false;
    // The error that ended the connection, once a receive has consumed it.
    int lostError = 0;
    bool registered = false;
    bool dirty = false;
    std::uint32_t applied = 0;

    std::uint32_t desiredInterest() const
    {
        if (mask == 0 || parked)
            return 0;
        switch (mode) {
        case Mode::Connecting: return EPOLLOUT;
        case Mode::Listening: return (armed & fdAccept) ? std::uint32_t{EPOLLIN} : 0;
        case Mode::Connected:
        case Mode::Datagram: {
            std::uint32_t want = 0;
            if (armed & fdRead)
                want |= EPOLLIN;
            if (armed & fdWrite)
                want |= EPOLLOUT;
            if (armed & fdOob)
                want |= EPOLLPRI;
            // The peer's FIN is asked for with reads too: it tells the end
            // of the stream apart from data.
            if ((armed & (fdClose | fdRead)) && mode == Mode::Connected)
                want |= EPOLLRDHUP;
            return want;
        }
        default: return 0;
        }
    }
};

SelectWatcher::SelectWatcher(int epollDescriptor, Mailbox& mailbox) : epoll_(epollDescriptor), mailbox_(mailbox) {}

SelectWatcher::~SelectWatcher() = default;

int SelectWatcher::request(int handle, std::uint64_t notifierId, unsigned msgId, unsigned mask)
{
    int type = 0;
    socklen_t len = sizeof type;
    if (handle < 0 || ::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
        return handle < 0 ? EBADF : errno;
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;

    Watch& w = watchFor(handle);
    w.notifierId = notifierId;
    w.msgId = msgId;
    w.mask = mask & allEvents;
    w.parked = false;
    if (w.mode == Mode::Idle)
        w.mode = classify(handle, type);
    // A new request arms every requested event afresh, so conditions that
    // already hold are reported again; a connection that is already made is
    // not announced a second time.
    const bool connectPending = w.mode == Mode::Idle || w.mode == Mode::Connecting;
    w.armed = connectPending ? w.mask : (w.mask & ~static_cast<unsigned>(fdConnect));
    apply(w);
    return 0;
}

void SelectWatcher::forget(int handle)
{
    Watch* w = find(handle);
    if (!w)
        return;
    if (w->registered)
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, handle, nullptr);
    watches_[static_cast<std::size_t>(handle)].reset();
}

void SelectWatcher::connectStarted(int handle)
{
    Watch* w = find(handle);
    if (!w || (w->mode != Mode::Idle && w->mode != Mode::Failed))
        return;
    w->mode = Mode::Connecting;
    w->parked = false;
    applyIfGrown(*w);
}

void SelectWatcher::listenStarted(int handle)
{
    Watch* w = find(handle);
    if (!w || w->mode != Mode::Idle)
        return;
    w->mode = Mode::Listening;
    applyIfGrown(*w);
}

void SelectWatcher::rearm(int handle, unsigned event)
{
    Watch* w = find(handle);
    if (!w || !(w->mask & event))
        return;
    if ((w->armed & event) && !w->parked)
        return;
    w->armed |= event;
    w->parked = false;
    applyIfGrown(*w);
}

void SelectWatcher::connectionLost(int handle, int error)
{
    if (Watch* w = find(handle))
        w->lostError = error;
}

void SelectWatcher::onReady(std::uint64_t tag, std::uint32_t events)
{
    const int handle = static_cast<int>(static_cast<std::uint32_t>(tag));
    Watch* w = find(handle);
    if (!w || tagOf(handle, w->generation) != tag)
        return;
    switch (w->mode) {
    case Mode::Connecting:
        if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
            onConnectDone(*w, events);
        break;
    case Mode::Connected: onStreamReady(*w, events); break;
    case Mode::Listening: onListenerReady(*w, events); break;
    case Mode::Datagram: onDatagramReady(*w, events); break;
    default: break;
    }
    if ((events & (EPOLLERR | EPOLLHUP)) && w->desiredInterest() != 0) {
        w->parked = true;
        markDirty(*w);
    }
}

void SelectWatcher::applyInterest()
{
    for (int handle : dirty_) {
        Watch* w = find(handle);
        if (w && w->dirty) {
            w->dirty = false;
            apply(*w);
        }
    }
    dirty_.clear();
}

bool SelectWatcher::isCurrent(int handle, std::uint64_t generation) const
{
    const Watch* w = find(handle);
    return w && w->generation == generation;
}

SelectWatcher::Watch* SelectWatcher::find(int handle) const
{
    if (handle < 0 || static_cast<std::size_t>(handle) >= watches_.size())
        return nullptr;
    return watches_[static_cast<std::size_t>(handle)].get();
}

SelectWatcher::Watch& SelectWatcher::watchFor(int handle)
{
    if (Watch* w = find(handle))
        return *w;
    const auto index = static_cast<std::size_t>(handle);
    if (index >= watches_.size())
        watches_.resize(index + 1);
    watches_[index] = std::make_unique<Watch>();
    Watch& w = *watches_[index];
    w.handle = handle;
    w.generation = nextGeneration_++;
    return w;
}

void SelectWatcher::onConnectDone(Watch& w, std::uint32_t events)
{
    int err = pendingSocketError(w.handle);
    // A hang-up without a recorded error still means no connection was made.
    if (err == 0 && (events & (EPOLLERR | EPOLLHUP)) && !hasPeer(w.handle))
        err = ENOTCONN;
    // Bytes already received prove that the connection was made and the
    // peer reset it after sending them: they are delivered, and the reset is
    // reported as the close.
    if (err != 0 && readableNow(w.handle) > 0) {
        w.lostError = err;
        err = 0;
    }
    w.mode = err ? Mode::Failed : Mode::Connected;
    if (w.armed & fdConnect)
        report(w, fdConnect, winsockErrorFromErrno(err));
    if (err) {
        w.armed = 0;
        markDirty(w);
        return;
    }
    onStreamReady(w, events);
}

void SelectWatcher::onStreamReady(Watch& w, std::uint32_t events)
{
    const bool hangup = events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
    if ((events & EPOLLIN) && (w.armed & fdRead))
        onReadable(w, events, hangup);
    if ((events & EPOLLPRI) && (w.armed & fdOob))
        report(w, fdOob, 0);
    if ((events & EPOLLOUT) && (w.armed & fdWrite))
        report(w, fdWrite, 0);
    if (hangup && (w.armed & fdClose)) {
        int err = (events & (EPOLLERR | EPOLLHUP)) ? pendingSocketError(w.handle) : 0;
        // A reset that a receive reported first is still a reset here, not
        // an orderly end of the stream.
        if (err == 0)
            err = w.lostError;
        report(w, fdClose, winsockErrorFromErrno(err));
    }
}

void SelectWatcher::onReadable(Watch& w, std::uint32_t events, bool hangup)
{
    // After the peer's FIN the handle stays readable for ever; that end of
    // stream is the close notification's business, not a read.  Without a
    // close request, an error is still handed out as a read so that recv
    // can report it.
    const bool errorForRecv = (events & EPOLLERR) && !(w.armed & fdClose);
    if (!hangup || errorForRecv || readableNow(w.handle) > 0)
        report(w, fdRead, 0);
    else
        disarm(w, fdRead);
}

void SelectWatcher::onListenerReady(Watch& w, std::uint32_t events)
{
    if ((events & EPOLLIN) && (w.armed & fdAccept))
        report(w, fdAccept, 0);
}

void SelectWatcher::onDatagramReady(Watch& w, std::uint32_t events)
{
    // A datagram error (an ICMP refusal) surfaces through the next recv.
    if ((events & (EPOLLIN | EPOLLERR)) && (w.armed & fdRead))
        report(w, fdRead, 0);
    if ((events & EPOLLOUT) && (w.armed & fdWrite))
        report(w, fdWrite, 0);
}

void SelectWatcher::report(Watch& w, unsigned event, int wsaError)
{
    disarm(w, event);
    Envelope envelope;
    envelope.notifierId = w.notifierId;
    envelope.message.id = w.msgId;
    envelope.message.wParam = static_cast<std::uintptr_t>(w.handle);
    envelope.message.lParam = makeSelectReply(event, static_cast<unsigned>(wsaError));
    envelope.watchHandle = w.handle;
    envelope.watchGeneration = w.generation;
    mailbox_.postLocal(std::move(envelope));
}

void SelectWatcher::disarm(Watch& w, unsigned event)
{
    w.armed &= ~event;
    markDirty(w);
}

void SelectWatcher::markDirty(Watch& w)
{
    if (!w.dirty) {
        w.dirty = true;
        dirty_.push_back(w.handle);
    }
}

void SelectWatcher::applyIfGrown(Watch& w)
{
    const std::uint32_t want = w.desiredInterest();
    if (want & ~w.applied)
        apply(w);
    else if (want != w.applied)
        markDirty(w);
}

void SelectWatcher::apply(Watch& w)
{
    const std::uint32_t want = w.desiredInterest();
    if (want == w.applied && w.registered == (want != 0))
        return;
    if (want == 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, w.handle, nullptr);
        w.registered = false;
        w.applied = 0;
        return;
    }
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = tagOf(w.handle, w.generation);
    int rc = ::epoll_ctl(epoll_, w.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, w.handle, &ev);
    // The handle may have been closed and reopened behind our back (the
    // kernel then dropped the old registration) or registered already.
    if (rc != 0 && errno == ENOENT)
        rc = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, w.handle, &ev);
    else if (rc != 0 && errno == EEXIST)
        rc = ::epoll_ctl(epoll_, EPOLL_CTL_MOD, w.handle, &ev);
    w.registered = rc == 0;
    w.applied = rc == 0 ? want : 0;
}

} // namespace orv::platform
