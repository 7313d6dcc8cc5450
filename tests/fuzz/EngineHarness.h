#pragma once
// An engine connected to a scripted server on loopback, with every event
// bound.  Each fuzz input gets a fresh engine, so that an input replays the
// same way on its own.  The server's lines reach the engine through its
// socket exactly as a real server's would; a closing PING with a unique
// token tells when the engine has read everything before it.
#include "FuzzSupport.h"

#include "irc/ambrel.h"

#include <memory>
#include <string>
#include <string_view>

namespace orv::fuzz {

class EngineSession {
public:
    // The nick the engine registers with.
    static constexpr std::string_view Nick = "fz";

    // Connects a new engine and reads its registration lines; with
    // `inSession` the server then ends the registration, so that the
    // session-phase handler reads what follows.
    EngineSession(LoopbackListener& listener, bool inSession);
    ~EngineSession();

    TAmbrel& Engine() { return *engine_; }
    // Sends the bytes as the server, then the closing PING, and runs the
    // loop until the engine answered it.  Returns what the engine sent
    // meanwhile, the answer to the closing PING left out.
    std::string Feed(std::string_view bytes);
    // What the engine sent since the last look, without waiting.
    std::string TakeSent() { return server_.ReadAvailable(); }

private:
    void BindEvents();
    std::string AwaitPong(const std::string& token);

    std::unique_ptr<TAmbrel> engine_;
    PeerSocket server_;
    bool connected_ = false;
    std::size_t touched_ = 0;
    unsigned pings_ = 0;
};

// Every line the engine sent, cut at CR LF, is one it may send by itself
// while reading server lines: registration, PONG and CTCP answers.
void CheckEngineOutput(std::string_view sent);

} // namespace orv::fuzz
