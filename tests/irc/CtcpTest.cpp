// CTCP requests relayed by a scripted server, byte for byte: actions, the
// automatic answers and their order, requests for the host, and hostile
// requests that try to smuggle a command of their own into an answer.
#include "CtcpTestKit.h"

#include "platform/LongTimeFormat.h"

#include <algorithm>
#include <memory>
#include <regex>

namespace orv::test {
namespace {

std::string Request(const std::string& target, const std::string& ctcp)
{
    return ":Bob!bob@bob.example PRIVMSG " + target + " :\x01" + ctcp + "\x01";
}

std::string Notice(const std::string& text)
{
    return "NOTICE Bob :\x01" + text + "\x01\r\n";
}

struct CtcpCase {
    const char* what;
    std::string line;
    Events events;
    std::string answer;
};

class CtcpSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.CtcpOptions().AnswerCtcps = true;
        ASSERT_TRUE(server.ready());
    }

    void Check(const std::vector<CtcpCase>& cases)
    {
        for (const CtcpCase& c : cases) {
            const std::string answer = server.exchange(c.line);
            EXPECT_EQ(shown(answer), shown(c.answer)) << c.what;
            EXPECT_EQ(log.take(), c.events) << c.what;
        }
    }

    TAmbrel engine;
    CtcpLog log{engine};
    ScriptedIrcServer server{engine};
};

TEST_F(CtcpSession, ActionsAnswersAndRequestsForTheHost)
{
    Check({
        {"action to a channel", Request("#a", "ACTION waves"), {"OnMessageAction|Bob|waves|#a"}, ""},
        {"long action", Request("#a", "ACTION waves at everybody in the room"),
         {"OnMessageAction|Bob|waves at everybody in the room|#a"}, ""},
        {"long action, closing byte after a whole group of eight", Request("#a", "ACTION 012345678"),
         {"OnMessageAction|Bob|012345678|#a"}, ""},
        {"action without text", Request("me", "action"), {"OnMessageAction|Bob||me"}, ""},
        {"ping echoes its arguments", Request("me", "PING 12345 678"), {}, Notice("PING 12345 678")},
        {"bare ping has nothing to echo", Request("me", "PING"), {"OnUserCtcp|Bob|PING|me"}, ""},
        {"version", Request("me", "VERSION"), {}, Notice("VERSION Ambrel - v2.9.")},
        {"any letter case", Request("me", "version"), {}, Notice("VERSION Ambrel - v2.9.")},
        {"asked in a channel, answered to the nick", Request("#a", "VERSION"), {}, Notice("VERSION Ambrel - v2.9.")},
        {"finger", Request("me", "FINGER"), {}, Notice("FINGER YliDwf")},
        {"clientinfo", Request("me", "CLIENTINFO"), {},
         Notice("CLIENTINFO Ambrel engine, version: 2 9 Ambrel IRC component for Tessel")},
        {"unknown request in a channel", Request("#quiz", "QUIZ start 3"), {"OnUserCtcp|Bob|QUIZ start 3|#quiz"}, ""},
        {"text after the closing byte", Request("me", "PING 1\x01 more"), {}, Notice("PING 1")},
        {"no closing byte", ":Bob!bob@bob.example PRIVMSG me :\x01PING 7", {}, Notice("PING 7")},
        {"plain message", ":Bob!bob@bob.example PRIVMSG me :hello", {"OnMessagePrivate|Bob|hello"}, ""},
    });
}

TEST_F(CtcpSession, FixedTimeReplyWinsOverTheClock)
{
    engine.CtcpOptions().TimeReply = "tea time";
    Check({{"time", Request("me", "TIME"), {}, Notice("TIME tea time")}});
}

TEST_F(CtcpSession, TimeReplyCarriesTheLocalTimeInTheLongTimeFormat)
{
    const std::string before = LongTimeFormat();
    const std::regex full("NOTICE Bob :\x01TIME [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\x01\r\n");
    EXPECT_TRUE(std::regex_match(server.exchange(Request("me", "TIME")), full));

    SetLongTimeFormat("hh:mm");
    const std::regex short_("NOTICE Bob :\x01TIME [0-2][0-9]:[0-5][0-9]\x01\r\n");
    EXPECT_TRUE(std::regex_match(server.exchange(Request("#a", "time")), short_));
    SetLongTimeFormat(before);
    EXPECT_TRUE(log.take().empty());
}

// Bytes that end an IRC command never reach an answer: whatever follows
// them is cut off, and a sender whose nick holds one gets no answer.
TEST_F(CtcpSession, HostileRequestsCannotAddACommandToTheAnswer)
{
    Check({
        {"CR in a ping", Request("me", "PING 1\rQUIT :bye"), {}, Notice("PING 1")},
        {"NUL in a ping", Request("me", std::string("PING 2\0PRIVMSG #x :spam", 22)), {}, Notice("PING 2")},
        {"CR right after PING", Request("me", "PING\rQUIT"), {"OnUserCtcp|Bob|PING|me"}, ""},
        {"CR in an unknown request", Request("me", "QUIZ a\rQUIT"), {"OnUserCtcp|Bob|QUIZ a|me"}, ""},
        {"CR in the nick", ":Bo\rQUIT!x@y PRIVMSG me :\x01VERSION\x01", {}, ""},
        // Stop bytes past the first eight bytes, and in the last few bytes
        // after the last whole group of eight.
        {"CR after eight bytes", Request("me", "PING 1234567\rQUIT"), {}, Notice("PING 1234567")},
        {"NUL in the tail", Request("me", std::string("PING 12345678901\0Q", 18)), {}, Notice("PING 12345678901")},
        {"CR late in a long ping", Request("me", "PING " + std::string(40, 'x') + "\rQUIT :bye"), {},
         Notice("PING " + std::string(40, 'x'))},
    });
    EXPECT_TRUE(engine.IsConnected());
}

TEST_F(CtcpSession, NothingIsAnsweredOrReportedWhenAnsweringIsOff)
{
    engine.CtcpOptions().AnswerCtcps = false;
    Check({
        {"version", Request("me", "VERSION"), {}, ""},
        {"ping", Request("me", "PING 1"), {}, ""},
        {"unknown", Request("#quiz", "QUIZ start"), {}, ""},
        {"resume", Request("me", "DCC RESUME file.ext 5000 10"), {}, ""},
        // Actions and offers are no answers: they still reach the host.
        {"action", Request("#a", "ACTION waves"), {"OnMessageAction|Bob|waves|#a"}, ""},
        {"offer", Request("me", "DCC CHAT chat 2130706433 4000"), {"OnDccChat|Bob|4000|127.0.0.1"}, ""},
    });
}

// A handler may destroy the engine from any of the events a request
// raises; the handling of the line must not touch it afterwards.
TEST(CtcpHandlers, MayDestroyTheEngine)
{
    const std::string lines[] = {Request("me", "ACTION waves"), Request("me", "DCC CHAT chat 2130706433 4000"),
                                 Request("me", "DCC SEND f 2130706433 4000 1"),
                                 Request("me", "DCC ACCEPT f 4000 1"), Request("me", "QUIZ")};
    for (const std::string& line : lines) {
        auto engine = std::make_unique<TAmbrel>();
        engine->CtcpOptions().AnswerCtcps = true;
        ScriptedIrcServer server(*engine);
        ASSERT_TRUE(server.ready());
        const auto destroy = [&engine] { engine.reset(); };
        engine->OnMessageAction = [&](TObject*, auto, auto, auto) { destroy(); };
        engine->OnDccChat = [&](TObject*, auto, auto, auto) { destroy(); };
        engine->OnDccFileGet = [&](TObject*, auto, auto, auto, auto, auto) { destroy(); };
        engine->OnDccFileGetResume = [&](TObject*, auto, auto, auto, auto) { destroy(); };
        engine->OnUserCtcp = [&](TObject*, auto, auto, auto) { destroy(); };

        server.connection().write(line + "\r\n");
        EXPECT_TRUE(pumpUntil([&] { return engine == nullptr; })) << shown(line);
        // Its socket, whose notification was running, goes once that is over.
        EXPECT_TRUE(pumpUntil([] { return TCustomWSocket::LiveSocketCount() == 0; }));
    }
}

int Count(const std::vector<std::string>& lines, const std::regex& pattern)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, pattern); }));
}

// irssi asks privately and in the channel; the answers are the NOTICE
// replies irssi itself reports, and what the engine does not answer goes
// to the host instead.
TEST_F(LivePeers, IrssiGetsAnswersPrivatelyAndFromTheChannel)
{
    for (const std::string target : {"ambrel", "#orv"})
        for (const std::string& request :
             std::vector<std::string>{"VERSION", "PING " + target.substr(1), "TIME", "FINGER", "CLIENTINFO", "QUIZ start 3"})
            peer->Command("ctcp " + target + " " + request);

    // Each answer twice (one per request), the pings once each with their
    // own argument.
    const std::regex answers[] = {
        std::regex("REPLY\tambrel\tVERSION Ambrel - v2\\.9\\."),
        std::regex("REPLY\tambrel\tTIME [0-2][0-9]:[0-5][0-9]:[0-5][0-9]"),
        std::regex("REPLY\tambrel\tFINGER YliDwf"),
        std::regex("REPLY\tambrel\tCLIENTINFO Ambrel engine, version: 2 9 Ambrel IRC component for Tessel"),
    };
    const auto answered = [&] {
        const auto lines = peer->Log();
        return std::all_of(std::begin(answers), std::end(answers), [&](auto& a) { return Count(lines, a) == 2; }) &&
               peer->Logged("REPLY\tambrel\tPING mbrel") && peer->Logged("REPLY\tambrel\tPING orv");
    };
    EXPECT_TRUE(pumpPolling([&] {
        return answered() && log.contains("OnUserCtcp|peer|QUIZ start 3|#orv") &&
               log.contains("OnUserCtcp|peer|QUIZ start 3|ambrel");
    }, std::chrono::seconds(10))) << peer->Report() << ::testing::PrintToString(log.events);
    EXPECT_EQ(Count(peer->Log(), std::regex("REPLY\tambrel\tQUIZ.*")), 0);
}

} // namespace
} // namespace orv::test
