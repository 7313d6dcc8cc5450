// The ident responder: a listener that answers every caller with one fixed
// line and hangs up.  The query itself is never looked at.
#include "irc/AmbrelOptions.h"

#include "irc/AmbrelCommon.h"
#include "irc/ambrel.h"

#include <algorithm>

namespace orv {

namespace {

// Callers that do not read a reply too large for the network to take at
// once are kept at most this many; the oldest goes when another comes.
constexpr std::size_t maxCallsInProgress = 16;

// Bounds the reading of what a caller sent before we hang up.
constexpr int drainReads = 8;
constexpr int drainBlock = 512;

// Marks a socket as running one of its notifications for as long as the
// scope lasts.  The list outlives the responder, so that leaving the scope
// is safe after a handler destroyed the engine.
class RunningScope {
public:
    RunningScope(std::shared_ptr<std::vector<TCustomWSocket*>> running, TCustomWSocket* socket)
        : FRunning(std::move(running))
    {
        FRunning->push_back(socket);
    }
    ~RunningScope() { FRunning->pop_back(); }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    std::shared_ptr<std::vector<TCustomWSocket*>> FRunning;
};

// A query that arrived and was never read would make the system answer our
// close with a reset, which throws away the part of the reply the network
// has not delivered yet.  Reading it first lets the close be an orderly one.
void DrainQuery(TAmbrelSocket& caller)
{
    char scratch[drainBlock];
    for (int i = 0; i < drainReads && caller.State() == wsConnected; ++i)
        if (caller.Receive(scratch, sizeof scratch) <= 0)
            return;
}

void HangUp(TAmbrelSocket& caller)
{
    caller.OnDataSent = nullptr;
    caller.OnSessionClosed = nullptr;
    DrainQuery(caller);
    caller.Close();
}

} // namespace

std::string TAuthOptions::ReplyLine() const
{
    if (Enabled)
        return "6667, 113 : USERID : " + System + " : " + Ident + "\r\n";
    return "6667, 113 : ERROR : NO-USER\r\n";
}

void TAuthOptions::Start()
{
    Stop();
    FListener = std::make_unique<TAmbrelSocket>();
    FListener->OnSessionAvailable = [this](TCustomWSocket*, std::uint16_t) { CallerArrived(); };
    try {
        FListener->SetAddr(ListenAddr);
        FListener->SetPort(ListenPort);
        FListener->SetProto("tcp");
        FListener->Listen();
        if (FListener->State() == wsListening)
            return;
    } catch (const std::exception&) {
    }
    Dispose(std::move(FListener));
}

void TAuthOptions::Stop()
{
    if (FListener)
        Dispose(std::move(FListener));
    auto callers = std::move(FWriting);
    for (auto& caller : callers)
        Dispose(std::move(caller));
    auto finished = std::move(FFinished);
    for (auto& caller : finished)
        Dispose(std::move(caller));
}

// A socket is never destroyed under one of its own notifications.  Outside
// Stop one that runs is kept for later; Stop, which may be the engine's
// destruction, has it released once the notification has returned.
void TAuthOptions::Dispose(std::unique_ptr<TAmbrelSocket> socket)
{
    socket->OnSessionAvailable = nullptr;
    socket->OnDataSent = nullptr;
    socket->OnSessionClosed = nullptr;
    socket->OnError = nullptr;
    if (!Running(socket.get()))
        return;
    if (socket->Notifier())
        socket.release()->PostRelease();
}

bool TAuthOptions::Running(const TCustomWSocket* socket) const
{
    return std::find(FRunning->begin(), FRunning->end(), socket) != FRunning->end();
}

void TAuthOptions::ForgetFinished()
{
    std::erase_if(FFinished, [this](const auto& caller) { return !Running(caller.get()); });
}

// One caller, answered completely before the next notification.  The line
// is tiny and a fresh connection takes it whole; should it not, the caller
// is kept until the network has taken the rest, without holding up anyone.
void TAuthOptions::CallerArrived()
{
    const RunningScope scope(FRunning, FListener.get());
    ForgetFinished();
    std::unique_ptr<TAmbrelSocket> caller = AcceptCaller();
    if (!caller)
        return;
    caller->SendText(ReplyLine());
    if (caller->State() == wsConnected && caller->BufferedSendBytes() > 0) {
        KeepWriting(std::move(caller));
        return;
    }
    HangUp(*caller);
    caller.reset();
    Fire(FOwner->SocketAuth, this);
}

// A failure to take the connection ends this call only: the listener stays
// and answers the next caller.
std::unique_ptr<TAmbrelSocket> TAuthOptions::AcceptCaller()
{
    auto caller = std::make_unique<TAmbrelSocket>();
    // A caller that hung up already makes the reply fail; nobody is there
    // to be told.
    caller->OnError = [](TCustomWSocket*) {};
    try {
        const TSocketHandle handle = FListener->Accept();
        if (handle == INVALID_SOCKET)
            return nullptr;
        caller->Dup(handle);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (caller->State() != wsConnected)
        return nullptr;
    return caller;
}

void TAuthOptions::KeepWriting(std::unique_ptr<TAmbrelSocket> caller)
{
    // The caller waiting longest is given up for the new one; the network
    // never took its reply, so it is no answered call and raises nothing.
    if (FWriting.size() >= maxCallsInProgress) {
        std::unique_ptr<TAmbrelSocket> oldest = std::move(FWriting.front());
        FWriting.erase(FWriting.begin());
        oldest->OnSessionClosed = nullptr;
        oldest->Abort();
    }
    caller->OnDataSent = [this](TCustomWSocket* sender, std::uint16_t) { WritingEnded(sender); };
    caller->OnSessionClosed = [this](TCustomWSocket* sender, std::uint16_t) { WritingEnded(sender); };
    FWriting.push_back(std::move(caller));
}

// The network took the rest of the reply, or the caller went away.
void TAuthOptions::WritingEnded(TCustomWSocket* sender)
{
    const RunningScope scope(FRunning, sender);
    ForgetFinished();
    std::unique_ptr<TAmbrelSocket> caller = TakeWriting(sender);
    if (!caller)
        return;
    HangUp(*caller);
    FFinished.push_back(std::move(caller));
    Fire(FOwner->SocketAuth, this);
}

std::unique_ptr<TAmbrelSocket> TAuthOptions::TakeWriting(TCustomWSocket* caller)
{
    const auto found = std::find_if(FWriting.begin(), FWriting.end(),
                                    [caller](const auto& held) { return held.get() == caller; });
    if (found == FWriting.end())
        return nullptr;
    std::unique_ptr<TAmbrelSocket> taken = std::move(*found);
    FWriting.erase(found);
    return taken;
}

} // namespace orv
