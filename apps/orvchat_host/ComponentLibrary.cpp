/*
 * Loads the chat component library with dlopen and resolves all five exported entry points in the
 * constructor, so a missing one fails there rather than at first use. The wrappers create a
 * control through the class factory, register, unregister and read the version. Static helpers
 * find a library path either from a per-user registration record under the XDG data directory or
 * beside the running executable. Result codes and class ids are turned into text for error
 * messages.
 */
#include "ComponentLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace orv::host {

namespace {

namespace fs = std::filesystem;

std::string GuidText(const OrvGuid& g)
{
    char text[40];
    // Braced form: Data1 as 8 hex digits, Data2 and Data3 as 4, then the eight Data4 bytes split 2
    // and 6; the 38 characters and the terminator fit in 40.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

fs::path DataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of $HOME/.local/share; with neither set the
    // result is empty, and RegisteredPath then returns empty.
    if (xdg && *xdg && fs::path(xdg).is_absolute())
        return xdg;
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) / ".local" / "share" : fs::path();
}

fs::path OwnDirectory()
{
    std::error_code error;
    // On error the result is empty, so DefaultPath then tests the relative path
    // "../lib/liborvchat.so.1" against the current directory.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

} // namespace

std::string ResultText(OrvHResult hr)
{
    char text[16];
    // "0x" and eight hex digits make 10 characters, well within 16.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

TComponentLibrary::TComponentLibrary(const std::string& path) : FPath(path)
{
    // RTLD_NOW resolves every symbol at load time, so unresolved ones fail here; RTLD_LOCAL keeps
    // the library's symbols out of the global namespace.
    FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle)
        throw std::runtime_error("cannot load " + path + ": " + ::dlerror());
    FGetClassObject = Entry<OrvDllGetClassObjectFn>("DllGetClassObject");
    FCanUnloadNow = Entry<OrvDllCanUnloadNowFn>("DllCanUnloadNow");
    FRegisterServer = Entry<OrvDllRegisterServerFn>("DllRegisterServer");
    FUnregisterServer = Entry<OrvDllUnregisterServerFn>("DllUnregisterServer");
    FGetVersion = Entry<OrvDllGetVersionFn>("DllGetVersion");
}

// Only when the library agrees: it keeps itself loaded while it runs.
TComponentLibrary::~TComponentLibrary()
{
    // When the library does not report S_OK, the handle stays open for the rest of the process.
    if (FHandle && CanUnloadNow())
        ::dlclose(FHandle);
}

template <class Fn>
Fn TComponentLibrary::Entry(const char* name) const
{
    void* symbol = ::dlsym(FHandle, name);
    if (!symbol)
        throw std::runtime_error(FPath + " has no entry point " + name);
    return reinterpret_cast<Fn>(symbol);
}

std::string TComponentLibrary::DefaultPath()
{
    const fs::path installed = OwnDirectory() / ".." / "lib" / "liborvchat.so.1";
    if (fs::exists(installed))
        return installed.lexically_normal().string();
    return ORVCHAT_BUILT_LIBRARY;
}

std::string TComponentLibrary::RegisteredPath(const OrvGuid& classId)
{
    const fs::path home = DataHome();
    if (home.empty())
        return {};
    std::ifstream record(home / "orvchat" / "classes" / (GuidText(classId) + ".conf"));
    std::string line;
    while (std::getline(record, line))
        if (line.rfind("Library=", 0) == 0)
            return line.substr(8);
    return {};
}

IORVChat* TComponentLibrary::CreateInstance(const OrvGuid& classId) const
{
    void* object = nullptr;
    OrvHResult hr = FGetClassObject(&classId, &IID_IOrvClassFactory, &object);
    if (ORV_FAILED(hr))
        throw std::runtime_error("no class factory for " + GuidText(classId) + " (" + ResultText(hr) + ")");
    auto* factory = static_cast<IOrvClassFactory*>(object);
    void* chat = nullptr;
    hr = factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IORVChat, &chat);
    // The factory is released whether or not creation succeeded, so neither path keeps it.
    factory->lpVtbl->Release(factory);
    if (ORV_FAILED(hr))
        throw std::runtime_error("the class factory made no control (" + ResultText(hr) + ")");
    return static_cast<IORVChat*>(chat);
}

std::string TComponentLibrary::Version() const
{
    OrvDllVersionInfo info{};
    // Size tells the library how large the caller's struct is; any failure gives "?".
    info.Size = sizeof info;
    if (ORV_FAILED(FGetVersion(&info)))
        return "?";
    return std::to_string(info.Major) + "." + std::to_string(info.Minor) + "." + std::to_string(info.Build) + "." +
           std::to_string(info.Revision);
}

} // namespace orv::host
