#pragma once
// Events are callbacks that may be left unassigned; firing an unassigned
// event does nothing.
#include <functional>
#include <utility>

namespace orv {

template <class... Args>
using Event = std::function<void(Args...)>;

// The handler runs from a copy: a handler may assign a new handler to the
// very event that is running it, which would otherwise destroy the running
// callable under its own feet.
template <class F, class... Args>
void Fire(const F& event, Args&&... args)
{
    if (!event)
        return;
    const F running = event;
    running(std::forward<Args>(args)...);
}

} // namespace orv
