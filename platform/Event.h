#pragma once
// Events are callbacks that may be left unassigned; firing an unassigned
// event does nothing.
#include <functional>
#include <utility>

namespace orv {

template <class... Args>
using Event = std::function<void(Args...)>;

template <class F, class... Args>
void Fire(const F& event, Args&&... args)
{
    if (event)
        event(std::forward<Args>(args)...);
}

} // namespace orv
