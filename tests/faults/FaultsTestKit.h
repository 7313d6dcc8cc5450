#pragma once
// What the fault suites share: a recorder of a line-mode socket's events
// and the loop that runs one case to its end.
#include "FaultInjector.h"

#include "socket/WSocket.h"
#include "support/LoopDriver.h"
#include "support/Net.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

using Events = std::vector<std::string>;

// The events of a socket in line mode, as text in the order raised; each
// line received is read whole and recorded as "line:<text>".  OnDataSent is
// left out: how often it comes depends on how the kernel takes the bytes.
class SocketRecord {
public:
    explicit SocketRecord(TWSocket& socket);
    ~SocketRecord();
    SocketRecord(const SocketRecord&) = delete;
    SocketRecord& operator=(const SocketRecord&) = delete;

    // Pumps until the session ended (closed and reported), then a little
    // longer so that a stray late event still shows.
    bool WaitForClose();
    bool Closed() const;
    std::size_t Lines() const { return lines_; }

    Events events;
    // Reactions of a test; both run before the event is recorded further.
    std::function<void()> onConnected;
    std::function<void(const std::string&)> onLine;

private:
    TWSocket& socket_;
    std::size_t lines_ = 0;
    int closes_ = 0;
};

// Line mode with a line feed as line end, as the engine runs it.
void UseLines(TWSocket& socket);

std::string Shown(const Events& events);
Events Joined(std::initializer_list<Events> parts);

// The session the fault suites run: the client greets when connected, the
// server answers with two lines, the client closes once it has both.
inline const std::string greeting = "hello\n";
inline const std::string serverLines = "line1\nline2\n";
inline const Events opening = {"state:wsClosed>wsOpened", "state:wsOpened>wsConnecting",
                               "state:wsConnecting>wsConnected"};
inline const Events linesThenClose = {"line:line1\n", "line:line2\n", "state:wsConnected>wsClosed", "closed(0)"};

// The server's side: it waits for the greeting, answers with the lines and
// reads until the client hangs up.  A fault may keep the client from ever
// reaching it.
class LineServer {
public:
    LineServer();
    std::uint16_t Port() const { return peer_.port(); }
    // Waits for a session that began to end; true when it did (or none began).
    bool Finish();
    std::string Received();

private:
    std::mutex mutex_;
    std::string received_;
    std::atomic<bool> began_{false};
    ScriptedPeer peer_;
};

struct Outcome {
    Events events;
    std::string serverGot;
    bool closed = false;
};

struct Expected {
    Events events;
    std::string serverGot;
};

// Runs one session of socket, aimed at the server by aim.
Outcome RunSession(TWSocket& socket, const std::function<void(TWSocket&, std::uint16_t serverPort)>& aim);

} // namespace orv::test
