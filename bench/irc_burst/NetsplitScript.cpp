/*
 * Builds the netsplit scenario from a generator seeded only by the user count, so the same count
 * always gives the same script. It makes `users` members, each with a nick, a full mask and an
 * occasional op or voice prefix. The script registers, joins one channel, and lists every member
 * in NAMES lines kept under a length limit. It then quits every member and rejoins every member,
 * each pass in its own shuffled order, and ends with a PING. BodyLines counts only the quit and
 * join lines.
 */
#include "Scenarios.h"
#include "Vocabulary.h"

#include <string>
#include <utility>
#include <vector>

namespace orv::bench {

namespace {

constexpr std::string_view channel = "#netsplit";
constexpr std::string_view splitReason = "irc.left.burst.test irc.right.burst.test";
// Longest NAMES line allowed, the head included.
constexpr std::size_t namesLineLimit = 440;

struct Member {
    std::string Nick;
    std::string Mask;
    char Prefix = 0;
};

std::vector<Member> MakeMembers(Random& random, std::size_t count)
{
    NickPool pool;
    std::vector<Member> members(count);
    for (Member& member : members) {
        member.Nick = pool.Fresh(random);
        member.Mask = member.Nick + "!" + MakeIdent(random, member.Nick) + "@" + MakeHost(random);
        const std::size_t rank = random.Below(100);
        // Rank 0 gets '@', ranks 1 to 4 get '+', and the rest get no prefix.
        member.Prefix = rank < 1 ? '@' : rank < 5 ? '+' : 0;
    }
    return members;
}

// Fisher-Yates with the script's own generator: the split and the rejoin
// each come in their own order, as the servers' member lists have it.
std::vector<std::size_t> Shuffled(Random& random, std::size_t count)
{
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    // Swaps each slot, from the last down, with a random slot at or below it. For count 3: slot 2
    // swaps with one of 0 to 2, then slot 1 with 0 or 1.
    for (std::size_t i = count; i > 1; --i)
        std::swap(order[i - 1], order[random.Below(i)]);
    return order;
}

void WriteNames(ScriptWriter& writer, const std::vector<Member>& members)
{
    const std::string head = Cat({":", serverName, " 353 ", ownNick, " = ", channel, " :"});
    std::string line = head;
    for (const Member& member : members) {
        // The 2 makes room for a prefix and the trailing space. When the next nick would pass the
        // limit, the trailing space is dropped and the line is written.
        if (line.size() + member.Nick.size() + 2 > namesLineLimit) {
            line.pop_back();
            writer.Line(line);
            line = head;
        }
        if (member.Prefix)
            line += member.Prefix;
        line += member.Nick;
        line += ' ';
    }
    // The last line is written only if it holds at least one nick. With no users, only the 366
    // line follows the JOIN.
    if (line.size() > head.size()) {
        line.pop_back();
        writer.Line(line);
    }
    writer.Line(Cat({":", serverName, " 366 ", ownNick, " ", channel, " :End of /NAMES list."}));
}

} // namespace

Script MakeNetsplitScript(std::size_t users)
{
    Random random(0x5eed0002 + users);
    const std::vector<Member> members = MakeMembers(random, users);
    Script script;
    script.Name = "netsplit of " + std::to_string(users) + " users";
    ScriptWriter writer(script);
    writer.Registration(users, 1);
    writer.Line(Cat({":", ownNick, "!bot@127.0.0.1 JOIN :", channel}));
    WriteNames(writer, members);

    // Taken after registration, JOIN and NAMES, so the body holds just the quits and rejoins: 1000
    // users give 2000 body lines.
    const std::size_t bodyStart = writer.Lines();
    for (std::size_t i : Shuffled(random, users))
        writer.Line(Cat({":", members[i].Mask, " QUIT :", splitReason}));
    for (std::size_t i : Shuffled(random, users))
        writer.Line(Cat({":", members[i].Mask, " JOIN :", channel}));
    script.BodyLines = writer.Lines() - bodyStart;

    writer.Ping("netsplit-end-" + std::to_string(users));
    script.ExpectedChannels = 1;
    script.ExpectedMembers = users;
    return script;
}

} // namespace orv::bench
