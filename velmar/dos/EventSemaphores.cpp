// Event semaphores, named by the desktop and posted, reset and waited on in
// a word shared by every process that opened them.
#include <map>
#include <memory>
#include <mutex>
#include <sys/mman.h>

#include "client/connection/Connection.h"
#include "protocol/EventWord.h"
#include "velmar/dos.h"

using namespace velmar::client;
using namespace velmar::protocol;

namespace {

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

}  // extern "C"
