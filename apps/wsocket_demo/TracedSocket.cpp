/*
 * Traces a TWSocket. The constructor binds each event handler to a Trace method that writes one
 * line through Note. The Trace methods for connect, incoming session and close then run the
 * matching After* hook with the event's error code. On data events the trace calls Receive itself,
 * reading up to receiveChunk bytes, prints them escaped and hands them to AfterReceived.
 * RaiseError stores the failure text so that TraceError can print it alongside LastError.
 */
#include "TracedSocket.h"

#include "socket/WSocketResolve.h"

#include <array>
#include <cstdio>

namespace orv::demo {

namespace {

// Large enough to show a typical burst in one line, small enough that a big
// transfer still prints in readable pieces.
constexpr int receiveChunk = 4096;

} // namespace

std::string PrintableEscaped(std::string_view bytes)
{
    std::string text = "\"";
    // Using unsigned char keeps bytes of 0x80 and above out of the printable range, so they reach
    // the hex branch.
    for (unsigned char c : bytes) {
        switch (c) {
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        case '\\': text += "\\\\"; break;
        case '"': text += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                text += static_cast<char>(c);
            } else {
                // Five characters hold "\xNN" and its terminator; byte 0x07 becomes \x07, and 0xC3
                // becomes \xC3.
                std::array<char, 5> hex{};
                std::snprintf(hex.data(), hex.size(), "\\x%02X", c);
                text += hex.data();
            }
        }
    }
    return text + "\"";
}

std::string ErrorWithText(int error)
{
    return std::to_string(error) + " (" + WinsockErrorText(error) + ")";
}

TracedSocket::TracedSocket(std::string role, std::ostream& out) : role_(std::move(role)), out_(out)
{
    // Each lambda ignores the sender argument and calls this object's own Trace method.
    OnChangeState = [this](TCustomWSocket*, TSocketState o, TSocketState n) { TraceChangeState(o, n); };
    OnSessionConnected = [this](TCustomWSocket*, std::uint16_t e) { TraceSessionConnected(e); };
    OnSessionAvailable = [this](TCustomWSocket*, std::uint16_t e) { TraceSessionAvailable(e); };
    OnDataAvailable = [this](TCustomWSocket*, std::uint16_t e) { TraceDataAvailable(e); };
    OnDataSent = [this](TCustomWSocket*, std::uint16_t e) { TraceDataSent(e); };
    OnSendData = [this](TCustomWSocket*, int n) { TraceSendData(n); };
    OnSessionClosed = [this](TCustomWSocket*, std::uint16_t e) { TraceSessionClosed(e); };
    OnDnsLookupDone = [this](TCustomWSocket*, std::uint16_t e) { TraceDnsLookupDone(e); };
    OnError = [this](TCustomWSocket*) { TraceError(); };
    OnBgException = [this](TCustomWSocket*, const std::exception& e, bool& canClose) { TraceBgException(e, canClose); };
}

void TracedSocket::Note(std::string_view text)
{
    // Flushed per line so that the trace keeps its order with anything else
    // the process prints, also when the output is piped.
    out_ << role_ << ": " << text << std::endl;
}

void TracedSocket::RaiseError(const std::string& msg)
{
    // The text is stored before the base class runs, so it is set even if the base throws.
    lastFailure_ = msg;
    TWSocket::RaiseError(msg);
}

void TracedSocket::TraceChangeState(TSocketState oldState, TSocketState newState)
{
    Note("OnChangeState " + std::string(SocketStateName(oldState)) + " -> " + std::string(SocketStateName(newState)));
}

void TracedSocket::TraceSessionConnected(std::uint16_t error)
{
    Note("OnSessionConnected error " + ErrorWithText(error));
    // The hook runs after the event's line is printed, so the program's reaction appears below it
    // in the trace.
    Run(AfterSessionConnected, error);
}

void TracedSocket::TraceSessionAvailable(std::uint16_t error)
{
    Note("OnSessionAvailable error " + ErrorWithText(error));
    Run(AfterSessionAvailable, error);
}

void TracedSocket::TraceDataAvailable(std::uint16_t error)
{
    std::array<char, receiveChunk> buffer{};
    // One event reads at most receiveChunk (4096) bytes.
    const int count = Receive(buffer.data(), static_cast<int>(buffer.size()));
    std::string line = "OnDataAvailable error " + ErrorWithText(error) + ", Receive: ";
    // On a failed Receive only LastError is printed; AfterReceived is not called.
    if (count < 0) {
        Note(line + "-1, LastError " + ErrorWithText(LastError()));
        return;
    }
    // A count of 0 marks the end of the stream and does not reach AfterReceived either.
    if (count == 0) {
        Note(line + "0 bytes (end of stream)");
        return;
    }
    const std::string bytes(buffer.data(), static_cast<std::size_t>(count));
    Note(line + std::to_string(count) + " bytes " + PrintableEscaped(bytes));
    // Only a non-empty read reaches the data hook.
    if (AfterReceived)
        AfterReceived(bytes);
}

void TracedSocket::TraceDataSent(std::uint16_t error)
{
    Note("OnDataSent error " + ErrorWithText(error));
}

void TracedSocket::TraceSendData(int bytesSent)
{
    Note("OnSendData " + std::to_string(bytesSent) + " bytes");
}

void TracedSocket::TraceSessionClosed(std::uint16_t error)
{
    Note("OnSessionClosed error " + ErrorWithText(error));
    Run(AfterSessionClosed, error);
}

void TracedSocket::TraceDnsLookupDone(std::uint16_t error)
{
    // DnsResult is printed as the socket reports it, alongside the error.
    Note("OnDnsLookupDone error " + ErrorWithText(error) + ", DnsResult " + DnsResult());
}

void TracedSocket::TraceError()
{
    Note("OnError LastError " + ErrorWithText(LastError()) + ", message " + PrintableEscaped(lastFailure_));
}

void TracedSocket::TraceBgException(const std::exception& e, bool& canClose)
{
    // canClose is only printed and left unchanged, so the socket's own decision stands.
    Note("OnBgException " + PrintableEscaped(e.what()) + ", CanClose " + (canClose ? "true" : "false"));
}

void TracedSocket::Run(const ErrorHook& hook, std::uint16_t error)
{
    // An unset hook is skipped, so each After* hook is optional.
    if (hook)
        hook(error);
}

} // namespace orv::demo
