#pragma once
// The chat control's component library as this host uses it: loaded at
// run time by its path and reached only through its exported entry points.
// The path comes from the command line, else from the class id's
// registration record, else from the library built or installed beside
// this program.
#include "control/ORVChatProject_TLB.h"

#include <string>

namespace orv::host {

class TComponentLibrary {
public:
    // Loads the library; throws std::runtime_error saying why it failed.
    explicit TComponentLibrary(const std::string& path);
    ~TComponentLibrary();
    TComponentLibrary(const TComponentLibrary&) = delete;
    TComponentLibrary& operator=(const TComponentLibrary&) = delete;

    // Where to look when the command line names no library.
    static std::string DefaultPath();
    // The library the registration record names for the class, or empty.
    static std::string RegisteredPath(const OrvGuid& classId);

    const std::string& Path() const { return FPath; }
    // A new instance of the class through its class factory; throws with
    // the result code on failure.
    IORVChat* CreateInstance(const OrvGuid& classId) const;
    OrvHResult Register() const { return FRegisterServer(); }
    OrvHResult Unregister() const { return FUnregisterServer(); }
    bool CanUnloadNow() const { return FCanUnloadNow() == ORV_S_OK; }
    std::string Version() const;

private:
    template <class Fn>
    Fn Entry(const char* name) const;

    std::string FPath;
    void* FHandle = nullptr;
    OrvDllGetClassObjectFn FGetClassObject = nullptr;
    OrvDllCanUnloadNowFn FCanUnloadNow = nullptr;
    OrvDllRegisterServerFn FRegisterServer = nullptr;
    OrvDllUnregisterServerFn FUnregisterServer = nullptr;
    OrvDllGetVersionFn FGetVersion = nullptr;
};

// "0x80070057" for a result code.
std::string ResultText(OrvHResult hr);

} // namespace orv::host
