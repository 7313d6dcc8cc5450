/*
 * Runs a private ngircd for the demonstration host. The constructor makes a temporary folder and
 * tries up to three free loopback ports. For each port, StartOn writes the configuration through
 * ircd::WriteNgircdConfig, forks and execs ngircd with its output going to ngircd.log, and polls
 * the port until it accepts connections. FPid holds the running child and is shared by StartOn,
 * Stop and the destructor; FPort is set only once the server answers.
 */
#include "PrivateServer.h"

#include "apps/ambrel_console/NgircdConfig.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace orv::host {

namespace {

using namespace std::chrono_literals;

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// then closed so that ngircd can bind that port. The result is 0 when bind or getsockname fails.
std::uint16_t FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A successful connect means something is listening on the port; the test connection is closed at
// once.
bool Accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::string NgircdPath()
{
    // The first candidate that is executable wins.
    for (const char* candidate : {"/usr/sbin/ngircd", "/usr/bin/ngircd", "/usr/local/sbin/ngircd"})
        if (::access(candidate, X_OK) == 0)
            return candidate;
    throw std::runtime_error("ngircd is not installed (scripts/install-deps.sh installs it)");
}

} // namespace

TPrivateServer::TPrivateServer()
{
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the path of the folder it
    // created.
    char pattern[] = "/tmp/orvchat-demo-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot make a temporary folder");
    FDirectory = pattern;
    // A port that was free when chosen may be taken before the server
    // binds it; another is tried then.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (StartOn(FreeLoopbackPort()))
            return;
    Stop();
    // A throwing constructor does not run the destructor, so the folder and the log this message
    // points to are left in place.
    throw std::runtime_error("ngircd did not start; its log is in " + FDirectory);
}

TPrivateServer::~TPrivateServer()
{
    // The server is stopped before its folder is removed, so it is no longer writing into it.
    Stop();
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(FDirectory, ignored);
}

bool TPrivateServer::StartOn(std::uint16_t port)
{
    ircd::NgircdSettings settings;
    settings.Directory = FDirectory;
    settings.Port = port;
    settings.ServerName = "irc.orvchat.demo";
    settings.Motd = "Welcome to the ORVChat demonstration server";
    const std::string config = ircd::WriteNgircdConfig(settings);
    const std::string program = NgircdPath();
    const std::string log = FDirectory + "/ngircd.log";
    const pid_t parent = ::getpid();
    FPid = ::fork();
    if (FPid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child gives up here.
        if (::getppid() != parent)
            ::_exit(1);
        // O_TRUNC makes each attempt's log replace the previous one; stdout and stderr both go to
        // it.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), "-n", "-f", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // 200 polls of 50 ms allow about ten seconds; the loop ends early once the child has been
    // reaped.
    for (int i = 0; i < 200 && FPid > 0; ++i) {
        if (Accepts(port)) {
            FPort = port;
            return true;
        }
        // A child that exited, whether from a failed bind or a failed exec (127), is reaped here,
        // and the FPid of -1 ends the polling.
        if (::waitpid(FPid, nullptr, WNOHANG) == FPid)
            FPid = -1;
        else
            std::this_thread::sleep_for(50ms);
    }
    // Kills a child that never accepted, so the constructor can try another port.
    Stop();
    return false;
}

// SIGTERM, then SIGKILL when the server has not gone within two seconds.
void TPrivateServer::Stop()
{
    // A reaped or never-started child leaves FPid at -1, so repeated calls return at once.
    if (FPid <= 0)
        return;
    ::kill(FPid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
            FPid = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
}

} // namespace orv::host
