// ambrel_console: the IRC engine in a terminal.  It connects to the server
// given on the command line, or to a private ngircd of its own, joins the
// default channel once registered, prints every engine event as one line
// and sends each line typed on standard input through Quote.
//
// It ends when the connection closes, on Ctrl-C or SIGTERM, after --seconds,
// or, once standard input has ended, a little after the channel was joined,
// so that a run without a terminal (stdin at its end) shows registration
// and the join and then stops by itself.
#include "ConsoleOptions.h"
#include "apps/private_ngircd/PrivateNgircd.h"
#include "EventPrinter.h"
#include "StdinLines.h"

#include "irc/ambrel.h"
#include "platform/EventLoop.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>

namespace {

using namespace std::chrono_literals;
using orv::platform::EventLoop;
using Clock = EventLoop::Clock;

// How long a run whose input has ended waits for the join before it gives up.
constexpr auto joinPatience = 20s;

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int)
{
    stopRequested = 1;
}

void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Notes of the program itself go to standard error, so that standard
// output holds engine events only.
void Note(const std::string& text)
{
    std::cerr << "# " << text << std::endl;
}

void ApplyOptions(orv::TAmbrel& engine, const orv::console::ConsoleOptions& options, const std::string& server,
                  const std::string& port)
{
    auto& irc = engine.IrcOptions();
    irc.ServerHost = server;
    irc.ServerPort = port;
    if (!options.Nickname.empty())
        irc.MyNick = options.Nickname;
    auto& socks = engine.SocksOptions();
    socks.SocksServer = options.SocksHost;
    socks.SocksPort = options.SocksPort;
    socks.SocksLevel = options.SocksLevel;
    if (!options.SocksUser.empty()) {
        socks.SocksUserCode = options.SocksUser;
        socks.SocksPassword = options.SocksPassword;
        socks.SocksAuthentication = orv::socksAuthenticateUsercode;
    }
    auto& auth = engine.AuthOptions();
    auth.UseAuth = options.Ident;
    auth.Enabled = options.Ident;
    auth.ListenPort = options.IdentPort;
}

// What the run has seen, for deciding when it is over.
struct RunState {
    bool joined = false;
    bool closed = false;
    bool registered = false;
    std::optional<Clock::time_point> inputEnded;
    std::optional<Clock::time_point> joinedAt;
};

bool Finished(const RunState& state, const orv::console::ConsoleOptions& options, Clock::time_point deadline)
{
    if (stopRequested || state.closed || Clock::now() >= deadline)
        return true;
    if (!state.inputEnded)
        return false;
    if (state.joinedAt)
        return Clock::now() >= std::max(*state.joinedAt, *state.inputEnded) + std::chrono::seconds(options.Linger);
    return Clock::now() >= *state.inputEnded + joinPatience;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = orv::console::ParseConsoleOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "ambrel_console: " << error << "\n" << orv::console::ConsoleUsage();
        return 2;
    }
    InstallStopHandlers();

    orv::ircd::TPrivateNgircd embedded;
    std::string server = options->Server;
    std::string port = options->Port.empty() ? "6667" : options->Port;
    if (server.empty()) {
        orv::ircd::NgircdSettings settings;
        settings.Motd = "Welcome to the embedded server of the ORVChat console";
        if (!embedded.Start(settings, "ambrel-console")) {
            std::cerr << "ambrel_console: cannot start the private IRC server: " << embedded.Error() << "\n";
            return 1;
        }
        server = "127.0.0.1";
        port = std::to_string(embedded.Port());
        Note("private ngircd listening on 127.0.0.1:" + port);
    }

    // Built the way a stored form is applied: construct, set the options,
    // then Loaded (which starts the ident responder when asked to).
    orv::TAmbrel engine;
    ApplyOptions(engine, *options, server, port);
    orv::console::EventPrinter printer(engine, std::cout);
    RunState state;
    printer.AfterEvent = [&](const std::string& name) {
        if (name == "SocketDisconnect")
            state.closed = true;
    };
    engine.OnIRCMotd = [&, print = engine.OnIRCMotd](orv::TObject* sender, std::string_view line, bool end) {
        print(sender, line, end);
        if (end && !state.registered) {
            state.registered = true;
            if (!options->Channel.empty())
                engine.Join(options->Channel);
        }
    };
    engine.AfterJoined = [&, print = engine.AfterJoined](orv::TObject* sender, std::string_view channel) {
        print(sender, channel);
        if (!state.joinedAt && orv::SameTextAscii(channel, options->Channel))
            state.joinedAt = Clock::now();
    };
    engine.Loaded();

    orv::console::StdinLines input([&](const std::string& line) { engine.Quote(line); },
                                   [&] { state.inputEnded = Clock::now(); });
    input.Start();

    Note("connecting to " + server + ":" + port + " as " + engine.IrcOptions().MyNick +
         (options->Channel.empty() ? "" : ", then joining " + options->Channel));
    engine.Connect();

    EventLoop& loop = EventLoop::current();
    // Signals and the clock do not wake the loop by themselves.
    const auto tick = loop.startTimer(100ms, true, [] {});
    const auto deadline = options->Seconds ? Clock::now() + std::chrono::seconds(*options->Seconds)
                                           : Clock::time_point::max();
    while (!Finished(state, *options, deadline))
        loop.runUntil([&] { return Finished(state, *options, deadline); }, 1s);
    loop.stopTimer(tick);

    if (stopRequested)
        Note("stopped");
    else if (state.closed)
        Note("connection closed");
    else if (state.inputEnded)
        Note(state.joinedAt ? "input ended" : "input ended before the channel was joined");
    else
        Note("time is up");
    return state.registered || !state.closed ? 0 : 1;
}
