#pragma once
// Line mode: with LineMode on, received bytes are collected and
// OnDataAvailable is raised once per complete line ending in LineEnd; the
// handler reads that line (and only that line) with ReceiveText or Receive.
// The layer can echo what it receives, apply backspace/tab editing for
// terminal-like peers, and protects itself against a peer that never sends
// a line end through LineLimit and OnLineLimitExceeded.
//
// Handlers are called once per line, and again while part of it is unread.
// A handler that reads nothing of its line ends the delivery; the line is
// offered again with the next read.  A line whose handler throws is dropped,
// so that it cannot block the lines behind it.  A handler that runs the
// event loop before reading its line gets no other line meanwhile; one that
// closes the socket sees only the bytes after its line offered at close,
// complete lines one by one and the rest as a last line without line end.
//
// Delivered lines are consumed by advancing the start of the held bytes
// instead of moving the rest of the buffer forward, and the buffer is
// compacted once per read, so the cost stays linear in the bytes received
// however many lines one read brings.
#include "socket/CustomSocksWSocket.h"
#include "socket/LentLine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
    void SetLineEnd(const std::string& value);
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
    std::string ReceiveText() override;
    // As `text = ReceiveText()`, but the line on offer is copied into the
    // caller's string, whose capacity is reused: a reader that keeps one
    // string for all its lines allocates nothing per line.
    void ReceiveTextInto(std::string& text);
    // For a data-available handler that has read the line on offer: the
    // next whole line already held is taken as if it had been offered and
    // read, so that a reader of many short lines need not return through
    // the delivery for each.  False, taking nothing, when line mode is off,
    // a line is still on offer or no whole line is held; the delivery then
    // goes on as usual with what is left.
    bool TakeHeldLine(std::string& text);
    // As ReceiveTextInto and TakeHeldLine, but the line is lent rather than
    // copied: it stays where it is in the receive buffer until `line` is
    // returned or lends another line (see LentLine.h).  The lent line is
    // consumed exactly as a copied one would be.
    void LendLine(TLentLine& line);
    bool LendHeldLine(TLentLine& line);

protected:
    virtual void FireLineLimitExceeded(int rcvdLength, bool& clearData);
    // Applies backspace and tab editing to the count bytes received after
    // the BufferedCount held ones; may lower BufferedCount and change count
    // so that the line-end search starts at the lowest edited position.  The
    // echo it produces is collected in EchoBytes and sent by the caller once
    // the buffer is consistent again.
    virtual void ApplyLineEditing(int& count);

    void HandleNotification(const platform::Message& msg) override;
    bool FireDataAvailable(std::uint16_t error) override;
    void FireSessionClosed(std::uint16_t error) override;
    int RawReceive(void* buffer, int size, int flags) override;

    // The receive buffer: BufferedCount bytes starting at LineHead, followed
    // by a zero byte.  Allocated on the first delivery in line mode and
    // released when the session closes; shared with the lines lent from it.
    detail::LineStorage* BufferStorage = nullptr;
    std::size_t LineBufferCapacity = 0;
    // Null while there is no buffer, as a plain owning pointer would be.
    char* LineBuffer() const { return BufferStorage ? BufferStorage->Bytes.get() : nullptr; }
    std::size_t LineHead = 0;
    std::size_t BufferedCount = 0;
    // Unread bytes of the line offered to the handler, line end included;
    // 0 when no line is offered.
    std::size_t PendingLineLength = 0;
    std::string FLineEnd = "\r\n";
    bool FLineMode = false;
    int FLineLimit = 65536;
    bool ClearRequested = false;
    bool FLineEcho = false;
    bool FLineEdit = false;
    int FWaitTimeout = 0;
    std::uint64_t WaitDeadline = 0;
    // What the last read asked to send back to the peer (LineEcho).
    std::string EchoBytes;

private:
    // What a delivery remembers, so that it can tell after every handler
    // whether the socket was destroyed or a handler closed the session under
    // it, releasing the buffer.
    class DeliveryToken {
    public:
        explicit DeliveryToken(const TCustomLineWSocket& socket)
            : session_(socket.CurrentSession()), socket_(&socket), buffer_(socket.BufferGeneration)
        {
        }
        bool Alive() const { return session_.Alive(); }
        bool Interrupted() const { return !session_.Alive() || socket_->BufferGeneration != buffer_; }

    private:
        SessionToken session_;
        const TCustomLineWSocket* socket_;
        std::uint64_t buffer_;
    };

    bool ReadAndDeliver(const DeliveryToken& delivery);
    int ReadIntoLineBuffer(int wanted);
    void AcceptReceivedBytes(int count);
    void EnsureCapacity(std::size_t bytes);
    void CompactLineBuffer();
    // Before the socket writes into storage that a lent line still holds,
    // it moves the bytes it holds to storage of its own.
    void OwnLineStorage();
    void ReplaceLineStorage(std::size_t capacity);
    // The pending line, which is then consumed: its count, or 0 when there
    // is none to hand out.
    std::size_t TakeHeldLineLength();
    void TerminateHeldBytes();
    static constexpr std::size_t noLineEnd = static_cast<std::size_t>(-1);
    std::size_t SearchLineEnd();
    std::size_t SearchLongLineEnd();
    void DeliverLines(const DeliveryToken& delivery);
    bool OfferPendingLine(const DeliveryToken& delivery);
    bool FireLineAvailable(const DeliveryToken& delivery);
    std::string TakePendingText();
    void CheckLineLimit(const DeliveryToken& delivery);
    void DeliverLastLines();
    void ReleaseLineBuffer();
    void RescanLineBuffer();
    void DropFront(std::size_t count);
    void HandOutLine(std::string& text, std::size_t count);
    void LendOutLine(TLentLine& line, std::size_t count);
    void ConsumeHandedOut(std::size_t count);
    int TakeBuffered(void* buffer, int size, std::size_t available);

    // Bytes from LineHead known to hold no start of LineEnd, so that the
    // next search resumes where the last one gave up.
    std::size_t ScannedCount = 0;
    // Bytes handed out or dropped since construction; a rescan pass that
    // does not change it made no progress.
    std::uint64_t ConsumedBytes = 0;
    // Changes whenever the buffer is released, which tells a delivery that a
    // handler closed the session under it.
    std::uint64_t BufferGeneration = 0;
    // Set while the delivery reads from the network into the buffer, so that
    // the read bypasses the bytes already held.
    bool FillingLineBuffer = false;
};

} // namespace orv
