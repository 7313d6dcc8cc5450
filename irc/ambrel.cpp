#include "irc/ambrel.h"

#include "socket/WSocketResolve.h"

#include <random>

namespace orv {

namespace {

constexpr const char* engineMajor = "2";
constexpr const char* engineMinor = "9";
constexpr const char* engineTitle = "Ambrel IRC component for Tessel";
constexpr const char* defaultServerHost = "irc.libera.chat";

void FillIfEmpty(std::string& field, const std::string& value)
{
    if (field.empty())
        field = value;
}

std::string RandomDefaultNick()
{
    std::random_device seed;
    std::uniform_int_distribution<int> number(0, 998);
    return "Ambrel" + std::to_string(number(seed));
}

} // namespace

TAmbrel::TAmbrel(TComponent* owner) : TComponent(owner), FAuthOptions(this)
{
    FillIfEmpty(FIrcOptions.ServerHost, defaultServerHost);
    FillIfEmpty(FIrcOptions.ServerPort, "6667");
    FillIfEmpty(FIrcOptions.UserName, "IRC Component");
    FillIfEmpty(FIrcOptions.UserIdent, "Ambrel");
    FillIfEmpty(FIrcOptions.MyNick, RandomDefaultNick());
    FillIfEmpty(FAuthOptions.System, "UNIX");
    FillIfEmpty(FAuthOptions.Ident, "Ambrel");
    FillIfEmpty(FCtcpOptions.FingerReply, "YliDwf");
    FillIfEmpty(FCtcpOptions.ClientInfoReply,
                std::string("CLIENTINFO Ambrel engine, version: ") + engineMajor + " " + engineMinor + " " + engineTitle);
    FillIfEmpty(FSocksOptions.SocksPassword, "*");
    FCtcpOptions.VersionReply = std::string("Ambrel - v") + engineMajor + "." + engineMinor + ".";
}

TAmbrel::~TAmbrel()
{
    Destroying();
    FAuthOptions.Stop();
    if (FSocket)
        ReleaseSocket(std::move(FSocket));
    FChannelRegistry.reset();
}

void TAmbrel::Loaded()
{
    const LifeRef life = FLife;
    if (FAuthOptions.UseAuth)
        FAuthOptions.Start();
    if (life.Alive())
        Fire(AfterStarted, this);
}

TChannelRegistry& TAmbrel::CreateRegistry()
{
    FChannelRegistry = std::make_unique<TChannelRegistry>();
    return *FChannelRegistry;
}

// ---------------------------------------------------------------------------
// Connecting.

void TAmbrel::Connect()
{
    if (FSocket)
        ReleaseSocket(std::move(FSocket));
    FSocket = std::make_unique<TAmbrelSocket>();
    FInSession = false;
    Registry();

    const LifeRef life = FLife;
    // Copies: a handler may point the engine elsewhere while it still reads
    // the texts.
    if (Vetoed(BeforeConnect, this, std::string(FIrcOptions.ServerHost), std::string(FIrcOptions.ServerPort)) ||
        !life.Alive())
        return;
    if (FIrcOptions.ServerPort.empty())
        FIrcOptions.ServerPort = "6667";
    if (TrimView(FIrcOptions.ServerHost).empty() || !FSocket)
        return;

    TAmbrelSocket& socket = *FSocket;
    BindSocket(socket);
    ConfigureSocket(socket);
    socket.Connect();
}

void TAmbrel::BindSocket(TAmbrelSocket& socket)
{
    socket.OnDataAvailable = [this](TCustomWSocket* sender, std::uint16_t error) { RegistrationLineAvailable(sender, error); };
    socket.OnSessionClosed = [this](TCustomWSocket* sender, std::uint16_t error) { SocketClosed(sender, error); };
    socket.OnError = [this](TCustomWSocket* sender) { SocketErrorReported(sender); };
    socket.OnBgException = [this](TCustomWSocket* sender, const std::exception& e, bool& canClose) {
        SocketBgExceptionReported(sender, e, canClose);
    };
    socket.OnSessionConnected = [this](TCustomWSocket* sender, std::uint16_t error) { SocketConnected(sender, error); };
}

// Every proxy setting goes to the socket, the level, user code and
// authentication choice included, so that a proxy that wants a user name
// can be used.  An empty level keeps the socket's own default.
void TAmbrel::ConfigureSocket(TAmbrelSocket& socket)
{
    socket.SetSocksPort(FSocksOptions.SocksPort);
    socket.SetSocksServer(FSocksOptions.SocksServer);
    socket.SetSocksPassword(FSocksOptions.SocksPassword);
    if (!FSocksOptions.SocksLevel.empty())
        socket.SetSocksLevel(FSocksOptions.SocksLevel);
    socket.SetSocksUsercode(FSocksOptions.SocksUserCode);
    socket.SetSocksAuthentication(FSocksOptions.SocksAuthentication);

    socket.SetLineEdit(false);
    socket.SetLineEcho(false);
    socket.SetLineMode(true);
    socket.SetLineEnd("\n");

    socket.SetProto("tcp");
    socket.SetPort(FIrcOptions.ServerPort);
    socket.SetAddr(FIrcOptions.ServerHost);
}

// A socket whose session the engine gives up reports nothing more; when it
// is running one of its own notifications it is released once that
// notification has returned instead of being destroyed under it.
void TAmbrel::ReleaseSocket(std::unique_ptr<TAmbrelSocket> socket)
{
    socket->OnDataAvailable = nullptr;
    socket->OnSessionClosed = nullptr;
    socket->OnError = nullptr;
    socket->OnBgException = nullptr;
    socket->OnSessionConnected = nullptr;
    if (FLife.Depth() > 0 && socket->Notifier())
        socket.release()->PostRelease();
}

// ---------------------------------------------------------------------------
// Socket events.

// A connection that failed to come up is no connection: the host learns
// the error and, when the socket closes, the disconnection, but no
// SocketConnect and no registration lines.
void TAmbrel::SocketConnected(TCustomWSocket* sender, std::uint16_t error)
{
    const NotificationGuard guard(FLife);
    if (sender != FSocket.get())
        return;
    if (error != 0) {
        Fire(SocketError, sender, error);
        return;
    }
    const LineScope scope(*this, sender);
    Fire(SocketConnect, this);
    if (!scope.Valid())
        return;
    FIsConnected = true;
    SendRegistration();
}

void TAmbrel::SendRegistration()
{
    TAmbrelSocket& socket = *FSocket;
    const std::string user = "USER " + LowerAscii(FIrcOptions.MyNick) + " " + FIrcOptions.UserIdent + " " +
                             RegistrationAddress() + " :" + FIrcOptions.UserName + "\r\n";
    const LifeRef life = FLife;
    socket.SendText(user);
    if (!life.Alive() || FSocket.get() != &socket)
        return;
    socket.SendText("NICK :" + FIrcOptions.MyNick + "\r\n");
}

// The first address of the local host, or, where the host name does not
// resolve (common on Linux hosts and containers), the address the
// connection itself goes out from.
std::string TAmbrel::RegistrationAddress() const
{
    try {
        const auto& addresses = LocalAddressList();
        if (!addresses.empty())
            return addresses.front();
    } catch (const std::exception&) {
    }
    return FSocket->GetSockAddr();
}

void TAmbrel::SocketClosed(TCustomWSocket* sender, std::uint16_t)
{
    const NotificationGuard guard(FLife);
    if (sender != FSocket.get())
        return;
    FIsConnected = false;
    Fire(SocketDisconnect, this);
}

void TAmbrel::SocketErrorReported(TCustomWSocket* sender)
{
    const NotificationGuard guard(FLife);
    Fire(SocketError, sender, static_cast<std::uint16_t>(sender->LastError() & 0xFFFF));
}

void TAmbrel::SocketBgExceptionReported(TCustomWSocket* sender, const std::exception& e, bool& canClose)
{
    const NotificationGuard guard(FLife);
    Fire(SocketBgException, sender, e, canClose);
}

// ---------------------------------------------------------------------------

void TAmbrel::LifeRef::Free(Block* block)
{
    delete block;
}

void TAmbrel::LineScope::AcquireBuffers() const
{
    FBuffers = std::move(FEngine->FSpareBuffers);
    if (!FBuffers)
        FBuffers = std::make_unique<LineBuffers>();
}

} // namespace orv
