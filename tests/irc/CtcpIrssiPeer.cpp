/*
 * Runs a real irssi under `script` in a temporary home folder that holds a config aimed at the
 * test server and an autorun Perl script. The test drives irssi by appending lines to a commands
 * file that the script polls, and the script writes each event as a line in peer.log, which Log,
 * Logged and Report read back. The constructor writes every file before starting the process,
 * because irssi reads its config and autorun scripts when it starts. When irssi or script is
 * absent, nothing is started and Running stays false.
 */
#include "CtcpIrssiPeer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orv::test {

namespace {

// The nick goes unescaped into double-quoted config values, so it must hold no double quote.
std::string ConfigText(std::uint16_t serverPort, const std::string& nick)
{
    // irssi's own flood control would space the test's requests seconds
    // apart.
    return "servers = ( { address = \"127.0.0.1\"; chatnet = \"test\"; port = \"" + std::to_string(serverPort) +
           "\"; autoconnect = \"yes\"; } );\n"
           "chatnets = { test = { type = \"IRC\"; }; };\n"
           "settings = {\n"
           "  core = { real_name = \"" + nick + "\"; user_name = \"" + nick + "\"; nick = \"" + nick +
           "\"; settings_autosave = \"no\"; };\n"
           "  \"irc/core\" = { cmd_queue_speed = \"0msec\"; cmds_max_at_once = \"100\"; };\n"
           "};\n";
}

// Reads the command file every 50 ms and runs the lines it has not run yet.
std::string ScriptText(const std::string& dir)
{
    // Each 50 ms tick rereads the whole file and runs lines from index $done on. It returns early
    // while the file or a server is missing, so commands appended before irssi connects wait and
    // then run in order.
    return "use strict;\n"
           "use Irssi;\n"
           "my $dir = '" + dir + "';\n"
           "open(my $log, '>>', \"$dir/peer.log\") or die;\n"
           "$log->autoflush(1);\n"
           "my $done = 0;\n"
           "sub note { print $log join(\"\\t\", @_), \"\\n\"; }\n"
           "Irssi::signal_add('event 001', sub { note('REGISTERED'); });\n"
           "Irssi::signal_add('message join', sub { my ($server, $channel, $nick) = @_; note('JOIN', $nick, $channel); });\n"
           "Irssi::signal_add('ctcp reply', sub { my ($server, $args, $nick) = @_; note('REPLY', $nick, $args); });\n"
           "Irssi::timeout_add(50, sub {\n"
           "    open(my $in, '<', \"$dir/commands\") or return;\n"
           "    my @lines = <$in>;\n"
           "    my $server = (Irssi::servers())[0] or return;\n"
           "    for my $i ($done .. $#lines) {\n"
           "        my $line = $lines[$i];\n"
           "        chomp $line;\n"
           "        $server->command($line);\n"
           "        note('DONE', $line);\n"
           "    }\n"
           "    $done = @lines;\n"
           "}, undef);\n";
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

bool IrssiPeer::Installed()
{
    return !ChildProcess::find("irssi").empty() && !ChildProcess::find("script").empty();
}

IrssiPeer::IrssiPeer(std::uint16_t serverPort, const std::string& nick) : nick_(nick)
{
    if (!Installed())
        return;
    dir_.write("config", ConfigText(serverPort, nick));
    // The autorun folder is made first so that peer.pl can be written into it.
    std::filesystem::create_directories(dir_.file("scripts/autorun"));
    dir_.write("scripts/autorun/peer.pl", ScriptText(dir_.path()));
    // irssi wants a terminal; script gives it one whose screen goes to a
    // file.  When script is stopped the terminal goes, and irssi with it.
    process_ = std::make_unique<ChildProcess>(
        "script", std::vector<std::string>{"-qfec", "env TERM=xterm irssi --home=" + dir_.path(), "/dev/null"},
        dir_.file("screen.log"));
}

IrssiPeer::~IrssiPeer() = default;

bool IrssiPeer::Running() const
{
    return process_ && process_->running();
}

void IrssiPeer::Command(const std::string& line) const
{
    // The stream is closed at the end of the statement, which flushes the whole line for the
    // script's next poll.
    std::ofstream(dir_.file("commands"), std::ios::app) << line << "\n";
}

std::vector<std::string> IrssiPeer::Log() const
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_.file("peer.log")));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool IrssiPeer::Logged(const std::string& line) const
{
    const auto lines = Log();
    // Matches whole lines only, fields joined by tabs.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string IrssiPeer::Report() const
{
    // The raw screen is cut to its first 4000 bytes to keep failure messages short.
    return "irssi log:\n" + ReadFile(dir_.file("peer.log")) + "\nirssi screen (raw):\n" +
           ReadFile(dir_.file("screen.log")).substr(0, 4000);
}

} // namespace orv::test
