#pragma once
// A TWSocket that prints each of its events with its parameters, one line per
// event prefixed by the socket's role, in the order the events occur.  The
// trace reads received bytes itself so that it can show them; what the
// program wants to do on an event goes into the After* hooks, which run once
// the event has been printed.
#include "socket/WSocket.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace orv::demo {

class TracedSocket : public TWSocket {
public:
    using ErrorHook = std::function<void(std::uint16_t error)>;
    using DataHook = std::function<void(const std::string& bytes)>;

    TracedSocket(std::string role, std::ostream& out);

    ErrorHook AfterSessionConnected;
    ErrorHook AfterSessionClosed;
    ErrorHook AfterSessionAvailable;
    DataHook AfterReceived;

    // Prints one line of the trace, for the program's own remarks.
    void Note(std::string_view text);

protected:
    // Keeps the text of the failure so that OnError, which only learns the
    // error number, can print it too.
    void RaiseError(const std::string& msg) override;

private:
    void TraceChangeState(TSocketState oldState, TSocketState newState);
    void TraceSessionConnected(std::uint16_t error);
    void TraceSessionAvailable(std::uint16_t error);
    void TraceDataAvailable(std::uint16_t error);
    void TraceDataSent(std::uint16_t error);
    void TraceSendData(int bytesSent);
    void TraceSessionClosed(std::uint16_t error);
    void TraceDnsLookupDone(std::uint16_t error);
    void TraceError();
    void TraceBgException(const std::exception& e, bool& canClose);

    static void Run(const ErrorHook& hook, std::uint16_t error);

    std::string role_;
    std::ostream& out_;
    std::string lastFailure_;
};

// The bytes as a quoted C-like literal: printable ASCII as is, backslash and
// quote escaped, CR, LF and TAB as \r \n \t, anything else as \xNN.
std::string PrintableEscaped(std::string_view bytes);

// "0 (No Error)", "10061 (Connection refused)".
std::string ErrorWithText(int error);

} // namespace orv::demo
