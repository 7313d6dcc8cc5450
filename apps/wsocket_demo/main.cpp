// wsocket_demo: shows the socket layer at work by printing every event of a
// session, with its parameters, in the order the events arrive.
//
//   wsocket_demo [--seconds N]
//       talk to an echo server of our own
//   wsocket_demo [--seconds N] HOST PORT [TEXT...]
//       connect there, send each TEXT as a line and wait for the peer to close
//
// Without HOST the program listens on 127.0.0.1 itself, accepts the
// connection with the Accept/Dup serving pattern, echoes in upper case what
// it receives, and closes once every line came back.  Ctrl-C or SIGTERM closes
// the connection gracefully.
#include "TracedSocket.h"

#include "platform/EventLoop.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using orv::demo::TracedSocket;
using orv::platform::EventLoop;
using namespace std::chrono_literals;

constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// How long the self-contained run may take unless --seconds says otherwise.
constexpr std::chrono::seconds defaultSelfContainedLimit = 10s;
// How long a graceful close waits for queued output to leave.
constexpr std::chrono::seconds flushLimit = 2s;

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int)
{
    stopRequested = 1;
}

void installStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

struct Options {
    std::optional<std::chrono::seconds> limit;
    std::string host;
    std::string port;
    std::vector<std::string> lines;
    bool selfContained() const { return host.empty(); }
};

void printUsage()
{
    std::cerr << "usage: wsocket_demo [--seconds N] [HOST PORT [TEXT...]]\n"
                 "  without HOST: talk to an upper-casing echo server of our own on 127.0.0.1\n"
                 "  with HOST PORT: connect there, send each TEXT as a line (CR LF), wait for the peer to close\n"
                 "  --seconds N: stop after N seconds (default 10 without HOST, no limit with HOST)\n";
}

std::optional<int> parsePositive(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<Options> parseArguments(const std::vector<std::string>& args)
{
    Options options;
    std::size_t next = 0;
    if (next < args.size() && args[next] == "--seconds") {
        const auto seconds = next + 1 < args.size() ? parsePositive(args[next + 1]) : std::nullopt;
        if (!seconds)
            return std::nullopt;
        options.limit = std::chrono::seconds(*seconds);
        next += 2;
    }
    if (next == args.size())
        return options;
    if (args.size() - next < 2 || args[next].empty() || args[next].starts_with("-"))
        return std::nullopt;
    options.host = args[next];
    options.port = args[next + 1];
    options.lines.assign(args.begin() + static_cast<std::ptrdiff_t>(next + 2), args.end());
    return options;
}

enum class LoopEnd { done, stopped, timedOut };

// Runs the thread's event loop until done() holds, a stop signal arrives or
// the limit passes.  A repeating timer wakes the loop now and then, because a
// signal alone does not count as work for it.
LoopEnd runLoop(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> limit)
{
    EventLoop& loop = EventLoop::current();
    const auto wakeUp = loop.startTimer(100ms, true, [] {});
    const auto deadline = EventLoop::Clock::now() + limit.value_or(std::chrono::hours(24 * 365));
    auto finished = [&] { return done() || stopRequested != 0; };
    while (!finished() && EventLoop::Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - EventLoop::Clock::now());
        loop.runUntil(finished, std::clamp(left, 1ms, std::chrono::milliseconds(1h)));
    }
    loop.stopTimer(wakeUp);
    if (done())
        return LoopEnd::done;
    return stopRequested != 0 ? LoopEnd::stopped : LoopEnd::timedOut;
}

void sendLines(TracedSocket& socket, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        socket.Note("SendText " + orv::demo::PrintableEscaped(line + "\r\n"));
        socket.SendText(line + "\r\n");
    }
}

// Lets queued output leave (for a bounded time) before closing, also after a
// stop signal.
void closeGracefully(TracedSocket& socket)
{
    if (socket.State() == orv::wsConnected && !socket.IsSendQueueEmpty())
        EventLoop::current().runUntil(
            [&] { return socket.IsSendQueueEmpty() || socket.State() != orv::wsConnected; }, flushLimit);
    if (socket.State() != orv::wsClosed) {
        socket.Note("Close");
        socket.Close();
    }
}

// The default linger setting (on, 0 seconds) makes Close reset the
// connection, throwing away whatever is still in flight.  It is applied when
// a connection is set up and restored by every close, so each session asks
// for the orderly close again before Connect or Dup.
void useOrderlyClose(TracedSocket& socket)
{
    socket.SetLingerOnOff(orv::wsLingerOff);
}

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// --- Connecting to a given host ------------------------------------------

int runClient(const Options& options)
{
    TracedSocket client("client", std::cout);
    bool connected = false;
    client.AfterSessionConnected = [&](std::uint16_t error) {
        connected = error == 0;
        if (connected)
            sendLines(client, options.lines);
    };
    client.SetAddr(options.host);
    client.SetPort(options.port);
    client.SetProto("tcp");
    useOrderlyClose(client);
    client.Note("Connect to " + options.host + ":" + options.port);
    client.Connect();

    const LoopEnd end = runLoop([&] { return client.State() == orv::wsClosed; }, options.limit);
    if (end == LoopEnd::stopped)
        client.Note("stop requested");
    if (end == LoopEnd::timedOut)
        client.Note("time limit reached");
    closeGracefully(client);
    return connected ? exitOk : exitFailed;
}

// --- Talking to ourselves ------------------------------------------------

// Each accepted connection lives in its own socket that echoes in upper case.
class UpperCaseEchoServer {
public:
    bool Start()
    {
        listener_.AfterSessionAvailable = [this](std::uint16_t error) {
            if (error == 0)
                AcceptOne();
        };
        listener_.SetAddr("127.0.0.1");
        // Port 0 lets the system pick a free port; we read back which one.
        listener_.SetPort("0");
        listener_.SetProto("tcp");
        listener_.Listen();
        if (listener_.State() != orv::wsListening)
            return false;
        listener_.Note("listening on 127.0.0.1:" + Port());
        return true;
    }

    std::string Port() { return listener_.GetSockPort(); }

    bool AllSessionsClosed() const
    {
        return std::all_of(sessions_.begin(), sessions_.end(),
                           [](const auto& s) { return s->State() == orv::wsClosed; });
    }

    void Stop()
    {
        listener_.Note("Close");
        listener_.Close();
    }

private:
    void AcceptOne()
    {
        const orv::TSocketHandle handle = listener_.Accept();
        if (handle == orv::INVALID_SOCKET)
            return;
        auto session = std::make_unique<TracedSocket>("server", std::cout);
        TracedSocket& s = *session;
        s.AfterReceived = [&s](const std::string& bytes) {
            if (s.State() == orv::wsConnected)
                s.SendText(upperCase(bytes));
        };
        sessions_.push_back(std::move(session));
        useOrderlyClose(s);
        s.Note("Dup of accepted handle " + std::to_string(handle));
        s.Dup(handle);
    }

    TracedSocket listener_{"listener", std::cout};
    std::vector<std::unique_ptr<TracedSocket>> sessions_;
};

// The client side of the self-contained run: sends the sample lines and
// hangs up once all of them came back.
class SampleTalk {
public:
    explicit SampleTalk(std::vector<std::string> lines) : lines_(std::move(lines))
    {
        for (const std::string& line : lines_)
            expected_ += line.size() + 2;
        client_.AfterSessionConnected = [this](std::uint16_t error) {
            connected_ = error == 0;
            if (connected_)
                sendLines(client_, lines_);
        };
        client_.AfterReceived = [this](const std::string& bytes) { CountEcho(bytes.size()); };
    }

    void Start(const std::string& port)
    {
        client_.SetAddr("127.0.0.1");
        client_.SetPort(port);
        client_.SetProto("tcp");
        useOrderlyClose(client_);
        client_.Note("Connect to 127.0.0.1:" + port);
        client_.Connect();
    }

    TracedSocket& Client() { return client_; }
    bool Closed() const { return client_.State() == orv::wsClosed; }
    bool Succeeded() const { return connected_ && echoed_ == expected_; }

private:
    void CountEcho(std::size_t count)
    {
        echoed_ += count;
        if (echoed_ >= expected_ && client_.State() == orv::wsConnected) {
            client_.Note("every line came back: Close");
            client_.Close();
        }
    }

    TracedSocket client_{"client", std::cout};
    std::vector<std::string> lines_;
    std::size_t expected_ = 0;
    std::size_t echoed_ = 0;
    bool connected_ = false;
};

int runSelfContained(const Options& options)
{
    UpperCaseEchoServer server;
    if (!server.Start())
        return exitFailed;

    SampleTalk talk({"Hello from the client", "The socket layer at work", "bye"});
    talk.Start(server.Port());
    const LoopEnd end = runLoop([&] { return talk.Closed() && server.AllSessionsClosed(); },
                                options.limit.value_or(defaultSelfContainedLimit));
    if (end != LoopEnd::done)
        talk.Client().Note(end == LoopEnd::stopped ? "stop requested" : "time limit reached");
    closeGracefully(talk.Client());
    server.Stop();
    return talk.Succeeded() ? exitOk : exitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        printUsage();
        return exitUsage;
    }
    installStopHandlers();
    try {
        return options->selfContained() ? runSelfContained(*options) : runClient(*options);
    } catch (const std::exception& e) {
        std::cerr << "wsocket_demo: " << e.what() << '\n';
        return exitFailed;
    }
}
