// Shared library data: the writable data of a module that exists once for the
// whole desktop. Every process that loads the module maps the same bytes.
#pragma once

#include <cstddef>

extern "C" {

// Maps the desktop-wide data area of the module named `pszModule`. The first
// process to ask in a desktop creates it as a copy of `pInitial` (cb bytes);
// later processes map the same area, already initialised. Creation and
// initialisation are one step in the desktop server, so no process ever sees
// a half-initialised area. The area lives until the desktop ends. Returns 0
// when the desktop cannot be reached or `cb` differs from the existing area.
void* VelmarModuleSharedData(const char* pszModule, const void* pInitial, std::size_t cb);
}
