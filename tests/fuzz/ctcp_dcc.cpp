// CTCP requests and DCC offers as other users send them through the server.
// Each input line becomes the body of a CTCP request in a PRIVMSG to us or
// to a channel, from a sender picked by the first byte.  Checks that
// answers cannot carry a command of the sender's into our stream and that
// DCC offers hand over no path (see EngineHarness).
#include "EngineHarness.h"

#include <array>
#include <cstddef>
#include <cstdint>

using namespace orv::fuzz;

namespace {

constexpr std::array<std::string_view, 4> senders = {
    ":alice!al@host.example", ":bob", ":!@", ":x y!z@w",
};

// Each line of the input as the content of one CTCP request.
std::string AsRequests(std::uint8_t selector, std::string_view body)
{
    const std::string prefix = std::string(senders[selector & 3]) + " PRIVMSG " +
                               ((selector & 4) ? std::string("#chan") : std::string(EngineSession::Nick)) + " :\x01";
    const bool closed = (selector & 8) == 0;
    std::string lines;
    while (!body.empty()) {
        const auto end = body.find('\n');
        lines += prefix + std::string(body.substr(0, end)) + (closed ? "\x01\r\n" : "\r\n");
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    }
    return lines;
}

// Our answers are NOTICEs with one CTCP reply each: no byte of them may
// end the line early.
void CheckAnswers(std::string_view sent)
{
    CheckEngineOutput(sent);
    for (std::size_t at = sent.find("NOTICE "); at != std::string_view::npos; at = sent.find("NOTICE ", at + 1)) {
        const std::string_view line = sent.substr(at, sent.find("\r\n", at) - at);
        ORV_FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static LoopbackListener listener;
    if (size == 0)
        return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    EngineSession session(listener, true);
    session.Engine().IrcOptions().IgnoreColors = (data[0] & 16) != 0;
    session.Engine().CtcpOptions().AnswerCtcps = (data[0] & 32) == 0;
    CheckAnswers(session.Feed(AsRequests(data[0], body)));
    return 0;
}
