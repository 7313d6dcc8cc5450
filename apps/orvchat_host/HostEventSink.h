#pragma once
// The host's IORVChatEvents object: the control calls it, and it hands
// each event on to the window as its name.  It lives as long as the window
// that owns it; its reference count only keeps the protocol honest.
#include "control/ORVChatProject_TLB.h"

#include <cstdint>
#include <functional>

namespace orv::host {

class THostEventSink : public IORVChatEvents {
public:
    THostEventSink();

    IOrvUnknown* AsUnknown() { return reinterpret_cast<IOrvUnknown*>(static_cast<IORVChatEvents*>(this)); }

    std::function<void(const char* name)> OnEvent;
    std::function<void()> OnPaint;

private:
    static THostEventSink& Self(IORVChatEvents* events) { return *static_cast<THostEventSink*>(events); }
    void Report(const char* name) const;

    std::uint32_t FRefs = 1;
    static const IORVChatEventsVtbl Table;
};

} // namespace orv::host
