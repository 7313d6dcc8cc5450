#pragma once
// Helpers of the engine tests: a log that turns every event of an engine
// into one line of text (the event's name, then its parameters separated by
// tabs), so that tests compare whole sequences; and a scripted IRC server
// whose connection the test thread drives line by line.
#include "irc/AmbrelEvents.h"
#include "irc/ambrel.h"
#include "support/LoopDriver.h"
#include "support/Net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

// Bytes below 0x20 and 0x7F become \xHH, so that control codes stay visible.
inline std::string visible(std::string_view text) { return VisibleBytes(text); }

// "Name\tparam\tparam...", the form EngineLog records.
inline std::string ev(const std::string& name, std::initializer_list<std::string> params = {})
{
    std::string out = name;
    for (const std::string& p : params)
        out += "\t" + p;
    return out;
}

using Events = std::vector<std::string>;

// Records every event of one engine in the order it is raised.  Vetoes are
// recorded and answered by `veto` (nobody vetoes by default).
class EngineLog {
public:
    explicit EngineLog(TAmbrel& engine) { bindAll(engine); }
    EngineLog(const EngineLog&) = delete;
    EngineLog& operator=(const EngineLog&) = delete;

    Events events;
    std::function<bool(const std::string& name)> veto;
    // Runs after an event was recorded, for tests that react to one.
    std::function<void(const std::string& event)> onEvent;

    bool contains(const std::string& event) const { return indexOf(event) >= 0; }
    int indexOf(const std::string& event) const
    {
        const auto found = std::find(events.begin(), events.end(), event);
        return found == events.end() ? -1 : static_cast<int>(found - events.begin());
    }
    // The events whose text begins with `prefix` (an event's name and a tab
    // selects one kind of event).
    Events matching(const std::string& prefix) const
    {
        Events out;
        for (const std::string& e : events)
            if (e.starts_with(prefix))
                out.push_back(e);
        return out;
    }
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = defaultWait)
    {
        return pumpUntil([&] { return contains(event); }, timeout);
    }
    bool waitForPrefix(const std::string& prefix, std::chrono::milliseconds timeout = defaultWait)
    {
        return pumpUntil([&] { return !matching(prefix).empty(); }, timeout);
    }
    Events take()
    {
        Events out;
        out.swap(events);
        return out;
    }

private:
    static std::string text(std::string_view s) { return visible(s); }
    static std::string text(int v) { return std::to_string(v); }
    static std::string text(std::uint16_t v) { return std::to_string(v); }
    static std::string text(bool v) { return v ? "true" : "false"; }
    static std::string text(const std::exception& e) { return e.what(); }

    void record(const char* name, std::initializer_list<std::string> params)
    {
        events.push_back(ev(name, params));
        if (onEvent) {
            const auto running = onEvent;
            running(events.back());
        }
    }

    template <class... Args>
    void bind(Event<TObject*, Args...>& event, const char* name)
    {
        event = [this, name](TObject*, Args... args) { record(name, {text(args)...}); };
    }

    template <class... Args>
    void bind(Veto<TObject*, Args...>& event, const char* name)
    {
        event = [this, name](TObject*, Args... args) {
            record(name, {text(args)...});
            return veto && veto(name);
        };
    }

    void bindAll(TAmbrel& e)
    {
ForEachEvent(e, [this](const char* name, auto& event) { bind(event, name); });
    }
};

// One channel entry of the registry as text: "name key limit topic|setter"
// followed by the users in order, operators marked "@" and voiced users "+".
inline std::string describe(const TChannels& channel)
{
    std::string out = channel.Name() + " key=" + channel.Key() + " limit=" + std::to_string(channel.Limit()) +
                      " topic=" + channel.Topic() + "|" + channel.TopicSetter() + " users=";
    bool first = true;
    for (const TUser& user : channel.Users()) {
        out += (first ? "" : ",") + std::string(user.IsOp ? "@" : user.IsVoice ? "+" : "") + user.Name;
        first = false;
    }
    return out;
}

// The whole registry, one entry per item, in registry order.
inline std::vector<std::string> describe(const TChannelRegistry* registry)
{
    std::vector<std::string> out;
    if (registry)
        for (const auto& [name, entry] : registry->Entries())
            out.push_back(describe(*entry));
    return out;
}

// A loopback listener whose accepted connections are handed to the test
// thread, which then plays the server with blocking reads and writes while
// the engine runs on the test thread's event loop.
class ScriptedServer {
public:
    explicit ScriptedServer(int connections = 1)
        : peer_(
              [this](PeerConnection& c) {
                  std::lock_guard<std::mutex> lock(mutex_);
                  accepted_.push_back(std::move(c));
                  ++count_;
              },
              connections)
    {
    }

    std::string portText() const { return peer_.portText(); }
    std::uint16_t port() const { return peer_.port(); }

    // Pumps the loop until connection number `index` (from 0) was accepted,
    // then returns it (invalid when none came).
    PeerConnection& connection(std::size_t index = 0)
    {
        // The accepting thread cannot wake the loop, so the loop runs in
        // short slices between looks at the count.
        for (int slice = 0; slice < 500 && count_ <= static_cast<int>(index); ++slice)
            pumpFor(10ms);
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= accepted_.size())
            accepted_.resize(index + 1);
        return accepted_[index];
    }
    int accepted() const { return count_; }

private:
    std::mutex mutex_;
    // A deque keeps the connections handed out where they are.
    std::deque<PeerConnection> accepted_;
    std::atomic<int> count_{0};
    ScriptedPeer peer_;
};

// An engine aimed at a ScriptedServer, with every event recorded.  The
// test reads what the engine sends and writes the server's lines itself.
class ScriptedEngineTest : public ::testing::Test {
protected:
    explicit ScriptedEngineTest(int connections = 2) : server(connections) {}

    void aim(const std::string& nick = "Bob")
    {
        engine->IrcOptions().ServerHost = "127.0.0.1";
        engine->IrcOptions().ServerPort = server.portText();
        engine->IrcOptions().MyNick = nick;
        engine->IrcOptions().UserIdent = "x";
        engine->IrcOptions().UserName = "Real Name";
    }

    // Connects, accepts connection number `index` and reads the USER and
    // NICK lines into userLine and nickLine.
    void connect(std::size_t index = 0)
    {
        const std::size_t before = log->matching("SocketConnect").size();
        engine->Connect();
        peer = &server.connection(index);
        ASSERT_TRUE(peer->valid());
        ASSERT_TRUE(pumpUntil([&] { return log->matching("SocketConnect").size() > before; }))
            << ::testing::PrintToString(log->events);
        userLine = readLine();
        nickLine = readLine();
    }

    // Ends the welcome burst so that the session phase reads the lines.
    void toSession(const std::string& nick = "Bob")
    {
        send(":irc.x.net 001 " + nick + " :Welcome " + nick);
        send(":irc.x.net 376 " + nick + " :End of /MOTD command.");
        ASSERT_TRUE(log->waitFor(ev("OnIRCMotd", {"End of /MOTD command.", "true"})));
        ASSERT_TRUE(engine->InSession());
        log->take();
    }

    // One line the engine sent, with its CR LF; empty when none came.
    std::string readLine() { return peer->readUntil("\r\n", 3s); }

    void send(const std::string& line) { ASSERT_TRUE(peer->write(line + "\r\n")); }

    // Sends a line and returns the events it raised, without the line's own
    // OnServerQuote; `quoted` is the line as the engine quotes it.
    Events lineEvents(const std::string& line, const std::string& quoted)
    {
        log->take();
        send(line);
        const std::string quote = ev("OnServerQuote", {visible(quoted)});
        EXPECT_TRUE(log->waitFor(quote)) << visible(line) << "\n" << ::testing::PrintToString(log->events);
        Events out;
        for (const std::string& e : log->take())
            if (e != quote)
                out.push_back(e);
        return out;
    }
    Events lineEvents(const std::string& line) { return lineEvents(line, line); }

    ScriptedServer server;
    std::unique_ptr<TAmbrel> engine = std::make_unique<TAmbrel>();
    std::unique_ptr<EngineLog> log = std::make_unique<EngineLog>(*engine);
    PeerConnection* peer = nullptr;
    std::string userLine;
    std::string nickLine;
};

} // namespace orv::test
