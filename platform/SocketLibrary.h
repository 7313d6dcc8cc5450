#pragma once
// The C library the entry table binds its slots from.  Tests name a library
// that does not exist to see the load failure; the name takes effect at the
// next load.
#include <string>

namespace orv::platform {

std::string socketLibraryName();
void setSocketLibraryName(std::string name);

} // namespace orv::platform
