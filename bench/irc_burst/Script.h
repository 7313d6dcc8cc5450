#pragma once
// A recorded server side of one benchmark scenario: every byte the burst
// server sends once the client has registered, the PING that closes it and
// what the client's channel model should hold at the end.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orv::bench {

// The nick every client registers with; the scripts address it.
inline constexpr std::string_view ownNick = "burstbot";
inline constexpr std::string_view serverName = "irc.burst.test";

// Joins the parts of a line in one allocation.
inline std::string Cat(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    std::string text;
    text.reserve(size);
    for (std::string_view part : parts)
        text.append(part);
    return text;
}

struct Script {
    std::string Name;
    // The lines, each ending in CR LF as a server sends them.
    std::string Bytes;
    std::size_t Lines = 0;
    // The lines of the scenario proper, without registration, joins and PING.
    std::size_t BodyLines = 0;
    // The PING argument; the client's PONG carries it back.
    std::string PingToken;
    // Channels the client is on and members in them after the last line.
    std::size_t ExpectedChannels = 0;
    std::size_t ExpectedMembers = 0;
    // What the scenario's lines are made of, for the report.
    std::string Mix;
};

// Appends lines to a script, counting them.
class ScriptWriter {
public:
    explicit ScriptWriter(Script& script) : script_(script) {}

    void Line(std::string_view line)
    {
        script_.Bytes.append(line);
        script_.Bytes.append("\r\n");
        ++script_.Lines;
    }
    std::size_t Lines() const { return script_.Lines; }

    // 001 to 376 as a small network sends them.
    void Registration(std::size_t users, std::size_t channels);
    // The closing PING; its token is recorded in the script.
    void Ping(std::string token);

private:
    std::string Numeric(std::string_view number, std::string_view rest) const;

    Script& script_;
};

// A small deterministic generator (splitmix64), so that every run and every
// machine sends the same bytes.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n > 0.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
    bool Percent(unsigned percent) { return Below(100) < percent; }

private:
    std::uint64_t state_;
};

} // namespace orv::bench
