#pragma once
// The configuration of a private ngircd: one server on one loopback port,
// with nothing that reaches beyond the machine (no DNS, ident or PAM
// look-ups) and timeouts short enough that a PING arrives within seconds.
// The console program runs its embedded server from it, and the tests run
// theirs the same way.
//
// ngircd started as root switches to an unprivileged user once it has read
// its configuration, and only then writes its PID file, so the directory
// given here is left readable by everyone and the PID file goes to a
// sub-directory that the unprivileged user owns.
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::ircd {

struct NgircdSettings {
    // A folder of the caller's that outlives the server.
    std::string Directory;
    std::uint16_t Port = 0;
    std::string ServerName = "irc.orv.test";
    std::string Motd = "Welcome to the ORVChat test server";
    // ngircd refuses anything shorter than five seconds.
    int PingTimeout = 5;
    int PongTimeout = 5;
};

// The user ngircd drops to when started as root.
struct NgircdAccount {
    bool Switch = false;
    uid_t Uid = 0;
    gid_t Gid = 0;
};

inline NgircdAccount UnprivilegedAccount()
{
    NgircdAccount account;
    if (::geteuid() != 0)
        return account;
    const passwd* nobody = ::getpwnam("nobody");
    account.Switch = true;
    account.Uid = nobody ? nobody->pw_uid : 65534;
    account.Gid = nobody ? nobody->pw_gid : 65534;
    return account;
}

inline std::string NgircdConfigText(const NgircdSettings& settings, const NgircdAccount& account,
                                    const std::string& pidFile)
{
    std::string text = "[Global]\n"
                       "Name = " + settings.ServerName + "\n"
                       "Info = ORVChat private server\n"
                       "AdminInfo1 = ORVChat\n"
                       "AdminInfo2 = loopback only\n"
                       "AdminEMail = nobody@localhost\n"
                       "Listen = 127.0.0.1\n"
                       "Ports = " + std::to_string(settings.Port) + "\n"
                       "MotdPhrase = \"" + settings.Motd + "\"\n"
                       "PidFile = " + pidFile + "\n";
    if (account.Switch)
        text += "ServerUID = " + std::to_string(account.Uid) + "\n"
                "ServerGID = " + std::to_string(account.Gid) + "\n";
    // Every client comes from 127.0.0.1 and the tests send in bursts, so
    // neither the per-address cap nor the flood penalty may hold them up.
    text += "[Limits]\n"
            "PingTimeout = " + std::to_string(settings.PingTimeout) + "\n"
            "PongTimeout = " + std::to_string(settings.PongTimeout) + "\n"
            "MaxConnectionsIP = 0\n"
            "MaxJoins = 0\n"
            "MaxNickLength = 30\n"
            "MaxPenaltyTime = 0\n"
            "[Options]\n"
            "PAM = no\n"
            "Ident = no\n"
            "DNS = no\n";
    return text;
}

// Writes Directory/ngircd.conf and returns its path; throws
// std::runtime_error when the folder cannot be prepared.
inline std::string WriteNgircdConfig(const NgircdSettings& settings)
{
    const NgircdAccount account = UnprivilegedAccount();
    const std::string runDir = settings.Directory + "/run";
    const std::string path = settings.Directory + "/ngircd.conf";
    if (::chmod(settings.Directory.c_str(), 0755) != 0 || (::mkdir(runDir.c_str(), 0755) != 0 && errno != EEXIST))
        throw std::runtime_error("cannot prepare " + settings.Directory);
    if (account.Switch && ::chown(runDir.c_str(), account.Uid, account.Gid) != 0)
        throw std::runtime_error("cannot hand " + runDir + " to the server's user");
    std::ofstream out(path, std::ios::trunc);
    out << NgircdConfigText(settings, account, runDir + "/ngircd.pid");
    out.close();
    if (!out || ::chmod(path.c_str(), 0644) != 0)
        throw std::runtime_error("cannot write " + path);
    return path;
}

} // namespace orv::ircd
