#pragma once
// Variants as calls by member id pass them, read as the type a member
// takes and made from the type it gives.  Script hosts are loose about
// types: any integer or boolean serves where a number or flag is wanted, a
// number serves where a string is, and a variable passed by reference is
// read through.  Anything else is refused with DISP_E_TYPEMISMATCH
// naming the member.
#include "platform/ComTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::com {

bool VariantToBool(const OrvVariant& v, std::string_view member);
std::int32_t VariantToInt32(const OrvVariant& v, std::string_view member);
std::uint32_t VariantToUInt32(const OrvVariant& v, std::string_view member);
double VariantToDouble(const OrvVariant& v, std::string_view member);
std::string VariantToString(const OrvVariant& v, std::string_view member);
// The object a variant holds, asked for the interface iid; the caller
// releases it.
void* VariantToInterface(const OrvVariant& v, const OrvGuid& iid, std::string_view member);

// Results: result may be null, when the caller wants none (an object is
// then released and a string freed).
void SetBoolResult(OrvVariant* result, bool value);
void SetInt32Result(OrvVariant* result, std::int32_t value);
void SetUInt32Result(OrvVariant* result, std::uint32_t value);
void SetDoubleResult(OrvVariant* result, double value);
void SetStringResult(OrvVariant* result, char* value);
void SetObjectResult(OrvVariant* result, IOrvUnknown* value);

} // namespace orv::com
