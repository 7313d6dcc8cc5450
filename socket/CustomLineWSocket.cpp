#include "socket/CustomLineWSocket.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

namespace orv {

namespace {

// A read notification that reports nothing readable still reads this much,
// because the platform may report 0 while bytes are on their way.
constexpr int defaultReadSize = 255;
// The largest piece read at once.  A quarter of a megabyte is still in the
// core's cache when its lines are handled, together with what the handlers
// work on (a large channel's member table); after a megabyte, the first
// lines have to come back from further out, and the handlers' data with
// them.  The four times as many reads cost a long burst of short lines
// some 5 to 9 percent more than a megabyte did, which it can afford better
// than a large channel can afford the cold lines.
constexpr int maxReadSize = 256 * 1024;
// A read larger than this means the peer is sending a burst: the buffer then
// grows at once to hold a full read after a generous partial line.
constexpr int burstReadSize = 64 * 1024;
constexpr std::size_t burstCapacity = maxReadSize + maxReadSize / 4 + 1;
constexpr int tabWidth = 8;
constexpr char backspace = 8;
constexpr char tab = 9;

int clampToInt(std::size_t value)
{
    return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

// Restores a flag when the scope ends, also when an exception leaves it.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

} // namespace

TCustomLineWSocket::TCustomLineWSocket(TComponent* owner)
    : TCustomSocksWSocket(owner)
{
}

TCustomLineWSocket::~TCustomLineWSocket()
{
    detail::LetGo(BufferStorage);
}

void TCustomLineWSocket::SetLineMode(bool value)
{
    if (value == FLineMode)
        return;
    FLineMode = value;
    // Bytes already held would otherwise wait for the next read notification,
    // which may never come if the peer has nothing more to say.
    if (FNotifier && (BufferedCount > 0 || PendingLineLength > 0)) {
        platform::Message rescan;
        rescan.id = msgLineRescan;
        FNotifier->post(rescan);
    }
}

void TCustomLineWSocket::SetLineEnd(const std::string& value)
{
    FLineEnd = value;
    ScannedCount = 0;
}

int TCustomLineWSocket::RcvdCount()
{
    if (FLineMode)
        return clampToInt(PendingLineLength);
    return TCustomSocksWSocket::RcvdCount();
}

std::string TCustomLineWSocket::ReceiveText()
{
    if (!FLineMode || PendingLineLength == 0 || FillingLineBuffer)
        return TCustomSocksWSocket::ReceiveText();
    return TakePendingText();
}

void TCustomLineWSocket::ReceiveTextInto(std::string& text)
{
    if (!FLineMode || PendingLineLength == 0 || FillingLineBuffer) {
        const std::string raw = TCustomSocksWSocket::ReceiveText();
        text.assign(raw.data(), raw.size());
        return;
    }
    HandOutLine(text, std::min<std::size_t>(PendingLineLength, INT_MAX));
}

// The first `count` held bytes, the whole line on offer, go to `text`.  The
// bookkeeping is DropFront's for a count known to cover the pending line
// and to be held, which spares it the clamps a general count needs.
inline void TCustomLineWSocket::HandOutLine(std::string& text, std::size_t count)
{
    text.clear();
    text.append(LineBuffer() + LineHead, count);
    ConsumeHandedOut(count);
}

// As HandOutLine, with the line lent instead of copied.
inline void TCustomLineWSocket::LendOutLine(TLentLine& line, std::size_t count)
{
    line.Lend(BufferStorage, std::string_view(LineBuffer() + LineHead, count));
    ConsumeHandedOut(count);
}

inline void TCustomLineWSocket::ConsumeHandedOut(std::size_t count)
{
    LineHead += count;
    BufferedCount -= count;
    PendingLineLength -= count;
    ScannedCount = 0;
    ConsumedBytes += count;
    if (BufferedCount == 0)
        LineHead = 0;
    CountReceived(static_cast<int>(count));
}

// The line on offer is handed out straight from the buffer, which spares the
// general path its zero-filled staging string and its detour through
// Receive; the bookkeeping is the same.  Kept apart from ReceiveText so that
// the text is built in place of the result instead of being moved there.
std::string TCustomLineWSocket::TakePendingText()
{
    const std::size_t count = std::min<std::size_t>(PendingLineLength, INT_MAX);
    std::string text(LineBuffer() + LineHead, count);
    DropFront(count);
    CountReceived(static_cast<int>(count));
    return text;
}

void TCustomLineWSocket::FireLineLimitExceeded(int rcvdLength, bool& clearData)
{
    Fire(OnLineLimitExceeded, this, rcvdLength, clearData);
}

void TCustomLineWSocket::HandleNotification(const platform::Message& msg)
{
    if (msg.id != msgLineRescan) {
        TCustomSocksWSocket::HandleNotification(msg);
        return;
    }
    const SessionToken token = CurrentSession();
    if (!token.Alive())
        return;
    try {
        RescanLineBuffer();
    } catch (const std::exception& e) {
        if (token.Alive())
            HandleEscapedException(e);
    }
}

// Runs the delivery again over the held bytes.  A pass that consumes nothing
// (no complete line and nothing new from the network, or nobody reading in
// raw mode) ends the rescan; the bytes then wait for the next read
// notification instead of spinning here.
void TCustomLineWSocket::RescanLineBuffer()
{
    while (BufferedCount > 0) {
        const std::uint64_t consumed = ConsumedBytes;
        const DeliveryToken delivery(*this);
        FireDataAvailable(0);
        if (delivery.Interrupted() || consumed == ConsumedBytes)
            return;
    }
}

bool TCustomLineWSocket::FireDataAvailable(std::uint16_t error)
{
    if (!FLineMode || FLineEnd.empty() || FSocksPhase != socksPhaseData)
        return TCustomSocksWSocket::FireDataAvailable(error);
    const DeliveryToken delivery(*this);
    while (ReadAndDeliver(delivery)) {
    }
    return true;
}

// Reads what the network reports as readable, in pieces of at most
// maxReadSize, so that a peer flooding without line ends cannot make the
// buffer much larger than LineLimit however much the platform buffers.
// Returns true when a full piece was read and the delivery can go on with
// the next one.
bool TCustomLineWSocket::ReadAndDeliver(const DeliveryToken& delivery)
{
    // A failing query reports the error, whose handlers may end the session.
    const int readable = TCustomSocksWSocket::RcvdCount();
    if (readable < 0 || delivery.Interrupted())
        return false;
    const int wanted = readable == 0 ? defaultReadSize : std::min(readable, maxReadSize);
    const int received = ReadIntoLineBuffer(wanted);
    if (delivery.Interrupted())
        return false;
    if (received > 0) {
        AcceptReceivedBytes(received);
        if (delivery.Interrupted())
            return false;
    }
    // A handler further up the stack that pumps events before reading its
    // line must not see that line offered again, nor the next one before it.
    if (PendingLineLength > 0)
        return false;
    DeliverLines(delivery);
    return !delivery.Interrupted() && readable > maxReadSize && received == wanted && FLineMode
        && !FLineEnd.empty();
}

// Reads up to wanted bytes into the buffer after the held ones and returns
// the count read (0 or less when nothing came).  A failed read does not end
// the delivery: lines already held must still be offered, which is what a
// rescan relies on.  Every write into the buffer follows from a read, so
// this is where the socket takes back storage a lent line still holds.
int TCustomLineWSocket::ReadIntoLineBuffer(int wanted)
{
    OwnLineStorage();
    CompactLineBuffer();
    const std::size_t needed = BufferedCount + static_cast<std::size_t>(wanted) + 1;
    // Each fresh page of the area costs a fault on its first touch.  Growing
    // step by step with a burst would touch the pages of every step; growing
    // once to the burst's size lets every later read land in pages already
    // touched.  Pages beyond the largest read are never touched at all.
    if (wanted > burstReadSize && needed > LineBufferCapacity)
        EnsureCapacity(std::max(needed, BufferedCount + burstCapacity));
    else
        EnsureCapacity(needed);
    FlagScope filling(FillingLineBuffer);
    return Receive(LineBuffer() + LineHead + BufferedCount, wanted);
}

void TCustomLineWSocket::AcceptReceivedBytes(int count)
{
    EchoBytes.clear();
    if (FLineEdit)
        ApplyLineEditing(count);
    else if (FLineEcho)
        EchoBytes.assign(LineBuffer() + LineHead + BufferedCount, static_cast<std::size_t>(count));
    BufferedCount += static_cast<std::size_t>(count);
    TerminateHeldBytes();
    if (!EchoBytes.empty()) {
        const std::string echo = std::move(EchoBytes);
        EchoBytes.clear();
        Send(echo.data(), static_cast<int>(echo.size()));
    }
}

// Edits as a terminal would: a backspace removes the last byte of the line
// being typed and a tab fills with spaces up to the next multiple of eight
// columns.  Neither reaches back past a line end already typed (or into a
// line a handler is still reading), so the result does not depend on how the
// input was split into reads.  Nothing is copied unless a backspace or tab
// occurs.
void TCustomLineWSocket::ApplyLineEditing(int& count)
{
    const char* const held = LineBuffer() + LineHead;
    const char* const fresh = held + BufferedCount;
    std::size_t kept = BufferedCount;
    std::string edited;
    bool editing = false;
    std::size_t lineStart = PendingLineLength;
    auto outputAt = [&](std::size_t p) {
        return p < kept ? held[p] : editing ? edited[p - kept] : fresh[p - kept];
    };
    auto endsWithLineEnd = [&](std::size_t length) {
        const std::size_t size = FLineEnd.size();
        if (size == 0 || length < lineStart + size)
            return false;
        for (std::size_t k = 0; k < size; ++k)
            if (outputAt(length - size + k) != FLineEnd[k])
                return false;
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const char c = fresh[i];
        if (c != backspace && c != tab) {
            if (FLineEcho)
                EchoBytes.push_back(c);
            if (editing)
                edited.push_back(c);
            const std::size_t length = editing ? kept + edited.size() : kept + static_cast<std::size_t>(i) + 1;
            if (!FLineEnd.empty() && c == FLineEnd.back() && endsWithLineEnd(length))
                lineStart = length;
            continue;
        }
        if (!editing) {
            edited.assign(fresh, static_cast<std::size_t>(i));
            editing = true;
        }
        if (c == backspace) {
            if (kept + edited.size() <= lineStart)
                continue;
            if (FLineEcho)
                EchoBytes.append("\b \b");
            if (!edited.empty())
                edited.pop_back();
            else
                --kept;
            continue;
        }
        do {
            edited.push_back(' ');
            if (FLineEcho)
                EchoBytes.push_back(' ');
        } while ((kept + edited.size() - lineStart) % tabWidth != 0);
    }
    if (!editing)
        return;
    EnsureCapacity(LineHead + kept + edited.size() + 1);
    std::memcpy(LineBuffer() + LineHead + kept, edited.data(), edited.size());
    // A backspace may have removed old bytes that a line end now straddles.
    const std::size_t overlap = FLineEnd.empty() ? 0 : FLineEnd.size() - 1;
    ScannedCount = std::min(ScannedCount, kept > overlap ? kept - overlap : 0);
    BufferedCount = kept;
    count = static_cast<int>(edited.size());
}

// Runs once per line, so the search and the offer of the common case are
// inlined into it.
void TCustomLineWSocket::DeliverLines(const DeliveryToken& delivery)
{
    while (!delivery.Interrupted() && FLineMode && !FLineEnd.empty()) {
        const std::size_t end = SearchLineEnd();
        if (end == noLineEnd) {
            CheckLineLimit(delivery);
            return;
        }
        PendingLineLength = end + FLineEnd.size();
        ScannedCount = 0;
        if (!OfferPendingLine(delivery))
            return;
    }
}

// Offers the line at the front until its handler has read all of it.
// Returns false when the delivery has to stop: the session closed under it,
// LineMode went off, or the handler left the line unread (it is offered
// again on the next read instead of calling the handler forever).
inline bool TCustomLineWSocket::OfferPendingLine(const DeliveryToken& delivery)
{
    while (FLineMode && PendingLineLength > 0) {
        const std::size_t unread = PendingLineLength;
        const bool handled = FireLineAvailable(delivery);
        if (delivery.Interrupted())
            return false;
        if (!handled) {
            DropFront(PendingLineLength);
            return true;
        }
        if (FLineMode && PendingLineLength == unread) {
            PendingLineLength = 0;
            return false;
        }
    }
    if (PendingLineLength > 0) {
        // LineMode went off mid-line: the unread part and everything after
        // it stay held for raw reads.
        PendingLineLength = 0;
        return false;
    }
    return FLineMode;
}

// Raises OnDataAvailable for the line on offer.  Once the SOCKS negotiation
// is over the SOCKS layer only passes the call on to the core, so a line in
// that phase goes to the core directly.
bool TCustomLineWSocket::FireLineAvailable(const DeliveryToken& delivery)
{
    try {
        if (FSocksPhase == socksPhaseData)
            return TCustomWSocket::FireDataAvailable(0);
        return TCustomSocksWSocket::FireDataAvailable(0);
    } catch (...) {
        // The line that made the handler fail is not offered again:
        // retrying it would block every line behind it.
        if (!delivery.Interrupted())
            DropFront(PendingLineLength);
        throw;
    }
}

void TCustomLineWSocket::CheckLineLimit(const DeliveryToken& delivery)
{
    if (FLineLimit <= 0 || BufferedCount <= static_cast<std::size_t>(FLineLimit))
        return;
    ClearRequested = true;
    try {
        FireLineLimitExceeded(clampToInt(BufferedCount), ClearRequested);
    } catch (...) {
        if (delivery.Alive())
            ClearRequested = false;
        throw;
    }
    if (!delivery.Alive())
        return;
    if (ClearRequested && !delivery.Interrupted())
        DropFront(BufferedCount);
    ClearRequested = false;
}

// Finds the first line end at or after ScannedCount and returns its offset
// from LineHead, or noLineEnd.  The common single-byte line end (IRC's line
// feed) is one memchr, kept inline in the delivery loop.
inline std::size_t TCustomLineWSocket::SearchLineEnd()
{
    if (FLineEnd.size() != 1)
        return SearchLongLineEnd();
    const char* const held = LineBuffer() + LineHead;
    const std::size_t count = BufferedCount;
    const std::size_t from = std::min(ScannedCount, count);
    if (const void* at = std::memchr(held + from, FLineEnd.front(), count - from))
        return static_cast<std::size_t>(static_cast<const char*>(at) - held);
    ScannedCount = count;
    return noLineEnd;
}

inline std::size_t TCustomLineWSocket::TakeHeldLineLength()
{
    if (!FLineMode || FLineEnd.empty() || PendingLineLength != 0 || FillingLineBuffer || BufferedCount == 0)
        return 0;
    const std::size_t end = SearchLineEnd();
    if (end == noLineEnd)
        return 0;
    PendingLineLength = end + FLineEnd.size();
    return std::min<std::size_t>(PendingLineLength, INT_MAX);
}

bool TCustomLineWSocket::TakeHeldLine(std::string& text)
{
    const std::size_t count = TakeHeldLineLength();
    if (count == 0)
        return false;
    HandOutLine(text, count);
    return true;
}

void TCustomLineWSocket::LendLine(TLentLine& line)
{
    if (!FLineMode || PendingLineLength == 0 || FillingLineBuffer) {
        line.Keep(TCustomSocksWSocket::ReceiveText());
        return;
    }
    LendOutLine(line, std::min<std::size_t>(PendingLineLength, INT_MAX));
}

bool TCustomLineWSocket::LendHeldLine(TLentLine& line)
{
    const std::size_t count = TakeHeldLineLength();
    if (count == 0)
        return false;
    LendOutLine(line, count);
    return true;
}

// A longer line end is found by memchr for its first byte and a comparison
// of the rest at each candidate.
std::size_t TCustomLineWSocket::SearchLongLineEnd()
{
    const std::size_t size = FLineEnd.size();
    if (BufferedCount >= size) {
        const char* const held = LineBuffer() + LineHead;
        const char* const last = held + (BufferedCount - size);
        for (const char* at = held + std::min(ScannedCount, BufferedCount); at <= last; ++at) {
            at = static_cast<const char*>(std::memchr(at, FLineEnd[0], static_cast<std::size_t>(last - at) + 1));
            if (!at)
                break;
            if (std::memcmp(at + 1, FLineEnd.data() + 1, size - 1) == 0)
                return static_cast<std::size_t>(at - held);
        }
    }
    // A line end may still complete with the next read, so its possible
    // first bytes at the end are searched again then.
    ScannedCount = BufferedCount >= size ? BufferedCount - size + 1 : 0;
    return noLineEnd;
}

void TCustomLineWSocket::FireSessionClosed(std::uint16_t error)
{
    std::exception_ptr failure;
    if (BufferStorage) {
        // A read that was filling the buffer has ended as far as the buffer
        // is concerned; handlers reading the last line must get its bytes.
        FillingLineBuffer = false;
        const SessionToken token = CurrentSession();
        try {
            DeliverLastLines();
        } catch (...) {
            failure = std::current_exception();
        }
        // A last-line handler that destroyed the socket leaves no session
        // whose close could still be reported.
        if (!token.Alive()) {
            if (failure)
                std::rethrow_exception(failure);
            return;
        }
        ReleaseLineBuffer();
    }
    // The session is over whatever a last-line handler did, so its users
    // still learn about it before the handler's exception travels on.
    TCustomSocksWSocket::FireSessionClosed(error);
    if (failure)
        std::rethrow_exception(failure);
}

// Offers what is left at close.  The line a handler is reading while it
// closes the socket has been offered already, so only the bytes after it
// count; complete lines among them are offered one by one and the bytes
// after the last line end form the last line, without a line end.
void TCustomLineWSocket::DeliverLastLines()
{
    DropFront(PendingLineLength);
    if (!FLineMode || ClearRequested)
        return;
    const DeliveryToken delivery(*this);
    while (!delivery.Interrupted() && FLineMode && BufferedCount > 0) {
        const std::size_t end = FLineEnd.empty() ? noLineEnd : SearchLineEnd();
        PendingLineLength = end != noLineEnd ? end + FLineEnd.size() : BufferedCount;
        ScannedCount = 0;
        if (!OfferPendingLine(delivery))
            return;
    }
}

void TCustomLineWSocket::ReleaseLineBuffer()
{
    detail::LetGo(BufferStorage);
    BufferStorage = nullptr;
    LineBufferCapacity = 0;
    LineHead = 0;
    BufferedCount = 0;
    PendingLineLength = 0;
    ScannedCount = 0;
    ++BufferGeneration;
}

int TCustomLineWSocket::RawReceive(void* buffer, int size, int flags)
{
    if (!FillingLineBuffer) {
        if (FLineMode && PendingLineLength > 0)
            return TakeBuffered(buffer, size, PendingLineLength);
        if (!FLineMode && BufferedCount > 0)
            return TakeBuffered(buffer, size, BufferedCount);
    }
    return TCustomSocksWSocket::RawReceive(buffer, size, flags);
}

int TCustomLineWSocket::TakeBuffered(void* buffer, int size, std::size_t available)
{
    const std::size_t count = std::min(available, static_cast<std::size_t>(std::max(size, 0)));
    if (count > 0)
        std::memcpy(buffer, LineBuffer() + LineHead, count);
    DropFront(count);
    return static_cast<int>(count);
}

void TCustomLineWSocket::DropFront(std::size_t count)
{
    count = std::min(count, BufferedCount);
    LineHead += count;
    BufferedCount -= count;
    PendingLineLength -= std::min(PendingLineLength, count);
    ScannedCount -= std::min(ScannedCount, count);
    ConsumedBytes += count;
    if (BufferedCount == 0)
        LineHead = 0;
}

// Moves the held bytes to the front once per read; together with growing by
// half of the capacity this keeps the cost linear in the bytes received.
void TCustomLineWSocket::CompactLineBuffer()
{
    if (LineHead == 0)
        return;
    std::memmove(LineBuffer(), LineBuffer() + LineHead, BufferedCount);
    LineHead = 0;
}

// Makes room for bytes counted from the start of the area; a new area
// receives the held bytes at its front.
void TCustomLineWSocket::EnsureCapacity(std::size_t bytes)
{
    if (bytes <= LineBufferCapacity)
        return;
    ReplaceLineStorage(std::max(bytes, LineBufferCapacity + LineBufferCapacity / 2));
}

// The held bytes move to the front of new storage; the old goes once the
// lines lent from it are back.
void TCustomLineWSocket::ReplaceLineStorage(std::size_t capacity)
{
    auto* const storage = new detail::LineStorage(capacity);
    if (BufferedCount > 0)
        std::memcpy(storage->Bytes.get(), LineBuffer() + LineHead, BufferedCount);
    detail::LetGo(BufferStorage);
    BufferStorage = storage;
    LineBufferCapacity = capacity;
    LineHead = 0;
}

void TCustomLineWSocket::OwnLineStorage()
{
    if (BufferStorage && BufferStorage->Holders > 1)
        ReplaceLineStorage(LineBufferCapacity);
}

void TCustomLineWSocket::TerminateHeldBytes()
{
    LineBuffer()[LineHead + BufferedCount] = 0;
}

} // namespace orv
