// The component library's entry points, exported by name: the class
// factory for the control class, whether the library may be unloaded, the
// per-user registration, and the library's version.
#include "control/ORVChatProject_TLB.h"
#include "control/component/ORVChatObject.h"
#include "control/component/Registration.h"
#include "platform/ComBase.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

// C linkage and default visibility let the loader find these entry points by their plain names.
#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace orv {

namespace {

using com::HResult;

// The factory answers only for the base interface and its own; a null id matches neither.
bool IsFactoryInterface(const OrvGuid* iid)
{
    return iid && (*iid == IID_IOrvUnknown || *iid == IID_IOrvClassFactory);
}

// Hands out the static factory itself; no count is taken, because none is kept.
HResult FactoryQueryInterface(IOrvClassFactory* self, const OrvGuid* iid, void** object)
{
    if (!object)
        return ORV_E_POINTER;
    *object = IsFactoryInterface(iid) ? self : nullptr;
    return *object ? ORV_S_OK : ORV_E_NOINTERFACE;
}

// The factory is one static object: its references count nothing, and the
// library stays loaded for as long as the process runs anyway.
uint32_t FactoryAddRef(IOrvClassFactory*)
{
    return 2;
}

uint32_t FactoryRelease(IOrvClassFactory*)
{
    return 1;
}

// Create returns the instance holding one reference. QueryInterface adds one on success, and
// Release drops the creation reference: 1 → 2 → 1, so the caller holds the only one. On failure
// the count goes 1 → 0 and the instance is destroyed.
HResult CreateInstance(IOrvClassFactory*, IOrvUnknown* outer, const OrvGuid* iid, void** object)
{
    if (!object)
        return com::Fail(ORV_E_POINTER, "CreateInstance: null result pointer");
    *object = nullptr;
    // Aggregation is refused before anything is built.
    if (outer)
        return com::Fail(ORV_CLASS_E_NOAGGREGATION, "CreateInstance: the control cannot be aggregated");
    TORVChatObject* instance = nullptr;
    // A throw from Create, including from starting the Qt application, becomes a failing result
    // here instead of leaving the library.
    const HResult created = com::Guard([&] { instance = TORVChatObject::Create(); });
    if (ORV_FAILED(created))
        return created;
    const HResult hr = instance->QueryInterface(iid, object);
    instance->Release();
    return hr;
}

// Adjusts the same module lock each live instance takes in its constructor, which DllCanUnloadNow
// consults.
HResult LockServer(IOrvClassFactory*, OrvBool lock)
{
    if (lock)
        com::TModule::Lock();
    else
        com::TModule::Unlock();
    return ORV_S_OK;
}

// Entries follow the factory interface's order: query, add reference, release, create, lock.
const IOrvClassFactoryVtbl FactoryVtbl = {FactoryQueryInterface, FactoryAddRef, FactoryRelease, CreateInstance,
                                          LockServer};
IOrvClassFactory Factory = {&FactoryVtbl};

// This library's own file, as the loader found it.
std::filesystem::path LibraryPath()
{
    // dladdr on a function of this library gives the file the loader mapped it from.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&LockServer), &info) || !info.dli_fname)
        throw com::EComError(ORV_SELFREG_E_CLASS, "registration: the library cannot find its own file");
    char resolved[PATH_MAX];
    // realpath resolves symbolic links and relative parts, so the registration records an absolute
    // path.
    if (!::realpath(info.dli_fname, resolved))
        throw com::EComError(ORV_SELFREG_E_CLASS, std::string("registration: cannot resolve ") + info.dli_fname);
    return resolved;
}

} // namespace

} // namespace orv

// Checks run in this order: result pointer, ids, class, interface. The static factory is handed
// out without a reference count.
ORV_EXPORT OrvHResult DllGetClassObject(const OrvGuid* clsid, const OrvGuid* iid, void** object)
{
    using namespace orv;
    if (!object)
        return com::Fail(ORV_E_POINTER, "DllGetClassObject: null result pointer");
    *object = nullptr;
    if (!clsid || !iid)
        return com::Fail(ORV_E_POINTER, "DllGetClassObject: null id");
    if (!(*clsid == CLSID_ORVChat))
        return com::Fail(ORV_CLASS_E_CLASSNOTAVAILABLE,
                         "DllGetClassObject: this library makes no " + com::GuidToString(*clsid));
    if (!IsFactoryInterface(iid))
        return com::Fail(ORV_E_NOINTERFACE, "DllGetClassObject: the factory offers no " + com::GuidToString(*iid));
    *object = &Factory;
    return ORV_S_OK;
}

ORV_EXPORT OrvHResult DllCanUnloadNow(void)
{
    return orv::com::TModule::CanUnload() ? ORV_S_OK : ORV_S_FALSE;
}

ORV_EXPORT OrvHResult DllRegisterServer(void)
{
    // A path that cannot be found or resolved reaches the caller as ORV_SELFREG_E_CLASS through
    // Guard.
    return orv::com::Guard([] { orv::WriteRegistration(orv::LibraryPath()); });
}

ORV_EXPORT OrvHResult DllUnregisterServer(void)
{
    return orv::com::Guard([] { orv::RemoveRegistration(); });
}

ORV_EXPORT OrvHResult DllGetVersion(OrvDllVersionInfo* info)
{
    if (!info)
        return ORV_E_POINTER;
    // The caller states its structure's size; a smaller one is refused, and a larger one is
    // accepted.
    if (info->Size < sizeof(OrvDllVersionInfo))
        return ORV_E_INVALIDARG;
    info->Major = ORVCHAT_FILE_VERSION_MAJOR;
    info->Minor = ORVCHAT_FILE_VERSION_MINOR;
    info->Build = ORVCHAT_FILE_VERSION_BUILD;
    info->Revision = ORVCHAT_FILE_VERSION_REVISION;
    // Self-registration is claimed because DllRegisterServer and DllUnregisterServer are exported
    // here.
    info->Flags = ORV_DLLVER_SELFREGISTER;
    return ORV_S_OK;
}
