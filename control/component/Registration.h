#pragma once
// The control class's per-user registration: one record file under the
// user's data directory ($XDG_DATA_HOME, else ~/.local/share), in
// orvchat/classes/{class id}.conf, so that a host can find the library
// that makes a class id.
//
//   [Class]
//   ClassId={ECAE1E38-...}
//   Name=ORVChat Control
//   ProgId=ORVChatProject.ORVChat
//   Library=/usr/local/lib/liborvchat.so.1
//   ThreadingModel=Apartment
//   MiscStatus=0x32191
//   Version=1.0.2.30
//   TypeLibrary={8C398718-...}
//   TypeLibraryVersion=1.0
#include "platform/ComTypes.h"

#include <filesystem>
#include <string>

namespace orv {

// Throws com::EComError (SELFREG_E_CLASS) when the user has no data
// directory.
std::filesystem::path RegistrationPath(const OrvGuid& classId);
std::string RegistrationRecord(const std::filesystem::path& library);
void WriteRegistration(const std::filesystem::path& library);
// Removing a record that is not there is no failure.
void RemoveRegistration();

} // namespace orv
