/*
 * Produces one picture of the whole chat control during a live session on a private ngircd.
 * ControlShots drives a LiveSession through StartServer, then Chat, then Picture, and stops at the
 * first failure. Chat waits for the control to join its default channel, then adds five more
 * engines that chat, change modes and whisper. Every engine shares the thread with Qt, so waiting
 * is done by pumping Qt's event loop through RunUntil and RunFor rather than by blocking.
 */
#include "ControlGallery.h"

#include "apps/private_ngircd/PrivateNgircd.h"
#include "control/ORVChatImpl.h"
#include "control/PageControl.h"
#include "irc/ambrel.h"
#include "views/channel.h"
#include "views/channelControl.h"

#include <QCoreApplication>
#include <QPixmap>


#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace orv::gallery {

namespace {

using Clock = std::chrono::steady_clock;

// Pumps Qt events in slices of at most 10 ms until the condition holds or the timeout passes. The
// final done() call counts a condition that became true on the last pass.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The condition is never true, so this always runs the whole duration and gives server round-trips
// time to arrive.
void RunFor(std::chrono::milliseconds duration)
{
    RunUntil([] { return false; }, duration);
}

// Another user of the server, on the same loop as the control.
std::unique_ptr<TAmbrel> Visitor(const std::string& nick, std::uint16_t port)
{
    auto engine = std::make_unique<TAmbrel>();
    engine->IrcOptions().ServerHost = "127.0.0.1";
    engine->IrcOptions().ServerPort = std::to_string(port);
    engine->IrcOptions().MyNick = nick;
    engine->IrcOptions().UserName = nick;
    engine->Connect();
    return engine;
}

// The destructor drops the visitors before stopping the server, so their connections go away
// first. FControl is destroyed after the body runs, once the server has already stopped.
class LiveSession {
public:
    // The port is known only after Start, and Chat and the visitors read it from FPort.
    bool StartServer()
    {
        ircd::NgircdSettings settings;
        settings.Motd = "Welcome to the ORVChat gallery server. Be kind, stay on topic, have fun.";
        if (!FServer.Start(settings, "orvchat-gallery"))
            return Fail(FServer.Error());
        FPort = FServer.Port();
        return true;
    }

    // No Join is called here. Success means a channel page for "#orvchat" appears in the control
    // within 10 seconds of its settings being applied.
    bool Chat()
    {
        FControl.resize(TORVChat::DesignWidth, TORVChat::DesignHeight);
        FControl.show();
        FControl.SetServer("127.0.0.1");
        FControl.SetNickname("orvfan");
        FControl.SetPort(std::to_string(FPort));
        FControl.SetDefaultChannel("#orvchat");
        if (!RunUntil([&] { return FControl.Channels().FindChannel("#orvchat") != nullptr; }, std::chrono::seconds(10)))
            return Fail("the default channel was not joined");
        // Fail prints and returns false, so this yields true or the printed failure.
        return Visitors() || Fail("the other users could not join");
    }

    // Brings the channel page to the front and allows 200 ms for repainting before the grab.
    QImage Picture()
    {
        if (TChannel* channel = FControl.Channels().FindChannel("#orvchat"))
            FControl.PageControl().setCurrentWidget(channel);
        RunFor(std::chrono::milliseconds(200));
        return FControl.grab().toImage();
    }

    ~LiveSession()
    {
        FVisitors.clear();
        FServer.Stop();
    }

private:
    bool Fail(const std::string& why)
    {
        std::fprintf(stderr, "gallery: no picture of the live control: %s\n", why.c_str());
        return false;
    }

    bool Visitors()
    {
        for (const char* nick : {"alice", "bob", "carol", "dave", "quizmaster"})
            FVisitors.push_back(Visitor(nick, FPort));
        // All five must finish registration before any of them joins or speaks.
        if (!RunUntil([&] { return AllInSession(); }, std::chrono::seconds(10)))
            return false;
        // The i + 1 bound leaves out the last engine, quizmaster, which sends its lines to the
        // channel without having joined it.
        for (std::size_t i = 0; i + 1 < FVisitors.size(); ++i)
            FVisitors[i]->Join("#orvchat");
        RunFor(std::chrono::milliseconds(300));
        TAmbrel& alice = *FVisitors[0];
        TAmbrel& bob = *FVisitors[1];
        TAmbrel& carol = *FVisitors[2];
        TAmbrel& dave = *FVisitors[3];
        TAmbrel& quizmaster = *FVisitors[4];
        // These go through the control's own engine, which joined the fresh channel first.
        FControl.IRCClient().Quote("MODE #orvchat +o alice");
        FControl.IRCClient().Quote("MODE #orvchat +v bob");
        RunFor(std::chrono::milliseconds(200));
        alice.Quote("TOPIC #orvchat :Friday night chat - links welcome: http://www.example.org/rules");
        alice.PrivateMessage("#orvchat", "evening everyone!");
        bob.PrivateMessage("#orvchat", "hi alice, hi orvfan");
        dave.Action("#orvchat", "waves from the back row");
        carol.PrivateMessage("#orvchat", "anyone tried the new quiz feature?");
        alice.PrivateMessage("#orvchat", "quizmaster is about to push one, watch the tabs");
        bob.PrivateMessage("#orvchat", "the notes are at www.example.org/orvchat/notes");
        RunFor(std::chrono::milliseconds(300));
        // The quiz lines are wrapped in \x01 bytes and sent back to back, so the server receives
        // them in this order.
        quizmaster.PrivateMessage("#orvchat", "\x01ORV 200 01 Friday quiz\x01");
        quizmaster.PrivateMessage("#orvchat", "\x01ORV 201 01 01 Which port does IRC use by default?\x01");
        quizmaster.PrivateMessage("#orvchat", "\x01ORV 202 01 01 01 6667\x01");
        quizmaster.PrivateMessage("#orvchat", "\x01ORV 202 01 01 02 8080\x01");
        quizmaster.PrivateMessage("#orvchat", "\x01ORV 202 01 01 03 113\x01");
        RunFor(std::chrono::milliseconds(300));
        // With the channel page in view again, carol's private message arrives on a page that is
        // not shown.
        if (TChannel* channel = FControl.Channels().FindChannel("#orvchat"))
            FControl.PageControl().setCurrentWidget(channel);
        carol.PrivateMessage("orvfan", "psst - do you know the answer?");
        dave.ChangeNick("david");
        bob.PrivateMessage("#orvchat", "good luck everybody :)");
        RunFor(std::chrono::milliseconds(500));
        return true;
    }

    // Only called after all five engines were pushed, so an empty list never reaches it here.
    bool AllInSession() const
    {
        for (const auto& visitor : FVisitors)
            if (!visitor->InSession())
                return false;
        return true;
    }

    ircd::TPrivateNgircd FServer;
    std::uint16_t FPort = 0;
    TORVChat FControl;
    std::vector<std::unique_ptr<TAmbrel>> FVisitors;
};

} // namespace

// Returns an empty list if any step fails, and the reason has already gone to standard error.
std::vector<std::pair<std::string, QImage>> ControlShots()
{
    LiveSession session;
    if (!session.StartServer() || !session.Chat())
        return {};
    return {{"control-live", session.Picture()}};
}

} // namespace orv::gallery
