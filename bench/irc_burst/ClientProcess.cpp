/*
 * Starts a comparison client as a child process whose standard output is a pipe, then collects
 * what it prints up to a time limit and turns it into a key/value map. The constructor forks and
 * runs the wrapper words followed by the program, port and nick. Finish reads the pipe until end
 * of file, a poll timeout or the deadline, waits out the rest of the limit for the child to be
 * reaped, and then calls Kill. The destructor also calls Kill, which does nothing once pid_ is -1.
 */
#include "ClientProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace orv::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Splits on whitespace and cuts each word at its first '=', so "events=3 cpu_s=0.1" gives
// events→"3" and cpu_s→"0.1", while "a=b=c" gives a→"b=c". Words without '=' are skipped, and a
// repeated key keeps its last value.
std::map<std::string, std::string> ParseReport(const std::string& text)
{
    std::map<std::string, std::string> report;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const auto equals = word.find('=');
        if (equals != std::string::npos)
            report[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return report;
}

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline gives 0, so the callers' loops stop instead of handing poll a negative,
    // endless timeout.
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

ClientProcess::ClientProcess(const std::string& program, std::uint16_t port, const std::vector<std::string>& wrapper)
{
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of the executed program; the stdout copy made by dup2 does not
    // carry the flag, so only that one survives exec.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    std::vector<std::string> words = wrapper;
    words.insert(words.end(), {program, std::to_string(port), std::string(ownNick)});
    // argv points into the strings of words, which must stay alive until execvp.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // In the child, a failed exec ends it with status 127 through _exit.
    if (pid_ == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    output_ = Fd(pipeEnds[0]);
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + program);
}

ClientProcess::~ClientProcess()
{
    Kill();
}

std::map<std::string, std::string> ClientProcess::Finish(std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    std::string text;
    // Ends on a poll timeout or error, on end of file (the client closed its stdout), or on a read
    // error.
    for (int left; (left = MillisecondsLeft(deadline)) > 0;) {
        pollfd readable{output_.Get(), POLLIN, 0};
        if (::poll(&readable, 1, left) != 1)
            break;
        char chunk[1024];
        const ssize_t got = ::read(output_.Get(), chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    // The pipe closes as the client exits; give it the rest of the limit to
    // be reaped, then make sure it is gone.
    while (pid_ > 0 && MillisecondsLeft(deadline) > 0) {
        // Checked without blocking once a millisecond, so a client that never exits costs no more
        // than the limit.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
            pid_ = -1;
        else
            ::usleep(1000);
    }
    // Sends SIGKILL only to a child still unreaped.
    Kill();
    return ParseReport(text);
}

void ClientProcess::Kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

} // namespace orv::bench
