// Modules: the executable and the shared libraries of a process, by handle.
#pragma once

#include <string>

#include "velmar/dos.h"

namespace velmar::dos {

// Loads (or finds, if loaded) the module at a host path.
APIRET loadModuleByPath(const std::string& path, HMODULE& hmod);
// The host path of a module this process knows.
bool modulePath(HMODULE hmod, std::string& path);

}  // namespace velmar::dos
