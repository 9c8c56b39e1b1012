// The input hooks of the whole desktop: installed by module and procedure,
// loaded in each process that takes input and called before the message
// is dispatched.
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/connection/Connection.h"
#include "client/windows/InputHooks.h"
#include "client/windows/Messages.h"
#include "dos/Modules.h"
#include "velmar/dos.h"

using namespace velmar::client;
using namespace velmar::protocol;

namespace {

// A hook found by module path and procedure name.
struct HookEntry {
  PFNINPUTHOOK proc = nullptr;
  bool failed = false;
};

std::mutex gHookMutex;
std::map<std::string, HookEntry> gHookProcs;

PFNINPUTHOOK resolveHook(const HookInfo& info) {
  std::string key = info.modulePath + '\n' + info.procName;
  {
    std::lock_guard lock(gHookMutex);
    auto it = gHookProcs.find(key);
    if (it != gHookProcs.end()) return it->second.proc;
  }
  // The hook's module is loaded into this process the first time it is
  // needed, outside the lock: loading runs the module's initialisers.
  HookEntry entry;
  HMODULE hmod = 0;
  if (velmar::dos::loadModuleByPath(info.modulePath, hmod) == NO_ERROR) {
    PFN pfn = nullptr;
    if (DosQueryProcAddr(hmod, 0, info.procName.c_str(), &pfn) == NO_ERROR)
      // Through void(*)(): an exported address says nothing of its type;
      // the hook's own declaration does.
      entry.proc = reinterpret_cast<PFNINPUTHOOK>(reinterpret_cast<void (*)()>(pfn));
  }
  entry.failed = entry.proc == nullptr;
  std::lock_guard lock(gHookMutex);
  return gHookProcs.emplace(key, entry).first->second.proc;
}

// The procedures of the hooks as the desktop last listed them: found once
// for each list it sends, not once for each key.
struct ResolvedHooks {
  std::shared_ptr<const std::vector<HookInfo>> list;
  std::vector<PFNINPUTHOOK> procs;  // of its input hooks, in order; none where it failed
};
std::shared_ptr<const ResolvedHooks> gResolved;  // guarded by gHookMutex

std::shared_ptr<const ResolvedHooks> resolvedHooks(const std::shared_ptr<const std::vector<HookInfo>>& list) {
  {
    std::lock_guard lock(gHookMutex);
    if (gResolved && gResolved->list == list) return gResolved;
  }
  auto fresh = std::make_shared<ResolvedHooks>();
  fresh->list = list;
  for (const HookInfo& h : *list)
    if (h.type == HK_INPUT) fresh->procs.push_back(resolveHook(h));
  std::lock_guard lock(gHookMutex);
  gResolved = fresh;
  return fresh;
}

// Names the module and exported procedure of a hook for the other processes.
bool describeHook(PFN pfnHook, HMODULE hmod, std::string& path, std::string& name) {
  if (!pfnHook || !velmar::dos::modulePath(hmod, path)) return false;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(pfnHook), &info) || !info.dli_sname) return false;
  name = info.dli_sname;
  PFN check = nullptr;
  return DosQueryProcAddr(hmod, 0, name.c_str(), &check) == NO_ERROR && check == pfnHook;
}

}  // namespace

namespace velmar::client {

bool callInputHooks(QMSG& qmsg, ULONG fs) {
  Connection* c = Connection::existing();
  if (!c) return false;
  HAB hab = habOfThread();
  const std::shared_ptr<const ResolvedHooks> hooks = resolvedHooks(c->hooks());
  for (PFNINPUTHOOK proc : hooks->procs)
    if (proc && proc(hab, &qmsg, fs)) return true;
  return false;
}

}  // namespace velmar::client

extern "C" {

BOOL APIENTRY WinSetHook(HAB, HMQ hmq, LONG iHook, PFN pfnHook, HMODULE hmod) {
  // Only hooks on the system input queue are kept: they are what the
  // desktop's programs install.
  if (hmq != 0 || iHook != HK_INPUT) return FALSE;
  std::string path, name;
  if (!describeHook(pfnHook, hmod, path, name)) return FALSE;
  Connection* c = desktop();
  if (!c) return FALSE;
  auto rep = c->call(SetHook{0, static_cast<std::uint32_t>(iHook), path, name});
  return rep && rep->rc == 0;
}

BOOL APIENTRY WinReleaseHook(HAB, HMQ hmq, LONG iHook, PFN pfnHook, HMODULE hmod) {
  if (hmq != 0 || iHook != HK_INPUT) return FALSE;
  std::string path, name;
  if (!describeHook(pfnHook, hmod, path, name)) return FALSE;
  Connection* c = desktop();
  if (!c) return FALSE;
  auto rep = c->call(ReleaseHook{0, static_cast<std::uint32_t>(iHook), path, name});
  return rep && rep->rc == 0;
}

}  // extern "C"
