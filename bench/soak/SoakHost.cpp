#include "SoakHost.h"

#include "SoakTraffic.h"

#include "irc/AmbrelEvents.h"

namespace orv::bench {

SoakHost::SoakHost(TAmbrel& engine)
{
    CountAll(engine);
    engine.OnServerQuote = [this](TObject*, const std::string&) {
        ++events_;
        ++lines_;
    };
    engine.OnMessageChannel = [this](TObject*, const std::string&, const std::string& content, const std::string&,
                                     const std::string&, const std::string&) {
        ++events_;
        CheckSequence(content);
    };
    engine.OnMessagePrivate = [this](TObject*, const std::string&, const std::string&, const std::string&,
                                     const std::string& content) {
        ++events_;
        CheckSequence(content);
    };
    engine.OnMessageNotice = [this](TObject*, const std::string&, const std::string& content) {
        ++events_;
        CheckSequence(content);
    };
    engine.OnMessageAction = [this](TObject*, const std::string&, const std::string& content, const std::string&) {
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
void SoakHost::CheckSequence(const std::string& text)
{
    const long long sequence = SoakTraffic::SequenceOf(text);
    if (sequence < 0)
        return;
    ++checked_;
    if (static_cast<std::uint64_t>(sequence) + 1 == lines_)
        return;
    if (sequenceErrors_++ == 0)
        firstError_ = "message #" + std::to_string(sequence) + " arrived as line " + std::to_string(lines_);
}

} // namespace orv::bench
