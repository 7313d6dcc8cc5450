#pragma once
// Helpers of the SOCKS client tests: an event log that turns every event of
// a socket into a string, so that tests compare whole sequences, and the
// expected fragments of those sequences.
#include "platform/Exceptions.h"
#include "socket/CustomSocksWSocket.h"
#include "support/LoopDriver.h"
#include "support/Net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace orv::test {

// A byte string from a list of byte values, for readable requests and replies.
inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// The state's name without its prefix, in lower case: "wsClosed" -> "closed".
inline std::string stateName(TSocketState state)
{
    std::string name = SocketStateName(state) + 2;
    name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
}

inline std::string authStateName(TSocksAuthState state)
{
    switch (state) {
    case socksAuthStart: return "start";
    case socksAuthSuccess: return "success";
    case socksAuthFailure: return "failure";
    case socksAuthNotRequired: return "notRequired";
    }
    return "?";
}

// Records the events of one socket in the order they are raised.  Each
// OnDataAvailable reads once with ReceiveText (one line in line mode) and
// records the bytes it got; a call that finds nothing to read is not
// recorded, unless it comes for a closed socket, which it never should.
class SocksEventLog {
public:
    explicit SocksEventLog(TCustomSocksWSocket& socket) : socket_(socket)
    {
        socket.OnChangeState = [this](TCustomWSocket*, TSocketState, TSocketState to) {
            events.push_back("state:" + stateName(to));
        };
        socket.OnSocksConnected = [this](TCustomWSocket*, std::uint16_t e) {
            events.push_back("socksConnected(" + std::to_string(e) + ")");
        };
        socket.OnSocksAuthState = [this](TCustomWSocket*, TSocksAuthState s) {
            events.push_back("auth:" + authStateName(s));
        };
        socket.OnSocksError = [this](TCustomWSocket*, int e, const std::string& msg) {
            events.push_back("socksError(" + std::to_string(e) + "," + msg + ")");
        };
        socket.OnSessionConnected = [this](TCustomWSocket*, std::uint16_t e) {
            events.push_back("sessionConnected(" + std::to_string(e) + ")");
            if (onConnected)
                onConnected(e);
        };
        socket.OnSessionClosed = [this](TCustomWSocket*, std::uint16_t e) {
            events.push_back("sessionClosed(" + std::to_string(e) + ")");
        };
        socket.OnDataAvailable = [this](TCustomWSocket*, std::uint16_t) {
            if (socket_.State() == wsClosed) {
                events.push_back("dataAvailable:whileClosed");
                return;
            }
            if (onDataAvailable)
                onDataAvailable();
            const std::string chunk = socket_.ReceiveText();
            if (chunk.empty())
                return;
            events.push_back("data:" + chunk);
            received += chunk;
            if (onData)
                onData(chunk);
        };
        socket.OnBgException = [this](TCustomWSocket*, const std::exception& e, bool&) {
            events.push_back(std::string("bgException:") + e.what());
        };
    }
    SocksEventLog(const SocksEventLog&) = delete;
    SocksEventLog& operator=(const SocksEventLog&) = delete;

    bool contains(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    // Pumps until the event was raised.
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = defaultWait)
    {
        return pumpUntil([&] { return contains(event); }, timeout);
    }

    // Pumps until the session closed, then a little longer so that a stray
    // late event would still show up in the sequence.
    bool waitForClose(std::chrono::milliseconds timeout = defaultWait)
    {
        const bool closed = pumpUntil(
            [&] {
                return socket_.State() == wsClosed
                    && std::any_of(events.begin(), events.end(),
                                   [](const std::string& e) { return e.starts_with("sessionClosed("); });
            },
            timeout);
        pumpFor(std::chrono::milliseconds(30));
        return closed;
    }

    std::vector<std::string> events;
    std::string received;
    // Optional reactions of a test.
    std::function<void(std::uint16_t)> onConnected;
    std::function<void()> onDataAvailable; // before the read
    std::function<void(const std::string&)> onData;

private:
    TCustomSocksWSocket& socket_;
};

// The events of a connection to the proxy up to OnSocksConnected.
inline std::vector<std::string> proxyReached(std::uint16_t error = 0)
{
    return {"state:opened", "state:connecting", "state:connected", "socksConnected(" + std::to_string(error) + ")"};
}

// The events of a failed negotiation.
inline std::vector<std::string> socksFailed(int code, const std::string& text)
{
    const std::string c = std::to_string(code);
    return {"socksError(" + c + "," + text + ")", "sessionConnected(" + c + ")", "state:closed", "sessionClosed(" + c + ")"};
}

// The events of a proxy that hung up before its reply was whole.
inline std::vector<std::string> proxyHungUp()
{
    return socksFailed(20014, "socks server closed the connection");
}

inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The message of the ESocketException that action throws, or a marker when
// it throws none.
inline std::string refusalOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ESocketException& e) {
        return e.what();
    }
    return "<no exception>";
}

// Points the socket at a destination through the proxy on 127.0.0.1:proxyPort.
inline void aimThruProxy(TCustomSocksWSocket& socket, std::uint16_t proxyPort, const std::string& level,
                         const std::string& addr, const std::string& port)
{
    socket.SetAddr(addr);
    socket.SetPort(port);
    socket.SetSocksLevel(level);
    socket.SetSocksServer("127.0.0.1");
    socket.SetSocksPort(std::to_string(proxyPort));
}

// The SOCKS 5 success reply with the bound address 127.0.0.1:4660.
inline std::string socks5Granted()
{
    return bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34});
}

inline std::string socks4Granted()
{
    return bytes({0, 90, 0, 0, 0, 0, 0, 0});
}

} // namespace orv::test
