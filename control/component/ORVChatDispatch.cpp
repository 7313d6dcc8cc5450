// Calls by member id.  Invoke finds the member's row in the type library,
// works out which of its slots the call means, converts the arguments and
// calls that slot of the instance's own table, so that a late-bound call
// behaves exactly as the bound one does.
#include "control/component/ORVChatTables.h"
#include "control/component/VariantConvert.h"
#include "platform/ComBase.h"

#include <cstring>

namespace orv {

namespace {

using com::EComError;
using com::HResult;
using tlb::TMemberInfo;
using tlb::TValueType;

// Which of a member's slots a call reaches: a method's one slot, or a property's get, put or
// put-by-reference slot.
enum class TAccess { Get, Put, PutRef, Method };

// The instance's function table holds five slots ahead of the first member row's slots, so member
// slot numbers start counting at 5.
constexpr int DispatchSlots = 5;

std::string Named(const TMemberInfo& m, std::string_view text)
{
    return std::string(m.Name) + ": " + std::string(text);
}

// A method accepts the method flag or the get flag, since callers may set both. Put-by-reference
// is tested before put, so flags carrying both choose by reference. A property with neither put
// flag is read if either the get or the method flag is set. For example, a put on a member whose
// Put is false fails with DISP_E_MEMBERNOTFOUND and the text "is read-only".
TAccess AccessOf(const TMemberInfo& m, std::uint16_t flags)
{
    if (m.Method) {
        if (!(flags & (ORV_DISPATCH_METHOD | ORV_DISPATCH_PROPERTYGET)))
            throw EComError(ORV_DISP_E_MEMBERNOTFOUND, Named(m, "is a method"));
        return TAccess::Method;
    }
    if (flags & ORV_DISPATCH_PROPERTYPUTREF) {
        if (!m.PutRef)
            throw EComError(ORV_DISP_E_MEMBERNOTFOUND, Named(m, "cannot be put by reference"));
        return TAccess::PutRef;
    }
    if (flags & ORV_DISPATCH_PROPERTYPUT) {
        if (!m.Put)
            throw EComError(ORV_DISP_E_MEMBERNOTFOUND, Named(m, "is read-only"));
        return TAccess::Put;
    }
    if (flags & (ORV_DISPATCH_PROPERTYGET | ORV_DISPATCH_METHOD))
        return TAccess::Get;
    throw EComError(ORV_E_INVALIDARG, Named(m, "the call names no kind of access"));
}

// The member's slots follow each other: get, put, put by reference.
int SlotOf(const TMemberInfo& m, TAccess access)
{
    // Adds up the slot counts of every row before m, found by address. For example, if the earlier
    // rows have 2 and 1 slots, a put on a member with a getter lands on 5+2+1+1 = 9.
    int slot = DispatchSlots;
    for (const TMemberInfo& row : tlb::ORVChatMembers()) {
        if (&row == &m)
            break;
        slot += tlb::SlotCount(row);
    }
    // The put slot comes right after the get slot only when the member has a getter.
    // Put-by-reference follows whichever of the two exist.
    if (access == TAccess::Put)
        slot += int(m.Get);
    else if (access == TAccess::PutRef)
        slot += int(m.Get) + int(m.Put);
    return slot;
}

template <class Fn>
Fn SlotFunction(int slot)
{
    // ORVChatVtbl is read as an array of pointer-sized entries: slot 9 is the pointer at byte
    // offset 9*sizeof(void*). The slot must really have the signature Fn names, because nothing
    // here checks it.
    static_assert(sizeof(Fn) == sizeof(void*));
    Fn function;
    std::memcpy(&function, reinterpret_cast<const char*>(&ORVChatVtbl) + slot * sizeof(void*), sizeof function);
    return function;
}

void Check(HResult hr)
{
    // Rethrows a failing result together with the error info the slot left, so ORVChatInvoke's
    // Guard hands the caller the same code and text as the bound call would.
    if (ORV_FAILED(hr))
        throw EComError(hr, com::ErrorInfo());
}

template <class T>
T Got(IORVChat* self, int slot)
{
    // Value-initialised, so a pointer result starts out null and a number starts at zero.
    T value{};
    Check(SlotFunction<HResult (*)(IORVChat*, T*)>(slot)(self, &value));
    return value;
}

template <class T>
void Put(IORVChat* self, int slot, T value)
{
    Check(SlotFunction<HResult (*)(IORVChat*, T)>(slot)(self, value));
}

void InvokeGet(IORVChat* self, const TMemberInfo& m, int slot, OrvVariant* result)
{
    switch (m.Type) {
    case TValueType::Bool:
        // Any nonzero OrvBool counts as true.
        com::SetBoolResult(result, Got<OrvBool>(self, slot) != 0);
        break;
    case TValueType::Int32:
    // Enumerations travel as plain 32-bit integers in both directions.
    case TValueType::BorderStyle:
    case TValueType::PrintScale:
        com::SetInt32Result(result, Got<std::int32_t>(self, slot));
        break;
    case TValueType::Color:
        com::SetUInt32Result(result, Got<OrvOleColor>(self, slot));
        break;
    case TValueType::String:
        com::SetStringResult(result, Got<char*>(self, slot));
        break;
    case TValueType::Font:
        com::SetObjectResult(result, reinterpret_cast<IOrvUnknown*>(Got<IOrvFont*>(self, slot)));
        break;
    case TValueType::None:
        break;
    }
}

void InvokePut(IORVChat* self, const TMemberInfo& m, int slot, const OrvVariant& value)
{
    switch (m.Type) {
    case TValueType::Bool:
        Put<OrvBool>(self, slot, com::ToOrvBool(com::VariantToBool(value, m.Name)));
        break;
    case TValueType::Int32:
    case TValueType::BorderStyle:
    case TValueType::PrintScale:
        Put<std::int32_t>(self, slot, com::VariantToInt32(value, m.Name));
        break;
    case TValueType::Color:
        Put<OrvOleColor>(self, slot, com::VariantToUInt32(value, m.Name));
        break;
    case TValueType::String:
        // The temporary string lives until the end of this full expression, so c_str() stays valid
        // for the whole put call.
        Put<const char*>(self, slot, com::VariantToString(value, m.Name).c_str());
        break;
    case TValueType::Font: {
        // The reference taken from the variant is released right after the call and before Check
        // can throw, so it is dropped on failure too.
        auto* font = static_cast<IOrvFont*>(com::VariantToInterface(value, IID_IOrvFont, m.Name));
        const HResult hr = SlotFunction<HResult (*)(IORVChat*, IOrvFont*)>(slot)(self, font);
        font->lpVtbl->Release(font);
        Check(hr);
        break;
    }
    case TValueType::None:
        break;
    }
}

void InvokeMember(IORVChat* self, const TMemberInfo& m, std::uint16_t flags, OrvVariant* args, std::uint32_t argCount,
                  OrvVariant* result)
{
    const TAccess access = AccessOf(m, flags);
    const bool put = access == TAccess::Put || access == TAccess::PutRef;
    // Puts take exactly one argument; gets and methods take none. For example, a put with 2
    // arguments fails with DISP_E_BADPARAMCOUNT and "takes one argument, got 2".
    if (argCount != (put ? 1u : 0u))
        throw EComError(ORV_DISP_E_BADPARAMCOUNT,
                        Named(m, put ? "takes one argument" : "takes no arguments") + ", got " +
                            std::to_string(argCount));
    const int slot = SlotOf(m, access);
    if (access == TAccess::Method)
        Check(SlotFunction<HResult (*)(IORVChat*)>(slot)(self));
    else if (put)
        InvokePut(self, m, slot, args[0]);
    else
        InvokeGet(self, m, slot, result);
}

} // namespace

OrvHResult ORVChatGetIDsOfNames(IORVChat* self, const char* name, int32_t* dispid)
{
    // Cleared first so that a caller never reads an earlier call's error text after this one.
    com::ClearErrorInfo();
    if (!self || !name || !dispid)
        return com::Fail(ORV_E_POINTER, "GetIDsOfNames: null pointer");
    const TMemberInfo* member = tlb::FindMember(std::string_view(name));
    if (!member)
        return com::Fail(ORV_DISP_E_UNKNOWNNAME, std::string("GetIDsOfNames: IORVChat has no member ") + name);
    *dispid = member->Dispid;
    return ORV_S_OK;
}

OrvHResult ORVChatInvoke(IORVChat* self, int32_t dispid, uint16_t flags, OrvVariant* args, uint32_t argCount,
                         OrvVariant* result)
{
    // Emptied before any check, so the result is a cleared variant on every failure path,
    // including a null interface pointer.
    if (result)
        OrvVariantInit(result);
    // Guard turns the EComError thrown inside into its result code and text.
    return com::Guard([&] {
        if (!self)
            throw EComError(ORV_E_POINTER, "Invoke: null interface pointer");
        const TMemberInfo* member = tlb::FindMember(dispid);
        if (!member)
            throw EComError(ORV_DISP_E_MEMBERNOTFOUND, "Invoke: IORVChat has no DISPID " + std::to_string(dispid));
        // The argument array may be null only when the count is zero.
        if (argCount && !args)
            throw EComError(ORV_E_POINTER, Named(*member, "null argument array"));
        InvokeMember(self, *member, flags, args, argCount, result);
    });
}

} // namespace orv
