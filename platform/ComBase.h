#pragma once
// The C++ side of the component boundary (platform/ComTypes.h): failures
// carried as exceptions inside and turned into result codes with a message
// at the boundary, the calling thread's error text, ids as text, the count
// of live objects and locks that decides whether a library may be unloaded,
// and the thread an object belongs to.
#include "platform/ComTypes.h"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

// Ids compare by value; the operator lives beside the C struct it compares.
inline bool operator==(const OrvGuid& a, const OrvGuid& b)
{
    return OrvIsEqualGuid(&a, &b) != 0;
}

namespace orv::com {

using HResult = OrvHResult;

// A failure with the result code the host is to see.
class EComError : public std::runtime_error {
public:
    EComError(HResult code, const std::string& message) : std::runtime_error(message), FCode(code) {}
    HResult Code() const noexcept { return FCode; }

private:
    HResult FCode;
};

// --- The calling thread's error text -----------------------------------------
// Per thread, as the boundary's callers are: a call from a wrong thread
// leaves its text for that thread without touching the owner's.
void SetErrorInfo(std::string text);
void ClearErrorInfo();
const std::string& ErrorInfo();

// Records the text and returns the code, for failures found before any
// work starts.
HResult Fail(HResult code, std::string text);

// Runs body; whatever it throws becomes a failing code and the thread's
// error text.  The error text is cleared first, so it always belongs to the
// latest call.
template <class F>
HResult Guard(F&& body) noexcept
{
    ClearErrorInfo();
    try {
        body();
        return ORV_S_OK;
    } catch (const EComError& e) {
        return Fail(e.Code(), e.what());
    } catch (const std::bad_alloc&) {
        return Fail(ORV_E_OUTOFMEMORY, "out of memory");
    } catch (const std::exception& e) {
        return Fail(ORV_E_FAIL, e.what());
    } catch (...) {
        return Fail(ORV_E_UNEXPECTED, "unknown failure");
    }
}

// --- Values across the boundary -------------------------------------------------
// "{8C398718-D6C5-43FE-9813-E63354D785B4}"
std::string GuidToString(const OrvGuid& guid);
// Accepts the form above, with or without braces, in either letter case.
std::optional<OrvGuid> ParseGuid(std::string_view text);

inline OrvBool ToOrvBool(bool value) { return value ? ORV_TRUE : ORV_FALSE; }
inline bool FromOrvBool(OrvBool value) { return value != 0; }

// A string handed in: null reads as empty; anything but valid UTF-8 is
// refused with E_INVALIDARG naming what.
std::string StringIn(const char* text, std::string_view what);
// A string handed out: a malloc'd copy that the caller frees.
char* StringOut(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Throws E_POINTER naming the parameter when an out-parameter is null.
template <class T>
T& OutParam(T* pointer, std::string_view what)
{
    if (!pointer)
        throw EComError(ORV_E_POINTER, std::string(what) + ": null pointer");
    return *pointer;
}

// --- Live objects and locks -------------------------------------------------------
// Every object handed to a host and every LockServer counts; the library
// may be unloaded when the count is zero.
class TModule {
public:
    static void Lock() noexcept { FCount.fetch_add(1); }
    static void Unlock() noexcept { FCount.fetch_sub(1); }
    static bool CanUnload() noexcept { return FCount.load() == 0; }
    static long Count() noexcept { return FCount.load(); }

private:
    static inline std::atomic<long> FCount{0};
};

// --- The thread an object belongs to ----------------------------------------------
class TApartment {
public:
    TApartment() : FOwner(std::this_thread::get_id()) {}
    bool IsCurrent() const { return std::this_thread::get_id() == FOwner; }
    // Throws E_WRONG_THREAD naming the object.
    void Check(std::string_view object) const;

private:
    std::thread::id FOwner;
};

} // namespace orv::com
