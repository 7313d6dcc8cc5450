#pragma once
// Runs an action and then pumps events until a flag is set.
#include "socket/CustomLineWSocket.h"

#include <functional>

namespace orv {

class TCustomSyncWSocket : public TCustomLineWSocket {
public:
    using TCustomLineWSocket::TCustomLineWSocket;

    // Result of a wait that ended without the flag being set.
    static constexpr int WaitFailed = 12001;

    // 0 when the flag was set, WaitFailed on timeout (WaitTimeout
    // milliseconds, 0 meaning no limit), when the application is terminating
    // or when a handler destroyed the socket.  Between two looks at the flag
    // the wait sleeps in the event loop until something happens.
    virtual int RunAndWait(const std::function<void()>& proc, bool& doneFlag);
    virtual int WaitForFlag(bool& doneFlag);
};

} // namespace orv
