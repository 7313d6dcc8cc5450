#pragma once
// The function tables of the control's instances, and the calls by
// member id that run through them.
#include "control/ORVChatProject_TLB.h"

namespace orv {

extern const IORVChatVtbl ORVChatVtbl;
extern const IOrvControlVtbl ORVChatControlVtbl;

OrvHResult ORVChatGetIDsOfNames(IORVChat* self, const char* name, int32_t* dispid);
OrvHResult ORVChatInvoke(IORVChat* self, int32_t dispid, uint16_t flags, OrvVariant* args, uint32_t argCount,
                         OrvVariant* result);

} // namespace orv
