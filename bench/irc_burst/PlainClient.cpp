// The floor of the comparison: recv() into one buffer, memchr for each line
// end, a PONG for the PING, nothing else.
#include "ClientReport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Also the longest line that can be kept.
constexpr std::size_t bufferSize = 64 * 1024;

bool SendText(int fd, const std::string& text)
{
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A partial send
    // counts as a failure.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

int ConnectToLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
        return -1;
    // After 60 seconds with no data, recv returns -1 and the read loop ends.
    timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// One line without its line end.
void HandleLine(int fd, std::string_view line, orv::bench::Tally& tally)
{
    ++tally.Events;
    tally.Field(line.size());
    // Echoes everything after "PING " back as a PONG ended by a bare "\n".
    if (line.starts_with("PING "))
        SendText(fd, "PONG " + std::string(line.substr(5)) + "\n");
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = orv::bench::ParseClientArguments(argc, argv);
    orv::bench::ArmWatchdog();
    const int fd = ConnectToLoopback(arguments.Port);
    if (fd < 0)
        return 1;
    orv::bench::Tally tally;
    // CPU time is counted from just after the connection comes up.
    tally.MarkConnected();
    SendText(fd, "NICK " + arguments.Nick + "\r\nUSER bot 0 * :Burst Bot\r\n");

    std::vector<char> buffer(bufferSize);
    std::size_t held = 0;
    for (;;) {
        // A full buffer with no line end is thrown away whole.
        if (held == buffer.size())
            held = 0; // a line longer than the buffer is dropped
        const ssize_t got = ::recv(fd, buffer.data() + held, buffer.size() - held, 0);
        if (got <= 0)
            break;
        const char* line = buffer.data();
        const char* const end = line + held + static_cast<std::size_t>(got);
        // Each complete line goes to HandleLine, with a CR just before the LF stripped.
        while (const auto* lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) {
            const char* lineEnd = lf > line && lf[-1] == '\r' ? lf - 1 : lf;
            HandleLine(fd, std::string_view(line, static_cast<std::size_t>(lineEnd - line)), tally);
            line = lf + 1;
        }
        // A partial line is moved to the front and completed by the next recv.
        held = static_cast<std::size_t>(end - line);
        std::memmove(buffer.data(), line, held);
    }
    ::close(fd);
    // Printed after the server closes, a receive error, or the 60-second timeout.
    orv::bench::PrintReport(tally);
    return 0;
}
