#pragma once
// A private notification, the unit of work queued on a thread's event loop.
#include <cstdint>
#include <memory>

namespace orv::platform {

// First number free for private notifications; each subsystem numbers its own
// notifications from here.
constexpr unsigned msgUser = 0x0400;

struct Message {
    unsigned id = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    // Extra data travelling with the notification (for example the host entry
    // of a completed look-up).  Shared so that copies stay cheap.
    std::shared_ptr<const void> payload;
};

// Socket-event and look-up notifications pack an event (or a buffer length)
// in the low 16 bits of lParam and a Windows Sockets error number in the high
// 16 bits.
constexpr std::intptr_t makeSelectReply(unsigned event, unsigned error)
{
    return static_cast<std::intptr_t>((event & 0xFFFFu) | ((error & 0xFFFFu) << 16));
}
constexpr unsigned selectEvent(const Message& m) { return static_cast<unsigned>(m.lParam) & 0xFFFFu; }
constexpr unsigned selectError(const Message& m) { return (static_cast<unsigned>(m.lParam) >> 16) & 0xFFFFu; }

} // namespace orv::platform
