/*
 * Turns the console's argument list into a ConsoleOptions value or a one-line reason for refusing
 * it. ParseConsoleOptions walks the arguments once. Options that fill a string field are found
 * through ValueOption, and --ident, --seconds and --linger are handled inline. Every other
 * argument that does not start with "--" goes to TakePositional, which places it by how many
 * positionals came before it. Each failure writes the error out-parameter and returns nullopt at
 * once. The SOCKS port is checked only after the whole list has been read, because it may be given
 * anywhere in it.
 */
#include "ConsoleOptions.h"

#include <charconv>

namespace orv::console {

namespace {

// Accepts only text that is, as a whole, a non-negative decimal int. "12x" fails because
// from_chars stops before the end, "" and "+5" fail inside from_chars, "-3" parses but is refused,
// and a value beyond int's range gives result_out_of_range.
std::optional<int> ParseCount(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// The range is 1 to 65535, so "0" and "65536" are both refused.
bool IsPort(const std::string& text)
{
    const auto value = ParseCount(text);
    return value && *value > 0 && *value < 65536;
}

// The options that take a value, and where the value goes.
std::string* ValueOption(ConsoleOptions& options, const std::string& name)
{
    if (name == "--socks-level")
        return &options.SocksLevel;
    if (name == "--socks-host")
        return &options.SocksHost;
    if (name == "--socks-port")
        return &options.SocksPort;
    if (name == "--socks-user")
        return &options.SocksUser;
    if (name == "--socks-password")
        return &options.SocksPassword;
    return nullptr;
}

// The index counts every positional seen so far, "-" included, in the order SERVER, NICKNAME,
// PORT, CHANNEL. For "host - 7000", Server becomes "host", Nickname stays empty and Port becomes
// "7000". A fifth value is an error.
bool TakePositional(ConsoleOptions& options, std::size_t index, const std::string& value, std::string& error)
{
    // "-" leaves a value at its default, so that later ones can be given.
    const bool keep = value == "-";
    switch (index) {
    case 0: if (!keep) options.Server = value; return true;
    case 1: if (!keep) options.Nickname = value; return true;
    case 2:
        // A "-" in the PORT place skips the check and leaves Port empty.
        if (!keep && !IsPort(value)) {
            error = "PORT must be a number from 1 to 65535: " + value;
            return false;
        }
        if (!keep) options.Port = value;
        return true;
    case 3: if (!keep) options.Channel = value; return true;
    default: error = "too many values: " + value; return false;
    }
}

} // namespace

std::optional<ConsoleOptions> ParseConsoleOptions(const std::vector<std::string>& args, std::string& error)
{
    ConsoleOptions options;
    std::size_t positional = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto equals = arg.find('=');
        // Only a "--" argument is split at '='. "--seconds=5" gives the name "--seconds", while a
        // positional such as "a=b" stays whole. Without '=', substr(0, npos) keeps the whole
        // argument.
        const std::string name = arg.starts_with("--") ? arg.substr(0, equals) : arg;
        const bool inlineValue = arg.starts_with("--") && equals != std::string::npos;
        // An inline value wins. Otherwise the next argument is consumed by advancing i, even if it
        // starts with "--", so the loop never sees it as an option or a positional.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return arg.substr(equals + 1);
            if (i + 1 < args.size())
                return args[++i];
            error = name + " needs a value";
            return std::nullopt;
        };
        if (std::string* target = ValueOption(options, name)) {
            const auto v = value();
            if (!v)
                return std::nullopt;
            *target = *v;
        } else if (name == "--ident") {
            options.Ident = true;
            if (inlineValue)
                options.IdentPort = arg.substr(equals + 1);
            if (!IsPort(options.IdentPort)) {
                error = "--ident=PORT needs a port from 1 to 65535";
                return std::nullopt;
            }
        } else if (name == "--seconds" || name == "--linger") {
            const auto v = value();
            const auto count = v ? ParseCount(*v) : std::nullopt;
            // When the value is missing, this overwrites the lambda's "needs a value" message.
            if (!count) {
                error = name + " needs a number of seconds";
                return std::nullopt;
            }
            if (name == "--seconds")
                options.Seconds = *count;
            else
                options.Linger = *count;
        } else if (arg.starts_with("--")) {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (!TakePositional(options, positional++, arg, error)) {
            return std::nullopt;
        }
    }
    // Empty means no SOCKS port was given, and that is allowed.
    if (!options.SocksPort.empty() && !IsPort(options.SocksPort)) {
        error = "--socks-port must be a number from 1 to 65535";
        return std::nullopt;
    }
    return options;
}

const char* ConsoleUsage()
{
    return "usage: ambrel_console [options] [SERVER [NICKNAME [PORT [CHANNEL]]]]\n"
           "  SERVER    IRC server; without it (or with -) a private ngircd is started on 127.0.0.1\n"
           "  NICKNAME  default: Ambrel and a number;  PORT  default: 6667;  CHANNEL  default: #orvchat\n"
           "            (- keeps a value at its default)\n"
           "Prints every engine event as a line (name, then parameters separated by tabs) and sends\n"
           "each line typed on standard input to the server as it stands (for example: PRIVMSG #orvchat :hi).\n"
           "options:\n"
           "  --socks-host HOST --socks-port PORT [--socks-level 4|4A|5] [--socks-user NAME --socks-password WORD]\n"
           "  --ident[=PORT]   answer ident queries (port 113 unless given)\n"
           "  --seconds N      end after N seconds\n"
           "  --linger N       once standard input has ended, end N seconds after the channel was joined (default 2)\n";
}

} // namespace orv::console
