/*
 * Runs a private ngircd and reports failures through FError instead of throwing. Start finds the
 * binary, makes a temporary folder from the prefix and makes up to three attempts. Each attempt
 * picks a free loopback port, writes the configuration with WriteNgircdConfig and calls Launch,
 * which forks and execs the server and polls the port. Running reaps a child that has exited and
 * clears FPid; both Launch's polling and Stop rely on it. The destructor stops the server and
 * removes the folder.
 */
#include "PrivateNgircd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace orv::ircd {

namespace {

using namespace std::chrono_literals;

// Where Debian and a local build put the server; empty when neither has it.
std::string NgircdPath()
{
    for (const char* candidate : {"/usr/sbin/ngircd", "/usr/bin/ngircd", "/usr/local/sbin/ngircd"})
        if (::access(candidate, X_OK) == 0)
            return candidate;
    // The empty result lets Start report a missing server through FError.
    return {};
}

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port of 127.0.0.1 that was free a moment ago.
std::uint16_t FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // A failure yields port 0, which Start counts as a failed attempt.
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok ? ntohs(address.sin_port) : 0;
}

bool Accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

TPrivateNgircd::~TPrivateNgircd()
{
    Stop();
    // The folder name stays empty when Start failed before mkdtemp.
    if (!FDirectory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(FDirectory, ignored);
    }
}

// A port that was free when chosen may be taken by another program before
// the server binds it; another port is tried then.
bool TPrivateNgircd::Start(NgircdSettings settings, const std::string& folderPrefix)
{
    const std::string program = NgircdPath();
    if (program.empty()) {
        FError = "ngircd is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    std::string pattern = "/tmp/" + folderPrefix + "-XXXXXX";
    // mkdtemp edits the string's buffer in place, so pattern then holds the folder's path.
    if (!::mkdtemp(pattern.data())) {
        FError = "cannot create a temporary folder";
        return false;
    }
    FDirectory = pattern;
    settings.Directory = FDirectory;
    for (int attempt = 0; attempt < 3; ++attempt) {
        settings.Port = FreeLoopbackPort();
        try {
            // The configuration is rewritten on each attempt with the new port. An exception from
            // WriteNgircdConfig ends Start at once, with no further attempts.
            if (settings.Port != 0 && Launch(program, settings.Port, WriteNgircdConfig(settings))) {
                FPort = settings.Port;
                return true;
            }
        } catch (const std::exception& e) {
            FError = e.what();
            return false;
        }
        // Ends a child that is still running after a failed attempt, and resets FPort.
        Stop();
    }
    FError = "ngircd did not come up on loopback (its log: " + FDirectory + "/ngircd.log)";
    return false;
}

bool TPrivateNgircd::Launch(const std::string& program, std::uint16_t port, const std::string& config)
{
    const std::string log = FDirectory + "/ngircd.log";
    const pid_t parent = ::getpid();
    FPid = ::fork();
    if (FPid < 0)
        return false;
    if (FPid == 0) {
        // The server must not outlive a program that is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl, no death signal would come, so the child exits.
        if (::getppid() != parent)
            ::_exit(127);
        // Standard input comes from /dev/null. The log is opened with O_APPEND, so it keeps the
        // output of every attempt.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(program.c_str(), program.c_str(), "-n", "-f", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // 250 polls of 20 ms allow about five seconds; Running ends the loop early when the child has
    // exited.
    for (int i = 0; i < 250 && Running(); ++i) {
        if (Accepts(port))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    // The child may still be running here; Start's call to Stop ends it.
    return false;
}

// A child that has ended is reaped here and forgotten.
bool TPrivateNgircd::Running()
{
    int status = 0;
    // Any nonzero result forgets the child: its own pid once it has been reaped, or -1 when
    // waitpid fails.
    if (FPid > 0 && ::waitpid(FPid, &status, WNOHANG) != 0)
        FPid = -1;
    return FPid > 0;
}

void TPrivateNgircd::Stop()
{
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        int status = 0;
        // 100 checks of 20 ms give the server about two seconds to go after SIGTERM before
        // SIGKILL.
        for (int i = 0; i < 100 && Running(); ++i)
            std::this_thread::sleep_for(20ms);
        if (Running()) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &status, 0);
        }
        FPid = -1;
    }
    // Port() reads 0 after a stop, also when no child was running.
    FPort = 0;
}

} // namespace orv::ircd
