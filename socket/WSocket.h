#pragma once
// The socket class that users instantiate: the whole chain (core, SOCKS
// client, line mode, synchronous wait) with nothing added.
#include "socket/CustomSyncWSocket.h"

namespace orv {

class TWSocket : public TCustomSyncWSocket {
public:
    using TCustomSyncWSocket::TCustomSyncWSocket;
};

} // namespace orv
