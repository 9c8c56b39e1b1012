// Threads, event semaphores, shared and private memory, and system values.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>

#include "client/Internal.h"
#include "velmar/dos.h"
#include "velmar/module_data.h"

using namespace velmar::client;
using namespace velmar::protocol;

namespace {

// A thread's stack is at least this big, whatever the caller asks for:
// the sizes programs give are sized for a smaller machine.
constexpr std::size_t kMinStack = 256 * 1024;

struct ThreadStart {
  PFNTHREAD pfn;
  ULONG param;
  TID* tidOut;
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
};

void* threadMain(void* p) {
  auto* start = static_cast<ThreadStart*>(p);
  PFNTHREAD pfn = start->pfn;
  ULONG param = start->param;
  {
    std::lock_guard lock(start->m);
    *start->tidOut = currentTid();
    start->ready = true;
  }
  start->cv.notify_all();
  pfn(param);
  return nullptr;
}

std::mutex gMapsMutex;
std::map<void*, std::size_t> gMaps;

void* mapArea(UniqueFd& fd, std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard lock(gMapsMutex);
  gMaps[p] = size;
  return p;
}

}  // namespace

extern "C" {

APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG, ULONG cbStack) {
  if (!pfn) return ERROR_INVALID_PARAMETER;
  TID tid = 0;
  ThreadStart start{pfn, param, &tid, {}, {}, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::max<std::size_t>(cbStack, kMinStack));
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, threadMain, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return ERROR_NOT_ENOUGH_MEMORY;
  std::unique_lock lock(start.m);
  start.cv.wait(lock, [&] { return start.ready; });
  if (ptid) *ptid = tid;
  return NO_ERROR;
}

APIRET APIENTRY DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG, BOOL fState) {
  if (!phev) return ERROR_INVALID_PARAMETER;
  Connection* c = desktop();
  if (!c) return ERROR_INVALID_HANDLE;
  auto rep = c->call(CreateEventSem{pszName ? pszName : "", fState ? 1u : 0u});
  if (!rep) return ERROR_INVALID_HANDLE;
  if (rep->rc == 0) *phev = rep->handle;
  return rep->rc;
}

APIRET APIENTRY DosOpenEventSem(PCSZ pszName, PHEV phev) {
  if (!phev) return ERROR_INVALID_PARAMETER;
  Connection* c = desktop();
  if (!c) return ERROR_INVALID_HANDLE;
  auto rep = c->call(OpenEventSem{pszName ? pszName : "", pszName ? 0u : *phev});
  if (!rep) return ERROR_INVALID_HANDLE;
  if (rep->rc == 0) *phev = rep->handle;
  return rep->rc;
}

APIRET APIENTRY DosCloseEventSem(HEV hev) {
  Connection* c = desktop();
  auto rep = c ? c->call(CloseEventSem{hev}) : std::nullopt;
  return rep ? rep->rc : ERROR_INVALID_HANDLE;
}

APIRET APIENTRY DosPostEventSem(HEV hev) {
  Connection* c = desktop();
  auto rep = c ? c->call(PostEventSem{hev}) : std::nullopt;
  return rep ? rep->rc : ERROR_INVALID_HANDLE;
}

APIRET APIENTRY DosResetEventSem(HEV hev, PULONG pulPostCt) {
  Connection* c = desktop();
  auto rep = c ? c->call(ResetEventSem{hev}) : std::nullopt;
  if (!rep) return ERROR_INVALID_HANDLE;
  if (pulPostCt) *pulPostCt = rep->count;
  return rep->rc;
}

APIRET APIENTRY DosQueryEventSem(HEV hev, PULONG pulPostCt) {
  Connection* c = desktop();
  auto rep = c ? c->call(QueryEventSem{hev}) : std::nullopt;
  if (!rep) return ERROR_INVALID_HANDLE;
  if (pulPostCt) *pulPostCt = rep->count;
  return rep->rc;
}

APIRET APIENTRY DosWaitEventSem(HEV hev, ULONG ulTimeout) {
  Connection* c = desktop();
  auto rep = c ? c->call(WaitEventSem{hev, ulTimeout}) : std::nullopt;
  return rep ? rep->rc : ERROR_INVALID_HANDLE;
}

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
  if (std::strncmp(pszName, "\\SHAREMEM\\", 10) != 0) return ERROR_INVALID_NAME;
  Connection* c = desktop();
  if (!c) return ERROR_NOT_ENOUGH_MEMORY;
  UniqueFd fd;
  auto rep = c->call(AllocSharedMem{pszName, cb, 0, {}}, &fd);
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
  req.name = std::string("\\MODULEDATA\\") + pszModule;
  req.size = static_cast<std::uint32_t>(cb);
  req.openExisting = 1;
  if (pInitial) req.initial.assign(static_cast<const std::uint8_t*>(pInitial), static_cast<const std::uint8_t*>(pInitial) + cb);
  UniqueFd fd;
  auto rep = c->call(req, &fd);
  if (!rep || rep->rc || !fd) return nullptr;
  return mapArea(fd, rep->size);
}

APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
  if (!pBuf || iLast < iStart) return ERROR_INVALID_PARAMETER;
  if ((iLast - iStart + 1) * sizeof(ULONG) > cbBuf) return ERROR_BUFFER_OVERFLOW;
  auto* out = static_cast<ULONG*>(pBuf);
  Connection* c = desktop();
  for (ULONG i = iStart; i <= iLast; ++i) {
    ULONG v = 0;
    switch (i) {
      case QSV_MAX_PATH_LENGTH: v = 260; break;
      case QSV_BOOT_DRIVE: v = c ? c->hello().bootDrive : 3; break;
      case QSV_MS_COUNT: v = msNow(); break;
      default: v = 0;
    }
    out[i - iStart] = v;
  }
  return NO_ERROR;
}

}  // extern "C"
