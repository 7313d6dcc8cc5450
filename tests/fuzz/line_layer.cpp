// The line layer over a real loopback connection: the peer's bytes arrive
// in chunks the input decides, with its own LineEnd, LineEdit, LineEcho and
// LineLimit, and a handler that reads its lines whole, in pieces or only
// when offered a second time.  Without editing, and unless a line-limit
// handler cleared the buffer, the delivered text put together is exactly
// what the peer sent, and a whole line holds its line end only at its end.
#include "socket/WSocket.h"

#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>

using namespace orv::fuzz;

namespace {

enum class Reading { Whole, Pieces, SecondOffer };

struct Settings {
    std::string lineEnd;
    bool edit = false;
    bool echo = false;
    int limit = 0;
    bool clearAtLimit = false;
    Reading reading = Reading::Whole;
    int pieceSize = 1;
};

std::string Escaped(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        }
    }
    return out;
}

Settings TakeSettings(FuzzedDataProvider& input)
{
    Settings s;
    s.lineEnd = input.ConsumeRandomLengthString(4);
    s.edit = input.ConsumeBool();
    s.echo = input.ConsumeBool();
    s.limit = input.ConsumeBool() ? input.ConsumeIntegralInRange(-1, 300) : 65536;
    s.clearAtLimit = input.ConsumeBool();
    s.reading = static_cast<Reading>(input.ConsumeIntegralInRange(0, 2));
    s.pieceSize = input.ConsumeIntegralInRange(1, 16);
    return s;
}

class LineReader {
public:
    LineReader(orv::TWSocket& socket, const Settings& settings) : socket_(socket), settings_(settings)
    {
        socket.OnDataAvailable = [this](orv::TCustomWSocket*, std::uint16_t) { Read(); };
        socket.OnLineLimitExceeded = [this](orv::TCustomWSocket*, int, bool& clear) {
            clear = settings_.clearAtLimit;
            cleared_ = cleared_ || clear;
        };
    }

    std::string delivered;
    bool closing = false;
    bool Cleared() const { return cleared_; }

private:
    void Read()
    {
        switch (settings_.reading) {
        case Reading::Whole:
            ReadWhole();
            break;
        case Reading::Pieces: {
            char piece[16];
            const int got = socket_.Receive(piece, settings_.pieceSize);
            if (got > 0)
                delivered.append(piece, static_cast<std::size_t>(got));
            break;
        }
        case Reading::SecondOffer:
            // Before the close a line may wait for the next read; at the
            // close it must be read, as nothing comes after.  Without a line
            // end the socket is in raw mode, where bytes left unread get no
            // further notification, as on the platform this mirrors.
            skipped_ = !skipped_ && !closing && !settings_.lineEnd.empty();
            if (!skipped_)
                ReadWhole();
            break;
        }
    }

    void ReadWhole()
    {
        const std::string line = socket_.ReceiveText();
        const std::string& end = settings_.lineEnd;
        if (!settings_.edit && !end.empty() && settings_.limit > 0 && !cleared_) {
            const auto at = line.find(end);
            ORV_FUZZ_CHECK(at == std::string::npos || at + end.size() == line.size());
        }
        delivered += line;
    }

    orv::TWSocket& socket_;
    const Settings& settings_;
    bool cleared_ = false;
    bool skipped_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static LoopbackListener listener;
    FuzzedDataProvider input(data, size);
    const Settings settings = TakeSettings(input);

    RefuseHostLookups();
    orv::TWSocket socket;
    bool connected = false, closed = false;
    socket.OnSessionConnected = [&](orv::TCustomWSocket*, std::uint16_t error) { connected = error == 0; };
    socket.OnSessionClosed = [&](orv::TCustomWSocket*, std::uint16_t) { closed = true; };
    LineReader reader(socket, settings);
    socket.SetLineMode(true);
    socket.SetLineEnd(settings.lineEnd);
    socket.SetLineEdit(settings.edit);
    socket.SetLineEcho(settings.echo);
    socket.SetLineLimit(settings.limit);
    socket.SetProto("tcp");
    socket.SetAddr("127.0.0.1");
    socket.SetPort(listener.PortText());
    socket.Connect();
    PeerSocket peer = listener.Accept();
    PumpUntil([&] { return connected; }, "socket never connected");

    std::string sent;
    while (input.remaining_bytes() > 0) {
        const std::string chunk = input.ConsumeRandomLengthString(512);
        peer.Write(chunk);
        sent += chunk;
        PumpIdle();
        peer.ReadAvailable();
    }
    reader.closing = true;
    peer.Close();
    PumpUntil([&] { return closed; }, "the peer's close never arrived");

    if (!settings.edit && !reader.Cleared() && reader.delivered != sent)
        Fail("delivered text differs from what the peer sent: line end " + Escaped(settings.lineEnd) + ", limit " +
             std::to_string(settings.limit) + ", reading " + std::to_string(int(settings.reading)) + ", echo " +
             std::to_string(settings.echo) + "\n sent      " + Escaped(sent) + "\n delivered " +
             Escaped(reader.delivered));
    return 0;
}
