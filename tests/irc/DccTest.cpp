// DCC offers relayed by a scripted server, byte for byte: file names quoted
// and not, paths of both kinds, the address as one number, resume requests
// and answers, and offers whose numbers are none, which are dropped without
// costing the connection.
#include "CtcpTestKit.h"

namespace orv::test {
namespace {

std::string Offer(const std::string& dcc)
{
    return ":Bob!bob@bob.example PRIVMSG me :\x01" + dcc + "\x01";
}

struct DccCase {
    const char* what;
    std::string dcc;
    Events events;
};

class DccSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.CtcpOptions().AnswerCtcps = true;
        ASSERT_TRUE(server.ready());
    }

    // Each offer is followed by a PING whose PONG proves the connection
    // still serves lines; no offer is ever answered on the wire.
    void Check(const std::vector<DccCase>& cases)
    {
        for (const DccCase& c : cases) {
            EXPECT_EQ(shown(server.exchange(Offer(c.dcc))), "") << c.what;
            EXPECT_EQ(log.take(), c.events) << c.what;
        }
        EXPECT_TRUE(engine.IsConnected());
    }

    TAmbrel engine;
    CtcpLog log{engine};
    ScriptedIrcServer server{engine};
};

TEST_F(DccSession, SendAndChatOffers)
{
    Check({
        {"windows path", "DCC SEND c:\\dir\\f.txt 3232235777 5000 1234", {"OnDccFileGet|Bob|5000|192.168.1.1|f.txt|1234"}},
        {"unix path", "DCC SEND /tmp/../etc/f.txt 3232235777 5000 1234",
         {"OnDccFileGet|Bob|5000|192.168.1.1|f.txt|1234"}},
        {"mixed separators", "DCC SEND a\\b/c\\d.txt 16909060 1 0", {"OnDccFileGet|Bob|1|1.2.3.4|d.txt|0"}},
        {"quoted name with blanks", "DCC SEND \"my file.txt\" 2130706433 4000 99",
         {"OnDccFileGet|Bob|4000|127.0.0.1|my file.txt|99"}},
        {"quoted name with a path", "DCC SEND \"C:\\My Files\\a b.txt\" 2130706433 4000 5",
         {"OnDccFileGet|Bob|4000|127.0.0.1|a b.txt|5"}},
        {"type in any case", "dcc send f 2130706433 4000 5", {"OnDccFileGet|Bob|4000|127.0.0.1|f|5"}},
        {"size past 32 bits", "DCC SEND big.iso 2130706433 4000 8589934592",
         {"OnDccFileGet|Bob|4000|127.0.0.1|big.iso|8589934592"}},
        {"chat", "DCC CHAT chat 2130706433 4000", {"OnDccChat|Bob|4000|127.0.0.1"}},
        {"address past 32 bits keeps the low ones", "DCC CHAT chat 4294967297 4000", {"OnDccChat|Bob|4000|0.0.0.1"}},
        {"address written as a signed number", "DCC CHAT chat -1062731519 4000", {"OnDccChat|Bob|4000|192.168.1.1"}},
    });
}

// Offers whose numbers are no numbers reach nobody: there is nothing a
// host could connect to.
TEST_F(DccSession, MalformedOffersAreDroppedAndTheConnectionStays)
{
    Check({
        {"address is a name", "DCC SEND f.txt localhost 5000 1234", {}},
        {"address too large for any integer", "DCC CHAT chat 99999999999999999999999 4000", {}},
        {"port with a letter", "DCC SEND f.txt 3232235777 50x0 1234", {}},
        {"port out of range", "DCC SEND f.txt 3232235777 70000 1234", {}},
        {"size is a word", "DCC SEND f.txt 3232235777 5000 big", {}},
        {"negative size", "DCC SEND f.txt 3232235777 5000 -1", {}},
        {"no size", "DCC SEND f.txt 3232235777 5000", {}},
        {"chat port missing", "DCC CHAT chat 2130706433", {}},
        {"quote never closed", "DCC SEND \"my file.txt 3232235777 5000 1234", {}},
        {"nothing but the type", "DCC SEND", {}},
        {"no type: an ordinary request", "DCC", {"OnUserCtcp|Bob|DCC|me"}},
    });
}

// A request to resume one of our files is no file we get: the host reads
// it whole.  The answer to our own request names file, port and position.
TEST_F(DccSession, ResumeIsReportedWholeAndAcceptByItsParts)
{
    Check({
        {"resume", "DCC RESUME file.ext 5000 1024", {"OnUserCtcp|Bob|DCC RESUME file.ext 5000 1024|me"}},
        {"resume of a quoted name", "DCC RESUME \"my file.txt\" 5000 1024",
         {"OnUserCtcp|Bob|DCC RESUME \"my file.txt\" 5000 1024|me"}},
        {"accept", "DCC ACCEPT file.ext 5000 1024", {"OnDccFileGetResume|Bob|file.ext|5000|1024"}},
        {"accept of a quoted name", "DCC ACCEPT \"my file.txt\" 5000 1024",
         {"OnDccFileGetResume|Bob|my file.txt|5000|1024"}},
        {"accept with a token after the position", "DCC ACCEPT f.txt 0 1024 77",
         {"OnDccFileGetResume|Bob|f.txt|0|1024"}},
        {"accept naming no file", "DCC ACCEPT \"\" 5000 0", {"OnDccFileGetResume|Bob|file.ext|5000|0"}},
        {"accept with a path", "DCC ACCEPT ../../x.txt 5000 1", {"OnDccFileGetResume|Bob|x.txt|5000|1"}},
        {"accept position is a word", "DCC ACCEPT f.txt 5000 half", {}},
        {"accept without position", "DCC ACCEPT f.txt 5000", {}},
        {"accept quote never closed", "DCC ACCEPT \"f.txt 5000 1", {}},
        {"other types are ordinary requests", "DCC XMIT f.txt 1 2 3", {"OnUserCtcp|Bob|DCC XMIT f.txt 1 2 3|me"}},
    });
}

std::vector<std::string> Fields(const std::string& event)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar = event.find('|'); bar != std::string::npos; bar = event.find('|', start)) {
        fields.push_back(event.substr(start, bar - start));
        start = bar + 1;
    }
    fields.push_back(event.substr(start));
    return fields;
}

// The event of one kind (and, for files, of one file name), split into its
// fields; empty when there is none.
std::vector<std::string> Find(const Events& events, const std::string& name, const std::string& file = {})
{
    for (const std::string& e : events) {
        const auto fields = Fields(e);
        if (fields[0] == name && (file.empty() || (fields.size() > 4 && fields[4] == file)))
            return fields;
    }
    return {};
}

bool Listening(const std::string& port)
{
    const auto number = ParseInt32(port);
    return number && *number > 0 && *number < 65536 &&
           PeerConnection::connectTo(static_cast<std::uint16_t>(*number), std::chrono::seconds(2)).valid();
}

// irssi's actions and offers, its own quoting of a file name with a blank
// included: each offer names the address and port irssi really listens on.
// Asked to resume a file it offered, irssi accepts, and the engine reports
// the answer with its parts in place.
TEST_F(LivePeers, IrssiActionsOffersAndResumeReachTheHost)
{
    peer->Dir().write("my file.txt", "hello!");
    peer->Dir().write("plain.txt", "0123456789");
    peer->Command("action #orv waves");
    peer->Command("action ambrel waves privately");
    peer->Command("dcc chat ambrel");
    peer->Command("dcc send ambrel \"" + peer->Dir().file("my file.txt") + "\"");
    peer->Command("dcc send ambrel " + peer->Dir().file("plain.txt"));
    ASSERT_TRUE(pumpPolling([&] {
        return !Find(log.events, "OnDccChat").empty() && !Find(log.events, "OnDccFileGet", "my file.txt").empty() &&
               !Find(log.events, "OnDccFileGet", "plain.txt").empty() && log.events.size() >= 5;
    }, std::chrono::seconds(10))) << peer->Report() << ::testing::PrintToString(log.events);

    EXPECT_TRUE(log.contains("OnMessageAction|peer|waves|#orv"));
    EXPECT_TRUE(log.contains("OnMessageAction|peer|waves privately|ambrel"));

    const auto chat = Find(log.events, "OnDccChat");
    EXPECT_EQ(chat[1], "peer");
    EXPECT_EQ(chat[3], "127.0.0.1");
    EXPECT_TRUE(Listening(chat[2])) << chat[2];

    const auto spaced = Find(log.events, "OnDccFileGet", "my file.txt");
    EXPECT_EQ(spaced[1], "peer");
    EXPECT_EQ(spaced[3], "127.0.0.1");
    EXPECT_EQ(spaced[5], "6");
    EXPECT_TRUE(Listening(spaced[2])) << spaced[2];

    const auto plain = Find(log.events, "OnDccFileGet", "plain.txt");
    EXPECT_EQ(plain[5], "10");
    engine.PrivateMessage("peer", "\x01" "DCC RESUME plain.txt " + plain[2] + " 4\x01");
    const std::string accepted = "OnDccFileGetResume|peer|plain.txt|" + plain[2] + "|4";
    EXPECT_TRUE(pumpPolling([&] { return log.contains(accepted); })) << peer->Report()
                                                                     << ::testing::PrintToString(log.events);
}

} // namespace
} // namespace orv::test
