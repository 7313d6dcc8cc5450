#pragma once
// Outgoing TCP connections through a SOCKS 4, 4A or 5 proxy, with optional
// username/password authentication for SOCKS 5.  With SocksServer set,
// Connect reaches the proxy and this layer negotiates the connection to the
// destination itself; the layers above see OnSessionConnected only once the
// proxy granted it (or with the SOCKS error code), and no byte received
// during the negotiation reaches them.  Without SocksServer the layer is
// transparent.
//
// Error codes reported through OnSocksError (and then OnSessionConnected and
// OnSessionClosed):
//   20001 "TWSocket logic error" / "too much data availaible"
//   20002 "socks version error"
//   20003 "authentification method not acceptable" (also when the proxy picks
//         username/password although only "no authentication" was offered)
//   20004..20011 the SOCKS 5 reply codes 1..8; 20011 also for a bound
//         address name too long to be collected in the reply buffer
//   20012 "unassigned error #<n>"
//   20013 "internal error", or "internal error: <reason>" when the request
//         became impossible to express after Connect (user code or password
//         changed during the negotiation)
//   20014 "socks server closed the connection": the proxy ended the
//         connection before its reply was whole (some proxies answer a
//         destination they cannot reach that way)
//   20015 "authentification failed" (SOCKS 4) / "socks authentication failed"
//   20016 "request rejected or failed"
//   20017 "<exception class> <message>": the SOCKS 4 destination did not
//         resolve (reported with OnSocksError and OnSessionClosed only)
// A platform error during the negotiation, a reset of the connection to the
// proxy included, is passed on with its own number and "data receive error".
// A proxy that closes the connection during the authentication raises
// OnSocksAuthState(socksAuthFailure) first.
//
// Requests that the protocol cannot express (a SOCKS 5 host name, user code
// or password longer than 255 bytes; a SOCKS 4/4A user code or 4A host name
// containing a zero byte) are refused by Connect through RaiseError, before
// any connection is opened.
#include "socket/CustomWSocket.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv {

enum TSocksAuthentication { socksNoAuthentication, socksAuthenticateUsercode };
enum TSocksAuthState { socksAuthStart, socksAuthSuccess, socksAuthFailure, socksAuthNotRequired };
enum TSocksPhase { socksPhaseData, socksPhaseMethods, socksPhaseAuth, socksPhaseConnect };

using TSocksErrorEvent = Event<TCustomWSocket*, int, const std::string&>; // Sender, Error, Msg
using TSocksAuthStateEvent = Event<TCustomWSocket*, TSocksAuthState>;     // Sender, AuthState

class TCustomSocksWSocket : public TCustomWSocket {
public:
    explicit TCustomSocksWSocket(TComponent* owner = nullptr);

    const std::string& SocksServer() const { return FSocksServer; }
    virtual void SetSocksServer(const std::string& value);
    const std::string& SocksPort() const { return FSocksPort; }
    virtual void SetSocksPort(const std::string& value);
    const std::string& SocksLevel() const { return FSocksLevel; }
    void SetSocksLevel(const std::string& value);
    const std::string& SocksUsercode() const { return FSocksUsercode; }
    void SetSocksUsercode(const std::string& value) { FSocksUsercode = value; }
    const std::string& SocksPassword() const { return FSocksPassword; }
    void SetSocksPassword(const std::string& value) { FSocksPassword = value; }
    TSocksAuthentication SocksAuthentication() const { return FSocksAuthentication; }
    void SetSocksAuthentication(TSocksAuthentication value) { FSocksAuthentication = value; }
    TSocksPhase SocksPhase() const { return FSocksPhase; }
    int OfferedMethod() const { return FOfferedMethod; }
    const std::string& ProxyBindAddr() const { return FProxyBindAddr; }
    const std::string& ProxyBindPort() const { return FProxyBindPort; }

    TSocksErrorEvent OnSocksError;
    TSessionEvent OnSocksConnected;
    TSocksAuthStateEvent OnSocksAuthState;

    void Connect() override;
    void Listen() override;
    int RcvdCount() override;

protected:
    virtual void FireSocksConnected(std::uint16_t error);
    virtual void FireSocksError(int error, const std::string& msg);
    void FireSocksAuthState(TSocksAuthState state);

    void ResetToDefaults() override;
    bool FireDataAvailable(std::uint16_t error) override;
    void FireSessionConnected(std::uint16_t error) override;
    void FireSessionClosed(std::uint16_t error) override;
    int RawReceive(void* buffer, int size, int flags) override;

    TSocksPhase FSocksPhase = socksPhaseData;
    // The phase the last close found and the session it ended, kept past
    // the reset that ends every close: a session lost by a failing send is
    // reported after that reset.
    TSocksPhase FPhaseAtClose = socksPhaseData;
    std::optional<SessionToken> FClosedSession;
    std::string FSocksServer;
    std::string FSocksLevel = "5";
    std::string FSocksPort;
    bool HasSocksPort = false;
    bool HasSocksServer = false;
    std::string FSocksUsercode;
    std::string FSocksPassword;
    TSocksAuthentication FSocksAuthentication = socksNoAuthentication;
    int FOfferedMethod = 0;
    std::string FProxyBindAddr;
    std::string FProxyBindPort;
    std::array<unsigned char, 128> ReplyBuffer{};
    int ReplyCount = 0;
    int LeftoverCount = 0;
    int LeftoverPtr = 0; // index into ReplyBuffer
    // Destination port in host byte order; the remote address record holds
    // the proxy's address and port while a proxy is used.
    std::uint16_t SocksDestPort = 0;

private:
    bool IsLevel4() const { return !FSocksLevel.empty() && FSocksLevel[0] == '4'; }
    // Why the connect request or the credentials cannot be expressed, or an
    // empty text when they can.
    std::string RequestProblem() const;
    std::string CredentialsProblem() const;
    void ConnectThruSocks();
    // Reads what is missing of a reply of at most limit bytes into
    // ReplyBuffer; false when nothing could be read, after failing the
    // negotiation when the proxy hung up.
    bool CollectReply(int limit);
    void ProxyHungUp(int code, const std::string& msg);
    bool ReceiveMethodReply();
    bool ReceiveAuthReply();
    bool ReceiveSocks4Reply();
    bool ReceiveSocks5Reply();
    bool SocksSucceeded();
    void SendSocksGreeting();
    void SendSocksConnectRequest();
    void SendSocksCredentials();
    void SendRequest(const std::vector<unsigned char>& request);
    void FailSocks(int code, const std::string& msg);
};

} // namespace orv
