/*
 * Builds the server side of a scenario: ScriptWriter appends lines ending in CR LF to a Script it
 * holds by reference, counting each one. Registration composes the numerics that serverName sends
 * to ownNick. Ping writes the closing PING and keeps its token so that the client's PONG can be
 * matched against it.
 */
#include "Script.h"

namespace orv::bench {

// Builds a line such as ":irc.burst.test 001 burstbot " followed by rest, which brings its own
// colon wherever its last parameter needs one.
std::string ScriptWriter::Numeric(std::string_view number, std::string_view rest) const
{
    std::string line;
    line.append(":").append(serverName).append(" ").append(number).append(" ").append(ownNick).append(" ").append(rest);
    return line;
}

void ScriptWriter::Registration(std::size_t users, std::size_t channels)
{
    // These are copied into std::string because string_view has no operator+ to join with the
    // literals below.
    const std::string server(serverName);
    const std::string nick(ownNick);
    Line(Numeric("001", ":Welcome to the Burst IRC Network " + nick + "!bot@127.0.0.1"));
    Line(Numeric("002", ":Your host is " + server + ", running version burst-1.0"));
    Line(Numeric("003", ":This server was created Mon Jan 1 2024 at 00:00:00 UTC"));
    Line(Numeric("004", server + " burst-1.0 iowxz biklmnopstv bklov"));
    Line(Numeric("005", "CHANTYPES=# PREFIX=(ov)@+ CHANMODES=b,k,l,imnpst NICKLEN=30 CASEMAPPING=ascii NETWORK=Burst "
                        ":are supported by this server"));
    // users and channels change only the figures in 251, 254, 255 and 265; the burst is always 15
    // lines.
    Line(Numeric("251", ":There are " + std::to_string(users) + " users and 0 invisible on 1 servers"));
    Line(Numeric("252", "3 :IRC Operators online"));
    Line(Numeric("254", std::to_string(channels) + " :channels formed"));
    Line(Numeric("255", ":I have " + std::to_string(users) + " clients and 0 servers"));
    Line(Numeric("265", std::to_string(users) + " 9000 :Current local users " + std::to_string(users) + ", max 9000"));
    Line(Numeric("375", ":- " + server + " Message of the day - "));
    Line(Numeric("372", ":- Welcome to the burst network, a test bed that talks very fast."));
    Line(Numeric("372", ":- Be nice, keep it on topic, and mind the flood limits."));
    Line(Numeric("372", ":- Channels: #lounge #help #dev and many more."));
    Line(Numeric("376", ":End of /MOTD command."));
}

void ScriptWriter::Ping(std::string token)
{
    // The line is written before token is moved into the script, since Cat only views token.
    Line(Cat({"PING :", token}));
    script_.PingToken = std::move(token);
}

} // namespace orv::bench
