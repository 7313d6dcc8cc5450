// Serving (listening, accepting, adopting an accepted handle) and the
// asynchronous host look-ups of TCustomWSocket.
#include "socket/CustomWSocket.h"

#include "platform/WinsockErrors.h"
#include "socket/WSocketResolve.h"

#include <algorithm>

namespace orv {

namespace {

using platform::fdAccept;
using platform::fdClose;
using platform::fdConnect;
using platform::fdRead;
using platform::fdWrite;

constexpr int listenBacklog = 5;
constexpr std::size_t maxReverseName = 256;

std::string withoutSpaces(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Listening and accepting.

void TCustomWSocket::Listen()
{
    // Listening again would leave the current handle behind, still open
    // and still watched.
    if (FState != wsClosed) {
        RaiseError("Listen: Socket already in use");
        return;
    }
    const auto refuse = [this](const char* label) {
        platform::setLastError(platform::wsaEINVAL);
        ReportSocketError(label);
    };
    if (!HasPort)
        return refuse("listen: port not assigned");
    if (!HasProto)
        return refuse("listen: protocol not assigned");
    if (!HasAddr)
        return refuse("listen: address not assigned");
    if (!ListenResolve())
        return;

    if (!OpenHandle("socket"))
        return;
    if (SocketType == SOCK_DGRAM && FReuseAddr && !SetOption(SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt(SO_REUSEADDR)"))
        return;
    // A stream listener restarted while connections of its previous run
    // linger in TIME_WAIT would be refused its port here, where the platform
    // we mirror allows it.  On this system the option never lets a second
    // listener share a port that is in use, so a taken port still fails.
    if (SocketType == SOCK_STREAM)
        ReuseListeningPort();
    if (platform::ws::bind(FHandle, Sin) != 0) {
        // The handle is closed before the report, which may throw: a failed
        // Listen must not keep a handle that no session owns.
        const int error = platform::lastError();
        DropStrayHandle();
        platform::setLastError(error);
        ReportSocketError("Bind");
        return;
    }
    // Each event below may run a handler that closes or destroys the socket.
    const SessionToken token = CurrentSession();
    SetState(wsBound);
    if (!token.Current())
        return;
    if (SocketType == SOCK_DGRAM && FMultiCast && !JoinMulticastGroup())
        return;

    if (SocketType == SOCK_STREAM) {
        if (platform::ws::listen(FHandle, listenBacklog) != 0) {
            ReportSocketError("Listen");
            return;
        }
        SetState(wsListening);
    } else if (SocketType == SOCK_DGRAM) {
        SetState(wsListening);
        if (!token.Current())
            return;
        SetState(wsConnected);
        if (!token.Current())
            return;
        FireSessionConnected(0);
    } else {
        ReportSocketError("Listen: unexpected protocol.");
        return;
    }
    if (!token.Current())
        return;
    SelectMask = fdRead | fdWrite | fdAccept | fdClose;
    if (platform::ws::asyncSelect(FHandle, *FNotifier, msgSocketEvent, SelectMask) != 0)
        ReportSocketError("WSAASyncSelect");
}

bool TCustomWSocket::ListenResolve()
{
    platform::setLastError(0);
    try {
        if (!ProtoReady) {
            ProtoNumber = WSocketResolveProto(FProto);
            SocketType = ProtoNumber == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
            ProtoReady = true;
        }
        ResolveAddressRecord();
    } catch (const Exception& e) {
        ReportResolveFailure("listen: ", e);
        return false;
    }
    Sin.sin_family = static_cast<sa_family_t>(AddrFamily);
    return true;
}

bool TCustomWSocket::JoinMulticastGroup()
{
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = platform::ws::inet_addr(withoutSpaces(FMultiCastAddrStr));
    membership.imr_interface.s_addr = WSocketResolveHost(FAddr);
    if (platform::ws::setsockopt(FHandle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0)
        return true;
    ReportSocketError("setsockopt(IP MULTICAST)");
    return false;
}

TSocketHandle TCustomWSocket::Accept()
{
    if (FState != wsListening) {
        platform::setLastError(platform::wsaEINVAL);
        ReportSocketError("not a listening socket");
        return INVALID_SOCKET;
    }
    AcceptedHandle = platform::ws::accept(FHandle, &Sin);
    if (AcceptedHandle == INVALID_SOCKET) {
        ReportSocketError("Accept");
        return INVALID_SOCKET;
    }
    return AcceptedHandle;
}

void TCustomWSocket::Dup(TSocketHandle newHandle)
{
    if (newHandle <= 0) {
        platform::setLastError(platform::wsaEINVAL);
        ReportSocketError("Dup");
        return;
    }
    if (FState != wsClosed) {
        const int rc = FHandle == INVALID_SOCKET ? 0 : platform::ws::closesocket(FHandle);
        FHandle = INVALID_SOCKET;
        if (rc != 0) {
            ReportSocketError("Dup (closesocket)");
            return;
        }
        const SessionToken token = CurrentSession();
        SetState(wsClosed);
        // The handle was handed over to this socket: with the socket gone or
        // busy with a session its handler opened, nobody else will close it.
        if (!token.SameSession()) {
            platform::ws::closesocket(newHandle);
            return;
        }
    } else {
        DropStrayHandle();
    }
    // The adopted connection is a new session: bytes still queued for the
    // old one must never reach the new peer.
    DiscardSendBuffer();
    SendQueueEmpty = true;
    ClosedReported = false;
    Suspended = false;

    AdoptHandle(newHandle);
    if (!ApplyLinger())
        return;
    SelectMask = fdRead | fdWrite | fdConnect | fdClose;
    if (platform::ws::asyncSelect(FHandle, *FNotifier, msgSocketEvent, SelectMask) != 0) {
        ReportSocketError("WSAAsyncSelect");
        return;
    }
    SetState(wsConnected);
}

// ---------------------------------------------------------------------------
// Asynchronous host look-ups.

// A socket has at most one look-up pending: a new one cancels the old one
// silently (no OnDnsLookupDone for it) and starts from empty results.
void TCustomWSocket::StartLookupAfresh()
{
    if (LookupRequest != 0) {
        platform::ws::cancelAsyncRequest(LookupRequest);
        LookupRequest = 0;
    }
    FDnsResult.clear();
    FDnsResultList.clear();
}

void TCustomWSocket::DnsLookup(const std::string& hostName)
{
    if (hostName.empty()) {
        const SessionToken token = CurrentSession();
        RaiseError("DNS lookup: invalid host name.");
        if (token.Alive())
            FireDnsLookupDone(platform::wsaEINVAL);
        return;
    }
    StartLookupAfresh();

    if (IsDottedQuad(hostName)) {
        const std::uint32_t address = platform::ws::inet_addr(withoutSpaces(hostName));
        if (address != INADDR_NONE) {
            FDnsResult = platform::ws::inet_ntoa(address);
            FDnsResultList.push_back(FDnsResult);
            FireDnsLookupDone(0);
            return;
        }
    }
    if (!FNotifier) {
        RaiseError("DnsLookup: Window not assigned");
        return;
    }
    LookupRequest = platform::ws::asyncGetHostByName(*FNotifier, msgLookupDone, hostName);
    if (LookupRequest == 0)
        RaiseErrorFmt("%s: can't start DNS lookup, error #%d", hostName.c_str(), platform::lastError());
}

void TCustomWSocket::ReverseDnsLookup(const std::string& hostAddr)
{
    if (hostAddr.empty() || hostAddr.size() > maxReverseName) {
        const SessionToken token = CurrentSession();
        RaiseError("ReverseDnsLookup: Invalid host name.");
        if (token.Alive())
            FireDnsLookupDone(platform::wsaEINVAL);
        return;
    }
    StartLookupAfresh();

    const std::uint32_t address = platform::ws::inet_addr(withoutSpaces(hostAddr));
    if (!FNotifier) {
        RaiseError("ReverseDnsLookup: Window not assigned");
        return;
    }
    LookupRequest = platform::ws::asyncGetHostByAddr(*FNotifier, msgReverseLookupDone, address);
    if (LookupRequest == 0)
        RaiseErrorFmt("%s: can't start DNS lookup, error #%d", hostAddr.c_str(), platform::lastError());
}

void TCustomWSocket::AbortDnsLookup()
{
    if (LookupRequest == 0)
        return;
    const int rc = platform::ws::cancelAsyncRequest(LookupRequest);
    LookupRequest = 0;
    if (rc != 0) {
        ReportSocketError("WSACancelAsyncRequest");
        return;
    }
    if (!IsDestroying())
        FireDnsLookupDone(platform::wsaEINTR);
}

void TCustomWSocket::HandleLookupDone(const platform::Message& msg)
{
    if (LookupRequest == 0 || msg.wParam != LookupRequest)
        return;
    LookupRequest = 0;
    const auto error = static_cast<std::uint16_t>(platform::selectError(msg));
    if (error == 0) {
        if (const auto entry = std::static_pointer_cast<const platform::HostEntry>(msg.payload)) {
            std::transform(entry->addresses.begin(), entry->addresses.end(), std::back_inserter(FDnsResultList),
                           [](std::uint32_t address) { return platform::ws::inet_ntoa(address); });
        }
        if (!FDnsResultList.empty())
            FDnsResult = FDnsResultList.front();
    }
    FireDnsLookupDone(error);
}

void TCustomWSocket::HandleReverseLookupDone(const platform::Message& msg)
{
    if (LookupRequest == 0 || msg.wParam != LookupRequest)
        return;
    LookupRequest = 0;
    const auto error = static_cast<std::uint16_t>(platform::selectError(msg));
    if (error == 0) {
        if (const auto entry = std::static_pointer_cast<const platform::HostEntry>(msg.payload)) {
            FDnsResult = entry->name;
            FDnsResultList.push_back(FDnsResult);
        }
    }
    FireDnsLookupDone(error);
}

void TCustomWSocket::ReuseListeningPort()
{
    const int on = 1;
    platform::ws::setsockopt(FHandle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

} // namespace orv
