#pragma once
// Prints every event of an engine as one line: the event's name, then its
// parameters separated by tabs.  Bytes below 0x20 and 0x7F are written as
// \xHH so that a line of output is always one event.  Vetoes are printed
// too and let everything pass.
#include "irc/AmbrelEvents.h"
#include "irc/ambrel.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace orv::console {

class EventPrinter {
public:
    EventPrinter(TAmbrel& engine, std::ostream& out);

    // Runs after an event was printed, with the event's name.
    std::function<void(const std::string& name)> AfterEvent;

private:
    static std::string Text(std::string_view s) { return VisibleBytes(s); }
    static std::string Text(int v) { return std::to_string(v); }
    static std::string Text(std::uint16_t v) { return std::to_string(v); }
    static std::string Text(bool v) { return v ? "true" : "false"; }
    static std::string Text(const std::exception& e) { return VisibleBytes(e.what()); }

    void Print(const char* name, std::initializer_list<std::string> params);

    template <class... Args>
    void Bind(Event<TObject*, Args...>& event, const char* name)
    {
        event = [this, name](TObject*, Args... args) { Print(name, {Text(args)...}); };
    }

    template <class... Args>
    void Bind(Veto<TObject*, Args...>& veto, const char* name)
    {
        veto = [this, name](TObject*, Args... args) {
            Print(name, {Text(args)...});
            return false;
        };
    }

    std::ostream& FOut;
};

} // namespace orv::console
