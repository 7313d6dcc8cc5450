// Line mode of the socket over real loopback connections: the peer is a plain
// blocking socket driven from the test thread (or a writer thread for bulk
// data), and every delivery is recorded and compared.
#include "socket/WSocket.h"
#include "support/LoopDriver.h"
#include "support/Net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::PeerConnection;
using test::pumpFor;
using test::pumpUntil;

// Ends the process when a test runs far too long: a delivery loop that never
// returns cannot be caught by the bounded pumps, which only check between
// dispatches.
class HangWatchdog {
public:
    // The worker thread starts in this initializer, so it relies on thread_ being declared after
    // mutex_, done_ and finished_: those are constructed before the thread can touch them. If the
    // limit passes with finished_ still false, the process ends through std::_Exit, which runs no
    // destructors and no further tests.
    explicit HangWatchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "test hung for %llds\n", static_cast<long long>(limit.count()));
                  std::_Exit(1);
              }
          })
    {
    }
    // finished_ is set under the lock before the notify, so the worker's predicate sees it even
    // when the notify comes before the worker has begun waiting. The join then returns promptly
    // instead of after the full limit.
    ~HangWatchdog()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// Exposes the buffer bookkeeping that the memory checks need.
class ProbedSocket : public TWSocket {
public:
    using TWSocket::TWSocket;
    // Capacity reports LineBufferCapacity and Held reports BufferedCount; the tests expect both to
    // be zero once the session has closed.
    std::size_t Capacity() const { return LineBufferCapacity; }
    std::size_t Held() const { return BufferedCount; }
};

class LineTest : public ::testing::Test {
protected:
    // The listener binds port 0 (sin is value-initialised), so the kernel picks a free loopback
    // port, and getsockname reads it back into sin. len must hold the structure size before that
    // call.
    void SetUp() override
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
        ASSERT_EQ(::listen(listener_, 1), 0);
        ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&sin), &len), 0);

        // OnSessionClosed writes "closed:<error>" into the same log as the deliveries. That lets
        // each test check where the close falls relative to the lines.
        sock.SetLineMode(true);
        sock.OnSessionClosed = [this](TCustomWSocket*, std::uint16_t error) {
            log.push_back("closed:" + std::to_string(error));
        };
        sock.SetAddr("127.0.0.1");
        sock.SetPort(std::to_string(ntohs(sin.sin_port)));
        sock.Connect();
        ASSERT_TRUE(pumpUntil([this] { return sock.State() == wsConnected; }));
        // The listener is polled for up to 5000 ms before accept, so a connection that never
        // arrives fails the assertion instead of blocking accept.
        pollfd p{listener_, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        peer = PeerConnection(::accept(listener_, nullptr, nullptr));
        ASSERT_TRUE(peer.valid());
    }

    void TearDown() override
    {
        // The handlers capture locals of the test body, which are gone now.
        sock.OnDataAvailable = nullptr;
        // All four handlers are cleared before Abort, so a close reported during teardown cannot
        // call into a lambda whose captures are gone.
        sock.OnLineLimitExceeded = nullptr;
        sock.OnSessionClosed = nullptr;
        sock.OnBgException = nullptr;
        if (sock.State() != wsClosed)
            sock.Abort();
        ::close(listener_);
    }

    // Every delivery is read whole with ReceiveText and logged.
    void readWholeLines()
    {
        // Each call of the handler reads all that is offered, so in line mode each log entry is
        // one whole line with its line end.
        sock.OnDataAvailable = [this](TCustomWSocket*, std::uint16_t) { log.push_back(sock.ReceiveText()); };
    }

    // Sends bytes and waits until the socket has read them from the network.
    // ReadCount also grows by what handlers read, but only after the network
    // read that brought those bytes.
    void sendAndAwaitRead(const std::string& bytes)
    {
        // Example: with ReadCount at 10 and 3 bytes sent, the wait ends at 13 or more. Handler
        // reads can only push the count further once those bytes have come in, so reaching the
        // target means the network read has happened.
        const int before = sock.ReadCount();
        ASSERT_TRUE(peer.write(bytes));
        ASSERT_TRUE(pumpUntil([&] { return sock.ReadCount() >= before + static_cast<int>(bytes.size()); }));
    }

    void sendAndAwaitLog(const std::string& bytes, std::size_t entries)
    {
        ASSERT_TRUE(peer.write(bytes));
        // entries is a total log size, not a number of new entries. On timeout the log is printed.
        ASSERT_TRUE(pumpUntil([&] { return log.size() >= entries; })) << ::testing::PrintToString(log);
    }

    // True when the peer has received nothing by now.
    bool peerGotNothing()
    {
        pollfd p{peer.fd(), POLLIN, 0};
        // A zero timeout makes poll return at once; it returns 0 only when nothing is waiting to
        // be read on the peer.
        return ::poll(&p, 1, 0) == 0;
    }

    // Declared first, so it is built before the socket and destroyed after it, and it covers the
    // socket's own teardown too.
    HangWatchdog watchdog{60s};
    ProbedSocket sock;
    PeerConnection peer;
    std::vector<std::string> log;

private:
    int listener_ = -1;
};

struct SplitCase {
    const char* name;
    std::string lineEnd;
    std::vector<std::string> chunks; // each arrives in its own read
    std::vector<std::string> expected;
};

// gtest calls this to print a case in failure messages, where the name alone is enough.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineSplitTest : public LineTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(LineSplitTest, DeliversEachCompleteLineOnce)
{
    const SplitCase& c = GetParam();
    sock.SetLineEnd(c.lineEnd);
    readWholeLines();
    // Awaiting each chunk makes it arrive in its own network read, so the cases can control where
    // the reads split the stream.
    for (const std::string& chunk : c.chunks)
        sendAndAwaitRead(chunk);
    // The extra pumping gives any duplicate or late delivery a chance to show up in the log before
    // it is compared.
    pumpFor(20ms);
    EXPECT_EQ(log, c.expected);
}

// Example, TwoLinesAndARemainderInOneRead: the first read yields "AB\r\n" and "CD\r\n" and holds
// "E", which joins "F\r\n" from the second read. In LineEndRepeatingItsFirstByte the first try at
// "aab" fails on the third byte, and the match that does succeed starts at the second byte of the
// same run.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, LineSplitTest,
    ::testing::Values(
        SplitCase{"TwoLinesAndARemainderInOneRead", "\r\n", {"AB\r\nCD\r\nE", "F\r\n"}, {"AB\r\n", "CD\r\n", "EF\r\n"}},
        SplitCase{"LineEndSplitAcrossReads", "\r\n", {"AB\r", "\nC"}, {"AB\r\n"}},
        SplitCase{"LineFeedKeepsCarriageReturn", "\n", {"PING :irc\r\n"}, {"PING :irc\r\n"}},
        SplitCase{"WordLineEnd", "END", {"oneENDtwoEN", "Dthree"}, {"oneEND", "twoEND"}},
        SplitCase{"WordLineEndOverThreeReads", "END", {"xE", "N", "Dy"}, {"xEND"}},
        SplitCase{"LineEndRepeatingItsFirstByte", "aab", {"aaab"}, {"aaab"}},
        SplitCase{"EmptyLines", "\r\n", {"\r\n\r\nx\r\n"}, {"\r\n", "\r\n", "x\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader that keeps one string gets each line exactly as ReceiveText
// would give it, in that string's storage once it is large enough; with
// LineMode off the held bytes come out as raw reads would.
TEST_F(LineTest, ReceiveTextIntoFillsTheCallersString)
{
    sock.SetLineEnd("\n");
    std::string kept;
    // The reserved 64 bytes hold every line here, so the data pointer should never change. Each
    // call compares it with storage.
    kept.reserve(64);
    const char* const storage = kept.data();
    bool sameStorage = true;
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        sock.ReceiveTextInto(kept);
        sameStorage = sameStorage && kept.data() == storage;
        log.push_back(kept);
        if (kept == "off\n")
            sock.SetLineMode(false);
    };
    sendAndAwaitLog("a long first line\nb\n\noff\nrest", 4);
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= 5; })) << ::testing::PrintToString(log);
    EXPECT_EQ(log, (std::vector<std::string>{"a long first line\n", "b\n", "\n", "off\n", "rest"}));
    EXPECT_TRUE(sameStorage);
}

// A handler that reads its own line may take the whole lines held behind it
// at once; a line still incomplete follows through the delivery as usual.
TEST_F(LineTest, AHandlerMayTakeTheWholeLinesHeldBehindItsOwn)
{
    sock.SetLineEnd("\n");
    std::string text = "untouched";
    int calls = 0;
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        ++calls;
        // Nothing is taken while the handler's own line is still on offer.
        EXPECT_FALSE(sock.TakeHeldLine(text));
        EXPECT_EQ(text, "untouched");
        sock.ReceiveTextInto(text);
        log.push_back("offered " + text);
        // The loop takes "b\n", "\n" and "c\n" in turn and stops at "part", which has no line end
        // yet.
        while (sock.TakeHeldLine(text))
            log.push_back("held " + text);
        // The reset lets the next call check again that an offered line leaves text untouched.
        text = "untouched";
    };
    // Each write reaches the socket whole before it reads.
    sendAndAwaitLog("a\nb\n\nc\npart", 4);
    // This read completes "partial\n" and brings "d\n". Since every held whole line was taken
    // inside the handler, each read leads to exactly one call, hence calls == 2.
    sendAndAwaitLog("ial\nd\n", 6);
    pumpFor(20ms);
    EXPECT_EQ(log, (std::vector<std::string>{"offered a\n", "held b\n", "held \n", "held c\n", "offered partial\n",
                                             "held d\n"}));
    EXPECT_EQ(calls, 2);
}

// Lent lines come out as copied ones would, and each stays as it was for as
// long as it is held: while the socket reads, compacts and grows its buffer
// for the lines behind it, and after the session closes and the buffer is
// released.
TEST_F(LineTest, LentLinesStayIntactWhateverTheSocketDoesWhileTheyAreHeld)
{
    sock.SetLineEnd("\n");
    std::deque<TLentLine> lent;
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        // A deque leaves existing elements where they are when it appends, so the lines already
        // lent keep their addresses as more are added.
        sock.LendLine(lent.emplace_back());
        while (sock.LendHeldLine(lent.emplace_back())) {
        }
        // The last one found nothing to take.
        ASSERT_TRUE(lent.back().Text().empty());
        // The final LendHeldLine found nothing, so its empty entry is dropped. That keeps
        // lent.size() equal to the number of lines delivered.
        lent.pop_back();
    };
    std::vector<std::string> expected;
    std::string piece;
    // Line i carries i % 97 'x' bytes. A piece is flushed once it passes 8000 bytes or at the last
    // line. After each flush the test waits until all i + 1 lines so far are lent.
    for (int i = 0; i < 4000; ++i) {
        expected.push_back("line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 97), 'x') + "\n");
        piece += expected.back();
        // Pieces of a few kilobytes, each awaited, so that the socket reads
        // many times while the earlier lines are held.
        if (piece.size() > 8000 || i == 3999) {
            ASSERT_TRUE(peer.write(piece));
            piece.clear();
            ASSERT_TRUE(pumpUntil([&] { return lent.size() == static_cast<std::size_t>(i + 1); })) << lent.size();
        }
    }
    ASSERT_TRUE(peer.write("the last line, without a line end"));
    // Closing the peer offers the text without a line end as the last line. The log holds only
    // "closed:0" because this handler writes nothing there.
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"closed:0"}));
    expected.push_back("the last line, without a line end");
    std::vector<std::string> texts;
    for (const TLentLine& line : lent)
        texts.emplace_back(line.Text());
    EXPECT_EQ(texts, expected);
    // Lines returned early leave the others as they were.
    for (std::size_t i = 0; i < lent.size(); i += 2)
        lent[i].Return();
    for (std::size_t i = 1; i < lent.size(); i += 2)
        ASSERT_EQ(lent[i].Text(), expected[i]);
}

TEST_F(LineTest, ChangedLineEndIsSearchedInHeldBytesToo)
{
    readWholeLines();
    // "abc" is held with no line end found. After the line end becomes "b", reading "d" must find
    // it in the held bytes: "ab" is delivered and "cd" stays held.
    sendAndAwaitRead("abc");
    sock.SetLineEnd("b");
    sendAndAwaitRead("d");
    EXPECT_EQ(log, (std::vector<std::string>{"ab"}));
}

TEST_F(LineTest, RcvdCountIsTheOfferedLineOnly)
{
    std::vector<int> counts;
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        counts.push_back(sock.RcvdCount());
        log.push_back(sock.ReceiveText());
        counts.push_back(sock.RcvdCount());
    };
    sendAndAwaitLog("abc\r\nxy\r\npartial", 2);
    // "abc\r\n" is offered as 5 and "xy\r\n" as 4, each dropping to 0 once read. "partial" is
    // never offered, so it adds no counts.
    EXPECT_EQ(counts, (std::vector<int>{5, 0, 4, 0}));
    EXPECT_EQ(sock.RcvdCount(), 0);
}

TEST_F(LineTest, HandlerReadingALineInPiecesIsCalledUntilItIsRead)
{
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        char piece[3];
        const int got = sock.Receive(piece, sizeof piece);
        // std::max keeps a negative return from turning into a huge length.
        log.push_back(std::string(piece, static_cast<std::size_t>(std::max(got, 0))));
    };
    sendAndAwaitLog("abcd\r\nef", 2);
    pumpFor(20ms);
    // The first call takes "abc". The rest of the line, "d\r\n", is still on offer, so the handler
    // is called again and takes it. "ef" has no line end and is not offered.
    EXPECT_EQ(log, (std::vector<std::string>{"abc", "d\r\n"}));
}

TEST_F(LineTest, WithoutHandlerLinesAreDropped)
{
    // These two lines arrive while no handler is set and must not reappear once one is installed.
    sendAndAwaitRead("lost\r\nalso lost\r\n");
    readWholeLines();
    sendAndAwaitLog("kept\r\n", 1);
    EXPECT_EQ(log, (std::vector<std::string>{"kept\r\n"}));
}

TEST_F(LineTest, PeerCloseOffersTheRemainderAsLastLineBeforeSessionClosed)
{
    readWholeLines();
    sendAndAwaitRead("whole\r\nno end");
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return sock.State() == wsClosed; }));
    // The bytes without a line end are offered as a final line before the close is reported.
    EXPECT_EQ(log, (std::vector<std::string>{"whole\r\n", "no end", "closed:0"}));
}

TEST_F(LineTest, LargeBurstKeepsOrderAndContent)
{
    std::vector<std::string> sent;
    std::string stream;
    for (int i = 0; i < 20000; ++i) {
        // Each line has i % 300 copies of one letter, cycling through the alphabet.
        std::string line = ":nick" + std::to_string(i) + " PRIVMSG #chan :" + std::string(static_cast<std::size_t>(i % 300), 'a' + i % 26) + "\r\n";
        stream += line;
        sent.push_back(std::move(line));
    }
    readWholeLines();
    // peer.write blocks once the kernel buffers fill, so it runs on its own thread while this
    // thread pumps the socket. The join comes before the assertion so the thread is never left
    // joinable.
    std::thread writer([&] { peer.write(stream); });
    const bool all = pumpUntil([&] { return log.size() >= sent.size(); }, 30s);
    writer.join();
    ASSERT_TRUE(all) << log.size() << " of " << sent.size();
    EXPECT_EQ(log, sent);
}

struct LimitCase {
    const char* name;
    bool clear;
    bool closeInHandler;
    std::vector<std::string> expected; // deliveries and the close, in order
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineLimitTest : public LineTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LineLimitTest, HandlerDecidesAboutTheOverlongData)
{
    const LimitCase& c = GetParam();
    std::vector<std::pair<int, bool>> events;
    // With a limit of 10, the 11 bytes "0123456789A" (no line end) cross it. The handler sees
    // length 11 with clearData starting as true.
    sock.SetLineLimit(10);
    readWholeLines();
    sock.OnLineLimitExceeded = [&](TCustomWSocket*, int length, bool& clearData) {
        events.emplace_back(length, clearData);
        clearData = c.clear;
        if (c.closeInHandler)
            sock.Close();
    };
    ASSERT_TRUE(peer.write("0123456789A"));
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    ASSERT_EQ(events, (std::vector<std::pair<int, bool>>{{11, true}}));
    // After a close in the handler there is no session left to send to.
    if (!c.closeInHandler)
        sendAndAwaitLog("xy\r\n", 1);
    pumpFor(20ms);
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(events.size(), 1u);
}

// KeepGrows keeps the 11 bytes, which join "xy\r\n" into one line. CloseAndKeep has the kept bytes
// offered as the last line before the close; CloseAndClear drops them.
INSTANTIATE_TEST_SUITE_P(
    Limit, LineLimitTest,
    ::testing::Values(LimitCase{"ClearDiscards", true, false, {"xy\r\n"}},
                      LimitCase{"KeepGrows", false, false, {"0123456789Axy\r\n"}},
                      LimitCase{"CloseAndClear", true, true, {"closed:0"}},
                      LimitCase{"CloseAndKeep", false, true, {"0123456789A", "closed:0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineTest, FloodWithoutLineEndStaysBoundedAndNextLineFollows)
{
    int limitEvents = 0;
    // clearData is left as given, so each report discards what was held. Every report must give a
    // length above 65536.
    sock.OnLineLimitExceeded = [&](TCustomWSocket*, int length, bool&) {
        ++limitEvents;
        EXPECT_GT(length, 65536);
    };
    readWholeLines();
    // 16 MiB with no line end. The writer thread keeps the pump loop free to drain it, as in the
    // burst test.
    const std::string flood(16 * 1024 * 1024, 'x');
    std::thread writer([&] { peer.write(flood + "\r\nnext\r\n"); });
    const bool done = pumpUntil([&] { return !log.empty() && log.back() == "next\r\n"; }, 30s);
    writer.join();
    ASSERT_TRUE(done);
    EXPECT_GT(limitEvents, 10);
    // LineLimit plus one read of at most a quarter of a MiB, with room to
    // grow.
    EXPECT_LT(sock.Capacity(), 1024u * 1024);
    // Because the flood was discarded as it came, at most a tail of 'x' ending in "\r\n", then
    // "next\r\n", can reach the log. The tail check requires the first byte that is not 'x' to be
    // the '\r' two from the end.
    ASSERT_LE(log.size(), 2u);
    if (log.size() == 2) {
        EXPECT_EQ(log[0].find_first_not_of('x'), log[0].size() - 2) << "a tail of the flood, then its line end";
    }
}

struct EditCase {
    const char* name;
    bool echo;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
    std::string echoed;
};

void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineEditTest : public LineTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEditTest, EditsAndEchoes)
{
    const EditCase& c = GetParam();
    sock.SetLineEdit(true);
    sock.SetLineEcho(c.echo);
    readWholeLines();
    for (const std::string& chunk : c.chunks)
        sendAndAwaitRead(chunk);
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= c.expected.size(); }));
    EXPECT_EQ(log, c.expected);
    // An empty echoed means no echo is expected, checked without blocking. Otherwise exactly that
    // many bytes are read from the peer and compared.
    if (c.echoed.empty())
        EXPECT_TRUE(peerGotNothing());
    else
        EXPECT_EQ(peer.readExactly(c.echoed.size()), c.echoed);
}

// A backspace with echo sends "\b \b" to blank the erased character. A tab fills with spaces up to
// the next multiple of eight counted from the line start: after "ab" that is six spaces.
// Backspaces right after a line end erase nothing and echo nothing.
INSTANTIATE_TEST_SUITE_P(
    Edit, LineEditTest,
    ::testing::Values(
        EditCase{"BackspaceWithEcho", true, {"abc\bd\r\n"}, {"abd\r\n"}, "abc\b \bd\r\n"},
        EditCase{"BackspaceWithoutEcho", false, {"abc\bd\r\n"}, {"abd\r\n"}, ""},
        EditCase{"BackspaceOverAnEarlierRead", false, {"abc", "\b\bX\r\n"}, {"aX\r\n"}, ""},
        EditCase{"BackspaceStopsAtLineStart", true, {"a\r\n\b\bb\r\n"}, {"a\r\n", "b\r\n"}, "a\r\nb\r\n"},
        EditCase{"TabAtLineStart", false, {"\tx\r\n"}, {"        x\r\n"}, ""},
        EditCase{"TabAfterTwoBytes", true, {"ab\tc\r\n"}, {"ab      c\r\n"}, "ab      c\r\n"},
        EditCase{"TabCountsFromTheLineStart", false, {"ab\r\n\tx\r\n"}, {"ab\r\n", "        x\r\n"}, ""},
        EditCase{"EchoWithoutEditingNeeded", true, {"plain\r\n"}, {"plain\r\n"}, "plain\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineTest, EchoWithoutEditSendsBytesBackUnchanged)
{
    sock.SetLineEcho(true);
    readWholeLines();
    sendAndAwaitLog("ab\bc\tz\r\n", 1);
    EXPECT_EQ(log, (std::vector<std::string>{"ab\bc\tz\r\n"}));
    // With editing off, the backspace and tab reach the handler and the echo unchanged, all 8
    // bytes.
    EXPECT_EQ(peer.readExactly(8), "ab\bc\tz\r\n");
}

TEST_F(LineTest, LineModeOffInsideHandlerLeavesLineAndRestForRawReads)
{
    std::string raw;
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        if (sock.LineMode()) {
            char first[2];
            // Only "L1" is taken before line mode goes off. The line's remaining "line\r\n", the
            // later line and the incomplete "part" all come in raw deliveries.
            ASSERT_EQ(sock.Receive(first, sizeof first), 2);
            log.emplace_back(first, sizeof first);
            sock.SetLineMode(false);
            return;
        }
        raw += sock.ReceiveText();
    };
    sendAndAwaitLog("L1line\r\nL2\r\npart", 1);
    ASSERT_TRUE(pumpUntil([&] { return raw == "line\r\nL2\r\npart"; })) << raw;
    // Bytes that arrive later also stay raw while line mode is off.
    sendAndAwaitRead("MORE");
    ASSERT_TRUE(pumpUntil([&] { return raw.ends_with("MORE"); })) << raw;
    EXPECT_EQ(log, (std::vector<std::string>{"L1"}));
    EXPECT_EQ(raw, "line\r\nL2\r\npartMORE");
}

TEST_F(LineTest, SwitchingLineModeBackOnRescansHeldLines)
{
    int rawCalls = 0;
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        if (!sock.LineMode()) {
            // Leaves the held bytes alone; the rescan must give up instead
            // of calling this forever.
            if (++rawCalls > 1000)
                sock.SetLineMode(true);
            return;
        }
        if (log.empty()) {
            log.push_back("switched");
            sock.SetLineMode(false);
            return;
        }
        log.push_back(sock.ReceiveText());
    };
    sendAndAwaitLog("L1\r\nL2\r\nL3", 1);
    pumpFor(50ms);
    // At most two raw calls are allowed while the held bytes sit unread.
    EXPECT_LE(rawCalls, 2);
    sock.SetLineMode(true);
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= 3; }));
    pumpFor(20ms);
    EXPECT_EQ(log, (std::vector<std::string>{"switched", "L1\r\n", "L2\r\n"}));
    sendAndAwaitLog("\r\n", 4);
    EXPECT_EQ(log.back(), "L3\r\n");
}

TEST_F(LineTest, RescanWithoutCompleteLineEndsAndWaitsForMoreData)
{
    readWholeLines();
    sendAndAwaitRead("partial");
    sock.SetLineMode(false);
    // Off then on again starts a rescan, but "partial" has no line end, so nothing is offered
    // until more data arrives.
    sock.SetLineMode(true);
    pumpFor(50ms);
    EXPECT_TRUE(log.empty());
    sendAndAwaitLog("\r\n", 1);
    EXPECT_EQ(log, (std::vector<std::string>{"partial\r\n"}));
}

TEST_F(LineTest, ExceptionDuringRescanGoesToBgException)
{
    std::vector<std::string> escaped;
    sock.OnBgException = [&](TCustomWSocket*, const std::exception& e, bool& canClose) {
        escaped.emplace_back(e.what());
        // Setting canClose to false keeps the session open after the exception is reported.
        canClose = false;
    };
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        if (log.empty()) {
            log.push_back("switched");
            sock.SetLineMode(false);
            return;
        }
        if (!sock.LineMode())
            return;
        // Only "bad\r\n" is offered as 5 bytes ("L1\r\n" and "ok\r\n" are 4), so the throw happens
        // during the rescan. The thrown line is not offered again, and "ok\r\n" follows it.
        if (sock.RcvdCount() == 5)
            throw ESocketException("bad line");
        log.push_back(sock.ReceiveText());
    };
    sendAndAwaitLog("L1\r\nbad\r\nok\r\n", 1);
    sock.SetLineMode(true);
    ASSERT_TRUE(pumpUntil([&] { return !escaped.empty(); }));
    EXPECT_EQ(escaped, (std::vector<std::string>{"bad line"}));
    EXPECT_EQ(sock.State(), wsConnected);
    sendAndAwaitLog("next\r\n", 4);
    EXPECT_EQ(log, (std::vector<std::string>{"switched", "L1\r\n", "ok\r\n", "next\r\n"}));
}

TEST_F(LineTest, ExceptionFromLastLineReachesCloseCallerAfterSessionClosed)
{
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        log.push_back(sock.ReceiveText());
        throw ESocketException("last line refused");
    };
    sendAndAwaitRead("tail");
    // The held "tail" is offered as the last line inside Close. The handler's exception leaves
    // Close only after the close has been reported and the buffer released.
    EXPECT_THROW(sock.Close(), ESocketException);
    EXPECT_EQ(log, (std::vector<std::string>{"tail", "closed:0"}));
    EXPECT_EQ(sock.Capacity(), 0u);
    EXPECT_EQ(sock.State(), wsClosed);
}

TEST_F(LineTest, HandlerIgnoringItsLineGetsItAgainWithTheNextRead)
{
    int calls = 0;
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        if (++calls == 1)
            return;
        log.push_back(sock.ReceiveText());
    };
    sendAndAwaitRead("A\r\n");
    pumpFor(20ms);
    // An unread line is not offered again by pumping alone. The next read offers it first, then
    // "B\r\n" in a later call.
    EXPECT_EQ(calls, 1);
    sendAndAwaitLog("B\r\n", 2);
    EXPECT_EQ(log, (std::vector<std::string>{"A\r\n", "B\r\n"}));
}

TEST_F(LineTest, LineThatMadeTheHandlerThrowIsNotOfferedAgain)
{
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        if (sock.RcvdCount() == 5)
            throw ESocketException("bad line");
        log.push_back(sock.ReceiveText());
    };
    sendAndAwaitRead("bad\r\n");
    // No OnBgException handler is set. The thrown line is dropped, and the session stays open for
    // "ok\r\n".
    sendAndAwaitLog("ok\r\n", 1);
    pumpFor(20ms);
    EXPECT_EQ(log, (std::vector<std::string>{"ok\r\n"}));
    EXPECT_EQ(sock.State(), wsConnected);
}

// The handler of a line may install another handler for the lines behind
// it in the same read.  The replacement captures enough to live on the heap,
// so running the old handler from freed storage shows up under the address
// sanitizer, and a handler kept from line to line shows up in the log.
TEST_F(LineTest, HandlerReplacedWhileReadingTakesTheNextLineOfTheSameRead)
{
    sock.SetLineEnd("\n");
    const std::string tag(64, 'n');
    auto second = [this, tag](TCustomWSocket*, std::uint16_t) { log.push_back(tag.substr(0, 1) + sock.ReceiveText()); };
    sock.OnDataAvailable = [this, second](TCustomWSocket*, std::uint16_t) {
        // The handler is replaced before this call reads its line, so "B\n" and "C\n" from the
        // same read must go to second, tagged "n".
        sock.OnDataAvailable = second;
        log.push_back("o" + sock.ReceiveText());
    };
    sendAndAwaitLog("A\nB\nC\n", 3);
    pumpFor(20ms);
    EXPECT_EQ(log, (std::vector<std::string>{"oA\n", "nB\n", "nC\n"}));
}

struct CloseCase {
    const char* name;
    int readBeforeClose; // bytes of the first line read before Close; -1 = all
    std::vector<std::string> expected;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class CloseInsideDeliveryTest : public LineTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseInsideDeliveryTest, OnlyLaterBytesAreOfferedOnce)
{
    const CloseCase& c = GetParam();
    bool closing = false;
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        if (closing) {
            log.push_back(sock.ReceiveText());
            return;
        }
        if (c.readBeforeClose < 0) {
            log.push_back(sock.ReceiveText());
        } else if (c.readBeforeClose > 0) {
            std::string part(static_cast<std::size_t>(c.readBeforeClose), '\0');
            // Receive may return fewer bytes than asked or a negative value. The string is cut to
            // what was actually read, treating a negative value as zero.
            part.resize(static_cast<std::size_t>(std::max(sock.Receive(part.data(), c.readBeforeClose), 0)));
            log.push_back(part);
        } else {
            log.push_back("offered:" + std::to_string(sock.RcvdCount()));
        }
        // closing makes the deliveries that Close itself triggers log whole lines. "after close"
        // marks the point where Close returned.
        closing = true;
        sock.Close();
        log.push_back("after close");
    };
    sendAndAwaitLog("AAAA\r\nBB\r\nC", 1);
    ASSERT_TRUE(pumpUntil([&] { return sock.State() == wsClosed; }));
    pumpFor(20ms);
    EXPECT_EQ(log, c.expected);
}

// Whatever part of "AAAA\r\n" was left unread, it is never offered again. Close offers "BB\r\n"
// and the held "C", reports the close, then returns.
INSTANTIATE_TEST_SUITE_P(
    Close, CloseInsideDeliveryTest,
    ::testing::Values(
        CloseCase{"AfterReadingTheLine", -1, {"AAAA\r\n", "BB\r\n", "C", "closed:0", "after close"}},
        CloseCase{"BeforeReadingTheLine", 0, {"offered:6", "BB\r\n", "C", "closed:0", "after close"}},
        CloseCase{"HalfWayThroughTheLine", 3, {"AAA", "BB\r\n", "C", "closed:0", "after close"}}),
    [](const auto& info) { return std::string(info.param.name); });

class NestedPumpTest : public LineTest, public ::testing::WithParamInterface<bool> {};

// A handler that runs the event loop (as a modal box does) while its line is
// offered: the next line arrives meanwhile, and it must be offered once,
// after the current one, whether or not the current one was read first.
TEST_P(NestedPumpTest, LineArrivingWhileHandlerPumpsIsOfferedOnceInOrder)
{
    const bool readBeforePumping = GetParam();
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        if (!log.empty()) {
            log.push_back(sock.ReceiveText());
            return;
        }
        if (readBeforePumping)
            log.push_back(sock.ReceiveText());
        const int before = sock.ReadCount();
        ASSERT_TRUE(peer.write("B\r\n"));
        // This pump runs the event loop inside the handler, while "A\r\n" is still being
        // delivered. "B\r\n" is read meanwhile but must only be offered after this handler
        // returns.
        EXPECT_TRUE(pumpUntil([&] { return sock.ReadCount() >= before + 3; }));
        if (!readBeforePumping)
            log.push_back(sock.ReceiveText());
    };
    sendAndAwaitLog("A\r\n", 2);
    pumpFor(20ms);
    EXPECT_EQ(log, (std::vector<std::string>{"A\r\n", "B\r\n"}));
}

INSTANTIATE_TEST_SUITE_P(Pumping, NestedPumpTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LineReadFirst" : "LineReadAfterwards"; });

TEST_F(LineTest, CloseFromLastLineHandlerReportsSessionClosedOnce)
{
    sock.OnDataAvailable = [&](TCustomWSocket*, std::uint16_t) {
        log.push_back(sock.ReceiveText());
        // Close is called from within the delivery of the last line that the peer's close brought.
        // The close must still be reported exactly once.
        sock.Close();
    };
    sendAndAwaitRead("tail");
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return sock.State() == wsClosed; }));
    pumpFor(20ms);
    EXPECT_EQ(log, (std::vector<std::string>{"tail", "closed:0"}));
}

TEST_F(LineTest, BufferIsReleasedAtCloseAndSettingsSurvive)
{
    readWholeLines();
    sock.SetLineEnd("\n");
    sendAndAwaitRead("held");
    EXPECT_GT(sock.Capacity(), 0u);
    // Clearing the handler keeps the held "held" out of the log when Close offers it.
    sock.OnDataAvailable = nullptr;
    sock.Close();
    EXPECT_EQ(sock.Capacity(), 0u);
    EXPECT_EQ(sock.Held(), 0u);
    // Closing releases the buffer but keeps line mode and the line end for the next session.
    EXPECT_TRUE(sock.LineMode());
    EXPECT_EQ(sock.LineEnd(), "\n");
    EXPECT_EQ(log, (std::vector<std::string>{"closed:0"}));
}

} // namespace
} // namespace orv
