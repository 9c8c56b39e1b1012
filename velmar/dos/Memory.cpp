// Shared memory, named by the desktop or a module's shared data, and a
// program's private memory.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/mman.h>

#include "client/connection/Connection.h"
#include "velmar/dos.h"
#include "velmar/module_data.h"

using namespace velmar::client;
using namespace velmar::protocol;

namespace {

// Held by DosFreeMem across both munmap and erase. Were it released between them, another thread
// could be given the same address by mmap and record it, and the erase would then drop that new
// entry.
std::mutex gMapsMutex;
// Start address of each live mapping and the length munmap needs. Shared, private and module data
// blocks all go in here.
std::map<void*, std::size_t> gMaps;

// Maps the size the desktop replied with, which callers pass instead of the size they asked for.
// The mapping stays valid once the descriptor is closed.
void* mapArea(UniqueFd& fd, std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard lock(gMapsMutex);
  gMaps[p] = size;
  return p;
}

}  // namespace

extern "C" {

APIRET APIENTRY DosAllocSharedMem(PVOID* ppb, PCSZ pszName, ULONG cb, ULONG) {
  if (!ppb || cb == 0) return ERROR_INVALID_PARAMETER;
  *ppb = nullptr;
  if (!pszName) {
    // Unnamed shared memory is given to other processes by handle on the
    // target; here it serves this process.
    void* p = mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
    std::lock_guard lock(gMapsMutex);
    gMaps[p] = cb;
    *ppb = p;
    return NO_ERROR;
  }
  // The 10 characters compared are the whole prefix with both backslashes, and case counts.
  if (std::strncmp(pszName, "\\SHAREMEM\\", 10) != 0) return ERROR_INVALID_NAME;
  Connection* c = desktop();
  if (!c) return ERROR_NOT_ENOUGH_MEMORY;
  UniqueFd fd;
  auto rep = c->call(AllocSharedMem{pszName, cb, 0, {}}, &fd);
  // No reply at all becomes a local error code, while a code the desktop sent is passed on
  // unchanged.
  if (!rep) return ERROR_NOT_ENOUGH_MEMORY;
  if (rep->rc) return rep->rc;
  *ppb = mapArea(fd, rep->size);
  return *ppb ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

APIRET APIENTRY DosGetNamedSharedMem(PVOID* ppb, PCSZ pszName, ULONG) {
  if (!ppb || !pszName) return ERROR_INVALID_PARAMETER;
  *ppb = nullptr;
  Connection* c = desktop();
  if (!c) return ERROR_FILE_NOT_FOUND;
  UniqueFd fd;
  auto rep = c->call(GetSharedMem{pszName}, &fd);
  if (!rep) return ERROR_FILE_NOT_FOUND;
  if (rep->rc) return rep->rc;
  *ppb = mapArea(fd, rep->size);
  return *ppb ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  if (!ppb || cb == 0) return ERROR_INVALID_PARAMETER;
  *ppb = nullptr;
  if (!(flag & (PAG_READ | PAG_WRITE | PAG_EXECUTE))) return ERROR_INVALID_PARAMETER;
  // Committed or not, the host gives pages on first touch; readable
  // whenever writable, as the target's pages are.
  int prot = 0;
  // PAG_WRITE alone gives PROT_READ | PROT_WRITE; PAG_EXECUTE alone gives just PROT_EXEC.
  if (flag & (PAG_READ | PAG_WRITE)) prot |= PROT_READ;
  if (flag & PAG_WRITE) prot |= PROT_WRITE;
  if (flag & PAG_EXECUTE) prot |= PROT_EXEC;
  void* p = mmap(nullptr, cb, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  std::lock_guard lock(gMapsMutex);
  gMaps[p] = cb;
  *ppb = p;
  return NO_ERROR;
}

// Takes only the exact start address of a recorded block: a pointer into its middle, or one
// already freed, finds no entry and is refused.
APIRET APIENTRY DosFreeMem(PVOID pb) {
  std::lock_guard lock(gMapsMutex);
  auto it = gMaps.find(pb);
  if (it == gMaps.end()) return ERROR_INVALID_PARAMETER;
  munmap(it->first, it->second);
  gMaps.erase(it);
  return NO_ERROR;
}

void* VelmarModuleSharedData(const char* pszModule, const void* pInitial, std::size_t cb) {
  if (!pszModule || cb == 0 || cb > kMaxFrame / 2) return nullptr;
  Connection* c = desktop();
  if (!c) return nullptr;
  AllocSharedMem req;
  // DosAllocSharedMem insists on its own prefix, so no name it accepts can meet a module's block.
  req.name = std::string("\\MODULEDATA\\") + pszModule;
  req.size = static_cast<std::uint32_t>(cb);
  req.openExisting = 1;
  // The initial bytes travel inside the request, so pInitial must have cb readable bytes; null
  // sends none.
  if (pInitial) req.initial.assign(static_cast<const std::uint8_t*>(pInitial), static_cast<const std::uint8_t*>(pInitial) + cb);
  UniqueFd fd;
  auto rep = c->call(req, &fd);
  if (!rep || rep->rc || !fd) return nullptr;
  return mapArea(fd, rep->size);
}

}  // extern "C"
