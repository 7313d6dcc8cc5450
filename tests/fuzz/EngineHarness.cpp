#include "EngineHarness.h"

#include "irc/AmbrelEvents.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace orv::fuzz {

namespace {

// A value an event hands over, read whole.
std::size_t Measure(std::string_view text) { return Touch(text); }
std::size_t Measure(int value) { return static_cast<std::size_t>(value); }
std::size_t Measure(std::uint16_t value) { return value; }
std::size_t Measure(bool value) { return value ? 1 : 0; }
std::size_t Measure(const std::exception& e) { return Touch(e.what()); }

template <class... Args>
void Bind(Event<TObject*, Args...>& event, std::size_t& sink)
{
    event = [&sink](TObject*, Args... args) { sink += (Measure(args) + ... + 0); };
}

template <class... Args>
void Bind(Veto<TObject*, Args...>& veto, std::size_t& sink)
{
    // Vetoes let everything pass: a vetoed PONG would hide the end of the
    // input.
    veto = [&sink](TObject*, Args... args) {
        sink += (Measure(args) + ... + 0);
        return false;
    };
}

// A port as a DCC offer may write it: decimal digits, leading zeros
// allowed ("06667" is port 6667), worth at most 65535.
bool IsPortText(std::string_view port)
{
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const auto significant = port.find_first_not_of('0');
    const std::string digits(significant == std::string_view::npos ? "0" : port.substr(significant));
    return digits.size() <= 5 && std::stoi(digits) <= 0xFFFF;
}

} // namespace

EngineSession::EngineSession(LoopbackListener& listener, bool inSession) : engine_(std::make_unique<TAmbrel>())
{
    BindEvents();
    engine_->SocketConnect = [this](TObject*) { connected_ = true; };
    TIrcOptions& options = engine_->IrcOptions();
    options.ServerHost = "127.0.0.1";
    options.ServerPort = listener.PortText();
    options.MyNick = std::string(Nick);
    RefuseHostLookups();
    engine_->Connect();
    // The engine's answers are small writes in a row: without this each
    // one after the first waits for the loopback peer's delayed ACK.
    const int on = 1;
    ::setsockopt(engine_->Socket()->Handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    server_ = listener.Accept();
    PumpUntil([this] { return connected_; }, "engine never connected");
    // Registration (USER, NICK) is sent right after SocketConnect.
    std::string registration;
    PumpUntil(
        [&] {
            registration += server_.ReadAvailable();
            return registration.find("NICK :") != std::string::npos && registration.ends_with("\r\n");
        },
        "engine never registered", server_.Descriptor());
    if (inSession) {
        Feed(":srv 001 fz :Welcome\r\n:srv 376 fz :End of MOTD\r\n");
        ORV_FUZZ_CHECK(engine_->InSession());
    }
}

EngineSession::~EngineSession()
{
    engine_.reset();
    server_.Close();
    PumpIdle();
}

void EngineSession::BindEvents()
{
    TAmbrel& e = *engine_;
    std::size_t& s = touched_;
    ForEachEvent(e, [&s](const char*, auto& event) { Bind(event, s); });
    // DCC offers hand over a file name to store under and a port: neither
    // may carry what the offer's sender could use against us.
    e.OnDccFileGet = [&s](TObject*, std::string_view nick, std::string_view port, std::string_view address,
                          std::string_view file, std::string_view size) {
        ORV_FUZZ_CHECK(file.find_first_of("/\\") == std::string_view::npos);
        ORV_FUZZ_CHECK(IsPortText(port));
        s += Touch(nick) + Touch(address) + Touch(size);
    };
    e.OnDccChat = [&s](TObject*, std::string_view nick, std::string_view port, std::string_view address) {
        ORV_FUZZ_CHECK(IsPortText(port));
        s += Touch(nick) + Touch(address);
    };
    e.OnDccFileGetResume = [&s](TObject*, std::string_view nick, std::string_view file, std::string_view port,
                                std::string_view position) {
        ORV_FUZZ_CHECK(file.find_first_of("/\\") == std::string_view::npos);
        ORV_FUZZ_CHECK(IsPortText(port));
        s += Touch(nick) + Touch(position);
    };
}

std::string EngineSession::Feed(std::string_view bytes)
{
    server_.Write(bytes);
    const std::string token = "orvfuzz" + std::to_string(++pings_);
    // On a line of its own whatever the input ended with.
    server_.Write("\r\nPING :" + token + "\r\n");
    return AwaitPong(token);
}

// The engine answers the closing PING with "PONG :token" while it
// registers and "PONG token" in the session.
std::string EngineSession::AwaitPong(const std::string& token)
{
    std::string sent;
    const std::string end = token + "\r\n";
    PumpUntil(
        [&] {
            sent += server_.ReadAvailable();
            return sent.ends_with(end);
        },
        "engine never answered the closing PING", server_.Descriptor());
    const auto pong = sent.rfind("PONG ");
    ORV_FUZZ_CHECK(pong != std::string::npos);
    sent.erase(pong);
    return sent;
}

void CheckEngineOutput(std::string_view sent)
{
    static constexpr std::string_view allowed[] = {"PONG ", "NOTICE "};
    while (!sent.empty()) {
        const auto end = sent.find("\r\n");
        ORV_FUZZ_CHECK(end != std::string_view::npos);
        const std::string_view line = sent.substr(0, end);
        bool known = false;
        for (const std::string_view command : allowed)
            known = known || line.starts_with(command);
        if (!known)
            Fail("engine sent a line of its own: " + std::string(line));
        sent.remove_prefix(end + 2);
    }
}

} // namespace orv::fuzz
