// orvchat_companion: the other person of the demonstration.  With --serve
// it first starts a private ngircd on a free loopback port and prints
// "port N" and "server-pid N" (with --server-only that is all it does); it
// then joins the channel and plays its
// steps once the guest is there (see Companion.h).  It runs until it is
// told to stop (SIGTERM, SIGINT), and takes its server with it.
//
//   orvchat_companion --serve [--server-only] [--channel C] [--guest NICK] [--step-ms MS]
//   orvchat_companion --port P [--host H] [--channel C] [--guest NICK]
#include "Companion.h"
#include "apps/private_ngircd/PrivateNgircd.h"

#include "platform/EventLoop.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

volatile std::sig_atomic_t gStop = 0;

void RequestStop(int)
{
    gStop = 1;
}

struct TArguments {
    bool Serve = false;
    bool ServerOnly = false;
    orv::host::TCompanion::TSettings Settings;
};

std::optional<TArguments> Parse(int argc, char** argv)
{
    TArguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const bool hasValue = i + 1 < argc;
        if (name == "--serve")
            args.Serve = true;
        else if (name == "--server-only")
            args.ServerOnly = args.Serve = true;
        else if (name == "--port" && hasValue)
            args.Settings.Port = argv[++i];
        else if (name == "--host" && hasValue)
            args.Settings.Host = argv[++i];
        else if (name == "--channel" && hasValue)
            args.Settings.Channel = argv[++i];
        else if (name == "--guest" && hasValue)
            args.Settings.Guest = argv[++i];
        else if (name == "--nick" && hasValue)
            args.Settings.Nick = argv[++i];
        else if (name == "--step-ms" && hasValue)
            args.Settings.StepMs = std::atoi(argv[++i]);
        else
            return std::nullopt;
    }
    if (!args.Serve && args.Settings.Port.empty())
        return std::nullopt;
    return args;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<TArguments> args = Parse(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: %s --serve [--server-only] | --port P [--host H] [--channel C] [--guest NICK] [--nick NICK] "
                             "[--step-ms MS]\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        orv::ircd::TPrivateNgircd server;
        orv::host::TCompanion::TSettings settings = args->Settings;
        if (args->Serve) {
            orv::ircd::NgircdSettings serverSettings;
            serverSettings.ServerName = "irc.orvchat.demo";
            serverSettings.Motd = "Welcome to the ORVChat demonstration server";
            if (!server.Start(serverSettings, "orvchat-demo"))
                throw std::runtime_error(server.Error());
            settings.Port = std::to_string(server.Port());
            std::printf("port %u\nserver-pid %d\n", unsigned(server.Port()), int(server.Pid()));
            std::fflush(stdout);
        }
        orv::host::TCompanion companion(settings);
        if (!args->ServerOnly)
            companion.Start();
        auto& loop = orv::platform::EventLoop::current();
        loop.startTimer(std::chrono::milliseconds(100), true, [&loop] {
            if (gStop)
                loop.quit();
        });
        loop.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvchat_companion: %s\n", e.what());
        return 1;
    }
    return 0;
}
