// A SOCKS proxy's answers as a hostile or broken proxy may send them: the
// first bytes pick the level (4, 4A or 5), the authentication, the
// destination and how the proxy ends the connection; the rest is sent in
// chunks as the proxy's replies and whatever follows them.  The socket must
// report one outcome, close once and afterwards say nothing more; after a
// granted connection the layers above see only bytes that followed the
// proxy's replies.  Host names are never looked up: the socket library's
// look-up entry is replaced by one that finds nothing.
#include "socket/WSocket.h"

#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>

using namespace orv::fuzz;

namespace {

constexpr std::array<const char*, 3> levels = {"4", "4A", "5"};
constexpr std::array<const char*, 3> destinations = {"127.0.0.2", "dest.example", "10.1.2.3"};

struct Outcome {
    int connected = 0;
    std::uint16_t connectError = 0;
    int closed = 0;
    int afterClose = 0;
    bool refused = false;
    std::string delivered;
};

void Bind(orv::TWSocket& socket, Outcome& out, bool lineMode)
{
    socket.OnSessionConnected = [&out](orv::TCustomWSocket*, std::uint16_t error) {
        out.afterClose += out.closed;
        ++out.connected;
        out.connectError = error;
    };
    socket.OnSessionClosed = [&out](orv::TCustomWSocket*, std::uint16_t) {
        out.afterClose += out.closed;
        ++out.closed;
    };
    socket.OnError = [&out](orv::TCustomWSocket*) { out.refused = true; };
    socket.OnSocksError = [&out](orv::TCustomWSocket*, int, const std::string& msg) {
        out.afterClose += out.closed;
        Touch(msg);
    };
    socket.OnSocksAuthState = [&out](orv::TCustomWSocket*, orv::TSocksAuthState) { out.afterClose += out.closed; };
    socket.OnDataAvailable = [&out, &socket, lineMode](orv::TCustomWSocket*, std::uint16_t) {
        out.afterClose += out.closed;
        if (lineMode) {
            out.delivered += socket.ReceiveText();
            return;
        }
        char buffer[512];
        const int got = socket.Receive(buffer, sizeof buffer);
        if (got > 0)
            out.delivered.append(buffer, static_cast<std::size_t>(got));
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static LoopbackListener listener;
    RefuseHostLookups();
    FuzzedDataProvider input(data, size);
    const std::uint8_t setup = input.ConsumeIntegral<std::uint8_t>();
    const bool lineMode = (setup & 0x40) != 0;
    const bool reset = (setup & 0x80) != 0;

    Outcome out;
    {
        orv::TWSocket socket;
        Bind(socket, out, lineMode);
        socket.SetLineMode(lineMode);
        socket.SetSocksServer("127.0.0.1");
        socket.SetSocksPort(listener.PortText());
        socket.SetSocksLevel(levels[(setup & 3) % 3]);
        socket.SetSocksAuthentication((setup & 4) ? orv::socksAuthenticateUsercode : orv::socksNoAuthentication);
        socket.SetSocksUsercode(input.ConsumeRandomLengthString(8));
        socket.SetSocksPassword(input.ConsumeRandomLengthString(8));
        socket.SetProto("tcp");
        socket.SetAddr(destinations[((setup >> 3) & 3) % 3]);
        socket.SetPort("6667");
        socket.Connect();
        if (out.refused && out.closed == 0 && socket.State() == orv::wsClosed)
            return 0;
        PeerSocket proxy = listener.Accept();

        std::string sent;
        while (input.remaining_bytes() > 0 && out.closed == 0) {
            const std::string chunk = input.ConsumeRandomLengthString(64);
            proxy.Write(chunk);
            sent += chunk;
            PumpIdle();
            proxy.ReadAvailable();
        }
        proxy.Close(reset);
        PumpUntil([&] { return out.closed > 0; }, "the proxy's close never arrived");

        ORV_FUZZ_CHECK(out.connected <= 1);
        // A reset may throw away what the proxy sent last.
        if (out.connected == 1 && out.connectError == 0)
            ORV_FUZZ_CHECK(reset ? sent.find(out.delivered) != std::string::npos : sent.ends_with(out.delivered));
        else
            ORV_FUZZ_CHECK(out.delivered.empty());
    }
    PumpIdle();
    ORV_FUZZ_CHECK(out.closed == 1);
    ORV_FUZZ_CHECK(out.afterClose == 0);
    return 0;
}
