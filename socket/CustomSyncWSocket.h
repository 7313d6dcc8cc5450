#pragma once
// Runs an action and then pumps events until a flag is set.
#include "socket/CustomLineWSocket.h"

#include <functional>

namespace orv {

class TCustomSyncWSocket : public TCustomLineWSocket {
public:
    using TCustomLineWSocket::TCustomLineWSocket;

    // 0 when the flag was set, 12001 on timeout or when the application is
    // terminating.
    virtual int RunAndWait(const std::function<void()>& proc, bool& doneFlag);
    virtual int WaitForFlag(bool& doneFlag);
};

} // namespace orv
