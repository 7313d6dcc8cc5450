// The engine as a host would run it: every event bound to a counting
// handler, the default options, the event loop running until the server
// closes the connection.
#include "ClientReport.h"
#include "irc/AmbrelEvents.h"

#include "irc/ambrel.h"
#include "platform/EventLoop.h"

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using orv::TAmbrel;
using orv::bench::Tally;

class CountingHost {
public:
    explicit CountingHost(TAmbrel& engine);

    const Tally& Counts() const { return tally_; }
    bool Disconnected() const { return disconnected_; }

private:
    template <class... Args>
    void Count(orv::Event<Args...>& event)
    {
        event = [this](Args... args) { Touch(args...); };
    }
    template <class... Args>
    void Count(orv::Veto<Args...>& veto)
    {
        veto = [this](Args... args) {
            Touch(args...);
            return false;
        };
    }
    template <class... Args>
    void Touch(const Args&... args)
    {
        ++tally_.Events;
        (Field(args), ...);
    }
    void Field(std::string_view text) { tally_.Field(text.size()); }
    template <class Other>
    void Field(const Other&)
    {
    }

    Tally tally_;
    bool disconnected_ = false;
};

CountingHost::CountingHost(TAmbrel& engine)
{
    orv::ForEachEvent(engine, [this](const char*, auto& event) { Count(event); });
    engine.SocketConnect = [this](orv::TObject*) {
        ++tally_.Events;
        tally_.MarkConnected();
    };
    engine.SocketDisconnect = [this](orv::TObject*) {
        ++tally_.Events;
        disconnected_ = true;
        // The run ends here; reading the member lists for the report sorts
        // them, which is the benchmark's check, not the engine's work.
        tally_.MarkFinished();
    };
}

long RegistryMembers(const orv::TChannelRegistry* registry)
{
    long members = 0;
    if (registry)
        for (const auto& entry : registry->Entries())
            members += static_cast<long>(entry.second->Users().size());
    return members;
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = orv::bench::ParseClientArguments(argc, argv);
    orv::bench::ArmWatchdog();
    TAmbrel engine;
    engine.IrcOptions().ServerHost = "127.0.0.1";
    engine.IrcOptions().ServerPort = std::to_string(arguments.Port);
    engine.IrcOptions().MyNick = arguments.Nick;
    CountingHost host(engine);
    engine.Loaded();
    engine.Connect();
    orv::platform::EventLoop::current().runUntil([&] { return host.Disconnected(); }, 140s);
    const orv::TChannelRegistry* registry = engine.ChannelRegistry();
    orv::bench::PrintReport(host.Counts(), registry ? static_cast<long>(registry->Count()) : 0,
                            RegistryMembers(registry));
    return 0;
}
