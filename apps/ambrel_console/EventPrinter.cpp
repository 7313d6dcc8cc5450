#include "EventPrinter.h"

namespace orv::console {

EventPrinter::EventPrinter(TAmbrel& e, std::ostream& out) : FOut(out)
{
ForEachEvent(e, [this](const char* name, auto& event) { Bind(event, name); });
}

// Each event is flushed at once: a reader on a pipe sees it as it happens.
void EventPrinter::Print(const char* name, std::initializer_list<std::string> params)
{
    std::string line = name;
    for (const std::string& p : params)
        line.append("\t").append(p);
    line += '\n';
    FOut << line << std::flush;
    if (AfterEvent) {
        const auto running = AfterEvent;
        running(name);
    }
}

} // namespace orv::console
