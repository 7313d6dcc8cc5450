#pragma once
// The console program's command line: the four values a host writes into
// the chat control (server, nickname, port, default channel), all optional,
// and the options for a SOCKS proxy, the ident responder and how long to run.
#include <optional>
#include <string>
#include <vector>

namespace orv::console {

struct ConsoleOptions {
    std::string Server;   // empty: start a private ngircd
    std::string Nickname; // empty: the engine's own default
    std::string Port;     // empty: 6667, or the private server's port
    std::string Channel = "#orvchat";

    std::string SocksLevel;
    std::string SocksHost;
    std::string SocksPort;
    std::string SocksUser;
    std::string SocksPassword;

    bool Ident = false;
    std::string IdentPort = "113";

    std::optional<int> Seconds;
    // Once standard input has ended: how long to stay after the channel
    // was joined.
    int Linger = 2;
};

// Returns the options, or the reason the command line was refused.
std::optional<ConsoleOptions> ParseConsoleOptions(const std::vector<std::string>& args, std::string& error);

const char* ConsoleUsage();

} // namespace orv::console
