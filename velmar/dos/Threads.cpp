// Threads: each a host thread with a stack big enough for a program of today.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>

#include "client/windows/Process.h"
#include "velmar/dos.h"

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

}  // extern "C"
