#pragma once
// Enumerations, notification numbers and event types shared by the socket
// class chain.
#include "platform/Event.h"
#include "platform/Message.h"

#include <cstdint>
#include <exception>

namespace orv {

class TCustomWSocket;

enum TSocketState {
    wsInvalidState,
    wsOpened,
    wsBound,
    wsConnecting,
    wsConnected,
    wsAccepting,
    wsListening,
    wsClosed,
};

// The state's name as written in code ("wsConnected"), for traces and logs.
constexpr const char* SocketStateName(TSocketState state)
{
    switch (state) {
    case wsInvalidState: return "wsInvalidState";
    case wsOpened: return "wsOpened";
    case wsBound: return "wsBound";
    case wsConnecting: return "wsConnecting";
    case wsConnected: return "wsConnected";
    case wsAccepting: return "wsAccepting";
    case wsListening: return "wsListening";
    case wsClosed: return "wsClosed";
    }
    return "(unknown state)";
}

enum TSocketSendFlags { wsSendNormal, wsSendUrgent };

enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };

enum TWSocketOption : unsigned {
    wsoNoReceiveLoop = 1u << 0,
    wsoTcpNoDelay = 1u << 1,
};
using TWSocketOptions = unsigned; // a set of TWSocketOption bits

// The socket's private notifications.
constexpr unsigned msgSocketEvent = platform::msgUser + 1;
constexpr unsigned msgLookupDone = platform::msgUser + 2;
constexpr unsigned msgReverseLookupDone = platform::msgUser + 3;
constexpr unsigned msgCloseRequest = platform::msgUser + 4;
constexpr unsigned msgReleaseRequest = platform::msgUser + 5;
constexpr unsigned msgTestException = platform::msgUser + 6;
constexpr unsigned msgLineRescan = platform::msgUser + 20;

using TSocketHandle = int;
constexpr TSocketHandle INVALID_SOCKET = -1;

using TSessionEvent = Event<TCustomWSocket*, std::uint16_t>;                 // Sender, Error
using TSendDataEvent = Event<TCustomWSocket*, int>;                          // Sender, BytesSent
using TChangeStateEvent = Event<TCustomWSocket*, TSocketState, TSocketState>; // Sender, Old, New
using TNotifyEvent = Event<TCustomWSocket*>;                                 // Sender
using TBgExceptionEvent = Event<TCustomWSocket*, const std::exception&, bool&>; // Sender, E, CanClose

} // namespace orv
