/*
 * Forks and execs a program with stdin from /dev/null and stdout and stderr appended to a log,
 * keeps its pid in pid_, and stops it with SIGTERM and then SIGKILL. It also provides a temporary
 * directory that deletes itself. find resolves the program before fork, and the constructor leaves
 * pid_ at -1 when the program is not found. stop resets pid_ to -1, so a second stop or the
 * destructor does nothing.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace orv::test {

std::string ChildProcess::find(const std::string& program)
{
    // A name containing a slash is taken as a path and is not searched; it is returned only if it
    // is executable.
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The system directories come after PATH, so PATH entries win. An empty PATH leaves a leading
    // empty segment, which the end > start test skips.
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath)
{
    const std::string exe = find(program);
    if (exe.empty())
        return;
    std::vector<std::string> argStore;
    argStore.push_back(exe);
    argStore.insert(argStore.end(), args.begin(), args.end());
    // argv and the log path are built before fork, so the child does no allocation before exec.
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // fork + exec instead of posix_spawn so that the child can ask to be
    // killed with its parent: a test binary that dies mid-test must not
    // leave servers behind on the machine.
    const std::string log = logPath.empty() ? "/dev/null" : logPath;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent exited before prctl ran, the death signal will never be sent, so the child
        // exits with 127 instead of running unowned.
        if (::getppid() != parent)
            ::_exit(127);
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::running() const
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
}

void ChildProcess::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    // Polls up to 100 times at 20 ms, about two seconds of grace. Any nonzero waitpid result,
    // including an error, ends the wait.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != 0) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

TempDir::TempDir()
{
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/orv-test-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const
{
    std::ofstream(file(name)) << content;
}

} // namespace orv::test
