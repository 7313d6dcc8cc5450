#pragma once
// Helpers of the chat-control tests: driving Qt's loop (which runs the
// engine's through the control's bridge) with a watchdog, reading a page's
// lines with their colours, and a scripted server whose connection the
// test thread plays line by line against a real control.
#include "control/ORVChatImpl.h"
#include "irc/ambrel.h"
#include "support/Net.h"
#include "views/Palette.h"
#include "views/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

using namespace std::chrono_literals;

// Runs Qt's loop until done() holds or the timeout passes; returns done().
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);
// Runs Qt's loop for a while, for checks that something does not happen.
void runFor(std::chrono::milliseconds duration);

// A colour by the name the chat uses for it ("text", "white", "grey", ...),
// or as hex when it has none.
std::string colourName(TColor color);

// The lines of a page, each as "[t] " when it carries a time stamp, then
// its runs of one colour as "text{colour}".  "[t] <bob> {white}hi{text}" is
// a message line.
std::vector<std::string> paneLines(const TChannel& page);
// The nick list's captions, sorted by byte value.
std::vector<std::string> nickCaptions(const TChannel& page);
// The captions of all tabs, in tab order.
std::vector<std::string> tabCaptions(const TORVChat& control);
std::string selectedCaption(const TORVChat& control);

// Accepts connections on a loopback port and hands them to the test thread.
class ScriptedServer {
public:
    explicit ScriptedServer(int connections = 1);

    std::string portText() const { return peer_.portText(); }
    // Runs the loop until connection `index` (from 0) is there; invalid
    // when none came.
    PeerConnection& connection(std::size_t index = 0);

private:
    std::mutex mutex_;
    std::deque<PeerConnection> accepted_;
    std::atomic<int> count_{0};
    ScriptedPeer peer_;
};

// A control connected to a scripted server that the test plays.
class ScriptedControlTest : public ::testing::Test {
protected:
    ScriptedControlTest();
    ~ScriptedControlTest() override;

    // The host's four writes; reads the USER and NICK lines.
    void start(const std::string& nick = "me", const std::string& defaultChannel = {});
    // The welcome burst, so that the session phase reads the lines.
    void toSession(const std::string& nick = "me");
    // Joins channels as the server confirms them to us.
    void joined(const std::string& channel, const std::string& nick = "me");

    void send(const std::string& line);
    // Returns once every line sent so far has been handled, and collects
    // what the control sent meanwhile into `sent`.
    void sync();
    // The lines the control sent since the last call.
    std::vector<std::string> takeSent();

    TChannel* page(const std::string& name) const;
    TAmbrel& engine() const { return control->IRCClient(); }

    ScriptedServer server;
    std::unique_ptr<TORVChat> control;
    PeerConnection* peer = nullptr;
    std::vector<std::string> quotes;
    std::vector<std::string> sent;

private:
    std::string readLine();
    int syncs_ = 0;
};

} // namespace orv::test
