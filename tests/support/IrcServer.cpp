#include "support/IrcServer.h"

#include "apps/private_ngircd/NgircdConfig.h"
#include "support/Net.h"

#include <fstream>
#include <sstream>

namespace orv::test {

// A port that was free when chosen may be taken by a test running in
// parallel before the server binds it; another port is tried then.
IrcServer::IrcServer()
{
    if (ChildProcess::find("ngircd").empty())
        return;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ircd::NgircdSettings settings;
        settings.Directory = dir_.path();
        settings.Port = freeLoopbackPort();
        name_ = settings.ServerName;
        motd_ = settings.Motd;
        const std::string config = ircd::WriteNgircdConfig(settings);
        process_ = std::make_unique<ChildProcess>("ngircd", std::vector<std::string>{"-n", "-f", config},
                                                  dir_.file("ngircd.log"));
        if (process_->running() && waitForListener(settings.Port, 5s) && process_->running()) {
            port_ = settings.Port;
            return;
        }
        process_->stop();
    }
}

IrcServer::~IrcServer() = default;

bool IrcServer::running() const
{
    return port_ != 0 && process_ && process_->running();
}

std::string IrcServer::log() const
{
    if (ChildProcess::find("ngircd").empty())
        return "ngircd is not installed (scripts/install-deps.sh installs it)";
    std::ifstream in(dir_.file("ngircd.log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace orv::test
