// A simulated busy network seen from a client on twenty channels.  The
// simulation keeps every channel's members, so that parts, quits, nick
// changes, modes and kicks name people who are really there, the NAMES
// replies list the channel as it stands, and the population of each
// channel stays near its size: the client's model neither empties nor
// grows without bound over the million lines.
#include "Scenarios.h"
#include "Vocabulary.h"

#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::bench {

namespace {

// Each 353 line is flushed before it would exceed this many characters, counting the trailing
// space.
constexpr std::size_t namesLineLimit = 440;

struct ChannelPlan {
    std::string_view Name;
    std::size_t Size;
};

// Sizes as a user of a large network sees them: a few big channels, many
// small ones.
constexpr std::array<ChannelPlan, 20> channelPlans = {{
    {"#lounge", 1200}, {"#Linux", 800}, {"#help", 600}, {"#python", 450}, {"#cpp", 350},
    {"#music", 300},   {"#games", 250}, {"#news", 200}, {"#Dev", 160},    {"#random", 130},
    {"#art", 100},     {"#books", 80},  {"#movies", 60}, {"#sports", 50}, {"#food", 40},
    {"#travel", 30},   {"#science", 25}, {"#math", 20}, {"#retro", 15},   {"#chess", 10},
}};

// What each kind of line weighs in a thousand lines of traffic.  The
// client leaving and rejoining a channel (Cycle), which brings the whole
// NAMES reply again, happens about once in a thousand lines; NamesQuery is
// a NAMES reply for a channel the client is not on.
enum class Kind { ChannelMessage, Action, PrivateMessage, Notice, Join, Part, Quit, Nick, Mode, Topic, Kick, Cycle, NamesQuery };
// Must match the number of Kind values, because linesByKind_ is indexed by the Kind cast to a
// number.
constexpr std::size_t kindCount = 13;
constexpr std::array<std::string_view, kindCount> kindNames = {
    "channel messages", "actions", "private messages", "notices", "joins", "parts", "quits", "nick changes",
    "modes", "topics", "kicks", "rejoins with NAMES", "other NAMES replies"};

struct Weight {
    Kind What;
    std::size_t PerThousand;
};

// The weights sum to 1000. For example, a roll of 650 passes ChannelMessage (650−607=43), then
// Action (43−35=8), and lands on PrivateMessage because 8 < 25.
constexpr std::array<Weight, 13> weights = {{
    {Kind::ChannelMessage, 607}, {Kind::Action, 35}, {Kind::PrivateMessage, 25}, {Kind::Notice, 25},
    {Kind::Join, 120},           {Kind::Part, 50},   {Kind::Quit, 45},           {Kind::Nick, 35},
    {Kind::Mode, 45},            {Kind::Topic, 5},   {Kind::Kick, 5},            {Kind::Cycle, 1},
    {Kind::NamesQuery, 2},
}};

// Channels counts the memberships this user holds; when it reaches zero the user is forgotten.
struct User {
    std::string Nick;
    std::string Ident;
    std::string Host;
    std::size_t Channels = 0;
};

// Slot is the user's position in Channel::Members, so the user can be removed in constant time.
// Prefix is '@', '+' or 0.
struct Membership {
    std::size_t Slot;
    char Prefix;
};

struct Channel {
    std::string Name;
    std::size_t Size = 0;
    std::vector<std::size_t> Members;
    // Must stay consistent with Members: for every user, Members[Index[user].Slot] == user.
    std::unordered_map<std::size_t, Membership> Index;
};

class ChatterNetwork {
public:
    explicit ChatterNetwork(Script& script) : writer_(script), random_(0x5eed0001) {}

    void Populate();
    void JoinAll();
    void Traffic(std::size_t lines);
    std::size_t MemberCount() const;
    std::size_t UserCount() const { return online_; }
    std::size_t ChannelCount() const { return channels_.size(); }
    // The lines each kind of event made, as percentages.
    std::string Mix() const;

private:
    void Step();
    void Play(Kind kind);
    Kind PickKind();
    std::size_t PickChannel();
    // The channel must have at least one member.
    std::size_t PickMember(const Channel& channel) { return channel.Members[random_.Below(channel.Members.size())]; }
    std::size_t NewUser();
    std::string Mask(std::size_t user) const;
    std::string From(std::size_t user) const { return Cat({":", Mask(user), " "}); }
    std::string Numeric(std::string_view number) const;
    void Add(Channel& channel, std::size_t user, char prefix);
    void Remove(Channel& channel, std::size_t user);
    void Forget(std::size_t user);

    void ChannelMessage();
    void Action();
    void PrivateMessage();
    void Notice();
    void Join(std::size_t c);
    void Part(std::size_t c);
    void Quit();
    void Nick();
    void Mode();
    void Topic();
    void Kick();
    void Cycle();
    void NamesQuery();
    void OwnJoin(Channel& channel);
    void Names(std::string_view channelName, const std::vector<std::string>& names);

    ScriptWriter writer_;
    Random random_;
    NickPool nicks_;
    std::vector<User> users_;
    // Indices of users_ records whose user has left every channel; NewUser reuses them before
    // growing the vector.
    std::vector<std::size_t> freeUsers_;
    std::vector<Channel> channels_;
    // Counts users with at least one membership. It rises in Add and falls in Forget.
    std::size_t online_ = 0;
    // Counts lines written, not events, so a Cycle's long NAMES reply weighs more than a single
    // message.
    std::array<std::size_t, kindCount> linesByKind_{};
};

std::string ChatterNetwork::Mask(std::size_t user) const
{
    const User& u = users_[user];
    return u.Nick + "!" + u.Ident + "@" + u.Host;
}

// Builds the numeric reply prefix ":server NNN ownNick ". Callers append the parameters.
std::string ChatterNetwork::Numeric(std::string_view number) const
{
    return Cat({":", serverName, " ", number, " ", ownNick, " "});
}

// Users who left every channel are forgotten and their records reused, so
// the simulation's memory stays as flat as the client's should.
std::size_t ChatterNetwork::NewUser()
{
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
    // A reused record keeps no memberships, and it is not counted in online_ until Add gives it a
    // channel.
    user.Channels = 0;
    return index;
}

void ChatterNetwork::Add(Channel& channel, std::size_t user, char prefix)
{
    // The slot is taken before push_back, so it equals the index the user is about to occupy.
    channel.Index[user] = {channel.Members.size(), prefix};
    channel.Members.push_back(user);
    if (users_[user].Channels++ == 0)
        ++online_;
}

void ChatterNetwork::Remove(Channel& channel, std::size_t user)
{
    const auto found = channel.Index.find(user);
    if (found == channel.Index.end())
        return;
    // Removal swaps the last member into the freed slot. With Members [4,7,9], removing 4 moves 9
    // into slot 0 and gives [9,7]. When the removed user is itself last, it writes over itself,
    // and the erase that follows still drops it.
    const std::size_t slot = found->second.Slot;
    const std::size_t last = channel.Members.back();
    channel.Members[slot] = last;
    channel.Index[last].Slot = slot;
    channel.Members.pop_back();
    channel.Index.erase(user);
    // Forget runs only when the last membership goes, so the nick returns to the pool only once
    // the user is on no channel.
    if (--users_[user].Channels == 0)
        Forget(user);
}

void ChatterNetwork::Forget(std::size_t user)
{
    --online_;
    nicks_.Release(users_[user].Nick);
    freeUsers_.push_back(user);
}

void ChatterNetwork::Populate()
{
    for (const ChannelPlan& plan : channelPlans) {
        Channel& channel = channels_.emplace_back();
        channel.Name = std::string(plan.Name);
        channel.Size = plan.Size;
    }
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        Channel& channel = channels_[c];
        while (channel.Members.size() < channel.Size) {
            // About a third of each channel's people are also on a channel
            // filled before it.
            std::size_t user = users_.size();
            // Reuse draws only from channels filled earlier (Below(c)), which already have
            // members.
            if (c > 0 && random_.Percent(30))
                user = PickMember(channels_[random_.Below(c)]);
            // users_.size() stands for "no existing user chosen"; an existing user already on this
            // channel also falls back to a fresh one.
            if (user == users_.size() || channel.Index.contains(user))
                user = NewUser();
            // About 3 in 100 members become operators, 5 are voiced, and the rest have no prefix.
            const std::size_t rank = random_.Below(100);
            Add(channel, user, rank < 3 ? '@' : rank < 8 ? '+' : 0);
        }
    }
}

void ChatterNetwork::Names(std::string_view channelName, const std::vector<std::string>& names)
{
    const std::string head = Numeric("353") + "= " + std::string(channelName) + " :";
    std::string line = head;
    for (const std::string& name : names) {
        // The second condition keeps a line from being flushed with no names, so a single name
        // longer than the limit still gets a line of its own.
        if (line.size() + name.size() + 1 > namesLineLimit && line.size() > head.size()) {
            // Drops the trailing space after the last name before the line is written.
            line.pop_back();
            writer_.Line(line);
            line = head;
        }
        line += name;
        line += ' ';
    }
    if (line.size() > head.size()) {
        line.pop_back();
        writer_.Line(line);
    }
    // The 366 end line is written even when there are no names.
    writer_.Line(Numeric("366") + std::string(channelName) + " :End of /NAMES list.");
}

// Our own JOIN echoed, the topic, and the NAMES reply of the members.
void ChatterNetwork::OwnJoin(Channel& channel)
{
    writer_.Line(Cat({":", ownNick, "!bot@127.0.0.1 JOIN :", channel.Name}));
    writer_.Line(Numeric("332") + channel.Name + " :Welcome to " + channel.Name + " | be excellent to each other");
    writer_.Line(Numeric("333") + channel.Name + " " + users_[PickMember(channel)].Nick + " 1700000000");
    std::vector<std::string> names;
    names.reserve(channel.Members.size());
    for (std::size_t user : channel.Members) {
        const char prefix = channel.Index[user].Prefix;
        // A char plus a std::string yields a new string, such as "@" followed by the nick.
        names.push_back(prefix ? prefix + users_[user].Nick : users_[user].Nick);
    }
    Names(channel.Name, names);
}

void ChatterNetwork::JoinAll()
{
    for (Channel& channel : channels_)
        OwnJoin(channel);
}

std::size_t ChatterNetwork::MemberCount() const
{
    std::size_t count = 0;
    for (const Channel& channel : channels_)
        count += channel.Members.size();
    return count;
}

void ChatterNetwork::Traffic(std::size_t lines)
{
    // One step can write many lines (a Cycle writes a whole NAMES reply), so the body can
    // overshoot `lines`. MakeChatterScript records the real count.
    const std::size_t end = writer_.Lines() + lines;
    while (writer_.Lines() < end)
        Step();
}

Kind ChatterNetwork::PickKind()
{
    std::size_t roll = random_.Below(1000);
    for (const Weight& weight : weights) {
        if (roll < weight.PerThousand)
            return weight.What;
        roll -= weight.PerThousand;
    }
    // Reached only if a roll is 1000 or more, because the weights sum to exactly 1000.
    return Kind::ChannelMessage;
}

// Busy channels are busy in proportion to their size.
std::size_t ChatterNetwork::PickChannel()
{
    // Channels are weighted by their current membership. With sizes 1200 and 800 only, a roll of
    // 1500 skips the first (1500−1200=300) and picks the second.
    std::size_t roll = random_.Below(MemberCount());
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        if (roll < channels_[c].Members.size())
            return c;
        roll -= channels_[c].Members.size();
    }
    return 0;
}

void ChatterNetwork::Step()
{
    const Kind kind = PickKind();
    const std::size_t before = writer_.Lines();
    Play(kind);
    linesByKind_[static_cast<std::size_t>(kind)] += writer_.Lines() - before;
}

std::string ChatterNetwork::Mix() const
{
    std::size_t total = 0;
    for (std::size_t lines : linesByKind_)
        total += lines;
    std::string mix;
    // The total > 0 test prevents a division by zero; with no lines written, Mix returns an empty
    // string.
    for (std::size_t k = 0; k < kindCount && total > 0; ++k) {
        char share[32];
        std::snprintf(share, sizeof share, " %.1f%%", 100.0 * static_cast<double>(linesByKind_[k]) / total);
        mix += (mix.empty() ? "" : ", ") + std::string(kindNames[k]) + share;
    }
    return mix;
}

void ChatterNetwork::Play(Kind kind)
{
    switch (kind) {
    case Kind::ChannelMessage: ChannelMessage(); break;
    case Kind::Action: Action(); break;
    case Kind::PrivateMessage: PrivateMessage(); break;
    case Kind::Notice: Notice(); break;
    case Kind::Join: Join(PickChannel()); break;
    case Kind::Part: Part(PickChannel()); break;
    case Kind::Quit: Quit(); break;
    case Kind::Nick: Nick(); break;
    case Kind::Mode: Mode(); break;
    case Kind::Topic: Topic(); break;
    case Kind::Kick: Kick(); break;
    case Kind::Cycle: Cycle(); break;
    case Kind::NamesQuery: NamesQuery(); break;
    }
}

void ChatterNetwork::ChannelMessage()
{
    const Channel& channel = channels_[PickChannel()];
    writer_.Line(From(PickMember(channel)) + "PRIVMSG " + channel.Name + " :" + MakeSentence(random_));
}

void ChatterNetwork::Action()
{
    const Channel& channel = channels_[PickChannel()];
    // The literal is split after \x01 because otherwise the hex escape would swallow the following
    // hex digits "AC" of "ACTION".
    writer_.Line(From(PickMember(channel)) + "PRIVMSG " + channel.Name + " :\x01" "ACTION " + MakeSentence(random_) +
                 "\x01");
}

void ChatterNetwork::PrivateMessage()
{
    const std::size_t user = PickMember(channels_[PickChannel()]);
    writer_.Line(From(user) + "PRIVMSG " + std::string(ownNick) + " :" + MakeSentence(random_));
}

void ChatterNetwork::Notice()
{
    // One notice in five comes from the server, about a connecting nick that is not a member of
    // any channel.
    if (random_.Percent(20)) {
        writer_.Line(Cat({":", serverName, " NOTICE ", ownNick, " :*** Notice -- Client connecting: ", MakeNick(random_),
                          " (", MakeHost(random_), ")"}));
        return;
    }
    const std::size_t user = PickMember(channels_[PickChannel()]);
    writer_.Line(From(user) + "NOTICE " + std::string(ownNick) + " :" + MakeSentence(random_));
}

// A channel far above its size sees a part instead, and one far below it a
// join instead of a part, so that every population stays near its plan.
void ChatterNetwork::Join(std::size_t c)
{
    Channel& channel = channels_[c];
    // The thresholds are 115% and 85% of the planned size. For #chess (size 10), a join at 12
    // members (1200 ≥ 1150) becomes a part, and a part at 8 members (800 ≤ 850) becomes a join.
    // Both conditions cannot hold at once, so Join and Part never call each other endlessly.
    if (channel.Members.size() * 100 >= channel.Size * 115) {
        Part(c);
        return;
    }
    std::size_t user = PickMember(channels_[PickChannel()]);
    // About 35% of joins bring someone already on another channel; the rest bring a new user, as
    // do picks who are already here.
    if (!random_.Percent(35) || channel.Index.contains(user))
        user = NewUser();
    Add(channel, user, 0);
    writer_.Line(From(user) + "JOIN :" + channel.Name);
}

void ChatterNetwork::Part(std::size_t c)
{
    Channel& channel = channels_[c];
    if (channel.Members.size() * 100 <= channel.Size * 85) {
        Join(c);
        return;
    }
    const std::size_t user = PickMember(channel);
    const std::string reason = MakePartReason(random_);
    // The line is written before Remove, because Remove may forget the user and release the nick
    // the line must carry.
    writer_.Line(From(user) + "PART " + channel.Name + (reason.empty() ? "" : " :" + reason));
    Remove(channel, user);
}

void ChatterNetwork::Quit()
{
    const std::size_t user = PickMember(channels_[PickChannel()]);
    writer_.Line(From(user) + "QUIT :" + MakeQuitReason(random_));
    // Remove ignores channels the user is not on; the last real removal forgets the user.
    for (Channel& channel : channels_)
        Remove(channel, user);
}

void ChatterNetwork::Nick()
{
    const std::size_t user = PickMember(channels_[PickChannel()]);
    // The prefix is built with the old nick before the change, so the NICK line names the user as
    // known until now.
    const std::string line = From(user) + "NICK :";
    nicks_.Release(users_[user].Nick);
    users_[user].Nick = nicks_.Fresh(random_);
    writer_.Line(line + users_[user].Nick);
}

void ChatterNetwork::Mode()
{
    Channel& channel = channels_[PickChannel()];
    const std::size_t setter = PickMember(channel);
    const std::size_t target = PickMember(channel);
    const std::string head = From(setter) + "MODE " + channel.Name + " ";
    const std::string& nick = users_[target].Nick;
    // target is a member, so Index[target] finds the existing entry and inserts nothing.
    char& prefix = channel.Index[target].Prefix;
    switch (random_.Below(9)) {
    case 0: prefix = '@'; writer_.Line(head + "+o " + nick); break;
    case 1: prefix = 0; writer_.Line(head + "-o " + nick); break;
    // Voicing does not downgrade an operator's '@'.
    case 2: if (prefix != '@') prefix = '+'; writer_.Line(head + "+v " + nick); break;
    // Removing voice clears only a '+' prefix.
    case 3: if (prefix == '+') prefix = 0; writer_.Line(head + "-v " + nick); break;
    case 4: writer_.Line(head + "+b *!*@" + users_[target].Host); break;
    case 5: writer_.Line(head + "-b *!*@" + users_[target].Host); break;
    case 6: writer_.Line(head + (random_.Percent(50) ? "+k sesame" : "-k sesame")); break;
    case 7: writer_.Line(head + (random_.Percent(50) ? "+l " + std::to_string(channel.Size * 2) : std::string("-l"))); break;
    // Case 8 sets only the target's prefix to '@'; the second nick appears in the +ov line but its
    // prefix in the model does not change.
    default: {
        const std::size_t other = PickMember(channel);
        prefix = '@';
        writer_.Line(head + "+ov " + nick + " " + users_[other].Nick);
        break;
    }
    }
}

void ChatterNetwork::Topic()
{
    const Channel& channel = channels_[PickChannel()];
    writer_.Line(From(PickMember(channel)) + "TOPIC " + channel.Name + " :" + MakeSentence(random_));
}

void ChatterNetwork::Kick()
{
    Channel& channel = channels_[PickChannel()];
    const std::size_t kicker = PickMember(channel);
    const std::size_t kicked = PickMember(channel);
    // A self-kick writes no line; Traffic simply keeps stepping until enough lines exist.
    if (kicker == kicked)
        return;
    writer_.Line(From(kicker) + "KICK " + channel.Name + " " + users_[kicked].Nick + " :" + MakeSentence(random_));
    Remove(channel, kicked);
}

// The client leaves a channel and comes back, which brings the channel's
// NAMES reply again.
void ChatterNetwork::Cycle()
{
    Channel& channel = channels_[random_.Below(channels_.size())];
    writer_.Line(Cat({":", ownNick, "!bot@127.0.0.1 PART ", channel.Name, " :cycling"}));
    // Membership is unchanged: the PART and the rejoin only make the client receive the topic and
    // the full NAMES reply again.
    OwnJoin(channel);
}

// A NAMES reply for a channel the client is not on, as a /names asks for.
void ChatterNetwork::NamesQuery()
{
    // Five plus a random count of throwaway nicks; none of them enter the membership model.
    std::vector<std::string> names(5 + random_.Below(60));
    for (std::string& name : names)
        name = MakeNick(random_);
    Names("#elsewhere" + std::to_string(random_.Below(50)), names);
}

} // namespace

Script MakeChatterScript(std::size_t bodyLines)
{
    Script script;
    ChatterNetwork network(script);
    // Populate must run first, because the registration lines carry the user and channel counts.
    network.Populate();
    // This writer and the network's writer_ both append to the same script, so their lines come
    // out in call order.
    ScriptWriter writer(script);
    writer.Registration(network.UserCount(), network.ChannelCount());
    network.JoinAll();
    // Counting starts after the joins, so BodyLines covers only the traffic.
    const std::size_t bodyStart = script.Lines;
    network.Traffic(bodyLines);
    script.BodyLines = script.Lines - bodyStart;
    // The token carries the body line count, and the server waits for a PONG containing it.
    writer.Ping("burst-end-" + std::to_string(script.BodyLines));
    script.Name = "chatter on " + std::to_string(network.ChannelCount()) + " channels";
    script.ExpectedChannels = network.ChannelCount();
    // Counted after the traffic, so this is the membership the client should hold at the end.
    script.ExpectedMembers = network.MemberCount();
    script.Mix = network.Mix();
    return script;
}

} // namespace orv::bench
