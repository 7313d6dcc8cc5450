/*
 * Backs the chat-control test kit. The wait helpers hand Qt's loop to QTest until a condition
 * holds or time runs out. paneLines reads each block of a page's text document, merges fragments
 * of one colour into runs (Runs) and renders them as "[t] text{colour}" strings (Describe).
 * ScriptedServer collects connections from its accepting thread under a mutex. ScriptedControlTest
 * wraps the engine's OnServerQuote so that sync can tell when a PING token has been handled, then
 * reads the control's replies from the peer up to the matching PONG; tests call start, then
 * toSession, then send, joined and sync.
 */
#include "ControlTestKit.h"

#include "control/PageControl.h"
#include "views/MessagePane.h"
#include "views/TextCodec.h"
#include "views/channelControl.h"
#include "views/nicklist.h"

#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>

namespace orv::test {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // qWaitFor runs the event loop until done() returns true or the time is up, and returns the
    // final result of done().
    return QTest::qWaitFor(done, int(timeout.count()));
}

void runFor(std::chrono::milliseconds duration)
{
    QTest::qWait(int(duration.count()));
}

std::string colourName(TColor color)
{
    // Built once. If two colours share a value, the initializer list keeps the first entry for
    // that key.
    static const std::map<TColor, std::string> names = {
        {TextColor, "text"}, {clWhite, "white"},   {clGrey, "grey"},   {clRed, "red"},   {clYellow, "yellow"},
        {clPurple, "purple"}, {clAmber, "amber"}, {clGreen, "green"}, {clBlack, "black"}, {clBlue, "blue"}};
    const auto found = names.find(color);
    if (found != names.end())
        return found->second;
    char hex[16];
    // A colour without a name is printed as six hex digits, so 0xFF8000 gives "FF8000".
    std::snprintf(hex, sizeof hex, "%06X", unsigned(color));
    return hex;
}

namespace {

// Runs of one colour, in order; neighbouring fragments of the same colour
// make one run.
std::vector<std::pair<std::string, TColor>> Runs(const QTextBlock& block)
{
    std::vector<std::pair<std::string, TColor>> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Only the foreground colour separates runs; fragments that differ in other formatting
        // still merge.
        const TColor color = FromQColor(fragment.charFormat().foreground().color());
        const std::string text = fragment.text().toStdString();
        // Neighbouring white fragments "hel" and "lo" become the one run "hello".
        if (!runs.empty() && runs.back().second == color)
            runs.back().first += text;
        else
            runs.emplace_back(text, color);
    }
    return runs;
}

std::string Describe(const QTextBlock& block)
{
    // The stamp "[hh:mm] " is exactly 8 characters, which is why the erase below removes 8.
    static const std::regex stamp(R"(^\[\d\d:\d\d\] )");
    auto runs = Runs(block);
    std::string out;
    // Only the first run is checked, so stamp-like text later in the line stays as it is.
    if (!runs.empty() && std::regex_search(runs.front().first, stamp)) {
        out = "[t] ";
        runs.front().first.erase(0, 8);
    }
    for (const auto& [text, color] : runs)
        out += text + "{" + colourName(color) + "}";
    return out;
}

} // namespace

std::vector<std::string> paneLines(const TChannel& page)
{
    std::vector<std::string> lines;
    const QTextDocument* document = page.MessagePane()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The line feed that ends the last line opens an empty block.
        if (!block.next().isValid() && block.text().isEmpty())
            break;
        lines.push_back(Describe(block));
    }
    return lines;
}

std::vector<std::string> nickCaptions(const TChannel& page)
{
    std::vector<std::string> captions;
    for (int row = 0; row < page.NickList().Count(); ++row)
        captions.push_back(page.NickList().CaptionAt(row));
    // Sorting by byte puts "+" (0x2B) before "@" (0x40), and capitals before lower case, so
    // "Troll" comes before "bob".
    std::sort(captions.begin(), captions.end());
    return captions;
}

std::vector<std::string> tabCaptions(const TORVChat& control)
{
    std::vector<std::string> captions;
    for (int i = 0; i < control.PageControl().count(); ++i)
        captions.push_back(control.PageControl().CaptionBar().Caption(i).toStdString());
    return captions;
}

std::string selectedCaption(const TORVChat& control)
{
    const int index = control.PageControl().currentIndex();
    // currentIndex is -1 when there are no tabs, which gives an empty caption.
    return index < 0 ? std::string() : control.PageControl().CaptionBar().Caption(index).toStdString();
}

// --- ScriptedServer -----------------------------------------------------------

ScriptedServer::ScriptedServer(int connections)
    : peer_(
          [this](PeerConnection& c) {
              // This runs on the accepting thread. The lock guards accepted_, and the atomic count
              // lets connection() poll without taking the lock.
              std::lock_guard<std::mutex> lock(mutex_);
              accepted_.push_back(std::move(c));
              ++count_;
          },
          connections)
{
}

PeerConnection& ScriptedServer::connection(std::size_t index)
{
    // The accepting thread cannot wake the loop, so the loop looks at the
    // count between short slices.
    waitFor([&] { return count_ > int(index); });
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= accepted_.size())
        accepted_.resize(index + 1);
    return accepted_[index];
}

// --- ScriptedControlTest --------------------------------------------------------

ScriptedControlTest::ScriptedControlTest() : control(std::make_unique<TORVChat>())
{
    // Every line the engine reads is quoted before it is handled, and lines
    // are handled in order: seeing a line quoted means all before it are done.
    auto inner = engine().OnServerQuote;
    // inner is copied before the reassignment, so the wrapper calls the control's own handler
    // instead of itself, and the control still shows every line.
    engine().OnServerQuote = [this, inner](TObject* sender, std::string_view line) {
        quotes.emplace_back(line);
        Fire(inner, sender, line);
    };
    control->show();
    control->activateWindow();
    // A shown, active window lets the focus checks see which widget has focus.
    EXPECT_TRUE(QTest::qWaitForWindowActive(control.get()));
}

ScriptedControlTest::~ScriptedControlTest() = default;

void ScriptedControlTest::start(const std::string& nick, const std::string& defaultChannel)
{
    control->SetServer("127.0.0.1");
    control->SetNickname(nick);
    // The port is written after the server and nickname because writing it is what connects.
    control->SetPort(server.portText());
    control->SetDefaultChannel(defaultChannel);
    peer = &server.connection();
    ASSERT_TRUE(peer->valid());
    ASSERT_TRUE(waitFor([&] { return engine().IsConnected(); }));
    // USER first, then NICK, each with a 3 s limit.
    sent.push_back(readLine());
    sent.push_back(readLine());
}

void ScriptedControlTest::toSession(const std::string& nick)
{
    send(":irc.x.net 001 " + nick + " :Welcome " + nick);
    // The welcome followed by the end of the MOTD moves the engine into its session phase.
    send(":irc.x.net 376 " + nick + " :End of /MOTD command.");
    ASSERT_TRUE(waitFor([&] { return engine().InSession(); }));
}

void ScriptedControlTest::joined(const std::string& channel, const std::string& nick)
{
    send(":" + nick + "!u@127.0.0.1 JOIN :" + channel);
    // Synced so that the page exists when this returns.
    sync();
}

void ScriptedControlTest::send(const std::string& line)
{
    // In a void helper a failed ASSERT only leaves the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(peer && peer->write(line + "\r\n"));
}

void ScriptedControlTest::sync()
{
    // A fresh token for each call keeps an older PONG from ending a later sync.
    const std::string token = "sync-" + std::to_string(++syncs_);
    send("PING :" + token);
    // Lines are quoted in order, so once the PING is quoted every earlier line has been handled.
    ASSERT_TRUE(waitFor([&] { return std::find(quotes.begin(), quotes.end(), "PING :" + token) != quotes.end(); }))
        << "the control never read " << token;
    for (int i = 0; i < 1000; ++i) {
        const std::string line = readLine();
        // An empty line means readLine ran out of time without receiving anything.
        ASSERT_FALSE(line.empty()) << "no answer to " << token;
        if (line.find("PONG") == 0 && line.find(token) != std::string::npos)
            return;
        // Every line the control wrote before the matching PONG is kept for takeSent.
        sent.push_back(line);
    }
    FAIL() << "no answer to " << token;
}

std::vector<std::string> ScriptedControlTest::takeSent()
{
    std::vector<std::string> out;
    // The swap leaves sent empty for the next batch.
    out.swap(sent);
    return out;
}

std::string ScriptedControlTest::readLine()
{
    std::string line = peer->readUntil("\r\n", 3s);
    if (line.ends_with("\r\n"))
        line.resize(line.size() - 2);
    return line;
}

TChannel* ScriptedControlTest::page(const std::string& name) const
{
    // Null when no page has that exact name; with duplicates the first one is returned.
    return control->Channels().FindChannel(name);
}

} // namespace orv::test
