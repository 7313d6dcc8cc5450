#pragma once
// Helpers of the CTCP, DCC and ident tests: a log of the engine events these
// features raise, and a server played by the test thread that lets the
// engine reach the session phase and then relays lines to it.
#include "CtcpIrssiPeer.h"
#include "irc/AmbrelEvents.h"
#include "irc/ambrel.h"
#include "support/IrcServer.h"
#include "support/LoopDriver.h"
#include "support/Net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

// Control bytes become \xHH, so that failures show them.
inline std::string shown(std::string_view text) { return VisibleBytes(text); }

using Events = std::vector<std::string>;

// Runs the loop until done() holds, for conditions that the loop cannot see
// change (bytes arriving at a plain peer socket, a flag set by another
// thread): done() is asked at least every few milliseconds, not only after
// the loop had something to do.
inline bool pumpPolling(const std::function<bool()>& done, std::chrono::milliseconds timeout = defaultWait)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
        if (pumpUntil(done, std::chrono::milliseconds(5)))
            return true;
    return done();
}

// Every event that CTCP handling may raise, and those that would show a
// request taken for a plain message or a lost connection, as
// "Name|param|param...".
class CtcpLog {
public:
    explicit CtcpLog(TAmbrel& engine)
    {
        engine.OnMessageAction = [this](TObject*, auto nick, auto content, auto destination) {
            add({"OnMessageAction", nick, content, destination});
        };
        engine.OnDccChat = [this](TObject*, auto nick, auto port, auto address) {
            add({"OnDccChat", nick, port, address});
        };
        engine.OnDccFileGet = [this](TObject*, auto nick, auto port, auto address, auto file, auto size) {
            add({"OnDccFileGet", nick, port, address, file, size});
        };
        engine.OnDccFileGetResume = [this](TObject*, auto nick, auto file, auto port, auto position) {
            add({"OnDccFileGetResume", nick, file, port, position});
        };
        engine.OnUserCtcp = [this](TObject*, auto nick, auto command, auto destination) {
            add({"OnUserCtcp", nick, command, destination});
        };
        engine.OnMessagePrivate = [this](TObject*, auto nick, auto, auto, auto content) {
            add({"OnMessagePrivate", nick, content});
        };
        engine.OnMessageChannel = [this](TObject*, auto channel, auto content, auto nick, auto, auto) {
            add({"OnMessageChannel", channel, content, nick});
        };
        engine.SocketDisconnect = [this](TObject*) { add({"SocketDisconnect"}); };
        engine.SocketBgException = [this](TObject*, const std::exception& e, bool&) {
            add({"SocketBgException", e.what()});
        };
    }

    Events events;

    bool contains(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = defaultWait)
    {
        return pumpUntil([&] { return contains(event); }, timeout);
    }
    Events take()
    {
        Events out;
        out.swap(events);
        return out;
    }

private:
    void add(std::initializer_list<std::string_view> parts)
    {
        std::string text;
        for (const std::string_view part : parts)
            text += (text.empty() ? "" : "|") + shown(part);
        events.push_back(text);
    }
};

// A server played by the test thread over a real loopback connection.  The
// engine connects, is welcomed and reaches the session phase; the test then
// relays lines and reads what the engine writes back.
class ScriptedIrcServer {
public:
    explicit ScriptedIrcServer(TAmbrel& engine, const std::string& nick = "me")
        : peer_(
              [this](PeerConnection& c) {
                  std::lock_guard<std::mutex> lock(mutex_);
                  connection_ = std::move(c);
                  accepted_ = true;
              },
              1)
    {
        engine.IrcOptions().ServerHost = "127.0.0.1";
        engine.IrcOptions().ServerPort = peer_.portText();
        engine.IrcOptions().MyNick = nick;
        engine.Connect();
        if (!pumpPolling([this] { return accepted_.load(); }))
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        connection_.write(":irc.test 001 " + nick + " :Welcome\r\n:irc.test 376 " + nick + " :End of MOTD\r\n");
        ready_ = pumpUntil([&engine] { return engine.InSession(); });
        registration_ = exchangeLocked("");
    }

    bool ready() const { return ready_; }
    // What the engine sent before the session began (USER and NICK).
    const std::string& registration() const { return registration_; }

    // Relays `line` and returns everything the engine wrote in answer.  A
    // PING follows the line; the engine handles lines in order, so the
    // answer is complete once the PONG arrives, also when it is empty.
    std::string exchange(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return exchangeLocked(line);
    }

    PeerConnection& connection() { return connection_; }

private:
    std::string exchangeLocked(const std::string& line)
    {
        const std::string mark = "mark" + std::to_string(++marks_);
        const std::string pong = "PONG " + mark + "\r\n";
        connection_.write((line.empty() ? "" : line + "\r\n") + "PING :" + mark + "\r\n");
        std::string got;
        if (!pumpPolling([&] {
                got += connection_.readSome(std::chrono::milliseconds(0));
                return got.find(pong) != std::string::npos;
            }))
            return "(no PONG; received: " + shown(got) + ")";
        return got.substr(0, got.find(pong));
    }

    std::mutex mutex_;
    PeerConnection connection_;
    std::atomic<bool> accepted_{false};
    bool ready_ = false;
    int marks_ = 0;
    std::string registration_;
    ScriptedPeer peer_;
};

// The engine as "ambrel" and a real irssi as "peer", both in #orv on a
// private ngircd.  The engine answers CTCP requests.
class LivePeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(IrssiPeer::Installed()) << "irssi and script are needed (scripts/install-deps.sh)";
        ASSERT_TRUE(server.running()) << server.log();
        engine.IrcOptions().ServerHost = "127.0.0.1";
        engine.IrcOptions().ServerPort = server.portText();
        engine.IrcOptions().MyNick = "ambrel";
        engine.CtcpOptions().AnswerCtcps = true;
        std::string joined;
        engine.AfterJoined = [&joined](TObject*, std::string_view channel) { joined = channel; };
        engine.Connect();
        ASSERT_TRUE(pumpUntil([this] { return engine.InSession(); }, std::chrono::seconds(10))) << server.log();
        engine.Join("#orv");
        ASSERT_TRUE(pumpUntil([&joined] { return joined == "#orv"; }));
        engine.AfterJoined = nullptr;

        peer = std::make_unique<IrssiPeer>(server.port(), "peer");
        ASSERT_TRUE(pumpPolling([this] { return peer->Logged("REGISTERED"); }, std::chrono::seconds(10)))
            << peer->Report();
        peer->Command("join #orv");
        ASSERT_TRUE(pumpPolling([this] { return peer->Logged("JOIN\tpeer\t#orv"); })) << peer->Report();
    }

    // Runs the engine until irssi logged every line of `lines`.
    bool PeerLogs(const std::vector<std::string>& lines, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return pumpPolling([&] {
            return std::all_of(lines.begin(), lines.end(), [&](const std::string& l) { return peer->Logged(l); });
        }, timeout);
    }

    IrcServer server;
    TAmbrel engine;
    CtcpLog log{engine};
    std::unique_ptr<IrssiPeer> peer;
};

} // namespace orv::test
