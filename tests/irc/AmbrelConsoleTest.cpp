// The console program driven as a user drives it: started with no server,
// it runs its own ngircd, registers and joins the channel; a real IRC
// client (irssi, in a pseudo-terminal) joins the same channel; what is
// typed on the console's standard input reaches that client, and what the
// client says is printed by the console.
#include "AmbrelTestKit.h"

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace orv::test {
namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` until it holds or the timeout passes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Ends a child: SIGTERM, then SIGKILL after a grace period.
void endChild(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    if (!waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, 2s)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

// Collects what a descriptor delivers until it ends, on a thread of its own.
class OutputCollector {
public:
    void start(int fd)
    {
        fd_ = fd;
        thread_ = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const ssize_t count = ::read(fd_, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                std::lock_guard<std::mutex> lock(mutex_);
                text_.append(buffer, static_cast<std::size_t>(count));
            }
        });
    }
    ~OutputCollector()
    {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::string text() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::string text_;
    std::thread thread_;
};

// The console program beside this test binary in the build tree, with a
// pipe on its standard input and its output (both streams) collected.
class Console {
public:
    static std::string path()
    {
        const auto self = std::filesystem::read_symlink("/proc/self/exe");
        return (self.parent_path().parent_path() / "apps/ambrel_console/ambrel_console").string();
    }

    explicit Console(const std::vector<std::string>& args)
    {
        // Close-on-exec keeps the pipe ends out of other children (irssi),
        // which would otherwise hold the input open after closeInput().
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        const std::string program = path();
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::dup2(output[1], 2);
            for (const int fd : {input[0], input[1], output[0], output[1]})
                ::close(fd);
            std::vector<std::string> store = {program};
            store.insert(store.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : store)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_.start(output[0]);
    }
    ~Console()
    {
        closeInput();
        endChild(pid_);
    }

    void type(const std::string& line)
    {
        const std::string bytes = line + "\n";
        ASSERT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeInput()
    {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }
    // The exit status once the program ended by itself within the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        int status = 0;
        if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout))
            return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    const OutputCollector& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    OutputCollector output_;
};

// irssi as a second user: its own configuration connects it to the port
// and joins the channel; it logs the channel to a file; keys are typed into
// its pseudo-terminal.
class IrssiPeer {
public:
    IrssiPeer(const std::string& port, const std::string& nick, const std::string& channel)
    {
        dir_.write("config", "servers = ( { address = \"127.0.0.1\"; chatnet = \"orv\"; port = \"" + port +
                                 "\"; autoconnect = \"yes\"; } );\n"
                                 "chatnets = { orv = { type = \"IRC\"; }; };\n"
                                 "channels = ( { name = \"" + channel + "\"; chatnet = \"orv\"; autojoin = \"yes\"; } );\n"
                                 "settings = {\n"
                                 "  core = { real_name = \"Irssi Peer\"; user_name = \"" + nick + "\"; nick = \"" + nick + "\"; };\n"
                                 "  \"fe-common/core\" = { autolog = \"yes\"; autolog_path = \"" + dir_.path() +
                                 "/logs/$tag/$0.log\"; };\n"
                                 "};\n");
        const std::string program = ChildProcess::find("irssi");
        if (program.empty())
            return;
        const std::string home = dir_.path();
        const pid_t parent = ::getpid();
        pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::setenv("TERM", "xterm", 1);
            ::setenv("HOME", home.c_str(), 1);
            const std::string homeArg = "--home=" + home, configArg = "--config=" + home + "/config";
            ::execl(program.c_str(), program.c_str(), homeArg.c_str(), configArg.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The screen must be read, or irssi blocks once the terminal's
        // buffer is full.
        if (pid_ > 0)
            screen_.start(::dup(terminal_));
    }
    ~IrssiPeer()
    {
        endChild(pid_);
        if (terminal_ >= 0)
            ::close(terminal_);
    }

    bool running() const { return pid_ > 0; }
    void type(const std::string& keys) { [[maybe_unused]] ssize_t r = ::write(terminal_, keys.data(), keys.size()); }

    // Everything irssi logged so far, over all its log files.
    std::string logs() const
    {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path() + "/logs", ec)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int terminal_ = -1;
    OutputCollector screen_;
};

TEST(AmbrelConsole, TalksWithARealClientOnItsOwnServer)
{
    ASSERT_EQ(::access(Console::path().c_str(), X_OK), 0) << Console::path() << " is missing: build ambrel_console";
    ASSERT_FALSE(ChildProcess::find("irssi").empty()) << "irssi is not installed (scripts/install-deps.sh installs it)";

    Console console({"-", "Console", "-", "#orv"});
    ASSERT_TRUE(waitUntil([&] { return console.output().contains("\nAfterJoined\t#orv\n"); }))
        << console.output().text();
    const std::string out = console.output().text();
    EXPECT_NE(out.find("\nSocketConnect\n"), std::string::npos);
    EXPECT_NE(out.find("\nOnIRCMotd\tEnd of MOTD command\ttrue\n"), std::string::npos);
    EXPECT_NE(out.find("\nBeforeQuote\tJoin #orv\n"), std::string::npos);
    std::smatch port;
    ASSERT_TRUE(std::regex_search(out, port, std::regex("private ngircd listening on 127\\.0\\.0\\.1:(\\d+)"))) << out;

    IrssiPeer peer(port[1], "peer", "#orv");
    ASSERT_TRUE(peer.running());
    ASSERT_TRUE(waitUntil([&] { return console.output().contains("\nOnUserJoin\tpeer\t~peer@127.0.0.1\t#orv\n"); }))
        << console.output().text();

    console.type("PRIVMSG #orv :hello from the console");
    EXPECT_TRUE(waitUntil([&] { return peer.logs().find("<@Console> hello from the console") != std::string::npos; }))
        << peer.logs();

    peer.type("/msg #orv hello from irssi\r");
    EXPECT_TRUE(waitUntil([&] {
        return console.output().contains("\nOnMessageChannel\t#orv\thello from irssi\tpeer\t~peer\t127.0.0.1\n");
    })) << console.output().text();

    // With its input at an end the program stops by itself.
    console.closeInput();
    EXPECT_EQ(console.waitForExit(10s), std::optional<int>(0)) << console.output().text();
    EXPECT_TRUE(console.output().contains("# input ended"));
}

// A command line that makes no sense is refused with the usage.
TEST(AmbrelConsole, RefusesABadCommandLine)
{
    Console console({"irc.example", "nick", "notaport"});
    EXPECT_EQ(console.waitForExit(5s), std::optional<int>(2));
    EXPECT_TRUE(waitUntil([&] { return console.output().contains("usage: ambrel_console"); }, 2s))
        << console.output().text();
    EXPECT_TRUE(console.output().contains("PORT must be a number"));
}

} // namespace
} // namespace orv::test
