/*
 * Implements the loopback burst server. The constructor binds a listener to a kernel-chosen
 * loopback port, and Serve runs the fixed sequence: accept, wait for NICK and USER, send the whole
 * script, then wait for the PONG to the closing PING. Each step returns false or an invalid
 * descriptor on failure, and Serve turns that into its own error string. Waits are bounded three
 * ways: poll limits accepting, socket timeouts limit each read and write, and the registration
 * buffer has a cap.
 */
#include "BurstServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

namespace orv::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far beyond what a healthy run needs, short enough to end a stalled one.
constexpr int acceptLimitMs = 20000;
// Serves both as the per-call socket timeout and as AwaitPong's overall deadline.
constexpr int ioLimitSeconds = 60;
// Without this cap, a client that keeps sending but never sends both NICK and USER would grow the
// buffer forever; at 64 KiB the loop stops and registration fails.
constexpr std::size_t registrationLimit = 64 * 1024;

// With these set, a recv or send that blocks for 60 s returns -1, which every caller treats as the
// client going away.
void LimitBlockingCalls(int fd)
{
    timeval limit{ioLimitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Clearing bit 0x20 turns ASCII lowercase letters into uppercase, so "nick" matches "NICK"; the
// word must therefore be passed in uppercase. The word must also be followed by a space or the
// end, so "NICKSERV" does not match "NICK".
bool StartsWithWord(std::string_view line, std::string_view word)
{
    if (line.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((line[i] & ~0x20) != word[i])
            return false;
    return line.size() == word.size() || line[word.size()] == ' ';
}

} // namespace

Fd& Fd::operator=(Fd&& other) noexcept
{
    // Without the self-check, Reset would close the descriptor that is about to be copied back
    // into this object.
    if (this != &other) {
        Reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Fd::Reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Setting -1 after closing means a later Reset or the destructor never closes the same number
    // twice.
    fd_ = -1;
}

// The address is zero-initialised, so the port is 0 and the kernel picks a free one; getsockname
// writes the real port back into the same struct. If this throws, listener_ is already constructed
// and its destructor closes the socket.
BurstServer::BurstServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    if (!listener_.Valid() || ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
        ::listen(listener_.Get(), 4) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&sin), &len) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(sin.sin_port);
}

ServeOutcome BurstServer::Serve(const Script& script)
{
    ServeOutcome outcome;
    const Fd client = AcceptClient();
    if (!client.Valid()) {
        outcome.Error = "no client connected";
        return outcome;
    }
    LimitBlockingCalls(client.Get());
    if (!AwaitRegistration(client.Get())) {
        outcome.Error = "client did not register";
        return outcome;
    }
    // The clock starts before the first byte, so Elapsed also covers the client's work on the
    // script, up to its PONG.
    const auto start = Clock::now();
    if (!SendAll(client.Get(), script.Bytes)) {
        outcome.Error = "client stopped reading";
        return outcome;
    }
    if (!AwaitPong(client.Get(), script.PingToken)) {
        outcome.Error = "no PONG to the closing PING";
        return outcome;
    }
    outcome.Elapsed = Clock::now() - start;
    outcome.Ok = true;
    return outcome;
}

Fd BurstServer::AcceptClient()
{
    pollfd waiting{listener_.Get(), POLLIN, 0};
    // poll returns 0 on timeout and -1 on error; either case gives an invalid Fd without calling
    // accept.
    if (::poll(&waiting, 1, acceptLimitMs) != 1)
        return Fd();
    // If accept4 fails, it yields -1, which Valid() reports as invalid.
    return Fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

// Reads lines until both NICK and USER arrived.  A capability negotiation
// is answered with an empty list, which lets such clients go on at once.
bool BurstServer::AwaitRegistration(int fd)
{
    std::string received;
    bool nick = false;
    bool user = false;
    std::size_t scanned = 0;
    while (!(nick && user) && received.size() < registrationLimit) {
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        received.append(chunk, static_cast<std::size_t>(got));
        // scanned carries over between chunks, so each complete line is examined exactly once,
        // even when a recv splits it. Lines keep any trailing '\r'.
        for (std::size_t end; (end = received.find('\n', scanned)) != std::string::npos; scanned = end + 1) {
            std::string_view line(received.data() + scanned, end - scanned);
            nick = nick || StartsWithWord(line, "NICK");
            user = user || StartsWithWord(line, "USER");
            // An empty capability list lets a client that negotiates go straight on to NICK and
            // USER.
            if (StartsWithWord(line, "CAP") && line.find("LS") != std::string_view::npos) {
                const std::string reply = Cat({":", serverName, " CAP * LS :\r\n"});
                if (!SendAll(fd, reply))
                    return false;
            }
        }
    }
    return nick && user;
}

bool BurstServer::SendAll(int fd, const std::string& bytes)
{
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE, which would
        // kill the process.
        const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Whatever the client sent before (its own commands, a CAP END) is read
// and passed over; only a PONG line carrying the token ends the wait.
bool BurstServer::AwaitPong(int fd, const std::string& token)
{
    // The deadline is checked only between reads; each recv is bounded on its own by the socket
    // timeout.
    const auto deadline = Clock::now() + std::chrono::seconds(ioLimitSeconds);
    std::string received;
    std::size_t scanned = 0;
    while (Clock::now() < deadline) {
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        received.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = received.find('\n', scanned)) != std::string::npos; scanned = end + 1) {
            const std::string_view line(received.data() + scanned, end - scanned);
            if (StartsWithWord(line, "PONG") && line.find(token) != std::string_view::npos)
                return true;
        }
    }
    return false;
}

} // namespace orv::bench
