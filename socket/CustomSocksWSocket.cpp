#include "socket/CustomSocksWSocket.h"

#include "platform/WinsockErrors.h"
#include "socket/WSocketResolve.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>

namespace orv {

namespace {

constexpr int replyLimit = 127;       // ReplyBuffer keeps one byte spare
constexpr int socks4ReplyLength = 8;
constexpr std::size_t maxFieldLength = 255; // one-byte length fields of SOCKS 5

std::string trimmed(const std::string& text)
{
    auto isBlank = [](unsigned char c) { return c <= ' '; };
    auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void appendPort(std::vector<unsigned char>& request, std::uint16_t port)
{
    request.push_back(static_cast<unsigned char>(port >> 8));
    request.push_back(static_cast<unsigned char>(port & 0xFF));
}

void appendBytes(std::vector<unsigned char>& request, const std::string& bytes)
{
    request.insert(request.end(), bytes.begin(), bytes.end());
}

// Error code and text of a refusing SOCKS 5 reply code (REP byte).
std::pair<int, std::string> socks5Refusal(unsigned rep)
{
    static const char* const texts[] = {
        "general SOCKS server failure",
        "connection not allowed by ruleset",
        "network unreachable",
        "host unreachable",
        "connection refused",
        "time to live expired",
        "command not supported",
        "address type not supported",
    };
    if (rep >= 1 && rep <= 8)
        return {20003 + static_cast<int>(rep), texts[rep - 1]};
    return {20012, "unassigned error #" + std::to_string(rep)};
}

} // namespace

TCustomSocksWSocket::TCustomSocksWSocket(TComponent* owner)
    : TCustomWSocket(owner)
{
    // The base constructor ran only its own reset; the member initialisers
    // above hold the values this layer's reset would give.
}

void TCustomSocksWSocket::SetSocksServer(const std::string& value)
{
    if (FState != wsClosed) {
        RaiseError("Can't change socks server if not closed");
        return;
    }
    FSocksServer = trimmed(value);
    HasSocksServer = !FSocksServer.empty();
}

void TCustomSocksWSocket::SetSocksPort(const std::string& value)
{
    if (FState != wsClosed) {
        RaiseError("Can't change socks port if not closed");
        return;
    }
    FSocksPort = trimmed(value);
    HasSocksPort = !FSocksPort.empty();
}

void TCustomSocksWSocket::SetSocksLevel(const std::string& value)
{
    if (FState != wsClosed) {
        RaiseError("Can't change socks level if not closed");
        return;
    }
    if (value != "4" && value != "5" && value != "4A" && value != "4a") {
        RaiseError("Invalid socks level. Must be 4, 4A or 5.");
        return;
    }
    FSocksLevel = value == "4a" ? "4A" : value;
}

void TCustomSocksWSocket::ResetToDefaults()
{
    TCustomWSocket::ResetToDefaults();
    FPhaseAtClose = FSocksPhase;
    FClosedSession = CurrentSession();
    FSocksPhase = socksPhaseData;
    FSocksServer.clear();
    FSocksPort.clear();
    // One repeated character rather than a one-character literal, which
    // GCC 12 wrongly warns about here (-Wrestrict, see the core's reset).
    FSocksLevel.assign(1, '5');
    LeftoverCount = 0;
    HasSocksPort = false;
    HasSocksServer = false;
}

void TCustomSocksWSocket::Listen()
{
    if (HasSocksServer) {
        RaiseError("Listening is not supported thru socks server");
        return;
    }
    TCustomWSocket::Listen();
}

int TCustomSocksWSocket::RcvdCount()
{
    return LeftoverCount > 0 ? LeftoverCount : TCustomWSocket::RcvdCount();
}

int TCustomSocksWSocket::RawReceive(void* buffer, int size, int flags)
{
    if (LeftoverCount <= 0)
        return TCustomWSocket::RawReceive(buffer, size, flags);
    const int count = std::min(size, LeftoverCount);
    if (count <= 0)
        return 0;
    std::memcpy(buffer, ReplyBuffer.data() + LeftoverPtr, static_cast<std::size_t>(count));
    LeftoverPtr += count;
    LeftoverCount -= count;
    return count;
}

void TCustomSocksWSocket::FireSocksConnected(std::uint16_t error)
{
    Fire(OnSocksConnected, this, error);
}

void TCustomSocksWSocket::FireSocksError(int error, const std::string& msg)
{
    Fire(OnSocksError, this, error, msg);
}

void TCustomSocksWSocket::FireSocksAuthState(TSocksAuthState state)
{
    Fire(OnSocksAuthState, this, state);
}

std::string TCustomSocksWSocket::RequestProblem() const
{
    if (IsLevel4()) {
        // SOCKS 4 ends its text fields with a zero byte, so one inside a
        // field would cut it short on the proxy's side.
        if (FSocksUsercode.find('\0') != std::string::npos)
            return "Socks user code must not contain a zero byte";
        if (FSocksLevel == "4A" && FAddr.find('\0') != std::string::npos)
            return "Socks host name must not contain a zero byte";
        return {};
    }
    if (FAddr.size() > maxFieldLength)
        return "Socks 5 host name longer than 255 bytes";
    return {};
}

std::string TCustomSocksWSocket::CredentialsProblem() const
{
    if (FSocksUsercode.size() > maxFieldLength)
        return "Socks user code longer than 255 bytes";
    if (FSocksPassword.size() > maxFieldLength)
        return "Socks password longer than 255 bytes";
    return {};
}

void TCustomSocksWSocket::Connect()
{
    FPhaseAtClose = socksPhaseData;
    if (HasSocksServer)
        ConnectThruSocks();
    else
        TCustomWSocket::Connect();
}

void TCustomSocksWSocket::ConnectThruSocks()
{
    // The core's own refusals come first and are repeated here rather than
    // left to it, because the proxy's address must not be written over the
    // record of a socket still in use, and a refusal must never turn into a
    // direct connection that bypasses the proxy.
    if (!ConnectPreChecks())
        return;
    if (lowerCase(FProto) != "tcp") {
        RaiseError("tcp is the only protocol supported thru socks server");
        return;
    }
    std::string problem = RequestProblem();
    if (problem.empty() && !IsLevel4() && FSocksAuthentication == socksAuthenticateUsercode)
        problem = CredentialsProblem();
    if (!problem.empty()) {
        RaiseError(problem);
        return;
    }
    platform::setLastError(0);
    try {
        // Resolved every time: a ready flag may still hold a destination's
        // port or address from an earlier attempt that stopped before it
        // opened a socket.
        Sin.sin_family = AF_INET;
        Sin.sin_port = htons(WSocketResolvePort(FSocksPort, FProto));
        PortReady = true;
        Sin.sin_addr.s_addr = WSocketResolveHost(FSocksServer);
        AddrReady = true;
        SocksDestPort = WSocketResolvePort(FPort, FProto);
    } catch (const Exception& e) {
        PortReady = AddrReady = false;
        ReportResolveFailure("connect: ", e);
        return;
    }

    FSocksPhase = socksPhaseMethods;
    ReplyCount = 0;
    LeftoverCount = 0;
    // When the core gives up before a socket exists, the proxy's values must
    // not stay behind for a later direct Connect.
    auto forgetProxyIfNotOpened = [this] {
        if (FState == wsClosed) {
            FSocksPhase = socksPhaseData;
            PortReady = AddrReady = false;
        }
    };
    // The events of the connect may destroy the socket.
    const SessionToken token = CurrentSession();
    try {
        TCustomWSocket::Connect();
    } catch (...) {
        if (token.Alive())
            forgetProxyIfNotOpened();
        throw;
    }
    if (token.Alive())
        forgetProxyIfNotOpened();
}

void TCustomSocksWSocket::FireSessionConnected(std::uint16_t error)
{
    if (FSocksPhase != socksPhaseMethods) {
        TCustomWSocket::FireSessionConnected(error);
        return;
    }
    // A handler that closed the socket here ended the negotiation: nothing
    // of it may follow the close, not even the connect error.
    const SessionToken token = CurrentSession();
    FireSocksConnected(error);
    if (!token.Current())
        return;
    if (error != 0) {
        TCustomWSocket::FireSessionConnected(error);
        return;
    }
    if (IsLevel4())
        SendSocksConnectRequest();
    else
        SendSocksGreeting();
}

void TCustomSocksWSocket::FireSessionClosed(std::uint16_t error)
{
    const SessionToken token = CurrentSession();
    // Only a failed send closes before it reports: the reset has run, and
    // the phase is the one the close found in this same session.
    const bool lostBySend = FSocksPhase == socksPhaseData && FPhaseAtClose != socksPhaseData && FClosedSession &&
                            FClosedSession->SameSession();
    const TSocksPhase phase = lostBySend ? FPhaseAtClose : FSocksPhase;
    FPhaseAtClose = socksPhaseData;
    if (phase == socksPhaseAuth) {
        FireSocksAuthState(socksAuthFailure);
        if (!token.Alive())
            return;
    }
    // A connection lost under the negotiation by a request that could not
    // be sent fails it like a loss met by a receive: the users wait for
    // OnSessionConnected to learn the outcome.  The platform's error is
    // reported with the one text the negotiation has for it.
    if (lostBySend && error != 0 && token.SameSession()) {
        FireSocksError(error, "data receive error");
        if (!token.SameSession())
            return;
        FSocksPhase = socksPhaseData;
        TCustomWSocket::FireSessionConnected(error);
        if (!token.Alive())
            return;
    }
    TCustomWSocket::FireSessionClosed(error);
}

bool TCustomSocksWSocket::FireDataAvailable(std::uint16_t error)
{
    if (FSocksPhase == socksPhaseData)
        return TCustomWSocket::FireDataAvailable(error);
    if (error != 0) {
        FailSocks(error, "data receive error");
        return false;
    }
    switch (FSocksPhase) {
    case socksPhaseMethods:
        return ReceiveMethodReply();
    case socksPhaseAuth:
        return ReceiveAuthReply();
    case socksPhaseConnect:
        return IsLevel4() ? ReceiveSocks4Reply() : ReceiveSocks5Reply();
    default:
        FailSocks(20013, "internal error");
        return false;
    }
}

bool TCustomSocksWSocket::CollectReply(int limit)
{
    const int received = Receive(ReplyBuffer.data() + ReplyCount, limit - ReplyCount);
    if (received > 0) {
        ReplyCount += received;
        return true;
    }
    // The end of the stream, or a lost connection, before the reply was
    // whole: the destination was never reached.  A reset shows as the end
    // of the stream once its close notification has taken the error.
    if (received == 0 && ClosingError == 0)
        ProxyHungUp(20014, "socks server closed the connection");
    else if (received == 0)
        ProxyHungUp(ClosingError, "data receive error");
    else if (FLastError != platform::wsaEWOULDBLOCK)
        ProxyHungUp(FLastError, "data receive error");
    return false;
}

void TCustomSocksWSocket::ProxyHungUp(int code, const std::string& msg)
{
    if (FSocksPhase == socksPhaseAuth) {
        const SessionToken token = CurrentSession();
        FireSocksAuthState(socksAuthFailure);
        if (!token.Current())
            return;
    }
    FailSocks(code, msg);
}

bool TCustomSocksWSocket::ReceiveMethodReply()
{
    if (!CollectReply(replyLimit))
        return true;
    if (IsLevel4()) {
        FailSocks(20001, "TWSocket logic error");
        return true;
    }
    if (ReplyCount < 2)
        return true;
    ReplyCount = 0;
    if (ReplyBuffer[0] != 5) {
        FailSocks(20002, "socks version error");
        return true;
    }
    const unsigned method = ReplyBuffer[1];
    if (method == 0) {
        const SessionToken token = CurrentSession();
        if (FOfferedMethod != 0)
            FireSocksAuthState(socksAuthNotRequired);
        if (token.Current())
            SendSocksConnectRequest();
    } else if (method == 2 && FOfferedMethod == 2) {
        SendSocksCredentials();
    } else {
        // A proxy that picks username/password although it was not offered
        // gets no credentials: the user did not ask to hand them over.
        FailSocks(20003, "authentification method not acceptable");
    }
    return true;
}

bool TCustomSocksWSocket::ReceiveAuthReply()
{
    if (!CollectReply(replyLimit))
        return true;
    if (ReplyCount >= 1 && ReplyBuffer[0] != 1) {
        FailSocks(20002, "socks version error");
        return true;
    }
    if (ReplyCount < 2)
        return true;
    if (ReplyCount > 2) {
        FailSocks(20001, "too much data availaible");
        return true;
    }
    if (ReplyBuffer[1] != 0) {
        FailSocks(20015, "socks authentication failed");
        return true;
    }
    ReplyCount = 0;
    const SessionToken token = CurrentSession();
    FireSocksAuthState(socksAuthSuccess);
    if (token.Current())
        SendSocksConnectRequest();
    return true;
}

bool TCustomSocksWSocket::ReceiveSocks4Reply()
{
    // Only the missing part of the fixed-size reply is read, so the data
    // that follows it stays on the connection for the layers above.
    if (!CollectReply(socks4ReplyLength) || ReplyCount < socks4ReplyLength)
        return true;
    ReplyCount = 0;
    if (ReplyBuffer[0] != 0) {
        FailSocks(20002, "socks version error");
        return true;
    }
    const unsigned status = ReplyBuffer[1];
    switch (status) {
    case 90:
        return SocksSucceeded();
    case 91:
        FailSocks(20016, "request rejected or failed");
        break;
    case 92:
        FailSocks(20008, "connection refused");
        break;
    case 93:
        FailSocks(20015, "authentification failed");
        break;
    default:
        FailSocks(20012, "unassigned error #" + std::to_string(status));
        break;
    }
    return true;
}

bool TCustomSocksWSocket::ReceiveSocks5Reply()
{
    if (!CollectReply(replyLimit))
        return true;
    if (ReplyCount >= 1 && ReplyBuffer[0] != 5) {
        FailSocks(20002, "socks version error");
        return true;
    }
    if (ReplyCount >= 2 && ReplyBuffer[1] != 0) {
        auto [code, text] = socks5Refusal(ReplyBuffer[1]);
        FailSocks(code, text);
        return true;
    }
    if (ReplyCount < 5)
        return true;

    const unsigned addressType = ReplyBuffer[3];
    int replyLength = 5;
    if (addressType == 1)
        replyLength = 10;
    else if (addressType == 3)
        replyLength = 7 + ReplyBuffer[4];
    if (replyLength > replyLimit) {
        // The bound name can never be collected whole, and waiting for it
        // would hang the connection.
        FailSocks(20011, "address type not supported");
        return true;
    }
    if (ReplyCount < replyLength)
        return true;

    if (addressType == 1) {
        std::uint32_t address;
        std::memcpy(&address, ReplyBuffer.data() + 4, sizeof address);
        FProxyBindAddr = platform::ws::inet_ntoa(address);
    } else if (addressType == 3) {
        FProxyBindAddr.assign(reinterpret_cast<const char*>(ReplyBuffer.data() + 5), ReplyBuffer[4]);
    } else {
        FailSocks(20011, "address type not supported");
        return true;
    }
    const unsigned port = (ReplyBuffer[replyLength - 2] << 8) | ReplyBuffer[replyLength - 1];
    FProxyBindPort = std::to_string(port);

    LeftoverCount = std::max(0, ReplyCount - replyLength);
    LeftoverPtr = replyLength;
    ReplyCount = 0;
    return SocksSucceeded();
}

bool TCustomSocksWSocket::SocksSucceeded()
{
    FSocksPhase = socksPhaseData;
    const SessionToken token = CurrentSession();
    FireSessionConnected(0);
    // A handler may have closed or destroyed the socket; there is nothing to
    // hand out then.
    if (!token.Current() || FState != wsConnected)
        return true;
    // Data that came with the reply, or right behind it, gets no read
    // notification of its own, so it is offered now.
    return FireDataAvailable(0);
}

void TCustomSocksWSocket::SendSocksGreeting()
{
    FOfferedMethod = FSocksAuthentication == socksAuthenticateUsercode ? 2 : 0;
    SendRequest({5, 1, static_cast<unsigned char>(FOfferedMethod)});
}

void TCustomSocksWSocket::SendSocksConnectRequest()
{
    if (FState != wsConnected)
        return;
    FSocksPhase = socksPhaseConnect;
    // The user code may have changed since Connect checked it.
    if (const std::string problem = RequestProblem(); !problem.empty()) {
        FailSocks(20013, "internal error: " + problem);
        return;
    }

    std::vector<unsigned char> request;
    if (IsLevel4()) {
        const bool level4A = FSocksLevel == "4A";
        // SOCKS 4A asks the proxy to resolve the name by the address 0.0.0.1.
        std::uint32_t destination = htonl(1);
        if (!level4A) {
            platform::setLastError(0);
            try {
                destination = WSocketResolveHost(FAddr);
            } catch (const Exception& e) {
                FLastError = platform::lastError();
                const SessionToken token = CurrentSession();
                FireSocksError(20017, std::string(e.ClassName()) + " " + e.what());
                if (token.Current())
                    DisconnectSocket(true, 20017);
                return;
            }
        }
        request = {4, 1};
        appendPort(request, SocksDestPort);
        const auto* address = reinterpret_cast<const unsigned char*>(&destination);
        request.insert(request.end(), address, address + 4);
        appendBytes(request, FSocksUsercode);
        request.push_back(0);
        if (level4A) {
            appendBytes(request, FAddr);
            request.push_back(0);
        }
    } else {
        // The name always goes as a domain name, dotted addresses included,
        // so that the proxy does the resolving.
        request = {5, 1, 0, 3, static_cast<unsigned char>(FAddr.size())};
        appendBytes(request, FAddr);
        appendPort(request, SocksDestPort);
    }
    SendRequest(request);
}

void TCustomSocksWSocket::SendSocksCredentials()
{
    FSocksPhase = socksPhaseAuth;
    const SessionToken token = CurrentSession();
    FireSocksAuthState(socksAuthStart);
    if (!token.Current())
        return;
    // The credentials may have changed since Connect checked them.
    if (const std::string problem = CredentialsProblem(); !problem.empty()) {
        if (FState == wsConnected)
            FailSocks(20013, "internal error: " + problem);
        return;
    }
    std::vector<unsigned char> request{1, static_cast<unsigned char>(FSocksUsercode.size())};
    appendBytes(request, FSocksUsercode);
    request.push_back(static_cast<unsigned char>(FSocksPassword.size()));
    appendBytes(request, FSocksPassword);
    SendRequest(request);
}

void TCustomSocksWSocket::SendRequest(const std::vector<unsigned char>& request)
{
    // An event handler on the way here may have closed the socket.
    if (FState != wsConnected)
        return;
    try {
        Send(request.data(), static_cast<int>(request.size()));
    } catch (const Exception&) {
        // A failing send closes the session through the core's own path,
        // which reports the failed negotiation (FireSessionClosed).
    }
}

// Each handler on the way may close the socket, which ends the failure's
// report there: no event of a session may follow its OnSessionClosed.
void TCustomSocksWSocket::FailSocks(int code, const std::string& msg)
{
    const SessionToken token = CurrentSession();
    FireSocksError(code, msg);
    if (!token.Current())
        return;
    FSocksPhase = socksPhaseData;
    FireSessionConnected(static_cast<std::uint16_t>(code));
    if (token.Current())
        DisconnectSocket(true, static_cast<std::uint16_t>(code));
}

} // namespace orv
