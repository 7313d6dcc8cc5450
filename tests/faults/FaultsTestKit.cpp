/*
 * Records a line-mode socket's events as text and runs one greeting session against a scripted
 * server. SocketRecord installs the socket's handlers in its constructor and clears them in its
 * destructor. RunSession ties the pieces together: the server is started, the record greets on
 * connect, the loop is pumped until both lines arrive or the session ends, and the client then
 * closes. Afterwards the server's thread is joined.
 */
#include "FaultsTestKit.h"

namespace orv::test {

SocketRecord::SocketRecord(TWSocket& socket) : socket_(socket)
{
    socket.OnChangeState = [this](TCustomWSocket*, TSocketState from, TSocketState to) {
        events.push_back(std::string("state:") + SocketStateName(from) + ">" + SocketStateName(to));
    };
    socket.OnSessionConnected = [this](TCustomWSocket*, std::uint16_t error) {
        events.push_back("connected(" + std::to_string(error) + ")");
        // Greets only after a successful connect; a failed connect is still recorded but sends
        // nothing.
        if (error == 0 && onConnected)
            onConnected();
    };
    socket.OnSessionClosed = [this](TCustomWSocket*, std::uint16_t error) {
        events.push_back("closed(" + std::to_string(error) + ")");
        ++closes_;
    };
    socket.OnError = [this](TCustomWSocket* sender) {
        events.push_back("error(" + std::to_string(sender->LastError()) + ")");
    };
    socket.OnDataAvailable = [this](TCustomWSocket* sender, std::uint16_t) {
        const std::string line = sender->ReceiveText();
        if (line.empty())
            return;
        ++lines_;
        events.push_back("line:" + line);
        if (onLine)
            onLine(line);
    };
    socket.OnBgException = [this](TCustomWSocket*, const std::exception& e, bool&) {
        events.push_back(std::string("bgException:") + e.what());
    };
    socket.OnSocksConnected = [this](TCustomWSocket*, std::uint16_t error) {
        events.push_back("socksConnected(" + std::to_string(error) + ")");
    };
    socket.OnSocksError = [this](TCustomWSocket*, int error, const std::string& text) {
        events.push_back("socksError(" + std::to_string(error) + "," + text + ")");
    };
    socket.OnSocksAuthState = [this](TCustomWSocket*, TSocksAuthState state) {
        events.push_back("auth:" + std::to_string(static_cast<int>(state)));
    };
}

SocketRecord::~SocketRecord()
{
    // The handlers capture this. In RunSession the socket outlives the record and is used again,
    // so left in place they would call into a destroyed record.
    socket_.OnChangeState = nullptr;
    socket_.OnSessionConnected = nullptr;
    socket_.OnSessionClosed = nullptr;
    socket_.OnError = nullptr;
    socket_.OnDataAvailable = nullptr;
    socket_.OnBgException = nullptr;
    socket_.OnSocksConnected = nullptr;
    socket_.OnSocksError = nullptr;
    socket_.OnSocksAuthState = nullptr;
}

bool SocketRecord::Closed() const
{
    // closes_ counts reported session-closed events; the state check also requires that the socket
    // really is back in wsClosed.
    return closes_ > 0 && socket_.State() == wsClosed;
}

bool SocketRecord::WaitForClose()
{
    const bool closed = pumpUntil([&] { return Closed(); });
    pumpFor(std::chrono::milliseconds(30));
    return closed;
}

void UseLines(TWSocket& socket)
{
    socket.SetLineMode(true);
    socket.SetLineEnd("\n");
}

Events Joined(std::initializer_list<Events> parts)
{
    Events all;
    for (const Events& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

LineServer::LineServer()
    : peer_([this](PeerConnection& c) {
          // Set on the server's thread as soon as a connection arrives, so Finish knows whether
          // there is a session to join.
          began_ = true;
          const std::string greeted = c.readUntil(greeting, 2s);
          // Lines are sent only for the whole greeting, so a client that was cut off gets none.
          if (greeted == greeting)
              c.write(serverLines);
          const std::string rest = c.readUntilClose(2s);
          // Received reads this from the test's thread while the peer writes it from its own.
          const std::lock_guard lock(mutex_);
          received_ = greeted + rest;
      })
{
}

bool LineServer::Finish()
{
    return !began_ || peer_.join(3s);
}

std::string LineServer::Received()
{
    const std::lock_guard lock(mutex_);
    return received_;
}

Outcome RunSession(TWSocket& socket, const std::function<void(TWSocket&, std::uint16_t)>& aim)
{
    LineServer server;
    SocketRecord record(socket);
    record.onConnected = [&] { socket.SendText(greeting); };
    UseLines(socket);
    aim(socket, server.Port());
    socket.Connect();
    pumpUntil([&] { return record.Closed() || record.Lines() == 2; });
    // A client that got both lines closes itself, which yields the "state:wsConnected>wsClosed"
    // and "closed(0)" of linesThenClose.
    if (!record.Closed())
        socket.Close();
    Outcome outcome;
    outcome.closed = record.WaitForClose();
    // Joined only after the client has closed, so the server's read until close can end.
    EXPECT_TRUE(server.Finish());
    outcome.events = record.events;
    outcome.serverGot = server.Received();
    return outcome;
}

std::string Shown(const Events& events)
{
    std::string text;
    for (const std::string& event : events) {
        // Example: {"a", "b\n"} is shown as "a | b\n", with the line feed written as backslash and
        // n.
        text += text.empty() ? "" : " | ";
        for (char c : event)
            text += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return text;
}

} // namespace orv::test
