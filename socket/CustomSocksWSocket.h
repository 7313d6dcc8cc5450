#pragma once
// Outgoing TCP connections through a SOCKS 4, 4A or 5 proxy, with optional
// username/password authentication for SOCKS 5.  With SocksServer set,
// Connect reaches the proxy and this layer negotiates the connection to the
// destination itself; the layers above see OnSessionConnected only once the
// proxy granted it (or with the SOCKS error code), and no byte received
// during the negotiation reaches them.  Without SocksServer the layer is
// transparent.
#include "socket/CustomWSocket.h"

#include <array>
#include <string>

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
};

} // namespace orv
