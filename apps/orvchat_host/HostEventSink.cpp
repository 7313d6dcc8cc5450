/*
 * Implements the control's event interface as one static C-style table shared by all sinks. Each
 * entry casts the interface pointer back to its sink and passes the event's name to OnEvent, or
 * calls OnPaint for painting.
 */
#include "HostEventSink.h"

namespace orv::host {

// The base's table pointer is set before anything can call through it.
THostEventSink::THostEventSink() : IORVChatEvents{&Table} {}

void THostEventSink::Report(const char* name) const
{
    if (OnEvent)
        OnEvent(name);
}

const IORVChatEventsVtbl THostEventSink::Table = {
    [](IORVChatEvents* self, const OrvGuid* iid, void** object) -> OrvHResult {
        if (!object)
            return ORV_E_POINTER;
        // Only IOrvUnknown and the events interface are answered; any other iid, or a null one,
        // clears the out pointer and returns ORV_E_NOINTERFACE.
        const bool known = iid && (OrvIsEqualGuid(iid, &IID_IOrvUnknown) || OrvIsEqualGuid(iid, &DIID_IORVChatEvents));
        *object = known ? self : nullptr;
        if (!known)
            return ORV_E_NOINTERFACE;
        // A successful query adds a reference, as AddRef does.
        ++Self(self).FRefs;
        return ORV_S_OK;
    },
    [](IORVChatEvents* self) -> uint32_t { return ++Self(self).FRefs; },
    [](IORVChatEvents* self) -> uint32_t { return --Self(self).FRefs; },
    [](IORVChatEvents* self) { Self(self).Report("OnActivate"); },
    [](IORVChatEvents* self) { Self(self).Report("OnClick"); },
    [](IORVChatEvents* self) { Self(self).Report("OnCreate"); },
    [](IORVChatEvents* self) { Self(self).Report("OnDblClick"); },
    [](IORVChatEvents* self) { Self(self).Report("OnDestroy"); },
    [](IORVChatEvents* self) { Self(self).Report("OnDeactivate"); },
    [](IORVChatEvents* self, int16_t*) { Self(self).Report("OnKeyPress"); },
    [](IORVChatEvents* self) {
        // Painting gets its own hook without a name, so the paint counter is kept apart from the
        // last-event label.
        if (Self(self).OnPaint)
            Self(self).OnPaint();
    },
};

} // namespace orv::host
