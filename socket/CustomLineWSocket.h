#pragma once
// Line mode: with LineMode on, received bytes are collected and
// OnDataAvailable is raised once per complete line ending in LineEnd; the
// handler reads that line (and only that line) with ReceiveText or Receive.
// The layer can echo what it receives, apply backspace/tab editing for
// terminal-like peers, and protects itself against a peer that never sends
// a line end through LineLimit and OnLineLimitExceeded.
#include "socket/CustomSocksWSocket.h"

#include <string>

namespace orv {

using TLineLimitEvent = Event<TCustomWSocket*, int, bool&>; // Sender, RcvdLength, ClearData

class TCustomLineWSocket : public TCustomSocksWSocket {
public:
    explicit TCustomLineWSocket(TComponent* owner = nullptr);
    ~TCustomLineWSocket() override;

    bool LineMode() const { return FLineMode; }
    virtual void SetLineMode(bool value);
    const std::string& LineEnd() const { return FLineEnd; }
    void SetLineEnd(const std::string& value) { FLineEnd = value; }
    int LineLimit() const { return FLineLimit; }
    void SetLineLimit(int value) { FLineLimit = value; }
    bool LineEcho() const { return FLineEcho; }
    void SetLineEcho(bool value) { FLineEcho = value; }
    bool LineEdit() const { return FLineEdit; }
    void SetLineEdit(bool value) { FLineEdit = value; }
    int WaitTimeout() const { return FWaitTimeout; }
    void SetWaitTimeout(int milliseconds) { FWaitTimeout = milliseconds; }

    TLineLimitEvent OnLineLimitExceeded;

    int RcvdCount() override;

protected:
    virtual void FireLineLimitExceeded(int rcvdLength, bool& clearData);
    virtual void ApplyLineEditing(int& count);

    void HandleNotification(const platform::Message& msg) override;
    bool FireDataAvailable(std::uint16_t error) override;
    void FireSessionClosed(std::uint16_t error) override;
    int RawReceive(void* buffer, int size, int flags) override;

    std::string FLineEnd = "\r\n";
    bool FLineMode = false;
    int FLineLimit = 65536;
    bool ClearRequested = false;
    bool FLineEcho = false;
    bool FLineEdit = false;
    int FWaitTimeout = 0;
    std::uint64_t WaitDeadline = 0;
    // The receive buffer and its bookkeeping are the implementation's own;
    // see CustomLineWSocket.cpp.
};

} // namespace orv
