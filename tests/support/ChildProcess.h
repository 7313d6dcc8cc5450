#pragma once
// A real program (a server or proxy from the system's packages) started by a
// test and stopped when the object goes away.
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::test {

class ChildProcess {
public:
    // Starts program (looked up in PATH and /usr/sbin) with args; output goes
    // to logPath (or /dev/null).  running() tells whether it started.  The
    // child is killed when the thread that started it ends, so start it from
    // the thread that outlives it (normally the test's own).
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const;
    pid_t pid() const { return pid_; }
    // SIGTERM, then SIGKILL after a grace period; reaps the child.
    void stop();

    // Full path of a program, or empty when it is not installed.
    static std::string find(const std::string& program);

private:
    pid_t pid_ = -1;
};

// A private directory under /tmp removed (recursively) on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

} // namespace orv::test
