#pragma once
// Hands each line typed on standard input to the thread's event loop.  A
// reader thread blocks on the input and posts every line (without its line
// end) to a notifier, so the lines are handled on the loop's thread in the
// order they were typed; the end of the input is posted the same way.
#include "platform/Notifier.h"

#include <functional>
#include <memory>
#include <string>

namespace orv::console {

class StdinLines {
public:
    StdinLines(std::function<void(const std::string& line)> onLine, std::function<void()> onEnd);
    ~StdinLines();
    StdinLines(const StdinLines&) = delete;
    StdinLines& operator=(const StdinLines&) = delete;

    // Starts reading file descriptor `fd` (standard input by default).
    void Start(int fd = 0);

private:
    void Deliver(const platform::Message& message);

    std::function<void(const std::string&)> FOnLine;
    std::function<void()> FOnEnd;
    std::unique_ptr<platform::Notifier> FNotifier;
};

} // namespace orv::console
