/*
 * Simulates a network of eight fixed channels from a fixed random seed. The constructor fills each
 * channel to its planned size with fresh users, Opening writes the client's joins with NAMES
 * replies, and each Next call rolls a line kind by weight and writes one or more lines. Membership
 * is kept in a Members vector with a Position index, and each user record counts its channels. A
 * user whose count reaches zero gives back its nick and its slot for NewUser to reuse.
 */
#include "SoakTraffic.h"


#include <string_view>

namespace orv::bench {

namespace {

struct ChannelPlan {
    std::string_view Name;
    std::size_t Size;
};

// The sizes add up to 1050 users at the start.
constexpr std::array<ChannelPlan, 8> channelPlans = {{
    {"#lounge", 400}, {"#help", 250}, {"#Linux", 150}, {"#dev", 100},
    {"#music", 60},   {"#news", 40},  {"#chess", 30},  {"#retro", 20},
}};

// Chat dominates, as on a real network; the membership changes are
// balanced so that channels neither empty nor grow.
constexpr std::array<std::size_t, 12> perThousand = {
    560, // channel messages
    40,  // actions
    40,  // private messages
    15,  // CTCP requests
    40,  // notices
    100, // joins
    50,  // parts
    40,  // quits
    40,  // nick changes
    60,  // modes
    14,  // NAMES replies
    1,   // server PINGs
};

// A NAMES reply line is cut once its nick list passes this many characters.
constexpr std::size_t namesLineLimit = 400;
constexpr std::array<std::string_view, 4> ctcpRequests = {"VERSION", "PING 1700000000", "TIME", "FINGER"};
constexpr std::array<std::string_view, 6> memberModes = {"+o", "-o", "+v", "-v", "+b", "-b"};

} // namespace

SoakTraffic::SoakTraffic() : random_(0x50a4c0de)
{
    for (const ChannelPlan& plan : channelPlans) {
        Channel channel;
        channel.Name = std::string(plan.Name);
        channel.Size = plan.Size;
        channels_.push_back(std::move(channel));
    }
    // Every channel starts at its full size, with users of its own.
    for (Channel& channel : channels_)
        while (channel.Members.size() < channel.Size)
            Add(channel, NewUser());
}

long long SoakTraffic::SequenceOf(std::string_view text)
{
    // Needs '#', one or more digits and a space: "#42 hi" gives 42, while "#42", "#" and "#lounge"
    // give -1.
    if (text.size() < 2 || text[0] != '#')
        return -1;
    long long value = 0;
    std::size_t i = 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return (i > 1 && i < text.size() && text[i] == ' ') ? value : -1;
}

void SoakTraffic::Opening(ScriptWriter& writer)
{
    // Each channel gets the client's own JOIN and then its NAMES reply, all before the first
    // traffic line.
    const std::string own = Cat({":", ownNick, "!bot@127.0.0.1 JOIN "});
    for (const Channel& channel : channels_) {
        writer.Line(own + channel.Name);
        Names(writer, channel);
    }
}

void SoakTraffic::Next(ScriptWriter& writer, std::uint64_t sequence)
{
    // CTCP, join, part, quit, nick, mode and NAMES lines carry no number tag, so SequenceOf finds
    // nothing in them.
    switch (PickKind()) {
    case Kind::ChannelMessage: return ChannelMessage(writer, sequence);
    case Kind::Action: return Action(writer, sequence);
    case Kind::PrivateMessage: return PrivateMessage(writer, sequence);
    case Kind::Ctcp: return Ctcp(writer);
    case Kind::Notice: return Notice(writer, sequence);
    case Kind::Join: return Join(writer);
    case Kind::Part: return Part(writer);
    case Kind::Quit: return Quit(writer);
    case Kind::Nick: return Nick(writer);
    case Kind::Mode: return Mode(writer);
    case Kind::Names: return Names(writer, channels_[PickChannel()]);
    case Kind::Ping: return Ping(writer, sequence);
    }
}

SoakTraffic::Kind SoakTraffic::PickKind()
{
    // The weights sum to 1000, so each kind owns a slice of the roll. A roll of 610 passes channel
    // messages (560) and actions (40), and with 10 left it lands in private messages.
    std::size_t roll = random_.Below(1000);
    for (std::size_t kind = 0; kind < perThousand.size(); ++kind) {
        if (roll < perThousand[kind])
            return static_cast<Kind>(kind);
        roll -= perThousand[kind];
    }
    return Kind::ChannelMessage;
}

std::string SoakTraffic::Mask(std::size_t user) const
{
    const User& u = users_[user];
    return Cat({u.Nick, "!", u.Ident, "@", u.Host});
}

std::string SoakTraffic::Tagged(std::uint64_t sequence, const std::string& text) const
{
    return Cat({"#", std::to_string(sequence), " ", text});
}

// Records of users who left every channel are reused, so the generator's
// own memory stays flat too.
std::size_t SoakTraffic::NewUser()
{
    // Takes a freed slot when one exists and otherwise appends; Channels starts at zero, so the
    // caller must Add the user.
    std::size_t index = users_.size();
    if (!freeUsers_.empty()) {
        index = freeUsers_.back();
        freeUsers_.pop_back();
    } else {
        users_.emplace_back();
    }
    User& user = users_[index];
    user.Nick = nicks_.Fresh(random_);
    user.Ident = MakeIdent(random_, user.Nick);
    user.Host = MakeHost(random_);
    user.Channels = 0;
    return index;
}

void SoakTraffic::Add(Channel& channel, std::size_t user)
{
    // The new member's position is the current end of Members, where push_back puts it.
    channel.Position.emplace(user, channel.Members.size());
    channel.Members.push_back(user);
    ++users_[user].Channels;
}

void SoakTraffic::Remove(Channel& channel, std::size_t user)
{
    const auto found = channel.Position.find(user);
    if (found == channel.Position.end())
        return;
    // Swap-with-last removal: the last member moves into the freed slot and its Position entry
    // follows. When the removed user is itself last, Position[last] rewrites the user's own entry,
    // and the erase after it removes that entry; erasing first would leave a stale entry.
    const std::size_t slot = found->second;
    const std::size_t last = channel.Members.back();
    channel.Members[slot] = last;
    channel.Position[last] = slot;
    channel.Members.pop_back();
    channel.Position.erase(user);
    // Leaving its last channel releases the user.
    if (--users_[user].Channels == 0)
        Forget(user);
}

void SoakTraffic::Forget(std::size_t user)
{
    nicks_.Release(users_[user].Nick);
    freeUsers_.push_back(user);
}

void SoakTraffic::ChannelMessage(ScriptWriter& writer, std::uint64_t sequence)
{
    const Channel& channel = channels_[PickChannel()];
    writer.Line(Cat({":", Mask(PickMember(channel)), " PRIVMSG ", channel.Name, " :",
                     Tagged(sequence, MakeSentence(random_))}));
}

void SoakTraffic::Action(ScriptWriter& writer, std::uint64_t sequence)
{
    const Channel& channel = channels_[PickChannel()];
    writer.Line(Cat({":", Mask(PickMember(channel)), " PRIVMSG ", channel.Name, " :\x01" "ACTION ",
                     Tagged(sequence, MakeSentence(random_)), "\x01"}));
}

void SoakTraffic::PrivateMessage(ScriptWriter& writer, std::uint64_t sequence)
{
    const Channel& channel = channels_[PickChannel()];
    writer.Line(Cat({":", Mask(PickMember(channel)), " PRIVMSG ", ownNick, " :", Tagged(sequence, MakeSentence(random_))}));
}

void SoakTraffic::Ctcp(ScriptWriter& writer)
{
    const Channel& channel = channels_[PickChannel()];
    // Seventy percent of requests go to the client itself and the rest to the channel; the text
    // has no number tag.
    const std::string_view target = random_.Percent(70) ? std::string_view(ownNick) : std::string_view(channel.Name);
    writer.Line(Cat({":", Mask(PickMember(channel)), " PRIVMSG ", target, " :\x01",
                     ctcpRequests[random_.Below(ctcpRequests.size())], "\x01"}));
}

void SoakTraffic::Notice(ScriptWriter& writer, std::uint64_t sequence)
{
    const Channel& channel = channels_[PickChannel()];
    const std::string_view target = random_.Percent(50) ? std::string_view(ownNick) : std::string_view(channel.Name);
    writer.Line(Cat({":", Mask(PickMember(channel)), " NOTICE ", target, " :", Tagged(sequence, MakeSentence(random_))}));
}

// A channel at its size loses a member instead of gaining one.
void SoakTraffic::Join(ScriptWriter& writer)
{
    Channel& channel = channels_[PickChannel()];
    // Join and Part may hand off to each other. Each picks a fresh channel, so a chain ends once
    // it lands on a channel between half and full size.
    if (channel.Members.size() >= channel.Size)
        return Part(writer);
    const std::size_t user = NewUser();
    Add(channel, user);
    writer.Line(Cat({":", Mask(user), " JOIN ", channel.Name}));
}

// A channel at half its size gains a member instead of losing one.
void SoakTraffic::Part(ScriptWriter& writer)
{
    Channel& channel = channels_[PickChannel()];
    if (channel.Members.size() <= channel.Size / 2)
        return Join(writer);
    const std::size_t user = PickMember(channel);
    const std::string reason = MakePartReason(random_);
    writer.Line(Cat({":", Mask(user), " PART ", channel.Name, reason.empty() ? "" : " :", reason}));
    Remove(channel, user);
}

// Like a part, a quit never takes a channel below half its size, so no
// channel empties however the dice fall.
void SoakTraffic::Quit(ScriptWriter& writer)
{
    const Channel& channel = channels_[PickChannel()];
    if (channel.Members.size() <= channel.Size / 2)
        return Join(writer);
    // Every Add takes a fresh user, so the user sits in one channel and the loop below removes it
    // once.
    const std::size_t user = PickMember(channel);
    writer.Line(Cat({":", Mask(user), " QUIT :", MakeQuitReason(random_)}));
    // The last removal forgets the user, so the mask is taken first.
    for (Channel& channel : channels_)
        if (users_[user].Channels > 0)
            Remove(channel, user);
}

void SoakTraffic::Nick(ScriptWriter& writer)
{
    const std::size_t user = PickMember(channels_[PickChannel()]);
    // The mask is built before the rename, so the NICK line's prefix carries the old nick; the new
    // nick is drawn before the old one is released.
    const std::string mask = Mask(user);
    std::string fresh = nicks_.Fresh(random_);
    nicks_.Release(users_[user].Nick);
    users_[user].Nick = fresh;
    writer.Line(Cat({":", mask, " NICK :", fresh}));
}

void SoakTraffic::Mode(ScriptWriter& writer)
{
    const Channel& channel = channels_[PickChannel()];
    const std::size_t op = PickMember(channel);
    // One mode in five toggles the channel's +m; the rest set a member mode on a random member,
    // who may be the op itself.
    if (random_.Percent(20)) {
        writer.Line(Cat({":", Mask(op), " MODE ", channel.Name, random_.Percent(50) ? " +m" : " -m"}));
        return;
    }
    const std::string_view mode = memberModes[random_.Below(memberModes.size())];
    const std::string& target = users_[PickMember(channel)].Nick;
    writer.Line(Cat({":", Mask(op), " MODE ", channel.Name, " ", mode, " ", target}));
}

void SoakTraffic::Names(ScriptWriter& writer, const Channel& channel)
{
    const std::string head = Cat({":", serverName, " 353 ", ownNick, " = ", channel.Name, " :"});
    std::string line = head;
    for (std::size_t member : channel.Members) {
        // The check comes before a nick is added, so a line ends at the first nick that takes the
        // list past 400 characters.
        if (line.size() > head.size() + namesLineLimit) {
            writer.Line(line);
            line = head;
        }
        if (line.size() > head.size())
            line += ' ';
        line += users_[member].Nick;
    }
    // The last chunk goes out even when it is empty, as for a channel with no members.
    writer.Line(line);
    writer.Line(Cat({":", serverName, " 366 ", ownNick, " ", channel.Name, " :End of /NAMES list."}));
}

void SoakTraffic::Ping(ScriptWriter& writer, std::uint64_t sequence)
{
    // pings_ feeds the server's count of PINGs sent, which the summary compares with the PONGs
    // received.
    writer.Line(Cat({"PING :soak-", std::to_string(sequence)}));
    ++pings_;
}

} // namespace orv::bench
