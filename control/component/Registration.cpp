/*
 * Builds, writes and deletes the per-user record that lets a host map the control's class id to
 * its library. RegistrationPath locates the file from the environment, and RegistrationRecord
 * formats its text. WriteRegistration and RemoveRegistration create or delete the file. The
 * failures they detect are thrown as EComError with SELFREG_E_CLASS, naming the path.
 */
#include "control/component/Registration.h"

#include "control/ORVChatProject_TLB.h"
#include "platform/ComBase.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace orv {

namespace {

namespace fs = std::filesystem;

// The XDG rule: a relative XDG_DATA_HOME is to be ignored.
fs::path DataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute())
        return xdg;
    // HOME has to be absolute as well; a relative or empty HOME ends in the throw below.
    const char* home = std::getenv("HOME");
    if (home && *home && fs::path(home).is_absolute())
        return fs::path(home) / ".local" / "share";
    throw com::EComError(ORV_SELFREG_E_CLASS, "registration: the user has no data directory (XDG_DATA_HOME, HOME)");
}

[[noreturn]] void RegistrationFailed(const std::string& what, const fs::path& path)
{
    throw com::EComError(ORV_SELFREG_E_CLASS, "registration: cannot " + what + " " + path.string());
}

} // namespace

fs::path RegistrationPath(const OrvGuid& classId)
{
    return DataHome() / "orvchat" / "classes" / (com::GuidToString(classId) + ".conf");
}

std::string RegistrationRecord(const fs::path& library)
{
    char miscStatus[16];
    // The status is written in hex with a 0x prefix, for example 0x32191. The buffer holds the
    // prefix, up to eight digits and the terminator.
    std::snprintf(miscStatus, sizeof miscStatus, "0x%X", ORVCHAT_MISC_STATUS);
    return "[Class]\n"
           "ClassId=" + com::GuidToString(CLSID_ORVChat) + "\n"
           "Name=ORVChat Control\n"
           "ProgId=" ORVCHAT_PROGID "\n"
           "Library=" + library.string() + "\n"
           "ThreadingModel=" ORVCHAT_THREADING_MODEL "\n"
           "MiscStatus=" + miscStatus + "\n"
           "Version=" ORVCHAT_FILE_VERSION "\n"
           "TypeLibrary=" + com::GuidToString(LIBID_ORVChatProject) + "\n"
           "TypeLibraryVersion=" + std::to_string(ORVCHATPROJECT_MAJOR) + "." + std::to_string(ORVCHATPROJECT_MINOR) +
           "\n";
}

// Written beside its final name and renamed over it, so that a host never
// reads half a record.
void WriteRegistration(const fs::path& library)
{
    const fs::path path = RegistrationPath(CLSID_ORVChat);
    std::error_code error;
    // The error_code form is used so that a failure goes through RegistrationFailed instead of
    // raising filesystem_error. A directory that already exists sets no error.
    fs::create_directories(path.parent_path(), error);
    if (error)
        RegistrationFailed("create", path.parent_path());
    const fs::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << RegistrationRecord(library);
        // Flushing a stream that failed to open also reports failure, so this one check covers
        // both opening and writing.
        if (!out.flush())
            RegistrationFailed("write", partial);
    }
    // The rename replaces an existing record in one step. If it fails, the partial file stays
    // beside the record.
    fs::rename(partial, path, error);
    if (error)
        RegistrationFailed("write", path);
}

void RemoveRegistration()
{
    // DataHome is still consulted, so removal throws when the user has no data directory.
    const fs::path path = RegistrationPath(CLSID_ORVChat);
    std::error_code error;
    fs::remove(path, error);
    if (error)
        RegistrationFailed("remove", path);
}

} // namespace orv
