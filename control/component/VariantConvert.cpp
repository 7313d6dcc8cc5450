/*
 * Converts the variants of calls by member id to and from the C++ types the members use. The
 * scalar and string readers first unwrap a by-reference variant through Dereferenced. They then
 * widen any integer form to 64 bits through AsInteger before checking and narrowing. The result
 * setters reset the target and fill one union field. They free or release what they were handed
 * when the caller passes no target.
 */
#include "control/component/VariantConvert.h"

#include "platform/ComBase.h"

#include <cmath>
#include <limits>

namespace orv::com {

namespace {

// Returned rather than thrown, so callers write throw Mismatch(...). The message carries the
// variant type as a number.
EComError Mismatch(std::string_view member, std::string_view wanted, std::uint16_t vt)
{
    return EComError(ORV_DISP_E_TYPEMISMATCH, std::string(member) + ": wants " + std::string(wanted) +
                                                  ", got variant type " + std::to_string(vt));
}

// A variable passed by reference, read as the plain variant it points to.
OrvVariant Dereferenced(const OrvVariant& v, std::string_view member)
{
    // A plain variant is returned as a copy, unchanged.
    if (!(v.vt & ORV_VT_BYREF))
        return v;
    if (!v.value.byref)
        throw EComError(ORV_E_POINTER, std::string(member) + ": null reference in the argument");
    OrvVariant plain;
    OrvVariantInit(&plain);
    // The by-reference flag is cleared, and only the types listed below are read through the
    // pointer. Any other type is a mismatch that reports the original type, flag included.
    plain.vt = static_cast<std::uint16_t>(v.vt & ~ORV_VT_BYREF);
    switch (plain.vt) {
    case ORV_VT_I2:
    case ORV_VT_BOOL:
        // A boolean is read as a 16-bit value, just like I2.
        plain.value.iVal = *static_cast<const std::int16_t*>(v.value.byref);
        break;
    case ORV_VT_I4:
    case ORV_VT_UI4:
        plain.value.lVal = *static_cast<const std::int32_t*>(v.value.byref);
        break;
    case ORV_VT_R8:
        plain.value.dblVal = *static_cast<const double*>(v.value.byref);
        break;
    case ORV_VT_BSTR:
        // Only the string pointer is copied. The plain variant still points at the caller's
        // string.
        plain.value.bstrVal = *static_cast<char* const*>(v.value.byref);
        break;
    default:
        throw Mismatch(member, "a value", v.vt);
    }
    return plain;
}

// Integers of every width a host may pass, widened.
bool AsInteger(const OrvVariant& v, std::int64_t& out)
{
    // VT_UI4 is read through ulVal, so a high-bit value stays positive when widened: 0x80000005
    // becomes 2147483653.
    switch (v.vt) {
    case ORV_VT_I2:
    case ORV_VT_BOOL:
        out = v.value.iVal;
        return true;
    case ORV_VT_I4:
        out = v.value.lVal;
        return true;
    case ORV_VT_UI4:
        out = v.value.ulVal;
        return true;
    default:
        return false;
    }
}

// With a null result this does nothing. The target is reset by OrvVariantInit before the type and
// value are set.
void Set(OrvVariant* result, std::uint16_t vt, auto assign)
{
    if (!result)
        return;
    OrvVariantInit(result);
    result->vt = vt;
    assign(result->value);
}

} // namespace

bool VariantToBool(const OrvVariant& arg, std::string_view member)
{
    std::int64_t value = 0;
    // The mismatch reports arg.vt, the type as the caller passed it, by-reference flag and all.
    if (!AsInteger(Dereferenced(arg, member), value))
        throw Mismatch(member, "a boolean", arg.vt);
    return value != 0;
}

std::int32_t VariantToInt32(const OrvVariant& arg, std::string_view member)
{
    std::int64_t value = 0;
    if (!AsInteger(Dereferenced(arg, member), value))
        throw Mismatch(member, "an integer", arg.vt);
    // Only the upper bound needs checking, since every source is at most 32 bits signed or
    // unsigned. A UI4 of 0x80000000 widens to 2147483648, which exceeds the maximum and is refused
    // with E_INVALIDARG.
    if (value > std::numeric_limits<std::int32_t>::max())
        throw EComError(ORV_E_INVALIDARG, std::string(member) + ": " + std::to_string(value) + " is out of range");
    return static_cast<std::int32_t>(value);
}

// Colours are unsigned, but hosts that know only signed 32-bit integers
// pass the desktop colours as negative numbers: the bits count.
std::uint32_t VariantToUInt32(const OrvVariant& arg, std::string_view member)
{
    std::int64_t value = 0;
    if (!AsInteger(Dereferenced(arg, member), value))
        throw Mismatch(member, "an integer", arg.vt);
    // Only the low 32 bits are kept. An I4 of -2147483633 yields 0x8000000F, the button-face
    // system colour.
    return static_cast<std::uint32_t>(value);
}

double VariantToDouble(const OrvVariant& arg, std::string_view member)
{
    const OrvVariant v = Dereferenced(arg, member);
    if (v.vt == ORV_VT_R8) {
        // NaN and the infinities are refused. Integers of 32 bits always convert to a double
        // exactly.
        if (!std::isfinite(v.value.dblVal))
            throw EComError(ORV_E_INVALIDARG, std::string(member) + ": not a finite number");
        return v.value.dblVal;
    }
    std::int64_t value = 0;
    if (!AsInteger(v, value))
        throw Mismatch(member, "a number", arg.vt);
    return static_cast<double>(value);
}

std::string VariantToString(const OrvVariant& arg, std::string_view member)
{
    const OrvVariant v = Dereferenced(arg, member);
    if (v.vt == ORV_VT_BSTR)
        return StringIn(v.value.bstrVal, member);
    std::int64_t value = 0;
    // Booleans are excluded so that a flag is never turned into text. An I4 of 42 becomes "42".
    if (v.vt != ORV_VT_BOOL && AsInteger(v, value))
        return std::to_string(value);
    throw Mismatch(member, "a string", arg.vt);
}

void* VariantToInterface(const OrvVariant& arg, const OrvGuid& iid, std::string_view member)
{
    // Unlike the other readers, this one does not read through references, so an object passed by
    // reference is a mismatch.
    if (arg.vt != ORV_VT_DISPATCH && arg.vt != ORV_VT_UNKNOWN)
        throw Mismatch(member, "an object", arg.vt);
    IOrvUnknown* object = arg.value.punkVal;
    if (!object || !object->lpVtbl)
        throw EComError(ORV_E_POINTER, std::string(member) + ": null object");
    void* wanted = nullptr;
    // Both a success code and a non-null pointer are required before the object counts as the
    // wanted kind.
    if (ORV_FAILED(object->lpVtbl->QueryInterface(object, &iid, &wanted)) || !wanted)
        throw EComError(ORV_DISP_E_TYPEMISMATCH, std::string(member) + ": the object is of the wrong kind");
    return wanted;
}

void SetBoolResult(OrvVariant* result, bool value)
{
    Set(result, ORV_VT_BOOL, [&](auto& u) { u.boolVal = ToOrvBool(value); });
}

void SetInt32Result(OrvVariant* result, std::int32_t value)
{
    Set(result, ORV_VT_I4, [&](auto& u) { u.lVal = value; });
}

void SetUInt32Result(OrvVariant* result, std::uint32_t value)
{
    Set(result, ORV_VT_UI4, [&](auto& u) { u.ulVal = value; });
}

void SetDoubleResult(OrvVariant* result, double value)
{
    Set(result, ORV_VT_R8, [&](auto& u) { u.dblVal = value; });
}

void SetStringResult(OrvVariant* result, char* value)
{
    // The string must be one that std::free can release.
    if (!result) {
        std::free(value);
        return;
    }
    Set(result, ORV_VT_BSTR, [&](auto& u) { u.bstrVal = value; });
}

void SetObjectResult(OrvVariant* result, IOrvUnknown* value)
{
    // With no result, value must point to a live object, since it is released without a check.
    if (!result) {
        value->lpVtbl->Release(value);
        return;
    }
    // Objects are always tagged VT_DISPATCH, whichever interface the pointer holds.
    Set(result, ORV_VT_DISPATCH, [&](auto& u) { u.punkVal = value; });
}

} // namespace orv::com
