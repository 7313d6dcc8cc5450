// The ident responder against plain loopback callers: the exact line and
// the end of the stream for every caller, whatever it asks or does; when
// it listens at all; and callers that read slowly, never, or hang up.
#include "CtcpTestKit.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace orv::test {
namespace {

const std::string userId = "6667, 113 : USERID : UNIX : joe\r\n";
const std::string noUser = "6667, 113 : ERROR : NO-USER\r\n";

// A caller's connection: started without waiting, so that the responder's
// loop can run while the connection comes up.
PeerConnection StartCall(std::uint16_t port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return PeerConnection();
    }
    return PeerConnection(fd);
}

struct Received {
    std::string text;
    bool closed = false;
};

// Takes what has arrived without waiting and notes the end of the stream.
void ReadAvailable(PeerConnection& call, Received& received)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(call.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            received.closed = true;
        return;
    }
}

// Runs the responder until the caller's stream has ended.
Received ReadToEnd(PeerConnection& call, std::chrono::milliseconds timeout = defaultWait)
{
    Received received;
    pumpPolling([&] {
        ReadAvailable(call, received);
        return received.closed;
    }, timeout);
    return received;
}

// An engine whose responder is started as a loaded engine starts it, on a
// free loopback port, counting the SocketAuth reports it raises.
struct Responder {
    explicit Responder(bool load = true)
    {
        engine->AuthOptions().UseAuth = true;
        engine->AuthOptions().Enabled = true;
        engine->AuthOptions().Ident = "joe";
        engine->AuthOptions().ListenAddr = "127.0.0.1";
        engine->AuthOptions().ListenPort = std::to_string(port);
        engine->AfterStarted = [this](TObject*) { ++started; };
        engine->SocketAuth = [this](TObject* sender) {
            ++answered;
            if (sender != &engine->AuthOptions())
                ++wrongSender;
        };
        if (load)
            engine->Loaded();
    }

    // A full call: connect, send the query, read the reply to its end.
    Received Call(const std::string& query)
    {
        PeerConnection call = StartCall(port);
        pumpPolling([&] { return call.write(query); });
        return ReadToEnd(call);
    }

    std::uint16_t port = freeLoopbackPort();
    std::unique_ptr<TAmbrel> engine = std::make_unique<TAmbrel>();
    int started = 0;
    int answered = 0;
    int wrongSender = 0;
};

TEST(IdentResponder, AnswersEveryCallerWithTheFixedLineAndHangsUp)
{
    Responder responder;
    ASSERT_EQ(responder.started, 1);
    ASSERT_NE(responder.engine->AuthOptions().Listener(), nullptr);

    struct Case {
        bool enabled;
        std::string query;
        std::string reply;
    } const cases[] = {
        {true, "6667, 113\r\n", userId},
        {true, "40000, 6697\r\n", userId},
        {true, "", userId},
        {true, std::string("\0\xff garbage without a line end", 29), userId},
        {false, "6667, 113\r\n", noUser},
        {false, "1, 2\r\n", noUser},
        {true, "6667, 113\r\n", userId},
    };
    int calls = 0;
    for (const Case& c : cases) {
        responder.engine->AuthOptions().Enabled = c.enabled;
        const Received received = responder.Call(c.query);
        ++calls;
        EXPECT_EQ(shown(received.text), shown(c.reply)) << shown(c.query);
        EXPECT_TRUE(received.closed) << shown(c.query);
        EXPECT_EQ(responder.answered, calls);
    }
    EXPECT_EQ(responder.wrongSender, 0);
}

TEST(IdentResponder, ListensOnlyWhenLoadedWithUseAuth)
{
    Responder neverLoaded(false);
    EXPECT_EQ(neverLoaded.engine->AuthOptions().Listener(), nullptr);
    EXPECT_FALSE(PeerConnection::connectTo(neverLoaded.port, std::chrono::milliseconds(500)).valid());

    Responder withoutUseAuth(false);
    withoutUseAuth.engine->AuthOptions().UseAuth = false;
    withoutUseAuth.engine->Loaded();
    EXPECT_EQ(withoutUseAuth.started, 1);
    EXPECT_EQ(withoutUseAuth.engine->AuthOptions().Listener(), nullptr);
    EXPECT_FALSE(PeerConnection::connectTo(withoutUseAuth.port, std::chrono::milliseconds(500)).valid());
}

TEST(IdentResponder, PortAlreadyTakenLeavesTheEngineWorking)
{
    ScriptedPeer holder([](PeerConnection&) {}, 0);
    Responder responder(false);
    responder.engine->AuthOptions().ListenPort = holder.portText();
    responder.engine->Loaded();
    EXPECT_EQ(responder.started, 1);
    EXPECT_EQ(responder.engine->AuthOptions().Listener(), nullptr);

    CtcpLog log(*responder.engine);
    ScriptedIrcServer server(*responder.engine);
    EXPECT_TRUE(server.ready());
    EXPECT_TRUE(log.events.empty());
}

// Ident callers come to port 113: the default address and port are the
// ones a server calls back on.
TEST(IdentResponder, ListensOnPort113ByDefault)
{
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(113);
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
        const int error = errno;
        ::close(probe);
        if (!free)
            GTEST_SKIP() << "port 113 cannot be had here: " << std::strerror(error);
    }
    TAmbrel engine;
    engine.AuthOptions().UseAuth = true;
    engine.AuthOptions().Enabled = true;
    engine.AuthOptions().Ident = "joe";
    int answered = 0;
    engine.SocketAuth = [&](TObject*) { ++answered; };
    engine.Loaded();
    ASSERT_NE(engine.AuthOptions().Listener(), nullptr);

    PeerConnection call = StartCall(113);
    const Received received = ReadToEnd(call);
    EXPECT_EQ(shown(received.text), shown(userId));
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(answered, 1);
}

// One caller never reads, another hangs up before it is answered; the
// responder answers the callers after them all the same.
TEST(IdentResponder, SilentAndVanishingCallersDoNotHoldUpTheNext)
{
    Responder responder;
    PeerConnection silent = StartCall(responder.port);
    ASSERT_TRUE(pumpPolling([&] { return responder.answered == 1; }));

    PeerConnection vanishing = StartCall(responder.port);
    pumpPolling([&] { return vanishing.write("6667, 113\r\n"); });
    vanishing.reset();

    for (int i = 0; i < 3; ++i) {
        const Received received = responder.Call("6667, 113\r\n");
        EXPECT_EQ(shown(received.text), shown(userId));
        EXPECT_TRUE(received.closed);
    }
    const Received late = ReadToEnd(silent);
    EXPECT_EQ(shown(late.text), shown(userId));
    EXPECT_TRUE(late.closed);
    EXPECT_NE(responder.engine->AuthOptions().Listener(), nullptr);
}

TEST(IdentResponder, ManyCallersAtOnceAreEachAnsweredOnce)
{
    Responder responder;
    constexpr int callers = 10;
    std::vector<PeerConnection> calls;
    for (int i = 0; i < callers; ++i)
        calls.push_back(StartCall(responder.port));
    std::vector<Received> received(callers);
    ASSERT_TRUE(pumpPolling([&] {
        int ended = 0;
        for (int i = 0; i < callers; ++i) {
            ReadAvailable(calls[i], received[i]);
            ended += received[i].closed ? 1 : 0;
        }
        return ended == callers;
    }, std::chrono::seconds(10)));
    for (const Received& r : received)
        EXPECT_EQ(shown(r.text), shown(userId));
    EXPECT_EQ(responder.answered, callers);
}

// A reply far larger than the network takes at once (a long Ident) is
// written whole before the responder hangs up, and a caller that reads it
// slowly keeps nobody else waiting.
TEST(IdentResponder, ReplyTooLargeForTheNetworkIsWrittenWholeFirst)
{
    Responder responder;
    responder.engine->AuthOptions().Ident = std::string(16 * 1024 * 1024, 'j');
    const std::string reply = responder.engine->AuthOptions().ReplyLine();

    PeerConnection slow = StartCall(responder.port, 4096);
    ASSERT_TRUE(pumpPolling([&] { return responder.engine->AuthOptions().CallsInProgress() == 1; }));
    EXPECT_EQ(responder.answered, 0);

    responder.engine->AuthOptions().Enabled = false;
    const Received next = responder.Call("6667, 113\r\n");
    EXPECT_EQ(shown(next.text), shown(noUser));
    EXPECT_TRUE(next.closed);
    EXPECT_EQ(responder.answered, 1);

    const Received whole = ReadToEnd(slow, std::chrono::seconds(20));
    EXPECT_TRUE(whole.closed);
    EXPECT_EQ(whole.text.size(), reply.size());
    EXPECT_TRUE(whole.text == reply);
    EXPECT_EQ(responder.answered, 2);
    EXPECT_EQ(responder.engine->AuthOptions().CallsInProgress(), 0u);
}

// With no descriptor left the pending caller cannot be taken; once there
// are descriptors again it is, and the listener has stayed.
TEST(IdentResponder, FailedAcceptKeepsTheListener)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer runtime checks memory through descriptors of its own,
    // which this test takes away; the plain build runs it.
    GTEST_SKIP() << "needs every descriptor, the sanitizer runtime included";
#endif
    Responder responder;
    PeerConnection waiting = StartCall(responder.port);

    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit exhausted = before;
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    pumpFor(std::chrono::milliseconds(200));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);

    EXPECT_EQ(responder.answered, 0);
    const Received received = ReadToEnd(waiting);
    EXPECT_EQ(shown(received.text), shown(userId));
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(responder.answered, 1);
}

// A SocketAuth handler may destroy the engine, which ends the responder
// inside the notification of one of its own sockets: after a reply written
// at once, and after one the network took in parts.
TEST(IdentResponder, SocketAuthHandlerMayDestroyTheEngine)
{
    for (const std::size_t identLength : {std::size_t{3}, std::size_t{16 * 1024 * 1024}}) {
        Responder responder;
        responder.engine->AuthOptions().Ident = std::string(identLength, 'j');
        const std::size_t replyLength = responder.engine->AuthOptions().ReplyLine().size();
        responder.engine->SocketAuth = [&](TObject*) { responder.engine.reset(); };
        PeerConnection call = StartCall(responder.port);
        const Received received = ReadToEnd(call, std::chrono::seconds(20));
        EXPECT_TRUE(received.closed);
        EXPECT_EQ(received.text.size(), replyLength) << identLength;
        EXPECT_EQ(responder.engine, nullptr);
        EXPECT_TRUE(pumpUntil([] { return TCustomWSocket::LiveSocketCount() == 0; }));
    }
}

} // namespace
} // namespace orv::test
