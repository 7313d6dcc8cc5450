#include "StdinLines.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

namespace orv::console {

namespace {

constexpr unsigned msgLine = platform::msgUser + 1;
constexpr unsigned msgEnd = platform::msgUser + 2;

// Reads until the input ends and posts what it read, line by line.  A
// line longer than any sensible command is cut, so that endless input
// without a line end cannot take all memory.
void ReadLines(int fd, platform::NotifierAddress address)
{
    constexpr std::size_t longestLine = 64 * 1024;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos || pending.size() >= longestLine;) {
            const std::size_t take = end == std::string::npos ? pending.size() : end;
            std::string line = pending.substr(0, take);
            pending.erase(0, end == std::string::npos ? take : take + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            address.post({msgLine, 0, 0, std::make_shared<const std::string>(std::move(line))});
        }
    }
    if (!pending.empty())
        address.post({msgLine, 0, 0, std::make_shared<const std::string>(std::move(pending))});
    address.post({msgEnd, 0, 0, nullptr});
}

} // namespace

StdinLines::StdinLines(std::function<void(const std::string&)> onLine, std::function<void()> onEnd)
    : FOnLine(std::move(onLine)), FOnEnd(std::move(onEnd)),
      FNotifier(std::make_unique<platform::Notifier>([this](const platform::Message& m) { Deliver(m); }))
{
}

// The reader may still be blocked on the input when the program ends; it
// is detached, and what it posts after the notifier is gone is dropped.
StdinLines::~StdinLines() = default;

void StdinLines::Start(int fd)
{
    std::thread(ReadLines, fd, FNotifier->address()).detach();
}

void StdinLines::Deliver(const platform::Message& message)
{
    if (message.id == msgLine && FOnLine)
        FOnLine(*static_cast<const std::string*>(message.payload.get()));
    else if (message.id == msgEnd && FOnEnd)
        FOnEnd();
}

} // namespace orv::console
