#pragma once
// An endless stream of a busy network's traffic for the soak benchmark,
// made one line at a time so that a run of any length needs no more memory
// than its first minute.  The network keeps the members of each channel the
// client is on, so parts, quits, nick changes and modes name people who are
// really there and every channel stays near its planned size: a client whose
// memory grows over the run is growing by itself.
//
// Every message line (channel and private messages, actions, notices)
// starts its text with the number of lines sent before it, so the receiving
// side can tell a lost, repeated or reordered line from the text alone.
#include "Script.h"
#include "Vocabulary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::bench {

class SoakTraffic {
public:
    SoakTraffic();

    // The client's own joins with the NAMES reply of each channel.
    void Opening(ScriptWriter& writer);
    // One line of traffic; sequence is the number of lines sent before it.
    void Next(ScriptWriter& writer, std::uint64_t sequence);

    std::size_t ChannelCount() const { return channels_.size(); }
    std::uint64_t PingsSent() const { return pings_; }

    // The sequence number at the start of a message text, or -1.
    static long long SequenceOf(std::string_view text);

private:
    enum class Kind { ChannelMessage, Action, PrivateMessage, Ctcp, Notice, Join, Part, Quit, Nick, Mode, Names, Ping };

    struct User {
        std::string Nick;
        std::string Ident;
        std::string Host;
        std::size_t Channels = 0;
    };
    struct Channel {
        std::string Name;
        std::size_t Size = 0;
        std::vector<std::size_t> Members;
        // Member -> position in Members, for removal in constant time.
        std::unordered_map<std::size_t, std::size_t> Position;
    };

    Kind PickKind();
    std::size_t PickChannel() { return random_.Below(channels_.size()); }
    std::size_t PickMember(const Channel& channel) { return channel.Members[random_.Below(channel.Members.size())]; }
    std::string Mask(std::size_t user) const;
    std::string Tagged(std::uint64_t sequence, const std::string& text) const;
    std::size_t NewUser();
    void Add(Channel& channel, std::size_t user);
    void Remove(Channel& channel, std::size_t user);
    void Forget(std::size_t user);

    void ChannelMessage(ScriptWriter& writer, std::uint64_t sequence);
    void Action(ScriptWriter& writer, std::uint64_t sequence);
    void PrivateMessage(ScriptWriter& writer, std::uint64_t sequence);
    void Ctcp(ScriptWriter& writer);
    void Notice(ScriptWriter& writer, std::uint64_t sequence);
    void Join(ScriptWriter& writer);
    void Part(ScriptWriter& writer);
    void Quit(ScriptWriter& writer);
    void Nick(ScriptWriter& writer);
    void Mode(ScriptWriter& writer);
    void Names(ScriptWriter& writer, const Channel& channel);
    void Ping(ScriptWriter& writer, std::uint64_t sequence);

    Random random_;
    NickPool nicks_;
    std::vector<User> users_;
    std::vector<std::size_t> freeUsers_;
    std::vector<Channel> channels_;
    std::uint64_t pings_ = 0;
};

} // namespace orv::bench
