#pragma once
// The engine side of the soak benchmark: a host that binds every engine
// event to a counting handler, counts the lines the engine handled (each
// received line raises OnServerQuote once) and checks the sequence number
// that starts every message text against that count.
#include "irc/ambrel.h"

#include <cstdint>
#include <string>

namespace orv::bench {

class SoakHost {
public:
    explicit SoakHost(TAmbrel& engine);

    std::uint64_t LinesHandled() const { return lines_; }
    std::uint64_t EventsRaised() const { return events_; }
    std::uint64_t MessagesChecked() const { return checked_; }
    // Message lines whose number disagreed with the lines counted before
    // them: a line lost, repeated or reordered.
    std::uint64_t SequenceErrors() const { return sequenceErrors_; }
    const std::string& FirstSequenceError() const { return firstError_; }
    bool Disconnected() const { return disconnected_; }
    std::uint64_t SocketErrors() const { return socketErrors_; }

private:
    template <class... Args>
    void Count(Event<Args...>& event)
    {
        event = [this](Args...) { ++events_; };
    }
    template <class... Args>
    void Count(Veto<Args...>& veto)
    {
        veto = [this](Args...) {
            ++events_;
            return false;
        };
    }
    void CountAll(TAmbrel& engine);
    void CheckSequence(std::string_view text);

    std::uint64_t lines_ = 0;
    std::uint64_t events_ = 0;
    std::uint64_t checked_ = 0;
    std::uint64_t sequenceErrors_ = 0;
    std::uint64_t socketErrors_ = 0;
    std::string firstError_;
    bool disconnected_ = false;
};

} // namespace orv::bench
