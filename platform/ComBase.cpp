/*
 * Implements the boundary helpers: per-thread error text that Fail records and ErrorInfo reads,
 * conversion of ids to and from their braced hex text, strict UTF-8 checking for strings coming
 * in, malloc'd copies for strings going out, and the check that a call comes from the object's
 * owner thread.
 */
#include "platform/ComBase.h"

#include <cstdio>
#include <cstring>

namespace orv::com {

namespace {

// There is one text per thread, so the reference ErrorInfo returns holds only the calling thread's
// text and stays valid until that thread's next set or clear.
thread_local std::string tErrorInfo;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos], or nothing.
std::optional<std::uint64_t> HexField(std::string_view text, std::size_t pos, std::size_t digits)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        // There is no bounds check here, so callers must keep pos + digits within the text;
        // ParseGuid's length test ensures this.
        const int digit = HexDigit(text[pos + i]);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

} // namespace

void SetErrorInfo(std::string text)
{
    tErrorInfo = std::move(text);
}

void ClearErrorInfo()
{
    tErrorInfo.clear();
}

const std::string& ErrorInfo()
{
    return tErrorInfo;
}

HResult Fail(HResult code, std::string text)
{
    SetErrorInfo(std::move(text));
    return code;
}

std::string GuidToString(const OrvGuid& g)
{
    char text[40];
    // The 38 characters and the terminating NUL fit in the 40-byte buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::optional<OrvGuid> ParseGuid(std::string_view text)
{
    // Braces are stripped only as a matched pair on a 38-character string; anything else must
    // already be in the 36-character form.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    const auto d1 = HexField(text, 0, 8);
    const auto d2 = HexField(text, 9, 4);
    const auto d3 = HexField(text, 14, 4);
    if (!d1 || !d2 || !d3)
        return std::nullopt;
    OrvGuid guid{static_cast<std::uint32_t>(*d1), static_cast<std::uint16_t>(*d2), static_cast<std::uint16_t>(*d3), {}};
    // The first two bytes sit at 19 and 21, before the dash at 23; the other six run from 24 to 34
    // with no separators between them.
    static constexpr std::size_t BytePositions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto byte = HexField(text, BytePositions[i], 2);
        if (!byte)
            return std::nullopt;
        guid.Data4[i] = static_cast<std::uint8_t>(*byte);
    }
    return guid;
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool IsValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        std::size_t length = 1;
        std::uint32_t code = c;
        // 0xC0 and 0xC1 are refused as lead bytes because they only start overlong two-byte forms,
        // and 0xF5 and up because they pass U+10FFFF; a stray continuation byte falls through to
        // the >= 0x80 branch.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else if (c >= 0x80) {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length)
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        // For example, ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 decodes to
        // 0x110000; both are refused.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        p += length;
    }
    return true;
}

std::string StringIn(const char* text, std::string_view what)
{
    if (!text)
        return {};
    std::string value(text);
    if (!IsValidUtf8(value))
        throw EComError(ORV_E_INVALIDARG, std::string(what) + ": not valid UTF-8");
    return value;
}

char* StringOut(std::string_view text)
{
    // Uses malloc rather than new because the caller frees the copy with free; the extra byte
    // holds the terminating NUL.
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void TApartment::Check(std::string_view object) const
{
    if (!IsCurrent())
        throw EComError(ORV_E_WRONG_THREAD,
                        std::string(object) + ": called from a thread other than the one that created it");
}

} // namespace orv::com
