#include "socket/CustomWSocket.h"

#include "platform/EventLoop.h"
#include "platform/WinsockErrors.h"
#include "socket/WSocketResolve.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include <netinet/tcp.h>

namespace orv {

namespace {

using platform::fdAccept;
using platform::fdClose;
using platform::fdConnect;
using platform::fdRead;
using platform::fdWrite;

// Size of the scratch area that drains input nobody asked for.
constexpr int drainSize = 1024;
// Upper bound of blocks handed to one gathered send.
constexpr int maxGather = 64;
// The longest a wait sleeps without looking again: what no notification
// announces (the buffers of a paused socket draining, its peer closing) is
// still noticed after this long.
constexpr std::chrono::milliseconds longestSleep{50};

bool isSpace(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string trimmed(const std::string& text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not(text.rbegin(), std::reverse_iterator(first), isSpace).base();
    return std::string(first, last);
}

// The send-path errors that mean the connection is gone rather than that the
// call went wrong: the session ends quietly instead of raising an error.
bool endsSession(int error)
{
    switch (error) {
    case platform::wsaECONNRESET:
    case platform::wsaENOTSOCK:
    case platform::wsaENOTCONN:
    case platform::wsaEINVAL:
    case platform::wsaECONNABORTED: return true;
    default: return false;
    }
}

} // namespace

std::atomic<int> TCustomWSocket::LiveSockets{0};

// ---------------------------------------------------------------------------
// Construction, destruction and the notifier.

TCustomWSocket::TCustomWSocket(TComponent* owner) : TComponent(owner)
{
    AllocateNotifier();
    FMultiCastIpTTL = 1;
    ResetToDefaults();
    ++LiveSockets;
}

TCustomWSocket::~TCustomWSocket()
{
    // A handler may be destroying the socket from inside one of its events:
    // the frames below it learn from this flag that nothing of the object is
    // left to touch, and nothing dispatched from here on reaches it.
    *FAlive = false;
    Destroying();
    try {
        AbortDnsLookup();
    } catch (...) {
    }
    if (FState != wsClosed || FHandle != INVALID_SOCKET) {
        try {
            Close();
        } catch (...) {
        }
        DropStrayHandle();
    }
    if (--LiveSockets < 1) {
        platform::UnloadSocketApi();
        LiveSockets = 0;
    }
    DiscardSendBuffer();
    ReleaseNotifier();
}

int TCustomWSocket::LiveSocketCount()
{
    return LiveSockets.load();
}

void TCustomWSocket::AllocateNotifier()
{
    try {
        FNotifier = std::make_unique<platform::Notifier>([this](const platform::Message& m) { HandleNotification(m); });
    } catch (const std::exception&) {
        RaiseError("Cannot create a hidden window for TWSocket");
    }
}

void TCustomWSocket::ReleaseNotifier()
{
    FNotifier.reset();
}

void TCustomWSocket::ResetToDefaults()
{
    Sin.sin_family = AF_INET;
    AddrFamily = AF_INET;
    HasPort = HasAddr = AddrReady = PortReady = ProtoReady = LocalPortReady = false;
    HasProto = true;
    ProtoNumber = IPPROTO_TCP;
    FProto = "tcp";
    SocketType = SOCK_STREAM;
    // Written as one repeated character: GCC 12 inlines the assignment of a
    // one-character literal into a copy it then wrongly warns may overlap
    // (-Wrestrict, a known false positive of that compiler).
    FLocalPort.assign(1, '0');
    FLocalAddr = "0.0.0.0";
    FLingerOnOff = wsLingerOn;
    FLingerTimeout = 0;
    FHandle = INVALID_SOCKET;
    SelectMask = 0;
    FState = wsClosed;
    SendQueueEmpty = true;
    Suspended = false;
    FReadCount = 0;
    ClosedReported = false;
    FFlushTimeout = 60;
}

void TCustomWSocket::ResetQuietly()
{
    try {
        ResetToDefaults();
    } catch (...) {
    }
}

void TCustomWSocket::AdoptHandle(TSocketHandle handle)
{
    FHandle = handle;
    ++HandleGeneration;
    SendShutDown = false;
}

void TCustomWSocket::DropStrayHandle()
{
    if (FHandle == INVALID_SOCKET)
        return;
    platform::ws::closesocket(FHandle);
    FHandle = INVALID_SOCKET;
}

// ---------------------------------------------------------------------------
// Notification dispatch.

void TCustomWSocket::HandleNotification(const platform::Message& msg)
{
    const SessionToken token = CurrentSession();
    if (!token.Alive())
        return; // being destroyed: the close retry of the destructor pumps
    try {
        switch (msg.id) {
        case msgSocketEvent:
            if (FHandle != INVALID_SOCKET && static_cast<TSocketHandle>(msg.wParam) == FHandle && !Suspended)
                HandleSocketEvent(platform::selectEvent(msg), static_cast<std::uint16_t>(platform::selectError(msg)));
            break;
        case msgLookupDone: HandleLookupDone(msg); break;
        case msgReverseLookupDone: HandleReverseLookupDone(msg); break;
        case msgCloseRequest: Close(); break;
        case msgReleaseRequest:
            // The loop keeps the notifier's handler alive until it returns;
            // nothing of this object may be touched after this line.
            delete this;
            return;
        case msgTestException: throw ESocketException("Test exception in WSocket");
        default: break;
        }
    } catch (const std::exception& e) {
        // Not only the system's own exceptions: a standard one escaping a
        // handler (a failed conversion of peer input, say) would otherwise
        // unwind through the event loop and end the program.  A handler that
        // destroyed the socket before throwing leaves nobody to tell.
        if (token.Alive())
            HandleEscapedException(e);
    }
}

void TCustomWSocket::HandleSocketEvent(unsigned event, std::uint16_t error)
{
    // Every handler may close the socket, close it and open another one, or
    // destroy it; the rest of this notification then no longer concerns us.
    const SessionToken token = CurrentSession();

    if (event & fdConnect) {
        if (FState != wsConnected) {
            SetState(wsConnected);
            if (!token.Current())
                return;
            FireSessionConnected(error);
        }
        if (!token.Current())
            return;
        if (error != 0 && FState != wsClosed) {
            Close();
            return;
        }
    }
    if (event & fdRead) {
        if (FState != wsConnected) {
            SetState(wsConnected);
            if (!token.Current())
                return;
            FireSessionConnected(error);
            if (!token.Current())
                return;
        }
        ReceiveLoop(error, FComponentOptions);
        if (!token.Current())
            return;
    }
    if (event & fdWrite) {
        TryToSend();
        if (!token.Current())
            return;
        if (SendQueueEmpty)
            FireDataSent(error);
        if (!token.Current())
            return;
    }
    if (event & fdAccept) {
        FireSessionAvailable(error);
        if (!token.Current())
            return;
    }
    if (event & fdClose) {
        // A refused connection attempt reports through the connect event.
        if (FState == wsConnecting)
            return;
        ClosingError = error;
        ReceiveLoop(0, FComponentOptions & ~static_cast<TWSocketOptions>(wsoNoReceiveLoop));
        if (!token.Alive())
            return;
        ClosingError = 0;
        if (!token.Current())
            return;
        if (!ClosedReported) {
            ClosedReported = true;
            FireSessionClosed(error);
            if (!token.Current())
                return;
        }
        if (FState != wsClosed)
            Close();
    }
}

void TCustomWSocket::ReceiveLoop(std::uint16_t error, TWSocketOptions options)
{
    const SessionToken token = CurrentSession();
    for (;;) {
        try {
            FLastError = 0;
            const bool handled = FireDataAvailable(error);
            // A handler that closed or destroyed the socket ends the loop
            // here, before the readable amount of a dead handle is asked for.
            if (!token.Current())
                return;
            if (!handled) {
                char scratch[drainSize];
                if (RawReceive(scratch, drainSize, 0) < 0) {
                    FLastError = platform::lastError();
                    if (FLastError == platform::wsaEWOULDBLOCK) {
                        FLastError = 0;
                        return;
                    }
                }
            }
            if (options & wsoNoReceiveLoop)
                return;
            if (FLastError != 0 || RcvdCount() <= 0)
                return;
        } catch (const std::exception&) {
            // What a data handler throws ends this burst and goes nowhere
            // else; the next notification starts afresh.
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Properties.

void TCustomWSocket::SetAddr(const std::string& value)
{
    // Only the very text assigned is no change: one that merely trims to
    // it is a change, refused while a session uses the value.
    if (HasAddr && value == FAddr)
        return;
    const std::string text = trimmed(value);
    if (FState != wsClosed) {
        RaiseError("Cannot change Addr if not closed");
        return;
    }
    FAddr = text;
    HasAddr = !FAddr.empty();
    if (HasAddr)
        AddrReady = false;
}

void TCustomWSocket::SetPort(const std::string& value)
{
    // Only the very text assigned is no change: one that merely trims to
    // it is a change, refused while a session uses the value.
    if (HasPort && value == FPort)
        return;
    const std::string text = trimmed(value);
    if (FState != wsClosed) {
        RaiseError("Cannot change Port if not closed");
        return;
    }
    FPort = text;
    HasPort = !FPort.empty();
    if (HasPort)
        PortReady = false;
}

void TCustomWSocket::SetProto(const std::string& value)
{
    // Only the very text assigned is no change: one that merely trims to
    // it is a change, refused while a session uses the value.
    if (HasProto && value == FProto)
        return;
    const std::string text = trimmed(value);
    if (FState != wsClosed) {
        RaiseError("Cannot change Proto if not closed");
        return;
    }
    FProto = text;
    HasProto = !FProto.empty();
    if (HasProto)
        ProtoReady = false;
}

void TCustomWSocket::SetLocalAddr(const std::string& value)
{
    if (FState != wsClosed) {
        RaiseError("Cannot change LocalAddr if not closed");
        return;
    }
    FLocalAddr = value.empty() ? "0.0.0.0" : value;
}

void TCustomWSocket::SetLocalPort(const std::string& value)
{
    if (FState != wsClosed) {
        RaiseError("Cannot change LocalPort if not closed");
        return;
    }
    FLocalPort = value;
    LocalPortReady = false;
}

TSocketSendFlags TCustomWSocket::SendFlags()
{
    switch (SendFlagValue) {
    case 0: return wsSendNormal;
    case 1: return wsSendUrgent;
    default: RaiseError("Invalid internal SendFlags"); return wsSendNormal;
    }
}

void TCustomWSocket::SetSendFlags(TSocketSendFlags value)
{
    switch (value) {
    case wsSendNormal: SendFlagValue = 0; break;
    case wsSendUrgent: SendFlagValue = 1; break;
    default: RaiseError("Invalid SendFlags"); break;
    }
}

std::size_t TCustomWSocket::BufferedSendBytes() const
{
    std::size_t total = 0;
    for (const auto& block : SendBlocks)
        total += static_cast<std::size_t>(block->Pending());
    return total;
}

int TCustomWSocket::RcvdCount()
{
    // Without a handle there is nothing to ask: not an error worth raising.
    if (FHandle == INVALID_SOCKET)
        return -1;
    unsigned long count = 0;
    if (platform::ws::readableCount(FHandle, count) != 0) {
        ReportSocketError("ioctlSocket");
        return -1;
    }
    return static_cast<int>(std::min<unsigned long>(count, INT_MAX));
}

std::string TCustomWSocket::PeerAddr()
{
    sockaddr_in peer{};
    if (FState != wsConnected || !PeerName(peer, "GetPeerName"))
        return "error";
    return platform::ws::inet_ntoa(peer.sin_addr.s_addr);
}

std::string TCustomWSocket::PeerPort()
{
    sockaddr_in peer{};
    if (FState != wsConnected || !PeerName(peer, "GetPeerPort"))
        return "error";
    return std::to_string(ntohs(peer.sin_port));
}

bool TCustomWSocket::PeerName(sockaddr_in& peer, const char* label)
{
    if (platform::ws::getpeername(FHandle, &peer) == 0)
        return true;
    // A datagram socket sends to its record without a connection, so it has
    // no peer to ask for; that must not be reported as a lost connection,
    // which would close the socket.
    if (SocketType != SOCK_DGRAM)
        ReportSocketError(label);
    return false;
}

int TCustomWSocket::GetPeerName(sockaddr_in* name, socklen_t* nameLen)
{
    if (FState != wsConnected)
        return -1;
    if (nameLen)
        *nameLen = sizeof(sockaddr_in);
    return platform::ws::getpeername(FHandle, name);
}

int TCustomWSocket::GetSockName(sockaddr_in* name, socklen_t* nameLen)
{
    if (nameLen)
        *nameLen = sizeof(sockaddr_in);
    return platform::ws::getsockname(FHandle, name);
}

std::string TCustomWSocket::GetSockPort()
{
    sockaddr_in local{};
    if ((FState != wsBound && FState != wsConnected && FState != wsListening) || GetSockName(&local, nullptr) != 0)
        return "error";
    return std::to_string(ntohs(local.sin_port));
}

std::string TCustomWSocket::GetSockAddr()
{
    sockaddr_in local{};
    if ((FState != wsBound && FState != wsConnected && FState != wsListening) || GetSockName(&local, nullptr) != 0)
        return "error";
    return platform::ws::inet_ntoa(local.sin_addr.s_addr);
}

// ---------------------------------------------------------------------------
// Connecting.

// The refusals every Connect starts with, in their fixed order.
bool TCustomWSocket::ConnectPreChecks()
{
    const char* refusal = nullptr;
    if (FHandle != INVALID_SOCKET && FState != wsClosed)
        refusal = "Connect: Socket already in use";
    else if (!HasPort)
        refusal = "Connect: No Port Specified";
    else if (!HasAddr)
        refusal = "Connect: No IP Address Specified";
    else if (!HasProto)
        refusal = "Connect: No Protocol Specified";
    if (refusal)
        RaiseError(refusal);
    return refusal == nullptr;
}

void TCustomWSocket::Connect()
{
    if (!ConnectPreChecks())
        return;
    if (!ConnectResolve())
        return;

    if (!OpenHandle("Connect (socket)"))
        return;
    const SessionToken token = CurrentSession();
    SetState(wsOpened);
    if (!token.Alive())
        return;
    if (FState != wsOpened) {
        platform::setLastError(platform::wsaEINVAL);
        ReportSocketError("Connect (Invalid operation in OnChangeState)");
        return;
    }
    if (!(SocketType == SOCK_DGRAM ? ConnectSetUpDatagram() : ConnectSetUpStream()))
        return;

    SelectMask = fdRead | fdWrite | fdAccept | fdConnect | fdClose;
    if (platform::ws::asyncSelect(FHandle, *FNotifier, msgSocketEvent, SelectMask) != 0) {
        ReportSocketError("WSAAsyncSelect");
        return;
    }
    if (SocketType == SOCK_DGRAM) {
        SetState(wsConnected);
        if (token.Current())
            FireSessionConnected(0);
        return;
    }
    if (platform::ws::connect(FHandle, Sin) == 0 || platform::lastError() == platform::wsaEWOULDBLOCK) {
        SetState(wsConnecting);
        return;
    }
    FLastError = platform::lastError();
    ReportSocketError("Connect");
}

bool TCustomWSocket::ConnectResolve()
{
    platform::setLastError(0);
    try {
        if (!ProtoReady) {
            ProtoNumber = WSocketResolveProto(FProto);
            SocketType = ProtoNumber == IPPROTO_TCP ? SOCK_STREAM : ProtoNumber == IPPROTO_UDP ? SOCK_DGRAM : SOCK_RAW;
            ProtoReady = true;
        }
        ResolveAddressRecord();
        if (!LocalPortReady) {
            LocalPortNumber = WSocketResolvePort(FLocalPort, FProto);
            LocalPortReady = true;
        }
    } catch (const Exception& e) {
        ReportResolveFailure("connect: ", e);
        return false;
    }
    Sin.sin_family = static_cast<sa_family_t>(AddrFamily);
    return true;
}

void TCustomWSocket::ReportResolveFailure(const std::string& prefix, const Exception& e)
{
    FLastError = platform::lastError();
    RaiseError(prefix + e.what());
}

// Port and address of the record, each only when not resolved yet.  The
// resolvers throw; the callers turn that into their own report.
void TCustomWSocket::ResolveAddressRecord()
{
    if (!PortReady) {
        PortNumber = WSocketResolvePort(FPort, FProto);
        Sin.sin_port = htons(PortNumber);
        PortReady = true;
    }
    if (!AddrReady) {
        Sin.sin_addr.s_addr = WSocketResolveHost(FAddr);
        AddrReady = true;
    }
}

// Starts a session's handle: the old session's queued bytes go, and so does
// a handle no session owns (left behind by a failed Listen).
bool TCustomWSocket::OpenHandle(const char* label)
{
    DiscardSendBuffer();
    DropStrayHandle();
    const int handle = platform::ws::socket(AddrFamily, SocketType, ProtoNumber);
    if (handle == INVALID_SOCKET) {
        ReportSocketError(label);
        return false;
    }
    AdoptHandle(handle);
    // A handler of the previous session's close events may start this one
    // before that session's reset has run; its bookkeeping starts clean here.
    ClosedReported = false;
    Suspended = false;
    SendQueueEmpty = true;
    FReadCount = 0;
    return true;
}

bool TCustomWSocket::ConnectSetUpDatagram()
{
    if (!BindLocal())
        return false;
    if (FMultiCast) {
        if (FMultiCastIpTTL != 1) {
            const unsigned char ttl = static_cast<unsigned char>(FMultiCastIpTTL);
            if (platform::ws::setsockopt(FHandle, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
                ReportSocketError("setsockopt(IP_MULTICAST_TTL)");
                return false;
            }
        }
        if (FLocalAddr != "0.0.0.0") {
            in_addr local{};
            local.s_addr = WSocketResolveHost(FLocalAddr);
            if (platform::ws::setsockopt(FHandle, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0) {
                ReportSocketError("setsockopt(IP_MULTICAST_IF)");
                return false;
            }
        }
    }
    if (Sin.sin_addr.s_addr == INADDR_BROADCAST)
        return SetOption(SOL_SOCKET, SO_BROADCAST, 1, "setsockopt(SO_BROADCAST)");
    return true;
}

bool TCustomWSocket::ConnectSetUpStream()
{
    if (!SetOption(SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt(SO_REUSEADDR)"))
        return false;
    if ((FComponentOptions & wsoTcpNoDelay)
        && !SetOption(IPPROTO_TCP, TCP_NODELAY, 1, "setsockopt(IPPROTO_TCP, TCP_NODELAY)"))
        return false;
    if (!ApplyLinger())
        return false;
    if (!SetOption(SOL_SOCKET, SO_KEEPALIVE, 1, "setsockopt(SO_KEEPALIVE)"))
        return false;
    if (LocalPortNumber != 0 || FLocalAddr != "0.0.0.0")
        return BindLocal();
    return true;
}

bool TCustomWSocket::SetOption(int level, int option, int value, const char* label)
{
    if (platform::ws::setsockopt(FHandle, level, option, &value, sizeof value) == 0)
        return true;
    ReportSocketError(label);
    return false;
}

bool TCustomWSocket::BindLocal()
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(LocalPortNumber);
    local.sin_addr.s_addr = WSocketResolveHost(FLocalAddr);
    if (platform::ws::bind(FHandle, local) != 0) {
        RaiseErrorFmt("winsock.bind failed, error #%d", platform::lastError());
        return false;
    }
    if (platform::ws::getsockname(FHandle, &local) != 0) {
        RaiseErrorFmt("winsock.getsockname failed, error #%d", platform::lastError());
        return false;
    }
    LocalPortNumber = ntohs(local.sin_port);
    FLocalPort = std::to_string(LocalPortNumber);
    return true;
}

bool TCustomWSocket::ApplyLinger()
{
    if (FLingerOnOff == wsLingerNoSet)
        return true;
    if (FHandle == INVALID_SOCKET) {
        RaiseError("Cannot set linger option at this time");
        return false;
    }
    linger value{};
    value.l_onoff = FLingerOnOff == wsLingerOn ? 1 : 0;
    value.l_linger = static_cast<std::uint16_t>(FLingerTimeout);
    if (platform::ws::setsockopt(FHandle, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
        ReportSocketError("setsockopt(SO_LINGER)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Closing.

void TCustomWSocket::Close()
{
    DisconnectSocket(true, 0);
}

void TCustomWSocket::DisconnectSocket(bool shutdown, std::uint16_t error)
{
    // The reset after the events concerns the session that ended here: a
    // handler may have started the next one already, or destroyed the socket.
    const SessionToken token = CurrentSession();
    if (FHandle == INVALID_SOCKET) {
        if (FState != wsClosed) {
            SetState(wsClosed);
            if (token.SameSession())
                ResetQuietly();
        }
        return;
    }
    if (FState == wsClosed) {
        // Only a set-up that failed before any state change leaves a handle
        // in this state; closing it must not start a session's events.
        DropStrayHandle();
        return;
    }
    if (shutdown) {
        KeepAcceptedBytes();
        Shutdown(1);
    }
    while (platform::ws::closesocket(FHandle) != 0) {
        FLastError = platform::lastError();
        if (FLastError == platform::wsaEWOULDBLOCK) {
            // Handlers run meanwhile, and one may close the socket itself.
            PumpMessages();
            if (!token.Current())
                return;
            continue;
        }
        FHandle = INVALID_SOCKET;
        if (FLastError == platform::wsaNOTINITIALISED)
            break;
        ReportSocketError("Disconnect (closesocket)");
        return;
    }
    FHandle = INVALID_SOCKET;
    // The next session must start clean even when a handler of the events
    // below throws: the reset runs before the exception travels on.
    const bool report = !IsDestroying() && !ClosedReported;
    try {
        SetState(wsClosed);
        if (!token.Alive())
            return;
        // A handler of the state change that already opened the next session
        // still gets the close of this one, which it is owed.
        if (report) {
            if (token.SameSession())
                ClosedReported = true;
            FireSessionClosed(error);
        }
    } catch (...) {
        if (token.SameSession())
            ResetQuietly();
        throw;
    }
    if (token.SameSession())
        ResetQuietly();
}

void TCustomWSocket::KeepAcceptedBytes()
{
    // Lingering for zero seconds turns the close into a reset, which throws
    // away what the network has accepted from us but not yet delivered:
    // bytes that OnDataSent already reported as sent.  A graceful close
    // lets the system deliver them in the background instead.
    if (FLingerOnOff != wsLingerOn || FLingerTimeout != 0)
        return;
    const linger off{0, 0};
    platform::ws::setsockopt(FHandle, SOL_SOCKET, SO_LINGER, &off, sizeof off);
}

void TCustomWSocket::Abort()
{
    const SessionToken token = CurrentSession();
    AbortDnsLookup();
    if (!token.Alive())
        return;
    DiscardSendBuffer();
    if (FState == wsConnected && ProtoNumber == IPPROTO_TCP && FHandle != INVALID_SOCKET) {
        FLingerOnOff = wsLingerOff;
        ApplyLinger();
        if (!token.Alive())
            return;
    }
    DisconnectSocket(false, 0);
}

void TCustomWSocket::Shutdown(int how)
{
    if (FHandle == INVALID_SOCKET)
        return;
    if (platform::ws::shutdown(FHandle, how) == 0 && (how == SHUT_WR || how == SHUT_RDWR))
        SendShutDown = true;
}

void TCustomWSocket::PostClose()
{
    if (FNotifier)
        FNotifier->post(platform::Message{msgCloseRequest, 0, 0, nullptr});
}

void TCustomWSocket::PostRelease()
{
    if (FNotifier)
        FNotifier->post(platform::Message{msgReleaseRequest, 0, 0, nullptr});
}

// ---------------------------------------------------------------------------
// Receiving.

int TCustomWSocket::RawReceive(void* buffer, int size, int flags)
{
    return platform::ws::recv(FHandle, buffer, size, flags);
}

int TCustomWSocket::RawReceiveFrom(void* buffer, int size, int flags, sockaddr_in* from, socklen_t* fromLen)
{
    return platform::ws::recvfrom(FHandle, buffer, size, flags, from, fromLen);
}

int TCustomWSocket::Receive(void* buffer, int size)
{
    const int result = RawReceive(buffer, size, 0);
    CountReceived(result);
    return result;
}

int TCustomWSocket::ReceiveFrom(void* buffer, int size, sockaddr_in* from, socklen_t* fromLen)
{
    const int result = RawReceiveFrom(buffer, size, 0, from, fromLen);
    CountReceived(result);
    return result;
}

void TCustomWSocket::CountFailedReceive()
{
    FLastError = platform::lastError();
}

std::string TCustomWSocket::ReceiveText()
{
    int size = RcvdCount();
    if (size < 0)
        return {};
    if (size == 0)
        size = 255;
    std::string text(static_cast<std::size_t>(size), '\0');
    const int count = Receive(text.data(), size);
    if (count <= 0)
        return {};
    text.resize(static_cast<std::size_t>(count));
    return text;
}

// ---------------------------------------------------------------------------
// Sending.

int TCustomWSocket::Send(const void* data, int len)
{
    if (FState != wsConnected) {
        platform::setLastError(platform::wsaENOTCONN);
        ReportSocketError("Send");
        return -1;
    }
    SendQueueEmpty = false;
    int result = 0;
    if (len > 0) {
        result = len;
        if (!SendDirectThenQueue(static_cast<const char*>(data), len))
            return result;
    }
    const SessionToken token = CurrentSession();
    TryToSend();
    if (!token.Current())
        return result;
    // OnDataSent always comes from the event loop, never from inside Send.
    if (SendQueueEmpty && FNotifier)
        FNotifier->post(platform::Message{msgSocketEvent, static_cast<std::uintptr_t>(FHandle),
                                          platform::makeSelectReply(fdWrite, 0), nullptr});
    return result;
}

int TCustomWSocket::SendText(const std::string& str)
{
    if (str.empty())
        return 0;
    return Send(str.data(), static_cast<int>(std::min<std::size_t>(str.size(), INT_MAX)));
}

int TCustomWSocket::SendTo(const sockaddr_in& dest, int destLen, const void* data, int len)
{
    if (destLen < static_cast<int>(sizeof(sockaddr_in))) {
        platform::setLastError(platform::wsaEFAULT);
        return -1;
    }
    const int result = platform::ws::sendto(FHandle, data, len, SendFlagValue, dest);
    if (result > 0)
        FireSendData(result);
    return result;
}

// When nothing is queued on a stream socket, the bytes go to the network
// straight from the caller's buffer and only what the network refuses is
// copied into blocks.  The rest is queued before OnSendData runs, so that a
// handler sending again appends behind it and the order holds.  Returns
// false when the send failed for good and the failure was handled, or when
// the handler of OnSendData ended the session.
bool TCustomWSocket::SendDirectThenQueue(const char* data, int len)
{
    int sent = 0;
    if (SocketType == SOCK_STREAM && !InTryToSend && NothingQueued()) {
        sent = platform::ws::send(FHandle, data, len, SendFlagValue);
        if (sent < 0) {
            const int error = platform::lastError();
            AppendToSendBuffer(data, len);
            HandleSendFailure(error);
            return error == platform::wsaEWOULDBLOCK;
        }
    }
    AppendToSendBuffer(data + sent, len - sent);
    if (sent == 0)
        return true;
    const SessionToken token = CurrentSession();
    FireSendData(sent);
    return token.Current();
}

bool TCustomWSocket::NothingQueued() const
{
    return SendBlocks.empty() || (SendBlocks.size() == 1 && SendBlocks.front()->Pending() == 0);
}

void TCustomWSocket::AppendToSendBuffer(const void* data, int len)
{
    if (len <= 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    if (SendBlocks.empty())
        SendBlocks.push_back(NewBlock());
    int taken = SendBlocks.back()->Append(bytes, len);
    while (taken < len) {
        SendBlocks.push_back(NewBlock());
        taken += SendBlocks.back()->Append(bytes + taken, len - taken);
    }
}

void TCustomWSocket::DiscardSendBuffer()
{
    while (!SendBlocks.empty()) {
        RecycleBlock(std::move(SendBlocks.front()));
        SendBlocks.pop_front();
    }
}

// Emptied blocks are kept for reuse by the sockets of the thread: a bulk
// transfer would otherwise allocate and free a block every 1460 bytes.
namespace {
constexpr std::size_t spareBlockLimit = 128;
thread_local std::vector<std::unique_ptr<TBuffer>> spareBlocks;
} // namespace

std::unique_ptr<TBuffer> TCustomWSocket::NewBlock() const
{
    while (!spareBlocks.empty()) {
        std::unique_ptr<TBuffer> block = std::move(spareBlocks.back());
        spareBlocks.pop_back();
        if (block->Capacity() == FBlockSize)
            return block;
    }
    return std::make_unique<TBuffer>(FBlockSize);
}

void TCustomWSocket::RecycleBlock(std::unique_ptr<TBuffer> block)
{
    if (!block || spareBlocks.size() >= spareBlockLimit)
        return;
    block->Consume(block->Pending());
    spareBlocks.push_back(std::move(block));
}

void TCustomWSocket::TryToSend()
{
    // A handler of OnSendData that sends again only appends: the loop below
    // picks the new bytes up, and a nested pass would send the bytes of this
    // pass a second time.
    if (FHandle == INVALID_SOCKET || InTryToSend)
        return;
    InTryToSend = true;
    const SessionToken token = CurrentSession();
    struct Leave {
        const SessionToken& token;
        bool& flag;
        ~Leave()
        {
            if (token.Alive())
                flag = false;
        }
    } leave{token, InTryToSend};

    for (;;) {
        while (SendBlocks.size() > 1 && SendBlocks.front()->Pending() == 0) {
            RecycleBlock(std::move(SendBlocks.front()));
            SendBlocks.pop_front();
        }
        // An empty chain counts as sent: otherwise a Send of nothing on a
        // socket that never queued anything would keep the queue "busy"
        // for ever and Flush would wait for the connection to end.
        if (SendBlocks.empty() || SendBlocks.front()->Pending() == 0) {
            SendQueueEmpty = true;
            return;
        }
        int offered = 0;
        int sent = 0;
        if (SocketType == SOCK_DGRAM) {
            const char* data = SendBlocks.front()->ViewPending(offered);
            sent = SendChunk(data, offered);
            // SendChunk raised OnSendData, whose handler may have closed or
            // aborted the socket and so emptied the chain.
            if (sent > 0 && (!token.Current() || SendBlocks.empty()))
                return;
            if (sent > 0)
                SendBlocks.front()->Consume(sent);
        } else {
            sent = SendGathered(offered);
            if (sent > 0) {
                ConsumeSent(sent);
                FireSendData(sent);
                if (!token.Current())
                    return;
            }
        }
        if (sent == 0)
            return;
        if (sent < 0) {
            HandleSendFailure(platform::lastError());
            return;
        }
        if (sent < offered)
            return;
    }
}

// Would-block only waits for the next write notification; a lost
// connection ends the session quietly; anything else is an error.
void TCustomWSocket::HandleSendFailure(int error)
{
    if (error == platform::wsaEWOULDBLOCK)
        return;
    if (SendShutDown) {
        // Sending was shut down here, so what is queued can never go; the
        // receiving direction is still open, and the session goes on.  The
        // platform we mirror refuses such a send with an error of its own.
        DiscardSendBuffer();
        SendQueueEmpty = true;
        platform::setLastError(platform::wsaESHUTDOWN);
        ReportSocketError("TryToSend failed");
        return;
    }
    if (endsSession(error)) {
        const SessionToken token = CurrentSession();
        ClosedReported = true;
        Close();
        if (token.Alive())
            FireSessionClosed(static_cast<std::uint16_t>(error));
        return;
    }
    platform::setLastError(error);
    ReportSocketError("TryToSend failed");
}

int TCustomWSocket::SendGathered(int& offered)
{
    iovec chunks[maxGather];
    int count = 0;
    offered = 0;
    for (const auto& block : SendBlocks) {
        if (count == maxGather)
            break;
        int len = 0;
        const char* data = block->ViewPending(len);
        if (len == 0)
            continue;
        if (len > INT_MAX - offered)
            break;
        chunks[count++] = iovec{const_cast<char*>(data), static_cast<std::size_t>(len)};
        offered += len;
    }
    return platform::ws::sendv(FHandle, chunks, count, SendFlagValue);
}

void TCustomWSocket::ConsumeSent(int count)
{
    for (auto& block : SendBlocks) {
        if (count <= 0)
            break;
        count -= block->Consume(count);
    }
}

int TCustomWSocket::SendChunk(const void* data, int len)
{
    const int result = SocketType == SOCK_DGRAM ? platform::ws::sendto(FHandle, data, len, SendFlagValue, Sin)
                                                : platform::ws::send(FHandle, data, len, SendFlagValue);
    if (result > 0)
        FireSendData(result);
    return result;
}

// ---------------------------------------------------------------------------
// Waiting and pumping.

// Between two attempts the flush sleeps until a notification (normally the
// write notification of this socket) or a timer comes.
void TCustomWSocket::Flush()
{
    const SessionToken token = CurrentSession();
    while (token.Current() && !SendQueueEmpty) {
        TryToSend();
        if (!token.Current() || SendQueueEmpty)
            return;
        WaitForMessages(longestSleep);
    }
}

void TCustomWSocket::AwaitClose()
{
    const SessionToken token = CurrentSession();
    while (token.Current() && FState != wsClosed) {
        PumpMessages();
        if (!token.Current())
            return;
        const int readable = RcvdCount();
        if (readable < 0)
            return;
        if (readable > 0)
            FireDataAvailable(0);
        if (!token.Current())
            return;
        // Peeking one byte tells the three cases apart: data (1), end of
        // stream (0) and nothing yet (would block).  A read of zero bytes
        // cannot, because it returns 0 at once on every open stream.
        char probe;
        if (platform::ws::recv(FHandle, &probe, 1, MSG_PEEK) < 1) {
            FLastError = platform::lastError();
            if (FLastError != platform::wsaEWOULDBLOCK)
                return;
        }
        WaitForMessages(longestSleep);
    }
}

// Handlers run inside, and may destroy the socket: after the loop has run,
// the socket is asked through its token before anything of it is touched.
void TCustomWSocket::PumpMessages()
{
    platform::EventLoop& loop = FNotifier ? FNotifier->loop() : platform::EventLoop::current();
    if (!FMultiThreaded) {
        loop.processPending();
        return;
    }
    const SessionToken token = CurrentSession();
    if (loop.processUntilIdle() && token.Alive())
        FQuitSeen = true;
}

void TCustomWSocket::WaitForMessages(std::chrono::milliseconds limit)
{
    platform::EventLoop& loop = FNotifier ? FNotifier->loop() : platform::EventLoop::current();
    const SessionToken token = CurrentSession();
    loop.waitAndProcess(limit);
    // The own pump of a multi-threaded socket also looks out for a quit
    // request, which is what it takes the rest of the queue for.
    if (token.Alive() && FMultiThreaded)
        PumpMessages();
}

void TCustomWSocket::Pause()
{
    Suspended = true;
    if (FHandle != INVALID_SOCKET)
        platform::ws::asyncSelect(FHandle, *FNotifier, msgSocketEvent, 0);
}

void TCustomWSocket::Resume()
{
    Suspended = false;
    if (FHandle != INVALID_SOCKET)
        platform::ws::asyncSelect(FHandle, *FNotifier, msgSocketEvent, SelectMask);
}

// ---------------------------------------------------------------------------
// State, events and errors.

void TCustomWSocket::SetState(TSocketState newState)
{
    const TSocketState oldState = FState;
    FState = newState;
    FireChangeState(oldState, newState);
}

void TCustomWSocket::ReportSocketError(const std::string& label)
{
    const int error = platform::lastError();
    const std::string message =
        "Error " + std::to_string(error) + " in function " + label + "\r\n" + WinsockErrorText(error);
    if (error == platform::wsaECONNRESET || error == platform::wsaENOTCONN) {
        const bool wasOpen = FState != wsClosed;
        const SessionToken token = CurrentSession();
        DropStrayHandle();
        if (wasOpen)
            FireSessionClosed(static_cast<std::uint16_t>(error));
        // A handler that opened the next session keeps it; the error of this
        // one is still reported.
        if (token.SameSession())
            SetState(wsClosed);
        if (!token.Alive())
            return;
        // Like every other close, this one starts the next session clean: a
        // paused flag or an unfinished send queue must not outlive it.
        if (wasOpen && token.SameSession())
            ResetQuietly();
    }
    FLastError = error;
    RaiseError(message);
}

void TCustomWSocket::RaiseError(const std::string& msg)
{
    if (OnError) {
        FireError();
        return;
    }
    throw ESocketException(msg);
}

void TCustomWSocket::RaiseErrorFmt(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);
    RaiseError(message);
}

void TCustomWSocket::HandleEscapedException(const std::exception& e)
{
    bool canClose = true;
    const SessionToken token = CurrentSession();
    try {
        Fire(OnBgException, this, e, canClose);
    } catch (...) {
    }
    // Aborting concerns the session the exception escaped from, if the
    // handler left it (and the socket) in place.
    if (!canClose || !token.SameSession())
        return;
    try {
        Abort();
    } catch (...) {
    }
}

bool TCustomWSocket::FireDataAvailable(std::uint16_t error)
{
    if (!OnDataAvailable)
        return false;
    Fire(OnDataAvailable, this, error);
    return true;
}

void TCustomWSocket::FireSessionAvailable(std::uint16_t error)
{
    Fire(OnSessionAvailable, this, error);
}

void TCustomWSocket::FireSessionConnected(std::uint16_t error)
{
    Fire(OnSessionConnected, this, error);
}

void TCustomWSocket::FireSessionClosed(std::uint16_t error)
{
    Fire(OnSessionClosed, this, error);
}

void TCustomWSocket::FireDataSent(std::uint16_t error)
{
    Fire(OnDataSent, this, error);
}

void TCustomWSocket::FireChangeState(TSocketState oldState, TSocketState newState)
{
    Fire(OnChangeState, this, oldState, newState);
}

void TCustomWSocket::FireDnsLookupDone(std::uint16_t error)
{
    Fire(OnDnsLookupDone, this, error);
}

void TCustomWSocket::FireError()
{
    Fire(OnError, this);
}

void TCustomWSocket::FireSendData(int bytesSent)
{
    Fire(OnSendData, this, bytesSent);
}

// ---------------------------------------------------------------------------
// Time helpers.

bool TCustomWSocket::TimeValIsSet(const timeval& tv)
{
    return tv.tv_sec != 0 || tv.tv_usec != 0;
}

void TCustomWSocket::TimeValClear(timeval& tv)
{
    tv.tv_sec = 0;
    tv.tv_usec = 0;
}

bool TCustomWSocket::TimeValCompare(const timeval& a, const timeval& b, bool wantEqual)
{
    const bool equal = a.tv_sec == b.tv_sec && a.tv_usec == b.tv_usec;
    return equal == wantEqual;
}

} // namespace orv
