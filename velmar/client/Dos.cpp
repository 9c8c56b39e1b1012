// Threads, event semaphores, shared and private memory, and system values.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>

#include "client/Internal.h"
#include "protocol/EventWord.h"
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

// An event semaphore's shared word (protocol/EventWord.h) is mapped once a
// process creates or opens it; posting, resetting and waiting use the word
// and never ask the desktop. A waiter holds the mapping while it sleeps, so
// a close by another thread cannot take the page from under it.
namespace sems {

namespace ev = velmar::protocol::event;

struct Mapping {
  ev::Word* word = nullptr;
  ~Mapping() {
    if (word) ::munmap(word, ev::kAreaSize);
  }
};
struct Held {
  std::shared_ptr<Mapping> mapping;
  unsigned opens = 0;  // this process's opens not yet closed
};
std::mutex gMutex;
std::map<HEV, Held> gHeld;

std::shared_ptr<Mapping> find(HEV hev) {
  std::lock_guard lock(gMutex);
  auto it = gHeld.find(hev);
  return it == gHeld.end() ? nullptr : it->second.mapping;
}

// A reset or a query: the semaphore's post count, where the caller wants it.
template <class Op>
APIRET withCount(HEV hev, PULONG pulPostCt, Op op) {
  auto m = find(hev);
  if (!m) return ERROR_INVALID_HANDLE;
  std::uint32_t count = 0;
  APIRET rc = op(*m->word, count);
  if (pulPostCt) *pulPostCt = count;
  return rc;
}

// Takes the reply of a create or open: the handle and its word's area.
APIRET hold(const std::optional<HandleReply>& rep, UniqueFd& area, PHEV phev) {
  if (!rep) return ERROR_INVALID_HANDLE;
  if (rep->rc) return rep->rc;
  {
    std::lock_guard lock(gMutex);
    Held& held = gHeld[rep->handle];
    if (!held.mapping) {
      void* p = area ? ::mmap(nullptr, ev::kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, area.get(), 0) : MAP_FAILED;
      if (p != MAP_FAILED) {
        held.mapping = std::make_shared<Mapping>();
        held.mapping->word = static_cast<ev::Word*>(p);
      }
    }
    if (held.mapping) {
      ++held.opens;
      *phev = rep->handle;
      return NO_ERROR;
    }
    gHeld.erase(rep->handle);
  }
  // Unusable here: the reference the desktop gave goes back.
  if (Connection* c = desktop()) c->call(CloseEventSem{rep->handle});
  return ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace sems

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
  UniqueFd area;
  auto rep = c->call(CreateEventSem{pszName ? pszName : "", fState ? 1u : 0u}, &area);
  return sems::hold(rep, area, phev);
}

APIRET APIENTRY DosOpenEventSem(PCSZ pszName, PHEV phev) {
  if (!phev) return ERROR_INVALID_PARAMETER;
  Connection* c = desktop();
  if (!c) return ERROR_INVALID_HANDLE;
  UniqueFd area;
  auto rep = c->call(OpenEventSem{pszName ? pszName : "", pszName ? 0u : *phev}, &area);
  return sems::hold(rep, area, phev);
}

APIRET APIENTRY DosCloseEventSem(HEV hev) {
  Connection* c = desktop();
  auto rep = c ? c->call(CloseEventSem{hev}) : std::nullopt;
  if (!rep) return ERROR_INVALID_HANDLE;
  if (rep->rc == NO_ERROR) {
    std::lock_guard lock(sems::gMutex);
    auto it = sems::gHeld.find(hev);
    if (it != sems::gHeld.end() && --it->second.opens == 0) sems::gHeld.erase(it);
  }
  return rep->rc;
}

APIRET APIENTRY DosPostEventSem(HEV hev) {
  auto m = sems::find(hev);
  return m ? sems::ev::post(*m->word) : ERROR_INVALID_HANDLE;
}

APIRET APIENTRY DosResetEventSem(HEV hev, PULONG pulPostCt) { return sems::withCount(hev, pulPostCt, sems::ev::reset); }

APIRET APIENTRY DosQueryEventSem(HEV hev, PULONG pulPostCt) { return sems::withCount(hev, pulPostCt, sems::ev::query); }

APIRET APIENTRY DosWaitEventSem(HEV hev, ULONG ulTimeout) {
  auto m = sems::find(hev);
  return m ? sems::ev::wait(*m->word, ulTimeout) : ERROR_INVALID_HANDLE;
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

APIRET APIENTRY DosGetDateTime(PDATETIME pdt) {
  if (!pdt) return ERROR_INVALID_PARAMETER;
  // The clock's last tick is to the hundredth as fine as the record holds,
  // and the calendar of a second is worked out once per thread and second:
  // the hot-key hook stamps each of its decisions with the time.
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  struct Calendar {
    time_t second = -1;
    tm local{};
  };
  thread_local Calendar known;
  if (now.tv_sec != known.second) {
    localtime_r(&now.tv_sec, &known.local);
    known.second = now.tv_sec;
  }
  const tm& local = known.local;
  pdt->hours = static_cast<UCHAR>(local.tm_hour);
  pdt->minutes = static_cast<UCHAR>(local.tm_min);
  pdt->seconds = static_cast<UCHAR>(local.tm_sec);
  pdt->hundredths = static_cast<UCHAR>(now.tv_nsec / 10'000'000);
  pdt->day = static_cast<UCHAR>(local.tm_mday);
  pdt->month = static_cast<UCHAR>(local.tm_mon + 1);
  pdt->year = static_cast<USHORT>(local.tm_year + 1900);
  pdt->timezone = static_cast<SHORT>(-local.tm_gmtoff / 60);
  pdt->weekday = static_cast<UCHAR>(local.tm_wday);
  return NO_ERROR;
}

}  // extern "C"
