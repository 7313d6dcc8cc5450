/*
 * Binds every engine event to a handler that only counts it, then rebinds the line, message,
 * socket-error and disconnect events to handlers that also count received lines, check each
 * message's leading number against that line count, count socket errors and note the disconnect.
 */
#include "SoakHost.h"

#include "SoakTraffic.h"

#include "irc/AmbrelEvents.h"

namespace orv::bench {

SoakHost::SoakHost(TAmbrel& engine)
{
    // Must run before the rebinding below; run after it, it would overwrite those handlers with
    // plain counters.
    CountAll(engine);
    engine.OnServerQuote = [this](TObject*, std::string_view) {
        ++events_;
        ++lines_;
    };
    engine.OnMessageChannel = [this](TObject*, std::string_view, std::string_view content, std::string_view,
                                     std::string_view, std::string_view) {
        ++events_;
        CheckSequence(content);
    };
    engine.OnMessagePrivate = [this](TObject*, std::string_view, std::string_view, std::string_view,
                                     std::string_view content) {
        ++events_;
        CheckSequence(content);
    };
    engine.OnMessageNotice = [this](TObject*, std::string_view, std::string_view content) {
        ++events_;
        CheckSequence(content);
    };
    engine.OnMessageAction = [this](TObject*, std::string_view, std::string_view content, std::string_view) {
        ++events_;
        CheckSequence(content);
    };
    engine.SocketError = [this](TObject*, std::uint16_t) {
        ++events_;
        ++socketErrors_;
    };
    engine.SocketDisconnect = [this](TObject*) {
        ++events_;
        disconnected_ = true;
    };
}

void SoakHost::CountAll(TAmbrel& engine)
{
    ForEachEvent(engine, [this](const char*, auto& event) { Count(event); });
}

// A message line's number is the count of lines sent before it, and the
// line itself was counted by OnServerQuote just before this event.
void SoakHost::CheckSequence(std::string_view text)
{
    const long long sequence = SoakTraffic::SequenceOf(text);
    if (sequence < 0)
        return;
    ++checked_;
    // For example, the message numbered 41 follows 41 lines, so once its own line is counted
    // lines_ must be 42.
    if (static_cast<std::uint64_t>(sequence) + 1 == lines_)
        return;
    // The post-increment keeps only the first mismatch's text.
    if (sequenceErrors_++ == 0)
        firstError_ = "message #" + std::to_string(sequence) + " arrived as line " + std::to_string(lines_);
}

} // namespace orv::bench
