// Server lines, as the socket delivers them, through both of the engine's
// line handlers: the first byte picks the phase, the rest is what the
// server sends.  Every event is bound, and the engine may only answer with
// what it sends by itself (PONG, CTCP answers).
#include "EngineHarness.h"

#include <cstddef>
#include <cstdint>

using namespace orv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static LoopbackListener listener;
    if (size == 0)
        return 0;
    const bool inSession = (data[0] & 1) != 0;
    const std::string_view lines(reinterpret_cast<const char*>(data + 1), size - 1);
    EngineSession session(listener, inSession);
    session.Engine().IrcOptions().IgnoreColors = (data[0] & 2) != 0;
    session.Engine().CtcpOptions().AnswerCtcps = (data[0] & 4) != 0;
    const std::string sent = session.Feed(lines);
    CheckEngineOutput(sent);
    return 0;
}
